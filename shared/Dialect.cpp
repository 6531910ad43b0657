#include "shared/Dialect.h"

#include "shared/Constants.h"

#include <QHash>
#include <QRegularExpression>

#include <limits>

namespace velk {

const QStringList& Dialect::tables()
{
    static const QStringList names = {QStringLiteral("yfk"), QStringLiteral("zjsys"), QStringLiteral("zjszk"),
                                      QStringLiteral("zjzj")};
    return names;
}

QString Dialect::unannouncedIndex()
{
    // The notifier asks every ten seconds, from every client, for the few documents not yet
    // announced; this keeps that question from reading the whole table.
    return QStringLiteral("CREATE INDEX zjsys_unannounced ON zjsys (sjr) WHERE yd = 'n' AND zd = 'n'");
}

// The key must name exactly one row: a hand-damaged table with a key twice changes nowhere.
const QString OneCounterRow =
    QStringLiteral("(SELECT COUNT(*) FROM zjszk AS k WHERE k.wjlx = zjszk.wjlx) = 1");

QStringList Dialect::listIndexes()
{
    // The lists page by the flow number, newest first: all documents by it alone, the inbox within
    // one recipient, the outbox within one sender. Every action finds its row by it.
    return {QStringLiteral("CREATE INDEX zjsys_lch ON zjsys (lch)"),
            QStringLiteral("CREATE INDEX zjsys_sjr_lch ON zjsys (sjr, lch)"),
            QStringLiteral("CREATE INDEX zjsys_fjr_lch ON zjsys (fjr, lch)")};
}

QString Dialect::advanceCounter() const
{
    return QStringLiteral(
               "UPDATE zjszk SET wjbh = wjbh + 1 WHERE wjlx = ? AND wjbh < %1 AND %2 RETURNING wjbh")
        .arg(CounterLimit)
        .arg(OneCounterRow);
}

QString Dialect::lockMember() const
{
    return QStringLiteral("SELECT yfname FROM yfk WHERE yfname = ?");
}

qint64 Dialect::maxDocumentBytes(qint64 rowTextBytes) const
{
    // A bytea value holds at most 1 GB with its 4-byte header, and the server builds the whole row
    // in one allocation of the same ceiling before it moves the value out of line.
    constexpr qint64 MaxAllocation = (qint64(1) << 30) - 1;
    return MaxAllocation - 4 - rowTextBytes - 1024;
}

QString Dialect::page(int rows) const
{
    return QStringLiteral("LIMIT %1 OFFSET ?").arg(rows);
}

QString Dialect::holdsText(const QString& column) const
{
    return QStringLiteral("length(trim(coalesce(%1, ''))) > 0").arg(column);
}

QString Dialect::byteLength(const QString& column) const
{
    return QStringLiteral("octet_length(%1)").arg(column);
}

QString Dialect::seedCounter(const QString& key) const
{
    // The keys are the fixed words of SeededCounterKeys, never typed input.
    return QStringLiteral("INSERT INTO zjszk ( wjlx ,wjbh) VALUES ('%1','0')").arg(key);
}

namespace {

// The tables as the system has always created them. SQLite keeps declared types as written, so a
// catalog there reads back the system's own types; SQL Server takes them as they stand.
QString systemTable(const QString& table)
{
    static const QHash<QString, QString> statements = {
        {QStringLiteral("yfk"),
         QStringLiteral(
             "CREATE  TABLE  yfk (yfname char(10),yfmm TEXT,yfcs Integer,yftime Smalldatetime,yfjsj text)")},
        {QStringLiteral("zjsys"),
         QStringLiteral(
             "CREATE  TABLE  zjsys (lx char(10),lch Integer,bt TEXT,sm TEXT,fjr char(20),sjr char(20),"
             "wjlx char(20),hj char(10),rq Smalldatetime,yd char(5),zd char(5),bz image)")},
        {QStringLiteral("zjszk"), QStringLiteral("CREATE  TABLE  zjszk (wjlx char(20),wjbh Integer)")},
        {QStringLiteral("zjzj"), QStringLiteral("CREATE  TABLE  zjzj (cfml char(200))")},
    };
    return statements.value(table);
}

} // namespace

QStringList SqliteDialect::createTable(const QString& table) const
{
    if (table != QLatin1String("zjsys"))
        return {systemTable(table)};
    // SQLite rewrites a whole row, blob and all, on every change of any of its columns; the bytes
    // live beside the row, keyed by its flow number, so that marking it read or announced touches
    // only the small row. `zjsys.bz` stays, empty, for catalogs that kept their bytes there.
    return QStringList{systemTable(table), unannouncedIndex()} + listIndexes() +
           QStringList{QStringLiteral("CREATE TABLE %1 (lch INTEGER PRIMARY KEY, bz BLOB)")
                           .arg(QLatin1String(BytesTable)),
                       // A row's bytes go with its last row of that flow number, whichever statement
                       // deletes it.
                       QStringLiteral("CREATE TRIGGER %1_gone AFTER DELETE ON zjsys BEGIN "
                                      "DELETE FROM %1 WHERE lch = old.lch AND NOT EXISTS "
                                      "(SELECT 1 FROM zjsys WHERE lch = old.lch); END")
                           .arg(QLatin1String(BytesTable))};
}

QString SqliteDialect::serverTime() const
{
    return QStringLiteral("SELECT strftime('%Y-%m-%d %H:%M:00', 'now', 'localtime')");
}

QString SqliteDialect::serverVersion() const
{
    return QStringLiteral("SELECT 'SQLite ' || sqlite_version()");
}

QString SqliteDialect::emptyTable(const QString& table) const
{
    return QStringLiteral("DELETE FROM %1").arg(table);
}

QString SqliteDialect::beginWrite() const
{
    return QStringLiteral("BEGIN IMMEDIATE");
}

QString SqliteDialect::lockTableForWrite(const QString&) const
{
    return {}; // BEGIN IMMEDIATE already holds the catalog's one write lock
}

qint64 SqliteDialect::maxDocumentBytes(qint64 rowTextBytes) const
{
    // The library's ceiling for one value holds for the whole row it sits in.
    constexpr qint64 MaxLength = 1000000000;
    return MaxLength - rowTextBytes - 1024;
}

QStringList PostgresDialect::createTable(const QString& table) const
{
    static const QHash<QString, QStringList> statements = {
        {QStringLiteral("yfk"),
         {QStringLiteral("CREATE TABLE yfk (yfname char(10), yfmm text, yfcs integer, yftime timestamp(0), "
                         "yfjsj text)")}},
        {QStringLiteral("zjsys"),
         {QStringLiteral("CREATE TABLE zjsys (lx char(10), lch integer, bt text, sm text, fjr char(20), "
                         "sjr char(20), wjlx char(20), hj char(10), rq timestamp(0), yd char(5), zd char(5), "
                         "bz bytea)"),
          // Documents are read back in slices; slicing is cheap only for uncompressed out-of-line values.
          QStringLiteral("ALTER TABLE zjsys ALTER COLUMN bz SET STORAGE EXTERNAL"), unannouncedIndex()}},
        {QStringLiteral("zjszk"), {QStringLiteral("CREATE TABLE zjszk (wjlx char(20), wjbh integer)")}},
        {QStringLiteral("zjzj"), {QStringLiteral("CREATE TABLE zjzj (cfml char(200))")}},
    };
    if (table == QLatin1String("zjsys"))
        return statements.value(table) + listIndexes();
    return statements.value(table);
}

QString PostgresDialect::serverTime() const
{
    return QStringLiteral("SELECT date_trunc('minute', LOCALTIMESTAMP)::timestamp(0)");
}

QString PostgresDialect::serverVersion() const
{
    // With several hosts for fail-over, the address says which one answered.
    return QStringLiteral("SELECT version() || ' @ ' || COALESCE(host(inet_server_addr()) || ':' || "
                          "inet_server_port(), 'local socket')");
}

QString PostgresDialect::emptyTable(const QString& table) const
{
    return QStringLiteral("TRUNCATE TABLE %1").arg(table);
}

QString PostgresDialect::beginWrite() const
{
    return QStringLiteral("BEGIN");
}

QString PostgresDialect::lockTableForWrite(const QString& table) const
{
    // Conflicts with itself and with every change, not with plain reads.
    return QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(table);
}

QString PostgresDialect::lockMember() const
{
    return QStringLiteral("SELECT yfname FROM yfk WHERE yfname = ? FOR SHARE");
}

namespace {
QString pgIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
} // namespace

QString PostgresDialect::createCatalog(const QString& catalog) const
{
    return QStringLiteral("create database ") + pgIdentifier(catalog);
}

QString PostgresDialect::dropCatalog(const QString& catalog) const
{
    // Other sessions still in it would keep it; tests and the benchmark drop whole catalogs.
    return QStringLiteral("DROP DATABASE IF EXISTS ") + pgIdentifier(catalog) +
           QStringLiteral(" WITH (FORCE)");
}

QStringList SqlServerDialect::createTable(const QString& table) const
{
    // No filtered index here: changing a table that has one needs session options that not every
    // driver sets.
    return {systemTable(table)};
}

QString SqlServerDialect::serverTime() const
{
    // To the minute, rounded as the Smalldatetime column would store it.
    return QStringLiteral("SELECT CAST(getdate() AS smalldatetime)");
}

QString SqlServerDialect::serverVersion() const
{
    return QStringLiteral("SELECT CAST(@@VERSION AS nvarchar(400)) + N' @ ' + ISNULL(CAST(@@SERVERNAME AS "
                          "nvarchar(200)), N'')");
}

QString SqlServerDialect::emptyTable(const QString& table) const
{
    return QStringLiteral("truncate TABLE %1").arg(table);
}

QString SqlServerDialect::beginWrite() const
{
    return QStringLiteral("BEGIN TRANSACTION");
}

QString SqlServerDialect::lockTableForWrite(const QString& table) const
{
    // Reads nothing; the exclusive table lock is held until the transaction ends.
    return QStringLiteral("SELECT 1 FROM %1 WITH (TABLOCKX, HOLDLOCK) WHERE 1 = 0").arg(table);
}

QString SqlServerDialect::advanceCounter() const
{
    return QStringLiteral(
               "UPDATE zjszk SET wjbh = wjbh + 1 OUTPUT inserted.wjbh WHERE wjlx = ? AND wjbh < %1 AND %2")
        .arg(CounterLimit)
        .arg(OneCounterRow);
}

QString SqlServerDialect::lockMember() const
{
    // Shared locks held to the end of the transaction keep a delete of the member out until then.
    return QStringLiteral("SELECT yfname FROM yfk WITH (HOLDLOCK) WHERE yfname = ?");
}

qint64 SqlServerDialect::maxDocumentBytes(qint64) const
{
    return std::numeric_limits<qint32>::max() - 1; // an image value, as the driver takes its length
}

QString SqlServerDialect::page(int rows) const
{
    return QStringLiteral("OFFSET ? ROWS FETCH NEXT %1 ROWS ONLY").arg(rows);
}

QString SqlServerDialect::holdsText(const QString& column) const
{
    // A `text` value takes no string function; as varchar(max) it does.
    return QStringLiteral("LTRIM(RTRIM(CAST(%1 AS varchar(max)))) <> ''").arg(column);
}

QString SqlServerDialect::byteLength(const QString& column) const
{
    return QStringLiteral("DATALENGTH(%1)").arg(column);
}

QString SqlServerDialect::seedCounter(const QString& key) const
{
    return QStringLiteral("INSERT zjszk ( wjlx ,wjbh) VALUES ('%1','0')").arg(key);
}

namespace {
// Catalog names come from the programs, never from input; an unusual one is bracket-quoted.
QString catalogName(const QString& catalog)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (plain.match(catalog).hasMatch())
        return catalog;
    QString quoted = catalog;
    return QLatin1Char('[') + quoted.replace(QLatin1Char(']'), QStringLiteral("]]")) + QLatin1Char(']');
}
} // namespace

QString SqlServerDialect::createCatalog(const QString& catalog) const
{
    return QStringLiteral("create database %1 ").arg(catalogName(catalog));
}

QString SqlServerDialect::dropCatalog(const QString& catalog) const
{
    return QStringLiteral("drop database %1").arg(catalogName(catalog));
}

} // namespace velk
