#pragma once

#include "base/Message.h"

class QWidget;

namespace velk {

// The one way windows show a modal message; tests replace it with a recording stand-in.
class MessageBoxes
{
public:
    enum class Answer
    {
        Ok,
        Yes,
        No
    };

    virtual ~MessageBoxes() = default;
    virtual Answer show(QWidget* parent, const Message& message) = 0;
};

class QtMessageBoxes final : public MessageBoxes
{
public:
    // A message without a title of its own shows the program's application title.
    explicit QtMessageBoxes(QString applicationTitle) : m_applicationTitle(std::move(applicationTitle)) {}
    Answer show(QWidget* parent, const Message& message) override;

private:
    QString m_applicationTitle;
};

} // namespace velk
