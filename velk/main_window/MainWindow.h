#pragma once

#include "core/RunValues.h"
#include "ui/PanelSwitcher.h"
#include "ui/Seams.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace velk {

class DesktopNotification;
class DocumentLists;
class GridList;
class SendPanel;
class ServerWait;

// The main window (`Form1`): the menus, the panels on one area, the tray icon and the notifier.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(RunValues& run, Seams seams, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up after a login: the welcome panel, the login history, the tray icon.
    void startUp();
    // Before the first show: centred, wholly on the screen of the other window (the login window).
    void placeBeside(const QWidget& other);
    // Only the administrator sees the settings menu.
    void setSettingsMenuVisible(bool visible);

    // The window state the tray brings the window back to: 0 normal, 2 maximised.
    qint16 lastState() const { return m_lastState; }
    const PanelSwitcher& panels() const { return m_panels; }
    DocumentLists& lists() const { return *m_lists; }

    // The page loaders of the outbox, the inbox and the administration list.
    void ttt(qint16 aaa);
    void fff(qint16 aaa);
    void bbb(qint16 aaa);

    // The tooltip as the tray keeps it: at most 63 bytes of the workstation's character set.
    static QString trayTip(const QString& text);
    // Whether the desktop has a notification area right now; tests fix the answer.
    void setTrayProbe(std::function<bool()> probe) { m_trayProbe = std::move(probe); }
    QSystemTrayIcon* trayIcon() const { return m_tray; }

public Q_SLOTS:
    void showInbox();         // sjxls
    void closeToTray();       // gbls
    void openStorageFolder(); // dkwjjls
    void showAbout();         // gyls
    void closeAbout();        // Picture3
    void exitProgram();       // zjtcxt
    void trayLeftClick();
    void notificationClicked(); // the desktop notification of an announcement
    void checkNewDocuments();   // each tick of Tr1, and each one a new document brings about
    // A new document may have arrived: a tick as soon as may be, never within a second of the last.
    void tickSoon();

Q_SIGNALS:
    void exitRequested();
    // A tick asked the database (whether or not it found anything).
    void newDocumentsChecked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // Without a notification area the tray's menu opens on the window itself.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QGroupBox* addPanel(const char* name, const QString& caption, int width, int height,
                        PanelSwitcher::Placement placement);
    template <typename P> P* addPanel(P* panel, PanelSwitcher::Placement placement);
    QAction* addCommand(QMenu* menu, const char* name, const QString& caption);
    QAction* addCommand(const char* name, const QString& caption);
    void buildWelcomePanel();
    void buildAboutPanel();
    void bringBack();
    bool trayAvailable() const;
    // How long until a tick may run again, a second after the last one began; at least `atLeast`.
    int untilNextTick(int atLeast) const;

    RunValues& m_run;
    Seams m_seams;
    PanelSwitcher m_panels;
    DocumentLists* m_lists = nullptr;
    SendPanel* m_frame4 = nullptr;
    QMenu* m_sezhi = nullptr;
    QMenu* m_mnuTray = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QTimer* m_tr1 = nullptr;
    QTimer* m_soon = nullptr; // the next tick a new document brought about
    QElapsedTimer m_lastTick;
    GridList* m_grid = nullptr;
    QWidget* m_area = nullptr; // the client area the panels lie on
    QGroupBox* m_frame1 = nullptr;
    QGroupBox* m_frame8 = nullptr;
    std::array<QLabel*, 5> m_welcome{};
    std::function<bool()> m_trayProbe;
    std::optional<QPoint> m_putAwayAt; // where the window stood when it was put away
    DesktopNotification* m_notification = nullptr;
    bool m_framed = false; // the window manager has given the window its frame
    qint16 m_lastState = 0;
    bool m_exiting = false;
    bool m_announcing = false;
    std::unique_ptr<ServerWait> m_serverWait;
};

} // namespace velk
