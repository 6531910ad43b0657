#include "core/ClientSession.h"
#include "core/DatabaseSetup.h"
#include "core/Documents.h"
#include "core/Members.h"
#include "core/StorageFolder.h"
#include "store/Connection.h"
#include "tests/support/TestSupport.h"
#include "velk/documents/DocumentLists.h"

#include "store/Roles.h"
#include "velk/documents/SendPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

using namespace velk;

class TestFaults final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::PrivateServer> m_server;
    RunValues m_run;
    QTemporaryDir m_files;

    QString bigFile(qint64 size)
    {
        const QString path = m_files.filePath(QStringLiteral("big-%1.bin").arg(size));
        if (!QFileInfo::exists(path))
            test::writeRandomFile(path, size, 5);
        return path;
    }
    qint64 rows()
    {
        auto c = Connection::open(m_run.settings, m_run.catalog);
        return c ? c.value()
                       ->query(QStringLiteral("SELECT COUNT(*) FROM zjsys"))
                       ->rows.first()
                       .first()
                       .toLongLong()
                 : -1;
    }

    // The member's own run, on its role, as after a login.
    RunValues memberRun() const
    {
        RunValues run = m_run;
        run.settings = Roles::asMember(m_run.settings, m_run.catalog, m_run.yfnam, QStringLiteral("1"));
        return run;
    }
    Result<int> sendToSelf(qint64 size)
    {
        return Documents::send(
            m_run,
            {QStringLiteral("张三"), bigFile(size), QStringLiteral("通知"), QStringLiteral("一般"), {}});
    }
    // The send panel filled in for 李四, with a file chosen.
    static void fillSendPanel(test::TestWindow& w, const QString& file)
    {
        QVERIFY(w.trigger(QStringLiteral("fsgwls")));
        auto* combo = w.find<QComboBox>(QStringLiteral("Combo2"));
        combo->setCurrentIndex(combo->findText(QStringLiteral("李四"), Qt::MatchStartsWith));
        QVERIFY(combo->currentIndex() >= 0);
        w.files.answers.enqueue(file);
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("Command7")), Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        m_server = std::make_unique<test::PrivateServer>();
        QVERIFY(m_server->ready());
        m_run.settings = m_server->settings;
        m_run.catalog = DefaultCatalog;
        m_run.yfnam = QStringLiteral("张三");
        m_run.wjjpath = m_files.filePath(QStringLiteral("公文"));
        QVERIFY(QDir().mkpath(m_run.wjjpath));
        QVERIFY(DatabaseSetup(m_run.settings).runAll([](const Message&) {}));
        // Documents go only between members: 张三 sends to himself here.
        QCOMPARE(Members(m_run.settings, m_run.catalog).add(m_run.yfnam, QStringLiteral("1")).kind(),
                 ErrorKind::NoError);
        // Someone for the window to send to.
        QCOMPARE(
            Members(m_run.settings, m_run.catalog).add(QStringLiteral("李四"), QStringLiteral("2")).kind(),
            ErrorKind::NoError);
    }

    void init()
    {
        QVERIFY(Connection::open(m_run.settings, m_run.catalog)
                    .value()
                    ->execute(QStringLiteral("DELETE FROM zjsys")));
    }

    void serverStopsDuringASend()
    {
        const qint64 size = 48 * 1024 * 1024;
        const QString file = bigFile(size);
        const auto lastFlowNumber = [this] {
            return Connection::open(m_run.settings, m_run.catalog)
                .value()
                ->query(QStringLiteral("SELECT wjbh FROM zjszk WHERE wjlx = ?"), {FlowNumberKey})
                ->rows.first()
                .first()
                .toInt();
        };
        const int before = lastFlowNumber();
        bool stopped = false;
        const Result<int> r = Documents::send(
            m_run, {QStringLiteral("张三"), file, QStringLiteral("通知"), QStringLiteral("一般"), {}},
            [&](qint64 done, qint64) {
                if (!stopped && done > size / 3)
                    stopped = m_server->stop();
            });
        QVERIFY(stopped);
        QCOMPARE(r.kind(), ErrorKind::Database);
        QVERIFY(m_server->start());
        QCOMPARE(rows(), 0); // no row with part of the bytes
        // The next send, on fresh connections as always, works without a restart of anything.
        const Result<int> again = Documents::send(
            m_run, {QStringLiteral("张三"), file, QStringLiteral("通知"), QStringLiteral("一般"), {}});
        QCOMPARE(again.kind(), ErrorKind::NoError);
        // The numbers are drawn once the bytes are in: the failed send used none, and left no
        // bytes without their row.
        QCOMPARE(again.value(), before + 1);
        QCOMPARE(Connection::open(m_run.settings, m_run.catalog)
                     .value()
                     ->query(QStringLiteral("SELECT COUNT(*) FROM zjsysbz WHERE lch <> ?"), {again.value()})
                     ->rows.first()
                     .first()
                     .toInt(),
                 0);
        const QString out = m_files.filePath(QStringLiteral("check.bin"));
        QVERIFY(Connection::open(m_run.settings, m_run.catalog)
                    .value()
                    ->extractDocumentToFile(again.value(), out)
                    .ok());
        QCOMPARE(test::fileHash(out), test::fileHash(file));
    }

    // A server that stops taking bytes in the middle of a send (frozen here, as a dead host or a
    // cut cable would look): the user timeout ends the send after some fifteen seconds instead of
    // leaving the window blocked until the server comes back; no row is left.
    void serverFreezesDuringASend()
    {
        const qint64 size = 256 * 1024 * 1024;
        const QString file = bigFile(size);
        bool frozen = false;
        QElapsedTimer t;
        const Result<int> r = Documents::send(
            m_run, {QStringLiteral("张三"), file, QStringLiteral("通知"), QStringLiteral("一般"), {}},
            [&](qint64 done, qint64) {
                if (!frozen && done > size / 8) {
                    frozen = m_server->freeze();
                    t.start();
                }
            });
        const qint64 waited = t.elapsed();
        QVERIFY(m_server->thaw());
        QVERIFY(frozen);
        QCOMPARE(r.kind(), ErrorKind::Database);
        QVERIFY2(waited < 45000, qPrintable(QString::number(waited)));
        QCOMPARE(rows(), 0);
    }

    void serverStopsWhileADocumentOpens()
    {
        const qint64 size = 48 * 1024 * 1024;
        const Result<int> sent = Documents::send(
            m_run,
            {QStringLiteral("张三"), bigFile(size), QStringLiteral("通知"), QStringLiteral("一般"), {}});
        QCOMPARE(sent.kind(), ErrorKind::NoError);
        bool stopped = false;
        const Result<QString> r = Documents::openReceived(
            m_run, sent.value(), QStringLiteral("%1_big.bin").arg(sent.value()), [&](qint64 done, qint64) {
                if (!stopped && done > size / 3)
                    stopped = m_server->stop();
            });
        QVERIFY(stopped);
        QCOMPARE(r.kind(), ErrorKind::Database);
        // Nothing half-written in the storage folder, nothing marked read.
        QCOMPARE(QDir(m_run.wjjpath).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QVERIFY(m_server->start());
        auto c = Connection::open(m_run.settings, m_run.catalog);
        QCOMPARE(c.value()
                     ->query(QStringLiteral("SELECT yd FROM zjsys WHERE lch = ?"), {sent.value()})
                     ->text(0, QStringLiteral("yd")),
                 QStringLiteral("n"));
        // Opened again once the server is back, the whole document arrives.
        const Result<QString> again =
            Documents::openReceived(m_run, sent.value(), QStringLiteral("%1_big.bin").arg(sent.value()));
        QCOMPARE(again.kind(), ErrorKind::NoError);
        QCOMPARE(test::fileHash(again.value()), test::fileHash(bigFile(size)));
    }

    void listsAndTicksDuringAnOutage()
    {
        test::TestWindow w(m_run);
        QVERIFY(m_server->stop());
        // A tick says nothing; a list says the list's message.
        w.main.checkNewDocuments();
        QVERIFY(w.messages.shown.isEmpty());
        QVERIFY(w.trigger(QStringLiteral("sjxls")));
        QCOMPARE(w.messages.shown, QList<Message>{listConnectionFailed()});
        QVERIFY(m_server->start());
        const Result<int> sent = Documents::send(
            m_run,
            {QStringLiteral("张三"), bigFile(1000), QStringLiteral("通知"), QStringLiteral("一般"), {}});
        QCOMPARE(sent.kind(), ErrorKind::NoError);
        // The first tick after the restart announces.
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.last().text, QStringLiteral("你有 1条新消息 ！ "));
        QCOMPARE(w.main.lists().panel(ListKind::Inbox)->count->text(),
                 QStringLiteral("共 1 条消息 第1页，共1页"));
    }

    void serverStopsWhileTheStorageFolderIsSaved()
    {
        const StorageFolder folders(m_run.settings, m_run.catalog);
        QCOMPARE(folders.save(QStringLiteral("/srv/旧目录")).kind(), ErrorKind::NoError);
        auto c = Connection::open(m_run.settings, m_run.catalog);
        // The new row's insert waits, so that the server goes away after the old row was removed.
        QVERIFY(c.value()->execute(QStringLiteral("CREATE FUNCTION slow_insert() RETURNS trigger AS $$ BEGIN "
                                                  "PERFORM pg_sleep(5); RETURN NEW; END $$ "
                                                  "LANGUAGE plpgsql")));
        QVERIFY(c.value()->execute(QStringLiteral(
            "CREATE TRIGGER slow BEFORE INSERT ON zjzj FOR EACH ROW EXECUTE FUNCTION slow_insert()")));
        c.value().reset();
        m_server->stopLater(1000);
        QCOMPARE(folders.save(QStringLiteral("/srv/新目录")).kind(), ErrorKind::Database);
        QVERIFY(m_server->stopped());
        QCOMPARE(StorageFolder::message(ErrorKind::Database), listConnectionFailed());
        QVERIFY(m_server->start());

        // The previous folder is still the one row.
        c = Connection::open(m_run.settings, m_run.catalog);
        const Result<QueryResult> kept = c.value()->query(QStringLiteral("SELECT cfml FROM zjzj"));
        QCOMPARE(kept->rowCount(), 1);
        QCOMPARE(kept->text(0, QStringLiteral("cfml")), QStringLiteral("/srv/旧目录"));
        QVERIFY(c.value()->execute(QStringLiteral("DROP TRIGGER slow ON zjzj")));
        QVERIFY(c.value()->execute(QStringLiteral("DROP FUNCTION slow_insert()")));
        QCOMPARE(folders.save(QStringLiteral("/srv/新目录")).kind(), ErrorKind::NoError);
        const Result<QueryResult> saved = c.value()->query(QStringLiteral("SELECT cfml FROM zjzj"));
        QCOMPARE(saved->rowCount(), 1);
        QCOMPARE(saved->text(0, QStringLiteral("cfml")), QStringLiteral("/srv/新目录"));
    }

    // A tick holds the window for at most about a second whatever the server does: frozen in
    // the middle of everything, or answering nothing while a lock keeps the question waiting.
    // It says nothing, and the next tick once the server is back announces as ever.
    void aTickNeverHoldsTheWindow()
    {
        test::TestWindow w(m_run);
        const Result<int> sent = Documents::send(
            m_run,
            {QStringLiteral("张三"), bigFile(1000), QStringLiteral("通知"), QStringLiteral("一般"), {}});
        QCOMPARE(sent.kind(), ErrorKind::NoError);
        // The bound is one second; the rest is room for a loaded machine. Before, a tick waited
        // out the ten seconds of the connect timeout, or as long as the lock was held.
        constexpr qint64 Held = 2500;
        QElapsedTimer t;

        QVERIFY(m_server->freeze());
        t.start();
        w.main.checkNewDocuments();
        const qint64 frozen = t.elapsed();
        QVERIFY(m_server->thaw());
        QVERIFY2(frozen < Held, qPrintable(QString::number(frozen)));
        QVERIFY(w.messages.shown.isEmpty());

        auto holder = Connection::open(m_run.settings, m_run.catalog);
        QVERIFY(holder.value()->execute(QStringLiteral("BEGIN")));
        QVERIFY(holder.value()->execute(QStringLiteral("LOCK TABLE zjsys IN ACCESS EXCLUSIVE MODE")));
        t.restart();
        w.main.checkNewDocuments();
        const qint64 locked = t.elapsed();
        holder.value().reset();
        QVERIFY2(locked < Held, qPrintable(QString::number(locked)));
        QVERIFY(w.messages.shown.isEmpty());

        // The marking after the message has its own bound: the lock arrives while it is open.
        w.messages.whileShown = [&] {
            holder = Connection::open(m_run.settings, m_run.catalog);
            holder.value()->execute(QStringLiteral("BEGIN"));
            holder.value()->execute(QStringLiteral("LOCK TABLE zjsys IN ACCESS EXCLUSIVE MODE"));
            t.restart();
        };
        w.main.checkNewDocuments();
        const qint64 marking = t.elapsed();
        w.messages.whileShown = {};
        holder.value().reset();
        QVERIFY2(marking < Held, qPrintable(QString::number(marking)));
        QCOMPARE(w.messages.shown.size(), 1);
        // Not marked, so announced again by the next tick that gets through.
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.size(), 2);
        QCOMPARE(w.messages.shown.last().text, QStringLiteral("你有 1条新消息 ！ "));
    }

    // The server goes away while a list's question and a tick's question wait on a lock.
    void serverStopsWhileAListLoadsAndATickAsks()
    {
        test::TestWindow w(m_run);
        const Result<int> sent = Documents::send(
            m_run,
            {QStringLiteral("张三"), bigFile(1000), QStringLiteral("通知"), QStringLiteral("一般"), {}});
        QCOMPARE(sent.kind(), ErrorKind::NoError);
        QVERIFY(w.trigger(QStringLiteral("sjxls")));
        QLabel* count = w.main.lists().panel(ListKind::Inbox)->count;
        const QString loaded = count->text();
        QCOMPARE(loaded, QStringLiteral("共 1 条消息 第1页，共1页"));
        const auto holdTheTable = [this] {
            auto holder = Connection::open(m_run.settings, m_run.catalog);
            if (!holder || !holder.value()->execute(QStringLiteral("BEGIN")) ||
                !holder.value()->execute(QStringLiteral("LOCK TABLE zjsys IN ACCESS EXCLUSIVE MODE")))
                return std::unique_ptr<Connection>();
            return std::move(holder.value());
        };

        auto holder = holdTheTable();
        QVERIFY(holder);
        m_server->stopLater(1000);
        QVERIFY(w.trigger(QStringLiteral("sjxls")));
        QVERIFY(m_server->stopped());
        QCOMPARE(w.messages.shown, QList<Message>{listConnectionFailed()});
        QCOMPARE(count->text(), loaded);
        holder.reset();
        QVERIFY(m_server->start());

        // The same for a tick: silent, and the next tick announces.
        holder = holdTheTable();
        QVERIFY(holder);
        m_server->stopLater(1000);
        w.main.checkNewDocuments();
        QVERIFY(m_server->stopped());
        QCOMPARE(w.messages.shown.size(), 1);
        holder.reset();
        QVERIFY(m_server->start());
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.last().text, QStringLiteral("你有 1条新消息 ！ "));
    }

    // The window keeps one session from operation to operation; once the server has restarted,
    // the next operation finds that session dead, replaces it without a word and works.
    void theSessionIsReplacedAfterARestart()
    {
        RunValues run = m_run;
        run.session = std::make_shared<ClientSession>();
        int announced = 0;
        const auto tick = [&] { return Documents::checkNew(run, [&](int n) { announced += n; }); };
        const auto backendPid = [&] {
            const Result<QueryResult> pid = withCatalog(
                run, [](Connection& db) { return db.query(QStringLiteral("SELECT pg_backend_pid()")); });
            return pid ? pid->rows.first().first().toLongLong() : -1;
        };
        QVERIFY(tick().ok());
        const qint64 first = backendPid();
        QVERIFY(first > 0);
        QVERIFY(tick().ok());
        QCOMPARE(backendPid(), first);

        QVERIFY(m_server->stop());
        QVERIFY(m_server->start());
        const Result<int> sent = Documents::send(
            m_run,
            {QStringLiteral("张三"), bigFile(1000), QStringLiteral("通知"), QStringLiteral("一般"), {}});
        QVERIFY2(sent.ok(), qPrintable(sent.error()));
        // Told to the log, at debug level only: nothing failed.
        QLoggingCategory::setFilterRules(QStringLiteral("velk.db.debug=true"));
        const auto quiet = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("session's connection .* replaces it")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^connected to ")));
        const Result<Documents::Pending> found = tick();
        QLoggingCategory::setFilterRules(QString());
        QVERIFY2(found.ok(), qPrintable(found.error()));
        QCOMPARE(found.value(), Documents::Pending{sent.value()});
        QCOMPARE(announced, 1);
        const qint64 second = backendPid();
        QVERIFY(second > 0 && second != first);
        QVERIFY(tick().value().isEmpty());
        QCOMPARE(backendPid(), second);

        // While the server is away every tick fails silently; the first one after it is back works.
        QVERIFY(m_server->stop());
        QVERIFY(!tick().ok());
        QVERIFY(!tick().ok());
        QVERIFY(m_server->start());
        QVERIFY(tick().ok());
        QVERIFY(backendPid() > 0);
    }

    // A server restarted between two operations of the window: the second one works as if nothing
    // had happened, on a session of its own, without a word to the member.
    void aRestartBetweenTwoOperationsGoesUnnoticed()
    {
        QVERIFY(sendToSelf(1000).ok());
        test::TestWindow w(memberRun());
        QLabel* inbox = w.main.lists().panel(ListKind::Inbox)->count;
        QVERIFY(w.trigger(QStringLiteral("sjxls")));
        QCOMPARE(inbox->text(), QStringLiteral("共 1 条消息 第1页，共1页"));

        QVERIFY(m_server->stop());
        QVERIFY(m_server->start());
        inbox->clear();
        QVERIFY(w.trigger(QStringLiteral("sjxls")));
        QCOMPARE(inbox->text(), QStringLiteral("共 1 条消息 第1页，共1页"));

        QVERIFY(m_server->stop());
        QVERIFY(m_server->start());
        fillSendPanel(w, bigFile(2000));
        QVERIFY(m_server->stop());
        QVERIFY(m_server->start());
        QTest::mouseClick(w.find<QPushButton>(QStringLiteral("Command5")), Qt::LeftButton);

        QVERIFY(m_server->stop());
        QVERIFY(m_server->start());
        // The document to 李四 beside the one to 张三 himself, both unread.
        QVERIFY(w.trigger(QStringLiteral("fjxls")));
        QCOMPARE(w.main.lists().panel(ListKind::Outbox)->count->text(),
                 QStringLiteral("共 2 条消息 第1页，共1页"));
        QCOMPARE(w.messages.shown, (QList<Message>{test::notice(QStringLiteral("发送成功 ！ "))}));
    }

    // A statement the window gives up on (the server busy past the answer limit, here with a slow
    // trigger) is given up by the server too once the window has let its session go: the delete
    // the member was told failed does not happen later after all.
    void aStatementGivenUpOnIsGivenUpByTheServer()
    {
        const Result<int> sent = sendToSelf(1000);
        QVERIFY(sent.ok());
        auto c = Connection::open(m_run.settings, m_run.catalog);
        QVERIFY(
            c.value()->execute(QStringLiteral("CREATE FUNCTION slow_delete() RETURNS trigger AS $$ BEGIN "
                                              "PERFORM pg_sleep(20); RETURN OLD; END $$ LANGUAGE plpgsql")));
        QVERIFY(c.value()->execute(QStringLiteral(
            "CREATE TRIGGER slow BEFORE DELETE ON zjsys FOR EACH ROW EXECUTE FUNCTION slow_delete()")));
        const auto dropTrigger = qScopeGuard([&] {
            c.value()->execute(QStringLiteral("DROP TRIGGER slow ON zjsys"));
            c.value()->execute(QStringLiteral("DROP FUNCTION slow_delete()"));
        });
        test::TestWindow w(memberRun());
        QVERIFY(w.trigger(QStringLiteral("sjxls")));
        ListPanel* inbox = w.main.lists().panel(ListKind::Inbox);
        inbox->rowBox[1]->setChecked(true);
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(inbox->deleteSelected, Qt::LeftButton);
        QVERIFY2(took.elapsed() < 20000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(w.messages.shown.first(), listConnectionFailed());
        // Past the moment the trigger would have let the delete through.
        QTest::qWait(int(qMax<qint64>(0, 22000 - took.elapsed())));
        QCOMPARE(rows(), 1);
    }

    // Whatever the member does while the server stops answering (frozen, as a hung host looks), the
    // window's events go on: a probe on its event loop is never held up for a second. The action
    // ends with its message once the server has said nothing for the answer limit, a note says
    // what it waits for meanwhile (the tick, which gives up after a second, says nothing), and the
    // same action works once the server answers again.
    void aFrozenServerNeverHoldsTheWindow_data()
    {
        QTest::addColumn<QString>("action");
        // "reconnect": the inbox once a restart has closed the session, so that the wait is the
        // connect's own.
        for (const char* action : {"inbox", "outbox", "open", "send", "delete", "tick", "reconnect"})
            QTest::newRow(action) << QString::fromLatin1(action);
    }
    void aFrozenServerNeverHoldsTheWindow()
    {
        QFETCH(QString, action);
        const Result<int> sent = sendToSelf(1000);
        QVERIFY(sent.ok());
        if (action == QLatin1String("delete"))
            QVERIFY(sendToSelf(1000).ok());
        test::TestWindow w(memberRun());
        ListPanel* inbox = w.main.lists().panel(ListKind::Inbox);
        if (action == QLatin1String("open") || action == QLatin1String("delete")) {
            QVERIFY(w.trigger(QStringLiteral("sjxls")));
            QVERIFY(inbox->rowBox[1]->isVisibleTo(inbox));
        }
        if (action == QLatin1String("send"))
            fillSendPanel(w, bigFile(3000));
        const bool reconnect = action == QLatin1String("reconnect");
        if (reconnect) {
            QVERIFY(w.trigger(QStringLiteral("sjxls")));
            QVERIFY(m_server->stop());
            QVERIFY(m_server->start());
        }
        const auto act = [&] {
            if (action == QLatin1String("inbox") || reconnect)
                w.trigger(QStringLiteral("sjxls"));
            else if (action == QLatin1String("outbox"))
                w.trigger(QStringLiteral("fjxls"));
            else if (action == QLatin1String("open"))
                QTest::mouseClick(inbox->title[1], Qt::LeftButton);
            else if (action == QLatin1String("send"))
                QTest::mouseClick(w.find<QPushButton>(QStringLiteral("Command5")), Qt::LeftButton);
            else if (action == QLatin1String("delete")) {
                inbox->rowBox[1]->setChecked(true);
                QTest::mouseClick(inbox->deleteSelected, Qt::LeftButton);
            } else
                w.main.checkNewDocuments();
        };
        const bool tick = action == QLatin1String("tick");
        const Message failed =
            action == QLatin1String("send") ? SendPanel::sendFailed() : listConnectionFailed();

        QElapsedTimer sinceProbe;
        qint64 longest = 0;
        bool noted = false;
        QTimer probe;
        probe.setInterval(20);
        connect(&probe, &QTimer::timeout, this, [&] {
            longest = qMax(longest, sinceProbe.restart());
            const auto* note = w.main.findChild<QProgressDialog*>(QStringLiteral("ServerWait"));
            noted = noted || (note && note->isVisible());
        });
        QVERIFY(m_server->freeze());
        probe.start();
        sinceProbe.start();
        QElapsedTimer took;
        took.start();
        act();
        longest = qMax(longest, sinceProbe.elapsed());
        probe.stop();
        QVERIFY(m_server->thaw());
        QVERIFY2(longest < 1000, qPrintable(QStringLiteral("held for %1 ms").arg(longest)));
        if (tick) {
            QVERIFY(w.messages.shown.isEmpty());
            QVERIFY2(took.elapsed() < 2500, qPrintable(QString::number(took.elapsed())));
        } else {
            QCOMPARE(w.messages.shown.last(), failed);
            QVERIFY2(took.elapsed() >= ClientSession::AnswerLimitMs,
                     qPrintable(QString::number(took.elapsed())));
        }
        QCOMPARE(noted, !tick);
        QVERIFY(!w.main.findChild<QProgressDialog*>(QStringLiteral("ServerWait")));

        // The server answers again: the same action works.
        w.messages.shown.clear();
        if (action == QLatin1String("open"))
            QVERIFY(w.trigger(QStringLiteral("sjxls")));
        if (action == QLatin1String("send"))
            fillSendPanel(w, bigFile(3000));
        if (action == QLatin1String("delete")) {
            // The delete given up on reaches the server once it runs again, as any statement sent
            // before a connection is lost may: the list shows what is left, and all of it goes.
            QVERIFY(w.trigger(QStringLiteral("sjxls")));
            QVERIFY(inbox->count->text() != listConnectionFailed().text);
            QTest::mouseClick(inbox->selectAll, Qt::LeftButton);
            QTest::mouseClick(inbox->deleteSelected, Qt::LeftButton);
        } else {
            act();
        }
        if (action == QLatin1String("inbox") || reconnect)
            QCOMPARE(inbox->count->text(), QStringLiteral("共 1 条消息 第1页，共1页"));
        else if (action == QLatin1String("outbox"))
            QCOMPARE(w.main.lists().panel(ListKind::Outbox)->count->text(),
                     QStringLiteral("共 1 条消息 第1页，共1页"));
        else if (action == QLatin1String("open"))
            QCOMPARE(w.shell.openedFiles.size(), 1);
        else if (action == QLatin1String("send"))
            QCOMPARE(w.messages.shown.last(), test::notice(QStringLiteral("发送成功 ！ ")));
        else if (action == QLatin1String("delete"))
            QCOMPARE(rows(), 0);
        else
            QCOMPARE(w.messages.shown.first().text, QStringLiteral("你有 1条新消息 ！ "));
        if (action != QLatin1String("send") && !tick)
            QVERIFY(w.messages.shown.isEmpty());
    }
};

VELK_TEST_MAIN(TestFaults)
#include "test_faults.moc"
