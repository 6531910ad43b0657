#include "store/Connection.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

using namespace velk;
using test::TestSite;

namespace {

// Root writes through any file mode, so there the client runs as an unprivileged user, which
// owns the catalog's folder until it is made read-only.
constexpr uid_t Nobody = 65534;
bool asRoot()
{
    return ::geteuid() == 0;
}

struct Sent
{
    int exitCode = -1;
    QString output;
    QString errors;
};

// A client process of its own, as another workstation's client would be, sending one document.
std::unique_ptr<QProcess> startSender(const TestSite& site, const QString& file)
{
    QStringList args{site.catalog.settings().ss, site.catalog.name(), QStringLiteral("张三"),
                     QStringLiteral("李四"),     QStringLiteral("1"), file};
    QString program = qEnvironmentVariable("LOAD_SENDER");
    if (asRoot()) {
        args = QStringList{QStringLiteral("--reuid=%1").arg(Nobody), QStringLiteral("--regid=%1").arg(Nobody),
                           QStringLiteral("--clear-groups"), program} +
               args;
        program = QStringLiteral("setpriv");
    }
    auto p = std::make_unique<QProcess>();
    p->start(program, args);
    return p;
}

Sent finished(QProcess& p)
{
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

Sent sendFromAnotherProcess(const TestSite& site, const QString& file)
{
    return finished(*startSender(site, file));
}

QString catalogFolder(const TestSite& site)
{
    return site.catalog.settings().ss.mid(int(sizeof("sqlite:") - 1));
}

// What a failed send must leave: the rows and the counters as they were.
QString snapshot(const TestSite& site)
{
    auto db = site.catalog.connect();
    if (!db)
        return {};
    QStringList parts;
    for (const QString& sql : {QStringLiteral("SELECT lch, sjr FROM zjsys ORDER BY lch"),
                               QStringLiteral("SELECT wjlx, wjbh FROM zjszk ORDER BY wjlx")}) {
        const Result<QueryResult> r = db->query(sql);
        for (const QVariantList& row : r->rows)
            parts << row.at(0).toString() + '=' + row.at(1).toString().trimmed();
    }
    return parts.join(',');
}

} // namespace

class TestCatalogFaults final : public QObject
{
    Q_OBJECT

private:
    // A site whose catalog folder, and a document in it, another user's client can reach.
    bool prepare(const TestSite& site, QString* file)
    {
        *file = site.filePath(QStringLiteral("公文.txt"));
        QFile f(*file);
        if (!f.open(QIODevice::WriteOnly) || f.write("document") != 8)
            return false;
        f.close();
        if (!asRoot())
            return true;
        const QString folder = catalogFolder(site);
        bool ok = ::chmod(QFile::encodeName(QFileInfo(*file).path()).constData(), 0755) == 0 &&
                  ::chmod(QFile::encodeName(*file).constData(), 0644) == 0 &&
                  ::chown(QFile::encodeName(folder).constData(), Nobody, Nobody) == 0;
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            ok = ok &&
                 ::chown(QFile::encodeName(QDir(folder).filePath(name)).constData(), Nobody, Nobody) == 0;
        return ok;
    }

private Q_SLOTS:
    void readOnlyCatalogFolder()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QString file;
        QVERIFY(prepare(site, &file));
        // Writable, the client sends.
        Sent first = sendFromAnotherProcess(site, file);
        QVERIFY2(first.exitCode == 0, qPrintable(first.errors));
        const QString before = snapshot(site);

        const QString folder = catalogFolder(site);
        const QString catalogFile = QDir(folder).filePath(site.catalog.name() + QStringLiteral(".sqlite3"));
        QVERIFY(::chmod(QFile::encodeName(catalogFile).constData(), 0444) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        const Sent refused = sendFromAnotherProcess(site, file);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(catalogFile).constData(), 0644) == 0);

        // The send failed as a whole: the member gets the send-failure message and nothing changed.
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.output, QStringLiteral("0 1"));
        QVERIFY(!refused.errors.isEmpty());
        QCOMPARE(snapshot(site), before);
    }

    void catalogLockedBeyondTheBusyTimeout()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QString file;
        QVERIFY(prepare(site, &file));
        const QString before = snapshot(site);
        // Another program holds the catalog's write lock for longer than a client waits.
        auto holder = site.catalog.connect();
        QVERIFY(holder->execute(QStringLiteral("BEGIN EXCLUSIVE")));
        const Sent refused = sendFromAnotherProcess(site, file);
        QVERIFY(holder->execute(QStringLiteral("ROLLBACK")));
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.output, QStringLiteral("0 1"));
        QVERIFY2(refused.errors.contains(QStringLiteral("locked")), qPrintable(refused.errors));
        QCOMPARE(snapshot(site), before);

        // Once the lock is gone the next send goes through, numbered as if nothing had happened.
        const Sent again = sendFromAnotherProcess(site, file);
        QVERIFY2(again.exitCode == 0, qPrintable(again.errors));
        QCOMPARE(site.flowNumbers(), QList<int>{1});
    }

    // Another client storing a long document holds the write lock far beyond the ten seconds a
    // client waits for a lock that nobody uses; a send meanwhile waits for it and goes through.
    void sendWaitsForAnotherClientsLongDocument()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QString file;
        QVERIFY(prepare(site, &file));
        auto holder = site.catalog.connect();
        // A small cache, so that its pages go to the log as they are written, as a long document's do.
        QVERIFY(holder->query(QStringLiteral("PRAGMA cache_size=4")));
        QVERIFY(holder->execute(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(holder->execute(QStringLiteral("CREATE TABLE scratch (b BLOB)")));
        const std::unique_ptr<QProcess> sender = startSender(site, file);
        QVERIFY(sender->waitForStarted());
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 14000) {
            QVERIFY(holder->execute(QStringLiteral("INSERT INTO scratch VALUES (randomblob(1048576))")));
            // The sender is another process; this one writes at a steady pace meanwhile.
            QTest::qSleep(200);
        }
        QVERIFY2(!sender->waitForFinished(10), "the send ended while the catalog was held");
        QVERIFY(holder->execute(QStringLiteral("ROLLBACK")));
        const Sent sent = finished(*sender);
        QVERIFY2(sent.exitCode == 0, qPrintable(sent.errors));
        QCOMPARE(sent.output, QStringLiteral("1 0"));
        QCOMPARE(site.flowNumbers(), QList<int>{1});
    }
};

VELK_TEST_MAIN(TestCatalogFaults)
#include "test_catalog_faults.moc"
