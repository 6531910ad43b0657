// Benchmarks of the data store: documents in and out against a plain libpq / SQLite program, the
// list pages against the one bare query, the notifier's count and the login's hash check.
// Every figure is printed as "name value unit"; medians of several runs, with min and max.

#include "core/DatabaseSetup.h"
#include "core/Documents.h"
#include "core/Members.h"
#include "core/NewDocuments.h"
#include "core/PageLoader.h"
#include "shared/Connection.h"
#include "shared/PasswordHash.h"
#include "shared/ProtectedPassword.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace velk;

namespace {

constexpr int Runs = 3;
constexpr int QuickRuns = 9;

void figure(const QString& name, double value, const char* unit)
{
    std::printf("%s %.3f %s\n", name.toUtf8().constData(), value, unit);
    std::fflush(stdout);
}

// Median, min and max of a series, each as a figure of its own.
void series(const QString& name, QList<double> values, const char* unit)
{
    std::sort(values.begin(), values.end());
    figure(name, values.at(values.size() / 2), unit);
    figure(name + QStringLiteral("_min"), values.first(), unit);
    figure(name + QStringLiteral("_max"), values.last(), unit);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

ConnectionSettings postgres()
{
    return {qEnvironmentVariable("PGHOST", QStringLiteral("127.0.0.1")) + QLatin1Char(':') +
                qEnvironmentVariable("PGPORT", QStringLiteral("5432")),
            qEnvironmentVariable("PGUSER"), qEnvironmentVariable("PGPASSWORD")};
}

// The same server through its ODBC driver, as a data source of the benchmark's own.
constexpr const char* OdbcSource = "velk_bench";

ConnectionSettings settingsFor(const QString& backend, const QString& folder)
{
    if (backend == QLatin1String("sqlite"))
        return {QStringLiteral("sqlite:") + folder, {}, {}};
    ConnectionSettings s = postgres();
    if (backend == QLatin1String("odbc"))
        s.ss = QStringLiteral("odbc:") + QLatin1String(OdbcSource);
    return s;
}

// Defines the data source in a file of the work folder, for this process and its children.
bool defineOdbcSource(const QString& folder)
{
    QFile ini(QDir(folder).filePath(QStringLiteral("odbc.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write(QStringLiteral("[%1]\nDriver=PostgreSQL Unicode\nServername=%2\nPort=%3\nDatabase=postgres\n"
                             "ByteaAsLongVarBinary=1\n")
                  .arg(QLatin1String(OdbcSource), qEnvironmentVariable("PGHOST", QStringLiteral("127.0.0.1")),
                       qEnvironmentVariable("PGPORT", QStringLiteral("5432")))
                  .toUtf8());
    ini.close();
    // The driver registered without its packaged communication log, which would go into /tmp.
    QFile drivers(QDir(folder).filePath(QStringLiteral("odbcinst.ini")));
    if (!drivers.open(QIODevice::WriteOnly) ||
        drivers.write("[PostgreSQL Unicode]\nDriver=psqlodbcw.so\nCommLog=0\nDebug=0\n") < 0)
        return false;
    drivers.close();
    return qputenv("ODBCINI", QFile::encodeName(ini.fileName())) &&
           qputenv("ODBCSYSINI", QFile::encodeName(folder));
}

// The process's own peak resident memory. The kernel's VmHWM belongs to this program image alone;
// getrusage's maximum would carry over the parent's size from before the exec.
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return h.result();
}

QByteArray makeRandomFile(const QString& path, qint64 size)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QRandomGenerator rng(42);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= chunk.size()) {
        rng.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        f.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
    }
    f.close();
    return hashOf(path);
}

// ---- One run in a process of its own: "send_ms open_ms peak_kib" on standard output ----

int childOurs(const QString& backend, const QString& catalog, const QString& folder, const QString& file,
              const QString& outDir)
{
    RunValues run;
    run.settings = settingsFor(backend, folder);
    run.catalog = catalog;
    run.yfnam = QStringLiteral("张三");
    run.wjjpath = outDir;
    QElapsedTimer t;
    t.start();
    const Result<int> sent = Documents::send(
        run, {QStringLiteral("李四"), file, QStringLiteral("通知"), QStringLiteral("一般"), QString()});
    const double sendMs = t.nsecsElapsed() / 1e6;
    if (!sent) {
        std::fprintf(stderr, "%s\n", qPrintable(sent.error()));
        return 2;
    }
    t.restart();
    const Result<QString> opened = Documents::openSent(
        run, sent.value(), QString::number(sent.value()) + QLatin1Char('_') + Documents::fileNameOf(file));
    const double openMs = t.nsecsElapsed() / 1e6;
    if (!opened)
        return 3;
    std::printf("%.3f %.3f %ld %s\n", sendMs, openMs, peakKiB(), opened.value().toUtf8().constData());
    return 0;
}

QByteArray readWhole(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

int childBaselinePostgres(const QString& catalog, const QString& file, const QString& out)
{
    const ConnectionSettings s = postgres();
    const QByteArray host = qgetenv("PGHOST"), port = qgetenv("PGPORT"), user = s.cc.toUtf8(),
                     password = s.mm.toUtf8(), db = catalog.toUtf8();
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* values[] = {host.constData(),     port.constData(), user.constData(),
                            password.constData(), db.constData(),   nullptr};
    // Both programs are timed from their connection on, as a member's send is.
    QElapsedTimer t;
    t.start();
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn) != CONNECTION_OK)
        return 2;
    const QByteArray bytes = readWhole(file);
    const char* params[] = {"900001", bytes.constData()};
    const int lengths[] = {0, int(bytes.size())};
    const int formats[] = {0, 1};
    PGresult* r = PQexecParams(conn, "INSERT INTO zjsys (lch, bz) VALUES ($1, $2)", 2, nullptr, params,
                               lengths, formats, 0);
    const bool inserted = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    const double sendMs = t.nsecsElapsed() / 1e6;
    PQfinish(conn);
    t.restart();
    conn = PQconnectdbParams(keys, values, 0);
    const char* key[] = {"900001"};
    r = PQexecParams(conn, "SELECT bz FROM zjsys WHERE lch = $1", 1, nullptr, key, nullptr, nullptr, 1);
    bool ok = inserted && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    if (ok) {
        QFile f(out);
        ok = f.open(QIODevice::WriteOnly) &&
             f.write(PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0)) == PQgetlength(r, 0, 0);
    }
    PQclear(r);
    const double openMs = t.nsecsElapsed() / 1e6;
    PQfinish(conn);
    if (!ok)
        return 3;
    std::printf("%.3f %.3f %ld %s\n", sendMs, openMs, peakKiB(), out.toUtf8().constData());
    return 0;
}

int childBaselineSqlite(const QString& folder, const QString& catalog, const QString& file,
                        const QString& out)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(catalog + QStringLiteral(".sqlite3")));
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        return 2;
    const QByteArray bytes = readWhole(file);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO zjsys (lch, bz) VALUES (900001, ?)", -1, &st, nullptr);
    sqlite3_bind_blob64(st, 1, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_STATIC);
    const bool inserted = sqlite3_step(st) == SQLITE_DONE;
    if (!inserted)
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    const double sendMs = t.nsecsElapsed() / 1e6;
    t.restart();
    sqlite3_open(path.constData(), &db);
    sqlite3_prepare_v2(db, "SELECT bz FROM zjsys WHERE lch = 900001", -1, &st, nullptr);
    bool ok = inserted && sqlite3_step(st) == SQLITE_ROW;
    if (ok) {
        QFile f(out);
        const qint64 n = sqlite3_column_bytes(st, 0);
        ok = f.open(QIODevice::WriteOnly) &&
             f.write(static_cast<const char*>(sqlite3_column_blob(st, 0)), n) == n;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    const double openMs = t.nsecsElapsed() / 1e6;
    if (!ok)
        return 3;
    std::printf("%.3f %.3f %ld %s\n", sendMs, openMs, peakKiB(), out.toUtf8().constData());
    return 0;
}

// ---- Documents ----

struct ChildRun
{
    double sendMs = 0;
    double openMs = 0;
    double peakMiB = 0;
    QString out;
    bool ok = false;
};

ChildRun runChild(const QStringList& args)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(-1);
    ChildRun r;
    const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || parts.size() < 4) {
        std::fprintf(stderr, "%s %s: exit %d %s\n", qPrintable(args.value(0)), qPrintable(args.value(1)),
                     p.exitCode(), p.readAllStandardError().constData());
        return r;
    }
    r.sendMs = parts.at(0).toDouble();
    r.openMs = parts.at(1).toDouble();
    r.peakMiB = parts.at(2).toDouble() / 1024.0;
    r.out = parts.mid(3).join(QLatin1Char(' '));
    r.ok = true;
    return r;
}

bool setUpCatalog(const ConnectionSettings& s, const QString& catalog)
{
    Connection::dropCatalog(s, catalog);
    // Documents go only between members that exist.
    const Members members(s, catalog);
    return DatabaseSetup(s, catalog).runAll([](const Message&) {}) &&
           members.add(QStringLiteral("张三"), QStringLiteral("1")).ok() &&
           members.add(QStringLiteral("李四"), QStringLiteral("1")).ok();
}

int documents(const QStringList& sizes)
{
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/velk-bench-XXXXXX"));
    QStringList backends{QStringLiteral("sqlite")};
    if (qEnvironmentVariable("VELK_TEST_PG") == QLatin1String("1") && defineOdbcSource(work.path()))
        backends << QStringLiteral("postgres") << QStringLiteral("odbc");
    for (const QString& sizeName : sizes) {
        for (const QString& backend : backends) {
            // PostgreSQL's ODBC driver holds a whole parameter in memory, some three times its
            // size: a gigabyte would measure that driver, not this program.
            if (backend == QLatin1String("odbc") && sizeName == QLatin1String("1GB"))
                continue;
            // 1 GB is 10^9 bytes; SQLite holds no value of that size with a row around it (10^9 bytes
            // is its limit for the whole row), so there it is the largest document it stores.
            qint64 size = sizeName.chopped(2).toLongLong() * 1024 * 1024;
            if (sizeName == QLatin1String("1GB"))
                size = backend == QLatin1String("sqlite") ? 999000000LL : 1000000000LL;
            const QString file = work.filePath(QStringLiteral("doc-%1-%2.bin").arg(sizeName, backend));
            const QByteArray hash = makeRandomFile(file, size);
            const QString folder = work.filePath(backend);
            QDir().mkpath(folder);
            const QString catalog = QStringLiteral("velk_bench");
            const ConnectionSettings s = settingsFor(backend, folder);
            if (!setUpCatalog(s, catalog)) {
                std::fprintf(stderr, "cannot set up %s\n", qPrintable(backend));
                return 1;
            }
            QList<double> oursSend, oursOpen, oursPeak, baseSend, baseOpen, basePeak;
            bool bytesEqual = true;
            for (int i = 0; i < Runs; ++i) {
                const QString outDir = work.filePath(QStringLiteral("out"));
                QDir(outDir).removeRecursively();
                QDir().mkpath(outDir);
                const ChildRun ours =
                    runChild({QStringLiteral("child-ours"), backend, catalog, folder, file, outDir});
                const ChildRun base = runChild({QStringLiteral("child-base"), backend, catalog, folder, file,
                                                QDir(outDir).filePath(QStringLiteral("base.bin"))});
                if (!ours.ok || !base.ok) {
                    std::fprintf(stderr, "a run failed on %s %s\n", qPrintable(backend),
                                 qPrintable(sizeName));
                    return 1;
                }
                bytesEqual = bytesEqual && hashOf(ours.out) == hash && hashOf(base.out) == hash;
                oursSend << ours.sendMs;
                oursOpen << ours.openMs;
                oursPeak << ours.peakMiB;
                baseSend << base.sendMs;
                baseOpen << base.openMs;
                basePeak << base.peakMiB;
                auto db = Connection::open(s, catalog);
                db.value()->execute(QStringLiteral("DELETE FROM zjsys"));
                if (backend != QLatin1String("sqlite"))
                    db.value()->execute(QStringLiteral("VACUUM zjsys"));
            }
            const QString prefix = QStringLiteral("%1_%2_").arg(backend, sizeName);
            series(prefix + QStringLiteral("send_ours"), oursSend, "ms");
            series(prefix + QStringLiteral("send_baseline"), baseSend, "ms");
            figure(prefix + QStringLiteral("send_ratio"), median(oursSend) / median(baseSend), "x");
            series(prefix + QStringLiteral("open_ours"), oursOpen, "ms");
            series(prefix + QStringLiteral("open_baseline"), baseOpen, "ms");
            figure(prefix + QStringLiteral("open_ratio"), median(oursOpen) / median(baseOpen), "x");
            figure(prefix + QStringLiteral("peak_rss_ours"),
                   *std::max_element(oursPeak.begin(), oursPeak.end()), "MiB");
            figure(prefix + QStringLiteral("peak_rss_baseline"),
                   *std::max_element(basePeak.begin(), basePeak.end()), "MiB");
            figure(prefix + QStringLiteral("bytes_equal"), bytesEqual ? 1 : 0, "bool");
            Connection::dropCatalog(s, catalog);
            QFile::remove(file);
        }
    }
    return 0;
}

// ---- Lists, the notifier and the login ----

double timeMs(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e6;
}

// The bare query for the same fifteen rows, on a connection of its own, as a plain program would.
double bareQueryMs(const QString& catalog, const QString& where, const QByteArray& member, int offset)
{
    const ConnectionSettings s = postgres();
    const QByteArray host = qgetenv("PGHOST"), port = qgetenv("PGPORT"), user = s.cc.toUtf8(),
                     password = s.mm.toUtf8(), db = catalog.toUtf8();
    return timeMs([&] {
        const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
        const char* values[] = {host.constData(),     port.constData(), user.constData(),
                                password.constData(), db.constData(),   nullptr};
        PGconn* conn = PQconnectdbParams(keys, values, 0);
        const QByteArray sql = "SELECT lch, wjlx, bt, fjr, hj, rq, yd, sm FROM zjsys" + where.toUtf8() +
                               " ORDER BY lch DESC LIMIT 15 OFFSET " + QByteArray::number(offset);
        const char* params[] = {member.constData()};
        PGresult* r = PQexecParams(conn, sql.constData(), where.isEmpty() ? 0 : 1, nullptr, params, nullptr,
                                   nullptr, 0);
        PQclear(r);
        PQfinish(conn);
    });
}

void measureLists(const RunValues& run, const QString& tag)
{
    const int lastPage = (CounterLimit + PageSize - 1) / PageSize;
    struct Case
    {
        const char* name;
        ListKind kind;
        int page;
    };
    for (const Case c :
         {Case{"inbox_first", ListKind::Inbox, 1}, Case{"inbox_last", ListKind::Inbox, lastPage},
          Case{"all_first", ListKind::All, 1}, Case{"all_last", ListKind::All, lastPage}}) {
        QList<double> ours, bare;
        for (int i = 0; i < QuickRuns; ++i) {
            ours << timeMs([&] {
                ListPage page;
                loadPage(run, c.kind, c.page, page);
            });
            bare << bareQueryMs(run.catalog,
                                c.kind == ListKind::Inbox ? QStringLiteral(" WHERE sjr = $1") : QString(),
                                run.yfnam.toUtf8(), (c.page - 1) * PageSize);
        }
        const QString name = QStringLiteral("list_%1_%2").arg(tag, QLatin1String(c.name));
        series(name + QStringLiteral("_ours"), ours, "ms");
        series(name + QStringLiteral("_baseline"), bare, "ms");
        figure(name + QStringLiteral("_ratio"), median(ours) / median(bare), "x");
    }
}

int lists()
{
    if (qEnvironmentVariable("VELK_TEST_PG") != QLatin1String("1")) {
        std::fprintf(stderr, "the list benchmark needs the PostgreSQL server of scripts/bench\n");
        return 1;
    }
    RunValues run;
    run.settings = postgres();
    run.catalog = QStringLiteral("velk_bench_lists");
    run.yfnam = QStringLiteral("张三");
    if (!setUpCatalog(run.settings, run.catalog))
        return 1;
    auto db = std::move(Connection::open(run.settings, run.catalog).value());
    // 32767 documents of 64 KB each, made on the server.
    const Result<qint64> filled = db->execute(QStringLiteral(
        "INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz) "
        "SELECT '发件箱', i, i::text || '_报告.doc', '', '李四', '张三', '通知' || i::text, '一般', "
        "LOCALTIMESTAMP(0), 'n', 'y', decode(repeat(md5(i::text), 4096), 'hex') FROM generate_series(1, "
        "32767) AS i"));
    if (!filled)
        return 1;
    db->execute(QStringLiteral("VACUUM ANALYZE zjsys"));
    measureLists(run, QStringLiteral("64k"));

    // A few documents of 100 MB among them: the loader must not notice.
    for (const int lch : {1, 8000, 16000, 24000, 32767})
        db->execute(QStringLiteral(
                        "UPDATE zjsys SET bz = decode(repeat(md5(lch::text), 6553600), 'hex') WHERE lch = ?"),
                    {lch});
    db->execute(QStringLiteral("VACUUM ANALYZE zjsys"));
    measureLists(run, QStringLiteral("100m"));

    // The notifier's count against a bare count, on an open connection.
    QList<double> tick, count;
    for (int i = 0; i < QuickRuns * 3; ++i) {
        tick << timeMs([&] { NewDocuments::pending(*db, run.yfnam); });
        count << timeMs([&] { db->query(QStringLiteral("SELECT COUNT(*) FROM zjsys")); });
    }
    series(QStringLiteral("tick_ours"), tick, "ms");
    series(QStringLiteral("tick_baseline"), count, "ms");
    figure(QStringLiteral("tick_ratio"), median(tick) / median(count), "x");
    db.reset();
    Connection::dropCatalog(run.settings, run.catalog);

    const QString stored = PasswordHash::hash(QStringLiteral("secret"));
    QList<double> verify;
    for (int i = 0; i < QuickRuns; ++i)
        verify << timeMs([&] { PasswordHash::verify(QStringLiteral("secret"), stored); });
    series(QStringLiteral("login_verify"), verify, "ms");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (!initCrypto())
        return 1;
    const QStringList args = app.arguments().mid(1);
    const QString what = args.value(0);
    if (what == QLatin1String("child-ours") && args.size() == 6)
        return childOurs(args.at(1), args.at(2), args.at(3), args.at(4), args.at(5));
    if (what == QLatin1String("child-base") && args.size() == 6)
        return args.at(1) == QLatin1String("sqlite")
                   ? childBaselineSqlite(args.at(3), args.at(2), args.at(4), args.at(5))
                   : childBaselinePostgres(args.at(2), args.at(4), args.at(5));
    if (what == QLatin1String("documents"))
        return documents(args.size() > 1 ? args.mid(1)
                                         : QStringList{QStringLiteral("1MB"), QStringLiteral("64MB"),
                                                       QStringLiteral("1GB")});
    if (what == QLatin1String("lists"))
        return lists();
    std::fprintf(stderr, "usage: velk_bench documents [1MB 64MB 1GB] | lists\n");
    return 2;
}
