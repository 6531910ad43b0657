#pragma once

#include <QObject>
#include <QString>

namespace velk {

// A notice through the desktop's notification server (org.freedesktop.Notifications on the
// session bus), seen from every workspace; its default action, a click on it where the server
// offers actions, is reported by activated().
class DesktopNotification final : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotification(QString applicationName, QObject* parent = nullptr);

    // Whether a notification server runs or can be started on the session bus.
    bool available() const;
    // Shows the notice, replacing the one shown before; the server answers in its own time.
    void show(const QString& title, const QString& text);

Q_SIGNALS:
    void activated();

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void closed(uint id, uint reason);

private:
    QString m_applicationName;
    uint m_id = 0; // the notice now shown, 0 for none
};

} // namespace velk
