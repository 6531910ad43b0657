/*
 * Sends work to one of three database backends, chosen by how the server value starts, and holds
 * the operations they have in common. Opening, creating and dropping a catalog pick the backend
 * from the settings on each call. The methods of an open connection build on its own query(),
 * execute() and dialect(), so wording that differs between databases stays in the dialect.
 * Documents pass between a local file and the database here, while insertDocument() and
 * extractDocument() do the transfer itself. Failures come back as Result or Status values.
 */
#include "Connection.h"

#include "OdbcConnection.h"
#include "PgConnection.h"
#include "SqliteConnection.h"
#include "shared/NewFile.h"

#include <QFile>
#include <QFileInfo>

namespace velk {

const QString Connection::DocumentMissing = QStringLiteral("该文件已不存在");
const QString Connection::FileExists = QStringLiteral("同名文件已存在");
const QString Connection::CannotWrite = QStringLiteral("无法写入文件");

// An unknown column or a row out of range gives an invalid QVariant, so a caller may ask for row 0
// of an empty result.
QVariant QueryResult::value(qsizetype row, const QString& column) const
{
    const qsizetype c = columns.indexOf(column);
    if (row < 0 || row >= rows.size() || c < 0)
        return {};
    return rows.at(row).at(c);
}

// Trimming drops the blanks that pad fixed-width columns such as char(20). NULL, a missing column
// and a missing row all read as empty text.
QString QueryResult::text(qsizetype row, const QString& column) const
{
    return value(row, column).toString().trimmed();
}

// The match is case-sensitive and looks only at the start: "odbc:main" is Odbc, while "db1", an
// empty value and "SQLITE:/data" all count as Postgres.
Backend Connection::backendFor(const ConnectionSettings& settings)
{
    if (settings.ss.startsWith(QLatin1String("sqlite:")))
        return Backend::Sqlite;
    if (settings.ss.startsWith(QLatin1String("mssql://")) || settings.ss.startsWith(QLatin1String("odbc:")))
        return Backend::Odbc;
    return Backend::Postgres;
}

Result<std::unique_ptr<Connection>> Connection::open(const ConnectionSettings& settings,
                                                     const QString& catalog)
{
    switch (backendFor(settings)) {
    case Backend::Sqlite:
        return SqliteConnection::open(settings, catalog);
    case Backend::Odbc:
        return OdbcConnection::open(settings, catalog);
    case Backend::Postgres:
        break;
    }
    return PgConnection::open(settings, catalog);
}

Result<std::unique_ptr<Connection>> Connection::open(const ConnectionSettings& settings,
                                                     const QString& catalog, const QDeadlineTimer& deadline)
{
    // Result<T> has no public default constructor, so this starts as a failure that the chosen
    // case replaces.
    Result<std::unique_ptr<Connection>> c = Result<std::unique_ptr<Connection>>::failure({});
    switch (backendFor(settings)) {
    case Backend::Postgres:
        c = PgConnection::open(settings, catalog, deadline);
        break;
    case Backend::Odbc:
        c = OdbcConnection::open(settings, catalog, deadline);
        break;
    case Backend::Sqlite:
        // Opening takes no deadline here; the connection still receives it below, for the work
        // that follows.
        c = SqliteConnection::open(settings, catalog);
        break;
    }
    if (c)
        c.value()->setDeadline(deadline);
    return c;
}

Status Connection::createCatalog(const ConnectionSettings& settings, const QString& catalog)
{
    switch (backendFor(settings)) {
    case Backend::Sqlite:
        return SqliteConnection::createCatalog(settings, catalog);
    case Backend::Odbc:
        return OdbcConnection::createCatalog(settings, catalog);
    case Backend::Postgres:
        break;
    }
    return PgConnection::createCatalog(settings, catalog);
}

Status Connection::dropCatalog(const ConnectionSettings& settings, const QString& catalog)
{
    switch (backendFor(settings)) {
    case Backend::Sqlite:
        return SqliteConnection::dropCatalog(settings, catalog);
    case Backend::Odbc:
        return OdbcConnection::dropCatalog(settings, catalog);
    case Backend::Postgres:
        break;
    }
    return PgConnection::dropCatalog(settings, catalog);
}

// The work must run its statements on this same connection, because the transaction belongs to it.
// The first failure met is the one returned.
Status Connection::inTransaction(const std::function<Status()>& work)
{
    // With SQLite this is BEGIN IMMEDIATE, which takes the write lock at once, so a busy catalog
    // is noticed before any work is done.
    if (const Result<qint64> begun = execute(dialect().beginWrite()); !begun)
        return Status::from(begun);
    const Status done = work();
    if (!done) {
        // The result of the rollback is dropped on purpose: the caller needs the reason the work
        // failed.
        execute(QStringLiteral("ROLLBACK"));
        return done;
    }
    if (const Result<qint64> committed = execute(QStringLiteral("COMMIT")); !committed) {
        // A refused COMMIT can leave the transaction open, as in SQLite when the file is busy; the
        // next begin on this connection would then fail.
        execute(QStringLiteral("ROLLBACK"));
        return Status::from(committed);
    }
    return {};
}

Result<QDateTime> Connection::serverTime()
{
    const Result<QueryResult> r = query(dialect().serverTime());
    if (!r)
        return Result<QDateTime>::failure(r.error());
    if (r->rowCount() != 1)
        return Result<QDateTime>::failure(QStringLiteral("服务器时间不可用"));
    const QVariant v = r->rows.first().first();
    // SQLite has no date type and answers with text such as "2024-03-05 14:07:00"; a driver that
    // delivers a QDateTime skips the parsing.
    QDateTime t = v.typeId() == QMetaType::QDateTime ? v.toDateTime() : parseDateTime(v.toString());
    if (!t.isValid())
        return Result<QDateTime>::failure(QStringLiteral("服务器时间不可用"));
    return t;
}

Status Connection::emptyTable(const QString& table)
{
    return Status::from(execute(dialect().emptyTable(table)));
}

Result<int> Connection::advanceCounter(const QString& key)
{
    const Result<QueryResult> r = query(dialect().advanceCounter(), {key});
    if (!r)
        return Result<int>::failure(r.error());
    // The update matches no row when the key is missing, stands twice or has reached the limit.
    // Otherwise it returns the number after the step: a stored 41 gives 42.
    if (r->rowCount() != 1)
        return Result<int>::failure(QStringLiteral("编号已用完或不存在"));
    return r->rows.first().first().toInt();
}

Status Connection::insertDocument(const DocumentRow& row, const QString& filePath, const Progress& progress)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure(file.errorString());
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
        return R::failure(CannotWrite);
    const R written = extractDocument(lch, *file, progress);
    // If the file itself failed, the write error is the real cause; otherwise the database's own
    // error is passed on.
    if (!written)
        return file->failed() ? R::failure(CannotWrite) : written;
    // The file gets its final name only after all bytes have arrived, so a name taken in the
    // meantime shows up here.
    switch (file->place()) {
    case NewFile::Placed::Done:
        return written;
    case NewFile::Placed::NameTaken:
        return R::failure(FileExists);
    case NewFile::Placed::Failed:
        break;
    }
    return R::failure(CannotWrite);
}

// Takes over the server connection, which is closed on return. The member pointer is called on
// that connection's dialect, so its own override builds the statement.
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

// Cutting at 19 characters removes fractions of a second; "2024-03-05 14:07" fails the first form
// and matches the second. Other text gives an invalid QDateTime.
QDateTime Connection::parseDateTime(const QString& text)
{
    QDateTime t = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        t = QDateTime::fromString(text.left(16), QStringLiteral("yyyy-MM-dd HH:mm"));
    return t;
}

} // namespace velk
