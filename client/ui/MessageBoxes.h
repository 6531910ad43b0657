#pragma once

#include "shared/Message.h"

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
    Answer show(QWidget* parent, const Message& message) override;
};

} // namespace velk
