#include "base/ConnectionSettings.h"
#include "base/PasswordHash.h"
#include "base/ProgramConfig.h"
#include "core/CatalogLayout.h"
#include "core/LoginData.h"
#include "store/Connection.h"
#include "store/Roles.h"
#include "tests/support/TestSupport.h"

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

Run velkadm(const QStringList& args, const QByteArray& input = {}, const QStringList& env = {})
{
    return test::runVelkadm(args, input, env);
}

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
        }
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
        const QString home = files.filePath("second");
        QDir().mkpath(home);
        const QStringList env{"XDG_CONFIG_HOME=" + home};
        QCOMPARE(velkadm({"settings", "--server", second.settings.ss, "--login", second.settings.cc},
                         second.settings.mm.toUtf8() + "\n", env)
                     .exitCode,
                 0);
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
        QVERIFY(!member.value()->query("SELECT yfmm FROM yfk"));
        // Never over a catalog that is there.
        r = velkadm({"restore", file, "--catalog", catalog}, {}, env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.startsWith("服务器上已有这个数据库或它的角色，未恢复 ！"));
        Connection::dropCatalog(second.settings, catalog);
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
};

VELK_TEST_MAIN(TestAdministration)
#include "test_administration.moc"
