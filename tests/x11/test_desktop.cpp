// What only a window manager shows: the real programs and windows on Xvfb under openbox, read back
// from the X server (titles, map state, focus, the close box, positions, the tray).
#include "base/ConnectionSettings.h"
#include "base/Constants.h"
#include "base/ProtectedPassword.h"
#include "base/QtChinese.h"
#include "store/Connection.h"
#include "tests/support/TestSupport.h"
#include "ui/MessageBoxes.h"
#include "ui/WindowLook.h"
#include "velk/admin/FolderPanels.h"
#include "velk/main_window/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTreeView>

using namespace velk;
using test::TestSite;
using test::TestWindow;

namespace {

// Upper bound in milliseconds. The waits end as soon as their condition holds, so a generous value
// costs time only when something fails.
constexpr int WaitMs = 15000;

// One X client tool, bounded; its standard output.
QString tool(const QString& program, const QStringList& arguments)
{
    // A tool that cannot be started or overruns ten seconds gives an empty string, which the
    // readers below treat as "nothing found". After kill() the second wait lets the process end
    // before its QProcess is destroyed. The exit code is not looked at.
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The form the X tools take and print: 27262983 becomes "0x1a00007".
QString hexId(quint64 window)
{
    return QStringLiteral("0x%1").arg(window, 0, 16);
}

// The title as the window manager shows it.
QString netWmName(quint64 window)
{
    const QString out =
        tool(QStringLiteral("xprop"), {QStringLiteral("-id"), hexId(window), QStringLiteral("-notype"),
                                       QStringLiteral("_NET_WM_NAME")});
    // Takes what lies between the first and the last quote, so quotes inside a title survive. For
    // _NET_WM_NAME = "velkdb" the quotes are at 15 and 22, which gives six characters. Output
    // without quotes, as for a window that has no such property, gives an empty string.
    const qsizetype first = out.indexOf(QLatin1Char('"'));
    const qsizetype last = out.lastIndexOf(QLatin1Char('"'));
    return first >= 0 && last > first ? out.mid(first + 1, last - first - 1) : QString();
}

// "Normal", "Iconic", or empty for a window the manager has withdrawn.
QString wmState(quint64 window)
{
    const QString out =
        tool(QStringLiteral("xprop"), {QStringLiteral("-id"), hexId(window), QStringLiteral("WM_STATE")});
    // xprop prints the state in words, as in "window state: Iconic". No match, including no output
    // at all, gives the empty string.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("window state: (\\w+)")).match(out);
    return m.hasMatch() ? m.captured(1) : QString();
}

// IsViewable means that the window and all its ancestors are mapped, so an iconified window and a
// withdrawn one both give false. Being covered by another window makes no difference.
bool viewable(quint64 window)
{
    return tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hexId(window)})
        .contains(QStringLiteral("Map State: IsViewable"));
}

// The corner of the client area on the root window, without the manager's frame.
// QWidget::geometry() leaves the frame out as well, which is why backFromAway can compare the two
// directly.
QPoint position(quint64 window)
{
    const QString out = tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hexId(window)});
    // The sign is part of the pattern because a window may stand partly off the screen. A line
    // that is not found gives -1.
    const auto value = [&out](const char* name) {
        const QRegularExpressionMatch m =
            QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s+(-?\\d+)")).match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return {value("Absolute upper-left X"), value("Absolute upper-left Y")};
}

quint64 activeWindow()
{
    const QString out =
        tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    // The root property names the window after a "#", as in "# 0x1a00007". Base 16 accepts the 0x
    // prefix. 0 means that no active window was reported.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("# (0x[0-9a-f]+)")).match(out);
    return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
}

// The managed windows of a process with their titles, as the window manager lists them.
QHash<quint64, QString> windowsOf(qint64 pid)
{
    QHash<quint64, QString> found;
    const QString out = tool(QStringLiteral("wmctrl"), {QStringLiteral("-l"), QStringLiteral("-p")});
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The columns are window id, desktop, process id, host and title, padded with blanks that
        // SkipEmptyParts drops. The title may contain blanks itself and would be split here, so it
        // is read with netWmName() instead.
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() >= 4 && parts.at(2).toLongLong() == pid)
            found.insert(parts.at(0).toULongLong(nullptr, 16),
                         netWmName(parts.at(0).toULongLong(nullptr, 16)));
    }
    return found;
}

// The close box: the window manager sends WM_DELETE_WINDOW.
void closeBox(quint64 window)
{
    // -i makes wmctrl take the argument as a window id instead of a title. The call returns once
    // the request is sent, not when the window is gone, so callers wait for the program's end
    // themselves.
    tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), hexId(window)});
}

// Waits, bounded, for a window of the process with this title.
quint64 waitForWindow(qint64 pid, const QString& title)
{
    // Asks for the whole window list again in each round, because a window may appear or get its
    // title later. The title must match exactly. 0 means that none came in time, so callers can
    // test the result as a condition.
    const QDeadlineTimer deadline(WaitMs);
    while (!deadline.hasExpired()) {
        const QHash<quint64, QString> windows = windowsOf(pid);
        for (auto it = windows.begin(); it != windows.end(); ++it)
            if (it.value() == title)
                return it.key();
        QTest::qWait(100); // the other process maps its window in its own time
    }
    return 0;
}

// The paths of the programs under test come from environment variables. An unset one gives an
// empty path, and the program then does not start.
QString program(const char* variable)
{
    return qEnvironmentVariable(variable);
}

// Keys typed into a window as a member types them, one after another.
void keys(quint64 window, const QStringList& names)
{
    tool(QStringLiteral("xdotool"),
         QStringList{QStringLiteral("windowactivate"), QStringLiteral("--sync"), hexId(window),
                     QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("200")} +
             names);
}

// 张三 logs in to a client just started, by keys, and closes the initial password's reminder;
// the main window, once it is up and active (0 where it does not come).
quint64 logInByKeys(const test::RunningProgram& velk)
{
    const quint64 login = waitForWindow(velk.pid(), QStringLiteral("登录窗口"));
    if (!login)
        return 0;
    keys(login, {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    tool(QStringLiteral("xdotool"),
         {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("1")});
    keys(login, {QStringLiteral("Return")});
    const quint64 reminder = waitForWindow(velk.pid(), QStringLiteral("提示"));
    if (!reminder)
        return 0;
    keys(reminder, {QStringLiteral("Return")});
    const quint64 main = waitForWindow(velk.pid(), QStringLiteral("内部公文交换系统"));
    const QDeadlineTimer deadline(WaitMs);
    while (main && !(viewable(main) && activeWindow() == main) && !deadline.hasExpired())
        QTest::qWait(100); // the window manager maps it in its own time
    return main && viewable(main) ? main : 0;
}

// A session bus of the test's own with a real notification server (dunst) on it.
struct NotificationServer
{
    NotificationServer()
    {
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--print-address=1")});
        if (!bus.waitForReadyRead(WaitMs))
            return;
        address = QString::fromUtf8(bus.readLine()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        dunst.setProcessEnvironment(env);
        dunst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        dunst.start(QStringLiteral("dunst"), {});
        const QDeadlineTimer deadline(WaitMs);
        while (!deadline.hasExpired() && ctl({QStringLiteral("is-paused")}).isEmpty())
            QTest::qWait(100); // dunst takes its name on the bus in its own time
    }
    ~NotificationServer()
    {
        for (QProcess* p : {&dunst, &bus}) {
            p->kill();
            p->waitForFinished(WaitMs);
        }
    }
    QString ctl(const QStringList& arguments) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("dunstctl"), arguments);
        return p.waitForFinished(WaitMs) && p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput())
                                                              : QString();
    }
    QProcess bus;
    QProcess dunst;
    QString address;
};

// A document for 张三 from another workstation, into the catalog the client started here reads.
bool sendToClient(int lch)
{
    Result<std::unique_ptr<Connection>> db = Connection::open(SettingsKey::read(), DefaultCatalog);
    return db &&
           db.value()
               ->execute(QStringLiteral("INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd) "
                                        "VALUES (?, ?, ?, '', ?, ?, ?, ?, ?, 'n', 'n')"),
                         {QStringLiteral("发件箱"), lch, QStringLiteral("%1_文件.txt").arg(lch),
                          QStringLiteral("管理员"), QStringLiteral("张三"), QStringLiteral("通知%1").arg(lch),
                          QStringLiteral("一般"), QDateTime::currentDateTime()})
               .ok();
}

// A notification area of its own, for the cases that have one.
struct Tray
{
    Tray()
    {
        process.start(QStringLiteral("trayer"),
                      {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--widthtype"),
                       QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
                       QStringLiteral("--height"), QStringLiteral("24")});
        // Started does not yet mean that the area is registered with the X server. backFromAway
        // waits for that separately.
        process.waitForStarted(WaitMs);
    }
    // Waits for the end, because the cases without a tray check that none is available.
    ~Tray()
    {
        process.kill();
        process.waitForFinished(WaitMs);
    }
    QProcess process;
};

// Finds the notification Qt draws itself. Its class is private to Qt, so it is recognised by its
// class name. Hidden ones are skipped and the text must match a label exactly. Null means that no
// such notification is showing.
QWidget* balloon(const QString& text)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || qstrcmp(w->metaObject()->className(), "QBalloonTip") != 0)
            continue;
        for (const QLabel* l : w->findChildren<QLabel*>())
            if (l->text() == text)
                return w;
    }
    return nullptr;
}

} // namespace

class TestDesktop final : public QObject
{
    Q_OBJECT

    // A catalog made by the real administration tool, in this process's settings: the programs
    // started here read it as a member's workstation would.
    QTemporaryDir m_site;
    ConnectionSettings m_siteSettings; // the site's settings, which each TestSite overwrites with its own

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(!tool(QStringLiteral("xprop"),
                      {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                     .isEmpty());
        QVERIFY(test::makeProgramSite(m_site.path()));
        m_siteSettings = SettingsKey::read();
    }

    void programTitles_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("title");
        QTest::addRow("velk") << "VELK"
                              << "登录窗口";
        QTest::addRow("velkcfg") << "VELKCFG"
                                 << "SQL配置程序";
        QTest::addRow("velkdb") << "VELKDB"
                                << "velkdb";
        // From the distribution folder, where it finds the programs it installs.
        QTest::addRow("velkinst") << "VELKINST"
                                  << "velkinst";
    }
    void programTitles()
    {
        QFETCH(QString, variable);
        QFETCH(QString, title);
        test::RunningProgram p(program(variable.toLatin1().constData()));
        const quint64 window = waitForWindow(p.pid(), title);
        QVERIFY2(window, qPrintable(QStringList(windowsOf(p.pid()).values()).join(QLatin1Char('|'))));
        QCOMPARE(netWmName(window), title);
        QVERIFY(viewable(window));
    }

    void loginCloseBoxEndsTheProgram()
    {
        test::RunningProgram first(program("VELK"));
        const quint64 login = waitForWindow(first.pid(), QStringLiteral("登录窗口"));
        QVERIFY(login);
        closeBox(login);
        QVERIFY(first.process.waitForFinished(WaitMs));
        QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process.exitCode(), 0);
        // The lock went with it: the next start shows the login window again.
        test::RunningProgram second(program("VELK"));
        const quint64 again = waitForWindow(second.pid(), QStringLiteral("登录窗口"));
        QVERIFY(again);
        closeBox(again);
        QVERIFY(second.process.waitForFinished(WaitMs));
    }

    void refusedLoginBoxTitle()
    {
        test::RunningProgram velk(program("VELK"));
        const quint64 login = waitForWindow(velk.pid(), QStringLiteral("登录窗口"));
        QVERIFY(login);
        // Enter in the list moves to the password box; Enter there logs in without a password.
        tool(QStringLiteral("xdotool"),
             {QStringLiteral("windowactivate"), QStringLiteral("--sync"), hexId(login), QStringLiteral("key"),
              QStringLiteral("--delay"), QStringLiteral("200"), QStringLiteral("Return"),
              QStringLiteral("Return")});
        const quint64 box = waitForWindow(velk.pid(), QStringLiteral("错误"));
        QVERIFY(box);
        QCOMPARE(netWmName(box), QStringLiteral("错误"));
        closeBox(box);
        closeBox(login);
        QVERIFY(velk.process.waitForFinished(WaitMs));
    }

    void messageBoxes_data() { test::addMessageBoxRows(); }
    void messageBoxes()
    {
        QFETCH(Message, message);
        QFETCH(QString, title);
        QFETCH(QStringList, buttons);
        QtMessageBoxes boxes(QStringLiteral("内部velk系统"));
        QString seenTitle;
        QStringList seenButtons;
        test::watchModalBox([&] { boxes.show(nullptr, message); },
                            [&](QMessageBox* box, bool late) {
                                if (seenTitle.isEmpty() && box->isVisible())
                                    seenTitle = netWmName(box->winId());
                                if (seenTitle.isEmpty() && !late)
                                    return false;
                                seenButtons = test::buttonCaptions(box);
                                return true;
                            },
                            WaitMs);
        QCOMPARE(seenTitle, title);
        QCOMPARE(seenButtons, buttons);
    }

    void mainWindowTitle()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        TestWindow w(site.run(QStringLiteral("张三")));
        // The window belongs to this process, so it can only appear while events are handled here.
        // The QTRY macros do that between their attempts.
        QTRY_VERIFY_WITH_TIMEOUT(viewable(w.main.winId()), WaitMs);
        QCOMPARE(netWmName(w.main.winId()), QStringLiteral("内部公文交换系统"));
    }

    void backFromAway_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("minimise"); // by the window manager, else "关闭"
        QTest::addColumn<QString>("how");
        QTest::addRow("no tray, put away, announcement") << false << false << "announcement";
        QTest::addRow("no tray, minimised, announcement") << false << true << "announcement";
        QTest::addRow("tray, put away, announcement") << true << false << "announcement";
        QTest::addRow("tray, minimised, announcement") << true << true << "announcement";
        QTest::addRow("tray, put away, tray click") << true << false << "tray";
        QTest::addRow("tray, minimised, tray click") << true << true << "tray";
        QTest::addRow("tray, put away, notification click") << true << false << "notification";
    }
    // Notes where the window stands, puts it away, brings it back in the way the row names, and
    // expects it viewable, normal, active and in its old place. The X server and the window
    // manager answer in their own time, so the states are polled.
    void backFromAway()
    {
        QFETCH(bool, tray);
        QFETCH(bool, minimise);
        QFETCH(QString, how);
        // Declared before the site and the window, so it is destroyed after them and the tray
        // stays there for as long as the client runs.
        std::unique_ptr<Tray> area;
        if (tray) {
            area = std::make_unique<Tray>();
            QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), WaitMs);
        } else {
            // These rows need a desktop without a notification area; one left running would change
            // what is tested.
            QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        }
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        TestWindow w(site.run(QStringLiteral("张三")));
        const quint64 id = w.main.winId();
        QTRY_VERIFY_WITH_TIMEOUT(viewable(id) && activeWindow() == id, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(wmState(id), QStringLiteral("Normal"), WaitMs);
        // The reference for the later position checks, taken only after the window is mapped,
        // active and in the normal state.
        const QPoint before = position(id);
        // A member puts the window away once the client knows where the window manager placed it.
        QTRY_COMPARE_WITH_TIMEOUT(w.main.geometry().topLeft(), before, WaitMs);

        if (minimise)
            tool(QStringLiteral("xdotool"),
                 {QStringLiteral("windowminimize"), QStringLiteral("--sync"), hexId(id)});
        else
            QVERIFY(w.trigger(QStringLiteral("gbls")));
        // Put away with a tray: withdrawn. Otherwise iconified, still on the task bar.
        const QString away = (tray && !minimise) ? QString() : QStringLiteral("Iconic");
        QTRY_COMPARE_WITH_TIMEOUT(wmState(id), away, WaitMs);
        // The state and the mapping are separate facts on the X server and may change at different
        // moments, so both are awaited.
        QTRY_VERIFY_WITH_TIMEOUT(!viewable(id), WaitMs);

        const QString text = QStringLiteral("你有 1条新消息 ！ ");
        if (how == QLatin1String("tray")) {
            // The click comes once the client has seen its window go.
            QTRY_VERIFY_WITH_TIMEOUT(w.main.isMinimized() || !w.main.isVisible(), WaitMs);
            w.main.trayLeftClick();
        } else {
            // One new document for 张三 gives the count of 1 in the expected text.
            QVERIFY(site.addDocument(1, QStringLiteral("李四"), QStringLiteral("张三")));
            bool notified = false;
            // The notification is looked for while the announcement is up. The hook has to be set
            // before checkNewDocuments(), which shows the message.
            w.messages.whileShown = [&] { notified = balloon(text) != nullptr; };
            w.main.checkNewDocuments();
            QCOMPARE(w.messages.shown,
                     (QList<Message>{{text, QStringLiteral("内部velk系统"), MessageStyle::Information}}));
            // With a tray there must be a notification, and without one there must be none.
            QCOMPARE(notified, tray);
            // The announcement itself has already brought the window back. To test the click on
            // its own, the window is put away a second time while the notification is still
            // showing.
            if (how == QLatin1String("notification")) {
                QTRY_VERIFY_WITH_TIMEOUT(viewable(id), WaitMs);
                QTRY_COMPARE_WITH_TIMEOUT(position(id), before, WaitMs);
                // The client knows where its window stands before it is put away again.
                QTRY_COMPARE_WITH_TIMEOUT(w.main.geometry().topLeft(), before, WaitMs);
                QVERIFY(w.trigger(QStringLiteral("gbls")));
                QTRY_VERIFY_WITH_TIMEOUT(!viewable(id), WaitMs);
                QWidget* tip = balloon(text);
                QVERIFY(tip);
                QTest::mouseClick(tip, Qt::LeftButton, {}, QPoint(10, 10));
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(viewable(id), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(wmState(id), QStringLiteral("Normal"), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), id, WaitMs);
        // Coming back must not let the window manager place the window anew.
        QTRY_COMPARE_WITH_TIMEOUT(position(id), before, WaitMs);
    }

    // The real client, as a member runs it: logged in by keys, put away with "关闭", a document
    // sent to it by another workstation; each announcement brings the window back Normal, active
    // and where it stood, with the box over it. The notification area appears before the login,
    // or after it.
    void announcementInTheRealClient_data()
    {
        QTest::addColumn<bool>("trayFirst");
        QTest::addRow("tray before login") << true;
        QTest::addRow("tray after login") << false;
    }
    void announcementInTheRealClient()
    {
        // The real client reads this workstation's settings: the site made for it.
        QVERIFY(SettingsKey::write(m_siteSettings));
        QFETCH(bool, trayFirst);
        std::unique_ptr<Tray> area;
        if (trayFirst)
            area = std::make_unique<Tray>();
        test::RunningProgram velk(program("VELK"));
        const quint64 main = logInByKeys(velk);
        QVERIFY(main);
        // First placed wholly on the screen (1280 × 800 here), whatever the window manager would choose.
        const QPoint first = position(main);
        QVERIFY2(first.x() >= 0 && first.y() >= 0 && first.x() + WindowLook::px(12000) <= 1280 &&
                     first.y() + WindowLook::px(6390) + 20 <= 800,
                 qPrintable(QStringLiteral("%1,%2").arg(first.x()).arg(first.y())));
        if (!trayFirst)
            area = std::make_unique<Tray>();
        // The member moves the window to a place of its own first.
        tool(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), hexId(main),
                                         QStringLiteral("437"), QStringLiteral("58")});
        QTRY_VERIFY_WITH_TIMEOUT(position(main).x() >= 437 && position(main).y() >= 58, WaitMs);
        // The tray's icon is in the notification area before "关闭" hides the window into it.
        QTest::qWait(1000); // the client learns of the notification area from the X server, unseen from here
        const QPoint before = position(main);
        int lch = 0;
        for (int round = 1; round <= 3; ++round) {
            // "关闭" is the last command of the menu bar: Alt, then Left from the first.
            keys(main, {QStringLiteral("alt"), QStringLiteral("Left"), QStringLiteral("Return")});
            QTRY_VERIFY_WITH_TIMEOUT(!viewable(main), WaitMs);
            QVERIFY(sendToClient(++lch));
            const quint64 box = waitForWindow(velk.pid(), QStringLiteral("内部velk系统"));
            QVERIFY2(box, qPrintable(QStringLiteral("round %1").arg(round)));
            QTRY_VERIFY_WITH_TIMEOUT(viewable(box), WaitMs);
            QTRY_VERIFY2_WITH_TIMEOUT(
                viewable(main) && wmState(main) == QStringLiteral("Normal"),
                qPrintable(QStringLiteral("round %1: %2").arg(round).arg(wmState(main))), WaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(position(main), before, WaitMs);
            const QRect frame(before, QSize(800, 449));
            QVERIFY2(frame.contains(position(box)), qPrintable(QStringLiteral("round %1").arg(round)));
            keys(box, {QStringLiteral("Return")});
            QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), main, WaitMs);
            QCOMPARE(position(main), before);
        }
        velk.process.kill();
    }

    // Where the desktop has a notification server, the announcement is a notice there too; a click
    // on it (its default action) brings the put-away window back.
    void notificationClickBringsTheClientBack()
    {
        // The real client reads this workstation's settings: the site made for it.
        QVERIFY(SettingsKey::write(m_siteSettings));
        NotificationServer server;
        QVERIFY(!server.ctl({QStringLiteral("is-paused")}).isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), server.address);
        test::RunningProgram velk(program("VELK"), {}, env);
        const quint64 main = logInByKeys(velk);
        QVERIFY(main);
        const QPoint before = position(main);
        keys(main, {QStringLiteral("alt"), QStringLiteral("Left"), QStringLiteral("Return")}); // 关闭
        QTRY_VERIFY_WITH_TIMEOUT(!viewable(main), WaitMs);
        QVERIFY(sendToClient(1));
        const quint64 box = waitForWindow(velk.pid(), QStringLiteral("内部velk系统"));
        QVERIFY(box);
        QTRY_VERIFY_WITH_TIMEOUT(
            server.ctl({QStringLiteral("count"), QStringLiteral("displayed")}).trimmed().toInt() == 1,
            WaitMs);
        keys(box, {QStringLiteral("Return")});
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), main, WaitMs);
        // Put away again, then the member clicks the notice.
        keys(main, {QStringLiteral("alt"), QStringLiteral("Left"), QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(!viewable(main), WaitMs);
        server.ctl({QStringLiteral("action")});
        QTRY_VERIFY_WITH_TIMEOUT(viewable(main), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(wmState(main), QStringLiteral("Normal"), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), main, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(position(main), before, WaitMs);
    }

    // The announcement with the real message box, as a member sees it, several times over: the
    // window back Normal, active and where it stood, the box over it; for a client that logged in
    // before the notification area appeared, and after.
    void announcementWithRealBox_data()
    {
        QTest::addColumn<bool>("trayFirst");
        QTest::addColumn<bool>("minimise");
        QTest::addRow("tray before login, put away") << true << false;
        QTest::addRow("tray after login, put away") << false << false;
        QTest::addRow("tray after login, minimised") << false << true;
    }
    void announcementWithRealBox()
    {
        QFETCH(bool, trayFirst);
        QFETCH(bool, minimise);
        std::unique_ptr<Tray> area;
        if (trayFirst) {
            area = std::make_unique<Tray>();
            QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), WaitMs);
        }
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QtMessageBoxes boxes(QStringLiteral("内部velk系统"));
        test::RecordingShell shell;
        test::RecordingFileChooser files;
        RunValues run = site.run(QStringLiteral("张三"));
        MainWindow main(run, {boxes, shell, files});
        main.startUp();
        main.show();
        const quint64 id = main.winId();
        QTRY_VERIFY_WITH_TIMEOUT(viewable(id) && activeWindow() == id, WaitMs);
        if (!trayFirst) {
            area = std::make_unique<Tray>();
            QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), WaitMs);
        }
        // Moved by the member to a place of its own before it is put away: once Qt knows the
        // frame, for a move before that places the window itself where its frame should stand.
        QTRY_VERIFY_WITH_TIMEOUT(main.frameGeometry().size() != main.size(), WaitMs);
        main.move(437, 58);
        QTRY_COMPARE_WITH_TIMEOUT(position(id) -
                                      QPoint(main.geometry().topLeft() - main.frameGeometry().topLeft()),
                                  QPoint(437, 58), WaitMs);
        const QPoint before = position(id);
        QTRY_COMPARE_WITH_TIMEOUT(main.pos(), QPoint(437, 58), WaitMs);
        for (int round = 1; round <= 3; ++round) {
            if (minimise)
                tool(QStringLiteral("xdotool"),
                     {QStringLiteral("windowminimize"), QStringLiteral("--sync"), hexId(id)});
            else
                main.findChild<QAction*>(QStringLiteral("gbls"))->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(!viewable(id), WaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(main.isMinimized() || !main.isVisible(), WaitMs);
            QVERIFY(site.addDocument(round, QStringLiteral("李四"), QStringLiteral("张三")));
            // What the member sees while the box is up.
            bool seen = false;
            QString state;
            QPoint at;
            QRect box;
            test::watchModalBox([&] { main.checkNewDocuments(); },
                                [&](QMessageBox* shown, bool late) {
                                    const bool settled = viewable(id) &&
                                                         wmState(id) == QStringLiteral("Normal") &&
                                                         position(id) == before && viewable(shown->winId());
                                    if (!settled && !late)
                                        return false;
                                    seen = settled;
                                    state = wmState(id);
                                    at = position(id);
                                    box = QRect(position(shown->winId()), shown->size());
                                    return true;
                                },
                                WaitMs);
            QVERIFY2(
                seen,
                qPrintable(
                    QStringLiteral("round %1: %2 at %3,%4").arg(round).arg(state).arg(at.x()).arg(at.y())));
            // The box stands over the window, not over some other place.
            QVERIFY(QRect(before, main.frameGeometry().size()).contains(box.center()));
            QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), id, WaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(position(id), before, WaitMs);
            QVERIFY(main.findChild<QWidget*>(QStringLiteral("Fsjx"))->isVisible());
            QTRY_COMPARE_WITH_TIMEOUT(main.pos(), QPoint(437, 58), WaitMs);
        }
    }

    // Boxes show their titles whole: never narrower than the title and the title bar's buttons.
    void messageBoxTitlesWhole_data()
    {
        QTest::addColumn<Message>("message");
        QTest::addRow("zero length") << Message{"文件大小为零！", QString(), MessageStyle::Plain};
        QTest::addRow("installed") << Message{"安装成功!", QString(), MessageStyle::Plain};
        QTest::addRow("error") << Message{"请输入密码 ！ ", Titles::Error, MessageStyle::Stop};
    }
    void messageBoxTitlesWhole()
    {
        QFETCH(Message, message);
        QtMessageBoxes boxes(message.title.isEmpty() ? QStringLiteral("内部velk系统") : QString());
        const QString title = message.title.isEmpty() ? QStringLiteral("内部velk系统") : message.title;
        int width = 0;
        QString shownTitle;
        test::watchModalBox([&] { boxes.show(nullptr, message); },
                            [&](QMessageBox* box, bool) {
                                if (!viewable(box->winId()))
                                    return false;
                                width = box->width();
                                shownTitle = netWmName(box->winId());
                                return true;
                            },
                            WaitMs);
        QCOMPARE(shownTitle, title);
        QFont bold = QApplication::font();
        bold.setBold(true);
        QVERIFY2(width >= QFontMetrics(bold).horizontalAdvance(title) + 100,
                 qPrintable(QString::number(width)));
    }

    // The welcome panel where the formula puts it, from the window's outer size once it is framed.
    void welcomePanelCentredOnTheFramedWindow()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        TestWindow w(site.run(QStringLiteral("张三")));
        QTRY_VERIFY_WITH_TIMEOUT(viewable(w.main.winId()), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(w.main.frameGeometry().size() != w.main.size(), WaitMs);
        auto* frame1 = w.find<QWidget>(QStringLiteral("Frame1"));
        const QSize outer = w.main.frameGeometry().size();
        const int left = (WindowLook::twips(outer.width()) - WindowLook::twips(frame1->width())) / 2 - 500;
        const int top = (WindowLook::twips(outer.height()) - WindowLook::twips(frame1->height())) / 2 - 1000;
        QTRY_COMPARE_WITH_TIMEOUT(frame1->pos(), QPoint(WindowLook::px(left), WindowLook::px(top)), WaitMs);
    }

    void folderChooserFirstShowKeepsText2()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        TestWindow w(site.run(QStringLiteral("管理员")));
        // Text2 and the chooser show native separators, so the expected path is converted the same
        // way.
        const QString folder = QDir::toNativeSeparators(site.folder());
        QVERIFY(w.trigger(QStringLiteral("jbszsjk")));
        auto* text2 = w.find<QLineEdit>(QStringLiteral("Text2"));
        QCOMPARE(text2->text(), folder);
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("Command22")), Qt::LeftButton);
        auto* frame9 = w.find<FolderChooser>(QStringLiteral("Frame9"));
        QTRY_VERIFY_WITH_TIMEOUT(frame9->isVisible(), WaitMs);
        // Compared again after the click: the first show of the chooser sets up its tree, and that
        // must not change the text.
        QCOMPARE(text2->text(), folder);
        QCOMPARE(frame9->currentFolder(), folder);
        auto* dir1 = frame9->findChild<QTreeView*>(QStringLiteral("Dir1"));
        auto* model = qobject_cast<QFileSystemModel*>(dir1->model());
        // The model gives paths with forward slashes, so they are converted before comparing.
        QCOMPARE(QDir::toNativeSeparators(model->filePath(dir1->currentIndex())), folder);
        // The tree is opened down to the folder.
        QVERIFY(dir1->isExpanded(dir1->currentIndex().parent()));
    }
};

VELK_DESKTOP_TEST_MAIN(TestDesktop, "xcb")

#include "test_desktop.moc"
