#include "core/Counters.h"

namespace velk::Counters {

Result<int> advance(Connection& db, const QString& key)
{
    // A step need not reach the disk alone: the document that uses the number carries it there.
    const Result<QueryResult> r = db.queryUnflushed(db.dialect().advanceCounter(), {key});
    if (!r)
        return Result<int>::failure(r);
    // Exactly one row must come back; the failure covers both a key without a counter and one that
    // is used up.
    if (r->rowCount() != 1)
        return Result<int>::failure(ErrorKind::CounterExhausted, QStringLiteral("编号已用完或不存在"));
    return r->rows.first().first().toInt();
}

Result<QList<Counter>> list(Connection& db)
{
    const Result<QueryResult> rows = db.query(QStringLiteral("SELECT * FROM zjszk"));
    if (!rows)
        return Result<QList<Counter>>::failure(rows);
    QList<Counter> counters;
    for (qsizetype i = 0; i < rows->rowCount(); ++i)
        counters << Counter{rows->value(i, QStringLiteral("wjlx")).toString(),
                            rows->value(i, QStringLiteral("wjbh")).toLongLong()};
    return counters;
}

Status seed(Connection& db)
{
    for (const QString& key : SeededCounterKeys) {
        // A setup that stopped part-way may have seeded some already; a key is never there twice.
        const Result<QueryResult> there =
            db.query(QStringLiteral("SELECT 1 FROM zjszk WHERE wjlx = ?"), {key});
        if (!there)
            return Status::from(there);
        if (there->rowCount() > 0)
            continue;
        if (const Result<qint64> r = db.execute(db.dialect().seedCounter(key)); !r)
            return Status::from(r);
    }
    return {};
}

} // namespace velk::Counters
