/*
 * Drives the login window of a complete ClientApp against catalogs set up for the test and checks
 * what a member meets, from the filled name list to the open main window. Site prepares the
 * catalog, the members and the stored settings; Client then starts the application on them, with
 * recorders in place of message boxes, shell and file chooser. The settings have to be written
 * before a Client is made, since its constructor already runs the start. Later tests start the
 * real program as a separate process and exercise the single-instance lock. Several tests run once
 * for each backend through their data functions.
 */
#include "base/ConnectionSettings.h"
#include "core/CatalogLayout.h"
#include "core/DatabaseSetup.h"
#include "store/Connection.h"
#include "store/Roles.h"
#include "tests/support/TestSupport.h"
#include "ui/SingleInstance.h"
#include "ui/WindowLook.h"
#include "velk/ClientApp.h"
#include "velk/login/LoginWindow.h"
#include "velk/main_window/MainWindow.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

using namespace velk;
using test::notice;
using test::stop;
using test::TestCatalog;

namespace {

// One message stands for several troubles in these tests: no storage folder, no settings, no
// reachable server, and a member whose row is gone.
const Message ConnectionMessage = connectionFailed();

// A site with the administrator, 张三 on the initial password and 李四 on a password of his own.
struct Site
{
    // A failed QVERIFY would only leave the constructor, not the test, so the outcome goes into
    // ready and each test checks it first. The && chain stops at the first step that fails, and
    // the settings are written last, so a half-made site leaves none for a client to read.
    explicit Site(Backend backend, bool withFolder = true) : catalog(backend)
    {
        ready = catalog.setUp() && catalog.addMember(QStringLiteral("张三"), QStringLiteral("1")) &&
                catalog.addMember(QStringLiteral("李四"), QStringLiteral("secret")) &&
                (!withFolder || catalog.setStorageFolder(folder())) && SettingsKey::write(catalog.settings());
    }
    // Only names a path inside the temporary folder; nothing here creates it, which lets a test
    // see whether the client does.
    QString folder() const { return files.filePath(QStringLiteral("公文")); }

    TestCatalog catalog;
    QTemporaryDir files;
    bool ready = false;
};

// The client as a member meets it: the login window, found by its controls' names.
struct Client
{
    explicit Client(const Site& site) : Client(site.catalog) {}
    explicit Client(const TestCatalog& catalog) : app({messages, shell, files}, catalog.name())
    {
        // Runs inside the constructor, so messages shown while the window loads are already
        // recorded when a test gets its Client.
        app.start();
    }

    LoginWindow* window() const { return app.loginWindow(); }
    // Controls are found by object name, so Combo1, Text1 and the Command names must stay as the
    // login window sets them.
    QComboBox* combo() const { return window()->findChild<QComboBox*>(QStringLiteral("Combo1")); }
    QLineEdit* password() const { return window()->findChild<QLineEdit*>(QStringLiteral("Text1")); }
    QPushButton* button(const char* name) const
    {
        return window()->findChild<QPushButton*>(QLatin1String(name));
    }

    QStringList names() const
    {
        QStringList all;
        for (int i = 0; i < combo()->count(); ++i)
            all << combo()->itemText(i);
        return all;
    }
    // Names are compared without their padding. A name that matches no entry leaves the selection
    // as it is, which is how the row "nobody chosen" works with its empty name.
    void choose(const QString& name) const
    {
        for (int i = 0; i < combo()->count(); ++i)
            if (combo()->itemText(i).trimmed() == name)
                combo()->setCurrentIndex(i);
    }
    // Goes through the real controls: pick the name, type the password, click Command1. The typed
    // text is not trimmed here, so blanks reach the window.
    void logIn(const QString& name, const QString& typed) const
    {
        choose(name);
        test::typeText(password(), typed);
        QTest::mouseClick(button("Command1"), Qt::LeftButton);
    }

    test::RecordingMessageBoxes messages;
    test::RecordingShell shell;
    test::RecordingFileChooser files;
    // Declared after the three recorders because members are built in this order and destroyed in
    // reverse: app is given them at construction and is gone before they are.
    ClientApp app;
};

QStringList trimmed(const QStringList& names)
{
    QStringList out;
    for (const QString& n : names)
        out << n.trimmed();
    return out;
}

} // namespace

class TestLogin final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before every test function and every data row, so settings written by
    // one run do not reach the next. If there is no file, remove() just returns false.
    void init() { QFile::remove(SettingsKey::filePath()); }

    void inputsSpokenByTheirLabels()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Client c(site);
        // A screen reader speaks the accessible name, which lacks the colon and, for the password,
        // the inner blank of the visible label "密 码:".
        QCOMPARE(c.combo()->accessibleName(), QString("用户名"));
        QCOMPARE(c.password()->accessibleName(), QString("密码"));
        QCOMPARE(c.window()->findChild<QLabel*>("Lab2_2")->buddy(), c.combo());
        QCOMPARE(c.window()->findChild<QLabel*>("Lab2_1")->buddy(), c.password());
    }

    void layout()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Client c(site);
        LoginWindow* w = c.window();
        QCOMPARE(w->objectName(), QStringLiteral("Form2"));
        QCOMPARE(w->windowTitle(), QStringLiteral("登录窗口"));
        // Expected sizes pass through WindowLook::px as well, so the figures here are in its input
        // unit, not in pixels.
        QCOMPARE(w->size(), QSize(WindowLook::px(4635), WindowLook::px(2715)));
        QCOMPARE(w->palette().color(QPalette::Window), QColor(192, 255, 255));
        const QList<QPair<QString, QString>> labels = {
            {"Lab2_0", "内部velk系统"}, {"Lab2_1", "密 码:"}, {"Lab2_2", "用户名:"}};
        for (const auto& [name, text] : labels) {
            auto* label = w->findChild<QLabel*>(name);
            QVERIFY2(label, qPrintable(name));
            QCOMPARE(label->text(), text);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 192));
        }
        QCOMPARE(w->findChild<QLabel*>("Lab2_0")->font().families().first(), QStringLiteral("黑体"));
        QCOMPARE(w->findChild<QLabel*>("Lab2_0")->font().pointSize(), 24);
        QVERIFY(w->findChild<QLabel*>("Lab2_2")->font().bold());
        QVERIFY(!c.combo()->isEditable());
        QCOMPARE(c.password()->echoMode(), QLineEdit::Password);
        // The style sheet property takes the mask character as a Unicode number; 64 is "@".
        QVERIFY(c.password()->styleSheet().contains(QStringLiteral("lineedit-password-character: 64")));
        QVERIFY(c.password()->toolTip().isEmpty());
        QCOMPARE(c.button("Command1")->text(), QStringLiteral("登录"));
        QCOMPARE(c.button("Command3")->text(), QStringLiteral("退出"));
        // name() gives "#80ff80" here and "#ff8080" for the next button, so the style sheets must
        // spell their colours in this lower-case form.
        QVERIFY(c.button("Command1")->styleSheet().contains(QColor(128, 255, 128).name()));
        QVERIFY(c.button("Command3")->styleSheet().contains(QColor(255, 128, 128).name()));
        QCOMPARE(c.password()->geometry(), QRect(WindowLook::px(1680), WindowLook::px(1440),
                                                 WindowLook::px(2655), WindowLook::px(480)));

        // Keyboard focus needs an active window, so the Tab walk has to wait for it.
        QVERIFY(QTest::qWaitForWindowActive(w));
        c.combo()->setFocus();
        // Each Tab goes to whatever has the focus, so one wrong stop fails at once. The combo box
        // at the end of the list shows that the round closes after four stops.
        for (QWidget* next :
             QList<QWidget*>{c.password(), c.button("Command1"), c.button("Command3"), c.combo()}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void loadFillsTheRunValues_data() { test::addBackends(); }
    void loadFillsTheRunValues()
    {
        VELK_FETCH_BACKEND();
        Site site(backend);
        QVERIFY(site.ready);
        // The folder must be absent beforehand, or the last check would not show that the client
        // made it.
        QVERIFY(!QFileInfo::exists(site.folder()));
        Client c(site);
        QVERIFY(c.messages.shown.isEmpty());
        QCOMPARE(trimmed(c.names()), (QStringList{"管理员", "张三", "李四"}));
        // The list is filled but nothing is preselected, so the member has to choose.
        QCOMPARE(c.combo()->currentText(), QString());
        QCOMPARE(c.app.run().settings, site.catalog.settings());
        QVERIFY(c.window()->isVisible());
        if (backend == Backend::Postgres) {
            // The workstation's login reads no folder; the member's login does, and then works
            // as the member's own role.
            QCOMPARE(c.app.run().wjjpath, QString());
            QVERIFY(!QFileInfo::exists(site.folder()));
            c.logIn(QStringLiteral("李四"), QStringLiteral("secret"));
            QVERIFY(c.app.mainWindow());
            QVERIFY(c.messages.shown.isEmpty());
            // The run's settings now carry the member's role in cc instead of the login stored for
            // the workstation.
            QCOMPARE(c.app.run().settings.cc, Roles::member(site.catalog.name(), QStringLiteral("李四")));
        }
        // Reached for all backends: elsewhere the folder was read while the client started, on
        // PostgreSQL by the login just made.
        QCOMPARE(c.app.run().wjjpath, site.folder());
        QVERIFY(QFileInfo(site.folder()).isDir());
    }

    void noStorageFolderYet_data() { test::addBackends(); }
    // The connection message has to come exactly once, at the start or at the login, depending on
    // which of the two reads the folder. The other moment stays silent, and the login succeeds
    // either way.
    void noStorageFolderYet()
    {
        VELK_FETCH_BACKEND();
        Site site(backend, false);
        QVERIFY(site.ready);
        Client c(site);
        // Where the server keeps the rights the workstation's login cannot read the folder: the
        // member's login finds it missing instead.
        const bool atLogin = backend == Backend::Postgres;
        QCOMPARE(c.messages.shown, atLogin ? QList<Message>{} : QList<Message>{ConnectionMessage});
        QCOMPARE(trimmed(c.names()), (QStringList{"管理员", "张三", "李四"}));
        QCOMPARE(c.app.run().wjjpath, QString());
        // Logging in still works.
        c.messages.shown.clear();
        c.logIn(QStringLiteral("李四"), QStringLiteral("secret"));
        QVERIFY(c.app.mainWindow());
        QCOMPARE(c.messages.shown, atLogin ? QList<Message>{ConnectionMessage} : QList<Message>{});
        QCOMPARE(c.app.run().wjjpath, QString());
    }

    void loadFailures_data()
    {
        QTest::addColumn<QString>("server");
        // An empty server means that no settings are written at all.
        QTest::addRow("no settings") << QString();
        QTest::addRow("no catalog") << QStringLiteral("sqlite:/nonexistent");
        // Relies on nothing listening at this local port, so that no connection can be made.
        QTest::addRow("no server") << QStringLiteral("127.0.0.1:1");
    }
    void loadFailures()
    {
        QFETCH(QString, server);
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        // Site has already written working settings; they must go, or the first row would connect.
        QFile::remove(SettingsKey::filePath());
        if (!server.isEmpty())
            QVERIFY(SettingsKey::write({server, QStringLiteral("u"), QStringLiteral("p")}));
        Client c(site);
        QCOMPARE(c.messages.shown, QList<Message>{ConnectionMessage});
        // Without a connection the list has to be empty, lacking even the administrator's name.
        QCOMPARE(c.names(), QStringList());
        QCOMPARE(c.app.run().wjjpath, QString());
        QVERIFY(c.window()->isVisible());
        // The window stays usable: a login attempt is answered, not crashed on.
        c.messages.shown.clear();
        // With an empty list nobody can be chosen, so the only answer expected is the request to
        // choose a user, not a second connection message.
        QTest::mouseClick(c.button("Command1"), Qt::LeftButton);
        QCOMPARE(c.messages.shown, QList<Message>{stop(QStringLiteral("请选择用户 ！ "))});
    }

    void refusedLogins_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // Holds the control that should have the focus after the refusal; empty means that the row
        // does not check it.
        QTest::addColumn<QString>("focus");
        QTest::addRow("nobody chosen") << QString() << QStringLiteral("secret")
                                       << QStringLiteral("请选择用户 ！ ") << QStringLiteral("Combo1");
        QTest::addRow("no password") << QStringLiteral("李四") << QString()
                                     << QStringLiteral("请输入密码 ！ ") << QStringLiteral("Text1");
        // Case counts: the typed password differs from the stored one only in its first letter.
        QTest::addRow("wrong password") << QStringLiteral("李四") << QStringLiteral("Secret")
                                        << QStringLiteral("密码错误 ！ ") << QString();
        // Three blanks are answered as a wrong password and not as a missing one, although blanks
        // around a right password are accepted in successfulLogins().
        QTest::addRow("blanks are not empty")
            << QStringLiteral("李四") << QStringLiteral("   ") << QStringLiteral("密码错误 ！ ") << QString();
        QTest::addRow("another's password") << QStringLiteral("张三") << QStringLiteral("secret")
                                            << QStringLiteral("密码错误 ！ ") << QString();
    }
    void refusedLogins()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Client c(site);
        // focusWidget() can be null while no window is active, so the focus check at the end needs
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(c.window()));
        c.logIn(name, typed);
        QCOMPARE(c.messages.shown, QList<Message>{stop(message)});
        QVERIFY(!c.app.mainWindow());
        QVERIFY(c.window()->isVisible());
        QCOMPARE(c.password()->text(), typed);
        if (!focus.isEmpty())
            QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    }

    void successfulLogins_data()
    {
        test::addBackendColumn();
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("reminder");
        QTest::addColumn<bool>("settingsMenu");
        // Adds four rows for each backend and puts its tag in front, so that the row names stay
        // distinct.
        for (const Backend b : test::allBackends()) {
            const char* tag = test::backendTag(b);
            QTest::addRow("%s: administrator", tag)
                << b << QStringLiteral("管理员") << QStringLiteral("123") << false << true;
            QTest::addRow("%s: member", tag)
                << b << QStringLiteral("李四") << QStringLiteral("secret") << false << false;
            // Blanks around the password are ignored: two before it and one after it still log in.
            QTest::addRow("%s: padded password", tag)
                << b << QStringLiteral("李四") << QStringLiteral("  secret ") << false << false;
            // The reminder goes by the password without its blanks, so the padded initial one
            // brings it too.
            QTest::addRow("%s: initial password", tag)
                << b << QStringLiteral("张三") << QStringLiteral(" 1 ") << true << false;
        }
    }
    void successfulLogins()
    {
        VELK_FETCH_BACKEND();
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(bool, reminder);
        QFETCH(bool, settingsMenu);
        Site site(backend);
        QVERIFY(site.ready);
        Client c(site);
        c.logIn(name, typed);
        // Stays empty except for the reminder, so an unexpected message fails the test even when
        // the login succeeds.
        QList<Message> expected;
        if (reminder)
            expected << Message{
                QStringLiteral("<< 1 >>为初始密码,为了防止他人冒名使用,请进入系统后,及时更改密码 ！ "),
                QStringLiteral("提示"), MessageStyle::Information};
        QCOMPARE(c.messages.shown, expected);
        QCOMPARE(c.app.run().yfnam, name);
        MainWindow* main = c.app.mainWindow();
        QVERIFY(main);
        QVERIFY(main->isVisible());
        QVERIFY(!c.window()->isVisible());
        auto* sezhi = main->findChild<QMenu*>(QStringLiteral("sezhi"));
        QVERIFY(sezhi);
        // The menu is in the bar for everyone and only its visibility tells the administrator from
        // a member, so both are checked.
        QCOMPARE(sezhi->menuAction()->isVisible(), settingsMenu);
        QCOMPARE(main->menuBar()->actions().contains(sezhi->menuAction()), true);
        if (settingsMenu) {
            // Joining object name and text checks both, and the order of the commands, in one
            // comparison.
            QStringList commands;
            for (QAction* a : sezhi->actions())
                commands << a->objectName() + QLatin1Char('=') + a->text();
            QCOMPARE(commands, (QStringList{"jbszsjk=目录设置", "tjcy=添加成员", "sccy=删除成员",
                                            "syscyqd=成员清单", "lxqd=类型清单", "wjglsjkgl=数据库管理"}));
        }
    }

    void enterKeys()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Client c(site);
        QVERIFY(QTest::qWaitForWindowActive(c.window()));
        // Enter in the password box logs in, also with nobody chosen.
        c.password()->setFocus();
        // Both inputs are still empty; the missing user is reported first, and the focus goes to
        // the list so that one can be chosen.
        QTest::keyClick(c.password(), Qt::Key_Return);
        QCOMPARE(c.messages.shown, QList<Message>{stop(QStringLiteral("请选择用户 ！ "))});
        QCOMPARE(QApplication::focusWidget(), c.combo());
        // Enter in the list moves to the password.
        c.choose(QStringLiteral("李四"));
        QTest::keyClick(c.combo(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), c.password());
        QCOMPARE(c.combo()->currentText().trimmed(), QStringLiteral("李四"));
        test::typeText(c.password(), QStringLiteral("secret"));
        // Key_Enter is the number pad's key, which Qt reports apart from Key_Return, so it gets a
        // check of its own.
        QTest::keyClick(c.password(), Qt::Key_Enter);
        QVERIFY(c.app.mainWindow());
        // The one message is the refusal from the first Enter; the login itself adds none.
        QCOMPARE(c.messages.shown.size(), 1);
    }

    void memberGoneSinceTheListWasFilled_data() { test::addBackends(); }
    void memberGoneSinceTheListWasFilled()
    {
        VELK_FETCH_BACKEND();
        Site site(backend);
        QVERIFY(site.ready);
        Client c(site);
        // Deleted only after the client filled its list, so 李四 can still be chosen there. A name
        // no longer found is answered with the connection message, not as a wrong password.
        site.catalog.connect()->execute(QStringLiteral("DELETE FROM yfk WHERE yfname = ?"),
                                        {QStringLiteral("李四")});
        c.logIn(QStringLiteral("李四"), QStringLiteral("secret"));
        QCOMPARE(c.messages.shown, QList<Message>{ConnectionMessage});
        QVERIFY(!c.app.mainWindow());
        QVERIFY(c.window()->isVisible());
    }

    // A PostgreSQL catalog of an earlier layout: the window lists the names and tells to upgrade,
    // and lets nobody in, since its members' changes need this layout's functions; once it is
    // upgraded the same member logs in.
    void olderServerCatalogIsUpgradedFirst()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        // Site is not used because this catalog has to stop at layout 3; the setup steps are run
        // one by one instead, and the test writes the settings itself.
        TestCatalog catalog(Backend::Postgres);
        const DatabaseSetup setup(catalog.settings(), catalog.name());
        for (const DatabaseSetup::StepInfo& step : DatabaseSetup::steps())
            QVERIFY2(setup.run(step.step), qPrintable(step.caption));
        auto db = catalog.connect();
        // The final 3 is the layout to stop at, the same number the expected message is built
        // from.
        QVERIFY(
            CatalogLayout::bringUp(*db, catalog.name(), 1, {QStringLiteral("123"), {}, {}, {}, false}, 3));
        QVERIFY(catalog.addMember(QStringLiteral("张三"), QStringLiteral("1")));
        QTemporaryDir files;
        QVERIFY(db->execute(QStringLiteral("INSERT INTO zjzj (cfml) VALUES (?)"), {files.path()}));
        QVERIFY(SettingsKey::write(catalog.settings()));
        const Message upgrade = CatalogLayout::message(ErrorKind::LayoutOlder, QStringLiteral("3"));
        QVERIFY(upgrade.text.contains(QStringLiteral("velkadm upgrade")));
        {
            // Lives in a block of its own, so this client is gone before the catalog is upgraded.
            Client c{catalog};
            QCOMPARE(trimmed(c.names()), (QStringList{"管理员", "张三"}));
            QCOMPARE(c.messages.shown, QList<Message>{upgrade});
            c.messages.shown.clear();
            c.logIn(QStringLiteral("张三"), QStringLiteral("1"));
            QCOMPARE(c.messages.shown, QList<Message>{upgrade});
            QVERIFY(!c.app.mainWindow());
        }
        // The refused login must not have been counted in the member's row: yfcs is still 0.
        QCOMPARE(db->query(QStringLiteral("SELECT yfcs FROM yfk WHERE yfname = '张三'"))
                     ->rows.first()
                     .first()
                     .toInt(),
                 0);
        // Continues from layout 3 and names no layout to stop at; the new client below then starts
        // without the upgrade message.
        QVERIFY(CatalogLayout::bringUp(*db, catalog.name(), 3, {}));
        Client c{catalog};
        QVERIFY(c.messages.shown.isEmpty());
        c.logIn(QStringLiteral("张三"), QStringLiteral("1"));
        QVERIFY(c.app.mainWindow());
    }

    void quitButtonEndsTheProgram()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Client c(site);
        // The spy only records the signal and the test process goes on. A count of 1 also rules
        // out that one click sends it twice.
        QSignalSpy quit(&c.app, &ClientApp::quit);
        QTest::mouseClick(c.button("Command3"), Qt::LeftButton);
        QCOMPARE(quit.count(), 1);
        QVERIFY(c.messages.shown.isEmpty());
    }

    void closeBoxEndsTheProgramLikeQuit()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Client c(site);
        QSignalSpy quit(&c.app, &ClientApp::quit);
        // close() returns true only if the window accepted it. Nobody has logged in, so closing
        // has to send quit once, as the button does.
        QVERIFY(c.window()->close());
        QCOMPARE(quit.count(), 1);
        QVERIFY(!c.app.mainWindow());
        QVERIFY(c.messages.shown.isEmpty());
    }

    void loginClosesTheWindowWithoutEndingTheProgram()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        Client c(site);
        QSignalSpy quit(&c.app, &ClientApp::quit);
        c.logIn(QStringLiteral("李四"), QStringLiteral("secret"));
        QVERIFY(c.app.mainWindow());
        QVERIFY(!c.window()->isVisible());
        // The login window goes away here too, but after a login that must not be taken for the
        // close box, so no quit may be sent.
        QCOMPARE(quit.count(), 0);
    }

    void secondCopyEndsSilently()
    {
        Site site(Backend::Sqlite);
        QVERIFY(site.ready);
        // This process holds the lock, as a running client would.
        SingleInstance running(QStringLiteral("velk"));
        QVERIFY(running.acquire());
        QProcess second;
        // VELK holds the path of the client program. If the lock were not respected, the copy
        // would stay open with its window and the wait would run out after 20 seconds.
        second.start(qEnvironmentVariable("VELK"), QStringList());
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(second.readAllStandardError(), QByteArray());
    }

    // The running client holds the password only in its memory: not on its command line, not in
    // its environment (which any program it starts would inherit), not in anything it prints.
    void passwordStaysInsideTheClient()
    {
        // The process number keeps the text from turning up by chance, and its characters beyond
        // ASCII are why the searches below use UTF-8 bytes.
        const QString secret = QStringLiteral("Qz7-%1-不外传").arg(::getpid());
        QVERIFY(SettingsKey::write({test::postgresSettings().ss, QStringLiteral("velk"), secret}));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // libpq takes a password from PGPASSWORD; it is removed so that the variable cannot stand
        // in for the stored one.
        env.remove(QStringLiteral("PGPASSWORD"));
        QProcess client;
        client.setProcessEnvironment(env);
        client.start(qEnvironmentVariable("VELK"), QStringList());
        QVERIFY(client.waitForStarted());
        // Long enough to read the settings and try the server.
        QTest::qWait(2000);
        // The entries under /proc can be read only while the client lives, so it must not have
        // ended by itself meanwhile.
        QCOMPARE(client.state(), QProcess::Running);
        const QString proc = QStringLiteral("/proc/%1/").arg(client.processId());
        for (const char* part : {"cmdline", "environ"}) {
            QFile f(proc + QLatin1String(part));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray content = f.readAll();
            // An empty read would let the next check pass without having looked at anything.
            QVERIFY(!content.isEmpty());
            QVERIFY2(!content.contains(secret.toUtf8()), part);
        }
        // Nobody answers the window, so the client is killed. Its output is searched after its
        // end, when nothing more can be added.
        client.kill();
        QVERIFY(client.waitForFinished());
        QVERIFY(!client.readAllStandardOutput().contains(secret.toUtf8()));
        QVERIFY(!client.readAllStandardError().contains(secret.toUtf8()));
    }

    void lockIsFreedWithItsHolder()
    {
        {
            // Both holders are in one process, so the lock has to belong to the object and not to
            // the process. Leaving the block releases it.
            SingleInstance first(QStringLiteral("velk-test"));
            QVERIFY(first.acquire());
            SingleInstance second(QStringLiteral("velk-test"));
            QVERIFY(!second.acquire());
        }
        SingleInstance again(QStringLiteral("velk-test"));
        QVERIFY(again.acquire());
        // A copy that crashed while holding the lock does not keep it either.
        QProcess crashed;
        // The shell gets the lock file as $0, opens it as descriptor 9, locks it without waiting
        // and kills itself, so no code of its own releases the lock. The file stays behind, and
        // the next acquire() must not take its mere presence for a lock.
        crashed.start(QStringLiteral("sh"),
                      {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$0\"; flock -n 9 && kill -9 $$"),
                       SingleInstance::lockPath(QStringLiteral("velk-crash"))});
        // waitForFinished() is true after a crash as well, which is the end intended here.
        QVERIFY(crashed.waitForFinished(10000));
        SingleInstance after(QStringLiteral("velk-crash"));
        QVERIFY(after.acquire());
    }

    // Without a runtime folder the lock lives in a folder of the user's own under the temporary
    // folder; one that another account made, that others may enter, or that is a symlink is not
    // used, so nobody can hold the member's lock.
    void lockFolderIsTheUsersOwn_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addRow("none") << QString();
        QTest::addRow("open to all") << QStringLiteral("mode");
        QTest::addRow("symlink") << QStringLiteral("symlink");
        QTest::addRow("other account") << QStringLiteral("owner");
    }
    void lockFolderIsTheUsersOwn()
    {
        QFETCH(QString, planted);
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray tmp = qgetenv("TMPDIR");
        QTemporaryDir base;
        // With this unset and TMPDIR set to base, the lock folder falls inside a temporary folder
        // instead of among the machine's real ones.
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(base.path()));
        // For user 1000 this is "velk-lock-1000"; a planted folder must have exactly the name that
        // lockPath() uses, or the row would test nothing.
        const QString folder = base.filePath(QStringLiteral("velk-lock-%1").arg(::getuid()));
        QTemporaryDir own;
        if (planted == QLatin1String("mode")) {
            QVERIFY(QDir().mkpath(folder));
            // 0x7777 sets each read, write and execute flag of Qt, for group and others too.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        } else if (planted == QLatin1String("symlink")) {
            // The link leads to a folder of the user's own, so only its being a link can be the
            // reason to refuse it.
            QVERIFY(QFile::link(own.path(), folder));
        } else if (planted == QLatin1String("owner")) {
            if (::geteuid() != 0)
                QSKIP("another account's folder needs root to make");
            // Mode 0700 keeps others out, so the foreign owner set by chown is the only thing that
            // speaks against the folder.
            QVERIFY(::mkdir(QFile::encodeName(folder).constData(), 0700) == 0);
            QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
        }
        // The path and both attempts are taken while the changed environment holds. Their results
        // are kept and checked further down, since a failed check returns at once.
        const QString path = SingleInstance::lockPath(QStringLiteral("velk-lock"));
        SingleInstance first(QStringLiteral("velk-lock"));
        const bool firstRuns = first.acquire();
        SingleInstance second(QStringLiteral("velk-lock"));
        const bool secondRuns = second.acquire();
        qputenv("XDG_RUNTIME_DIR", runtime);
        // qgetenv() gives a null array for an unset variable, so TMPDIR is then removed again and
        // not left behind empty.
        if (tmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmp);
        QVERIFY(firstRuns);
        if (planted.isEmpty()) {
            QCOMPARE(path, folder + QStringLiteral("/velk-lock.lock"));
            // 0x0077 covers the read, write and execute flags of group and others; 0 means that
            // they have none.
            QCOMPARE(int(QFile::permissions(folder) & 0x0077), 0);
            QVERIFY(!secondRuns);
            return;
        }
        // Refused: the member still gets a client, and nothing was put into that folder.
        QCOMPARE(path, QString());
        // With the folder refused, acquire() succeeds without a lock, so a second client runs
        // beside the first.
        QVERIFY(secondRuns);
        // Looks where the symlink leads; the other rows do not use this folder, so it is empty
        // there as well.
        QCOMPARE(QDir(own.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        // A symlink is left out here, as listing it would show the folder it leads to, which was
        // checked just before.
        if (!QFileInfo(folder).isSymLink())
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
    }
};

VELK_TEST_MAIN(TestLogin)
#include "test_login.moc"
