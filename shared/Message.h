#pragma once

#include <QString>

namespace velk {

// The message-box styles the system uses, by their classic numbers.
enum class MessageStyle
{
    Plain = 0,
    YesNo = 4,
    Stop = 16,
    Information = 64
};

// One message for the user: the core names it, a window or a command line shows it.
struct Message
{
    QString text;
    QString title;
    MessageStyle style = MessageStyle::Plain;

    bool operator==(const Message&) const = default;
};

namespace Titles {
inline const QString Error = QStringLiteral("错误");
inline const QString Notice = QStringLiteral("提示");
inline const QString Attention = QStringLiteral("注意");
inline const QString NotConnected = QStringLiteral("未连接到数据库");
} // namespace Titles

} // namespace velk
