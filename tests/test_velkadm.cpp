/*
 * Runs the velkadm program named by the VELKADM environment variable as a separate process and
 * compares its exit status, its two output streams and what it left in the settings file and the
 * catalog. Runs with piped input go through the shared velkadm() helper, and runs that must be
 * asked something go through onTerminal(), which gives the program a pseudo-terminal. A slot
 * ending in _data fills a table, and the slot of the same name without the ending is run once per
 * row. The settings file is shared by the whole run and removed before every test, so settings
 * must be in place again before a verb can reach a catalog. Exit status 0 means done, 1 a command
 * that was refused or failed, and 2 wrong usage.
 */
#include "base/ConnectionSettings.h"
#include "base/PasswordHash.h"
#include "base/ProgramConfig.h"
#include "store/Connection.h"
#include "store/Roles.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace velk;
using test::TestCatalog;
using test::TestSite;

namespace {

using Run = test::AdminRun;
using test::velkadm;

// Whether the server lets the member's own role in with the password.
bool roleLetsIn(const TestSite& site, const QString& name, const QString& password)
{
    // The connection is a temporary that closes again at the end of the statement; what counts is
    // whether opening it worked. The tests use it to see that a role changes together with the
    // member's row in yfk.
    return Connection::open(Roles::asMember(site.catalog.settings(), site.catalog.name(), name, password),
                            site.catalog.name())
        .ok();
}

// Empty parts are kept, so even an empty text gives a list of one empty string, and first() and
// last() are valid on any result. A text with one line break, such as "a\nb", gives 2, which is
// what the size checks on error output count.
QStringList lines(const QString& text)
{
    return text.split(QLatin1Char('\n'));
}

// velkadm on a terminal of its own, as a person runs it: each answer is typed only once its
// prompt is shown. What the terminal showed, and the exit status.
struct TerminalRun
{
    // Stays -1 when the fork fails, and is -1 too when a signal ended the program, so neither can
    // be taken for a real exit status.
    int exitCode = -1;
    // Holds all that the terminal displayed, the echo of typed answers included, which lets a test
    // check that a password was not echoed.
    QString screen;
};

// Takes the arguments and a list of prompt and answer pairs, the answers without their line end.
// One loop both collects the output and answers prompts, in the order given, until the program
// closes its terminal or a minute has passed. A question for which the dialogue has no answer
// leaves the program waiting, so it runs into that limit and comes back as exit code -1.
TerminalRun onTerminal(const QStringList& args, const QList<std::pair<QString, QByteArray>>& dialogue)
{
    TerminalRun r;
    // These byte arrays own the argument text. The raw pointers built from them below point into
    // them, so the list must not change or go away between there and execv.
    QList<QByteArray> argv{QFile::encodeName(qEnvironmentVariable("VELKADM"))};
    for (const QString& a : args)
        argv << a.toUtf8();
    std::vector<char*> raw;
    // The loop variable is a non-const reference because execv wants writable char pointers into
    // the arrays themselves, not into copies that end with each round.
    for (QByteArray& a : argv)
        raw.push_back(a.data());
    // execv finds the end of the arguments by this null pointer; without it, it would read past
    // the vector.
    raw.push_back(nullptr);
    int master = -1;
    // Returns in both processes. The child gets the new terminal as its standard input, output and
    // error, so velkadm sees a terminal there; the parent gets the other end in master.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return r;
    if (pid == 0) {
        // Comes back only when the program could not be started. _exit then ends the child at
        // once, without running the exit handlers or flushing the buffers it inherited from the
        // test process, and the test sees status 127.
        execv(raw.front(), raw.data());
        _exit(127);
    }
    QByteArray screen;
    qsizetype next = 0;     // the next answer
    qsizetype answered = 0; // where on the screen the last prompt answered ended
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // Waiting at most 200 ms lets the time limit below be checked even while the program is
        // silent. A hang-up also makes poll return a positive number, so the read is tried and
        // ends the loop.
        if (poll(&p, 1, 200) > 0) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            // On Linux, reading the master fails with an error rather than returning 0 once the
            // other end is closed, so both results count as the end.
            if (n <= 0)
                break; // the program ended and closed the terminal
            screen.append(buffer, n);
        }
        // Searches all the output since the last answered prompt, not just the latest read, so a
        // prompt that arrives in two pieces is found once it is complete. Starting at answered
        // keeps the same prompt from being answered twice.
        const qsizetype prompt =
            next < dialogue.size() ? screen.indexOf(dialogue.at(next).first.toUtf8(), answered) : -1;
        if (prompt >= 0) {
            // Positions count bytes, so the size of the encoded prompt is added and not its length
            // in characters: "新密码: " has 5 characters but 11 bytes.
            answered = prompt + dialogue.at(next).first.toUtf8().size();
            // The line end stands for the Enter key, without which the terminal would not pass the
            // line on. An empty answer is therefore a bare Enter.
            const QByteArray answer = dialogue.at(next).second + "\n";
            if (write(master, answer.constData(), size_t(answer.size())) != answer.size())
                break;
            ++next;
        }
        // A program that hangs is killed, so that the waitpid below returns instead of blocking
        // the whole test run.
        if (clock.elapsed() > 60000) {
            kill(pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    // The terminal may close a moment before the process is gone. Waiting here gets the final
    // status and leaves no zombie behind.
    waitpid(pid, &status, 0);
    close(master);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Decoded in one piece at the end, because a single read may stop in the middle of a
    // multi-byte character.
    r.screen = QString::fromUtf8(screen);
    return r;
}

} // namespace

// Qt Test finds the tests through the private slots: initTestCase runs once, init before every
// test and every data row, and the others are the tests and their tables. A row has to stream its
// values in the order in which the columns were added, with the same types, or the fetch by name
// in the test fails.
class TestVelkadm final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failure here stops the run before any test starts. An unset variable gives an empty name,
    // which does not exist either, so it is caught as well.
    void initTestCase() { QVERIFY(QFile::exists(qEnvironmentVariable("VELKADM"))); }
    // Gives every row a start without settings. The checks that help and wrong usage leave no
    // settings file depend on it. The result is ignored, since there may be nothing to remove.
    void init() { QFile::remove(SettingsKey::filePath()); }

    void settingsWritesTheKey()
    {
        // The password is read from standard input. The blanks around all three values are
        // dropped, while the blank inside the password and the characters ; = ' must survive: "
        // p;w=' d  " is read back as "p;w=' d".
        const Run r = velkadm({"settings", "--server", " db1:5432 ", "--login", " sa "}, "  p;w=' d  \n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("设置完成 !"));
        QCOMPARE(SettingsKey::read(), (ConnectionSettings{"db1:5432", "sa", "p;w=' d"}));
        // The password never shows on the command line, so it never shows in the process list.
        QFile file(SettingsKey::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Looks at the raw bytes on disk: read() gives the password back, yet its plain text must
        // not be found in the file.
        QVERIFY(!file.readAll().contains("p;w="));
    }

    void helpAndVersion_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("shows"); // a line the output starts with
        QTest::addRow("--help") << QStringList{"--help"} << "用法: velkadm [选项] 命令 [参数]";
        QTest::addRow("-h") << QStringList{"-h"} << "用法: velkadm [选项] 命令 [参数]";
        QTest::addRow("help") << QStringList{"help"} << "用法: velkadm [选项] 命令 [参数]";
        // member is not a verb by itself, so asking for its help gives the general text, while
        // badUsage expects the bare word to be refused.
        QTest::addRow("member --help")
            << QStringList{"member", "--help"} << "用法: velkadm [选项] 命令 [参数]";
        QTest::addRow("--version") << QStringList{"--version"} << "velkadm 1.02";
        QTest::addRow("-v") << QStringList{"-v"} << "velkadm 1.02";
        QTest::addRow("setup --help") << QStringList{"setup", "--help"} << "用法: velkadm setup [选项]";
        QTest::addRow("member add --help")
            << QStringList{"member", "add", "--help"} << "用法: velkadm member add [选项] 成员名称";
        QTest::addRow("help member delete")
            << QStringList{"help", "member", "delete"} << "用法: velkadm member delete [选项] 成员名称";
        QTest::addRow("purge -h") << QStringList{"purge", "-h"} << "用法: velkadm purge [选项] --before 日期";
        // Two names are one too many and would give status 2, as badUsage checks; a request for
        // help wins over that mistake.
        QTest::addRow("help before a wrong argument") << QStringList{"member", "password", "--help", "a", "b"}
                                                      << "用法: velkadm member password [选项] 成员名称";
        QTest::addRow("backup --version") << QStringList{"backup", "--version"} << "velkadm 1.02";
        QTest::addRow("check --version") << QStringList{"check", "-v"} << "velkadm 1.02";
    }
    void helpAndVersion()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, shows);
        const Run r = velkadm(args);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        // Compares the first line alone, so the text below it can change without touching the
        // table.
        QCOMPARE(lines(r.out).first(), shows);
        // Help touches nothing: no settings are read or written, no catalog is reached.
        QVERIFY(!QFile::exists(SettingsKey::filePath()));
    }

    void overviewNamesEveryVerb()
    {
        // Each verb is searched with two blanks before it and one after it, which matches an
        // indented entry of the list rather than a mention within a sentence. The general text
        // must also leave out --catalog, although verbs such as setup accept it.
        const Run r = velkadm({"--help"});
        for (const char* verb :
             {"settings", "setup", "member list", "member add", "member delete", "member password", "folder",
              "check", "purge", "backup", "restore", "upgrade"})
            QVERIFY2(r.out.contains(QLatin1String("  ") + QString::fromUtf8(verb) + QLatin1Char(' ')), verb);
        QVERIFY(!r.out.contains("--catalog"));
    }

    void settingsLongerThanARead()
    {
        // Known settings are stored first, so that the comparison after the two refusals can show
        // that neither of them overwrote anything.
        QVERIFY(SettingsKey::write({"h", "u", "p"}));
        // 101 one-byte letters are one more than the limit of 100 bytes.
        Run r = velkadm({"settings", "--server", QString(101, u's'), "--login", "sa"}, "pw\n");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QStringLiteral("数据库服务器不能超过100个字节 ！"));
        // 51 characters would be well within 100, so the refusal shows that the limit counts
        // bytes, of which this character takes more than one.
        r = velkadm({"settings", "--server", "db", "--login", QString(51, u'登')}, "pw\n");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QStringLiteral("登录名不能超过100个字节 ！"));
        // Checked once after both refused runs, so it covers the long server name and the long
        // login name.
        QCOMPARE(SettingsKey::read(), (ConnectionSettings{"h", "u", "p"}));
        // The same refusal holds for anything that writes the key.
        QVERIFY(!SettingsKey::write({QString(101, u's'), "u", "p"}));
    }

    // Each row pairs an argument list with words that must appear in the first line of the error
    // output. The arguments alone decide all these cases: no settings exist and no catalog is
    // prepared.
    void badUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        // The words that name the mistake; Qt's own complaints come from its Chinese texts.
        QTest::addColumn<QString>("what");
        QTest::addRow("nothing") << QStringList() << "缺少命令";
        QTest::addRow("unknown") << QStringList{"frobnicate"} << "未知命令 “frobnicate”";
        // A request for help normally ends with status 0, but not when it names a verb that does
        // not exist.
        QTest::addRow("help of an unknown verb") << QStringList{"help", "bogus"} << "未知命令 “bogus”";
        QTest::addRow("unknown option") << QStringList{"--bogus"} << "未知选项“bogus”";
        QTest::addRow("unknown option of a verb") << QStringList{"check", "--force"} << "未知选项“force”";
        QTest::addRow("server without value")
            << QStringList{"settings", "--server"} << "“--server”之后缺少值";
        QTest::addRow("settings with an argument") << QStringList{"settings", "x"} << "多余的参数 “x”";
        QTest::addRow("member alone") << QStringList{"member"} << "member 后须跟";
        QTest::addRow("member unknown") << QStringList{"member", "frob"} << "未知命令 “member frob”";
        QTest::addRow("member without name") << QStringList{"member", "add"} << "缺少参数 成员名称";
        QTest::addRow("delete without name") << QStringList{"member", "delete"} << "缺少参数 成员名称";
        QTest::addRow("password with two names")
            << QStringList{"member", "password", "a", "b"} << "多余的参数 “b”";
        QTest::addRow("list with a name") << QStringList{"member", "list", "张三"} << "多余的参数 “张三”";
        QTest::addRow("catalog without value")
            << QStringList{"setup", "--catalog"} << "“--catalog”之后缺少值";
        // The option does have a value here, an empty one, so the complaint differs from that of
        // the row before, where the value is missing altogether.
        QTest::addRow("empty catalog") << QStringList{"setup", "--catalog", ""} << "数据库名不能为空";
        QTest::addRow("folder with two") << QStringList{"folder", "/a", "/b"} << "多余的参数 “/b”";
        // --yes answers the question about deleting; it does not stand in for the date.
        QTest::addRow("purge without date") << QStringList{"purge", "--yes"} << "缺少 --before 日期";
        // The form is right but there is no month 13, so the date has to be checked as a date and
        // not just by its pattern.
        QTest::addRow("purge with a bad date")
            << QStringList{"purge", "--before", "2026-13-01"} << "日期无效 “2026-13-01”";
        QTest::addRow("purge with words") << QStringList{"purge", "--before", "yesterday"} << "日期无效";
        QTest::addRow("backup without file") << QStringList{"backup"} << "缺少参数 文件";
    }
    void badUsage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, what);
        const Run r = velkadm(args);
        // Status 2 lets a script tell a wrongly written command from one that was understood but
        // failed, which gives 1.
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QString());
        // The mistake comes first and the usage text may follow it. Standard output stays empty,
        // so whoever reads the command's output never receives help text instead.
        QVERIFY2(lines(r.err).first().contains(what), qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("用法")));
        // init() removed the file, so it can exist here only if the refused command wrote it; the
        // rows that use the settings verb make this matter.
        QVERIFY(!QFile::exists(SettingsKey::filePath()));
    }

    void setup_data() { test::addBackends(); }
    void setup()
    {
        VELK_FETCH_BACKEND();
        // The catalog has a name and settings but is not created here: that is the job of the
        // velkadm run below.
        TestCatalog catalog(backend);
        QVERIFY(SettingsKey::write(catalog.settings()));
        Run r = velkadm({"setup", "--catalog", catalog.name()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("执行完毕 ！"));
        QCOMPARE(r.err, QString());
        // Connecting with the test's own connection shows that setup really created the catalog,
        // not just that it said so.
        auto db = catalog.connect();
        QVERIFY(db);
        QCOMPARE(db->query("SELECT * FROM zjszk")->rowCount(), 12);
        // Closed before the second setup, so an open connection of the test cannot be the cause of
        // the failure expected there.
        db.reset();

        // Setup is not repeatable: on an existing catalog it has to fail and print nothing on
        // standard output.
        r = velkadm({"setup", "--catalog", catalog.name()});
        QCOMPARE(r.exitCode, 1);
        // The setup's own words, then the server's reason.
        QCOMPARE(lines(r.err).size(), 2);
        QCOMPARE(lines(r.err).first(), QStringLiteral("数据库可能已存在 ！ "));
        QVERIFY(!lines(r.err).last().trimmed().isEmpty());
        QCOMPARE(r.out, QString());
    }

    // A relative folder would name a place below wherever each client runs.
    void folderMustBeAbsolute_data() { test::addBackends(); }
    void folderMustBeAbsolute()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        QVERIFY(SettingsKey::write(site.catalog.settings()));
        const Run r = velkadm({"folder", ".config/autostart", "--catalog", site.catalog.name()});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("存储目录必须是绝对路径 ！")), qPrintable(r.err));
        // The folder stored when the site was prepared is still there, so the refusal came before
        // anything was written.
        QCOMPARE(site.catalog.connect()->query("SELECT cfml FROM zjzj")->text(0, "cfml"), site.folder());
    }

    // init() has removed the settings, so there is no server to set up on. The first line is the
    // same as for an existing catalog; the second line is what tells the causes apart.
    void setupWithoutSettingsFails()
    {
        const Run r = velkadm({"setup"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(lines(r.err).size(), 2);
        QCOMPARE(lines(r.err).first(), QStringLiteral("数据库可能已存在 ！ "));
        QVERIFY(!lines(r.err).last().trimmed().isEmpty());
    }

    void setupReasonNamesTheMissingFolder()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath("不存在");
        // For SQLite the server setting is "sqlite:" followed by the folder that holds the
        // catalog, and login and password stay empty.
        QVERIFY(SettingsKey::write({"sqlite:" + missing, {}, {}}));
        const Run r = velkadm({"setup"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(lines(r.err), (QStringList{"数据库可能已存在 ！ ", "数据库文件夹不存在"}));
        // Setup must report the missing folder and not create it on its own.
        QVERIFY(!QFileInfo::exists(missing));
    }

    // Pairs names and passwords with the expected status, message and stored name, for every
    // backend. The names sit on both sides of the length limit, and blanks around a name or
    // password are dropped before anything is judged.
    void memberAdd_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored"); // the name as found afterwards; empty: no new row
        for (const Backend b : test::allBackends()) {
            const char* tag = test::backendTag(b);
            // Streams the backend into the row and returns the row by reference, so that the
            // caller can go on with the remaining columns in the same statement.
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s: %s", tag, what) << b;
            };
            row("plain") << "张三" << QByteArray("pw\n") << 0 << "加入成功 ！"
                         << "张三";
            row("trimmed") << "  李四 " << QByteArray("  pw 1  \n") << 0 << "加入成功 ！"
                           << "李四";
            // A Chinese character counts as two letters against a limit of ten: five of them make
            // 10 and pass, and six make 12 and are refused, just as eleven letters are.
            row("five Chinese") << "一二三四五" << QByteArray("x\n") << 0 << "加入成功 ！"
                                << "一二三四五";
            row("ten letters") << "abcdefghij" << QByteArray("x\n") << 0 << "加入成功 ！"
                               << "abcdefghij";
            // The quote, semicolon and dashes have to arrive in the table as plain text of the
            // name, without ending the SQL statement.
            row("quotes kept") << "o'k;--" << QByteArray("x\n") << 0 << "加入成功 ！"
                               << "o'k;--";
            row("six Chinese") << "一二三四五六" << QByteArray("x\n") << 1
                               << "用户名不能超过5个汉字或10个字母 ！"
                               << "";
            row("eleven letters") << "abcdefghijk" << QByteArray("x\n") << 1
                                  << "用户名不能超过5个汉字或10个字母 ！"
                                  << "";
            // Short enough for the limit, so the refusal must come from the character itself and
            // carry its own message.
            row("not storable") << "a😀" << QByteArray("x\n") << 1 << "用户名含有不能保存的字符 ！"
                                << "";
            row("blank name") << "   " << QByteArray("x\n") << 1 << "请输入用户名 ！"
                              << "";
            row("blank password") << "王五" << QByteArray("   \n") << 1 << "请输入密码 ！"
                                  << "";
            // Input that ends without a line is treated like a blank password. It must not leave
            // the command waiting, nor create a member without a password.
            row("no password") << "王五" << QByteArray() << 1 << "请输入密码 ！"
                               << "";
            // The administrator exists from the start, and the blanks are removed before the
            // comparison, so " 管理员 " is a duplicate.
            row("administrator again")
                << " 管理员 " << QByteArray("x\n") << 1 << "该用户名已存在，请重新输入 ！"
                << "";
        }
    }
    void memberAdd()
    {
        VELK_FETCH_BACKEND();
        QFETCH(QString, name);
        QFETCH(QByteArray, password);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        TestCatalog catalog(backend);
        QVERIFY(catalog.setUp());
        QVERIFY(SettingsKey::write(catalog.settings()));

        const Run r = velkadm({"member", "add", name, "--catalog", catalog.name()}, password);
        QCOMPARE(r.exitCode, exitCode);
        // Success is reported on standard output and a refusal on standard error, so the expected
        // message is looked for on the stream that fits the status.
        QCOMPARE(exitCode == 0 ? r.out : r.err, message);

        auto db = catalog.connect();
        const Result<QueryResult> q = db->query("SELECT * FROM yfk");
        // A new catalog has one row, the administrator. A refused name must leave it at 1 and an
        // accepted one makes it 2.
        QCOMPARE(q->rowCount(), stored.isEmpty() ? 1 : 2);
        if (stored.isEmpty())
            return;
        QCOMPARE(q->text(1, "yfname"), stored);
        // The table holds a hash, so the password can only be verified, not compared. It is
        // trimmed first, as velkadm does: "  pw 1  " is verified as "pw 1".
        QVERIFY(PasswordHash::verify(QString::fromUtf8(password).trimmed(), q->text(1, "yfmm")));
        // A member who has never logged in starts with a count of 0, a fixed date in 2009 and two
        // blanks for the computer; none of these columns is left null.
        QCOMPARE(q->value(1, "yfcs").toInt(), 0);
        QCOMPARE(q->value(1, "yftime").toDateTime(), QDateTime(QDate(2009, 1, 1), QTime(0, 0)));
        QCOMPARE(q->value(1, "yfjsj").toString(), QStringLiteral("  "));

        // The same name again, whatever blanks surround it, is a duplicate and writes nothing.
        const Run again = velkadm(
            {"member", "add", QLatin1Char(' ') + stored + QLatin1Char(' '), "--catalog", catalog.name()},
            "y\n");
        QCOMPARE(again.exitCode, 1);
        QCOMPARE(again.err, QStringLiteral("该用户名已存在，请重新输入 ！"));
        QCOMPARE(db->query("SELECT * FROM yfk")->rowCount(), 2);
    }

    void memberList_data() { test::addBackends(); }
    void memberList()
    {
        VELK_FETCH_BACKEND();
        test::TestSite site(backend);
        QVERIFY(site.ready);
        auto db = site.catalog.connect();
        // Gives one member a login count, time and computer different from the initial ones, so
        // that a mix-up of columns or rows would show.
        QVERIFY(db->execute("UPDATE yfk SET yfcs = ?, yftime = ?, yfjsj = ? WHERE yfname = ?",
                            {7, QDateTime(QDate(2026, 12, 3), QTime(9, 30)), QStringLiteral("WS-07"),
                             QStringLiteral("李四")}));
        const Run r = velkadm({"member", "list", "--catalog", site.catalog.name()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        QStringList shown = lines(r.out);
        QCOMPARE(shown.takeFirst(), QStringLiteral("序号\t用户名\t登录次数\t最后登录时间\t最后登录主机"));
        // Numbered in the order of the names, whatever order the server returns the rows in.
        QCOMPARE(shown.size(), 3);
        QStringList rows;
        // The order of Chinese names depends on the server's sorting rules, so just the running
        // number is checked in place. It is then cut off: "2\t李四\t7" becomes "李四\t7".
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QVERIFY(shown.at(i).startsWith(QString::number(i + 1) + QLatin1Char('\t')));
            rows << shown.at(i).section(QLatin1Char('\t'), 1);
        }
        // Sorting again here, by character code, gives the same order for every backend: 张三, 李四,
        // 管理员.
        rows.sort();
        // The administrator's row comes last, its empty computer cell at the end of the output.
        QCOMPARE(rows, (QStringList{"张三\t0\t2009-01-01 00:00\t", "李四\t7\t2026-12-03 09:30\tWS-07",
                                    "管理员\t0\t2009-01-01 10:11"}));
    }

    void memberDelete_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("members"); // rows of yfk afterwards
        // The site has three members, so a deletion leaves 2 rows and a refusal leaves 3.
        for (const Backend b : test::allBackends()) {
            const char* tag = test::backendTag(b);
            QTest::addRow("%s: member", tag) << b << "张三" << 0 << "删除张三成功 ！" << 2;
            QTest::addRow("%s: blanks around", tag) << b << " 李四  " << 0 << "删除李四成功 ！" << 2;
            QTest::addRow("%s: administrator", tag) << b << "管理员" << 1 << "管理员不能删除 ！" << 3;
            QTest::addRow("%s: administrator with blanks", tag)
                << b << " 管理员 " << 1 << "管理员不能删除 ！" << 3;
            QTest::addRow("%s: nobody of that name", tag) << b << "王五" << 1 << "该用户不存在 ！" << 3;
            // Pasted into the SQL text, this name would turn the condition into one that is true
            // for every row. Treated as a value, it is simply a name nobody has.
            QTest::addRow("%s: a quote", tag) << b << "张三' OR '1'='1" << 1 << "该用户不存在 ！" << 3;
        }
    }
    void memberDelete()
    {
        VELK_FETCH_BACKEND();
        QFETCH(QString, name);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(int, members);
        test::TestSite site(backend);
        QVERIFY(site.ready);
        // One document in each direction, so whichever of the two members is deleted, there is one
        // sent by and one sent to that name.
        QVERIFY(site.addDocument(1, "李四", "张三"));
        QVERIFY(site.addDocument(2, "张三", "李四"));
        // Input is no terminal here, so the deletion runs without a question even though --yes is
        // not given.
        const Run r = velkadm({"member", "delete", name, "--catalog", site.catalog.name()});
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(exitCode == 0 ? r.out : r.err, message);
        auto db = site.catalog.connect();
        QCOMPARE(db->query("SELECT * FROM yfk")->rowCount(), members);
        QCOMPARE(db->query("SELECT * FROM yfk WHERE yfname = ?", {AdministratorName})->rowCount(), 1);
        // Only the member goes: the documents from and to the name stay.
        QCOMPARE(site.flowNumbers(), (QList<int>{1, 2}));
        // Where members work as roles of their own, the role goes with the member and no other.
        if (backend == Backend::Postgres) {
            // A role must be refused exactly when its own member was deleted. In the row " 李四  ",
            // 张三 still gets in with "1", while 李四 with "secret" does not; in the refused rows both
            // get in.
            const bool deleted = exitCode == 0;
            QCOMPARE(roleLetsIn(site, "张三", "1"), !(deleted && name.trimmed() == "张三"));
            QCOMPARE(roleLetsIn(site, "李四", "secret"), !(deleted && name.trimmed() == "李四"));
            QVERIFY(roleLetsIn(site, AdministratorName, ProgramConfig::initialAdminPassword()));
        }
    }

    void memberDeleteAsksOnATerminal_data()
    {
        // A bare Enter counts as no: an answer of nothing must not delete anything.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("members");
        QTest::addRow("yes") << QByteArray("y") << 0 << 2;
        QTest::addRow("no") << QByteArray("n") << 1 << 3;
        QTest::addRow("nothing") << QByteArray("") << 1 << 3;
    }
    void memberDeleteAsksOnATerminal()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, exitCode);
        QFETCH(int, members);
        test::TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        // No catalog is named, so velkadm works on its default one; the row count below holds
        // because that is the site's.
        const TerminalRun r =
            onTerminal({"member", "delete", "张三"}, {{"确定要删除张三 吗？ (y/n) ", answer}});
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(site.catalog.connect()->query("SELECT * FROM yfk")->rowCount(), members);
        // Declining is reported and gives status 1, so a caller can tell it from a deletion that
        // took place.
        QVERIFY(r.screen.contains(exitCode == 0 ? "删除张三成功 ！" : "未删除 ！"));
        // --yes does not ask.
        if (exitCode != 0) {
            // Runs just for the rows that declined, because there the member still exists. The
            // dialogue is empty, so if a question came up after all, the run would end at the time
            // limit with -1.
            const TerminalRun yes = onTerminal({"member", "delete", "张三", "--yes"}, {});
            QCOMPARE(yes.exitCode, 0);
            QVERIFY(!yes.screen.contains("(y/n)"));
        }
    }

    void administratorOnATerminalIsRefusedWithoutAQuestion()
    {
        test::TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        // The refusal has to come before the question. With no answer prepared, a question would
        // keep the program waiting and the status would not be 1.
        const TerminalRun r = onTerminal({"member", "delete", "管理员"}, {});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.screen.contains("管理员不能删除 ！"));
        QVERIFY(!r.screen.contains("(y/n)"));
        QCOMPARE(site.catalog.connect()->query("SELECT * FROM yfk")->rowCount(), 3);
    }

    // Covers a password with a blank inside it, the administrator, a blank line, no input at all
    // and an unknown name. The name is trimmed like the password, as " 管理员 " shows.
    void memberPassword_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        for (const Backend b : test::allBackends()) {
            const char* tag = test::backendTag(b);
            QTest::addRow("%s: member", tag)
                << b << "张三" << QByteArray("  新 密码  \n") << 0 << "密码修改成功 ！";
            QTest::addRow("%s: administrator", tag)
                << b << " 管理员 " << QByteArray("admin2\n") << 0 << "密码修改成功 ！";
            QTest::addRow("%s: empty", tag) << b << "张三" << QByteArray("   \n") << 1 << "请输入新密码 ！";
            QTest::addRow("%s: no input", tag) << b << "张三" << QByteArray() << 1 << "请输入新密码 ！";
            QTest::addRow("%s: nobody of that name", tag)
                << b << "王五" << QByteArray("x\n") << 1 << "该用户不存在 ！";
        }
    }
    void memberPassword()
    {
        VELK_FETCH_BACKEND();
        QFETCH(QString, name);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        test::TestSite site(backend);
        QVERIFY(site.ready);
        auto db = site.catalog.connect();
        // Reads every member with the stored hash as "name=hash". Sorting by name gives the same
        // order before and after the run, so the two lists can be compared position by position.
        const auto hashes = [&db] {
            QStringList all;
            const Result<QueryResult> rows = db->query("SELECT yfname, yfmm FROM yfk ORDER BY yfname");
            for (const QVariantList& row : rows->rows)
                all << row.at(0).toString().trimmed() + QLatin1Char('=') + row.at(1).toString();
            return all;
        };
        // Has to be taken before velkadm runs, since it is the state that a refused change must
        // leave untouched.
        const QStringList before = hashes();
        const Run r = velkadm({"member", "password", name, "--catalog", site.catalog.name()}, input);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(exitCode == 0 ? r.out : r.err, message);
        const QStringList after = hashes();
        // Where members work as roles of their own, the role takes the new password with yfmm.
        const bool roles = backend == Backend::Postgres;
        if (roles) {
            const QString member = name.trimmed();
            // The password the role had until now: the initial one for the administrator, and "1"
            // for 张三.
            const QString old =
                member == AdministratorName ? ProgramConfig::initialAdminPassword() : QStringLiteral("1");
            // 王五 has no role, so there is no old password to try. For the others the old password
            // must work exactly when the change failed.
            if (member != "王五")
                QCOMPARE(roleLetsIn(site, member, old), exitCode != 0);
            // The password goes in as typed, with blanks and line end; whatever opens the
            // connection has to bring it to the same form that velkadm stored.
            if (exitCode == 0)
                QVERIFY(roleLetsIn(site, member, QString::fromUtf8(input)));
            QVERIFY(roleLetsIn(site, "李四", "secret"));
        }
        if (exitCode != 0) {
            QCOMPARE(after, before);
            return;
        }
        // Only that member's hash changed, and it takes the new password trimmed.
        QCOMPARE(after.size(), before.size());
        int changed = 0;
        // Each comparison adds 0 or 1, so the sum is the number of rows that differ, and it must
        // be exactly 1.
        for (qsizetype i = 0; i < after.size(); ++i)
            changed += after.at(i) != before.at(i);
        QCOMPARE(changed, 1);
        // Read again through the trimmed name, so the hash that is verified belongs to the
        // intended member and not just to some row that changed.
        const QString stored =
            db->query("SELECT yfmm FROM yfk WHERE yfname = ?", {name.trimmed()})->text(0, "yfmm");
        QVERIFY(PasswordHash::verify(QString::fromUtf8(input).trimmed(), stored));
        QVERIFY(!stored.contains(QString::fromUtf8(input).trimmed()));
    }

    void memberPasswordOnATerminal_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // The second entry has extra blanks and is still accepted, so both entries are trimmed
        // before they are compared. The next row differs in one capital letter and must be
        // refused.
        QTest::addRow("twice the same")
            << QByteArray("geheim7") << QByteArray(" geheim7 ") << 0 << "密码修改成功 ！";
        QTest::addRow("different") << QByteArray("geheim7") << QByteArray("Geheim7") << 1
                                   << "新密码不一致，请重新输入 ！";
        QTest::addRow("second empty")
            << QByteArray("geheim7") << QByteArray("") << 1 << "新密码不一致，请重新输入 ！";
    }
    // Answers the two password prompts on a terminal and then looks at both the screen and the
    // stored hash. The search on the screen ignores case, so it also covers the entry with the
    // capital letter.
    void memberPasswordOnATerminal()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        test::TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        const TerminalRun r =
            onTerminal({"member", "password", "张三"}, {{"新密码: ", first}, {"确认密码: ", second}});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.screen.contains(message), qPrintable(r.screen));
        // Typed without echo: the password never shows on the terminal.
        QVERIFY2(!r.screen.contains("geheim7", Qt::CaseInsensitive), qPrintable(r.screen));
        const QString stored = site.catalog.connect()
                                   ->query("SELECT yfmm FROM yfk WHERE yfname = ?", {QStringLiteral("张三")})
                                   ->text(0, "yfmm");
        // Exactly one of the two passwords may fit afterwards: the new one after a success, the
        // old one after a refusal.
        QCOMPARE(PasswordHash::verify("geheim7", stored), exitCode == 0);
        QCOMPARE(PasswordHash::verify("1", stored), exitCode != 0);
    }

    void folder_data() { test::addBackends(); }
    void folder()
    {
        VELK_FETCH_BACKEND();
        // The second argument leaves the site without a storage folder, so the first query below
        // has nothing to show.
        test::TestSite site(backend, false);
        QVERIFY(site.ready);
        // Without a path the verb shows the stored folder. None stored is an error with status 1,
        // not an empty line with status 0.
        Run r = velkadm({"folder", "--catalog", site.catalog.name()});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QStringLiteral("尚未设置存储目录 ！"));
        QCOMPARE(r.out, QString());

        // The blanks around the path must be dropped: the later query prints the path without
        // them, and the folder is created under that name.
        r = velkadm({"folder", " " + site.folder() + " ", "--catalog", site.catalog.name()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("设置成功 ！"));
        QVERIFY(QFileInfo(site.folder()).isDir());

        r = velkadm({"folder", "--catalog", site.catalog.name()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, site.folder());

        // Stored even where this machine cannot make it; the command says so and fails.
        const QString elsewhere = site.filePath("无/此/目录");
        r = velkadm({"folder", elsewhere, "--catalog", site.catalog.name()});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(lines(r.err), (QStringList{"存储目录已保存，但本机无法创建该文件夹 ！ ", elsewhere}));
        // The failed creation did not undo the stored path, since the folder may well exist on the
        // machines that use it.
        QCOMPARE(velkadm({"folder", "--catalog", site.catalog.name()}).out, elsewhere);
        // Two different folders were set in turn and there is still one row: setting replaces the
        // old value.
        QCOMPARE(site.catalog.connect()->query("SELECT * FROM zjzj")->rowCount(), 1);
    }

    void check_data() { test::addBackends(); }
    void check()
    {
        VELK_FETCH_BACKEND();
        test::TestSite site(backend);
        QVERIFY(site.ready);
        QVERIFY(site.addDocument(1, "李四", "张三"));
        const Run r = velkadm({"check", "--catalog", site.catalog.name()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        const QStringList shown = lines(r.out);
        // SQLite and PostgreSQL are named by themselves; what remains is the ODBC backend.
        const QString backendLine = backend == Backend::Sqlite ? "后端: SQLite（本机的数据库文件）"
                                    : backend == Backend::Postgres ? "后端: PostgreSQL"
                                                                   : "后端: ODBC";
        // value() gives an empty string for a line that is not there, so output that is too short
        // fails the comparison instead of stopping the program.
        QCOMPARE(shown.value(0), "数据库: " + site.catalog.name());
        QCOMPARE(shown.value(1), backendLine);
        QCOMPARE(shown.value(2), "服务器设置: " + site.catalog.settings().ss);
        QCOMPARE(shown.value(3), "登录名: " + site.catalog.settings().cc);
        // The ODBC backend reaches a PostgreSQL server in these tests, so it expects the same
        // answer as the PostgreSQL backend.
        QVERIFY2(shown.value(4).startsWith(backend == Backend::Sqlite ? "应答的服务器: SQLite 3."
                                                                      : "应答的服务器: PostgreSQL "),
                 qPrintable(shown.value(4)));
        if (backend != Backend::Sqlite)
            QVERIFY2(shown.value(4).contains(QStringLiteral(" @ 127.0.0.1:")), qPrintable(shown.value(4)));
        QVERIFY(shown.contains("数据库版本: 4（本程序的版本: 4）"));
        QVERIFY(shown.contains("登录窗口可列出的成员: 3 名"));
        // The line about roles must appear on PostgreSQL and be absent everywhere else.
        QCOMPARE(shown.contains("成员角色: 3 名中 3 名有"), backend == Backend::Postgres);
        // Searched for rather than expected at a fixed place, because the line about roles shifts
        // it on PostgreSQL. Being above 4 puts it after the five lines checked so far and also
        // rules out -1 for not found.
        const qsizetype folderLine = shown.indexOf("存储目录: " + site.folder());
        QVERIFY2(folderLine > 4, qPrintable(r.out));
        // The one document added above is the single row of zjsys. The list has to match
        // everything after the folder line, so an extra warning would fail too.
        QStringList expected{"表 yfk: 3 行", "表 zjsys: 1 行", "表 zjszk: 12 行", "表 zjzj: 1 行"};
        // The test server's setup login is no superuser: it could not close the large objects.
        if (backend == Backend::Postgres)
            expected << "警告: 大对象函数未对成员关闭，成员可存储不受限制的数据（只有超级用户能关闭，见 "
                        "administration.md）";
        QCOMPARE(shown.mid(folderLine + 1), expected);
    }

    void checkWithoutFolder()
    {
        test::TestSite site(Backend::Sqlite, false);
        QVERIFY(site.ready);
        const Run r = velkadm({"check"});
        // Every login would show the connection message: a problem, and the status says so.
        QCOMPARE(r.exitCode, 1);
        // The report still appears in full on standard output, while the problem itself goes to
        // standard error.
        QVERIFY(lines(r.out).contains(QStringLiteral("存储目录: 未设置（客户端启动时将无法登录）")));
        QCOMPARE(r.err, QStringLiteral("问题: 尚未设置存储目录: 客户端每次启动都会显示连接出错"));
    }

    // Each verb that reaches the catalog, with a catalog that is not there: exit 1, the system's
    // message, then the server's own reason.
    void unreachableCatalog_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("message");
        // Taken from the program's own message function, so the test follows a change of wording
        // instead of repeating the text.
        const QString lists = listConnectionFailed().text;
        for (const Backend b : test::allBackends()) {
            const char* tag = test::backendTag(b);
            QTest::addRow("%s: member list", tag)
                << b << QStringList{"member", "list"} << QByteArray() << lists;
            QTest::addRow("%s: member add", tag)
                << b << QStringList{"member", "add", "王五"} << QByteArray("x\n") << lists;
            QTest::addRow("%s: member delete", tag)
                << b << QStringList{"member", "delete", "张三"} << QByteArray() << lists;
            QTest::addRow("%s: member password", tag)
                << b << QStringList{"member", "password", "张三"} << QByteArray("x\n") << lists;
            QTest::addRow("%s: folder", tag) << b << QStringList{"folder"} << QByteArray() << lists;
            QTest::addRow("%s: folder set", tag)
                << b << QStringList{"folder", "/tmp"} << QByteArray() << lists;
            // check is the one verb here that answers with the general connection message; the
            // others use the message of the lists.
            QTest::addRow("%s: check", tag)
                << b << QStringList{"check"} << QByteArray() << connectionFailed().text;
            QTest::addRow("%s: purge", tag)
                << b << QStringList{"purge", "--before", "2030-01-01", "--yes"} << QByteArray() << lists;
        }
    }
    void unreachableCatalog()
    {
        VELK_FETCH_BACKEND();
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QString, message);
        TestCatalog catalog(backend); // never set up
        QVERIFY(SettingsKey::write(catalog.settings()));
        // The catalog option follows the verb's own arguments, so the table needs no catalog name,
        // which is not known until the test runs.
        const Run r = velkadm(args + QStringList{"--catalog", catalog.name()}, input);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QString());
        const QStringList shown = lines(r.err);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.first(), message);
        QVERIFY(!shown.last().trimmed().isEmpty());
        // The server's reason must let the reader see what was missing: the file name for SQLite,
        // the database name otherwise.
        if (backend == Backend::Sqlite)
            QVERIFY2(shown.last().contains(catalog.name() + ".sqlite3"), qPrintable(shown.last()));
        else
            QVERIFY2(shown.last().contains(catalog.name()), qPrintable(shown.last()));
    }

    void purge_data() { test::addBackends(); }
    void purge()
    {
        VELK_FETCH_BACKEND();
        test::TestSite site(backend);
        QVERIFY(site.ready);
        // Sent at 2026-12-01 08:00 plus the flow number in minutes, read or not, any member.
        QVERIFY(site.addDocument(1, "李四", "张三", "y"));
        QVERIFY(site.addDocument(2, "张三", "李四"));
        QVERIFY(site.addDocument(3, "管理员", "张三"));
        QVERIFY(site.addDocument(4, "李四", "张三"));
        // A send that never got its time is not "sent before" anything.
        QVERIFY(site.addDocument(5, "李四", "张三"));
        // (On PostgreSQL only a catalog whose older rows lack it keeps the time nullable.)
        if (backend == Backend::Postgres)
            QVERIFY(site.catalog.connect()->execute("ALTER TABLE zjsys ALTER COLUMN rq DROP NOT NULL"));
        // A comparison with NULL is never true in SQL, so this document must survive even the
        // latest date used below.
        QVERIFY(site.catalog.connect()->execute("UPDATE zjsys SET rq = NULL WHERE lch = 5"));

        // A date without a time means midnight at the start of that day. The first document was
        // sent at 08:01, so none is older, and the output stops after the count.
        Run r = velkadm({"purge", "--before", "2026-12-01", "--catalog", site.catalog.name()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("2026-12-01 00:00 之前发送的公文: 0 份"));
        QCOMPARE(site.flowNumbers(), (QList<int>{1, 2, 3, 4, 5}));

        // The limit itself is excluded: the documents of 08:01 and 08:02 go, and the one of
        // exactly 08:03 stays.
        r = velkadm({"purge", "--before", "2026-12-01 08:03", "--yes", "--catalog", site.catalog.name()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(lines(r.out), (QStringList{"2026-12-01 08:03 之前发送的公文: 2 份", "已删除 2 份公文 ！"}));
        QCOMPARE(site.flowNumbers(), (QList<int>{3, 4, 5}));

        // Off a terminal nobody can answer; a script runs it as told.
        r = velkadm({"purge", "--before", "2027-01-01", "--catalog", site.catalog.name()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(lines(r.out).last(), QStringLiteral("已删除 2 份公文 ！"));
        // The date lies after every send, so 3 and 4 went, and 5 is left because it has no time.
        QCOMPARE(site.flowNumbers(), (QList<int>{5}));
    }

    void purgeAsksOnATerminal_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QList<int>>("left");
        // The whole word is accepted as well as the single letter used for deleting a member.
        QTest::addRow("yes") << QByteArray("yes") << 0 << QList<int>{3};
        QTest::addRow("no") << QByteArray("n") << 1 << QList<int>{1, 2, 3};
    }
    void purgeAsksOnATerminal()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, exitCode);
        QFETCH(QList<int>, left);
        test::TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        // Sent at 08:01, 08:02 and 08:03, so the limit used below covers the first two and the
        // question must speak of 2.
        for (int lch = 1; lch <= 3; ++lch)
            QVERIFY(site.addDocument(lch, "李四", "张三"));
        const TerminalRun r = onTerminal({"purge", "--before", "2026-12-01 08:03"},
                                         {{"确定要删除这 2 份公文吗？ (y/n) ", answer}});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY(r.screen.contains("2026-12-01 08:03 之前发送的公文: 2 份"));
        QCOMPARE(site.flowNumbers(), left);
    }

    // Takes a backup while another program keeps sending documents, then opens the copy as a
    // catalog and checks that it shows one consistent moment. The number of documents before and
    // after the backup gives the range in which the copy must lie.
    void backupWhileClientsWrite()
    {
        test::TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        const QString document = site.filePath("doc.bin");
        test::writeRandomFile(document, 64 * 1024);
        QProcess sender;
        sender.start(qEnvironmentVariable("LOAD_SENDER"),
                     {site.catalog.settings().ss, site.catalog.name(), "李四", "张三", "400", document});
        // Makes sure the process exists before its documents are waited for; otherwise a missing
        // program would show up only after the long timeout.
        QVERIFY(sender.waitForStarted());
        // The sender starts slowly on a loaded machine; the backup must fall among its sends.
        QTRY_VERIFY_WITH_TIMEOUT(site.flowNumbers().size() >= 20, 60000);

        const QString copy = site.filePath("备份.sqlite3");
        const Run r = velkadm({"backup", copy});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, "备份完成: " + copy);
        // Counted after the backup has finished, so it is an upper bound for the copy; the 20
        // documents waited for above are the lower bound.
        const qsizetype sentWhenDone = site.flowNumbers().size();
        // The sender has to finish with status 0, which shows that the backup did not make any of
        // its sends fail.
        QVERIFY(sender.waitForFinished(120000));
        QCOMPARE(sender.exitCode(), 0);

        // The copy is a catalog of its own, whole and consistent, of one moment during the sends.
        QTemporaryDir restored;
        // The copy is opened through its folder below, with no catalog name given, so it has to
        // carry the default file name.
        QVERIFY(QFile::copy(copy, restored.filePath("lbvelk.sqlite3")));
        // The owner can read the copy but other users cannot, since it holds the members' password
        // hashes and the documents.
        QVERIFY(QFile(copy).permissions() & QFileDevice::ReadOwner);
        QVERIFY(!(QFile(copy).permissions() & QFileDevice::ReadOther));
        Result<std::unique_ptr<Connection>> c = Connection::open({"sqlite:" + restored.path(), {}, {}});
        QVERIFY(c);
        // SQLite answers with the single row "ok" when it finds no damage; otherwise the first row
        // describes a problem.
        QCOMPARE(c.value()->query("PRAGMA integrity_check")->rows.first().first().toString(), "ok");
        const qint64 rows = c.value()->query("SELECT COUNT(*) FROM zjsys")->rows.first().first().toLongLong();
        QVERIFY(rows >= 20 && rows <= sentWhenDone);
        // Every flow number drawn in the copy has its row: no counter ahead of its documents.
        const qint64 flow = c.value()
                                ->query("SELECT wjbh FROM zjszk WHERE wjlx = ?", {FlowNumberKey})
                                ->rows.first()
                                .first()
                                .toLongLong();
        // With 25 documents in the copy the counter may read 25 or 26. A lower value would hand
        // out numbers already in use, and a higher one would mean documents missing from the copy.
        QVERIFY(flow >= rows && flow <= rows + 1);
        QCOMPARE(c.value()->query("SELECT * FROM yfk")->rowCount(), 3);
    }

    void backupRefusals_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("target"); // under the site's folder
        QTest::addColumn<QString>("message");
        // Whether a second line with the system's reason follows the message. The ODBC refusal
        // comes from the kind of connection, so it has none.
        QTest::addColumn<bool>("reason");
        QTest::addRow("existing file") << Backend::Sqlite << "已有.sqlite3"
                                       << "文件已存在，未备份 ！" << true;
        QTest::addRow("missing folder") << Backend::Sqlite << "无/备份.sqlite3"
                                        << "备份失败 ！" << true;
        QTest::addRow("odbc") << Backend::Odbc << "备份.sql"
                              << "数据库经 ODBC 连接" << false;
    }
    void backupRefusals()
    {
        VELK_FETCH_BACKEND();
        QFETCH(QString, target);
        QFETCH(QString, message);
        QFETCH(bool, reason);
        test::TestSite site(backend);
        QVERIFY(site.ready);
        const QString path = site.filePath(target);
        // Created for every row, not just for the one that aims at it, so each refusal also shows
        // that a neighbouring file is left alone.
        QFile existing(site.filePath("已有.sqlite3"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep");
        // Closing writes the buffered text out, so velkadm finds the complete file.
        existing.close();
        const Run r = velkadm({"backup", path, "--catalog", site.catalog.name()});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QString());
        QVERIFY2(lines(r.err).first().startsWith(message), qPrintable(r.err));
        QCOMPARE(lines(r.err).size(), reason ? 2 : 1);
        QFile kept(site.filePath("已有.sqlite3"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep"));
        // The other targets did not exist before, so a refused backup must not leave a file there,
        // not even an empty one.
        if (target != "已有.sqlite3")
            QVERIFY(!QFileInfo::exists(path));
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(site.filePath(QString())).entryList({".velk-*"}, QDir::Hidden | QDir::Files),
                 QStringList());
    }

    void concurrentAddsOfOneNameGiveOneMember_data() { test::addBackends(); }
    void concurrentAddsOfOneNameGiveOneMember()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        QVERIFY(catalog.setUp());
        QVERIFY(SettingsKey::write(catalog.settings()));
        // All six processes are started before the first is waited for, so their attempts can
        // overlap and reach the catalog at nearly the same time.
        QList<QProcess*> running;
        for (int i = 0; i < 6; ++i)
            running << test::startVelkadm({"member", "add", "赵六", "--catalog", catalog.name()}, "pw\n");
        int added = 0;
        int refused = 0;
        for (QProcess* p : running) {
            const Run r = test::finishVelkadm(p);
            // One run may win; each of the others must get the ordinary message about a taken
            // name. A raw database error from the collision counts as a failure.
            if (r.exitCode == 0)
                ++added;
            else if (r.err == QStringLiteral("该用户名已存在，请重新输入 ！"))
                ++refused;
            else
                QFAIL(qPrintable(r.err));
        }
        QCOMPARE(added, 1);
        QCOMPARE(refused, 5);
        auto db = catalog.connect();
        // Asks the table itself as well, because one reported success alone would not rule out a
        // second row.
        QCOMPARE(db->query("SELECT COUNT(*) FROM yfk WHERE yfname = ?", {QStringLiteral("赵六")})
                     ->rows.first()
                     .first()
                     .toInt(),
                 1);
    }

    // A failure that is the database's: the system's message on one line, its reason on the next.
    void failureDetailOnItsOwnLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addRow("member add") << QStringList{"member", "add", "王五"} << QByteArray("pw\n");
        // The path is absolute, so the refusal of relative folders is not what is met here and the
        // database failure can show.
        QTest::addRow("folder") << QStringList{"folder", "/srv/公文"} << QByteArray();
    }
    void failureDetailOnItsOwnLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QTemporaryDir empty; // a folder without a catalog in it
        QVERIFY(SettingsKey::write({QStringLiteral("sqlite:") + empty.path(), {}, {}}));
        const Run r = velkadm(args, input);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QString());
        // Hides the helper function of the same name within this test, which is why the text is
        // split directly here.
        const QStringList lines = r.err.split(u'\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), listConnectionFailed().text);
        QVERIFY2(lines.at(1).contains(empty.path()), qPrintable(lines.at(1)));
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the moc output has
// to be included after it; without that the class's meta-object is missing when linking.
VELK_TEST_MAIN(TestVelkadm)
#include "test_velkadm.moc"
