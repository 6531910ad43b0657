#pragma once

#include "base/Message.h"

class QMessageBox;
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
    // The least width at which a box shows this title whole.
    static int titleRoom(const QString& title);

private:
    static void keepTitleWhole(QMessageBox& box);
    QString m_applicationTitle;
};

} // namespace velk
