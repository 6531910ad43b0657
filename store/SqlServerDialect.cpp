#include "store/Dialect.h"

#include "base/Constants.h"
#include "store/DialectDetail.h"

#include <QRegularExpression>

#include <limits>

namespace velk {

QStringList SqlServerDialect::createTable(const QString& table) const
{
    // No filtered index here: changing a table that has one needs session options that not every
    // driver sets.
    return {detail::systemTable(table)};
}

QString SqlServerDialect::tableExists() const
{
    return QStringLiteral("SELECT 1 WHERE OBJECT_ID(?) IS NOT NULL");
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
        .arg(detail::oneCounterRow());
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
