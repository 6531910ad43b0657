/*
 * Puts a catalog under load from many real processes at once and then checks the database for
 * lost, doubled or mixed-up documents. One test lets several senders write at the same time; the
 * other adds fifty polling notifiers beside them and compares what each announced with what the
 * tables hold. The data functions set the backend, the senders and the documents, and soakFactor()
 * scales the documents and the wait for the senders. Each test starts its processes, waits for
 * their exit and only then compares the results. The programs to run are named by LOAD_SENDER and
 * LOAD_NOTIFIER.
 */
#include "store/Connection.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QSet>

using namespace velk;
using test::TestSite;

namespace {
// The soak run (scripts/test --soak) sends ten times as much.
int soakFactor()
{
    // An unset variable or one that is no number reads as 0 and gives the factor 1; any positive
    // number gives 10, so 200 documents become 2000.
    return qEnvironmentVariableIntValue("VELK_SOAK") > 0 ? 10 : 1;
}
} // namespace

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
        QTest::newRow("odbc") << Backend::Odbc << 8 << 100;
    }
    void concurrentSenders()
    {
        VELK_FETCH_BACKEND();
        QFETCH(int, clients);
        QFETCH(int, documents);
        documents *= soakFactor();
        TestSite site(backend);
        QVERIFY(site.ready);
        // Each client sends a file of its own, so that every stored document can be traced back.
        QList<QByteArray> contents;
        // The test object is the parent of these processes, so an early return from a failed check
        // leaks none of them.
        QList<QProcess*> running;
        const QStringList members = {"张三", "李四"};
        for (int c = 0; c < clients; ++c) {
            // Client 3 gets "client 3 " two hundred times, 1800 bytes, a text that no other client
            // sends.
            contents << QByteArray("client %1 ").replace("%1", QByteArray::number(c)).repeated(200);
            const QString file = site.filePath(QStringLiteral("client%1.txt").arg(c));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents.last());
            f.close();
            auto* p = new QProcess(this);
            // Each sender as the member's own role, under the server's rules where it has them.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The password has to follow the same parity as members.at(c % 2) below: even clients
            // log in as 张三, odd ones as 李四, and each sends to the other.
            env.insert("LOAD_MEMBER_PASSWORD", c % 2 ? "secret" : "1");
            p->setProcessEnvironment(env);
            p->start(qEnvironmentVariable("LOAD_SENDER"),
                     {site.catalog.settings().ss, site.catalog.name(), members.at(c % 2),
                      members.at((c + 1) % 2), QString::number(documents), file});
            running << p;
        }
        // All processes are already running here, so waiting for them one by one does not
        // serialise the load. Each wait allows four minutes, or forty in a soak run.
        for (QProcess* p : running) {
            QVERIFY(p->waitForFinished(240000 * soakFactor()));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
            QCOMPARE(QString::fromUtf8(p->readAllStandardOutput()).trimmed(),
                     QStringLiteral("%1 0").arg(documents));
        }

        const int total = clients * documents;
        auto db = site.catalog.connect();
        // Under the server's rules every stage went into its sender's one row: no bytes are left
        // without one.
        if (backend == Backend::Postgres) {
            QCOMPARE(db->query("SELECT count(*) FROM velk_stage")->rows.first().first().toInt(), 0);
            QCOMPARE(db->query("SELECT count(*) FROM zjsysbz WHERE lch NOT IN (SELECT lch FROM zjsys)")
                         ->rows.first()
                         .first()
                         .toInt(),
                     0);
        }
        // Ordering by lch lets row i be compared with number i + 1; the row count is checked first
        // so that the loop asks for no missing row.
        const Result<QueryResult> rows = db->query("SELECT lch, bt, wjlx FROM zjsys ORDER BY lch");
        QCOMPARE(rows->rowCount(), total);
        QSet<QString> typeNumbers;
        for (int i = 0; i < total; ++i) {
            // Flow numbers distinct and without gaps.
            QCOMPARE(rows->value(i, "lch").toInt(), i + 1);
            const QString wjlx = rows->text(i, "wjlx");
            QVERIFY2(!typeNumbers.contains(wjlx), qPrintable(wjlx));
            typeNumbers << wjlx;
            const QString title = rows->text(i, "bt");
            // The sender is recovered from the title: "client3.txt" is cut to "3.txt" and then to
            // "3", which picks contents.at(3).
            const int client = title.section("client", 1).section('.', 0, 0).toInt();
            QCOMPARE(test::storedBytes(*db, i + 1), contents.at(client));
        }
        QCOMPARE(
            db->query("SELECT wjbh FROM zjszk WHERE wjlx = ?", {FlowNumberKey})->value(0, "wjbh").toInt(),
            total);
        // How many documents fall to each of the two types is left open; only the sum of their
        // counters has to match the total.
        QCOMPARE(db->query("SELECT wjbh FROM zjszk WHERE wjlx = ?", {QStringLiteral("通知")})
                         ->value(0, "wjbh")
                         .toInt() +
                     db->query("SELECT wjbh FROM zjszk WHERE wjlx = ?", {QStringLiteral("报告")})
                         ->value(0, "wjbh")
                         .toInt(),
                 total);
    }

    void notifiersWhileSending_data()
    {
        test::addBackendColumn();
        QTest::addColumn<int>("senders");
        QTest::addColumn<int>("documents");
        QTest::newRow("postgres") << Backend::Postgres << 4 << 150;
        QTest::newRow("sqlite") << Backend::Sqlite << 2 << 100;
        QTest::newRow("odbc") << Backend::Odbc << 4 << 100;
    }
    // Fifty members tick at once while documents keep arriving: each is told of every document
    // addressed to it exactly once.
    void notifiersWhileSending()
    {
        VELK_FETCH_BACKEND();
        QFETCH(int, senders);
        QFETCH(int, documents);
        documents *= soakFactor();
        constexpr int Recipients = 50;
        TestSite site(backend);
        QVERIFY(site.ready);
        const QString file = site.filePath(QStringLiteral("公文.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("notice");
        f.close();
        // Only the path is handed out now. The file must not exist until the senders are done, as
        // its appearance tells the notifiers to end.
        const QString stopFile = site.filePath(QStringLiteral("stop"));
        const QString ss = site.catalog.settings().ss;

        QStringList recipients;
        QList<QProcess*> notifiers;
        auto members = site.catalog.connect();
        QVERIFY(members);
        for (int r = 0; r < Recipients; ++r) {
            recipients << QStringLiteral("收件人%1").arg(r, 2, 10, QLatin1Char('0'));
            // Members in all but a password nobody types: documents go only to members.
            QVERIFY(members->execute(
                QStringLiteral(
                    "INSERT INTO yfk (yfname, yfmm, yfcs, yftime, yfjsj) VALUES (?, ?, 0, ?, '  ')"),
                {recipients.last(), QStringLiteral("-"), QDateTime(QDate(2009, 1, 1), QTime(0, 0))}));
            auto* p = new QProcess(this);
            p->start(qEnvironmentVariable("LOAD_NOTIFIER"),
                     {ss, site.catalog.name(), recipients.last(), stopFile});
            notifiers << p;
        }
        QList<QProcess*> sending;
        // The list is rotated by seven for each sender: sender 2 begins with 收件人14 and wraps round
        // to 收件人13, so all fifty names stay in it.
        for (int s = 0; s < senders; ++s) {
            // Each sender starts its round at another recipient.
            const QStringList order = recipients.mid(s * 7) + recipients.mid(0, s * 7);
            auto* p = new QProcess(this);
            p->start(qEnvironmentVariable("LOAD_SENDER"),
                     {ss, site.catalog.name(), QStringLiteral("张三"), order.join(','),
                      QString::number(documents), file});
            sending << p;
        }
        // Every sender must have ended before the stop file appears, or a notifier could quit with
        // documents still to come.
        for (QProcess* p : sending) {
            QVERIFY(p->waitForFinished(240000 * soakFactor()));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        QFile stop(stopFile);
        QVERIFY(stop.open(QIODevice::WriteOnly));
        stop.close();

        auto db = site.catalog.connect();
        int ticks = 0;
        int announcedInAll = 0;
        // A notifier prints its ticks and its failed ticks on the first line and one document
        // number on each line after it, for example "12 0", then "5", then "9".
        for (int r = 0; r < Recipients; ++r) {
            QProcess* p = notifiers.at(r);
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitCode(), 0);
            const QStringList lines =
                QString::fromUtf8(p->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            QVERIFY(!lines.isEmpty());
            // Summed over all notifiers: the last check wants more than 150 in total, an average
            // of over three, not a minimum for each one.
            ticks += lines.first().section(' ', 0, 0).toInt();
            // A failed tick is silent and tried again; none should fail under this load.
            QVERIFY2(lines.first().section(' ', 1, 1) == "0", p->readAllStandardError().constData());
            QList<int> announced;
            for (const QString& line : lines.mid(1))
                announced << line.toInt();
            // A repeated number makes the set smaller than the list: 5, 5, 9 gives 2 against 3.
            const QSet<int> once(announced.cbegin(), announced.cend());
            QVERIFY2(once.size() == announced.size(),
                     qPrintable(recipients.at(r) + " announced a document twice"));
            QSet<int> addressed;
            const Result<QueryResult> rows =
                db->query("SELECT lch FROM zjsys WHERE sjr = ?", {recipients.at(r)});
            for (const QVariantList& row : rows->rows)
                addressed << row.first().toInt();
            // Equality works both ways: a missed document fails, and so does one that was
            // addressed to somebody else.
            QCOMPARE(once, addressed);
            announcedInAll += announced.size();
        }
        // The loop compares each recipient only with its own rows; the grand total also shows that
        // no document was lost on its way into the table.
        QCOMPARE(announcedInAll, senders * documents);
        QCOMPARE(db->query("SELECT COUNT(*) FROM zjsys WHERE zd = 'n'")->rows.first().first().toInt(), 0);
        // The recipients really polled while the documents arrived, not only at the end.
        QVERIFY2(ticks > 3 * Recipients, qPrintable(QString::number(ticks)));
    }
};

VELK_TEST_MAIN(TestLoad)
#include "test_load.moc"
