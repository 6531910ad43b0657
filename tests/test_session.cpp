// The window's one session: new documents pushed to it on PostgreSQL and SQLite (at most one tick
// a second however many arrive, the timer still there for what no push tells), one connection
// per running client, and the SQLite send that returns at its commit.

#include "core/ClientSession.h"
#include "core/Documents.h"
#include "store/Connection.h"
#include "store/Roles.h"
#include "store/SqliteConnection.h"
#include "tests/support/TestSupport.h"
#include "velk/documents/DocumentLists.h"
#include "velk/documents/ListPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

using namespace velk;
using test::youHave;

namespace {

qsizetype announcements(const test::RecordingMessageBoxes& messages)
{
    qsizetype count = 0;
    for (const Message& m : messages.shown)
        if (m.text.startsWith(QStringLiteral("你有 ")))
            ++count;
    return count;
}

// The window's own timer stops, so that only a push can bring a tick about.
void stopTimer(const test::TestWindow& w)
{
    w.find<QTimer>(QStringLiteral("Tr1"))->stop();
}

Result<int> send(const RunValues& from, const QString& to, const QString& file)
{
    return Documents::send(from, {to, file, QStringLiteral("通知"), QStringLiteral("一般"), {}});
}

// The backends that push new documents to the window.
void pushingBackends()
{
    QTest::addColumn<Backend>("backend");
    QTest::newRow("sqlite") << Backend::Sqlite;
    QTest::newRow("postgres") << Backend::Postgres;
}

qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size();
}

} // namespace

class TestSession final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<Backend>(); }

    // Another member's send reaches the window at its commit, without the timer; on SQL Server
    // only the timer tells.
    void aSendIsAnnouncedWithoutTheTimer_data() { test::addBackends(); }
    void aSendIsAnnouncedWithoutTheTimer()
    {
        VELK_FETCH_BACKEND();
        test::TestSite site(backend);
        QVERIFY(site.ready);
        test::TestWindow w(site.run("张三"));
        stopTimer(w);
        const QString file = site.filePath("报告.doc");
        test::writeRandomFile(file, 5000);
        const Result<int> sent = send(site.run("李四"), "张三", file);
        QVERIFY2(sent.ok(), qPrintable(sent.error()));
        if (backend == Backend::Odbc) {
            // Nothing to wait for but the time a push would have taken.
            QTest::qWait(2 * ClientSession::ChangeLookMs + 1500);
            QCOMPARE(announcements(w.messages), 0);
            w.main.checkNewDocuments();
        }
        QTRY_COMPARE_WITH_TIMEOUT(announcements(w.messages), 1, 5000);
        QCOMPARE(w.messages.shown.last().text, youHave(1));
        QCOMPARE(w.visiblePanels(), QStringList{"Fsjx"});
        QCOMPARE(site.flowNumbers("WHERE zd = 'y'"), QList<int>{sent.value()});

        // The next one too, and the first is never announced again.
        const Result<int> again = send(site.run("李四"), "张三", file);
        QVERIFY(again.ok());
        if (backend == Backend::Odbc)
            w.main.checkNewDocuments();
        QTRY_COMPARE_WITH_TIMEOUT(announcements(w.messages), 2, 5000);
        QCOMPARE(w.messages.shown.last().text, youHave(1));
        // Time for a wrong second announcement to show, were there one.
        QTest::qWait(1500);
        QCOMPARE(announcements(w.messages), 2);
    }

    // However many notifications come, the window asks at most once a second, and a flood with
    // nothing in it for the member shows nothing.
    void aFloodGivesOneTickASecond_data() { pushingBackends(); }
    void aFloodGivesOneTickASecond()
    {
        VELK_FETCH_BACKEND();
        test::TestSite site(backend);
        QVERIFY(site.ready);
        test::TestWindow w(site.run("张三"));
        stopTimer(w);
        QList<qint64> ticks;
        QElapsedTimer clock;
        clock.start();
        connect(&w.main, &MainWindow::newDocumentsChecked, this, [&] { ticks << clock.elapsed(); });

        // Another client commits every 10 ms: notifications on the member's channel on PostgreSQL,
        // changes of the catalog on SQLite.
        auto other = site.catalog.connect();
        const QString channel = Roles::member(site.catalog.name(), "张三");
        int commits = 0;
        QTimer flood;
        flood.setInterval(10);
        connect(&flood, &QTimer::timeout, this, [&] {
            const bool done =
                backend == Backend::Postgres
                    ? other->query("SELECT pg_notify(?, '')", {channel}).ok()
                    : other->execute("UPDATE yfk SET yfcs = yfcs + 1 WHERE yfname = '李四'").ok();
            commits += done ? 1 : 0;
        });
        flood.start();
        // The flood lasts three seconds of the window's own event loop.
        QTest::qWait(3000);
        flood.stop();
        QTest::qWait(1500);
        QVERIFY2(commits > 100, qPrintable(QString::number(commits)));
        QVERIFY2(ticks.size() >= 2 && ticks.size() <= 5, qPrintable(QString::number(ticks.size())));
        for (qsizetype i = 1; i < ticks.size(); ++i)
            QVERIFY2(ticks.at(i) - ticks.at(i - 1) >= 950,
                     qPrintable(QStringLiteral("%1 ms between ticks").arg(ticks.at(i) - ticks.at(i - 1))));
        QCOMPARE(announcements(w.messages), 0);
    }

    // What no push tells, the timer still finds: on PostgreSQL a row stored without the send's own
    // statement (a catalog whose server forwards nothing), on SQLite a commit of the window's own
    // session, which its change counter does not count.
    void aLostNotificationIsAnnouncedByTheTimer_data() { pushingBackends(); }
    void aLostNotificationIsAnnouncedByTheTimer()
    {
        VELK_FETCH_BACKEND();
        test::TestSite site(backend);
        QVERIFY(site.ready);
        test::TestWindow w(site.run("张三"));
        QVERIFY(w.find<QTimer>("Tr1")->isActive());
        if (backend == Backend::Postgres) {
            QVERIFY(site.addDocument(7, "李四", "张三"));
        } else {
            const QString file = site.filePath("自己.doc");
            test::writeRandomFile(file, 3000);
            QVERIFY(send(w.run, "张三", file).ok());
        }
        // Nothing is pushed ...
        QTest::qWait(2000);
        QCOMPARE(announcements(w.messages), 0);
        // ... and the timer's tick, every ten seconds, announces it.
        QTRY_COMPARE_WITH_TIMEOUT(announcements(w.messages), 1, 12000);
        QCOMPARE(w.messages.shown.last().text, youHave(1));
    }

    // One connection per running client, whatever the window did.
    void oneConnectionPerClient()
    {
        if (!test::backendAvailable(Backend::Postgres))
            QSKIP("no PostgreSQL test server (run scripts/test)");
        test::TestSite site(Backend::Postgres);
        QVERIFY(site.ready);
        // Numbered beyond what the counter draws for the window's own send.
        QVERIFY(site.addDocument(900, "李四", "张三"));
        test::TestWindow w(site.run("张三"));
        w.main.checkNewDocuments();
        QVERIFY(w.trigger("fjxls"));
        QVERIFY(w.trigger("sjxls"));
        ListPanel* inbox = w.main.lists().panel(ListKind::Inbox);
        QTest::mouseClick(inbox->title[1], Qt::LeftButton);
        QCOMPARE(w.shell.openedFiles.size(), 1);
        QVERIFY(w.trigger("fsgwls"));
        w.files.answers.enqueue(w.shell.openedFiles.first());
        QTest::mouseClick(w.find<QPushButton>("Command7"), Qt::LeftButton);
        auto* combo = w.find<QComboBox>("Combo2");
        combo->setCurrentIndex(combo->findText("李四", Qt::MatchStartsWith));
        QTest::mouseClick(w.find<QPushButton>("Command5"), Qt::LeftButton);
        QCOMPARE(w.messages.shown.last().text, QStringLiteral("发送成功 ！ "));
        w.main.checkNewDocuments();

        auto db = site.catalog.connect();
        const Result<QueryResult> sessions =
            db->query("SELECT count(*) FROM pg_stat_activity WHERE usename = ? AND datname = ?",
                      {Roles::member(site.catalog.name(), "张三"), site.catalog.name()});
        QCOMPARE(sessions->rows.first().first().toInt(), 1);
    }

    // The window's SQLite send returns as soon as its commit is durable: the catalog's file has not
    // taken the document yet, the log holds it, another client reads it whole. The session folds the
    // log back later, between operations.
    void theSqliteSendReturnsAtItsCommit()
    {
        test::TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        RunValues sender = site.run("李四");
        sender.session = std::make_shared<ClientSession>();
        sender.session->watchFor(sender.yfnam);
        const QString catalogFile =
            SqliteConnection::catalogFile(site.catalog.settings(), site.catalog.name());
        const qint64 before = fileSize(catalogFile);
        const qint64 size = 70 * 1024 * 1024;
        const QString file = site.filePath("大文件.bin");
        const QByteArray hash = test::writeRandomFile(file, size, 3);
        const Result<int> first = send(sender, "张三", file);
        QVERIFY2(first.ok(), qPrintable(first.error()));
        QVERIFY2(fileSize(catalogFile) - before < size / 10,
                 qPrintable(QString::number(fileSize(catalogFile) - before)));
        QVERIFY(fileSize(catalogFile + "-wal") >= size);
        auto other = site.catalog.connect();
        QCOMPARE(
            QCryptographicHash::hash(test::storedBytes(*other, first.value()), QCryptographicHash::Sha256),
            hash);
        other.reset();

        // A second one makes the log long enough to fold back, which happens once the session idles.
        const Result<int> second = send(sender, "张三", file);
        QVERIFY(second.ok());
        QVERIFY(fileSize(catalogFile) - before < size / 10);
        QTRY_VERIFY_WITH_TIMEOUT(fileSize(catalogFile) - before >= 2 * size, 10000);
        other = site.catalog.connect();
        QCOMPARE(
            QCryptographicHash::hash(test::storedBytes(*other, second.value()), QCryptographicHash::Sha256),
            hash);
    }

    // A catalog file made anew under a running window (removed, set up again) is another file: the
    // window's next operation leaves the file it had open, which nobody reads any more, and works
    // on the new one without a word.
    void aCatalogMadeAnewIsTheOneTheWindowUses()
    {
        test::TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        test::TestWindow w(site.run("张三"));
        stopTimer(w);
        QVERIFY(w.trigger("sjxls"));
        ListPanel* inbox = w.main.lists().panel(ListKind::Inbox);
        QCOMPARE(inbox->count->text(), QStringLiteral("共 0 条消息 第1页，共0页"));

        QVERIFY(Connection::dropCatalog(site.catalog.settings(), site.catalog.name()));
        QVERIFY(site.catalog.setUp());
        QVERIFY(site.catalog.addMember("张三", "1") && site.catalog.addMember("李四", "secret"));
        QVERIFY(site.addDocument(1, "李四", "张三"));
        QVERIFY(w.trigger("sjxls"));
        QCOMPARE(inbox->count->text(), QStringLiteral("共 1 条消息 第1页，共1页"));
        QVERIFY(w.messages.shown.isEmpty());
    }

    // While another client of the machine holds the SQLite catalog, the window's operation waits
    // with the window's events going on: here one of them lets the other client go, and the
    // operation then goes through as if it had never waited.
    void aWaitForAnotherClientKeepsTheWindowAlive()
    {
        test::TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(site.addDocument(1, "李四", "张三"));
        test::TestWindow w(site.run("张三"));
        stopTimer(w);
        QVERIFY(w.trigger("sjxls"));
        ListPanel* inbox = w.main.lists().panel(ListKind::Inbox);
        QVERIFY(inbox->rowBox[1]->isVisibleTo(inbox));

        auto holder = site.catalog.connect();
        QVERIFY(holder->execute("BEGIN IMMEDIATE"));
        QTimer::singleShot(1500, this, [&] { holder->execute("ROLLBACK"); });
        inbox->rowBox[1]->setChecked(true);
        QTest::mouseClick(inbox->deleteSelected, Qt::LeftButton);
        QVERIFY(w.messages.shown.isEmpty());
        QCOMPARE(site.flowNumbers(), QList<int>{});
        QCOMPARE(inbox->count->text(), QStringLiteral("共 0 条消息 第1页，共0页"));
    }

    // A flow number that is no number (text written by another tool, or none at all) is announced
    // once, like any other, and marked: never again at every tick.
    void aRowWithoutANumberIsAnnouncedOnce_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QVariant>("lch");
        QTest::newRow("sqlite text") << Backend::Sqlite << QVariant(QStringLiteral("abc"));
        QTest::newRow("sqlite real") << Backend::Sqlite << QVariant(2.5);
        QTest::newRow("sqlite null") << Backend::Sqlite << QVariant();
        QTest::newRow("postgres null") << Backend::Postgres << QVariant();
    }
    void aRowWithoutANumberIsAnnouncedOnce()
    {
        VELK_FETCH_BACKEND();
        QFETCH(QVariant, lch);
        test::TestSite site(backend);
        QVERIFY(site.ready);
        QVERIFY(site.addDocument(5, "李四", "张三"));
        auto db = site.catalog.connect();
        // Such a row is one a catalog kept from before its titles and numbers were checked.
        const QStringList earlier = backend == Backend::Sqlite
                                        ? QStringList{"DROP TRIGGER zjsys_title"}
                                        : QStringList{"ALTER TABLE zjsys DISABLE TRIGGER zjsys_title",
                                                      "ALTER TABLE zjsys ALTER COLUMN lch DROP NOT NULL"};
        for (const QString& statement : earlier)
            QVERIFY(db->execute(statement));
        QVERIFY(db->execute("INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd) VALUES "
                            "('发件箱', ?, 'x', '', '李四', '张三', '通知', '一般', ?, 'n', 'n')",
                            {lch, QDateTime(QDate(2026, 12, 1), QTime(8, 0))}));
        test::TestWindow w(site.run("张三"));
        stopTimer(w);
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.last().text, youHave(2));
        w.main.checkNewDocuments();
        w.main.checkNewDocuments();
        QCOMPARE(announcements(w.messages), 1);
        QCOMPARE(db->query("SELECT COUNT(*) FROM zjsys WHERE zd = 'n'")->rows.first().first().toInt(), 0);
        // A row that arrives later is announced on its own.
        QVERIFY(site.addDocument(6, "李四", "张三"));
        w.main.checkNewDocuments();
        QCOMPARE(announcements(w.messages), 2);
        QCOMPARE(w.messages.shown.last().text, youHave(1));
    }
};

VELK_TEST_MAIN(TestSession)
#include "test_session.moc"
