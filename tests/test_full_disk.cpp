#include "base/ConnectionSettings.h"
#include "core/Documents.h"
#include "core/StorageFolder.h"
#include "store/Connection.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/statvfs.h>

using namespace velk;

namespace {

qint64 freeBytes(const QString& folder)
{
    struct statvfs st
    {
    };
    if (statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

using Run = test::AdminRun;
using test::velkadm;

} // namespace

// The embedded catalog on a disk that fills up: a small file system of this test's own.
class TestFullDisk final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariable("VELK_SMALL_DISK").isEmpty(), "run through tests/small_disk.sh");
        QVERIFY(QFile::exists(qEnvironmentVariable("VELKADM")));
    }

    void fullDiskIsNamedAndPurgeFreesIt()
    {
        const QString disk = qEnvironmentVariable("VELK_SMALL_DISK");
        const ConnectionSettings settings{"sqlite:" + disk, {}, {}};
        QVERIFY(SettingsKey::write(settings));
        Run r = velkadm({"setup"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFileInfo(disk + "/lbvelk.sqlite3-reserve").size() > 0);
        QTemporaryDir files; // documents and the storage folder live elsewhere
        QVERIFY(StorageFolder(settings, DefaultCatalog).save(files.filePath("公文")));
        QDir().mkpath(files.filePath("公文"));
        const QString document = files.filePath("doc.bin");
        const QByteArray sent = test::writeRandomFile(document, 2 * 1024 * 1024);

        RunValues run;
        run.settings = settings;
        run.yfnam = AdministratorName;
        run.wjjpath = files.filePath("公文");
        const auto send = [&] {
            return Documents::send(
                run, {AdministratorName, document, QStringLiteral("通知"), QStringLiteral("一般"), {}});
        };
        // Until the disk takes no more.
        Result<int> last = send();
        QList<int> stored;
        for (int i = 0; i < 40 && last; ++i) {
            stored << last.value();
            last = send();
        }
        QVERIFY2(!last, "the disk never filled up");
        QCOMPARE(last.kind(), ErrorKind::DiskFull);
        QVERIFY(stored.size() >= 5);
        // Whatever was there before is still there, whole.
        const Result<QString> opened = Documents::openSent(run, stored.first(), QStringLiteral("1_doc.bin"));
        QVERIFY2(opened, qPrintable(opened.error()));
        QCOMPARE(test::fileHash(opened.value()), sent);

        // The purge frees the disk, the log of its own delete in the room kept for it.
        const qint64 before = freeBytes(disk);
        r = velkadm({"purge", "--before", "2100-01-01", "--yes", "--verbose"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out.split('\n').last(), QStringLiteral("已删除 %1 份公文 ！").arg(stored.size()));
        // velkadm's one connection met the full disk: it is replaced, not joined by a second one.
        const QStringList log = r.err.split('\n');
        const auto lineOf = [&log](const QString& part, qsizetype from = 0) {
            for (qsizetype i = from; i < log.size(); ++i) {
                if (log.at(i).contains(part))
                    return i;
            }
            return qsizetype(-1);
        };
        const qsizetype first = lineOf(QStringLiteral("opened the catalog"));
        const qsizetype full = lineOf(QStringLiteral("database or disk is full"), first + 1);
        const qsizetype dropped = lineOf(QStringLiteral("left the session's connection unusable"), full + 1);
        const qsizetype reopened = lineOf(QStringLiteral("opened the catalog"), dropped + 1);
        QVERIFY2(first >= 0 && full > first && dropped > full && reopened > dropped, qPrintable(r.err));
        QCOMPARE(log.filter(QStringLiteral("opened the catalog")).size(), 2);
        QVERIFY2(freeBytes(disk) > before + 4 * 1024 * 1024,
                 qPrintable(QString::number(freeBytes(disk) - before)));
        // The room is kept again, and documents go in again.
        QVERIFY(QFileInfo(disk + "/lbvelk.sqlite3-reserve").size() > 0);
        QVERIFY(send());
        QCOMPARE(velkadm({"check"}).exitCode, 0);
    }

    void fullDiskMessageNamesTheDisk()
    {
        // What every window and velkadm say for it: the disk, not the network.
        QVERIFY(diskFull().text.contains(QStringLiteral("磁盘已满")));
        QVERIFY(!diskFull().text.contains(QStringLiteral("网络")));
    }
};

VELK_TEST_MAIN(TestFullDisk)
#include "test_full_disk.moc"
