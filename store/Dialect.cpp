#include "store/Dialect.h"

#include "base/Constants.h"
#include "store/DialectDetail.h"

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
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS zjsys_unannounced ON zjsys (sjr) WHERE yd = 'n' AND zd = 'n'");
}

QString detail::oneCounterRow()
{
    return QStringLiteral("(SELECT COUNT(*) FROM zjszk AS k WHERE k.wjlx = zjszk.wjlx) = 1");
}

QStringList Dialect::listIndexes()
{
    // The lists page by the flow number, newest first: all documents by it alone, the inbox within
    // one recipient, the outbox within one sender. Every action finds its row by it.
    return {QStringLiteral("CREATE INDEX IF NOT EXISTS zjsys_lch ON zjsys (lch)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS zjsys_sjr_lch ON zjsys (sjr, lch)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS zjsys_fjr_lch ON zjsys (fjr, lch)")};
}

QString Dialect::tableExists() const
{
    return QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_name = ?");
}

QStringList Dialect::layoutIndexes() const
{
    return QStringList{unannouncedIndex()} + listIndexes();
}

QStringList Dialect::layoutRecord(const QString&) const
{
    return {QStringLiteral("CREATE TABLE %1 (version integer NOT NULL)").arg(QLatin1String(LayoutTable))};
}

QString Dialect::advanceCounter() const
{
    return QStringLiteral(
               "UPDATE zjszk SET wjbh = wjbh + 1 WHERE wjlx = ? AND wjbh < %1 AND %2 RETURNING wjbh")
        .arg(CounterLimit)
        .arg(detail::oneCounterRow());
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

QString Dialect::memberRow() const
{
    return QStringLiteral("SELECT yfname, yfcs, yftime, yfjsj FROM yfk WHERE yfname = ?");
}

QString detail::systemTable(const QString& table)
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

} // namespace velk
