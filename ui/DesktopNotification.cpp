/*
 * Sends notices over the session bus without blocking and turns a click on the current one into a
 * signal. The constructor subscribes to the server's signals; show() sends the notice and keeps
 * the id from the reply in m_id. The next show() passes that id so that the server replaces the
 * notice, and both slots compare incoming ids with it.
 */
#include "ui/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QVariantMap>

namespace velk {

namespace {

Q_LOGGING_CATEGORY(lcNotify, "velk.notify")

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");

} // namespace

DesktopNotification::DesktopNotification(QString applicationName, QObject* parent)
    : QObject(parent), m_applicationName(std::move(applicationName))
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus nothing is subscribed, so activated() is never emitted.
    if (!bus.isConnected())
        return;
    bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                SLOT(closed(uint, uint)));
}

bool DesktopNotification::available() const
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(Service))
        return true;
    // A server that is not running still counts if the bus can start it on demand; a failed query
    // counts as none.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(Service);
}

void DesktopNotification::show(const QString& title, const QString& text)
{
    QDBusMessage notify = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    const QVariantMap hints = {{QStringLiteral("desktop-entry"), QStringLiteral("velk")},
                               {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    // The default action is what a click on the notice runs; its text shows where actions are listed.
    notify << m_applicationName << m_id << QStringLiteral("velk") << title << text
           << QStringList{DefaultAction, QStringLiteral("打开")} << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    // The watcher and the connection both end with this object, so a late reply touches nothing.
    // An error leaves m_id as it was.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError())
            qCWarning(lcNotify) << "the notification server refused the notice:" << reply.error().message();
        else
            m_id = reply.value();
        call->deleteLater();
    });
}

void DesktopNotification::actionInvoked(uint id, const QString& action)
{
    // The signals can concern other programs' notices, so the id must match; 0 matches none.
    if (id == m_id && m_id != 0 && action == DefaultAction)
        Q_EMIT activated();
}

void DesktopNotification::closed(uint id, uint)
{
    // With m_id back at 0 the next show() asks for a new notice, not a replacement.
    if (id == m_id)
        m_id = 0;
}

} // namespace velk
