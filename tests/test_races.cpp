#include "core/Counters.h"
#include "core/Documents.h"
#include "tests/support/TestSupport.h"
#include "velk/documents/DocumentLists.h"
#include "velk/documents/SendPanel.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <thread>

using namespace velk;

namespace {

QByteArray pattern(qint64 size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed) & 0xff);
    return bytes;
}

QList<int> counters(const test::TestSite& site, const QString& key)
{
    QList<int> values;
    auto db = site.catalog.connect();
    const Result<QueryResult> r =
        db->query(QStringLiteral("SELECT wjbh FROM zjszk WHERE wjlx = ? ORDER BY wjbh"), {key});
    for (const QVariantList& row : r->rows)
        values << row.first().toInt();
    return values;
}

Documents::SendRequest request(const QString& to, const QString& path)
{
    return {to, path, QStringLiteral("通知"), QStringLiteral("一般"), QStringLiteral("请阅")};
}

} // namespace

class TestRaces final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The sender withdraws while the recipient opens, at every moment of the open: either the
    // withdraw went first (the open says the document was deleted and leaves no file) or the
    // open did (the document is read, whole, and still there).
    void withdrawDuringOpen_data() { test::addBackends(); }
    void withdrawDuringOpen()
    {
        VELK_FETCH_BACKEND();
        test::TestSite site(backend);
        QVERIFY(site.ready);
        QVERIFY(QDir().mkpath(site.folder()));
        const RunValues recipient = site.run(QStringLiteral("张三"));
        const RunValues sender = site.run(QStringLiteral("李四"));
        const qint64 size = 9 * 1024 * 1024 + 3; // more than one slice and several chunks
        int opened = 0;
        int gone = 0;
        constexpr int Rounds = 24;
        for (int lch = 1; lch <= Rounds; ++lch) {
            const QByteArray bytes = pattern(size, lch);
            QVERIFY(site.addDocument(lch, QStringLiteral("李四"), QStringLiteral("张三"), QStringLiteral("n"),
                                     {}, bytes));
            const QString title = QStringLiteral("%1_文件.bin").arg(lch);
            const QString path = QDir(site.folder()).filePath(title);
            // A third of the rounds start the withdraw with the open, the others from inside it
            // once bytes flow, after a pause that differs from round to round.
            std::atomic<bool> go{false};
            Status withdrawn = Status::failure(QStringLiteral("not run"));
            std::thread withdrawer;
            const auto startWithdraw = [&] {
                withdrawer = std::thread([&, lch] {
                    while (!go.load())
                        std::this_thread::yield();
                    withdrawn = Documents::withdraw(sender, {lch});
                });
            };
            const bool fromInside = lch % 3 != 0;
            const int pauseMs = QRandomGenerator::global()->bounded(30);
            if (!fromInside) {
                startWithdraw();
                go = true;
                QThread::msleep(quint64(pauseMs / 10));
            }
            bool started = false;
            const Result<QString> r = Documents::openReceived(recipient, lch, title, [&](qint64, qint64) {
                if (fromInside && !started) {
                    started = true;
                    startWithdraw();
                    go = true;
                    // Lets the withdraw reach the database while the open is still going.
                    QThread::msleep(quint64(pauseMs));
                }
            });
            withdrawer.join();
            QVERIFY2(withdrawn.ok(), qPrintable(withdrawn.error()));
            const QList<int> left = site.flowNumbers(QStringLiteral("WHERE lch = ?"), {lch});
            if (r.ok()) {
                ++opened;
                QCOMPARE(left, QList<int>{lch});
                QCOMPARE(
                    site.flowNumbers(QStringLiteral("WHERE lch = ? AND yd = ?"), {lch, QStringLiteral("y")}),
                    QList<int>{lch});
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QVERIFY(f.readAll() == bytes);
            } else {
                ++gone;
                QCOMPARE(r.kind(), ErrorKind::DocumentMissing);
                QCOMPARE(DocumentLists::openFailed(r.kind()).text, QStringLiteral("该公文已被删除 ！ "));
                QCOMPARE(left, QList<int>());
                QVERIFY(!QFileInfo::exists(path));
            }
        }
        // Both orders happened; with the open always winning the test would prove nothing.
        QVERIFY2(opened > 0 && gone > 0,
                 qPrintable(QStringLiteral("%1 opened, %2 gone").arg(opened).arg(gone)));
        QCOMPARE(QDir(site.folder()).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot).size(),
                 opened);
    }

    // A member deleted while logged in sends nothing, and nothing goes to a name that is not a
    // member (any more); the numbers drawn for the attempt stay used. Where the server draws them
    // it checks both members first, and draws none for the attempt.
    void sendBetweenMembersThatExist_data()
    {
        QTest::addColumn<QString>("gone");
        QTest::addColumn<QString>("to");
        QTest::addColumn<qint64>("size"); // a small document and one streamed in chunks
        test::addBackendColumn();
        for (const Backend b : test::allBackends()) {
            for (const qint64 size : {qint64(5000), qint64(3 * 1024 * 1024)}) {
                const char* tag = test::backendTag(b);
                const int kib = int(size / 1024);
                QTest::addRow("sender deleted-%s-%dK", tag, kib)
                    << QStringLiteral("张三") << QStringLiteral("李四") << size << b;
                QTest::addRow("recipient deleted-%s-%dK", tag, kib)
                    << QStringLiteral("李四") << QStringLiteral("李四") << size << b;
                QTest::addRow("no such member-%s-%dK", tag, kib)
                    << QString() << QStringLiteral("王五") << size << b;
            }
        }
    }
    void sendBetweenMembersThatExist()
    {
        QFETCH(QString, gone);
        QFETCH(QString, to);
        QFETCH(qint64, size);
        VELK_FETCH_BACKEND();
        test::TestSite site(backend);
        QVERIFY(site.ready);
        const QString file = site.filePath(QStringLiteral("报告.doc"));
        test::writeRandomFile(file, size);
        const RunValues sender = site.run(QStringLiteral("张三"));
        QCOMPARE(Documents::send(sender, request(QStringLiteral("李四"), file)).kind(), ErrorKind::NoError);
        if (!gone.isEmpty())
            QVERIFY(
                site.catalog.connect()->execute(QStringLiteral("DELETE FROM yfk WHERE yfname = ?"), {gone}));
        const Result<int> r = Documents::send(sender, request(to, file));
        QCOMPARE(r.kind(), ErrorKind::MemberGone);
        QCOMPARE(SendPanel::sendFailed().text, QStringLiteral("发送的文件正在被别的程序使用或网络出错 ！ "));
        QCOMPARE(site.flowNumbers(), QList<int>{1});
        const int drawn = backend == Backend::Postgres ? 1 : 2;
        QCOMPARE(counters(site, QStringLiteral("通知")), QList<int>{drawn});
        QCOMPARE(counters(site, QStringLiteral("流程号")), QList<int>{drawn});
    }

    // A file the backend cannot hold is refused before a number is drawn, naming the ceiling.
    void fileBeyondTheBackendsCeiling_data() { test::addBackends(); }
    void fileBeyondTheBackendsCeiling()
    {
        VELK_FETCH_BACKEND();
        test::TestSite site(backend);
        QVERIFY(site.ready);
        const QString path = site.filePath(QStringLiteral("大文件.bin"));
        const Documents::SendRequest big = request(QStringLiteral("李四"), path);
        auto db = site.catalog.connect();
        const qint64 rowText = (QStringLiteral("32767_大文件.bin") + big.note + QStringLiteral("张三") +
                                big.recipient + big.type + big.urgency)
                                   .toUtf8()
                                   .size();
        const qint64 limit = db->dialect().maxDocumentBytes(rowText);
        QVERIFY(limit > 900LL * 1000 * 1000);
        // Sparse: the size is the file's, no disk is used.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(limit + 1));
        f.close();
        const Result<int> r = Documents::send(site.run(QStringLiteral("张三")), big);
        QCOMPARE(r.kind(), ErrorKind::TooLarge);
        QCOMPARE(r.error(), QStringLiteral("%1 MB").arg(limit / 1048576));
        const Message m = SendPanel::tooLarge(r.error());
        QCOMPARE(m.text,
                 QStringLiteral("文件太大，数据库只能保存 %1 MB 以内的文件 ！ ").arg(limit / 1048576));
        QCOMPARE(m.style, MessageStyle::Stop);
        QCOMPARE(counters(site, QStringLiteral("通知")), QList<int>{0});
        QCOMPARE(counters(site, QStringLiteral("流程号")), QList<int>{0});
        QCOMPARE(site.flowNumbers(), QList<int>());
    }

    // A counter key that two rows hold advances neither of them.
    void duplicatedCounterKey_data() { test::addBackends(); }
    void duplicatedCounterKey()
    {
        VELK_FETCH_BACKEND();
        test::TestSite site(backend);
        QVERIFY(site.ready);
        auto db = site.catalog.connect();
        QVERIFY(db->execute(QStringLiteral("INSERT INTO zjszk (wjlx, wjbh) VALUES (?, ?)"),
                            {QStringLiteral("流程号"), 40}));
        QVERIFY(!Counters::advance(*db, QStringLiteral("流程号")).ok());
        QCOMPARE(counters(site, QStringLiteral("流程号")), (QList<int>{0, 40}));
        const QString file = site.filePath(QStringLiteral("报告.doc"));
        test::writeRandomFile(file, 5000);
        QVERIFY(
            !Documents::send(site.run(QStringLiteral("张三")), request(QStringLiteral("李四"), file)).ok());
        QCOMPARE(counters(site, QStringLiteral("流程号")), (QList<int>{0, 40}));
        QCOMPARE(counters(site, QStringLiteral("通知")), QList<int>{1});
        QCOMPARE(site.flowNumbers(), QList<int>());
        // A single row of the key steps as before.
        QCOMPARE(Counters::advance(*db, QStringLiteral("通知")).value(), 2);
    }
};

VELK_TEST_MAIN(TestRaces)
#include "test_races.moc"
