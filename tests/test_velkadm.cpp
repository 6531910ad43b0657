#include "shared/Connection.h"
#include "shared/ConnectionSettings.h"
#include "shared/PasswordHash.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace velk;
using test::TestCatalog;
using test::TestSite;

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

QProcess* start(const QStringList& args, const QByteArray& input)
{
    auto* p = new QProcess;
    p->start(qEnvironmentVariable("VELKADM"), args);
    p->write(input);
    p->closeWriteChannel();
    return p;
}

Run finish(QProcess* p)
{
    Run r;
    if (!p->waitForFinished(60000))
        p->kill();
    r.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    r.out = QString::fromUtf8(p->readAllStandardOutput()).trimmed();
    r.err = QString::fromUtf8(p->readAllStandardError()).trimmed();
    delete p;
    return r;
}

Run velkadm(const QStringList& args, const QByteArray& input = {})
{
    return finish(start(args, input));
}

} // namespace

class TestVelkadm final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFile::exists(qEnvironmentVariable("VELKADM"))); }
    void init() { QFile::remove(SettingsKey::filePath()); }

    void settingsWritesTheKey()
    {
        const Run r = velkadm({"settings", "--server", " db1:5432 ", "--login", " sa "}, "  p;w=' d  \n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("设置完成 !"));
        QCOMPARE(SettingsKey::read(), (ConnectionSettings{"db1:5432", "sa", "p;w=' d"}));
        // The password never shows on the command line, so it never shows in the process list.
        QFile file(SettingsKey::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("p;w="));
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addRow("nothing") << QStringList();
        QTest::addRow("unknown") << QStringList{"frobnicate"};
        QTest::addRow("server without value") << QStringList{"settings", "--server"};
        QTest::addRow("member without name") << QStringList{"member", "add"};
        QTest::addRow("catalog without value") << QStringList{"setup", "--catalog"};
    }
    void badUsage()
    {
        QFETCH(QStringList, args);
        const Run r = velkadm(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains(QStringLiteral("用法")));
        QVERIFY(!QFile::exists(SettingsKey::filePath()));
    }

    void setup_data() { test::addBackends(); }
    void setup()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        QVERIFY(SettingsKey::write(catalog.settings()));
        Run r = velkadm({"setup", "--catalog", catalog.name()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("执行完毕 ！"));
        QCOMPARE(r.err, QString());
        auto db = catalog.connect();
        QVERIFY(db);
        QCOMPARE(db->query("SELECT * FROM zjszk")->rowCount(), 12);
        db.reset();

        r = velkadm({"setup", "--catalog", catalog.name()});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QStringLiteral("数据库可能已存在 ！"));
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
        QCOMPARE(site.catalog.connect()->query("SELECT cfml FROM zjzj")->text(0, "cfml"), site.folder());
    }

    void setupWithoutSettingsFails()
    {
        const Run r = velkadm({"setup"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QStringLiteral("数据库可能已存在 ！"));
    }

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
            const auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s: %s", tag, what) << b;
            };
            row("plain") << "张三" << QByteArray("pw\n") << 0 << "加入成功 ！"
                         << "张三";
            row("trimmed") << "  李四 " << QByteArray("  pw 1  \n") << 0 << "加入成功 ！"
                           << "李四";
            row("five Chinese") << "一二三四五" << QByteArray("x\n") << 0 << "加入成功 ！"
                                << "一二三四五";
            row("ten letters") << "abcdefghij" << QByteArray("x\n") << 0 << "加入成功 ！"
                               << "abcdefghij";
            row("quotes kept") << "o'k;--" << QByteArray("x\n") << 0 << "加入成功 ！"
                               << "o'k;--";
            row("six Chinese") << "一二三四五六" << QByteArray("x\n") << 1
                               << "用户名不能超过5个汉字或10个字母 ！"
                               << "";
            row("eleven letters") << "abcdefghijk" << QByteArray("x\n") << 1
                                  << "用户名不能超过5个汉字或10个字母 ！"
                                  << "";
            row("not storable") << "a😀" << QByteArray("x\n") << 1 << "用户名含有不能保存的字符 ！"
                                << "";
            row("blank name") << "   " << QByteArray("x\n") << 1 << "请输入用户名 ！"
                              << "";
            row("blank password") << "王五" << QByteArray("   \n") << 1 << "请输入密码 ！"
                                  << "";
            row("no password") << "王五" << QByteArray() << 1 << "请输入密码 ！"
                               << "";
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
        QCOMPARE(exitCode == 0 ? r.out : r.err, message);

        auto db = catalog.connect();
        const Result<QueryResult> q = db->query("SELECT * FROM yfk");
        QCOMPARE(q->rowCount(), stored.isEmpty() ? 1 : 2);
        if (stored.isEmpty())
            return;
        QCOMPARE(q->text(1, "yfname"), stored);
        QVERIFY(PasswordHash::verify(QString::fromUtf8(password).trimmed(), q->text(1, "yfmm")));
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

    void concurrentAddsOfOneNameGiveOneMember_data() { test::addBackends(); }
    void concurrentAddsOfOneNameGiveOneMember()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        QVERIFY(catalog.setUp());
        QVERIFY(SettingsKey::write(catalog.settings()));
        QList<QProcess*> running;
        for (int i = 0; i < 6; ++i)
            running << start({"member", "add", "赵六", "--catalog", catalog.name()}, "pw\n");
        int added = 0;
        int refused = 0;
        for (QProcess* p : running) {
            const Run r = finish(p);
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
        const QStringList lines = r.err.split(u'\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), listConnectionFailed().text);
        QVERIFY2(lines.at(1).contains(empty.path()), qPrintable(lines.at(1)));
    }
};

VELK_TEST_MAIN(TestVelkadm)
#include "test_velkadm.moc"
