#include "NewDocuments.h"

#include "Connection.h"

namespace velk::NewDocuments {

Result<int> count(Connection& db, const QString& yfnam)
{
    // The flags are constants, written as the index's condition is, so that the index serves.
    const Result<QueryResult> r = db.query(
        QStringLiteral("SELECT COUNT(*) FROM zjsys WHERE yd = 'n' AND zd = 'n' AND sjr = ?"), {yfnam});
    if (!r)
        return Result<int>::failure(r.error());
    const qint64 n = r->rows.first().first().toLongLong();
    if (n > CounterLimit)
        return Result<int>::failure(QStringLiteral("新公文太多"));
    return int(n);
}

Status markAnnounced(Connection& db, const QString& yfnam)
{
    return Status::from(db.execute(
        QStringLiteral("UPDATE zjsys SET zd = 'y' WHERE yd = 'n' AND zd = 'n' AND sjr = ?"), {yfnam}));
}

} // namespace velk::NewDocuments
