#include "Documents.h"
#include "TestSupport.h"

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
            const Documents::OpenResult r =
                Documents::openReceived(recipient, lch, title, [&](qint64, qint64) {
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
            if (r.outcome == Documents::OpenOutcome::Opened) {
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
                QCOMPARE(r.outcome, Documents::OpenOutcome::RowGone);
                QCOMPARE(Documents::openFailed(r.outcome).text, QStringLiteral("该公文已被删除 ！ "));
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
};

VELK_TEST_MAIN(TestRaces)
#include "test_races.moc"
