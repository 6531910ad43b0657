#include "core/DatabaseSetup.h"
#include "core/Documents.h"
#include "core/Members.h"
#include "store/Connection.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <atomic>
#include <thread>

using namespace velk;

namespace {

// A primary and its synchronous streaming standby, of this test's own.
class ServerPair final
{
public:
    ServerPair()
    {
        QProcess p;
        p.start(script(), {QStringLiteral("pair"), dir()});
        p.waitForFinished(180000);
        const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(' ');
        if (p.exitCode() == 0 && parts.size() == 3) {
            primary = parts.at(0);
            standby = parts.at(1);
            password = parts.at(2);
        }
    }
    ~ServerPair() { QProcess::execute(script(), {QStringLiteral("stop-all"), dir()}); }

    bool run(const char* what) const
    {
        return QProcess::execute(script(), {QString::fromLatin1(what), dir()}) == 0;
    }
    ConnectionSettings settings(const QString& server) const
    {
        return {server, QStringLiteral("velk_fault"), password};
    }

    QString primary;
    QString standby;
    QString password;

private:
    static QString script() { return QStringLiteral(VELK_TESTS_DIR "/private_pg.sh"); }
    QString dir() const { return m_base.filePath(QStringLiteral("pair")); }
    QTemporaryDir m_base;
};

} // namespace

class TestFailover final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The standby is listed first; the primary dies while members send, the standby is promoted,
    // and they go on without a restart: no send ever went to the standby, every document a sender
    // was told of is on the promoted server, whole, and no flow number was issued twice.
    void promotedStandbyTakesOver()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        ServerPair pair;
        QVERIFY(!pair.primary.isEmpty());
        const QString both = QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(pair.standby, pair.primary);
        RunValues run;
        run.settings = pair.settings(both);
        run.catalog = DefaultCatalog;
        run.yfnam = QStringLiteral("张三");
        // The setup runs once, on the primary; the clients list the standby first.
        QVERIFY(DatabaseSetup(pair.settings(QStringLiteral("127.0.0.1:") + pair.primary))
                    .runAll([](const Message&) {}));
        const ConnectionSettings standbyOnly = pair.settings(QStringLiteral("127.0.0.1:") + pair.standby);
        QTRY_VERIFY_WITH_TIMEOUT(Connection::open(standbyOnly).ok(), 30000);
        const Members members(run.settings);
        QCOMPARE(members.add(QStringLiteral("张三"), QStringLiteral("1")).kind(), ErrorKind::NoError);
        QCOMPARE(members.add(QStringLiteral("李四"), QStringLiteral("1")).kind(), ErrorKind::NoError);
        // The standby has it all, and takes no change itself.
        QVERIFY(!Connection::open(standbyOnly).value()->execute(QStringLiteral("DELETE FROM zjzj")));

        QTemporaryDir files;
        const QString file = files.filePath(QStringLiteral("公文.bin"));
        const QByteArray hash = test::writeRandomFile(file, 200 * 1024, 3);

        QMutex lock;
        QList<int> confirmed;
        QStringList errors;
        std::atomic<bool> stop{false};
        std::atomic<bool> promoted{false};
        std::atomic<int> afterPromotion{0};
        const auto sender = [&](const QString& member, const QString& to) {
            RunValues mine = run;
            mine.yfnam = member;
            while (!stop.load()) {
                const Result<int> r = Documents::send(
                    mine, {to, file, QStringLiteral("通知"), QStringLiteral("一般"), QStringLiteral("请阅")});
                QMutexLocker locked(&lock);
                if (r.ok()) {
                    confirmed << r.value();
                    if (promoted.load())
                        ++afterPromotion;
                } else {
                    errors << r.error();
                    locked.unlock();
                    QThread::msleep(50);
                }
            }
        };
        std::thread a(sender, QStringLiteral("张三"), QStringLiteral("李四"));
        std::thread b(sender, QStringLiteral("李四"), QStringLiteral("张三"));
        const auto confirmedCount = [&] {
            QMutexLocker locked(&lock);
            return confirmed.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(confirmedCount() >= 20, 60000);
        QVERIFY(pair.run("stop")); // the primary, at once
        QThread::msleep(500);      // the members send on against a dead primary for a moment
        QVERIFY(pair.run("promote"));
        promoted = true;
        QTRY_VERIFY_WITH_TIMEOUT(afterPromotion.load() >= 20, 60000);
        stop = true;
        a.join();
        b.join();

        // What failed failed for want of a server that takes changes ("session is read-only" is
        // the standby turned away at the connection), never on a standby that took a statement.
        QVERIFY(!errors.isEmpty());
        for (const QString& e : std::as_const(errors))
            QVERIFY2(!e.contains(QLatin1String("read-only transaction")), qPrintable(e));
        auto db = Connection::open(standbyOnly);
        QVERIFY(db);
        const Result<QueryResult> stored =
            db.value()->query(QStringLiteral("SELECT lch, octet_length(bz) FROM zjsys_bytes ORDER BY lch"));
        QVERIFY(stored);
        QList<int> numbers;
        for (const QVariantList& row : stored->rows) {
            numbers << row.at(0).toInt();
            QCOMPARE(row.at(1).toLongLong(), 200 * 1024);
        }
        QCOMPARE(QSet<int>(numbers.cbegin(), numbers.cend()).size(), numbers.size());
        QCOMPARE(QSet<int>(confirmed.cbegin(), confirmed.cend()).size(), confirmed.size());
        for (const int lch : std::as_const(confirmed))
            QVERIFY2(numbers.contains(lch), qPrintable(QStringLiteral("flow number %1 lost").arg(lch)));
        const QString out = files.filePath(QStringLiteral("out.bin"));
        QVERIFY(db.value()->extractDocumentToFile(confirmed.first(), out));
        QCOMPARE(test::fileHash(out), hash);
    }
};

VELK_TEST_MAIN(TestFailover)
#include "test_failover.moc"
