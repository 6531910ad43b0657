#include "core/NewDocuments.h"

#include "core/RunValues.h"
#include "shared/Connection.h"

namespace velk::NewDocuments {

namespace {
// The flags are constants, written as the index's condition is, so that the index serves.
const QString Unannounced = QStringLiteral("yd = 'n' AND zd = 'n' AND sjr = ?");
constexpr int TickWaitMs = 1000;
// Flow numbers per marking statement, well under every backend's parameter limit.
constexpr qsizetype MarkBatch = 500;
} // namespace

Result<Pending> pending(Connection& db, const QString& yfnam)
{
    const Result<QueryResult> r =
        db.query(QStringLiteral("SELECT lch FROM zjsys WHERE ") + Unannounced, {yfnam});
    if (!r)
        return Result<Pending>::failure(r);
    // The announcement's count is a 16-bit number.
    if (r->rowCount() > CounterLimit)
        return Result<Pending>::failure(ErrorKind::TooMany, QStringLiteral("新公文太多"));
    Pending found;
    found.reserve(r->rowCount());
    for (const QVariantList& row : r->rows)
        found << row.first().toInt();
    return found;
}

Status markAnnounced(Connection& db, const QString& yfnam, const Pending& announced)
{
    // All or nothing: a half-marked announcement would announce the rest a second time.
    return db.inTransaction([&]() -> Status {
        for (qsizetype from = 0; from < announced.size(); from += MarkBatch) {
            const Pending batch = announced.mid(from, MarkBatch);
            QVariantList params{yfnam};
            QStringList marks;
            for (const int lch : batch) {
                params << lch;
                marks << QStringLiteral("?");
            }
            const Result<qint64> r =
                db.execute(QStringLiteral("UPDATE zjsys SET zd = 'y' WHERE ") + Unannounced +
                               QStringLiteral(" AND lch IN (") + marks.join(u',') + u')',
                           params);
            if (!r)
                return Status::from(r);
        }
        return {};
    });
}

Result<Pending> check(const RunValues& run, const std::function<void(int)>& announce)
{
    std::unique_ptr<Connection> once;
    return check(run, once, announce);
}

Result<Pending> check(const RunValues& run, std::unique_ptr<Connection>& kept,
                      const std::function<void(int)>& announce)
{
    // A server that hangs or cannot be reached holds the window for at most a second per step.
    if (!kept) {
        Result<std::unique_ptr<Connection>> c =
            Connection::open(run.settings, run.catalog, QDeadlineTimer(TickWaitMs));
        if (!c)
            return Result<Pending>::failure(c);
        kept = std::move(c.value());
    } else {
        kept->setDeadline(QDeadlineTimer(TickWaitMs));
    }
    Result<Pending> found = pending(*kept, run.yfnam);
    if (!found) {
        kept.reset();
        return found;
    }
    if (found->isEmpty())
        return found;
    announce(int(found->size()));
    // The member took as long as they liked over the message; the marking has a second of its own.
    kept->setDeadline(QDeadlineTimer(TickWaitMs));
    if (const Status marked = markAnnounced(*kept, run.yfnam, found.value()); !marked) {
        kept.reset();
        return Result<Pending>::failure(marked);
    }
    return found;
}

} // namespace velk::NewDocuments
