#include "velk/main_window/MainWindow.h"

#include "base/Constants.h"
#include "base/DbText.h"
#include "core/ClientSession.h"
#include "core/Documents.h"
#include "core/WelcomeData.h"
#include "ui/AppIcon.h"
#include "ui/DesktopNotification.h"
#include "ui/MessageBoxes.h"
#include "ui/ServerWait.h"
#include "ui/WindowLook.h"
#include "velk/admin/AdminPanels.h"
#include "velk/admin/FolderPanels.h"
#include "velk/documents/DocumentLists.h"
#include "velk/documents/SendPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

namespace velk {

namespace {

using Kind = PanelSwitcher::Placement::Kind;
constexpr PanelSwitcher::Placement CentredHigh{Kind::Centred, 500, 1000};
constexpr PanelSwitcher::Placement ListPlace{Kind::At, 50, 0};
const QString SystemTitle = QStringLiteral("内部velk系统");
// How long the desktop has to activate a window brought back before it is marked for attention.
constexpr int ActivationWait = 1500;
// However many documents arrive, the window asks at most once in this time.
constexpr int TickGapMs = 1000;
// A tick that could not run (an announcement open, another operation under way) tries again after
// this long.
constexpr int TickRetryMs = 250;

// The client area in a scroller that asks for the whole area, not for a scroller's usual size.
class AreaScroller final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override { return widget() ? widget()->minimumSize() : QScrollArea::sizeHint(); }
};

} // namespace

MainWindow::MainWindow(RunValues& run, Seams seams, QWidget* parent)
    : QMainWindow(parent), m_run(run), m_seams(seams), m_panels(this),
      m_serverWait(std::make_unique<ServerWait>(this))
{
    setObjectName(QStringLiteral("Form1"));
    // From here on every operation of the window runs on one session, which also hears of the
    // member's new documents.
    m_run.session = std::make_shared<ClientSession>();
    m_run.session->setWaits([this](qint64 waited, bool noted) { m_serverWait->waiting(waited, noted); },
                            [this] { m_serverWait->finished(); });
    m_run.session->watchFor(m_run.yfnam);
    connect(m_run.session.get(), &ClientSession::changed, this, &MainWindow::tickSoon);
    setWindowTitle(QStringLiteral("内部公文交换系统"));
    setWindowIcon(appIcon());
    // No close box: the window is put away with "关闭" and ends only through the tray.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);

    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("area"));
    area->setMinimumSize(WindowLook::px(12000), WindowLook::px(6390));
    // A tiling desktop may give the window less than its client area: the area then scrolls, so
    // every column and button stays reachable.
    auto* scroller = new AreaScroller(this);
    scroller->setObjectName(QStringLiteral("areaScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(area);
    setCentralWidget(scroller);
    m_area = area;
    // Moving along the menu bar by keys shows where one is, as the mouse does.
    menuBar()->setStyleSheet(QStringLiteral("QMenuBar::item:selected { background: palette(highlight); "
                                            "color: palette(highlighted-text); }"));

    m_sezhi = menuBar()->addMenu(QStringLiteral("设置"));
    m_sezhi->setObjectName(QStringLiteral("sezhi"));
    m_sezhi->menuAction()->setObjectName(QStringLiteral("sezhi_action"));

    m_frame1 = addPanel("Frame1", QString(), 5895, 3495, CentredHigh);
    m_frame4 = addPanel(new SendPanel(m_run, m_seams, area), {Kind::Centred, 500, 600});
    m_lists = new DocumentLists(m_run, m_seams, m_panels, area);
    addPanel(m_lists->panel(ListKind::Outbox), ListPlace);
    addPanel(m_lists->panel(ListKind::Inbox), ListPlace);
    addPanel(m_lists->panel(ListKind::All), ListPlace);
    auto* frame16 = addPanel(new PasswordPanel(m_run, m_seams, area), CentredHigh);
    m_frame8 = addPanel("Frame8", QString(), 5295, 3015, CentredHigh);
    auto* frame7 = addPanel(new FolderPanel(m_run, m_seams, area), CentredHigh);
    auto* frame9 = addPanel(new FolderChooser(m_seams, frame7->text2(), area), {Kind::At, 3300, 960});
    auto* frame2 = addPanel(new AddMemberPanel(m_run, m_seams, area), CentredHigh);
    auto* frame3 = addPanel(new DeleteMemberPanel(m_run, m_seams, area), CentredHigh);
    m_grid = new GridList(m_run, m_seams, this, area);
    buildWelcomePanel();
    buildAboutPanel();

    // A menu command that shows a panel: the panel switching first, then the command's own work.
    const auto panelCommand = [this](QAction* action, QWidget* panel, std::function<void()> then) {
        connect(action, &QAction::triggered, this, [this, panel, then] {
            m_panels.show(panel);
            then();
        });
    };
    panelCommand(addCommand(m_sezhi, "jbszsjk", QStringLiteral("目录设置")), frame7,
                 [frame7] { frame7->prepare(); });
    panelCommand(addCommand(m_sezhi, "tjcy", QStringLiteral("添加成员")), frame2,
                 [frame2] { frame2->prepare(); });
    panelCommand(addCommand(m_sezhi, "sccy", QStringLiteral("删除成员")), frame3,
                 [frame3] { frame3->fill(); });
    connect(frame3, &DeleteMemberPanel::reshow, this, [this, frame3] {
        m_panels.show(frame3);
        frame3->fill();
    });
    connect(frame7, &FolderPanel::chooseRequested, this, [this, frame7, frame9] {
        m_panels.place(frame9);
        frame9->placeBeside(*frame7, frame7->buttons());
        frame9->show();
        frame9->raise();
        frame9->start();
    });
    connect(addCommand(m_sezhi, "syscyqd", QStringLiteral("成员清单")), &QAction::triggered, this, [this] {
        m_panels.hideAll();
        m_grid->showMemberList();
    });
    connect(addCommand(m_sezhi, "lxqd", QStringLiteral("类型清单")), &QAction::triggered, this, [this] {
        m_panels.hideAll();
        m_grid->showTypeList();
    });
    connect(addCommand(m_sezhi, "wjglsjkgl", QStringLiteral("数据库管理")), &QAction::triggered, this,
            [this] { m_lists->show(ListKind::All); });

    panelCommand(addCommand("fsgwls", QStringLiteral("发送公文")), m_frame4, [this] { m_frame4->prepare(); });
    connect(addCommand("fjxls", QStringLiteral("发件箱")), &QAction::triggered, this,
            [this] { m_lists->show(ListKind::Outbox); });
    connect(addCommand("sjxls", QStringLiteral("收件箱")), &QAction::triggered, this, &MainWindow::showInbox);
    connect(addCommand("dkwjjls", QStringLiteral("打开文件夹")), &QAction::triggered, this,
            &MainWindow::openStorageFolder);
    panelCommand(addCommand("ggmmls", QStringLiteral("更改密码")), frame16,
                 [frame16] { frame16->prepare(); });
    connect(addCommand("gyls", QStringLiteral("关于")), &QAction::triggered, this, &MainWindow::showAbout);
    connect(addCommand("gbls", QStringLiteral("关闭")), &QAction::triggered, this, &MainWindow::closeToTray);

    // The tray's menu lives with the window but never shows in its menu bar.
    m_mnuTray = new QMenu(this);
    m_mnuTray->setObjectName(QStringLiteral("mnuTray"));
    QAction* exit = m_mnuTray->addAction(QStringLiteral("退出"));
    exit->setObjectName(QStringLiteral("zjtcxt"));
    connect(exit, &QAction::triggered, this, &MainWindow::exitProgram);

    m_tr1 = new QTimer(this);
    m_tr1->setObjectName(QStringLiteral("Tr1"));
    m_tr1->setInterval(10000);
    connect(m_tr1, &QTimer::timeout, this, &MainWindow::checkNewDocuments);
    m_tr1->start();
    m_soon = new QTimer(this);
    m_soon->setObjectName(QStringLiteral("tickSoon"));
    m_soon->setSingleShot(true);
    m_soon->setTimerType(Qt::PreciseTimer); // a coarse one may come early, within the second
    connect(m_soon, &QTimer::timeout, this, &MainWindow::checkNewDocuments);
    // The whole client area, even where that is more than the two thirds of a small screen that
    // adjustSize() would allow: the area scrolls only where the desktop itself gives less.
    resize(sizeHint());
}

MainWindow::~MainWindow()
{
    // The session ends with the window that waits on it.
    m_run.session->setWaits({}, {});
    disconnect(m_run.session.get(), nullptr, this, nullptr);
    m_run.session.reset();
}

QGroupBox* MainWindow::addPanel(const char* name, const QString& caption, int width, int height,
                                PanelSwitcher::Placement placement)
{
    auto* panel = new QGroupBox(caption, m_area);
    panel->setObjectName(QLatin1String(name));
    panel->resize(WindowLook::px(width), WindowLook::px(height));
    return addPanel(panel, placement);
}

template <typename P> P* MainWindow::addPanel(P* panel, PanelSwitcher::Placement placement)
{
    panel->hide();
    m_panels.add(panel, placement);
    return panel;
}

QAction* MainWindow::addCommand(QMenu* menu, const char* name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

QAction* MainWindow::addCommand(const char* name, const QString& caption)
{
    QAction* action = menuBar()->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

void MainWindow::buildWelcomePanel()
{
    WindowLook::setBackground(m_frame1, WindowLook::bgr(0x00FFFFC0));
    const char* names[] = {"Label1", "Label5", "Label7", "Label2", "Label8"};
    const int tops[] = {360, 960, 1560, 2160, 2760};
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(m_frame1);
        label->setObjectName(QLatin1String(names[i]));
        label->setFont(WindowLook::cjkFont(QStringLiteral("宋体"), 14.25));
        WindowLook::setTextColour(label, WindowLook::bgr(0x00808000));
        label->move(WindowLook::px(200), WindowLook::px(tops[i]));
        m_welcome[i] = label;
    }
}

void MainWindow::buildAboutPanel()
{
    auto* picture1 = new QLabel(m_frame8);
    picture1->setObjectName(QStringLiteral("Picture1"));
    picture1->setPixmap(appIcon().pixmap(48, 48));
    WindowLook::setGeometry(picture1, 480, 720, 720, 720);

    auto* title = new QLabel(SystemTitle, m_frame8);
    title->setObjectName(QStringLiteral("aboutTitle"));
    title->setFont(WindowLook::cjkFont(QStringLiteral("楷体_GB2312"), 21.75));
    WindowLook::setGeometry(title, 1560, 600, 3500, 600);

    auto* version = new QLabel(QStringLiteral("版本: V1.02"), m_frame8);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setFont(WindowLook::cjkFont(QStringLiteral("楷体_GB2312"), 18));
    WindowLook::setGeometry(version, 1560, 1560, 3500, 500);

    auto* picture3 = new QToolButton(m_frame8);
    picture3->setObjectName(QStringLiteral("Picture3"));
    picture3->setAutoRaise(true);
    picture3->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    picture3->setToolTip(QStringLiteral("关闭关于"));
    WindowLook::setGeometry(picture3, 4860, 180, 300, 300);
    connect(picture3, &QToolButton::clicked, this, &MainWindow::closeAbout);
}

QString MainWindow::trayTip(const QString& text)
{
    // The tray record holds 64 bytes with the ending NUL, so 63 bytes of text show whole.
    constexpr int Limit = 63;
    QString kept;
    int bytes = 0;
    for (const QChar c : text) {
        const int width = DbText::byteWidth(QString(c)).value_or(2);
        if (bytes + width > Limit)
            break;
        bytes += width;
        kept += c;
    }
    return kept;
}

void MainWindow::startUp()
{
    m_panels.place(m_frame1);
    m_frame1->show();
    m_lastState = (windowState() & Qt::WindowMaximized) ? 2 : 0;

    // The tray item's title is the application's name; the windows' titles, set before, keep theirs.
    QCoreApplication::setApplicationName(SystemTitle);
    // The icon is made whether or not the desktop has a notification area yet: Qt puts it there as
    // soon as one appears.
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setContextMenu(m_mnuTray);
    m_tray->setToolTip(trayTip(SystemTitle));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            trayLeftClick();
    });
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, &MainWindow::notificationClicked);
    m_tray->show();
    m_notification = new DesktopNotification(SystemTitle, this);
    connect(m_notification, &DesktopNotification::activated, this, &MainWindow::notificationClicked);

    WelcomeText text;
    const Status done = WelcomeData::startUp(m_run, m_seams.shell.computerName(), text);
    const QString texts[] = {text.greeting, text.lastTime, text.lastComputer, text.loginCount, text.unread};
    for (int i = 0; i < 5; ++i) {
        if (texts[i].isEmpty())
            continue;
        m_welcome[i]->setText(texts[i]);
        m_welcome[i]->adjustSize();
    }
    if (!done)
        m_seams.messages.show(this, connectionFailed());
}

void MainWindow::setSettingsMenuVisible(bool visible)
{
    m_sezhi->menuAction()->setVisible(visible);
}

void MainWindow::showInbox()
{
    m_lists->show(ListKind::Inbox);
}

void MainWindow::ttt(qint16 aaa)
{
    m_lists->load(ListKind::Outbox, aaa);
}

void MainWindow::fff(qint16 aaa)
{
    m_lists->load(ListKind::Inbox, aaa);
}

void MainWindow::bbb(qint16 aaa)
{
    m_lists->load(ListKind::All, aaa);
}

bool MainWindow::trayAvailable() const
{
    return m_trayProbe ? m_trayProbe() : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::closeToTray()
{
    m_panels.hideAll();
    m_putAwayAt = pos();
    // Without a notification area a hidden window could never be reached again: it stays
    // minimised on the task bar instead. With one, the window is withdrawn first and only then
    // marked minimised, so that no request to iconify it reaches the window manager while it goes.
    if (trayAvailable())
        hide();
    setWindowState(Qt::WindowMinimized);
}

void MainWindow::openStorageFolder()
{
    m_panels.hideAll();
    m_seams.shell.openFolder(m_run.wjjpath);
}

void MainWindow::showAbout()
{
    m_panels.show(m_frame8);
}

void MainWindow::closeAbout()
{
    m_frame8->hide();
}

void MainWindow::exitProgram()
{
    if (m_tray)
        m_tray->hide();
    m_tr1->stop();
    m_soon->stop();
    m_exiting = true;
    close();
    Q_EMIT exitRequested();
}

void MainWindow::bringBack()
{
    // Qt asks a Wayland compositor to activate a window only while the client has the focus, and
    // compositors there ignore minimising: a window put away or not active is mapped afresh
    // instead, which compositors show, and focus, where the member is.
    if (isVisible() && (isMinimized() || !isActiveWindow()) &&
        QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        hide();
    // A put-away window comes back where it stood, in its last state: placed before it is mapped
    // again, so the window manager neither places it anew nor finds it still iconic.
    if (!isVisible() && m_putAwayAt)
        move(*m_putAwayAt);
    setWindowState(m_lastState == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
    show();
    raise();
    // Asks the desktop to activate the window (on Wayland through xdg-activation where the
    // compositor offers it); where it will not, the window at least asks for attention.
    activateWindow();
    QTimer::singleShot(ActivationWait, this, [this] {
        if (isVisible() && !QApplication::activeWindow())
            QApplication::alert(this);
    });
}

void MainWindow::trayLeftClick()
{
    if (isMinimized() || !isVisible())
        bringBack();
}

void MainWindow::notificationClicked()
{
    bringBack();
}

int MainWindow::untilNextTick(int atLeast) const
{
    const qint64 since = m_lastTick.isValid() ? m_lastTick.elapsed() : TickGapMs;
    return int(qBound<qint64>(atLeast, TickGapMs - since, qint64(TickGapMs)));
}

void MainWindow::tickSoon()
{
    if (m_exiting || m_soon->isActive())
        return;
    m_soon->start(untilNextTick(0));
}

void MainWindow::checkNewDocuments()
{
    // A tick that falls due while the announcement is still open would announce the same
    // documents again. Nor does a tick run in the middle of another operation (a document that
    // streams, a list that waits for the server): it would reload the rows under it. Either way
    // it is tried again shortly, so that a document that brought it about is not left for the timer.
    if (m_announcing || m_run.session->busy()) {
        if (!m_exiting)
            m_soon->start(untilNextTick(TickRetryMs));
        return;
    }
    m_soon->stop();
    m_lastTick.start();
    bool any = false;
    const Result<Documents::Pending> announced = Documents::checkNew(m_run, [this, &any](int count) {
        any = true;
        m_announcing = true;
        bringBack();
        const QString text =
            QStringLiteral("你有 ") + QString::number(count) + QStringLiteral("条新消息 ！ ");
        // Seen also from another workspace; a click on it brings the window back. The desktop's
        // notification server where there is one, else the notification area's own balloon.
        if (m_notification && m_notification->available())
            m_notification->show(SystemTitle, text);
        else if (m_tray && m_tray->isVisible() && trayAvailable())
            m_tray->showMessage(SystemTitle, text, QSystemTrayIcon::Information);
        m_seams.messages.show(this, {text, SystemTitle, MessageStyle::Information});
    });
    m_announcing = false;
    Q_EMIT newDocumentsChecked();
    if (announced && any)
        showInbox();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu key always opens the tray's menu on the window, so "退出" is reached without a
    // mouse; a right click does so only where there is no tray to click.
    if (trayAvailable() && event->reason() != QContextMenuEvent::Keyboard) {
        event->ignore();
        return;
    }
    const QPoint at =
        event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(m_area->pos()) : event->globalPos();
    m_mnuTray->popup(at);
    m_mnuTray->setActiveAction(m_mnuTray->actions().value(0));
}

void MainWindow::placeBeside(const QWidget& other)
{
    // Centred on the other window's screen and wholly on it, the frame counted as the other's.
    const QScreen* screen = other.screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QRect frame = other.frameGeometry();
    const QRect inner = other.geometry();
    const QSize outer = size() + QSize(frame.width() - inner.width(), frame.height() - inner.height());
    QPoint at = free.center() - QPoint(outer.width() / 2, outer.height() / 2);
    at.setX(qMax(free.left(), qMin(at.x(), free.right() + 1 - outer.width())));
    at.setY(qMax(free.top(), qMin(at.y(), free.bottom() + 1 - outer.height())));
    move(at);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Panels shown before the window had its frame were centred on its bare size: once the window
    // manager has framed it, they are centred on the outer size again.
    if (!m_framed && frameGeometry().size() != size()) {
        m_framed = true;
        m_panels.placeVisible();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The close box and Alt+F4 do nothing; only the tray's "退出" ends the program.
    if (m_exiting)
        event->accept();
    else
        event->ignore();
}

} // namespace velk
