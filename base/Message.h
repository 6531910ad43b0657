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

// What the client says whenever it cannot reach the database or a statement fails.
inline Message connectionFailed()
{
    return {QStringLiteral("连接数据库出错，也许是服务器主机未启动或已关机,也可能是网络连接有误 ！ "),
            Titles::NotConnected, MessageStyle::Information};
}

// What the lists and the document actions say when the database cannot be reached.
inline Message listConnectionFailed()
{
    return {QStringLiteral("连接数据库出错，也许是服务器主机已关机或网络系统错误 ！ "), Titles::NotConnected,
            MessageStyle::Information};
}

// What every operation says when the disk under the embedded catalog has no room left.
inline Message diskFull()
{
    return {QStringLiteral("数据库所在的磁盘已满，请删除旧公文或清理磁盘后再试 ！ "), Titles::Error,
            MessageStyle::Stop};
}

} // namespace velk
