// Benchmarks of the data store: documents in and out against a plain libpq / SQLite program, the
// list pages against the one bare query, the notifier's count and the login's hash check.
// Every figure is printed as "name value unit"; medians of several runs, with min and max.

#include "base/PasswordHash.h"
#include "base/ProgramConfig.h"
#include "base/ProtectedPassword.h"
#include "bench/Figures.h"
#include "bench/PeakMemory.h"
#include "bench/RandomFile.h"
#include "core/ClientSession.h"
#include "core/DatabaseSetup.h"
#include "core/Documents.h"
#include "core/Members.h"
#include "store/Connection.h"
#include "store/Roles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace velk;

namespace {

// Used for documents above 100,000,000 bytes. An odd count makes the median a run that was really
// measured: sorted, the second of three.
constexpr int Runs = 3;
// Used for smaller documents, list pages and the login check, where one run is short. The median
// is the fifth of nine sorted values.
constexpr int QuickRuns = 9;

using bench::figure;
using bench::median;
using bench::series;

ConnectionSettings postgres()
{
    return {qEnvironmentVariable("PGHOST", QStringLiteral("127.0.0.1")) + QLatin1Char(':') +
                qEnvironmentVariable("PGPORT", QStringLiteral("5432")),
            qEnvironmentVariable("PGUSER"), qEnvironmentVariable("PGPASSWORD")};
}

// Every member of the benchmark's catalogs has this password.
const QString MemberPassword = QStringLiteral("1");

// The same server through its ODBC driver, as a data source of the benchmark's own.
constexpr const char* OdbcSource = "velk_bench";

// For SQLite the address is the folder that holds the catalogs, with no user or password. A name
// other than "sqlite" or "odbc" gets the plain PostgreSQL settings.
ConnectionSettings settingsFor(const QString& backend, const QString& folder)
{
    if (backend == QLatin1String("sqlite"))
        return {QStringLiteral("sqlite:") + folder, {}, {}};
    ConnectionSettings s = postgres();
    // Just the address changes for ODBC; the user and password stay those of the direct
    // connection, as the data source itself names neither.
    if (backend == QLatin1String("odbc"))
        s.ss = QStringLiteral("odbc:") + QLatin1String(OdbcSource);
    return s;
}

// What a member's client connects with after its login: on PostgreSQL the member's own role, under
// the catalog's rights, as the windows use it.
ConnectionSettings memberSettings(const QString& backend, const QString& folder, const QString& catalog,
                                  const QString& member)
{
    // Where roles are not enforced the settings come back unchanged, and sender and recipient then
    // differ by the name in their RunValues.
    const ConnectionSettings s = settingsFor(backend, folder);
    return Roles::enforced(s) ? Roles::asMember(s, catalog, member, MemberPassword) : s;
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
    // Closing writes out the buffer, so the file is whole before a driver manager reads it, in
    // this process or in a child.
    ini.close();
    // The driver registered without its packaged communication log, which would go into /tmp.
    QFile drivers(QDir(folder).filePath(QStringLiteral("odbcinst.ini")));
    if (!drivers.open(QIODevice::WriteOnly) ||
        drivers.write("[PostgreSQL Unicode]\nDriver=psqlodbcw.so\nCommLog=0\nDebug=0\n") < 0)
        return false;
    drivers.close();
    // ODBCINI names the file itself, ODBCSYSINI the folder in which odbcinst.ini is looked for.
    // Children started later inherit both, so this has to run before the first ODBC connection and
    // the first child.
    return qputenv("ODBCINI", QFile::encodeName(ini.fileName())) &&
           qputenv("ODBCSYSINI", QFile::encodeName(folder));
}

// A size as written: decimal units (KB, MB, GB) or binary ones (KiB, MiB, GiB); 0 when unreadable.
qint64 parseSize(const QString& text)
{
    // Anchored at both ends and case-sensitive: "64MB" and "64 MB" match, while "64mb", "1.5GB"
    // and "-1MB" do not and give 0.
    static const QRegularExpression form(QStringLiteral("^(\\d+)\\s*(B|KB|KiB|MB|MiB|GB|GiB)$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return 0;
    static const QHash<QString, qint64> units = {
        {QStringLiteral("B"), 1},           {QStringLiteral("KB"), 1000},
        {QStringLiteral("KiB"), 1024},      {QStringLiteral("MB"), 1000000},
        {QStringLiteral("MiB"), 1 << 20},   {QStringLiteral("GB"), 1000000000},
        {QStringLiteral("GiB"), 1LL << 30},
    };
    // "64MB" gives 64 * 1000000 = 64000000 bytes, "1GiB" gives 1 * 1073741824. A number too long
    // for 64 bits reads as 0, so the product is 0 as well.
    return m.captured(1).toLongLong() * units.value(m.captured(2));
}

// SQLite keeps no value of 10^9 bytes or more; there the largest documents are just below that.
constexpr qint64 SqliteLargest = 999000000;

// Reads the file through the hash piece by piece, so a document of a gigabyte does not have to fit
// in memory. A file that cannot be opened gives an empty array, which differs from the 16 bytes of
// a real MD5.
QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(&f);
    return h.result();
}

// The seed is fixed, so equal sizes mean equal bytes in each run of the program. The hash is taken
// from the file as read back from disk, and documents() later compares each opened copy with it.
QByteArray makeRandomFile(const QString& path, qint64 size)
{
    bench::writeRandomFile(path, size, 42);
    return hashOf(path);
}

// ---- One run in a process of its own: "send_ms open_ms peak_kib" on standard output ----

// A child's one line for runChild: its send and open times, its peak memory, what the send left
// in SQLite's log, and the file the open wrote.
int childAnswer(double sendMs, double openMs, const QString& out, qint64 logBytes = 0)
{
    std::printf("%.3f %.3f %ld %lld %s\n", sendMs, openMs, bench::peakKiB(), static_cast<long long>(logBytes),
                out.toUtf8().constData());
    return 0;
}

int childOurs(const QString& backend, const QString& catalog, const QString& folder, const QString& file,
              const QString& outDir)
{
    RunValues run;
    run.settings = memberSettings(backend, folder, catalog, QStringLiteral("张三"));
    run.catalog = catalog;
    run.yfnam = QStringLiteral("张三");
    run.wjjpath = outDir;
    // A member sends from a window that is already running: its first tick is behind it, on the
    // session the window keeps for all its operations (the plain programs make a first query too).
    run.session = std::make_shared<ClientSession>();
    Documents::checkNew(run, [](int) {});
    QElapsedTimer t;
    t.start();
    const Result<int> sent = Documents::send(
        run, {QStringLiteral("李四"), file, QStringLiteral("通知"), QStringLiteral("一般"), QString()});
    const double sendMs = t.nsecsElapsed() / 1e6;
    if (!sent) {
        std::fprintf(stderr, "%s\n", qPrintable(sent.error()));
        return 2;
    }
    // On SQLite the log holds what the send wrote (it starts each run empty, and the session folds
    // it back only between operations).
    const qint64 logBytes = QFileInfo(QDir(folder).filePath(catalog + QStringLiteral(".sqlite3-wal"))).size();
    // The recipient's open, which also marks the document read.
    RunValues recipient = run;
    recipient.yfnam = QStringLiteral("李四");
    recipient.settings = memberSettings(backend, folder, catalog, recipient.yfnam);
    // The recipient's window is running too, on a session of its own.
    recipient.session = std::make_shared<ClientSession>();
    Documents::checkNew(recipient, [](int) {});
    t.restart();
    const Result<QString> opened = Documents::openReceived(recipient, sent.value(),
                                                           QString::number(sent.value()) + QLatin1Char('_') +
                                                               Documents::fileNameOf(file));
    const double openMs = t.nsecsElapsed() / 1e6;
    if (!opened)
        return 3;
    return childAnswer(sendMs, openMs, opened.value(), logBytes);
}

// The file is held in memory as a whole, as a simple program would do it, so its full size counts
// in the baseline's peak.
QByteArray readWhole(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Returns an open connection that the caller must end with PQfinish, or null when connecting
// failed.
PGconn* connectPlain(const QString& catalog)
{
    const ConnectionSettings s = postgres();
    // Named variables keep the converted texts alive: the arrays below hold bare pointers into
    // them until the connection is made. An empty host or port counts for libpq as not given, and
    // its own default applies.
    const QByteArray host = qgetenv("PGHOST"), port = qgetenv("PGPORT"), user = s.cc.toUtf8(),
                     password = s.mm.toUtf8(), db = catalog.toUtf8();
    // Keywords and values are matched by position and both arrays end with a null pointer, so an
    // entry added to one needs its partner in the other.
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* values[] = {host.constData(),     port.constData(), user.constData(),
                            password.constData(), db.constData(),   nullptr};
    // The final 0 turns off the expansion of dbname, so the catalog's name is taken literally and
    // not read as a connection string.
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    // libpq hands back an object even for a failed connection, so it has to be freed here too
    // before null is returned.
    if (PQstatus(conn) != CONNECTION_OK) {
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

// The plain program's open: the whole value in one result, written out, marked read.
bool openPlain(const QString& catalog, const char* lch, const QString& out)
{
    PGconn* conn = connectPlain(catalog);
    if (!conn)
        return false;
    // The number goes to the server as text, for which no length is needed; the server takes its
    // type from the column it is compared with.
    const char* key[] = {lch};
    PGresult* r =
        PQexecParams(conn, "SELECT bz FROM zjsys WHERE lch = $1", 1, nullptr, key, nullptr, nullptr, 1);
    // The last argument of the query asked for a binary result: the value arrives as raw bytes,
    // and its length is the file's size without any decoding. Exactly one row must match, so a
    // missing document counts as a failure.
    bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    if (ok) {
        QFile f(out);
        ok = f.open(QIODevice::WriteOnly) &&
             f.write(PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0)) == PQgetlength(r, 0, 0);
    }
    PQclear(r);
    // Opened by its recipient: marked read.
    r = PQexecParams(conn, "UPDATE zjsys SET yd = 'y' WHERE lch = $1", 1, nullptr, key, nullptr, nullptr, 0);
    // The update is sent even after a failed read, but the && keeps the earlier failure: a good
    // update cannot turn the result back to true.
    ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(conn);
    return ok;
}

// The plain programs' first query of the catalog, before they are timed, as ours makes one.
void firstQueryPlain(const QString& catalog)
{
    // Uses a connection of its own and closes it, so the timed send still pays for connecting. A
    // failure is passed over here, as the timed connection that follows reports it.
    if (PGconn* conn = connectPlain(catalog)) {
        PQclear(PQexec(conn, "SELECT count(*) FROM zjsys"));
        PQfinish(conn);
    }
}

// A plain program's connection after its first query, timed from its start.
PGconn* connectTimed(const QString& catalog, QElapsedTimer& t)
{
    firstQueryPlain(catalog);
    t.start();
    return connectPlain(catalog);
}

// One plain PostgreSQL program's run: its first query, then its send (timed from its connection
// on, as a member's send is) and the recipient's open of document `lch`.
int runPlainPostgres(const QString& catalog, const char* lch, const QString& out,
                     const std::function<bool(PGconn*)>& send)
{
    QElapsedTimer t;
    PGconn* conn = connectTimed(catalog, t);
    if (!conn)
        return 2;
    const bool sent = send(conn);
    const double sendMs = t.nsecsElapsed() / 1e6;
    PQfinish(conn);
    t.restart();
    const bool ok = sent && openPlain(catalog, lch, out);
    const double openMs = t.nsecsElapsed() / 1e6;
    if (!ok)
        return 3;
    return childAnswer(sendMs, openMs, out);
}

int childBaselinePostgres(const QString& catalog, const QString& file, const QString& out)
{
    return runPlainPostgres(catalog, "900001", out, [&](PGconn* conn) {
        const QByteArray bytes = readWhole(file);
        const char* params[] = {"900001", bytes.constData(), "900001_x"};
        const int lengths[] = {0, int(bytes.size()), 0};
        const int formats[] = {0, 1, 0};
        // The whole row, as the catalog takes a document: its title starts with its number.
        PGresult* r = PQexecParams(conn,
                                   "INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz) "
                                   "VALUES ('发件箱', $1, $3, '', '李四', '张三', '通知1', '一般', "
                                   "LOCALTIMESTAMP(0), 'n', 'n', $2)",
                                   3, nullptr, params, lengths, formats, 0);
        const bool inserted = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return inserted;
    });
}

// The strongest send this box knows: binary COPY, the file in 1 MB chunks, one connection.
int childCopyPostgres(const QString& catalog, const QString& file, const QString& out)
{
    return runPlainPostgres(catalog, "900002", out, [&](PGconn* conn) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        PGresult* r = PQexec(
            conn,
            "COPY zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz) FROM STDIN (FORMAT binary)");
        bool ok = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        QByteArray head("PGCOPY\n\377\r\n\0", 11);
        const auto put32 = [](QByteArray& b, qint32 v) {
            char x[4];
            qToBigEndian(v, x);
            b.append(x, 4);
        };
        const auto text = [&put32](QByteArray& b, const char* value) {
            put32(b, qint32(qstrlen(value)));
            b.append(value);
        };
        put32(head, 0);
        put32(head, 0);
        // The whole row, as the catalog takes a document; its time midnight of 2000-01-01.
        head.append("\0\14", 2);
        text(head, "发件箱");
        put32(head, 4);
        put32(head, 900002);
        for (const char* field : {"900002_x", "", "李四", "张三", "通知1", "一般"})
            text(head, field);
        put32(head, 8);
        head.append(8, '\0');
        text(head, "n");
        text(head, "n");
        put32(head, qint32(in.size()));
        ok = ok && PQputCopyData(conn, head.constData(), int(head.size())) == 1;
        QByteArray chunk;
        while (ok && !(chunk = in.read(1 << 20)).isEmpty())
            ok = PQputCopyData(conn, chunk.constData(), int(chunk.size())) == 1;
        ok = ok && PQputCopyData(conn, "\377\377", 2) == 1 && PQputCopyEnd(conn, nullptr) == 1;
        while (PGresult* res = PQgetResult(conn)) {
            ok = ok && PQresultStatus(res) == PGRES_COMMAND_OK;
            PQclear(res);
        }
        return ok;
    });
}

int childBaselineSqlite(const QString& folder, const QString& catalog, const QString& file,
                        const QString& out)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(catalog + QStringLiteral(".sqlite3")));
    sqlite3* db = nullptr;
    if (sqlite3_open(path.constData(), &db) == SQLITE_OK)
        sqlite3_exec(db, "SELECT count(*) FROM zjsys", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QElapsedTimer t;
    t.start();
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        return 2;
    const QByteArray bytes = readWhole(file);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz) VALUES ('发件箱', "
        "900001, '900001_x', '', '李四', '张三', '通知1', '一般', datetime('now'), 'n', 'n', ?)",
        -1, &st, nullptr);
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
    ok = ok && sqlite3_exec(db, "UPDATE zjsys SET yd = 'y' WHERE lch = 900001", nullptr, nullptr, nullptr) ==
                   SQLITE_OK;
    sqlite3_close(db);
    const double openMs = t.nsecsElapsed() / 1e6;
    if (!ok)
        return 3;
    return childAnswer(sendMs, openMs, out);
}

// The plain reader of what the recipient's open reads: the newest document's bytes in 1 MB slices,
// four asked for at a time, written out, then marked read, as the setup login without rights.
int childSlicesPostgres(const QString& catalog, const QString& out)
{
    QElapsedTimer t;
    PGconn* conn = connectTimed(catalog, t);
    if (!conn)
        return 2;
    PGresult* r = PQexec(conn, "SELECT lch::text, octet_length(bz) FROM zjsysbz ORDER BY lch DESC LIMIT 1");
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
        PQclear(r);
        PQfinish(conn);
        return 3;
    }
    const QByteArray lch = PQgetvalue(r, 0, 0);
    const qint64 size = QByteArray(PQgetvalue(r, 0, 1)).toLongLong();
    PQclear(r);
    QFile f(out);
    bool ok = f.open(QIODevice::WriteOnly) && PQenterPipelineMode(conn) == 1;
    constexpr qint64 Slice = 1 << 20;
    qint64 asked = 0;
    const auto ask = [&] {
        const QByteArray from = QByteArray::number(asked + 1);
        const QByteArray count = QByteArray::number(qMin(Slice, size - asked));
        const char* values[] = {from.constData(), count.constData(), lch.constData()};
        asked += qMin(Slice, size - asked);
        return PQsendQueryParams(
                   conn, "SELECT substring(bz FROM $1::int4 FOR $2::int4) FROM zjsysbz WHERE lch = $3::int4",
                   3, nullptr, values, nullptr, nullptr, 1) == 1 &&
               PQsendFlushRequest(conn) == 1 && PQflush(conn) == 0;
    };
    for (int i = 0; ok && i < 4 && asked < size; ++i)
        ok = ask();
    for (qint64 done = 0; ok && done < size;) {
        PGresult* slice = PQgetResult(conn);
        ok = PQresultStatus(slice) == PGRES_TUPLES_OK && PQntuples(slice) == 1;
        if (ok) {
            PQclear(PQgetResult(conn));
            const qint64 n = PQgetlength(slice, 0, 0);
            ok = n > 0 && (asked >= size || ask()) && f.write(PQgetvalue(slice, 0, 0), n) == n;
            done += n;
        }
        PQclear(slice);
    }
    f.close();
    ok = ok && PQpipelineSync(conn) == 1;
    while (ok) {
        PGresult* res = PQgetResult(conn);
        const bool synced = res && PQresultStatus(res) == PGRES_PIPELINE_SYNC;
        PQclear(res);
        if (synced)
            break;
    }
    ok = ok && PQexitPipelineMode(conn) == 1;
    const char* key[] = {lch.constData()};
    r = PQexecParams(conn, "UPDATE zjsys SET yd = 'y' WHERE lch = $1", 1, nullptr, key, nullptr, nullptr, 0);
    ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(conn);
    const double openMs = t.nsecsElapsed() / 1e6;
    if (!ok)
        return 3;
    return childAnswer(0, openMs, out);
}

// The plain reader on SQLite: the newest document's bytes with sqlite3_blob_read in 1 MB pieces,
// written out, then marked read.
int childBlobSqlite(const QString& folder, const QString& catalog, const QString& out)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(catalog + QStringLiteral(".sqlite3")));
    sqlite3* db = nullptr;
    QElapsedTimer t;
    t.start();
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        return 2;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT lch FROM zjsysbz ORDER BY lch DESC LIMIT 1", -1, &st, nullptr);
    bool ok = sqlite3_step(st) == SQLITE_ROW;
    const sqlite3_int64 lch = ok ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    sqlite3_blob* blob = nullptr;
    ok = ok && sqlite3_blob_open(db, "main", "zjsysbz", "bz", lch, 0, &blob) == SQLITE_OK;
    QFile f(out);
    ok = ok && f.open(QIODevice::WriteOnly);
    const int size = ok ? sqlite3_blob_bytes(blob) : 0;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (int done = 0; ok && done < size;) {
        const int n = qMin(int(chunk.size()), size - done);
        ok =
            sqlite3_blob_read(blob, chunk.data(), n, done) == SQLITE_OK && f.write(chunk.constData(), n) == n;
        done += n;
    }
    sqlite3_blob_close(blob);
    f.close();
    const QByteArray mark = "UPDATE zjsys SET yd = 'y' WHERE lch = " + QByteArray::number(lch);
    ok = ok && sqlite3_exec(db, mark.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    const double openMs = t.nsecsElapsed() / 1e6;
    if (!ok)
        return 3;
    return childAnswer(0, openMs, out);
}

// What an office would do without velk: the file copied into a folder with cp, then made durable.
double copyWithFsyncMs(const QString& file, const QString& folder)
{
    const QString target = QDir(folder).filePath(QStringLiteral("copied.bin"));
    QFile::remove(target);
    QElapsedTimer t;
    t.start();
    if (QProcess::execute(QStringLiteral("cp"), {file, target}) != 0)
        return -1;
    const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY);
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    const bool synced = fd >= 0 && dir >= 0 && ::fsync(fd) == 0 && ::fsync(dir) == 0;
    if (fd >= 0)
        ::close(fd);
    if (dir >= 0)
        ::close(dir);
    const double ms = t.nsecsElapsed() / 1e6;
    QFile::remove(target);
    return synced ? ms : -1;
}

// ---- Documents ----

struct ChildRun
{
    double sendMs = 0;
    double openMs = 0;
    double peakMiB = 0;
    qint64 logBytes = 0; // what a send left in SQLite's log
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
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || parts.size() < 5) {
        std::fprintf(stderr, "%s %s: exit %d %s\n", qPrintable(args.value(0)), qPrintable(args.value(1)),
                     p.exitCode(), p.readAllStandardError().constData());
        return r;
    }
    r.sendMs = parts.at(0).toDouble();
    r.openMs = parts.at(1).toDouble();
    r.peakMiB = parts.at(2).toDouble() / 1024.0;
    r.logBytes = parts.at(3).toLongLong();
    r.out = parts.mid(4).join(QLatin1Char(' '));
    r.ok = true;
    return r;
}

// Where the server's log stands and how large the bytes' table is: the difference over a send is
// what the send made the server write.
std::pair<qint64, qint64> serverWrites(const ConnectionSettings& s, const QString& catalog)
{
    const Result<QueryResult> r = Connection::withCatalog(s, catalog, [](Connection& db) {
        return db.query(QStringLiteral("SELECT pg_wal_lsn_diff(pg_current_wal_lsn(), '0/0')::bigint, "
                                       "pg_total_relation_size('zjsysbz')"));
    });
    if (!r)
        return {0, 0};
    return {r->rows.first().at(0).toLongLong(), r->rows.first().at(1).toLongLong()};
}

bool setUpCatalog(const ConnectionSettings& s, const QString& catalog)
{
    // Removes what an interrupted benchmark may have left under the same name; the result is not
    // looked at, as on a first run there may be nothing to drop.
    Connection::dropCatalog(s, catalog);
    // Documents go only between members that exist.
    const Members members(s, catalog);
    // The && fixes the order: the setup first, then the sender and the recipient, stopping at the
    // first step that fails.
    return DatabaseSetup(s, catalog).runAll([](const Message&) {}) &&
           members.add(QStringLiteral("张三"), MemberPassword).ok() &&
           members.add(QStringLiteral("李四"), MemberPassword).ok();
}

// One send of ours in a process of its own, for the concurrent senders: "send_ms" when it worked.
int childSend(const QString& backend, const QString& catalog, const QString& folder, const QString& file)
{
    RunValues run;
    run.settings = memberSettings(backend, folder, catalog, QStringLiteral("张三"));
    run.catalog = catalog;
    run.yfnam = QStringLiteral("张三");
    // No tick goes before the send here, so the time is that of a client's very first contact.
    // concurrent() looks at the exit code and takes its times from outside, process start
    // included.
    QElapsedTimer t;
    t.start();
    const Result<int> sent = Documents::send(
        run, {QStringLiteral("李四"), file, QStringLiteral("通知"), QStringLiteral("一般"), QString()});
    if (!sent) {
        std::fprintf(stderr, "%s\n", qPrintable(sent.error()));
        return 2;
    }
    std::printf("%.3f\n", t.nsecsElapsed() / 1e6);
    return 0;
}

void emptyDocuments(const QString& backend, const ConnectionSettings& s, const QString& catalog)
{
    auto db = Connection::open(s, catalog);
    // Brings the table back to empty, so each run meets the same state and the fixed row numbers
    // are free again.
    db.value()->execute(QStringLiteral("DELETE FROM zjsys"));
    // Deleting alone leaves traces that would slow later runs: SQLite's write-ahead log is emptied
    // into the database and cut to nothing, and on the server, through ODBC too, the dead rows are
    // vacuumed away.
    if (backend == QLatin1String("sqlite"))
        db.value()->query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    else
        db.value()->execute(QStringLiteral("VACUUM zjsys"));
}

int documents(const QStringList& sizes, const QStringList& backendsWanted)
{
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/velk-bench-XXXXXX"));
    QStringList backends{QStringLiteral("sqlite")};
    if (qEnvironmentVariable("VELK_TEST_PG") == QLatin1String("1") && defineOdbcSource(work.path()))
        backends << QStringLiteral("postgres") << QStringLiteral("odbc");
    if (!backendsWanted.isEmpty())
        backends = backendsWanted;
    for (const QString& sizeName : sizes) {
        const qint64 written = parseSize(sizeName);
        if (written <= 0) {
            std::fprintf(stderr, "not a size: %s\n", qPrintable(sizeName));
            return 2;
        }
        for (const QString& backend : backends) {
            // PostgreSQL's ODBC driver holds a whole parameter in memory, some three times its
            // size: beyond 64 MB that measures the driver, not this program.
            if (backend == QLatin1String("odbc") && written > 100000000)
                continue;
            const qint64 size = backend == QLatin1String("sqlite") ? qMin(written, SqliteLargest) : written;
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
            // The strongest program only where there is one: binary COPY on PostgreSQL. The plain
            // reader of the open's own method, slices or blob pieces, where the catalog keeps the
            // bytes apart (not behind the ODBC driver).
            const bool withCopy = backend == QLatin1String("postgres");
            const QString reader = backend == QLatin1String("postgres") ? QStringLiteral("child-slices")
                                   : backend == QLatin1String("sqlite") ? QStringLiteral("child-blob")
                                                                        : QString();
            QList<double> oursSend, oursOpen, oursPeak, baseSend, baseOpen, basePeak, copySend, readOpen,
                copied, logWritten, tableWritten;
            bool bytesEqual = true;
            // Small documents take milliseconds, where a shared machine's noise is large: more runs.
            const int runs = size <= 100000000 ? QuickRuns : Runs;
            for (int i = 0; i < runs; ++i) {
                const QString outDir = work.filePath(QStringLiteral("out"));
                QDir(outDir).removeRecursively();
                QDir().mkpath(outDir);
                const auto runOurs = [&] {
                    return runChild({QStringLiteral("child-ours"), backend, catalog, folder, file, outDir});
                };
                const auto runBase = [&] {
                    return runChild({QStringLiteral("child-base"), backend, catalog, folder, file,
                                     QDir(outDir).filePath(QStringLiteral("base.bin"))});
                };
                // The plain reader reads the document ours just sent and opened, as warm as ours found it.
                ChildRun ours, base, copy, read;
                const auto runOursAndRead = [&] {
                    const std::pair<qint64, qint64> before =
                        withCopy ? serverWrites(s, catalog) : std::pair<qint64, qint64>();
                    ours = runOurs();
                    if (withCopy) {
                        const std::pair<qint64, qint64> after = serverWrites(s, catalog);
                        logWritten << double(after.first - before.first);
                        tableWritten << double(after.second - before.second);
                    } else {
                        logWritten << double(ours.logBytes);
                    }
                    if (ours.ok && !reader.isEmpty())
                        read = runChild({reader, backend, catalog, folder, file,
                                         QDir(outDir).filePath(QStringLiteral("read.bin"))});
                };
                // Taken in turns, so that neither always meets a warm or a cold cache.
                if (i % 2 == 0) {
                    runOursAndRead();
                    base = runBase();
                } else {
                    base = runBase();
                    runOursAndRead();
                }
                if (!reader.isEmpty()) {
                    bytesEqual = bytesEqual && read.ok && hashOf(read.out) == hash;
                    readOpen << read.openMs;
                }
                copied << copyWithFsyncMs(file, outDir);
                if (withCopy) {
                    copy = runChild({QStringLiteral("child-copy"), backend, catalog, folder, file,
                                     QDir(outDir).filePath(QStringLiteral("copy.bin"))});
                    bytesEqual = bytesEqual && copy.ok && hashOf(copy.out) == hash;
                    copySend << copy.sendMs;
                }
                if (!ours.ok || !base.ok || (withCopy && !copy.ok) || (!reader.isEmpty() && !read.ok) ||
                    copied.last() < 0) {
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
                QDir(outDir).removeRecursively();
                emptyDocuments(backend, s, catalog);
            }
            // A run on another server's settings (fsync on) says so in its figures' names.
            const QString prefix =
                QStringLiteral("%1%2_%3_").arg(backend, qEnvironmentVariable("VELK_BENCH_TAG"), sizeName);
            figure(prefix + QStringLiteral("bytes"), double(size), "B");
            series(prefix + QStringLiteral("send_ours"), oursSend, "ms");
            series(prefix + QStringLiteral("send_baseline"), baseSend, "ms");
            figure(prefix + QStringLiteral("send_ratio"), median(oursSend) / median(baseSend), "x");
            if (withCopy) {
                series(prefix + QStringLiteral("send_copy"), copySend, "ms");
                figure(prefix + QStringLiteral("send_copy_ratio"), median(oursSend) / median(copySend), "x");
            }
            // Where a send's time goes besides the file's own bytes: the log (and on PostgreSQL the
            // bytes' table with its TOAST) that the send had written, beside the document's size.
            figure(prefix + QStringLiteral("log_written"), median(logWritten), "B");
            if (withCopy)
                figure(prefix + QStringLiteral("table_written"), median(tableWritten), "B");
            series(prefix + QStringLiteral("cp_fsync"), copied, "ms");
            figure(prefix + QStringLiteral("send_cp_ratio"), median(oursSend) / median(copied), "x");
            series(prefix + QStringLiteral("open_ours"), oursOpen, "ms");
            series(prefix + QStringLiteral("open_baseline"), baseOpen, "ms");
            figure(prefix + QStringLiteral("open_ratio"), median(oursOpen) / median(baseOpen), "x");
            if (!reader.isEmpty()) {
                series(prefix + QStringLiteral("open_reader"), readOpen, "ms");
                figure(prefix + QStringLiteral("open_reader_ratio"), median(oursOpen) / median(readOpen),
                       "x");
            }
            figure(prefix + QStringLiteral("peak_rss_ours"),
                   *std::max_element(oursPeak.begin(), oursPeak.end()), "MiB");
            figure(prefix + QStringLiteral("peak_rss_baseline"),
                   *std::max_element(basePeak.begin(), basePeak.end()), "MiB");
            figure(prefix + QStringLiteral("bytes_equal"), bytesEqual ? 1 : 0, "bool");
            Connection::dropCatalog(s, catalog);
            QDir(folder).removeRecursively();
            QFile::remove(file);
        }
    }
    return 0;
}

// Eight members sending at once into one catalog, against one sending alone.
int concurrent(const QString& sizeName, const QStringList& backendsWanted)
{
    // The unit "of 8" printed below is fixed text and has to change together with this number.
    constexpr int Senders = 8;
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/velk-bench-XXXXXX"));
    QStringList backends{QStringLiteral("sqlite")};
    if (qEnvironmentVariable("VELK_TEST_PG") == QLatin1String("1"))
        backends << QStringLiteral("postgres");
    if (!backendsWanted.isEmpty())
        backends = backendsWanted;
    for (const QString& backend : backends) {
        const qint64 size = qMin(parseSize(sizeName),
                                 backend == QLatin1String("sqlite") ? SqliteLargest : parseSize(sizeName));
        const QString file = work.filePath(QStringLiteral("doc.bin"));
        makeRandomFile(file, size);
        const QString folder = work.filePath(backend);
        QDir().mkpath(folder);
        const QString catalog = QStringLiteral("velk_bench_concurrent");
        const ConnectionSettings s = settingsFor(backend, folder);
        if (!setUpCatalog(s, catalog))
            return 1;
        const QStringList args{QStringLiteral("child-send"), backend, catalog, folder, file};
        // Both times are taken around whole processes, so starting the program and connecting
        // count for the single sender just as for the eight.
        QElapsedTimer t;
        t.start();
        QProcess one;
        one.start(QCoreApplication::applicationFilePath(), args);
        one.waitForFinished(-1);
        const double oneMs = t.nsecsElapsed() / 1e6;
        // The eight then start on an empty table, as the single sender did.
        emptyDocuments(backend, s, catalog);
        QList<QProcess*> running;
        t.restart();
        for (int i = 0; i < Senders; ++i) {
            // start() does not wait for the child to end, so all the senders are under way before
            // the first wait below.
            auto* p = new QProcess;
            p->start(QCoreApplication::applicationFilePath(), args);
            running << p;
        }
        int succeeded = 0;
        // Waiting in the order of starting does no harm to the time: the loop ends when the
        // slowest sender has ended, whichever that is.
        for (QProcess* p : running) {
            p->waitForFinished(-1);
            if (p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0)
                ++succeeded;
            else
                std::fprintf(stderr, "%s sender: %s", qPrintable(backend),
                             p->readAllStandardError().constData());
            delete p;
        }
        const double allMs = t.nsecsElapsed() / 1e6;
        const QString prefix = QStringLiteral("%1_%2x%3_").arg(backend).arg(Senders).arg(sizeName);
        figure(prefix + QStringLiteral("one_sender_ms"), oneMs, "ms");
        // Bytes / 1e6 gives megabytes, milliseconds / 1000 seconds: 512000000 bytes in 4000 ms are
        // 512 / 4 = 128 MB/s.
        figure(prefix + QStringLiteral("one_sender_throughput"), size / 1e6 / (oneMs / 1000), "MB/s");
        figure(prefix + QStringLiteral("all_ms"), allMs, "ms");
        // Counts the documents of all the senders, so it holds when the "succeeded" figure below
        // is 8. Eight times 512 MB in 16000 ms are 4096 / 16 = 256 MB/s.
        figure(prefix + QStringLiteral("total_throughput"), Senders * size / 1e6 / (allMs / 1000), "MB/s");
        figure(prefix + QStringLiteral("succeeded"), succeeded, "of 8");
        Connection::dropCatalog(s, catalog);
        QDir(folder).removeRecursively();
        QFile::remove(file);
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
    // Connecting and disconnecting are inside the timed part, the preparation of the texts is not.
    return timeMs([&] {
        const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
        const char* values[] = {host.constData(),     port.constData(), user.constData(),
                                password.constData(), db.constData(),   nullptr};
        PGconn* conn = PQconnectdbParams(keys, values, 0);
        const QByteArray sql = "SELECT lch, wjlx, bt, fjr, hj, rq, yd, sm FROM zjsys" + where.toUtf8() +
                               " ORDER BY lch DESC LIMIT 15 OFFSET " + QByteArray::number(offset);
        const char* params[] = {member.constData()};
        // An empty condition means that no parameter is passed and the member is ignored; any
        // other must refer to the member as $1.
        PGresult* r = PQexecParams(conn, sql.constData(), where.isEmpty() ? 0 : 1, nullptr, params, nullptr,
                                   nullptr, 0);
        PQclear(r);
        PQfinish(conn);
    });
}

// The inbox is the member's, the list of all documents the administrator's.
void measureLists(const RunValues& member, const RunValues& administrator, const QString& tag)
{
    // Division rounded up, so a partly filled last page counts: 32767 rows at 15 to a page give
    // (32767 + 14) / 15 = 2185, with 7 rows on the last.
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
        // The list of all documents is loaded with the administrator's settings, while the bare
        // query uses the setup login for both kinds.
        const RunValues& run = c.kind == ListKind::All ? administrator : member;
        for (int i = 0; i < QuickRuns; ++i) {
            // Ours and the bare query alternate, so a slow moment of the machine falls on both
            // series and not on one.
            ours << timeMs([&] {
                ListPage page;
                Documents::loadPage(run, c.kind, c.page, page);
            });
            // Pages count from 1, so page 1 has offset 0 and page 3 has 2 * PageSize. The bare
            // query's LIMIT 15 must agree with PageSize for both sides to fetch the same rows.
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
    run.catalog = QStringLiteral("velk_bench_lists");
    run.yfnam = QStringLiteral("张三");
    if (!setUpCatalog(postgres(), run.catalog))
        return 1;
    // The documents are made by the setup login; the lists and the tick are the member's own.
    auto db = std::move(Connection::open(postgres(), run.catalog).value());
    run.settings = Roles::asMember(postgres(), run.catalog, run.yfnam, MemberPassword);
    RunValues administrator = run;
    administrator.yfnam = AdministratorName;
    administrator.settings =
        Roles::asMember(postgres(), run.catalog, AdministratorName, ProgramConfig::initialAdminPassword());
    // 32767 documents of 64 KB each, made on the server.
    const Result<qint64> filled = db->execute(QStringLiteral(
        "INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz) "
        "SELECT '发件箱', i, i::text || '_报告.doc', '', '李四', '张三', '通知' || i::text, '一般', "
        "LOCALTIMESTAMP(0), 'n', 'y', decode(repeat(md5(i::text), 4096), 'hex') FROM generate_series(1, "
        "32767) AS i"));
    if (!filled)
        return 1;
    db->execute(QStringLiteral("VACUUM ANALYZE zjsys"));
    // Each list is loaded in a window that is up already, on the session it keeps.
    run.session = std::make_shared<ClientSession>();
    administrator.session = std::make_shared<ClientSession>();
    Documents::checkNew(run, [](int) {});
    Documents::checkNew(administrator, [](int) {});
    measureLists(run, administrator, QStringLiteral("64k"));

    // A few documents of 100 MB among them: the loader must not notice.
    for (const int lch : {1, 8000, 16000, 24000, 32767})
        db->execute(QStringLiteral(
                        "UPDATE zjsys SET bz = decode(repeat(md5(lch::text), 6553600), 'hex') WHERE lch = ?"),
                    {lch});
    db->execute(QStringLiteral("VACUUM ANALYZE zjsys"));
    measureLists(run, administrator, QStringLiteral("100m"));

    // The window's own tick, on its session: with nothing new, and with 1,000 documents waiting to
    // be announced (made unannounced again before each tick, and the old row versions vacuumed
    // away, as a thousand new documents would have none).
    QList<double> idle, busy, count;
    for (int i = 0; i < QuickRuns * 3; ++i) {
        idle << timeMs([&] { Documents::checkNew(run, [](int) {}); });
        count << timeMs([&] { db->query(QStringLiteral("SELECT COUNT(*) FROM zjsys")); });
    }
    int announced = 0;
    for (int i = 0; i < QuickRuns; ++i) {
        db->execute(QStringLiteral("UPDATE zjsys SET zd = 'n' WHERE lch <= 1000"));
        db->execute(QStringLiteral("VACUUM zjsys"));
        busy << timeMs([&] { Documents::checkNew(run, [&](int n) { announced = n; }); });
    }
    series(QStringLiteral("tick_nothing_new"), idle, "ms");
    series(QStringLiteral("tick_1000_new"), busy, "ms");
    figure(QStringLiteral("tick_1000_new_announced"), announced, "documents");
    series(QStringLiteral("tick_baseline_count"), count, "ms");
    run.session.reset();
    administrator.session.reset();
    db.reset();
    Connection::dropCatalog(postgres(), run.catalog);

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
    if (what == QLatin1String("child-copy") && args.size() == 6)
        return childCopyPostgres(args.at(2), args.at(4), args.at(5));
    if (what == QLatin1String("child-slices") && args.size() == 6)
        return childSlicesPostgres(args.at(2), args.at(5));
    if (what == QLatin1String("child-blob") && args.size() == 6)
        return childBlobSqlite(args.at(3), args.at(2), args.at(5));
    if (what == QLatin1String("child-send") && args.size() == 5)
        return childSend(args.at(1), args.at(2), args.at(3), args.at(4));
    // VELK_BENCH_BACKENDS=sqlite,postgres picks backends; sizes are the arguments.
    const QStringList backends =
        qEnvironmentVariable("VELK_BENCH_BACKENDS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (what == QLatin1String("documents"))
        return documents(args.size() > 1 ? args.mid(1)
                                         : QStringList{QStringLiteral("1MB"), QStringLiteral("64MB"),
                                                       QStringLiteral("512MB"), QStringLiteral("1GB")},
                         backends);
    if (what == QLatin1String("concurrent"))
        return concurrent(args.value(1, QStringLiteral("512MB")), backends);
    if (what == QLatin1String("lists"))
        return lists();
    std::fprintf(stderr, "usage: velk_bench documents [1MB 64MB 512MB 1GB] | concurrent [512MB] | lists\n");
    return 2;
}
