#include "Connection.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QSet>

using namespace velk;
using test::TestSite;

class TestLoad final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void concurrentSenders_data()
    {
        test::addBackendColumn();
        QTest::addColumn<int>("clients");
        QTest::addColumn<int>("documents");
        QTest::newRow("postgres") << Backend::Postgres << 8 << 200;
        QTest::newRow("sqlite") << Backend::Sqlite << 4 << 100;
    }
    void concurrentSenders()
    {
        VELK_FETCH_BACKEND();
        QFETCH(int, clients);
        QFETCH(int, documents);
        TestSite site(backend);
        QVERIFY(site.ready);
        // Each client sends a file of its own, so that every stored document can be traced back.
        QList<QByteArray> contents;
        QList<QProcess*> running;
        const QStringList members = {"张三", "李四"};
        for (int c = 0; c < clients; ++c) {
            contents << QByteArray("client %1 ").replace("%1", QByteArray::number(c)).repeated(200);
            const QString file = site.filePath(QStringLiteral("client%1.txt").arg(c));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents.last());
            f.close();
            auto* p = new QProcess(this);
            p->start(qEnvironmentVariable("LOAD_SENDER"),
                     {site.catalog.settings().ss, site.catalog.name(), members.at(c % 2),
                      members.at((c + 1) % 2), QString::number(documents), file});
            running << p;
        }
        for (QProcess* p : running) {
            QVERIFY(p->waitForFinished(240000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
            QCOMPARE(QString::fromUtf8(p->readAllStandardOutput()).trimmed(),
                     QStringLiteral("%1 0").arg(documents));
        }

        const int total = clients * documents;
        auto db = site.catalog.connect();
        const Result<QueryResult> rows = db->query("SELECT lch, bt, wjlx, bz FROM zjsys ORDER BY lch");
        QCOMPARE(rows->rowCount(), total);
        QSet<QString> typeNumbers;
        for (int i = 0; i < total; ++i) {
            // Flow numbers distinct and without gaps.
            QCOMPARE(rows->value(i, "lch").toInt(), i + 1);
            const QString wjlx = rows->text(i, "wjlx");
            QVERIFY2(!typeNumbers.contains(wjlx), qPrintable(wjlx));
            typeNumbers << wjlx;
            const QString title = rows->text(i, "bt");
            const int client = title.section("client", 1).section('.', 0, 0).toInt();
            QCOMPARE(rows->value(i, "bz").toByteArray(), contents.at(client));
        }
        QCOMPARE(
            db->query("SELECT wjbh FROM zjszk WHERE wjlx = ?", {FlowNumberKey})->value(0, "wjbh").toInt(),
            total);
        QCOMPARE(db->query("SELECT wjbh FROM zjszk WHERE wjlx = ?", {QStringLiteral("通知")})
                         ->value(0, "wjbh")
                         .toInt() +
                     db->query("SELECT wjbh FROM zjszk WHERE wjlx = ?", {QStringLiteral("报告")})
                         ->value(0, "wjbh")
                         .toInt(),
                 total);
    }
};

VELK_TEST_MAIN(TestLoad)
#include "test_load.moc"
