/*
 * Drives the main window from the outside, with recorders in place of its message boxes, desktop
 * shell and file chooser. Apart from trayTip and openerFailureIsReported, each test builds a Site,
 * checks that it is ready, and then lays a Window over the Site's run values. Commands are
 * triggered by the object names of their actions, and the outcome is read from labels, visible
 * panels, recorded messages and database rows. The Site has to be declared before the Window,
 * because the Window is given the Site's run values by reference. No state passes from one test to
 * the next, as each Site sets up a catalog for itself.
 */
#include "store/Connection.h"
#include "tests/support/TestSupport.h"
#include "ui/Shell.h"
#include "ui/WindowLook.h"
#include "velk/main_window/MainWindow.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace velk;
using test::TestCatalog;
using test::youHave;

namespace {

// Object names of the panels that visiblePanels() looks at, and the order in which it reports
// them. A panel left out of this list could stay open without a test noticing, so a new panel has
// to be entered here.
const QStringList PanelNames = {"Frame1", "Frame4", "Ffjx",   "Fsjx",   "Frame10", "Frame16",
                                "Frame8", "Frame7", "Frame9", "Frame2", "Frame3"};

// A catalog with the administrator and two members, the run-wide values of a logged-in 张三.
struct Site
{
    // A constructor cannot return a failure, so the outcome goes into `ready`. The chain stops at
    // the first step that fails, and no member is added to a catalog that could not be set up.
    explicit Site(Backend backend) : catalog(backend)
    {
        ready = catalog.setUp() && catalog.addMember(QStringLiteral("张三"), QStringLiteral("1")) &&
                catalog.addMember(QStringLiteral("李四"), QStringLiteral("2"));
        // These values are filled in even when the set-up failed, which is why a test looks at
        // `ready` before it uses them.
        run.settings = catalog.settings();
        run.catalog = catalog.name();
        // Tests that need another member at the window, such as startUpFailures and
        // gridByKeyboard, replace this name before they build the Window.
        run.yfnam = QStringLiteral("张三");
        run.wjjpath = QStringLiteral("/srv/公文");
    }

    // A document row as a send leaves it; `bz` does not matter here.
    bool addDocument(int lch, const QString& to, const QString& read = QStringLiteral("n"),
                     const QString& announced = QStringLiteral("n")) const
    {
        // The number runs through three columns, so a row can be recognised by any of them: lch 3
        // gives the title "3_a.txt" and the type "通知3". The sender is fixed as 李四. A refused
        // insert comes back as false, so callers wrap the call in QVERIFY.
        return catalog.connect()
            ->execute(QStringLiteral("INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd) "
                                     "VALUES (?, ?, ?, '', ?, ?, ?, '一般', ?, ?, ?)"),
                      {QStringLiteral("发件箱"), lch, QStringLiteral("%1_a.txt").arg(lch),
                       QStringLiteral("李四"), to, QStringLiteral("通知%1").arg(lch),
                       QDateTime(QDate(2026, 12, 1), QTime(8, 0)), read, announced})
            .ok();
    }
    // Gives one "lch=zd" text for each document, such as "1=y". Sorting by lch makes the list
    // comparable as a whole, whatever order the database keeps its rows in.
    QStringList announcedFlags() const
    {
        QStringList flags;
        const Result<QueryResult> q =
            catalog.connect()->query(QStringLiteral("SELECT lch, zd FROM zjsys ORDER BY lch"));
        for (qsizetype i = 0; i < q->rowCount(); ++i)
            flags << q->text(i, QStringLiteral("lch")) + QLatin1Char('=') + q->text(i, QStringLiteral("zd"));
        return flags;
    }

    TestCatalog catalog;
    // Window takes this by reference. Tests change it between building the Site and building the
    // Window, so that start-up already sees the changed values.
    RunValues run;
    // Stays false unless the catalog and both members were created.
    bool ready = false;
};

// Holds a main window together with the recorders it talks to. The recorders are declared before
// `main` on purpose: members are built in order of declaration and destroyed in reverse, so the
// recorders exist before the window is built and are still there while it is torn down.
struct Window
{
    explicit Window(RunValues& run) : main(run, {messages, shell, files}) {}
    // Showing the window is part of starting it here, because Qt reports a child as visible only
    // when its parents are shown too. Without show(), visiblePanels() would be empty in every
    // test.
    void startUp()
    {
        main.startUp();
        main.show();
    }
    // The name must belong to a label that exists, since the search result is used without a
    // check. The text comes back exactly as displayed, trailing blanks included.
    QString label(const char* name) const { return main.findChild<QLabel*>(QLatin1String(name))->text(); }
    // Searches for a QGroupBox but hands back a QWidget, which is enough for position, size and
    // visibility. layout() casts back to reach the title.
    QWidget* panel(const QString& name) const { return main.findChild<QGroupBox*>(name); }
    QStringList visiblePanels() const
    {
        // A hidden main window gives an empty list whatever its panels are set to, while a merely
        // minimised one still counts as visible to Qt. An empty list therefore says something
        // about the panels only while the window itself is not hidden.
        QStringList visible;
        for (const QString& name : PanelNames)
            if (panel(name)->isVisible())
                visible << name;
        return visible;
    }
    // Runs a command as its menu item would, found by the action's object name. QVERIFY2 returns
    // from this helper and not from the test that called it: a wrong name is recorded as a
    // failure, but the calling test goes on with its next line.
    void trigger(const char* command) const
    {
        auto* action = main.findChild<QAction*>(QLatin1String(command));
        QVERIFY2(action, command);
        action->trigger();
    }

    test::RecordingMessageBoxes messages;
    test::RecordingShell shell;
    test::RecordingFileChooser files;
    MainWindow main;
};

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data runs ahead of its namesake and
// supplies the rows it is repeated for. The class has no fields, so a test can be run alone or in
// any order.
class TestMainWindow final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Pins down what the window looks like straight after start-up. Sizes are written in the units
    // that WindowLook::px converts, so the expectations follow that conversion instead of fixing
    // pixel counts.
    void layout()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        QCOMPARE(w.main.objectName(), QStringLiteral("Form1"));
        QCOMPARE(w.main.windowTitle(), QStringLiteral("内部公文交换系统"));
        QVERIFY(!w.main.windowIcon().isNull());
        // The title bar must offer no close button; putting the window away goes through the "关闭"
        // command instead, which closeToTrayAndBack covers.
        QVERIFY(!(w.main.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(w.main.centralWidget()->size(), QSize(WindowLook::px(12000), WindowLook::px(6390)));

        // Joining the texts into one list checks the number of items and their order along with
        // the words.
        QStringList bar;
        for (QAction* a : w.main.menuBar()->actions())
            bar << a->text();
        QCOMPARE(bar, (QStringList{"设置", "发送公文", "发件箱", "收件箱", "打开文件夹", "更改密码", "关于",
                                   "关闭"}));
        auto* tray = w.main.findChild<QMenu*>(QStringLiteral("mnuTray"));
        QVERIFY(tray);
        QCOMPARE(tray->actions().size(), 1);
        QCOMPARE(tray->actions().first()->objectName(), QStringLiteral("zjtcxt"));
        QCOMPARE(tray->actions().first()->text(), QStringLiteral("退出"));

        // Titles are compared character by character. The one of Frame4 ends in a plain ":" while
        // the other captions that have a colon use the full-width "：", so evening them out would
        // fail here.
        const QList<QPair<QString, QString>> captions = {{"Frame1", ""},
                                                         {"Frame4", "发送公文:"},
                                                         {"Ffjx", ""},
                                                         {"Fsjx", ""},
                                                         {"Frame10", ""},
                                                         {"Frame16", "更改密码："},
                                                         {"Frame8", ""},
                                                         {"Frame7", "基本设置："},
                                                         {"Frame9", "目录选择："},
                                                         {"Frame2", "添加成员："},
                                                         {"Frame3", "删除成员："}};
        // The cast is sound because panel() only ever finds a QGroupBox.
        for (const auto& [name, caption] : captions)
            QCOMPARE(static_cast<QGroupBox*>(w.panel(name))->title(), caption);
        QCOMPARE(w.panel("Frame1")->size(), QSize(WindowLook::px(5895), WindowLook::px(3495)));
        QCOMPARE(w.panel("Frame1")->palette().color(QPalette::Window), QColor(192, 255, 255));
        QCOMPARE(w.main.findChild<QLabel*>("Label1")->palette().color(QPalette::WindowText),
                 QColor(0, 128, 128));
        QCOMPARE(w.visiblePanels(), QStringList{"Frame1"});

        // The interval is in milliseconds, so the timer fires every ten seconds. It must already
        // be running after start-up; exitFromTheTray checks that it is stopped again.
        auto* tr1 = w.main.findChild<QTimer*>(QStringLiteral("Tr1"));
        QVERIFY(tr1);
        QCOMPARE(tr1->interval(), 10000);
        QVERIFY(tr1->isActive());
    }

    void firstAndSecondLogin_data() { test::addBackends(); }
    // The labels run one login behind. Each start-up shows what the previous login left and then
    // records its own, so the first window shows 0 logins and writes 1, and the second shows that
    // 1.
    void firstAndSecondLogin()
    {
        VELK_FETCH_BACKEND();
        Site site(backend);
        QVERIFY(site.ready);
        {
            // The inner block destroys the first window before the row is read and before the
            // second window logs in, so the two never overlap.
            Window w(site.run);
            w.startUp();
            QVERIFY(w.messages.shown.isEmpty());
            QCOMPARE(w.label("Label1"), QStringLiteral("张三 你好！"));
            QCOMPARE(w.label("Label5"), QStringLiteral("最后登录时间：2009-01-01"));
            QCOMPARE(w.label("Label7"), QStringLiteral("最后登录计算机：  "));
            QCOMPARE(w.label("Label2"), QStringLiteral("登录总次数： 0 次"));
            QCOMPARE(w.label("Label8"), QStringLiteral("待阅公文： 0 条"));
        }
        const Result<QueryResult> row = site.catalog.connect()->query(
            QStringLiteral("SELECT * FROM yfk WHERE yfname = ?"), {QStringLiteral("张三")});
        QCOMPARE(row->value(0, QStringLiteral("yfcs")).toInt(), 1);
        QCOMPARE(row->text(0, QStringLiteral("yfjsj")), QStringLiteral("WS-TEST"));
        const QDateTime first = row->value(0, QStringLiteral("yftime")).toDateTime();
        // The login time is stored to the minute, so its seconds have to be zero.
        QCOMPARE(first.time().second(), 0);
        // Dropping the seconds alone can put the stored time almost a minute away from the clock.
        // The bound of 120 seconds allows for that and for the running time of the test.
        QVERIFY(qAbs(first.secsTo(QDateTime::currentDateTime())) < 120);

        Window again(site.run);
        // Renaming the workstation before the second start-up separates the two possible answers:
        // Label7 must still name WS-TEST, where the previous login came from, and not the machine
        // in use now.
        again.shell.name = QStringLiteral("OTHER-PC");
        again.startUp();
        QCOMPARE(again.label("Label5"),
                 QStringLiteral("最后登录时间：") + first.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(again.label("Label7"), QStringLiteral("最后登录计算机：WS-TEST"));
        QCOMPARE(again.label("Label2"), QStringLiteral("登录总次数： 1 次"));
        // Only this member's row changed.
        const Result<QueryResult> other = site.catalog.connect()->query(
            QStringLiteral("SELECT yfcs FROM yfk WHERE yfname = ?"), {QStringLiteral("李四")});
        // 李四 never logged in, so his count must still be 0. An update without its condition on the
        // name would have raised it.
        QCOMPARE(other->value(0, QStringLiteral("yfcs")).toInt(), 0);
    }

    void unreadCount_data() { test::addBackends(); }
    // Of the four rows, 1 and 2 count. Row 2 has been announced but not read, which shows that the
    // label goes by `yd` and not by `zd`; row 3 is read and row 4 belongs to 李四.
    void unreadCount()
    {
        VELK_FETCH_BACKEND();
        Site site(backend);
        QVERIFY(site.ready);
        QVERIFY(site.addDocument(1, QStringLiteral("张三")));
        QVERIFY(site.addDocument(2, QStringLiteral("张三"), QStringLiteral("n"), QStringLiteral("y")));
        QVERIFY(site.addDocument(3, QStringLiteral("张三"), QStringLiteral("y"), QStringLiteral("y")));
        QVERIFY(site.addDocument(4, QStringLiteral("李四")));
        Window w(site.run);
        w.startUp();
        QCOMPARE(w.label("Label8"), QStringLiteral("待阅公文： 2 条"));
    }

    // Three causes of a failed login. An empty server means that the catalog's own server stays in
    // use, so in the last row only the member is wrong: Site never adds 王五.
    void startUpFailures_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("member");
        QTest::addRow("database gone") << QStringLiteral("sqlite:/nonexistent") << QStringLiteral("张三");
        QTest::addRow("server stopped") << QStringLiteral("127.0.0.1:1") << QStringLiteral("张三");
        QTest::addRow("member deleted") << QString() << QStringLiteral("王五");
    }
    // Whatever the cause, the member sees the same single message and the window still opens, with
    // Frame1 showing and no greeting in Label1.
    void startUpFailures()
    {
        QFETCH(QString, server);
        QFETCH(QString, member);
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        if (!server.isEmpty())
            site.run.settings.ss = server;
        // Both overrides are made before the Window exists, so its start-up works with them from
        // the beginning.
        site.run.yfnam = member;
        Window w(site.run);
        w.startUp();
        // Comparing the whole list also rules out a second message following the first.
        QCOMPARE(w.messages.shown, QList<Message>{connectionFailed()});
        QVERIFY(w.main.isVisible());
        QCOMPARE(w.visiblePanels(), QStringList{"Frame1"});
        QCOMPARE(w.label("Label1"), QString());
    }

    // 32767 is the highest login count that can be stored here. The login that would make it 32768
    // is reported as a failed connection, yet the old count has been read by then and is still
    // displayed.
    void loginCountAtTheLimit()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        site.catalog.connect()->execute(QStringLiteral("UPDATE yfk SET yfcs = 32767 WHERE yfname = ?"),
                                        {QStringLiteral("张三")});
        Window w(site.run);
        w.startUp();
        QCOMPARE(w.messages.shown, QList<Message>{connectionFailed()});
        QCOMPARE(w.label("Label2"), QStringLiteral("登录总次数： 32767 次"));
        // Nothing was written for this login.
        const Result<QueryResult> row = site.catalog.connect()->query(
            QStringLiteral("SELECT yfcs, yfjsj FROM yfk WHERE yfname = ?"), {QStringLiteral("张三")});
        QCOMPARE(row->value(0, QStringLiteral("yfcs")).toInt(), 32767);
        // Two blanks are what a member has before the first login, as Label7 shows in
        // firstAndSecondLogin. Finding them here proves that the workstation was not written
        // either, so the count and the machine name are kept or changed together.
        QCOMPARE(row->value(0, QStringLiteral("yfjsj")).toString(), QStringLiteral("  "));
    }

    // Each row gives a command, the panel it opens and the place of that panel. With `left` at -1
    // the panel is centred and `top` is the distance it is raised above the centre; otherwise
    // `left` and `top` are the position itself.
    void panelSwitching_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<int>("left"); // -1: centred, with the offsets below
        QTest::addColumn<int>("top");
        QTest::addRow("send") << "fsgwls"
                              << "Frame4" << -1 << 600;
        QTest::addRow("outbox") << "fjxls"
                                << "Ffjx" << 50 << 0;
        QTest::addRow("inbox") << "sjxls"
                               << "Fsjx" << 50 << 0;
        QTest::addRow("administration") << "wjglsjkgl"
                                        << "Frame10" << 50 << 0;
        QTest::addRow("password") << "ggmmls"
                                  << "Frame16" << -1 << 1000;
        QTest::addRow("about") << "gyls"
                               << "Frame8" << -1 << 1000;
        QTest::addRow("folder setting") << "jbszsjk"
                                        << "Frame7" << -1 << 1000;
        QTest::addRow("add member") << "tjcy"
                                    << "Frame2" << -1 << 1000;
        QTest::addRow("delete member") << "sccy"
                                       << "Frame3" << -1 << 1000;
        // The commands from here on open no panel. They must still hide whatever was open, so the
        // expected list is empty and the position columns are not used.
        QTest::addRow("member list") << "syscyqd"
                                     << "" << 0 << 0;
        QTest::addRow("type list") << "lxqd"
                                   << "" << 0 << 0;
        QTest::addRow("open folder") << "dkwjjls"
                                     << "" << 0 << 0;
    }
    // Starts from the worst case, with all panels open at the same time, so a command that forgets
    // to hide one of them is caught.
    void panelSwitching()
    {
        QFETCH(QString, command);
        QFETCH(QString, panel);
        QFETCH(int, left);
        QFETCH(int, top);
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        // Every other panel up at once, and the grid: the switching must hide them all but the grid.
        for (const QString& name : PanelNames)
            w.panel(name)->show();
        auto* grid = w.main.findChild<QTableWidget*>(QStringLiteral("MSF1"));
        grid->show();
        // The temporary byte array lives until the end of this statement, which is long enough
        // because trigger() does not keep the pointer.
        w.trigger(command.toLatin1().constData());
        QCOMPARE(w.visiblePanels(), panel.isEmpty() ? QStringList() : QStringList{panel});
        QVERIFY(grid->isVisible());
        if (panel.isEmpty())
            return;
        QWidget* p = w.panel(panel);
        // For the fixed places this is already the answer: the outbox row gives px(50) and px(0).
        // A `left` of -1 makes this value meaningless, and the branch below replaces it.
        QPoint expected(WindowLook::px(left), WindowLook::px(top));
        if (left < 0) {
            // The outer size of the window, frame included, is what the panels are centred on.
            // size() would leave the frame out.
            const QSize outer = w.main.frameGeometry().size();
            // The sum is done in twips and converted to pixels only at the end, so that rounding
            // falls in the same places. With an outer width of 12000 and a panel 6000 wide, x is
            // (12000 - 6000) / 2 - 500 = 2500 twips.
            const int x = (WindowLook::twips(outer.width()) - WindowLook::twips(p->width())) / 2 - 500;
            const int y = (WindowLook::twips(outer.height()) - WindowLook::twips(p->height())) / 2 - top;
            expected = QPoint(WindowLook::px(x), WindowLook::px(y));
        }
        QCOMPARE(p->pos(), expected);
    }

    void openFolder()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        w.trigger("dkwjjls");
        // The folder comes from `wjjpath` in the run values and reaches the shell unchanged,
        // Chinese characters included. The recorder only notes it, so the folder need not exist.
        QCOMPARE(w.shell.openedFolders, QStringList{QStringLiteral("/srv/公文")});
        QVERIFY(w.messages.shown.isEmpty());
    }

    void aboutPanel()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        w.trigger("gyls");
        QCOMPARE(w.visiblePanels(), QStringList{"Frame8"});
        // The texts are gathered from all labels in the panel, so the check does not depend on
        // which label carries which line.
        QStringList texts;
        for (QLabel* l : w.panel("Frame8")->findChildren<QLabel*>())
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("内部velk系统")));
        QVERIFY(texts.contains(QStringLiteral("版本: V1.02")));
        auto* close = w.panel("Frame8")->findChild<QToolButton*>(QStringLiteral("Picture3"));
        QCOMPARE(close->toolTip(), QStringLiteral("关闭关于"));
        // A real click on the button, not a call to its slot, so a button that is covered or not
        // connected would fail here.
        QTest::mouseClick(close, Qt::LeftButton);
        // Closing the panel leaves none open: Frame1, shown at start-up, does not come back by
        // itself.
        QCOMPARE(w.visiblePanels(), QStringList());
    }

    // With a notification area, "关闭" hides the window and a left click on the tray icon brings it
    // back. The state of the window is checked at each step of the round trip.
    void closeToTrayAndBack()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        // The probe answers whether there is a notification area. Replacing it makes the outcome
        // independent of the desktop the tests run on.
        w.main.setTrayProbe([] { return true; }); // a desktop with a notification area
        // The close box and Alt+F4 arrive as a close request, which changes nothing.
        QVERIFY(!w.main.close());
        QVERIFY(w.main.isVisible());
        w.trigger("gyls");
        // The window ends up hidden and minimised at once, so restoring it has to undo both; the
        // checks after the tray click look at each of them.
        w.trigger("gbls");
        QVERIFY(!w.main.isVisible());
        QVERIFY(w.main.isMinimized());
        QCOMPARE(w.visiblePanels(), QStringList());
        w.main.trayLeftClick();
        QVERIFY(w.main.isVisible());
        QVERIFY(!w.main.isMinimized());
        QCOMPARE(w.main.lastState(), 0);
        // A click while the window is up does nothing special.
        w.main.trayLeftClick();
        QVERIFY(w.main.isVisible());
    }

    // Covers the same command when there is no tray, and then when a tray turns up while the
    // program is running.
    void withoutANotificationAreaCloseMinimises()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        bool tray = false;
        // The flag is captured by reference. Setting it to true further down changes the probe's
        // answer without installing a new probe, as when a notification area appears later.
        w.main.setTrayProbe([&tray] { return tray; });
        w.trigger("gyls");
        w.trigger("gbls");
        // Nothing to click in a tray that is not there: the window stays on the task bar.
        QVERIFY(w.main.isVisible());
        QVERIFY(w.main.isMinimized());
        // The window is still visible to Qt here, so the empty list shows that the open panel
        // really was hidden.
        QCOMPARE(w.visiblePanels(), QStringList());
        // "退出" is on the window itself, in the tray's menu.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 60), w.main.mapToGlobal(QPoint(20, 60)));
        QApplication::sendEvent(&w.main, &menu);
        auto* mnuTray = w.main.findChild<QMenu*>(QStringLiteral("mnuTray"));
        // Retried for a while, because the menu need not be up by the time sendEvent returns.
        QTRY_VERIFY(mnuTray->isVisible());
        // The menu is closed before going on, so that the later check of its visibility starts
        // from a hidden menu.
        mnuTray->hide();
        // As soon as a notification area is there, "关闭" puts the window away into it again.
        w.main.trayLeftClick();
        QVERIFY(!w.main.isMinimized());
        tray = true;
        w.trigger("gbls");
        QVERIFY(!w.main.isVisible());
        QContextMenuEvent again(QContextMenuEvent::Mouse, QPoint(20, 60), w.main.mapToGlobal(QPoint(20, 60)));
        w.main.trayLeftClick();
        // The same mouse request as before, now with a tray: the window must leave it unanswered.
        QApplication::sendEvent(&w.main, &again);
        QVERIFY(!mnuTray->isVisible()); // with a tray, its menu belongs to the icon
        // A spy records only what is emitted after it was created, so it has to come before the
        // command.
        QSignalSpy exit(&w.main, &MainWindow::exitRequested);
        w.trigger("zjtcxt");
        QCOMPARE(exit.count(), 1);
    }

    // "退出" without a mouse: the menu key opens the tray's menu on the window, tray or none.
    void menuKeyReachesExit_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addRow("with a tray") << true;
        QTest::addRow("without a tray") << false;
    }
    // Unlike the mouse request in the test before, the keyboard request opens the menu in both
    // rows.
    void menuKeyReachesExit()
    {
        QFETCH(bool, tray);
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        w.main.setTrayProbe([tray] { return tray; });
        // The keyboard belongs to the active window, so the test waits for activation before it
        // works with keys.
        QVERIFY(QTest::qWaitForWindowActive(&w.main));
        // The menu key, as the platform hands it on: a context menu asked for from the keyboard.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(20, 60),
                              w.main.mapToGlobal(QPoint(20, 60)));
        QApplication::sendEvent(&w.main, &key);
        auto* mnuTray = w.main.findChild<QMenu*>(QStringLiteral("mnuTray"));
        QTRY_VERIFY(mnuTray->isVisible());
        // The item must already be selected when the menu opens; only then does Return alone leave
        // the program, with no arrow key first.
        QCOMPARE(mnuTray->activeAction()->objectName(), QStringLiteral("zjtcxt"));
        QSignalSpy exit(&w.main, &MainWindow::exitRequested);
        QTest::keyClick(mnuTray, Qt::Key_Return);
        QTRY_COMPARE(exit.count(), 1);
    }

    void trayItemTitle()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        // What a notification area shows as the item's title; the windows keep their own titles.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("内部velk系统"));
        QCOMPARE(w.main.windowTitle(), QStringLiteral("内部公文交换系统"));
        QCOMPARE(w.main.trayIcon()->toolTip(), QStringLiteral("内部velk系统"));
    }

    void menuBarShowsTheKeyboardsPlace()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        QVERIFY(QTest::qWaitForWindowActive(&w.main));
        QMenuBar* bar = w.main.menuBar();
        QAction* outbox = w.main.findChild<QAction*>(QStringLiteral("fjxls"));
        // The place of the item is taken from the menu bar itself, so the test follows font and
        // style.
        const QRect item = bar->actionGeometry(outbox);
        const QColor highlight = bar->palette().color(QPalette::Highlight);
        // Draws the bar into an image and samples one pixel, two in from the left edge of the item
        // and halfway down. The colour has to match the palette's highlight exactly, so a blended
        // shade does not count.
        const auto highlighted = [&] {
            const QImage drawn = bar->grab().toImage();
            return drawn.pixelColor(item.left() + 2, item.center().y()) == highlight;
        };
        // The counter-check: without it, a bar that is always drawn in the highlight colour would
        // pass.
        QVERIFY(!highlighted());
        // The keyboard walks the bar: the item it stands on is drawn as the mouse would show it.
        bar->setActiveAction(outbox);
        QTRY_VERIFY(highlighted());
    }

    void whollyOnTheScreen()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Window w(site.run);
        // Beside a window low on the screen, the main window still starts whole on it.
        QWidget other;
        other.resize(300, 180);
        const QRect free = other.screen()->availableGeometry();
        // The 300 by 180 window is put about 20 pixels from the right and bottom edges of the free
        // area, so a main window simply placed next to it would run off the screen.
        other.move(free.right() - 320, free.bottom() - 200);
        // Called without startUp() and before the window is shown, so the placing has to work from
        // the size the window already has when it is built.
        w.main.placeBeside(other);
        const QRect at(w.main.pos(), w.main.size());
        QVERIFY2(free.contains(at),
                 qPrintable(
                     QStringLiteral("%1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
        // The window is centred across the free area although the other one stands far to the
        // right, so its horizontal place does not follow that neighbour.
        QCOMPARE(at.center().x(), free.center().x());
    }

    void narrowWindowScrollsToEveryControl()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        // As a tiling desktop gives it: half a small screen.
        w.main.resize(WindowLook::px(6000), WindowLook::px(4000));
        w.trigger("sjxls");
        auto* scroller = w.main.findChild<QScrollArea*>(QStringLiteral("areaScroller"));
        QVERIFY(scroller);
        // The scroll range becomes known only once the new size has been laid out, hence the
        // retry.
        QTRY_VERIFY(scroller->horizontalScrollBar()->maximum() > 0);
        // The area keeps its full 12000 by 6390 and is scrolled. If it shrank with the window,
        // controls would be cut off with no way to reach them.
        QCOMPARE(w.main.findChild<QWidget*>(QStringLiteral("area"))->size(),
                 QSize(WindowLook::px(12000), WindowLook::px(6390)));
        auto* clear = w.main.findChild<QPushButton*>(QStringLiteral("Command14"));
        scroller->ensureWidgetVisible(clear);
        // The button's rectangle is moved into the coordinates of the viewport, so the check
        // demands that the whole button can be seen and not just a corner.
        const QRect shown(clear->mapTo(scroller->viewport(), QPoint(0, 0)), clear->size());
        QVERIFY(scroller->viewport()->rect().contains(shown));
    }

    void gridByKeyboard()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        // The list is opened as the administrator here, so the name is replaced before the window
        // starts up.
        site.run.yfnam = QStringLiteral("管理员");
        Window w(site.run);
        w.startUp();
        QVERIFY(QTest::qWaitForWindowActive(&w.main));
        w.trigger("lxqd");
        auto* grid = w.main.findChild<QTableWidget*>(QStringLiteral("MSF1"));
        QTRY_VERIFY(grid->hasFocus());
        // Tab leaves the grid at once instead of walking its cells.
        QTest::keyClick(grid, Qt::Key_Tab);
        QVERIFY(!grid->hasFocus());
        QVERIFY(grid->isVisible());
        // Tab moved the focus away, and the grid gets it back so that Escape starts from the usual
        // situation.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Escape);
        // Tab only leaves the grid, while Escape closes it.
        QVERIFY(!grid->isVisible());
    }

    // The opener column is the last line of a small shell script, so "exit 3" is an opener that
    // runs and reports failure. Files and folders have separate messages, but a failing opener and
    // a missing one lead to the same text.
    void openerFailureIsReported_data()
    {
        QTest::addColumn<QString>("opener"); // the script standing in for xdg-open; empty: none at all
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QList<Message>>("shown");
        const QList<Message> none;
        QTest::addRow("file opened") << "exit 0" << false << none;
        QTest::addRow("file, opener fails")
            << "exit 3" << false << QList<Message>{test::stop("无法打开文件 ！ ")};
        QTest::addRow("file, no opener") << "" << false << QList<Message>{test::stop("无法打开文件 ！ ")};
        QTest::addRow("folder opened") << "exit 0" << true << none;
        QTest::addRow("folder, opener fails")
            << "exit 4" << true << QList<Message>{test::stop("无法打开文件夹 ！ ")};
        QTest::addRow("folder, no opener") << "" << true << QList<Message>{test::stop("无法打开文件夹 ！ ")};
    }
    // Uses the real DesktopShell instead of the recorder, with a script named xdg-open standing in
    // for the desktop's own.
    void openerFailureIsReported()
    {
        QFETCH(QString, opener);
        QFETCH(bool, folder);
        QFETCH(QList<Message>, shown);
        QTemporaryDir bin;
        const QString marker = bin.filePath("opened");
        if (!opener.isEmpty()) {
            QFile script(bin.filePath("xdg-open"));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The script writes its first argument to the marker file and then runs the line from
            // the row. The marker is written first, so it exists even when the opener goes on to
            // fail.
            script.write(QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\n%2\n").arg(marker, opener).toUtf8());
            script.close();
            // The program can be started only with the execute bit set, which a newly written file
            // does not have.
            QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        // The search path is replaced and not extended, so that an installed xdg-open cannot be
        // found in the rows without one. The script still runs, since it names /bin/sh in full and
        // echo is built into the shell.
        qputenv("PATH", QFile::encodeName(bin.path()));
        // Restores the path on every way out, including the early return of a failed QVERIFY.
        // Otherwise the tests that follow would run with a directory that has been deleted.
        const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });
        test::RecordingMessageBoxes messages;
        DesktopShell shell(messages);
        const QString target = folder ? bin.path() : bin.filePath("1_通知.doc");
        if (folder)
            shell.openFolder(target);
        else
            shell.openFile(target);
        if (shown.isEmpty()) {
            // Waits for content and not just for the file: the shell creates the marker when it
            // sets up the redirection, a moment before echo writes to it.
            QTRY_VERIFY(QFile(marker).size() > 0);
            // The opener's end is what would bring a message, and a message not shown sends no
            // signal to wait on.
            QTest::qWait(300);
        } else {
            QTRY_COMPARE(messages.shown, shown);
        }
        QCOMPARE(messages.shown, shown);
        if (!opener.isEmpty()) {
            QFile written(marker);
            QVERIFY(written.open(QIODevice::ReadOnly));
            // echo adds a line break, which trimmed() takes off before the comparison. A target
            // split into several arguments or wrongly encoded would not match.
            QCOMPARE(QString::fromUtf8(written.readAll()).trimmed(), target);
        }
    }

    void exitFromTheTray()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        QSignalSpy exit(&w.main, &MainWindow::exitRequested);
        w.trigger("zjtcxt");
        QCOMPARE(exit.count(), 1);
        QVERIFY(!w.main.isVisible());
        // Leaving also stops the periodic timer, so no further tick comes while the program is
        // closing down.
        QVERIFY(!w.main.findChild<QTimer*>(QStringLiteral("Tr1"))->isActive());
    }

    // The tip holds 63 bytes, with a Chinese character taking two. 31 of them and "a" make 62 + 1
    // = 63, so only the "b" is lost. 32 would make 64, and the last one is dropped whole instead
    // of being cut in half.
    void trayTip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addRow("title") << "内部velk系统"
                               << "内部velk系统";
        QTest::addRow("63 bytes") << QString(63, QLatin1Char('a')) << QString(63, QLatin1Char('a'));
        QTest::addRow("64 bytes") << QString(64, QLatin1Char('a')) << QString(63, QLatin1Char('a'));
        QTest::addRow("31 Chinese and a letter")
            << QString(31, QChar(0x4E2D)) + "ab" << QString(31, QChar(0x4E2D)) + "a";
        QTest::addRow("32 Chinese") << QString(32, QChar(0x4E2D)) << QString(31, QChar(0x4E2D));
    }
    void trayTip()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(MainWindow::trayTip(text), shown);
    }

    void notifier_data() { test::addBackends(); }
    void notifier()
    {
        VELK_FETCH_BACKEND();
        Site site(backend);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        // The check is called directly, so the test need not wait for the timer. With no documents
        // it must stay silent.
        w.main.checkNewDocuments();
        QVERIFY(w.messages.shown.isEmpty());

        // Two arrive together; one was opened before the tick; one is for somebody else.
        QVERIFY(site.addDocument(1, QStringLiteral("张三")));
        QVERIFY(site.addDocument(2, QStringLiteral("张三")));
        QVERIFY(site.addDocument(3, QStringLiteral("张三"), QStringLiteral("y")));
        QVERIFY(site.addDocument(4, QStringLiteral("李四")));
        w.trigger("gyls");
        // The window is put away first, so the announcement has to bring it back as well as show
        // the message.
        w.trigger("gbls");
        w.main.checkNewDocuments();
        // Only documents 1 and 2 count, being unread, not yet announced and addressed to 张三.
        const Message announcement{youHave(2), QStringLiteral("内部velk系统"), MessageStyle::Information};
        QCOMPARE(w.messages.shown, QList<Message>{announcement});
        QVERIFY(w.main.isVisible());
        QVERIFY(!w.main.isMinimized());
        QCOMPARE(w.visiblePanels(), QStringList{"Fsjx"});
        // Exactly the announced rows are marked. Document 3 keeps its "n" because it was already
        // read and so was not part of the announcement.
        QCOMPARE(site.announcedFlags(), (QStringList{"1=y", "2=y", "3=n", "4=n"}));

        // Announced documents are not announced again, even while unread.
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.size(), 1);
        QVERIFY(site.addDocument(5, QStringLiteral("张三")));
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.size(), 2);
        // Only document 5 is counted, although 1 and 2 are still unread.
        QCOMPARE(w.messages.shown.last().text, youHave(1));
    }

    // The check can be entered a second time while its own message box is open, and that inner
    // call must not announce anything.
    void tickWhileTheAnnouncementIsOpen()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        QVERIFY(site.addDocument(1, QStringLiteral("张三")));
        // The next tick falls due while the member still reads the message.
        w.messages.whileShown = [&w] { w.main.checkNewDocuments(); };
        // The outer call shows the message, the recorder runs the hook, and the hook calls the
        // check again. One recorded message at the end means that the inner call gave way.
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.size(), 1);
        QCOMPARE(site.announcedFlags(), QStringList{"1=y"});
        // A tick after the message has been closed also stays quiet, since the document is marked
        // by then.
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.size(), 1);
    }

    void documentArrivingWhileTheAnnouncementIsOpen_data() { test::addBackends(); }
    void documentArrivingWhileTheAnnouncementIsOpen()
    {
        VELK_FETCH_BACKEND();
        Site site(backend);
        QVERIFY(site.ready);
        Window w(site.run);
        w.startUp();
        QVERIFY(site.addDocument(1, QStringLiteral("张三")));
        QVERIFY(site.addDocument(2, QStringLiteral("张三")));
        // A third is sent while the member reads about the first two: it was not counted, so it
        // stays for the next tick instead of being marked unseen.
        w.messages.whileShown = [&] {
            w.messages.whileShown = {};
            QVERIFY(site.addDocument(3, QStringLiteral("张三")));
        };
        // This tick counts documents 1 and 2, and the third arrives only when the message is up.
        // Marking every unread row at that point would also mark 3, and the member would never
        // hear of it.
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.last().text, youHave(2));
        QCOMPARE(site.announcedFlags(), (QStringList{"1=y", "2=y", "3=n"}));
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.size(), 2);
        QCOMPARE(w.messages.shown.last().text, youHave(1));
        QCOMPARE(site.announcedFlags(), (QStringList{"1=y", "2=y", "3=y"}));
    }

    // A check that fails in the background shows no message and does not bring the window up,
    // unlike a failure during start-up, which is reported.
    void failingTickIsSilent()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(site.addDocument(1, QStringLiteral("张三")));
        Window w(site.run);
        w.startUp();
        w.main.setTrayProbe([] { return true; });
        w.trigger("gbls");
        // The whole catalog is removed after a successful start-up, so the next check runs into an
        // error in the middle of normal use.
        QVERIFY(Connection::dropCatalog(site.catalog.settings(), site.catalog.name()));
        w.main.checkNewDocuments();
        QVERIFY(w.messages.shown.isEmpty());
        QVERIFY(!w.main.isVisible());
    }
};

// The line below pulls in the generated meta-object code. It is needed because a class with
// Q_OBJECT is defined in this .cpp and not in a header; without it the program would not link.
VELK_TEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
