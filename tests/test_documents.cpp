/*
 * Sends documents into a catalog and takes them out again, checking that bytes, row fields and
 * flags survive intact and that a failed step leaves no partial row or file. Slots ending in
 * `_data` supply the table of cases for the slot of the same name, mostly one case per backend;
 * the layout, deletion and log tests run on SQLite alone. A test sets up its own catalog or site
 * first, then sends through a connection or `Documents`, then compares hashes, counts and error
 * kinds. No catalog is shared between tests, so flow numbers can repeat from one to the next.
 */
#include "core/Documents.h"
#include "store/Connection.h"
#include "store/SqliteConnection.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <algorithm>

using namespace velk;
using test::TestCatalog;
using test::TestSite;

namespace {

// Builds a complete row whose flow number also appears in the title, so 8 gives `8_报告.doc`. The
// quote, semicolon and dashes in `sm` would break a statement that pasted the text in instead of
// binding it. Both flags start as `n`; tests overwrite single fields where they need something
// else.
DocumentRow sampleRow(int lch)
{
    DocumentRow row;
    row.lx = QStringLiteral("发件箱");
    row.lch = lch;
    row.bt = QStringLiteral("%1_报告.doc").arg(lch);
    row.sm = QStringLiteral("请阅 'x'; --");
    row.fjr = QStringLiteral("张三");
    row.sjr = QStringLiteral("李四");
    row.wjlx = QStringLiteral("会议记录119");
    row.hj = QStringLiteral("加急");
    // A time on the whole minute can be compared for equality after a round trip, whatever
    // fraction of a second a backend keeps.
    row.rq = QDateTime(QDate(2026, 12, 18), QTime(9, 45));
    row.yd = QStringLiteral("n");
    row.zd = QStringLiteral("n");
    return row;
}

// Yields `good` bytes of a pattern, then fails, as a disk or a network share may.
class FailingDevice final : public QIODevice
{
public:
    // The device opens itself, so a test can hand it over as soon as it is built. `good` is the
    // number of bytes delivered before the failure.
    explicit FailingDevice(qint64 good) : m_good(good) { open(QIODevice::ReadOnly); }
    // A sequential device cannot report its full length in advance, so the sender has to rely on
    // the size it is given.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // Returning -1 signals a read error, which is a different case from a source that merely
        // runs out of data; the short buffer in the same test covers that one.
        if (m_pos >= m_good)
            return -1;
        // The last successful read is cut to what remains. With `good` at 10 and reads of 4, the
        // calls return 4, 4, 2 and then -1.
        const qint64 n = qMin(max, m_good - m_pos);
        memset(data, 'x', size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 m_good;
    qint64 m_pos = 0;
};

// Takes the first cell without checking the result, so it is meant for a catalog where the query
// on `zjsys` succeeds. `countOf` is the variant that tolerates a failed query.
qint64 rowCount(Connection& db)
{
    return db.query(QStringLiteral("SELECT COUNT(*) FROM zjsys"))->rows.first().first().toLongLong();
}

// A failed query yields -1, which no real count can equal, so a comparison with an expected count
// fails instead of passing by accident.
qint64 countOf(Connection& db, const QString& sql)
{
    const Result<QueryResult> r = db.query(sql);
    return r ? r->rows.first().first().toLongLong() : -1;
}

// Bytes without a row, or rows of this version without their bytes: either is a lost document.
qint64 strayBytes(Connection& db)
{
    // The two counts cover opposite losses, and a sound catalog gives 0 for their sum. Deleting
    // row 2 but leaving its bytes would give 1 + 0. A row with a filled `bz` is not counted by the
    // second query, because it carries its bytes itself.
    return countOf(db,
                   QStringLiteral("SELECT COUNT(*) FROM zjsysbz WHERE lch NOT IN (SELECT lch FROM zjsys)")) +
           countOf(db, QStringLiteral("SELECT COUNT(*) FROM zjsys WHERE bz IS NULL AND lch NOT IN "
                                      "(SELECT lch FROM zjsysbz)"));
}

qint64 walSize(const TestSite& site)
{
    // A log file that does not exist has size 0 here, so absent and empty count alike. The
    // QFileInfo is built anew on each call, which keeps a cached size from an earlier call out of
    // the answer.
    return QFileInfo(SqliteConnection::catalogFile(site.catalog.settings(), site.catalog.name()) +
                     QStringLiteral("-wal"))
        .size();
}

} // namespace

class TestDocuments final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Adds one case per backend. The macro at the top of the test slot reads the current case into
    // `backend`, which the catalog is then built from.
    void largeDocumentRoundTrip_data() { test::addBackends(); }
    void largeDocumentRoundTrip()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        QVERIFY(catalog.setUp());
        QTemporaryDir files;
        const QString in = files.filePath(QStringLiteral("in.bin"));
        const qint64 size = 64 * 1024 * 1024 + 12345; // not a whole number of chunks
        const QByteArray hash = test::writeRandomFile(in, size, 7);
        auto db = catalog.connect();
        QVERIFY(db);
        const Status sent = db->insertDocument(sampleRow(13511), in);
        QVERIFY2(sent.ok(), qPrintable(sent.error()));

        const QString out = files.filePath(QStringLiteral("13511_报告.doc"));
        const Result<qint64> written = db->extractDocumentToFile(13511, out);
        QVERIFY2(written.ok(), qPrintable(written.error()));
        // The reported count, the size on disk and the hash are checked separately: the first two
        // can be right while a chunk is misplaced or repeated, and only the hash shows that.
        QCOMPARE(written.value(), size);
        QCOMPARE(QFileInfo(out).size(), size);
        QCOMPARE(test::fileHash(out), hash);
    }

    void extractionNeverOverwritesAndReportsProgress_data() { test::addBackends(); }
    void extractionNeverOverwritesAndReportsProgress()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        QVERIFY(catalog.setUp());
        QTemporaryDir files;
        const QString in = files.filePath(QStringLiteral("in"));
        const qint64 size = 20 * 1024 * 1024 + 3;
        const QByteArray hash = test::writeRandomFile(in, size, 3);
        auto db = catalog.connect();
        QList<qint64> sent;
        // A failed comparison inside the callback leaves the callback only, not the test. It is
        // still recorded as a failure, and that report is then missing from `sent`.
        QVERIFY(db->insertDocument(sampleRow(8), in, [&](qint64 done, qint64 total) {
            QCOMPARE(total, size);
            sent << done;
        }));
        // Two or more reports prove that progress arrives during the send and not just once at the
        // end. The sort check permits equal neighbours but no step backwards, and the last report
        // has to reach the full size.
        QVERIFY(sent.size() >= 2);
        QVERIFY(std::is_sorted(sent.begin(), sent.end()));
        QCOMPARE(sent.last(), size);

        const QString out = files.filePath(QStringLiteral("8_报告.doc"));
        QList<qint64> received;
        QCOMPARE(db->extractDocumentToFile(8, out, [&](qint64 done, qint64) { received << done; }).value(),
                 size);
        QCOMPARE(received.last(), size);
        QCOMPARE(test::fileHash(out), hash);

        // A file of that name, changed by its owner meanwhile, stays as it is.
        {
            // WriteOnly truncates, so the file now holds six bytes in place of 20 MB. The inner
            // block closes it, which puts the edit on disk before the second extraction looks at
            // the name.
            QFile changed(out);
            QVERIFY(changed.open(QIODevice::WriteOnly));
            changed.write("edited");
        }
        const Result<qint64> again = db->extractDocumentToFile(8, out);
        QVERIFY(!again.ok());
        QCOMPARE(again.kind(), ErrorKind::FileExists);
        QFile kept(out);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("edited"));
        // Nothing is left behind beside it.
        QCOMPARE(QDir(files.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    }

    void documentFieldsAreStored_data() { test::addBackends(); }
    void documentFieldsAreStored()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        QVERIFY(catalog.setUp());
        QTemporaryDir files;
        const QString in = files.filePath(QStringLiteral("a.txt"));
        test::writeRandomFile(in, 1000);
        auto db = catalog.connect();
        DocumentRow row = sampleRow(5);
        // Leaves the time unset, which the two backends treat differently: PostgreSQL refuses the
        // row, while SQLite stores it with a NULL time.
        row.rq.reset();
        // Where the server keeps the rights every column a send fills is NOT NULL: a row without
        // its time is refused, and leaves no bytes behind.
        if (backend == Backend::Postgres) {
            QCOMPARE(db->insertDocument(row, in).ok(), false);
            QCOMPARE(countOf(*db, QStringLiteral("SELECT COUNT(*) FROM zjsys")), 0);
            QCOMPARE(countOf(*db, QStringLiteral("SELECT COUNT(*) FROM zjsysbz")), 0);
            // Puts the time back so that the field checks below can run on PostgreSQL too, using
            // the same flow number that was just refused.
            row.rq = sampleRow(5).rq;
        }
        QVERIFY(db->insertDocument(row, in));
        const Result<QueryResult> q = db->query(
            QStringLiteral("SELECT lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd FROM zjsys WHERE lch = ?"),
            {5});
        QVERIFY(q.ok());
        QCOMPARE(q->rowCount(), 1);
        QCOMPARE(q->text(0, QStringLiteral("lx")), row.lx);
        QCOMPARE(q->value(0, QStringLiteral("lch")).toInt(), 5);
        QCOMPARE(q->text(0, QStringLiteral("bt")), row.bt);
        QCOMPARE(q->text(0, QStringLiteral("sm")), row.sm);
        QCOMPARE(q->text(0, QStringLiteral("fjr")), row.fjr);
        QCOMPARE(q->text(0, QStringLiteral("sjr")), row.sjr);
        QCOMPARE(q->text(0, QStringLiteral("wjlx")), row.wjlx);
        QCOMPARE(q->text(0, QStringLiteral("hj")), row.hj);
        // NULL is expected exactly where the row went in without a time, so the expectation
        // depends on the backend.
        QCOMPARE(q->value(0, QStringLiteral("rq")).isNull(), backend != Backend::Postgres);
        QCOMPARE(q->text(0, QStringLiteral("yd")), QStringLiteral("n"));
        QCOMPARE(q->text(0, QStringLiteral("zd")), QStringLiteral("n"));

        // The second row keeps its time on both backends, so a stored value is compared as well as
        // a missing one.
        row = sampleRow(6);
        QVERIFY(db->insertDocument(row, in));
        QCOMPARE(db->query(QStringLiteral("SELECT rq FROM zjsys WHERE lch = ?"), {6})
                     ->value(0, QStringLiteral("rq"))
                     .toDateTime(),
                 *row.rq);
    }

    void emptyDocument_data() { test::addBackends(); }
    void emptyDocument()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        QVERIFY(catalog.setUp());
        QTemporaryDir files;
        const QString in = files.filePath(QStringLiteral("empty"));
        // Opening for writing creates the file, and the temporary object closes it at the end of
        // the statement, leaving zero bytes.
        QFile(in).open(QIODevice::WriteOnly);
        auto db = catalog.connect();
        QVERIFY(db->insertDocument(sampleRow(1), in));
        const QString out = files.filePath(QStringLiteral("out"));
        // Zero is a successful result here, distinct from the `DocumentMissing` error for a row
        // that does not exist. The output file must be created even though nothing is written into
        // it.
        QCOMPARE(db->extractDocumentToFile(1, out).value(), 0);
        QVERIFY(QFileInfo(out).isFile());
    }

    void failureInTheMiddleLeavesNoRow_data() { test::addBackends(); }
    void failureInTheMiddleLeavesNoRow()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        QVERIFY(catalog.setUp());
        auto db = catalog.connect();
        // The source promises 8 MB and breaks down after 3 MB.
        FailingDevice broken(3 * 1024 * 1024);
        QVERIFY(!db->insertDocument(sampleRow(9), broken, 8 * 1024 * 1024));
        QCOMPARE(rowCount(*db), 0);
        // A source that ends early is refused the same way.
        QBuffer shortSource;
        shortSource.setData(QByteArray(1000, 'y'));
        shortSource.open(QIODevice::ReadOnly);
        // The buffer ends after 1000 of the promised 5000 bytes without raising a read error, so
        // the sender has to compare what it received with the size it was told.
        QVERIFY(!db->insertDocument(sampleRow(10), shortSource, 5000));
        QCOMPARE(rowCount(*db), 0);
        // The connection is still good for the next send.
        QBuffer good;
        good.setData(QByteArray(5000, 'z'));
        good.open(QIODevice::ReadOnly);
        QVERIFY(db->insertDocument(sampleRow(11), good, 5000));
        QCOMPARE(rowCount(*db), 1);
    }

    void fileChangingSizeWhileSent_data()
    {
        test::addBackendColumn();
        QTest::addColumn<bool>("grows");
        for (const Backend b : test::allBackends()) {
            // Values are streamed in the order the columns were added, backend first and then
            // `grows`. Swapping them would fail the type check of the test data.
            QTest::addRow("%s: grows", test::backendTag(b)) << b << true;
            QTest::addRow("%s: shrinks", test::backendTag(b)) << b << false;
        }
    }
    // Another program writes the file while it is sent: the send fails and no row holds bytes
    // that were never the file's.
    void fileChangingSizeWhileSent()
    {
        VELK_FETCH_BACKEND();
        QFETCH(bool, grows);
        test::TestSite site(backend);
        QVERIFY(site.ready);
        const QString path = site.filePath("公文.bin");
        test::writeRandomFile(path, 6 * 1024 * 1024, 3);
        bool changed = false;
        // The progress callback serves as the hook for changing the file in mid-send, which needs
        // no second thread and no timing.
        const Result<int> r =
            Documents::send(site.run("张三"), {"李四", path, "通知", "一般", {}}, [&](qint64 done, qint64) {
                // Acts once, on the first report of at least 2 MB out of 6 MB. Without the
                // `changed` test, each later report would append or cut again.
                if (changed || done < 2 * 1024 * 1024)
                    return;
                QFile f(path);
                // Growing takes the file from 6 MB to 7 MB; shrinking cuts it to 3 MB. `f` closes
                // when the callback returns, so the appended bytes are on disk before the send
                // goes on. `changed` becomes true only if the operation succeeded.
                changed = grows ? f.open(QIODevice::Append) && f.write(QByteArray(1024 * 1024, 'g')) > 0
                                : f.resize(3 * 1024 * 1024);
            });
        // Guards the test itself: if the hook never ran or could not alter the file, the checks
        // below would say nothing about a changing file.
        QVERIFY(changed);
        QCOMPARE(r.kind(), ErrorKind::Database);
        // The count goes through a new connection, so it shows what was committed and not the
        // sender's own view.
        QCOMPARE(rowCount(*site.catalog.connect()), 0);
    }

    void missingFileSendsNothing_data() { test::addBackends(); }
    void missingFileSendsNothing()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        QVERIFY(catalog.setUp());
        auto db = catalog.connect();
        QVERIFY(!db->insertDocument(sampleRow(1), QStringLiteral("/nonexistent/file")));
        QCOMPARE(rowCount(*db), 0);
    }

    void extractingAMissingRowWritesNoFile_data() { test::addBackends(); }
    void extractingAMissingRowWritesNoFile()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        QVERIFY(catalog.setUp());
        QTemporaryDir files;
        auto db = catalog.connect();
        const Result<qint64> r = db->extractDocumentToFile(404, files.filePath(QStringLiteral("x")));
        QVERIFY(!r.ok());
        QCOMPARE(r.kind(), ErrorKind::DocumentMissing);
        QVERIFY(QDir(files.path()).isEmpty());
    }

    void failedWriteLeavesTheRow_data() { test::addBackends(); }
    void failedWriteLeavesTheRow()
    {
        VELK_FETCH_BACKEND();
        TestCatalog catalog(backend);
        QVERIFY(catalog.setUp());
        QTemporaryDir files;
        const QString in = files.filePath(QStringLiteral("in"));
        const qint64 size = 20 * 1024 * 1024;
        test::writeRandomFile(in, size);
        auto db = catalog.connect();
        QVERIFY(db->insertDocument(sampleRow(2), in));
        // A device that takes one chunk and then refuses more.
        class Full final : public QIODevice
        {
        public:
            Full() { open(QIODevice::WriteOnly); }
            qint64 readData(char*, qint64) override { return -1; }
            // With `m_room` at 1 the first write is accepted whole and the counter drops to 0; the
            // second and later writes return -1. The document must therefore need more than one
            // write for the refusal to be reached.
            qint64 writeData(const char*, qint64 n) override { return m_room-- > 0 ? n : -1; }
            int m_room = 1;
        } full;
        QVERIFY(!db->extractDocument(2, full).ok());
        // The row is untouched and can be opened again.
        QCOMPARE(db->extractDocumentToFile(2, files.filePath(QStringLiteral("again"))).value(), size);
        // The missing folders are not created for the caller; the extraction fails. The count
        // below then finds just `in` and `again`, so neither failure left a file behind.
        QVERIFY(!db->extractDocumentToFile(2, files.filePath(QStringLiteral("no/such/folder/x"))).ok());
        QCOMPARE(QDir(files.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 2);
    }

    // A catalog made before the bytes had a table of their own: its rows keep them in `bz`, and
    // it goes on working as it was, new documents included.
    void catalogOfTheEarlierLayout()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        {
            // Removing the trigger and the table leaves `bz` as the sole place for bytes. The
            // connection ends with the block, so the code below works through connections opened
            // after the layout changed.
            auto db = site.catalog.connect();
            QVERIFY(db->execute(QStringLiteral("DROP TRIGGER zjsysbz_gone")));
            QVERIFY(db->execute(QStringLiteral("DROP TABLE zjsysbz")));
        }
        // The explicit length is needed because the literal contains a NUL: 11 characters of text
        // plus three control bytes make 14. Without it the array would stop after 11.
        const QByteArray old("old layout \0\1\2", 14);
        QVERIFY(site.addDocument(5, QStringLiteral("李四"), QStringLiteral("张三"), QStringLiteral("n"), {},
                                 old));
        QDir().mkpath(site.folder());
        const RunValues run = site.run(QStringLiteral("张三"));
        const Result<QString> opened = Documents::openReceived(run, 5, QStringLiteral("5_文件5.txt"));
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
        QFile file(opened.value());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        auto db = site.catalog.connect();
        // The document was added with `n`, so `y` shows that opening it marks it as read in this
        // layout too.
        QCOMPARE(
            db->query(QStringLiteral("SELECT yd FROM zjsys WHERE lch = 5"))->text(0, QStringLiteral("yd")),
            QStringLiteral("y"));

        // A new document there is kept the way that catalog keeps them.
        QTemporaryDir files;
        const QString in = files.filePath(QStringLiteral("in"));
        const QByteArray hash = test::writeRandomFile(in, 3 * 1024 * 1024 + 1, 9);
        QVERIFY(db->insertDocument(sampleRow(6), in));
        // For a blob, SQLite's `length` counts bytes. The full size, 3145729, proves that the
        // document went into `bz`; a NULL there would come out as 0.
        QCOMPARE(countOf(*db, QStringLiteral("SELECT length(bz) FROM zjsys WHERE lch = 6")),
                 3 * 1024 * 1024 + 1);
        const QString out = files.filePath(QStringLiteral("out"));
        QVERIFY(db->extractDocumentToFile(6, out).ok());
        QCOMPARE(test::fileHash(out), hash);
        QCOMPARE(test::storedBytes(*db, 5), old);
        QVERIFY(Documents::remove(run, {5, 6}));
        QCOMPARE(rowCount(*db), 0);
    }

    // Whichever statement deletes documents, their bytes go with them and no other's do.
    void bytesGoWithTheirRow_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QList<int>>("left");
        // `operation` selects the branch of the switch in the test, and `left` lists the flow
        // numbers that must survive it, in ascending order.
        QTest::addRow("delete selected (inbox, purge)") << 0 << QList<int>{1, 3, 4};
        QTest::addRow("clear the inbox") << 1 << QList<int>{3, 4};
        // Both withdrawals remove 3 alone. Number 4 is also from 张三, and is even named in the
        // selection, but it has been read and so stays.
        QTest::addRow("withdraw selected") << 2 << QList<int>{1, 2, 4};
        QTest::addRow("withdraw all") << 3 << QList<int>{1, 2, 4};
    }
    void bytesGoWithTheirRow()
    {
        QFETCH(int, operation);
        QFETCH(QList<int>, left);
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        auto db = site.catalog.connect();
        // 1 and 2 to 张三 (1 read), 3 from 张三 unread, 4 from 张三 read.
        const struct
        {
            int lch;
            const char* from;
            const char* to;
            const char* yd;
        } docs[] = {{1, "李四", "张三", "y"},
                    {2, "李四", "张三", "n"},
                    {3, "张三", "李四", "n"},
                    {4, "张三", "李四", "y"}};
        for (const auto& d : docs) {
            DocumentRow row = sampleRow(d.lch);
            row.fjr = QString::fromUtf8(d.from);
            row.sjr = QString::fromUtf8(d.to);
            row.yd = QString::fromUtf8(d.yd);
            // Each document has its own content and length, for instance 3000 times the digit 3
            // for number 3, so bytes attached to the wrong row cannot pass unnoticed.
            QByteArray bytes = QByteArray::number(d.lch).repeated(1000 * d.lch);
            QBuffer in(&bytes);
            in.open(QIODevice::ReadOnly);
            QVERIFY(db->insertDocument(row, in, bytes.size()));
        }
        // Confirms the starting point: four entries in the bytes table and none inline. Otherwise
        // the deletions would prove nothing about bytes kept apart from their row.
        QCOMPARE(countOf(*db, QStringLiteral("SELECT COUNT(*) FROM zjsysbz")), 4);
        QCOMPARE(countOf(*db, QStringLiteral("SELECT COUNT(*) FROM zjsys WHERE bz IS NOT NULL")), 0);
        const RunValues run = site.run(QStringLiteral("张三"));
        switch (operation) {
        case 0:
            QVERIFY(Documents::remove(run, {2}));
            break;
        case 1:
            QVERIFY(Documents::clearInbox(run));
            break;
        case 2:
            QVERIFY(Documents::withdraw(run, {3, 4}));
            break;
        default:
            QVERIFY(Documents::withdrawAll(run));
        }
        QCOMPARE(site.flowNumbers(), left);
        QCOMPARE(strayBytes(*db), 0);
        for (const int lch : left)
            QCOMPARE(test::storedBytes(*db, lch), QByteArray::number(lch).repeated(1000 * lch));
        QBuffer nowhere;
        nowhere.open(QIODevice::WriteOnly);
        // The numbers not in `left` must be reported as missing when asked for, which checks the
        // deletion from the reader's side as well as by counting.
        for (int lch = 1; lch <= 4; ++lch)
            if (!left.contains(lch))
                QCOMPARE(db->extractDocument(lch, nowhere).kind(), ErrorKind::DocumentMissing);
    }

    // Opening a received document and announcing it change two flags; the bytes stay where they
    // are, so the catalog's log grows by a few pages, not by the document.
    void markingReadOrAnnouncedLeavesTheBytes()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QDir().mkpath(site.folder());
        QTemporaryDir files;
        const QString in = files.filePath(QStringLiteral("报告.doc"));
        const qint64 size = 24 * 1024 * 1024;
        const QByteArray hash = test::writeRandomFile(in, size, 4);
        const Result<int> sent =
            Documents::send(site.run(QStringLiteral("李四")),
                            {QStringLiteral("张三"), in, QStringLiteral("通知"), QStringLiteral("一般"), {}});
        QVERIFY2(sent.ok(), qPrintable(sent.error()));
        const auto emptyLog = [&] {
            auto db = site.catalog.connect();
            return db->query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).ok() && walSize(site) == 0;
        };
        QVERIFY(emptyLog());

        const RunValues run = site.run(QStringLiteral("张三"));
        const Result<Documents::Pending> announced = Documents::checkNew(run, [](int) {});
        QCOMPARE(announced.value(), Documents::Pending{sent.value()});
        // Rewriting the document would add at least its 24 MB to the log, so a limit of 1 MB
        // separates a flag update from a copy with plenty of room for page overhead.
        QVERIFY2(walSize(site) < 1024 * 1024, qPrintable(QString::number(walSize(site))));
        // Empties the log again so that the next measurement covers the opening alone.
        QVERIFY(emptyLog());
        const Result<QString> opened = Documents::openReceived(
            run, sent.value(), QString::number(sent.value()) + QStringLiteral("_报告.doc"));
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
        QVERIFY2(walSize(site) < 1024 * 1024, qPrintable(QString::number(walSize(site))));
        QCOMPARE(test::fileHash(opened.value()), hash);
        auto db = site.catalog.connect();
        QCOMPARE(db->query(QStringLiteral("SELECT yd, zd FROM zjsys"))->rows.first(),
                 (QVariantList{QStringLiteral("y"), QStringLiteral("y")}));
    }
};

// Supplies the program's entry point. The moc output included after it is needed because the
// Q_OBJECT class is declared in a source file; without it the meta-object would be undefined at
// link time.
VELK_TEST_MAIN(TestDocuments)
#include "test_documents.moc"
