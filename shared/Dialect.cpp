#include "Dialect.h"

#include "Constants.h"

#include <QHash>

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

QString Dialect::advanceCounter()
{
    return QStringLiteral("UPDATE zjszk SET wjbh = wjbh + 1 WHERE wjlx = ? AND wjbh < %1 RETURNING wjbh")
        .arg(CounterLimit);
}

QString Dialect::seedCounter(const QString& key)
{
    // The keys are the fixed words of SeededCounterKeys, never typed input.
    return QStringLiteral("INSERT INTO zjszk ( wjlx ,wjbh) VALUES ('%1','0')").arg(key);
}

// SQLite keeps the declared types as written, so the catalog reads back the system's own types.
QStringList SqliteDialect::createTable(const QString& table) const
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
    if (table == QLatin1String("zjsys"))
        return {statements.value(table), unannouncedIndex()};
    return {statements.value(table)};
}

QString SqliteDialect::serverTime() const
{
    return QStringLiteral("SELECT strftime('%Y-%m-%d %H:%M:00', 'now', 'localtime')");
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
    return statements.value(table);
}

QString PostgresDialect::serverTime() const
{
    return QStringLiteral("SELECT date_trunc('minute', LOCALTIMESTAMP)::timestamp(0)");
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

} // namespace velk
