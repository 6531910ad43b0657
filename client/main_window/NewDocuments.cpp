#include "NewDocuments.h"

#include "Connection.h"

namespace velk::NewDocuments {

Result<int> count(Connection& db, const QString& yfnam)
{
    const Result<QueryResult> r =
        db.query(QStringLiteral("SELECT COUNT(*) FROM zjsys WHERE yd = ? AND zd = ? AND sjr = ?"),
                 {QStringLiteral("n"), QStringLiteral("n"), yfnam});
    if (!r)
        return Result<int>::failure(r.error());
    const qint64 n = r->rows.first().first().toLongLong();
    if (n > CounterLimit)
        return Result<int>::failure(QStringLiteral("新公文太多"));
    return int(n);
}

Status markAnnounced(Connection& db, const QString& yfnam)
{
    return Status::from(
        db.execute(QStringLiteral("UPDATE zjsys SET zd = ? WHERE yd = ? AND zd = ? AND sjr = ?"),
                   {QStringLiteral("y"), QStringLiteral("n"), QStringLiteral("n"), yfnam}));
}

} // namespace velk::NewDocuments
