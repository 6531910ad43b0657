/*
 * Chooses a database backend from the server value by means of one table, and holds the operations
 * the backends share. Opening, creating and dropping a catalog look up their row in that table and
 * call its function pointers, so a new backend is mainly a new row. An open connection then works
 * through its own query(), execute() and dialect(). checkServer() tests a server value with the
 * same choice of backend, so its rules for each form have to stay in step with the table. Some
 * methods are only base answers that refuse what a backend does not offer.
 */
#include "store/Connection.h"

#include "base/NewFile.h"
#include "store/OdbcConnection.h"
#include "store/PgConnection.h"
#include "store/SqliteConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace velk {

// The base answer, given without looking at the path: a backup to a file belongs to an embedded
// database.
Status Connection::backupTo(const QString&)
{
    return Status::failure(ErrorKind::NotEmbedded);
}

// Bounds and column are checked first, so an empty result or an unknown column yields an invalid
// QVariant.
QVariant QueryResult::value(qsizetype row, const QString& column) const
{
    const qsizetype c = columns.indexOf(column);
    if (row < 0 || row >= rows.size() || c < 0)
        return {};
    return rows.at(row).at(c);
}

// Padded char columns lose their trailing blanks here, which lets callers compare the text
// directly. An absent value and an empty one look the same.
QString QueryResult::text(qsizetype row, const QString& column) const
{
    return value(row, column).toString().trimmed();
}

namespace {

// What the store knows of each backend: the server values that choose it and its entry points.
// The last row, without prefixes, takes every other server value.
struct BackendEntry
{
    Backend backend;
    QList<QLatin1String> prefixes;
    // Two fields can name the same function, such as PgConnection::open: the type of each pointer
    // selects the overload.
    Result<std::unique_ptr<Connection>> (*open)(const ConnectionSettings&, const QString&);
    // Opening as patiently as told; none where opening waits on no server (SQLite).
    Result<std::unique_ptr<Connection>> (*openBounded)(const ConnectionSettings&, const QString&,
                                                       const Patience&);
    Status (*createCatalog)(const ConnectionSettings&, const QString&);
    Status (*dropCatalog)(const ConnectionSettings&, const QString&);
};

// The reference stays valid for the rest of the program, because the table is a static local built
// on the first call.
const BackendEntry& backendEntry(const ConnectionSettings& settings)
{
    static const QList<BackendEntry> backends = {
        {Backend::Sqlite,
         {QLatin1String("sqlite:")},
         &SqliteConnection::open,
         nullptr,
         &SqliteConnection::createCatalog,
         &SqliteConnection::dropCatalog},
        {Backend::Odbc,
         {QLatin1String("mssql://"), QLatin1String("odbc:")},
         &OdbcConnection::open,
         &OdbcConnection::open,
         &OdbcConnection::createCatalog,
         &OdbcConnection::dropCatalog},
        {Backend::Postgres,
         {},
         &PgConnection::open,
         &PgConnection::open,
         &PgConnection::createCatalog,
         &PgConnection::dropCatalog},
    };
    for (const BackendEntry& entry : backends) {
        for (const QLatin1String prefix : entry.prefixes) {
            if (settings.ss.startsWith(prefix))
                return entry;
        }
    }
    return backends.last();
}

} // namespace

namespace {

// A host, "host:port" or "[v6]:port" of a PostgreSQL server list; a socket folder is a path.
bool readableHost(const QString& entry)
{
    // An IPv6 address needs its brackets, since its colons could not be told from the one before a
    // port: "[::1]:5432" matches, "::1" does not.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9._-]+|/[^,\\s]*)(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch m = form.match(entry.trimmed());
    if (!m.hasMatch())
        return false;
    const QString port = m.captured(1);
    // The pattern lets through any five digits, so the range is tested here: "db1:5433" passes,
    // "db1:70000" and "db1:0" do not.
    return port.isEmpty() || (port.toInt() >= 1 && port.toInt() <= 65535);
}

} // namespace

// Returns success or a BadServer failure that quotes the trimmed value with the reason. Each
// backend has its own rule for what must follow the prefix.
Status Connection::checkServer(const QString& server)
{
    const QString s = server.trimmed();
    const auto bad = [&s](const QString& why) {
        return Status::failure(ErrorKind::BadServer, QStringLiteral("“%1”: %2").arg(s, why));
    };
    if (s.isEmpty())
        return bad(QStringLiteral("没有服务器"));
    switch (backendFor({s, {}, {}})) {
    case Backend::Sqlite:
        // sizeof counts the closing NUL, hence the minus one: 7 characters are skipped and
        // "sqlite:/srv/data" leaves "/srv/data". A relative folder would depend on the directory
        // the program was started in.
        return QDir::isAbsolutePath(s.mid(int(sizeof("sqlite:") - 1)))
                   ? Status()
                   : bad(QStringLiteral("sqlite: 之后须是数据库文件夹的绝对路径"));
    case Backend::Odbc:
        // "odbc:" is five characters long, so anything longer names a data source.
        if (s.startsWith(QLatin1String("odbc:")))
            return s.size() > 5 ? Status() : bad(QStringLiteral("odbc: 之后须是数据源的名称"));
        // The check reuses the code that builds the connection attributes; an empty list means
        // that the address could not be read.
        return OdbcConnection::attributes(QStringLiteral("FreeTDS"), {s, {}, {}}, {}).isEmpty()
                   ? bad(QStringLiteral("mssql:// 之后须是主机，可带端口或实例"))
                   : Status();
    case Backend::Postgres:
        break;
    }
    if (s.startsWith(QLatin1String("postgresql://")) || s.startsWith(QLatin1String("postgres://")))
        return PgConnection::readableAddress(s) ? Status() : bad(QStringLiteral("PostgreSQL 地址的写法有误"));
    if (s.contains(QLatin1String("://")))
        return bad(QStringLiteral("未知的地址类型（可用 sqlite:、postgresql://、mssql://、odbc:）"));
    // One bad entry refuses the whole list. "db1,db2:5433" passes, while "db1," fails on the empty
    // entry after the comma.
    for (const QString& entry : s.split(QLatin1Char(','))) {
        if (!readableHost(entry))
            return bad(QStringLiteral("“%1”不是主机或主机:端口").arg(entry.trimmed()));
    }
    return {};
}

Backend Connection::backendFor(const ConnectionSettings& settings)
{
    return backendEntry(settings).backend;
}

Result<std::unique_ptr<Connection>> Connection::open(const ConnectionSettings& settings,
                                                     const QString& catalog)
{
    return backendEntry(settings).open(settings, catalog);
}

// Wraps the deadline in a Patience, so both bounded forms take the same path.
Result<std::unique_ptr<Connection>> Connection::open(const ConnectionSettings& settings,
                                                     const QString& catalog, const QDeadlineTimer& deadline)
{
    return open(settings, catalog, Patience{deadline, -1, {}});
}

Result<std::unique_ptr<Connection>> Connection::open(const ConnectionSettings& settings,
                                                     const QString& catalog, const Patience& patience)
{
    const BackendEntry& entry = backendEntry(settings);
    // SQLite has a null openBounded and is opened the plain way; calling the pointer untested
    // would crash.
    Result<std::unique_ptr<Connection>> c =
        entry.openBounded ? entry.openBounded(settings, catalog, patience) : entry.open(settings, catalog);
    // The patience is handed on for the later work as well, whichever way the connection was
    // opened. A failed open has no connection to give it to.
    if (c)
        c.value()->setPatience(patience);
    return c;
}

Status Connection::createCatalog(const ConnectionSettings& settings, const QString& catalog)
{
    return backendEntry(settings).createCatalog(settings, catalog);
}

Status Connection::dropCatalog(const ConnectionSettings& settings, const QString& catalog)
{
    return backendEntry(settings).dropCatalog(settings, catalog);
}

// Everything the work does has to go through this connection to be part of the transaction. It is
// committed only if the work reports success.
Status Connection::inTransaction(const std::function<Status()>& work)
{
    if (const Result<qint64> begun = execute(dialect().beginWrite()); !begun)
        return Status::from(begun);
    const Status done = work();
    if (!done) {
        // Any error of the rollback is ignored so that the failure of the work stays the one
        // reported.
        execute(QStringLiteral("ROLLBACK"));
        return done;
    }
    if (const Result<qint64> committed = execute(QStringLiteral("COMMIT")); !committed) {
        // Ends a transaction that a failed COMMIT may have left open, so that the connection can
        // begin another.
        execute(QStringLiteral("ROLLBACK"));
        return Status::from(committed);
    }
    return {};
}

// The base answer for a backend that keeps a document's bytes in its row and has no separate place
// for them.
Status Connection::insertBytes(int, QIODevice&, qint64)
{
    return Status::failure(QStringLiteral("本数据库的公文内容不单独存放"));
}

// The base answer for a backend that does not draw the document number on the server.
Result<int> Connection::sendDrawn(const DocumentDraft&, QIODevice&, qint64, const Progress&)
{
    return Result<int>::failure(QStringLiteral("此数据库不在服务器上编号"));
}

// Makes one change in one of two ways: by the dialect's own call where it has one, otherwise by
// the plain statement. Each way has its own parameter list, because the two may take different
// values. Both return a count.
Result<qint64> Connection::change(Dialect::Change which, const QString& plain, const QVariantList& params,
                                  const QVariantList& callParams)
{
    const QString call = dialect().change(which);
    if (call.isEmpty())
        return execute(plain, params);
    const Result<QueryResult> done = query(call, callParams);
    if (!done)
        return Result<qint64>::failure(done);
    // The call reports its count in the first cell. With no row or no column, value(0) gives a
    // default and the result is 0, where first() would fail.
    return done->rows.value(0).value(0).toLongLong();
}

Result<QDateTime> Connection::serverTime()
{
    const Result<QueryResult> r = query(dialect().serverTime());
    if (!r)
        return Result<QDateTime>::failure(r);
    if (r->rowCount() != 1)
        return Result<QDateTime>::failure(QStringLiteral("服务器时间不可用"));
    const QVariant v = r->rows.first().first();
    // The time may come as a QDateTime or as text, depending on the driver; both end in the same
    // validity test.
    QDateTime t = v.typeId() == QMetaType::QDateTime ? v.toDateTime() : parseDateTime(v.toString());
    if (!t.isValid())
        return Result<QDateTime>::failure(QStringLiteral("服务器时间不可用"));
    return t;
}

Status Connection::emptyTable(const QString& table)
{
    return Status::from(execute(dialect().emptyTable(table)));
}

Status Connection::insertDocument(const DocumentRow& row, const QString& filePath, const Progress& progress)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure(ErrorKind::CannotRead, file.errorString());
    // The size is taken once, after opening, and passed along with the open file to the backend's
    // overload.
    return insertDocument(row, file, file.size(), progress);
}

Result<qint64> Connection::extractDocumentToFile(int lch, const QString& filePath, const Progress& progress)
{
    using R = Result<qint64>;
    const QFileInfo target(filePath);
    // No fsync: the file is a local copy of bytes the database keeps, and forcing a gigabyte to
    // disk would double the time of an open. Readers still never see it half-written.
    const std::unique_ptr<NewFile> file = NewFile::create(target.absolutePath(), target.fileName());
    if (!file)
        return R::failure(ErrorKind::CannotWrite);
    const R written = extractDocument(lch, *file, progress);
    // A failed write to the local file is reported with the file's own reason; any other failure
    // is the database's and passes through unchanged.
    if (!written)
        return file->failed() ? R::failure(ErrorKind::CannotWrite, file->errorString()) : written;
    switch (file->place()) {
    case NewFile::Placed::Done:
        return written;
    // Kept apart from other failures so that the caller can tell an existing file from one that
    // cannot be written.
    case NewFile::Placed::NameTaken:
        return R::failure(ErrorKind::FileExists);
    case NewFile::Placed::Failed:
        break;
    }
    return R::failure(ErrorKind::CannotWrite);
}

// The connection is taken by value and therefore closes when this returns; it serves for this one
// statement.
Status Connection::onServer(Result<std::unique_ptr<Connection>> server,
                            QString (Dialect::*statement)(const QString&) const, const QString& catalog)
{
    if (!server)
        return Status::from(server);
    Connection& db = *server.value();
    return Status::from(db.execute((db.dialect().*statement)(catalog), {}));
}

QString Connection::dateTimeText(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The longer form is tried first, since the shorter one would drop the seconds: "2024-03-05
// 14:07:31.250" is cut to 19 characters and keeps its 31 seconds. Callers must test isValid().
QDateTime Connection::parseDateTime(const QString& text)
{
    QDateTime t = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        t = QDateTime::fromString(text.left(16), QStringLiteral("yyyy-MM-dd HH:mm"));
    return t;
}

} // namespace velk
