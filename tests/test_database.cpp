/*
 * Runs the catalog's database layer on real databases: bound values, padded columns, emptying a
 * table, transactions, counter steps, refused opens, file modes and a login full of punctuation.
 * Tests that cover both backends get theirs from a data slot and then set up a TestCatalog, so
 * they begin from what setup leaves, such as one account and counters that first give 1. They
 * write through a Connection and read back with a query, since a call that reports success does
 * not show what was stored. The file mode test works on a bare temporary folder with DatabaseSetup
 * and CatalogBackup instead.
 */
#include "core/CatalogBackup.h"
#include "core/Counters.h"
#include "core/DatabaseSetup.h"
#include "store/Connection.h"
#include "store/Roles.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace velk;
using test::TestCatalog;

// Qt Test pairs slots by name: X_data fills a table and X then runs once for each row of it. A
// QVERIFY or QCOMPARE that fails returns from its function at once, so anything that has to be
// undone must be undone before the check.
class TestDatabase final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverTimeToTheMinute_data() { test::addBackends(); }
    void serverTimeToTheMinute()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        auto db = catalog.setUpAndConnect();
        QVERIFY(db);
        const Result<QDateTime> t = db->serverTime();
        QVERIFY2(t.ok(), qPrintable(t.error()));
        QCOMPARE(t->time().second(), 0);
        QCOMPARE(t->time().msec(), 0);
        // Cutting to the minute puts the value up to a minute behind even when both clocks agree:
        // 10:00:59 reads as 10:00:00, 59 seconds apart. The limit of 120 leaves about another
        // minute for clocks that differ.
        QVERIFY(qAbs(t->secsTo(QDateTime::currentDateTime())) < 120);
    }

    void valuesTravelAsParameters_data() { test::addBackends(); }
    void valuesTravelAsParameters()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        auto db = catalog.setUpAndConnect();
        QVERIFY(db);
        // Each string would change or break a statement it was pasted into: a quote ends a
        // literal, % and _ are LIKE wildcards, ? and $1 look like placeholders. The position in
        // the list becomes the row's lch, which ties a row found later to its string.
        const QStringList hostile = {
            QStringLiteral("O'Brien"),
            QStringLiteral("x'); DROP TABLE yfk; --"),
            QStringLiteral("50% _off_"),
            QStringLiteral("line1\nline2"),
            QStringLiteral("\"quoted\" \\ back"),
            QStringLiteral("?"),
            QStringLiteral("$1"),
            QStringLiteral("中文；全角"),
        };
        // Whole rows: a catalog with rights takes no document without its title and its fields.
        for (int i = 0; i < hostile.size(); ++i) {
            // The five values fill the question marks in order: lch, bt, sm, rq, bz. The byte
            // array is given its length of 4 because it starts with a zero byte, where a plain C
            // string would end and leave it empty.
            const Result<qint64> r = db->execute(
                QStringLiteral("INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz) "
                               "VALUES ('发件箱', ?, ?, ?, '张三', '李四', '通知1', '一般', ?, 'n', 'n', ?)"),
                {i, QStringLiteral("%1_x").arg(i), hostile.at(i),
                 QDateTime(QDate(2020, 2, 29), QTime(23, 59)), QByteArray("\0\1\2'", 4)});
            QVERIFY2(r.ok(), qPrintable(r.error()));
            QCOMPARE(r.value(), 1);
        }
        for (int i = 0; i < hostile.size(); ++i) {
            // The lookups start only when all the rows are in, and bind the same text again.
            // Exactly one row must come back, so a string that acted as a pattern, or was altered
            // on the way in or out, would show here.
            const Result<QueryResult> q =
                db->query(QStringLiteral("SELECT lch, sm, rq, bz FROM zjsys WHERE sm = ?"), {hostile.at(i)});
            QVERIFY2(q.ok(), qPrintable(q.error()));
            QCOMPARE(q->rowCount(), 1);
            QCOMPARE(q->value(0, QStringLiteral("lch")).toInt(), i);
            QCOMPARE(q->value(0, QStringLiteral("sm")).toString(), hostile.at(i));
            QCOMPARE(q->value(0, QStringLiteral("rq")).toDateTime(),
                     QDateTime(QDate(2020, 2, 29), QTime(23, 59)));
            QCOMPARE(q->value(0, QStringLiteral("bz")).toByteArray(), QByteArray("\0\1\2'", 4));
        }
        // One of the strings carries a DROP TABLE for yfk. The table still answering, with its
        // single row from setup, shows that the string stayed data.
        const Result<QueryResult> tables = db->query(QStringLiteral("SELECT COUNT(*) FROM yfk"));
        QVERIFY(tables.ok());
        QCOMPARE(tables->rows.first().first().toInt(), 1);
        // A null travels as NULL (into a column that takes one everywhere).
        QVERIFY(db->execute(QStringLiteral("INSERT INTO zjszk (wjlx, wjbh) VALUES (?, ?)"),
                            {QStringLiteral("空"), QVariant()}));
        // The row is found by its key, since in SQL a comparison with NULL matches nothing.
        const Result<QueryResult> nulls =
            db->query(QStringLiteral("SELECT wjbh FROM zjszk WHERE wjlx = ?"), {QStringLiteral("空")});
        QVERIFY(nulls.ok());
        QVERIFY(nulls->value(0, QStringLiteral("wjbh")).isNull());
    }

    void charFlagsMatchWhetherPaddedOrNot_data() { test::addBackends(); }
    void charFlagsMatchWhetherPaddedOrNot()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        auto db = catalog.setUpAndConnect();
        QVERIFY(db);
        QVERIFY(
            db->execute(QStringLiteral("INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd) "
                                       "VALUES ('发件箱', ?, '1_x', '', '张三', '李四', '通知1', '一般', "
                                       "'2020-01-01 00:00', ?, 'n')"),
                        {1, QStringLiteral("n")})
                .ok());
        const Result<QueryResult> q =
            db->query(QStringLiteral("SELECT yd FROM zjsys WHERE yd = ?"), {QStringLiteral("n")});
        QVERIFY(q.ok());
        QCOMPARE(q->rowCount(), 1);
        // Read through text(), which has to give the bare flag whether or not the column pads it.
        QCOMPARE(q->text(0, QStringLiteral("yd")), QStringLiteral("n"));
        // The name column is blank-padded where the server pads; a trimmed name still finds it.
        const Result<QueryResult> admin =
            db->query(QStringLiteral("SELECT yfname FROM yfk WHERE yfname = ?"), {AdministratorName});
        QVERIFY(admin.ok());
        QCOMPARE(admin->rowCount(), 1);
        QCOMPARE(admin->text(0, QStringLiteral("yfname")), AdministratorName);
    }

    void emptyTable_data() { test::addBackends(); }
    void emptyTable()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        auto db = catalog.setUpAndConnect();
        QVERIFY(db);
        QVERIFY(
            db->execute(QStringLiteral("INSERT INTO zjzj (cfml) VALUES (?)"), {QStringLiteral("/a")}).ok());
        QVERIFY(
            db->execute(QStringLiteral("INSERT INTO zjzj (cfml) VALUES (?)"), {QStringLiteral("/b")}).ok());
        // Two rows went in first, so a count of 0 comes from the emptying and not from a table
        // that was bare to begin with.
        QVERIFY(db->emptyTable(QStringLiteral("zjzj")));
        QCOMPARE(db->query(QStringLiteral("SELECT * FROM zjzj"))->rowCount(), 0);
    }

    void transactionKeepsAllOrNothing_data() { test::addBackends(); }
    void transactionKeepsAllOrNothing()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        auto db = catalog.setUpAndConnect();
        QVERIFY(db);
        QVERIFY(
            db->execute(QStringLiteral("INSERT INTO zjzj (cfml) VALUES (?)"), {QStringLiteral("/old")}).ok());
        // The first step works and the second fails on a table that does not exist. The failure
        // handed back by the function must undo the emptying too, so /old is there again.
        // PostgreSQL refuses further statements in a failed transaction until it is ended, so the
        // query that follows also shows that the connection is usable again.
        const Status failed = db->inTransaction([&]() -> Status {
            if (!db->emptyTable(QStringLiteral("zjzj")))
                return Status::failure(QStringLiteral("empty"));
            return Status::from(db->execute(QStringLiteral("INSERT INTO no_such_table VALUES (?)"), {1}));
        });
        QVERIFY(!failed);
        Result<QueryResult> q = db->query(QStringLiteral("SELECT cfml FROM zjzj"));
        QCOMPARE(q->rowCount(), 1);
        QCOMPARE(q->text(0, QStringLiteral("cfml")), QStringLiteral("/old"));

        // The same two steps, now both succeeding on the connection that has just rolled back:
        // only /new may remain.
        QVERIFY(db->inTransaction([&]() -> Status {
            if (const Status s = db->emptyTable(QStringLiteral("zjzj")); !s)
                return s;
            return Status::from(
                db->execute(QStringLiteral("INSERT INTO zjzj (cfml) VALUES (?)"), {QStringLiteral("/new")}));
        }));
        q = db->query(QStringLiteral("SELECT cfml FROM zjzj"));
        QCOMPARE(q->rowCount(), 1);
        QCOMPARE(q->text(0, QStringLiteral("cfml")), QStringLiteral("/new"));
    }

    void counterSteps_data() { test::addBackends(); }
    void counterSteps()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        auto db = catalog.setUpAndConnect();
        QVERIFY(db);
        // Every key counts for itself: two steps of one leave the next key to start at 1.
        QCOMPARE(Counters::advance(*db, QStringLiteral("通知")).value(), 1);
        QCOMPARE(Counters::advance(*db, QStringLiteral("通知")).value(), 2);
        QCOMPARE(Counters::advance(*db, QStringLiteral("决定")).value(), 1);
        QCOMPARE(Counters::advance(*db, FlowNumberKey).value(), 1);

        // Starts one below the highest number a counter gives: 32766 steps to 32767, and the next
        // step is refused. It is asked twice, and the column read afterwards, because a refused
        // step must neither wrap round nor move the stored number.
        QVERIFY(db->execute(QStringLiteral("UPDATE zjszk SET wjbh = 32766 WHERE wjlx = ?"),
                            {QStringLiteral("函")})
                    .ok());
        QCOMPARE(Counters::advance(*db, QStringLiteral("函")).value(), 32767);
        QVERIFY(!Counters::advance(*db, QStringLiteral("函")).ok());
        QVERIFY(!Counters::advance(*db, QStringLiteral("函")).ok());
        const Result<QueryResult> q =
            db->query(QStringLiteral("SELECT wjbh FROM zjszk WHERE wjlx = ?"), {QStringLiteral("函")});
        QCOMPARE(q->value(0, QStringLiteral("wjbh")).toInt(), 32767);

        // A key without a counter, or a null one, is a failure and not a new counter starting at
        // 1.
        QVERIFY(!Counters::advance(*db, QStringLiteral("没有这个")).ok());
        QVERIFY(!Counters::advance(*db, QString()).ok());
        // A step may skip its own disk flush, but the connection is left flushing every commit
        // again, whether the step worked or not: the document that uses the number needs it.
        if (backend == Backend::Sqlite)
            QCOMPARE(db->query(QStringLiteral("PRAGMA synchronous"))->rows.first().first().toInt(), 2);
    }

    void counterUnderConcurrentConnections_data()
    {
        // Has its own table in place of addBackends, as the load differs by backend: 8 connections
        // of 250 steps draw 2000 numbers, 4 of 100 draw 400.
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("steps");
        QTest::newRow("postgres") << Backend::Postgres << 8 << 250;
        QTest::newRow("sqlite") << Backend::Sqlite << 4 << 100;
    }
    void counterUnderConcurrentConnections()
    {
        VELK_FETCH_BACKEND();
        QFETCH(int, connections);
        QFETCH(int, steps);
        TestCatalog catalog(backend);
        QVERIFY(catalog.setUp());
        // Both vectors get their full size before a thread starts, and a thread touches only the
        // elements at its own index, so no lock is needed. Growing them while the threads run
        // would move the elements under them.
        std::vector<std::vector<int>> drawn(connections);
        std::vector<int> failures(connections, 0);
        std::vector<std::thread> workers;
        for (int w = 0; w < connections; ++w) {
            // The index is captured by value because the loop goes on changing it; the rest is
            // captured by reference and outlives the threads, which are joined below. Failures are
            // counted here and checked later, since a QVERIFY in the thread would only leave this
            // lambda.
            workers.emplace_back([&, w] {
                for (int i = 0; i < steps; ++i) {
                    // One connection per step, as every operation of the client opens its own.
                    Result<std::unique_ptr<Connection>> c =
                        Connection::open(catalog.settings(), catalog.name());
                    // A connection that did not open becomes a failed number, so both kinds of
                    // failure land in the same count.
                    const Result<int> n =
                        c ? Counters::advance(*c.value(), FlowNumberKey) : Result<int>::failure(c);
                    if (n)
                        drawn[w].push_back(n.value());
                    else
                        ++failures[w];
                }
            });
        }
        // Joined before the first check: a check that returned early would destroy running
        // std::thread objects, which ends the whole process.
        for (std::thread& t : workers)
            t.join();
        std::vector<int> all;
        for (int w = 0; w < connections; ++w) {
            QCOMPARE(failures[w], 0);
            // Each connection sees its own numbers rising.
            QVERIFY(std::is_sorted(drawn[w].begin(), drawn[w].end()));
            all.insert(all.end(), drawn[w].begin(), drawn[w].end());
        }
        // Sorted together, the numbers must run 1, 2, 3 and so on without a gap or a repeat. If
        // two connections both drew 7, the element at index 7 would be 7 where 8 is expected.
        std::sort(all.begin(), all.end());
        QCOMPARE(int(all.size()), connections * steps);
        for (int i = 0; i < int(all.size()); ++i)
            QCOMPARE(all[i], i + 1);
        auto db = catalog.connect();
        const Result<QueryResult> q =
            db->query(QStringLiteral("SELECT wjbh FROM zjszk WHERE wjlx = ?"), {FlowNumberKey});
        // The stored counter must equal the last number drawn, so no step was counted without
        // being handed out.
        QCOMPARE(q->value(0, QStringLiteral("wjbh")).toInt(), connections * steps);
    }

    void emptyServerNeverConnects()
    {
        // The test server's PGHOST is set in this process; an empty server must still not reach it.
        QVERIFY(!Connection::open({}).ok());
        // The other two settings are the test server's own, so the empty server alone has to make
        // this fail.
        QVERIFY(
            !Connection::open({QString(), test::postgresSettings().cc, test::postgresSettings().mm}).ok());
    }

    // Tries a folder that exists but holds no catalog, then a folder that does not exist. SQLite
    // by default creates a missing file when it opens one, so the open has to rule that out; the
    // folder being empty at the end covers both cases.
    void missingSqliteCatalogFails()
    {
        QTemporaryDir folder;
        QVERIFY(!Connection::open({QStringLiteral("sqlite:") + folder.path(), {}, {}}).ok());
        QVERIFY(
            !Connection::open({QStringLiteral("sqlite:") + folder.path() + QStringLiteral("/none"), {}, {}})
                 .ok());
        // Opening never creates the catalog: that is the setup's work.
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    // The embedded catalog holds the password hashes: the file, its log and its shared memory are
    // its owner's alone whatever the umask, or its folder's group's where the folder is shared
    // through its setgid bit.
    void embeddedCatalogIsPrivate_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<int>("mode");
        QTest::addRow("own folder") << false << 0600;
        QTest::addRow("group-shared folder") << true << 0660;
    }
    void embeddedCatalogIsPrivate()
    {
        QFETCH(bool, shared);
        QFETCH(int, mode);
        QTemporaryDir folder;
        const QByteArray dir = QFile::encodeName(folder.path());
        // 02770 is the setgid bit plus full access for owner and group. Without this step the
        // folder keeps the owner-only mode QTemporaryDir gives it.
        if (shared)
            QVERIFY(::chmod(dir.constData(), 02770) == 0);
        // With a umask of 0 nothing is taken off the modes asked for, so tight modes can only come
        // from the setup itself. The umask belongs to the whole process, so the setup's result is
        // kept in a variable and checked only after the old value is back.
        const mode_t before = ::umask(0);
        const ConnectionSettings settings{QStringLiteral("sqlite:") + folder.path(), {}, {}};
        const bool made = DatabaseSetup(settings).runAll([](const Message&) {});
        ::umask(before);
        QVERIFY(made);
        // The catalog and its log files, once a write has made them.
        const auto modesAfterAWrite = [&]() {
            // The connection has to stay open while the files are looked at, because SQLite
            // removes the log and the shared memory file when the last connection closes. If the
            // open or the write fails the list stays empty, which cannot equal the three modes
            // expected.
            QList<int> modes;
            auto db = Connection::open(settings);
            if (!db || !db.value()->execute(QStringLiteral("UPDATE zjszk SET wjbh = wjbh + 1")))
                return modes;
            for (const char* file : {"lbvelk.sqlite3", "lbvelk.sqlite3-wal", "lbvelk.sqlite3-shm"}) {
                struct stat st
                {
                };
                const QByteArray path =
                    QFile::encodeName(QDir(folder.path()).filePath(QString::fromUtf8(file)));
                // The mask drops the file type and special bits, so a regular file's 0100600
                // becomes 0600. A missing file gives -1, which matches no mode.
                modes << (::stat(path.constData(), &st) == 0 ? int(st.st_mode & 0777) : -1);
            }
            return modes;
        };
        QCOMPARE(modesAfterAWrite(), QList<int>(3, mode));
        // A restore puts its file in place with the same mode.
        QTemporaryDir elsewhere;
        RunValues run;
        run.settings = settings;
        const QString file = elsewhere.filePath(QStringLiteral("lbvelk.backup"));
        QVERIFY(CatalogBackup::backup(run, file));
        // The catalog is deleted first, so the restore has to create the file and cannot inherit
        // the mode of one already there. The write that follows also shows that the restored
        // catalog opens and takes changes.
        QVERIFY(QFile::remove(QDir(folder.path()).filePath(QStringLiteral("lbvelk.sqlite3"))));
        QVERIFY(CatalogBackup::restore(run, file));
        QCOMPARE(modesAfterAWrite(), QList<int>(3, mode));
    }

    void loginAndPasswordWithHostileCharacters()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        TestCatalog catalog(Backend::Postgres);
        QVERIFY(catalog.setUp());
        auto db = catalog.connect();
        QVERIFY(db);
        // PostgreSQL roles belong to the whole server and not to one database, so the process id
        // keeps runs going on at the same time apart.
        const QString role = QStringLiteral("velk q;=' x%1").arg(::getpid());
        // Pasted unquoted into a connection string of key=value pairs, this password would end at
        // its first space and its tail would name another host.
        const QString password = QStringLiteral("p ;w=' \"d host=nowhere");
        // CREATE ROLE takes no bound parameters, so the name and password are quoted by hand: the
        // name in double quotes, of which it contains none, and the password with its single quote
        // doubled.
        const QString quotedRole = QLatin1Char('"') + role + QLatin1Char('"');
        QString literal = password;
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        db->execute(QStringLiteral("DROP ROLE IF EXISTS ") + quotedRole);
        QVERIFY(
            db->execute(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(quotedRole, literal)).ok());
        // A catalog of the server admits only its own roles: this one joins the workstation's login.
        QVERIFY(
            db->execute(
                  QStringLiteral("GRANT \"%1\" TO %2").arg(Roles::workstation(catalog.name()), quotedRole))
                .ok());

        ConnectionSettings s = catalog.settings();
        s.cc = role;
        s.mm = password;
        {
            Result<std::unique_ptr<Connection>> c = Connection::open(s, catalog.name());
            QVERIFY2(c.ok(), qPrintable(c.error()));
            // Connecting is not enough: the server must report the role name whole, punctuation
            // included, and the catalog that was asked for.
            const Result<QueryResult> who =
                c.value()->query(QStringLiteral("SELECT current_user, current_database()"));
            QVERIFY(who.ok());
            QCOMPARE(who->rows.first().at(0).toString(), role);
            QCOMPARE(who->rows.first().at(1).toString(), catalog.name());
        }
        // One character short, the password must be refused. This shows that the server really
        // checks it, and that the login above did not succeed with a password cut off on the way.
        s.mm = password.left(password.size() - 1);
        QVERIFY(!Connection::open(s, catalog.name()).ok());
        // Dropping the role also ends its membership in the workstation's role, so the grant needs
        // no revoke.
        QVERIFY(db->execute(QStringLiteral("DROP ROLE ") + quotedRole).ok());
    }
};

VELK_TEST_MAIN(TestDatabase)
#include "test_database.moc"
