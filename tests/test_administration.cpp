#include "base/ConnectionSettings.h"
#include "base/PasswordHash.h"
#include "base/ProgramConfig.h"
#include "core/AdminData.h"
#include "core/CatalogLayout.h"
#include "core/DatabaseSetup.h"
#include "core/Documents.h"
#include "core/LoginData.h"
#include "core/Members.h"
#include "store/Connection.h"
#include "store/Roles.h"
#include "store/SqliteConnection.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

using namespace velk;
using test::TestCatalog;
using test::TestSite;

namespace {

using Run = test::AdminRun;
using test::velkadm;

// The lines printed, each without the blanks a message ends with.
QStringList lines(const QString& text)
{
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1) == QLatin1Char(' '))
            --end;
        out << line.left(end);
    }
    return out;
}

QStringList problems(const Run& r)
{
    QStringList found;
    for (const QString& line : lines(r.err))
        if (line.startsWith(QStringLiteral("问题: ")))
            found << line.mid(4);
    return found;
}

bool lets(const ConnectionSettings& server, const QString& catalog, const QString& name,
          const QString& password)
{
    return Connection::open(Roles::asMember(server, catalog, name, password), catalog).ok();
}

QByteArray sha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Documents of several sizes, one past the size a small document goes in whole.
QList<std::pair<int, QByteArray>> someDocuments()
{
    QList<std::pair<int, QByteArray>> docs;
    QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) % 251);
    docs << std::pair{1, QByteArray("\0\xff\x01 plain", 9)} << std::pair{2, big}
         << std::pair{3, QByteArray(70000, '\x5a')};
    return docs;
}

// The tables as the first release created them (its setup of 90c4bb1), on both backends.
QStringList firstReleaseTables(Backend backend)
{
    if (backend == Backend::Sqlite)
        return {"CREATE  TABLE  yfk (yfname char(10),yfmm TEXT,yfcs Integer,yftime Smalldatetime,yfjsj text)",
                "CREATE  TABLE  zjsys (lx char(10),lch Integer,bt TEXT,sm TEXT,fjr char(20),sjr char(20),"
                "wjlx char(20),hj char(10),rq Smalldatetime,yd char(5),zd char(5),bz image)",
                "CREATE  TABLE  zjszk (wjlx char(20),wjbh Integer)", "CREATE  TABLE  zjzj (cfml char(200))"};
    // The PostgreSQL catalog before the members' roles (7e23675^): one login for every workstation.
    return {"CREATE TABLE yfk (yfname char(10), yfmm text, yfcs integer, yftime timestamp(0), yfjsj text)",
            "CREATE TABLE zjsys (lx char(10), lch integer, bt text, sm text, fjr char(20), sjr char(20), "
            "wjlx char(20), hj char(10), rq timestamp(0), yd char(5), zd char(5), bz bytea)",
            "ALTER TABLE zjsys ALTER COLUMN bz SET STORAGE EXTERNAL",
            "CREATE INDEX zjsys_unannounced ON zjsys (sjr) WHERE yd = 'n' AND zd = 'n'",
            "CREATE TABLE zjszk (wjlx char(20), wjbh integer)",
            "CREATE TABLE zjzj (cfml char(200))"};
}

// A catalog of the first release in use: members, counters, a folder and documents with their
// bytes in zjsys.bz, written as that release wrote them.
bool makeFirstRelease(const TestCatalog& catalog, Backend backend, const QString& folder)
{
    if (!Connection::createCatalog(catalog.settings(), catalog.name()))
        return false;
    auto db = catalog.connect();
    if (!db)
        return false;
    for (const QString& s : firstReleaseTables(backend))
        if (!db->execute(s))
            return false;
    const auto member = [&](const QString& name, const QString& password) {
        return db
            ->execute("INSERT INTO yfk (yfname, yfmm, yfcs, yftime, yfjsj) VALUES (?, ?, 0, ?, '  ')",
                      {name, PasswordHash::hash(password), QDateTime(QDate(2009, 1, 1), QTime(0, 0))})
            .ok();
    };
    if (!member(AdministratorName, "123") || !member("张三", "1") || !member("李四", "secret"))
        return false;
    for (const QString& key : SeededCounterKeys)
        if (!db->execute("INSERT INTO zjszk (wjlx, wjbh) VALUES (?, 3)", {key}))
            return false;
    if (!db->execute("INSERT INTO zjzj (cfml) VALUES (?)", {folder}))
        return false;
    for (const auto& [lch, bytes] : someDocuments()) {
        if (!db->execute("INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz) VALUES "
                         "('发件箱', ?, ?, '', '李四', '张三', '通知1', '一般', ?, 'n', 'n', ?)",
                         {lch, QStringLiteral("%1_文件.bin").arg(lch),
                          QDateTime(QDate(2026, 1, 2), QTime(3, 4)), bytes}))
            return false;
    }
    return true;
}

bool bytesAsSent(Connection& db)
{
    for (const auto& [lch, bytes] : someDocuments()) {
        if (sha(test::storedBytes(db, lch)) != sha(bytes)) {
            qWarning() << "document" << lch << "differs";
            return false;
        }
    }
    return true;
}

// The environment of an administrator whose own settings, kept in `home`, name that server and its
// setup login; empty when velkadm could not save them.
QStringList administratorOf(const test::PrivateServer& server, const QString& home)
{
    QDir().mkpath(home);
    const QStringList env{"XDG_CONFIG_HOME=" + home};
    const Run r = velkadm({"settings", "--server", server.settings.ss, "--login", server.settings.cc},
                          server.settings.mm.toUtf8() + "\n", env);
    return r.exitCode == 0 ? env : QStringList();
}

// The run of a member logged in on that server, its documents opened into the folder.
RunValues runOf(const ConnectionSettings& server, const QString& catalog, const QString& name,
                const QString& password, const QString& folder)
{
    RunValues run;
    run.settings = Roles::asMember(server, catalog, name, password);
    run.catalog = catalog;
    run.yfnam = name;
    run.wjjpath = folder;
    return run;
}

// A statement in a transaction of its own; the server's words when it refused it, else empty.
QString refusal(Connection& db, const QString& sql, const QVariantList& params = {})
{
    const Status done = db.inTransaction([&]() -> Status { return Status::from(db.query(sql, params)); });
    return done ? QString() : done.error();
}

qint64 number(Connection& db, const QString& sql, const QVariantList& params = {})
{
    const Result<QueryResult> r = db.query(sql, params);
    return r && r->rowCount() > 0 ? r->rows.first().first().toLongLong() : -1;
}

// A member sends a document as the clients of layouts 2 and 3 sent one: each number drawn by a
// step of its own, the bytes stored under the flow number, then the row through the sending view.
// The flow number, or -1.
int sentAsLayoutThree(Connection& member, const QString& sender, const QString& recipient,
                      const QString& fileName, const QByteArray& bytes)
{
    const qint64 type = number(member, QStringLiteral("SELECT * FROM velk_advance('通知')"));
    const qint64 lch = number(member, QStringLiteral("SELECT * FROM velk_advance(?)"), {FlowNumberKey});
    if (type < 0 || lch < 0)
        return -1;
    DocumentRow row;
    row.lx = QStringLiteral("发件箱");
    row.lch = int(lch);
    row.bt = QStringLiteral("%1_%2").arg(lch).arg(fileName);
    row.sm = QStringLiteral("第%1份").arg(lch);
    row.fjr = sender;
    row.sjr = recipient;
    row.wjlx = QStringLiteral("通知%1").arg(type);
    row.hj = QStringLiteral("一般");
    row.yd = row.zd = QStringLiteral("n");
    QByteArray copy = bytes;
    QBuffer source(&copy);
    source.open(QIODevice::ReadOnly);
    return member.insertDocument(row, source, copy.size()) ? int(lch) : -1;
}

} // namespace

class TestAdministration final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFile::exists(qEnvironmentVariable("VELKADM"))); }
    void init() { QFile::remove(SettingsKey::filePath()); }

    // ---- Settings ----

    void emptyInputKeepsTheSettings()
    {
        QVERIFY(SettingsKey::write({"db1:5432", "velk", "geheim"}));
        Run r = velkadm({"settings", "--login", "lbvelk_ws"}, QByteArray());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(SettingsKey::read(), (ConnectionSettings{"db1:5432", "lbvelk_ws", "geheim"}));
        r = velkadm({"settings"}, "\n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(SettingsKey::read(), (ConnectionSettings{"db1:5432", "lbvelk_ws", "geheim"}));
        r = velkadm({"settings", "--no-password"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(SettingsKey::read(), (ConnectionSettings{"db1:5432", "lbvelk_ws", ""}));
    }

    void unreadableServerIsRefused_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("readable");
        QTest::addRow("unknown scheme") << "bogus://x" << false;
        QTest::addRow("relative sqlite folder") << "sqlite:data" << false;
        QTest::addRow("port not a number") << "db1:54x2" << false;
        QTest::addRow("port too large") << "db1:70000" << false;
        QTest::addRow("blank in a host") << "db 1" << false;
        QTest::addRow("empty host in a list") << "db1:5432,,db2" << false;
        QTest::addRow("odbc without a name") << "odbc:" << false;
        QTest::addRow("mssql without a host") << "mssql://" << false;
        QTest::addRow("host") << "db1" << true;
        QTest::addRow("fail-over list") << "db1:5432, db2:5433" << true;
        QTest::addRow("v6") << "[::1]:5432" << true;
        QTest::addRow("address") << "postgresql://db1:5432,db2:5432/x?target_session_attrs=read-write"
                                 << true;
        QTest::addRow("sqlite") << "sqlite:/srv/velk" << true;
        QTest::addRow("mssql") << "mssql://sql1\\VELK" << true;
    }
    void unreadableServerIsRefused()
    {
        QFETCH(QString, server);
        QFETCH(bool, readable);
        QVERIFY(SettingsKey::write({"db0", "velk", "pw"}));
        const Run r = velkadm({"settings", "--server", server}, QByteArray());
        QCOMPARE(r.exitCode, readable ? 0 : 2);
        QCOMPARE(SettingsKey::read().ss, readable ? server.trimmed() : QStringLiteral("db0"));
        if (!readable)
            QVERIFY2(r.err.startsWith("velkadm: 数据库服务器的写法无法识别 ！"), qPrintable(r.err));
        QCOMPARE(SettingsKey::read().mm, QStringLiteral("pw"));
    }

    void systemWideSettingsServeEveryUser()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QTemporaryDir system;
        {
            QSettings wide(system.filePath("tolbernsys.conf"), QSettings::IniFormat);
            wide.setValue("sql", site.catalog.settings().ss);
            wide.setValue("sa", "");
        }
        QTemporaryDir home; // a user of the machine with no file of their own
        const QStringList env{"XDG_CONFIG_DIRS=" + system.path(), "XDG_CONFIG_HOME=" + home.path()};
        Run r = velkadm({"check"}, {}, env);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(lines(r.out).contains("服务器设置: " + site.catalog.settings().ss), qPrintable(r.out));
        // A user's own file wins.
        {
            QSettings own(home.filePath("tolbernsys.conf"), QSettings::IniFormat);
            own.setValue("sql", "sqlite:/nonexistent");
        }
        r = velkadm({"check"}, {}, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(lines(r.err).value(1).contains("/nonexistent/lbvelk.sqlite3"), qPrintable(r.err));
    }

    // ---- The member list ----

    void memberListIsStableForScripts()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        auto db = site.catalog.connect();
        // A computer name holds what the workstation said: a tab and a backslash stay one cell.
        QVERIFY(db->execute("UPDATE yfk SET yftime = ?, yfjsj = ? WHERE yfname = ?",
                            {QDateTime(QDate(2026, 12, 3), QTime(9, 30, 12)), "WS\t7\\a", "李四"}));
        Run r = velkadm({"member", "list"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(lines(r.rawOut),
                 (QStringList{"序号\t用户名\t登录次数\t最后登录时间\t最后登录主机",
                              "1\t张三\t0\t2009-01-01 00:00\t", "2\t李四\t0\t2026-12-03 09:30\tWS\\t7\\\\a",
                              "3\t管理员\t0\t2009-01-01 10:11\t"}));
        // A password reset rewrites the row; the numbers stay.
        QVERIFY(velkadm({"member", "password", "张三"}, "neu\n").exitCode == 0);
        QCOMPARE(velkadm({"member", "list", "--format", "tsv"}).rawOut, r.rawOut);
        r = velkadm({"member", "list", "--format", "table"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(lines(r.out).value(1).startsWith("1     张三         0         2009-01-01 00:00"));
        QCOMPARE(velkadm({"member", "list", "--format", "csv"}).exitCode, 2);
    }

    void namesWithControlCharactersAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("tab") << "张\t三";
        QTest::addRow("line feed") << "张\n三";
        QTest::addRow("escape") << "a\x1b[2J";
    }
    void namesWithControlCharactersAreRefused()
    {
        QFETCH(QString, name);
        TestCatalog catalog(Backend::Sqlite);
        QVERIFY(catalog.setUp());
        QVERIFY(SettingsKey::write(catalog.settings()));
        const Run r = velkadm({"member", "add", name}, "pw\n");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QStringLiteral("用户名含有不能保存的字符 ！"));
        QCOMPARE(catalog.connect()->query("SELECT * FROM yfk")->rowCount(), 1);
    }

    // ---- Log lines and check's status on a server of the test's own ----

    void logLinesTellWhyALoginFails()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        test::PrivateServer server;
        QVERIFY(server.ready());
        TestCatalog probe(Backend::Postgres); // only for a fresh name
        const QString catalog = probe.name();
        QVERIFY(SettingsKey::write(server.settings));
        QCOMPARE(velkadm({"setup", "--catalog", catalog}).exitCode, 0);
        QCOMPARE(velkadm({"member", "add", "张三", "--catalog", catalog}, "richtig7\n").exitCode, 0);
        QCOMPARE(velkadm({"folder", "/srv/公文", "--catalog", catalog}).exitCode, 0);

        // The member's own password, wrong: the server's 28P01, and "密码错误" only then.
        Run r = velkadm({"check", "--verbose", "--member", "张三", "--catalog", catalog}, "falsch9\n");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(problems(r), QStringList{"成员 张三 的密码错误"});
        QVERIFY2(r.err.contains("SQLSTATE 28P01"), qPrintable(r.err));
        QVERIFY2(r.err.contains("velk.login: wrong password for member 张三"), qPrintable(r.err));
        r = velkadm({"check", "--member", "张三", "--catalog", catalog}, "richtig7\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(lines(r.out).contains("存储目录: /srv/公文"), qPrintable(r.out));

        // No pg_hba.conf line for the members: a refused connection, never a wrong password.
        const QString port = server.settings.ss.section(':', 1);
        QVERIFY(server.hba({"host all velk_fault 127.0.0.1/32 scram-sha-256",
                            QStringLiteral("host %1 %1_ws 127.0.0.1/32 trust").arg(catalog)}));
        QTRY_VERIFY_WITH_TIMEOUT(!lets(server.settings, catalog, "张三", "richtig7"), 10000);
        QVERIFY(SettingsKey::write({server.settings.ss, Roles::workstation(catalog), ""}));
        r = velkadm({"check", "--verbose", "--member", "张三", "--catalog", catalog}, "richtig7\n");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(problems(r).size(), 1);
        QVERIFY2(problems(r).first().startsWith("无法检查成员 张三 的密码: ") &&
                     problems(r).first().contains("no pg_hba.conf entry"),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains("SQLSTATE 28000"), qPrintable(r.err));
        QVERIFY2(r.err.contains("velk.login: the server did not let member 张三 in"), qPrintable(r.err));
        // The workstation's own view is fine meanwhile: the names, the roles, no folder.
        r = velkadm({"check", "--catalog", catalog});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(lines(r.out).contains("成员角色: 2 名中 2 名有"), qPrintable(r.out));

        // A server that is down: its host and port in the log, no SQLSTATE.
        QVERIFY(server.stop());
        r = velkadm({"check", "--verbose", "--catalog", catalog});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("connection refused: server 127.0.0.1:%1").arg(port)) &&
                     r.err.contains("SQLSTATE none"),
                 qPrintable(r.err));
        // No password ever reaches the log.
        for (const QString& secret :
             {QStringLiteral("richtig7"), QStringLiteral("falsch9"), server.settings.mm})
            QVERIFY(!r.err.contains(secret));
        QVERIFY(server.start());
    }

    void checkFailsOnEachProblem()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        TestSite site(Backend::Postgres, false);
        QVERIFY(site.ready);
        const QString catalog = site.catalog.name();
        Run r = velkadm({"check", "--catalog", catalog});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(problems(r), QStringList{"尚未设置存储目录: 客户端每次启动都会显示连接出错"});
        QVERIFY(site.catalog.setStorageFolder(site.folder()));
        r = velkadm({"check", "--catalog", catalog});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(problems(r), QStringList());
        QVERIFY2(lines(r.out).contains("数据库版本: 4（本程序的版本: 4）"), qPrintable(r.out));
        QVERIFY2(lines(r.out).contains("加密连接(TLS): 未使用"), qPrintable(r.out));
        // A member whose role went missing cannot log in.
        auto db = site.catalog.connect();
        QVERIFY(db->execute(QStringLiteral("DROP ROLE \"%1\"").arg(Roles::member(catalog, "李四"))));
        r = velkadm({"check", "--catalog", catalog});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(problems(r),
                 QStringList{"成员 李四 没有数据库角色，无法登录（velkadm member password 李四 可重建）"});
        QCOMPARE(velkadm({"member", "password", "李四", "--catalog", catalog}, "neu5\n").exitCode, 0);
        QCOMPARE(velkadm({"check", "--catalog", catalog}).exitCode, 0);
        // A catalog of a later release: refused by every verb that works in it, told by check.
        QVERIFY(db->execute("UPDATE velk_layout SET version = 99"));
        r = velkadm({"check", "--catalog", catalog});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(problems(r).value(0).startsWith("数据库是新版本建立的（版本 99）"), qPrintable(r.err));
        r = velkadm({"member", "add", "王五", "--catalog", catalog}, "x\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.startsWith("数据库是新版本建立的（版本 99）"));
        QCOMPARE(db->query("SELECT * FROM yfk WHERE yfname = '王五'")->rowCount(), 0);
        QCOMPARE(velkadm({"upgrade", "--catalog", catalog}).exitCode, 1);
        // The window's login changes nothing there either.
        RunValues run = site.run(QStringLiteral("张三"));
        run.settings = site.catalog.settings();
        QCOMPARE(LoginData::logIn(run, QStringLiteral("张三"), QStringLiteral("1")).kind(),
                 ErrorKind::LayoutNewer);
    }

    // ---- Backup and restore ----

    void backupThenRestoreOnASecondServer()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        TestSite site(Backend::Postgres);
        QVERIFY(site.ready);
        const QString catalog = site.catalog.name();
        // 李四 changes his own password as a member does, in the window's way.
        QVERIFY(
            Members(site.run("李四").settings, catalog).changePassword("李四", "secret", "neu-4", "neu-4"));
        {
            auto db = site.catalog.connect();
            for (const auto& [lch, bytes] : someDocuments())
                QVERIFY(site.addDocument(lch, "李四", "张三", "n", "留言", bytes));
            // As the sends of those documents left it.
            QVERIFY(db->execute("UPDATE zjszk SET wjbh = 3 WHERE wjlx = ?", {FlowNumberKey}));
        }
        // The members' rows as they stand, blanks of a computer never logged from included.
        const QString people = "SELECT yfname, yfcs, yftime, yfjsj FROM yfk ORDER BY yfname";
        const QList<QVariantList> members = site.catalog.connect()->query(people)->rows;
        QCOMPARE(members.size(), 3);
        QTemporaryDir files;
        const QString file = files.filePath("lbvelk.backup");
        Run r = velkadm({"backup", file, "--catalog", catalog});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, "备份完成: " + file);
        QCOMPARE(QFile(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        QCOMPARE(velkadm({"backup", file, "--catalog", catalog}).exitCode, 1);

        test::PrivateServer second;
        QVERIFY(second.ready());
        const QStringList env = administratorOf(second, files.filePath("second"));
        QVERIFY(!env.isEmpty());
        r = velkadm({"restore", file, "--catalog", catalog}, {}, env);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("恢复完成: 3 名成员，3 份公文"));
        // Every member logs in with the password it had, nobody with another.
        QVERIFY(lets(second.settings, catalog, AdministratorName, "123"));
        QVERIFY(lets(second.settings, catalog, "张三", "1"));
        QVERIFY(lets(second.settings, catalog, "李四", "neu-4"));
        QVERIFY(!lets(second.settings, catalog, "李四", "secret"));
        QVERIFY(!lets(second.settings, catalog, "张三", "123"));
        // Every document, byte for byte, read as its recipient reads it.
        auto member = Connection::open(Roles::asMember(second.settings, catalog, "张三", "1"), catalog);
        QVERIFY(member);
        QVERIFY(bytesAsSent(*member.value()));
        const Result<QueryResult> rows =
            member.value()->query("SELECT lch, sm, rq, yd FROM zjsys ORDER BY lch");
        QCOMPARE(rows->rowCount(), 3);
        QCOMPARE(rows->text(0, "sm"), QStringLiteral("留言"));
        QCOMPARE(rows->value(0, "rq").toDateTime(), QDateTime(QDate(2026, 12, 1), QTime(8, 1)));
        // The copy is whole: counters, folder, rights.
        auto owner = Connection::open(second.settings, catalog);
        QCOMPARE(owner.value()->query("SELECT COUNT(*) FROM zjszk")->rows.first().first().toInt(), 12);
        QCOMPARE(owner.value()->query("SELECT cfml FROM zjzj")->text(0, "cfml"), site.folder());
        QCOMPARE(owner.value()->query(people)->rows, members);
        QVERIFY(!member.value()->query("SELECT yfmm FROM yfk"));
        // The rights come back whole: every role's ceiling, the owner's membership, the staged send.
        QCOMPARE(number(*owner.value(),
                        "SELECT COUNT(*) FROM pg_roles WHERE starts_with(rolname, ?) AND rolconnlimit = ? "
                        "AND pg_has_role(current_user, oid, 'MEMBER')",
                        {Roles::memberPrefix(catalog), ProgramConfig::memberConnections()}),
                 3);
        QCOMPARE(number(*owner.value(), "SELECT rolconnlimit FROM pg_roles WHERE rolname = ?",
                        {Roles::workstation(catalog)}),
                 ProgramConfig::workstationConnections());
        // The members send there and read what they were sent, the numbers going on from the
        // restored ones.
        QTemporaryDir opened;
        const RunValues zhang = runOf(second.settings, catalog, "张三", "1", opened.path());
        const RunValues li = runOf(second.settings, catalog, "李四", "neu-4", opened.path());
        const QString sentFile = files.filePath("回复.doc");
        const QByteArray reply = test::writeRandomFile(sentFile, 300 * 1024, 5);
        const Result<int> sent =
            Documents::send(li, {"张三", sentFile, "通知", "一般", QStringLiteral("回复")});
        QVERIFY2(sent, qPrintable(sent.error()));
        QCOMPARE(sent.value(), 4);
        const Result<QString> read =
            Documents::openReceived(zhang, sent.value(), QStringLiteral("%1_回复.doc").arg(sent.value()));
        QVERIFY2(read, qPrintable(read.error()));
        QCOMPARE(test::fileHash(read.value()), reply);
        QVERIFY(!refusal(*member.value(), "LOCK TABLE zjsys IN ACCESS EXCLUSIVE MODE").isEmpty());
        // Never over a catalog that is there.
        r = velkadm({"restore", file, "--catalog", catalog}, {}, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.startsWith("服务器上已有这个数据库或它的角色，未恢复 ！"));
        Connection::dropCatalog(second.settings, catalog);
    }

    // What a client needs is reported from each identity, on this layout, with the warning where
    // the roles may still store large objects (the test server's setup login is no superuser).
    void checkFromEachIdentity_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addRow("setup login") << "owner";
        QTest::addRow("workstation login") << "ws";
        QTest::addRow("member") << "张三";
    }
    void checkFromEachIdentity()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        QFETCH(QString, identity);
        TestSite site(Backend::Postgres);
        QVERIFY(site.ready);
        const QString catalog = site.catalog.name();
        ConnectionSettings settings = site.catalog.settings();
        QStringList args{"check", "--catalog", catalog};
        QByteArray input;
        if (identity == "ws") {
            QVERIFY(site.catalog.connect()->execute(
                QStringLiteral("ALTER ROLE \"%1\" PASSWORD 'ws-pw'").arg(Roles::workstation(catalog))));
            settings = {settings.ss, Roles::workstation(catalog), "ws-pw"};
        } else if (identity != "owner") {
            args << "--member" << identity;
            input = "1\n";
        }
        QVERIFY(SettingsKey::write(settings));
        const Run r = velkadm(args, input);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(problems(r), QStringList());
        const QStringList shown = lines(r.out);
        QVERIFY2(shown.contains("数据库版本: 4（本程序的版本: 4）"), qPrintable(r.out));
        QVERIFY2(shown.contains("登录窗口可列出的成员: 3 名"), qPrintable(r.out));
        QCOMPARE(
            shown.last(),
            QStringLiteral("警告: 大对象函数未对成员关闭，成员可存储不受限制的数据（只有超级用户能关闭，见 "
                           "administration.md）"));
    }

    // The administrator's member functions of this layout do what both the rights and the backups
    // need: each role with its ceiling and the owner a member of it, its verifier kept as it is
    // set and forgotten with the role.
    void memberFunctionsKeepVerifiersAndCeilings()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        TestSite site(Backend::Postgres);
        QVERIFY(site.ready);
        const QString catalog = site.catalog.name();
        auto owner = site.catalog.connect();
        const QString role = Roles::member(catalog, "王五");
        const auto kept = [&]() {
            const Result<QueryResult> r =
                owner->query("SELECT verifier FROM velk_verifier WHERE rolname = ?", {role});
            return r && r->rowCount() == 1 ? r->text(0, "verifier") : QString();
        };
        const auto verifier = [&]() {
            const Result<QueryResult> r =
                owner->query("SELECT rolpassword FROM pg_authid WHERE rolname = ?", {role});
            return r && r->rowCount() == 1 ? r->text(0, "rolpassword") : QString();
        };
        const Members admin(site.catalog.settings(), catalog);
        QVERIFY(admin.add("王五", "w-1"));
        QCOMPARE(
            number(*owner,
                   "SELECT rolconnlimit FROM pg_roles WHERE rolname = ? AND pg_has_role(current_user, oid, "
                   "'MEMBER')",
                   {role}),
            ProgramConfig::memberConnections());
        const QString first = kept();
        QVERIFY(first.startsWith("SCRAM-SHA-256$"));
        QVERIFY(admin.setPassword("王五", "w-2", "w-2"));
        const QString second = kept();
        QVERIFY(!second.isEmpty() && second != first);
        QVERIFY(lets(site.catalog.settings(), catalog, "王五", "w-2"));
        // The member's own change: the role's password, yfmm and the kept verifier together.
        QVERIFY(
            Members(site.run("王五", "w-2").settings, catalog).changePassword("王五", "w-2", "w-3", "w-3"));
        QVERIFY(lets(site.catalog.settings(), catalog, "王五", "w-3"));
        QVERIFY(kept() != second && !kept().isEmpty());
        QVERIFY(PasswordHash::verify(
            "w-3", owner->query("SELECT yfmm FROM yfk WHERE yfname = '王五'")->text(0, "yfmm")));
        // Where the setup login may read the server's own verifiers, both agree.
        if (const QString own = verifier(); !own.isEmpty())
            QCOMPARE(kept(), own);
        QVERIFY(admin.remove("王五"));
        QCOMPARE(kept(), QString());
        QCOMPARE(number(*owner, "SELECT COUNT(*) FROM pg_roles WHERE rolname = ?", {role}), 0);
    }

    void embeddedRestoreWaitsForTheClients()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        for (const auto& [lch, bytes] : someDocuments())
            QVERIFY(site.addDocument(lch, "李四", "张三", "n", QString(), bytes));
        QTemporaryDir files;
        const QString file = files.filePath("lbvelk.backup");
        QCOMPARE(velkadm({"backup", file}).exitCode, 0);
        QVERIFY(site.catalog.connect()->execute("DELETE FROM zjsys"));
        {
            auto client = site.catalog.connect(); // a client that has the catalog open
            QVERIFY(client->query("SELECT COUNT(*) FROM yfk"));
            const Run r = velkadm({"restore", file});
            QCOMPARE(r.exitCode, 1);
            QVERIFY(r.err.startsWith("有客户端正在使用数据库"));
        }
        const Run r = velkadm({"restore", file});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("恢复完成: 3 名成员，3 份公文"));
        auto db = site.catalog.connect();
        QVERIFY(bytesAsSent(*db));
        QCOMPARE(db->query("PRAGMA journal_mode")->rows.first().first().toString(), QStringLiteral("wal"));
        QFile junk(files.filePath("junk"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("no catalog");
        junk.close();
        QCOMPARE(velkadm({"restore", junk.fileName()}).exitCode, 1);
        QVERIFY(bytesAsSent(*db));
        // A file that holds some of the system's tables and not the others is refused as well.
        const QString partial = files.filePath("partial.backup");
        QVERIFY(QFile::copy(file, partial));
        QVERIFY(SqliteConnection::openFile(partial).value()->execute(QStringLiteral("DROP TABLE yfk"), {}));
        const Run cut = velkadm({"restore", partial});
        QCOMPARE(cut.exitCode, 1);
        QVERIFY2(cut.err.startsWith("这个文件不是本系统的备份"), qPrintable(cut.err));
        QVERIFY(bytesAsSent(*db));
    }

    // ---- A setup that stopped part-way ----

    void partWaySetupIsFinished()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        test::PrivateServer server;
        QVERIFY(server.ready());
        auto admin = Connection::open(server.settings, "postgres");
        QVERIFY(admin);
        // A login that may create databases, not roles.
        QVERIFY(admin.value()->execute("CREATE ROLE velk_setup LOGIN CREATEDB PASSWORD 'setup-pw'"));
        QVERIFY(SettingsKey::write({server.settings.ss, "velk_setup", "setup-pw"}));
        Run r = velkadm({"setup"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(lines(r.err).value(0), QStringLiteral("设置数据库权限失败 ！"));
        QVERIFY(admin.value()->execute("ALTER ROLE velk_setup CREATEROLE"));
        r = velkadm({"setup"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("执行完毕 ！"));
        QCOMPARE(r.err, QString());
        QVERIFY(
            lets(server.settings, DefaultCatalog, AdministratorName, ProgramConfig::initialAdminPassword()));
        auto db = Connection::open({server.settings.ss, "velk_setup", "setup-pw"}, DefaultCatalog);
        QCOMPARE(db.value()->query("SELECT COUNT(*) FROM zjszk")->rows.first().first().toInt(), 12);
        QCOMPARE(db.value()->query("SELECT COUNT(*) FROM yfk")->rows.first().first().toInt(), 1);
        QCOMPARE(CatalogLayout::read(*db.value()), CatalogLayout::Current);
        // Complete now: the setup stops at its first step, as always.
        r = velkadm({"setup"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(lines(r.err).value(0), QStringLiteral("数据库可能已存在 ！"));
    }

    void partWayEmbeddedSetupIsFinished()
    {
        TestCatalog catalog(Backend::Sqlite);
        QVERIFY(SettingsKey::write(catalog.settings()));
        // Stopped after the first tables: the catalog, yfk and the administrator, nothing else.
        QVERIFY(Connection::createCatalog(catalog.settings(), catalog.name()));
        {
            auto db = catalog.connect();
            QVERIFY(db->execute(firstReleaseTables(Backend::Sqlite).first()));
            QVERIFY(
                db->execute("INSERT INTO yfk (yfname, yfmm, yfcs, yftime, yfjsj) VALUES (?, ?, 0, ?, ' ')",
                            {AdministratorName, PasswordHash::hash(ProgramConfig::initialAdminPassword()),
                             QDateTime(QDate(2009, 1, 1), QTime(10, 11))}));
            QVERIFY(db->execute("INSERT INTO zjszk (wjlx, wjbh) VALUES ('决定', 0)").kind() !=
                    ErrorKind::NoError);
        }
        Run r = velkadm({"setup"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("执行完毕 ！"));
        auto db = catalog.connect();
        QCOMPARE(db->query("SELECT COUNT(*) FROM yfk")->rows.first().first().toInt(), 1);
        QCOMPARE(db->query("SELECT COUNT(*) FROM zjszk")->rows.first().first().toInt(), 12);
        QCOMPARE(CatalogLayout::read(*db), CatalogLayout::Current);
        // A catalog in use is never taken for one left part-way.
        QVERIFY(db->execute("DROP TABLE velk_layout"));
        QVERIFY(catalog.addMember("张三", "1"));
        r = velkadm({"setup"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(lines(r.err).value(0), QStringLiteral("数据库可能已存在 ！"));
        QVERIFY2(lines(r.err).value(1).contains("数据库已有成员"), qPrintable(r.err));
    }

    // ---- Upgrades of earlier releases' catalogs ----

    void upgradeFirstReleaseEmbedded()
    {
        TestCatalog catalog(Backend::Sqlite);
        QTemporaryDir folder;
        QVERIFY(makeFirstRelease(catalog, Backend::Sqlite, folder.path()));
        QVERIFY(SettingsKey::write(catalog.settings()));
        Run r = velkadm({"member", "list"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err,
                 QStringLiteral("数据库是旧版本建立的（版本 1），请管理员运行 velkadm upgrade 升级 ！"));
        r = velkadm({"upgrade"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("数据库已从版本 1 升级到版本 4 ！"));
        auto db = catalog.connect();
        QCOMPARE(CatalogLayout::read(*db), CatalogLayout::Current);
        // The bytes moved beside their rows, every one as it was.
        QCOMPARE(db->query("SELECT COUNT(*) FROM zjsys WHERE bz IS NOT NULL")->rows.first().first().toInt(),
                 0);
        QCOMPARE(db->query("SELECT COUNT(*) FROM zjsysbz")->rows.first().first().toInt(), 3);
        QVERIFY(bytesAsSent(*db));
        // The members and their passwords stay.
        QCOMPARE(Members(catalog.settings(), catalog.name()).verify("李四", "secret"),
                 Members::Verdict::Match);
        // The catalog checks every title from now on, whoever writes it.
        QVERIFY(!db->execute("INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd) VALUES "
                             "('发件箱', 4, '4_/1_文件.bin', '', '李四', '张三', '通知4', '一般', "
                             "'2026-01-02 03:04', 'n', 'n')")
                     .ok());
        QVERIFY(!db->execute("UPDATE zjsys SET bt = '1_a:b' WHERE lch = 1").ok());
        QCOMPARE(db->query("SELECT COUNT(*) FROM zjsys")->rows.first().first().toInt(), 3);
        r = velkadm({"upgrade"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("数据库已是当前版本（4），无需升级。"));
        QCOMPARE(velkadm({"member", "list"}).exitCode, 0);
    }

    void upgradeBeforeTheRoles()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        TestCatalog catalog(Backend::Postgres);
        QVERIFY(makeFirstRelease(catalog, Backend::Postgres, "/srv/公文"));
        QVERIFY(SettingsKey::write(catalog.settings()));
        // Nobody can log in as a member before: there are no roles.
        QVERIFY(!lets(catalog.settings(), catalog.name(), "张三", "1"));
        // The password the members start on is the administrator's choice; none is refused.
        Run r = velkadm({"upgrade", "--catalog", catalog.name()}, "\n");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QStringLiteral("请输入新密码 ！"));
        auto db = catalog.connect();
        QCOMPARE(CatalogLayout::read(*db), 1);
        r = velkadm({"upgrade", "--catalog", catalog.name()}, "Anfang-42\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(lines(r.out).value(0) == "数据库已从版本 1 升级到版本 4 ！", qPrintable(r.out));
        for (const QString& name : {AdministratorName, QStringLiteral("张三"), QStringLiteral("李四")}) {
            QVERIFY2(lets(catalog.settings(), catalog.name(), name, "Anfang-42"), qPrintable(name));
            QVERIFY(!lets(catalog.settings(), catalog.name(), name, "1"));
        }
        QCOMPARE(CatalogLayout::read(*db), CatalogLayout::Current);
        QCOMPARE(db->query("SELECT COUNT(*) FROM zjsys WHERE bz IS NOT NULL")->rows.first().first().toInt(),
                 0);
        auto recipient = Connection::open(
            Roles::asMember(catalog.settings(), catalog.name(), "张三", "Anfang-42"), catalog.name());
        QVERIFY(recipient);
        QVERIFY(bytesAsSent(*recipient.value()));
        // The rights hold now: the recipient reads no password hash.
        QVERIFY(!recipient.value()->query("SELECT yfmm FROM yfk"));
        r = velkadm({"upgrade", "--catalog", catalog.name()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("数据库已是当前版本（4），无需升级。"));
        // Its backup takes every member's password along.
        QTemporaryDir files;
        QCOMPARE(velkadm({"backup", files.filePath("b"), "--catalog", catalog.name()}).exitCode, 0);
    }

    // An embedded catalog of layout 3 with a row whose title names another document's file, as
    // nothing stopped one there: the upgrade keeps it and its bytes, and the triggers refuse such a
    // title from then on.
    void upgradeLayoutThreeEmbedded()
    {
        TestCatalog catalog(Backend::Sqlite);
        const DatabaseSetup setup(catalog.settings(), catalog.name());
        for (const DatabaseSetup::StepInfo& step : DatabaseSetup::steps())
            QVERIFY2(setup.run(step.step), qPrintable(step.caption));
        auto db = catalog.connect();
        QVERIFY(CatalogLayout::bringUp(*db, catalog.name(), 1, {}, 3));
        QCOMPARE(CatalogLayout::read(*db), 3);
        QVERIFY(catalog.addMember("张三", "1"));
        QVERIFY(catalog.addMember("李四", "secret"));
        const QString insert = QStringLiteral(
            "INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd) VALUES ('发件箱', ?, ?, '', "
            "'李四', '张三', '通知1', '一般', '2026-12-01 08:00', 'n', 'n')");
        QVERIFY(db->execute(insert, {4, QStringLiteral("4_/5_report.txt")}));
        QVERIFY(db->execute("INSERT INTO zjsysbz (lch, bz) VALUES (4, ?)", {QByteArray("false")}));
        QVERIFY(SettingsKey::write(catalog.settings()));
        Run r = velkadm({"upgrade"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("数据库已从版本 3 升级到版本 4 ！"));
        QCOMPARE(CatalogLayout::read(*db), 4);
        QCOMPARE(test::storedBytes(*db, 4), QByteArray("false"));
        QVERIFY(!db->execute(insert, {6, QStringLiteral("6_/7_report.txt")}).ok());
        QVERIFY(db->execute(insert, {6, QStringLiteral("6_report.txt")}));
        QTemporaryDir folder;
        const RunValues zhang = runOf(catalog.settings(), catalog.name(), "张三", "1", folder.path());
        QCOMPARE(Documents::openReceived(zhang, 4, "4_/5_report.txt").kind(), ErrorKind::BadName);
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    // A catalog of layout 3, as the release before made it and its clients used it: members with
    // roles and kept verifiers, documents sent the way those clients sent them, and what its
    // rights let members leave behind (bytes under a number drawn and never sent, a row with a
    // title that names another document's file and no note, the workstation login's own settings).
    void upgradeLayoutThree()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        TestCatalog catalog(Backend::Postgres);
        const QString name = catalog.name();
        const DatabaseSetup setup(catalog.settings(), name);
        for (const DatabaseSetup::StepInfo& step : DatabaseSetup::steps())
            QVERIFY2(setup.run(step.step), qPrintable(step.caption));
        auto owner = catalog.connect();
        QVERIFY(owner);
        QVERIFY(CatalogLayout::bringUp(*owner, name, 1,
                                       {ProgramConfig::initialAdminPassword(), {}, "ws-pw", {}, false}, 3));
        QCOMPARE(CatalogLayout::read(*owner), 3);
        QVERIFY(!CatalogLayout::hasTable(*owner, "velk_stage").value());
        QTemporaryDir folder;
        QVERIFY(owner->execute("INSERT INTO zjzj (cfml) VALUES (?)", {folder.path()}));
        QVERIFY(Members(catalog.settings(), name).add("张三", "1"));
        QVERIFY(Members(catalog.settings(), name).add("李四", "secret"));
        {
            // 李四 changes his password as that release's window did: yfmm, then the role's.
            auto li = Connection::open(Roles::asMember(catalog.settings(), name, "李四", "secret"), name);
            QVERIFY(li);
            QVERIFY(li.value()->inTransaction([&]() -> Status {
                if (const Result<qint64> hash = li.value()->execute(
                        "UPDATE yfk SET yfmm = ? WHERE yfname = ?", {PasswordHash::hash("neu-4"), "李四"});
                    !hash)
                    return Status::from(hash);
                return li.value()->setOwnPassword("neu-4");
            }));
        }
        auto li = Connection::open(Roles::asMember(catalog.settings(), name, "李四", "neu-4"), name);
        QVERIFY(li);
        for (const auto& [lch, bytes] : someDocuments())
            QCOMPARE(sentAsLayoutThree(*li.value(), "李四", "张三", "文件.bin", bytes), lch);
        // A planted file: number 4 titled to write the file of number 5, with no note.
        const qint64 planted = number(*li.value(), "SELECT * FROM velk_advance(?)", {FlowNumberKey});
        QCOMPARE(planted, 4);
        QVERIFY(li.value()->execute(
            "INSERT INTO zjsys_fs (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz) VALUES "
            "('发件箱', 4, '4_/5_report.txt', NULL, '李四', '张三', '通知4', '一般', NULL, 'n', 'n', "
            "'false')"));
        QCOMPARE(sentAsLayoutThree(*li.value(), "李四", "张三", "report.txt", "true"), 5);
        // Bytes under a number drawn and never sent, and a number drawn without any.
        QCOMPARE(number(*li.value(), "SELECT * FROM velk_advance(?)", {FlowNumberKey}), 6);
        QVERIFY(li.value()->execute("INSERT INTO zjsysbz (lch, bz) VALUES (6, 'left')"));
        QCOMPARE(number(*li.value(), "SELECT * FROM velk_advance(?)", {FlowNumberKey}), 7);
        // The workstation login gives itself settings of its own.
        {
            auto ws = Connection::open({catalog.settings().ss, Roles::workstation(name), "ws-pw"}, name);
            QVERIFY(ws);
            QVERIFY(ws.value()->execute("ALTER ROLE CURRENT_USER SET statement_timeout = 1"));
        }
        li.value().reset();
        const qint64 counted = number(*owner, "SELECT SUM(wjbh) FROM zjszk");

        // Before the upgrade: told, and nothing changes.
        QVERIFY(SettingsKey::write(catalog.settings()));
        Run r = velkadm({"check", "--catalog", name});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(problems(r).value(0).startsWith("数据库是旧版本建立的（版本 3）"), qPrintable(r.err));
        RunValues login;
        login.settings = catalog.settings();
        login.catalog = name;
        QStringList names;
        QCOMPARE(LoginData::load(login, names).kind(), ErrorKind::LayoutOlder);
        QCOMPARE(names.size(), 3);
        // Its members' changes would need functions it does not have: no login until the upgrade.
        QCOMPARE(LoginData::logIn(login, "张三", "1").kind(), ErrorKind::LayoutOlder);
        QCOMPARE(number(*owner, "SELECT yfcs FROM yfk WHERE yfname = '张三'"), 0);
        const RunValues zhang = runOf(catalog.settings(), name, "张三", "1", folder.path());
        QCOMPARE(CatalogLayout::read(*owner), 3);

        r = velkadm({"upgrade", "--catalog", name});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("数据库已从版本 3 升级到版本 4 ！"));
        QCOMPARE(CatalogLayout::read(*owner), 4);
        // Every row and every byte as it was; the bytes never sent are gone, and what the staged
        // send replaces.
        auto reader = Connection::open(zhang.settings, name);
        QVERIFY(reader);
        QVERIFY(bytesAsSent(*reader.value()));
        QCOMPARE(test::storedBytes(*reader.value(), 4), QByteArray("false"));
        QCOMPARE(test::storedBytes(*reader.value(), 5), QByteArray("true"));
        QCOMPARE(number(*owner, "SELECT COUNT(*) FROM zjsys"), 5);
        QCOMPARE(number(*owner, "SELECT COUNT(*) FROM zjsys WHERE sm IS NULL"), 1);
        QCOMPARE(number(*owner, "SELECT COUNT(*) FROM zjsysbz"), 5);
        QCOMPARE(number(*owner, "SELECT COUNT(*) FROM zjsysbz WHERE lch = 6"), 0);
        QCOMPARE(number(*owner, "SELECT SUM(wjbh) FROM zjszk"), counted);
        QCOMPARE(number(*owner,
                        "SELECT to_regclass('velk_flow') IS NULL AND to_regclass('zjsys_fs') IS NULL AND "
                        "to_regprocedure('velk_advance(text)') IS NULL"),
                 1);
        QCOMPARE(number(*owner,
                        "SELECT COUNT(*) FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole "
                        "WHERE r.rolname = ?",
                        {Roles::workstation(name)}),
                 0);
        // The columns the windows always fill are NOT NULL now, but for the one an older row
        // leaves empty.
        QCOMPARE(owner
                     ->query("SELECT string_agg(column_name::text, ',' ORDER BY column_name) AS c FROM "
                             "information_schema.columns WHERE table_name = 'zjsys' AND is_nullable = 'YES'")
                     ->text(0, "c"),
                 QStringLiteral("bz,sm"));
        // Every role with its ceiling, the owner a member of each member's.
        QCOMPARE(number(*owner,
                        "SELECT COUNT(*) FROM pg_roles WHERE starts_with(rolname, ?) AND rolconnlimit = ? "
                        "AND pg_has_role(current_user, oid, 'MEMBER')",
                        {Roles::memberPrefix(name), ProgramConfig::memberConnections()}),
                 3);
        QCOMPARE(
            number(*owner, "SELECT rolconnlimit FROM pg_roles WHERE rolname = ?", {Roles::workstation(name)}),
            ProgramConfig::workstationConnections());

        // The members log in with the passwords they had, and work.
        QVERIFY(lets(catalog.settings(), name, "李四", "neu-4"));
        QVERIFY(!lets(catalog.settings(), name, "李四", "secret"));
        QCOMPARE(LoginData::logIn(login, "张三", "1"), LoginData::Verdict::Match);
        const RunValues liRun = runOf(catalog.settings(), name, "李四", "neu-4", folder.path());
        const QString file = folder.filePath("回复.doc");
        const QByteArray reply = test::writeRandomFile(file, 200 * 1024, 7);
        const Result<int> sent =
            Documents::send(zhang, {"李四", file, "通知", "一般", QStringLiteral("回复")});
        QVERIFY2(sent, qPrintable(sent.error()));
        QCOMPARE(sent.value(), 8);
        QVERIFY(QFile::remove(file));
        const Result<QString> opened = Documents::openReceived(liRun, 8, "8_回复.doc");
        QVERIFY2(opened, qPrintable(opened.error()));
        QFile back(opened.value());
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(sha(back.readAll()), reply);
        // The planted title writes no file; the real document is read as itself.
        QCOMPARE(Documents::openReceived(zhang, 4, "4_/5_report.txt").kind(), ErrorKind::BadName);
        QVERIFY(!QFileInfo::exists(folder.filePath("5_report.txt")));
        const Result<QString> real = Documents::openReceived(zhang, 5, "5_report.txt");
        QVERIFY2(real, qPrintable(real.error()));
        QFile five(real.value());
        QVERIFY(five.open(QIODevice::ReadOnly));
        QCOMPARE(five.readAll(), QByteArray("true"));

        // What layout 3 let a member do is refused now, and changes nothing.
        auto hostile = Connection::open(liRun.settings, name);
        QVERIFY(hostile);
        const qint64 drawn = number(*owner, "SELECT SUM(wjbh) FROM zjszk");
        // Each refused by the server itself: the step is gone, or the member holds no such right.
        const QList<std::pair<QString, QString>> attacks = {
            {"SELECT * FROM velk_advance('流程号')", "does not exist"},
            {"INSERT INTO zjsys_fs (lx, lch, bt) VALUES ('发件箱', 9, '9_/1_x')", "does not exist"},
            {"UPDATE zjszk SET wjbh = 32767", "permission denied"},
            {"LOCK TABLE zjsys IN ACCESS EXCLUSIVE MODE", "permission denied"},
            {"SELECT lch FROM zjsys WHERE fjr = '李四' FOR UPDATE", "permission denied"},
            {"UPDATE zjsys SET yd = NULL WHERE fjr = '李四'", "permission denied"},
            {"DELETE FROM zjsys WHERE fjr = '李四'", "permission denied"},
            {"UPDATE yfk SET yfcs = 999 WHERE yfname = '李四'", "permission denied"},
        };
        for (const auto& [attack, refused] : attacks) {
            const QString said = refusal(*hostile.value(), attack);
            QVERIFY2(said.contains(refused), qPrintable(attack + ": " + said));
        }
        QVERIFY2(refusal(*owner,
                         "INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd) VALUES "
                         "('发件箱', 9, '9_/1_x.txt', '', '李四', '张三', '通知9', '一般', now(), 'n', 'n')")
                     .contains("a title is its own flow number"),
                 "the table takes no false title from any writer");
        QCOMPARE(number(*owner, "SELECT SUM(wjbh) FROM zjszk"), drawn);
        QCOMPARE(number(*owner, "SELECT COUNT(*) FROM zjsys"), 6);
        QCOMPARE(number(*owner, "SELECT yfcs FROM yfk WHERE yfname = '李四'"), 0);
        QCOMPARE(number(*owner, "SELECT COUNT(*) FROM zjsys WHERE yd IS NULL"), 0);

        r = velkadm({"upgrade", "--catalog", name});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("数据库已是当前版本（4），无需升级。"));

        // Its backup, restored on another server, brings every row back as it was, the planted
        // one too, and the members in with their passwords.
        QTemporaryDir files;
        const QString backup = files.filePath("lbvelk.backup");
        QCOMPARE(velkadm({"backup", backup, "--catalog", name}).exitCode, 0);
        test::PrivateServer second;
        QVERIFY(second.ready());
        const QStringList env = administratorOf(second, files.filePath("second"));
        QVERIFY(!env.isEmpty());
        r = velkadm({"restore", backup, "--catalog", name}, {}, env);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("恢复完成: 3 名成员，6 份公文"));
        auto restored = Connection::open(Roles::asMember(second.settings, name, "张三", "1"), name);
        QVERIFY(restored);
        QVERIFY(bytesAsSent(*restored.value()));
        QCOMPARE(test::storedBytes(*restored.value(), 4), QByteArray("false"));
        QCOMPARE(number(*restored.value(), "SELECT COUNT(*) FROM zjsys WHERE sm IS NULL"), 1);
        QVERIFY(lets(second.settings, name, "李四", "neu-4"));
        Connection::dropCatalog(second.settings, name);
    }
};

VELK_TEST_MAIN(TestAdministration)
#include "test_administration.moc"
