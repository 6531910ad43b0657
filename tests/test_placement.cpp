#include "velk/documents/DocumentLists.h"
#include "core/Documents.h"
#include "base/NewFile.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velk;

namespace {

// Every file in the folder, hidden ones included.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A file of the given bytes in a temporary folder; its path.
QString makeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return f.fileName();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Forces one way of placing a file for the length of a test case.
struct Ways
{
    explicit Ways(const QByteArray& way)
    {
        if (way.isEmpty())
            qunsetenv("VELK_TEST_FILE_PLACEMENT");
        else
            qputenv("VELK_TEST_FILE_PLACEMENT", way);
    }
    ~Ways() { qunsetenv("VELK_TEST_FILE_PLACEMENT"); }
};

void addWays()
{
    QTest::addColumn<QByteArray>("way");
    QTest::addRow("unnamed") << QByteArray();
    QTest::addRow("named") << QByteArray("named");
    QTest::addRow("plain") << QByteArray("plain");
}

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A file system mounted on a folder of the test's own, unmounted at the end; only as root.
struct Mount
{
    Mount(const QString& type, const QString& options)
    {
        if (::geteuid() != 0)
            return;
        if (type == QLatin1String("fat")) {
            // A FAT image in user space: no links, no unnamed files, no rename that refuses a name.
            const QString image = imageDir.filePath(QStringLiteral("fat.img"));
            QFile f(image);
            if (!f.open(QIODevice::WriteOnly) || !f.resize(16 * 1024 * 1024))
                return;
            f.close();
            mounted = run(QStringLiteral("mkfs.vfat"), {image}) &&
                      run(QStringLiteral("fusefat"),
                          {QStringLiteral("-o"), QStringLiteral("rw+"), image, path()}) &&
                      isMountPoint();
        } else {
            mounted = run(QStringLiteral("mount"), {QStringLiteral("-t"), type, QStringLiteral("-o"), options,
                                                    QStringLiteral("velk-test"), path()}) &&
                      isMountPoint();
        }
    }
    ~Mount()
    {
        if (mounted)
            run(QStringLiteral("umount"), {path()});
    }
    QString path() const { return base.path(); }
    bool isMountPoint() const
    {
        QFile mounts(QStringLiteral("/proc/self/mounts"));
        return mounts.open(QIODevice::ReadOnly) &&
               mounts.readAll().contains(' ' + QFile::encodeName(path()) + ' ');
    }

    QTemporaryDir imageDir;
    QTemporaryDir base;
    bool mounted = false;
};

// A document of 张三 from 李四 at flow number 1, `size` bytes of a pattern; its title.
QString addDocument(const test::TestSite& site, int lch, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + lch) & 0xff);
    if (!site.addDocument(lch, QStringLiteral("李四"), QStringLiteral("张三"), QStringLiteral("n"), {},
                          bytes))
        return {};
    return QStringLiteral("%1_文件%1.txt").arg(lch);
}

QString readFlag(const test::TestSite& site, int lch)
{
    auto db = site.catalog.connect();
    const Result<QueryResult> r = db->query(QStringLiteral("SELECT yd FROM zjsys WHERE lch = ?"), {lch});
    return r && r->rowCount() == 1 ? r->text(0, QStringLiteral("yd")) : QStringLiteral("<gone>");
}

} // namespace

class TestPlacement final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appearsOnlyWhole_data() { addWays(); }
    void appearsOnlyWhole()
    {
        QFETCH(QByteArray, way);
        Ways forced(way);
        QTemporaryDir dir;
        std::unique_ptr<NewFile> file = NewFile::create(dir.path(), QStringLiteral("13_报告.doc"));
        QVERIFY(file);
        const QByteArray bytes = QByteArray(3 * 1024 * 1024 + 17, 'z');
        QCOMPARE(file->write(bytes), bytes.size());
        // Before it is placed nobody can open it under its name.
        QVERIFY(!entries(dir.path()).contains(QStringLiteral("13_报告.doc")));
        QCOMPARE(entries(dir.path()).size(), way.isEmpty() ? 0 : 1);
        QCOMPARE(file->place(), NewFile::Placed::Done);
        file.reset();
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("13_报告.doc")});
        QCOMPARE(readAll(dir.filePath(QStringLiteral("13_报告.doc"))), bytes);
    }

    // Something arrives at the name while the document is written: it stays as it is.
    void neverOverWhatArrived_data()
    {
        QTest::addColumn<QByteArray>("way");
        QTest::addColumn<QString>("planted");
        for (const char* way : {"", "named", "plain"})
            for (const char* planted : {"file", "symlink", "dangling"})
                QTest::addRow("%s-%s", *way ? way : "unnamed", planted)
                    << QByteArray(way) << QString::fromLatin1(planted);
    }
    void neverOverWhatArrived()
    {
        QFETCH(QByteArray, way);
        QFETCH(QString, planted);
        Ways forced(way);
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString secret = makeFile(elsewhere, QStringLiteral("secret"), "root only");
        const QString name = dir.filePath(QStringLiteral("7_x.doc"));

        std::unique_ptr<NewFile> file = NewFile::create(dir.path(), QStringLiteral("7_x.doc"));
        QVERIFY(file);
        QCOMPARE(file->write("the document"), 12);
        if (planted == QLatin1String("file")) {
            makeFile(dir, QStringLiteral("7_x.doc"), "the member's own edits");
        } else {
            const QString target = planted == QLatin1String("symlink") ? secret : elsewhere.filePath("none");
            QVERIFY(QFile::link(target, name));
        }
        QCOMPARE(file->place(), NewFile::Placed::NameTaken);
        file.reset();
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("7_x.doc")});
        QCOMPARE(readAll(secret), QByteArray("root only"));
        if (planted == QLatin1String("file"))
            QCOMPARE(readAll(name), QByteArray("the member's own edits"));
        else
            QVERIFY(QFileInfo(name).isSymLink());
        QVERIFY(!QFileInfo::exists(elsewhere.filePath("none")));
    }

    // A process killed in the middle of a write: nothing of the unnamed file remains; a hidden
    // named one goes once it is stale, at the next file made in that folder.
    void killedWriterLeavesNothing_data() { addWays(); }
    void killedWriterLeavesNothing()
    {
        QFETCH(QByteArray, way);
        Ways forced(way);
        QTemporaryDir dir;
        const pid_t child = ::fork();
        if (child == 0) {
            std::unique_ptr<NewFile> file = NewFile::create(dir.path(), QStringLiteral("1_a.doc"));
            if (file)
                file->write(QByteArray(100000, 'a'));
            ::kill(::getpid(), SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        const QStringList left = entries(dir.path());
        if (way.isEmpty()) {
            QCOMPARE(left, QStringList());
            return;
        }
        QCOMPARE(left.size(), 1);
        const QString hidden = dir.filePath(left.first());
        QVERIFY(left.first().startsWith(QStringLiteral(".velk-")));
        // Not yet stale: a writer on another machine might still be at it.
        QVERIFY(NewFile::create(dir.path(), QStringLiteral("2_b.doc")));
        QVERIFY(QFileInfo::exists(hidden));
        const struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(hidden).constData(), old, 0), 0);
        QVERIFY(NewFile::create(dir.path(), QStringLiteral("2_b.doc")));
        QCOMPARE(entries(dir.path()), QStringList());
    }

    // Only the account's own stale files go: not one a live writer holds, not a link, not a
    // file whose name merely looks alike.
    void staleCleanupTouchesNothingElse_data() { addWays(); }
    void staleCleanupTouchesNothingElse()
    {
        QFETCH(QByteArray, way);
        Ways forced(way);
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString target = makeFile(elsewhere, QStringLiteral("kept"), "kept");
        const auto make = [&dir](const QString& name) {
            makeFile(dir, name, "x");
            const struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath(name)).constData(), old, 0);
        };
        make(QStringLiteral(".velk-aaaaaa"));   // stale: goes
        make(QStringLiteral(".velk-held00"));   // a writer holds it: stays
        make(QStringLiteral(".velk-toolong1")); // not one of ours
        make(QStringLiteral("velk-bbbbbb"));
        QVERIFY(QFile::link(target, dir.filePath(QStringLiteral(".velk-link00"))));
        const int held = ::open(QFile::encodeName(dir.filePath(QStringLiteral(".velk-held00"))).constData(),
                                O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);
        QVERIFY(NewFile::create(dir.path(), QStringLiteral("3_c.doc")));
        ::close(held);
        QCOMPARE(entries(dir.path()),
                 (QStringList{QStringLiteral(".velk-held00"), QStringLiteral(".velk-link00"),
                              QStringLiteral(".velk-toolong1"), QStringLiteral("velk-bbbbbb")}));
        QCOMPARE(readAll(target), QByteArray("kept"));
    }

    // A name already in the storage folder that is not the member's own plain file is never
    // taken for the document: nothing is opened, nothing marked read, nothing followed.
    void plantedNameIsNotTheDocument_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addRow("symlink") << QStringLiteral("symlink");
        QTest::addRow("dangling symlink") << QStringLiteral("dangling");
        QTest::addRow("folder") << QStringLiteral("folder");
    }
    void plantedNameIsNotTheDocument()
    {
        QFETCH(QString, planted);
        test::TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(QDir().mkpath(site.folder()));
        const QString title = addDocument(site, 1, 5000);
        QTemporaryDir elsewhere;
        const QString secret = makeFile(elsewhere, QStringLiteral("secret"), "not the document");
        const QString name = QDir(site.folder()).filePath(title);
        if (planted == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(name));
        else
            QVERIFY(
                QFile::link(planted == QLatin1String("symlink") ? secret : elsewhere.filePath("none"), name));

        test::TestWindow w(site.run(QStringLiteral("张三")));
        const Result<QString> r = Documents::openReceived(w.run, 1, title);
        QCOMPARE(r.kind(), ErrorKind::CannotWrite);
        QCOMPARE(DocumentLists::openFailed(r.kind()).text, QStringLiteral("无法把文件保存到存储目录 ！ "));
        QCOMPARE(readFlag(site, 1), QStringLiteral("n"));
        QCOMPARE(readAll(secret), QByteArray("not the document"));
        QVERIFY(!QFileInfo::exists(elsewhere.filePath("none")));
        QCOMPARE(entries(site.folder()), QStringList{title});
        QCOMPARE(Documents::openSent(site.run(QStringLiteral("李四")), 1, title).kind(),
                 ErrorKind::CannotWrite);
    }

    // The storage folder runs out of room in the middle of a document.
    void fullStorageFolder_data()
    {
        QTest::addColumn<QString>("limit");
        test::addBackendColumn();
        for (const Backend b : test::allBackends()) {
            QTest::addRow("tmpfs-%s", test::backendTag(b)) << QStringLiteral("tmpfs") << b;
            QTest::addRow("file-size-%s", test::backendTag(b)) << QStringLiteral("fsize") << b;
        }
    }
    void fullStorageFolder()
    {
        QFETCH(QString, limit);
        VELK_FETCH_BACKEND();
        test::TestSite site(backend, false);
        QVERIFY(site.ready);
        const qint64 size = 12 * 1024 * 1024;
        const QString title = addDocument(site, 1, size);
        QVERIFY(!title.isEmpty());
        Mount tmpfs(QStringLiteral("tmpfs"), QStringLiteral("size=4m"));
        QTemporaryDir plain;
        QString folder = plain.path();
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        if (limit == QLatin1String("tmpfs")) {
            if (!tmpfs.mounted)
                QSKIP("mounting a tmpfs needs root");
            folder = tmpfs.path();
        } else {
            // Where nothing can be mounted: a file-size limit cuts the write short just the same.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{4 * 1024 * 1024, saved.rlim_max};
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        RunValues run = site.run(QStringLiteral("张三"));
        run.wjjpath = folder;
        const Result<QString> r = Documents::openReceived(run, 1, title);
        RunValues sender = site.run(QStringLiteral("李四"));
        sender.wjjpath = folder;
        const Result<QString> sent = Documents::openSent(sender, 1, title);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(r.kind(), ErrorKind::CannotWrite);
        QCOMPARE(DocumentLists::openFailed(r.kind()).text, QStringLiteral("无法把文件保存到存储目录 ！ "));
        QCOMPARE(entries(folder), QStringList());
        QCOMPARE(readFlag(site, 1), QStringLiteral("n"));
        QCOMPARE(sent.kind(), ErrorKind::CannotWrite);
        // With room again the same open works.
        run.wjjpath = plain.path();
        QCOMPARE(Documents::openReceived(run, 1, title).kind(), ErrorKind::NoError);
        QCOMPARE(QFileInfo(QDir(plain.path()).filePath(title)).size(), size);
        QCOMPARE(readFlag(site, 1), QStringLiteral("y"));
    }

    // A storage folder on FAT: whole documents, opened again unchanged, nothing hidden left;
    // where FAT cannot be mounted the forced plain way stands in for it.
    void storageFolderWithoutLinks_data()
    {
        QTest::addColumn<bool>("fat");
        QTest::addRow("fat image") << true;
        QTest::addRow("forced plain way") << false;
    }
    void storageFolderWithoutLinks()
    {
        QFETCH(bool, fat);
        Mount fatFolder(QStringLiteral("fat"), {});
        QTemporaryDir plain;
        if (fat && !fatFolder.mounted)
            QSKIP("no FAT file system can be mounted here");
        Ways forced(fat ? QByteArray() : QByteArray("plain"));
        test::TestSite site(Backend::Sqlite, false);
        QVERIFY(site.ready);
        RunValues run = site.run(QStringLiteral("张三"));
        run.wjjpath = fat ? fatFolder.path() : plain.path();
        // The user-space FAT here keeps long names in ASCII only.
        QVERIFY(!addDocument(site, 1, 3 * 1024 * 1024 + 5).isEmpty());
        QVERIFY(!addDocument(site, 2, 1000).isEmpty());
        const QString title = QStringLiteral("1_report.doc");
        const QString title2 = QStringLiteral("2_notice.doc");
        const Result<QString> r = Documents::openReceived(run, 1, title);
        QCOMPARE(r.kind(), ErrorKind::NoError);
        QCOMPARE(QFileInfo(r.value()).size(), 3 * 1024 * 1024 + 5);
        QCOMPARE(readFlag(site, 1), QStringLiteral("y"));
        // Changed by the member, opened again: the member's version stays.
        QByteArray edited = readAll(r.value());
        edited.replace(0, 6, "edited");
        {
            QFile f(r.value());
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write("edited");
        }
        QCOMPARE(Documents::openReceived(run, 1, title).kind(), ErrorKind::NoError);
        QCOMPARE(readAll(r.value()), edited);
        QCOMPARE(Documents::openReceived(run, 2, title2).kind(), ErrorKind::NoError);
        QCOMPARE(entries(run.wjjpath), (QStringList{title, title2}));
    }
};

VELK_TEST_MAIN(TestPlacement)
#include "test_placement.moc"
