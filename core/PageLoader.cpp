/*
 * Loads one page of a document list with two queries on one connection: a count, then the rows of
 * that page. The list's kind picks the filter once and both queries use it, so count and rows
 * describe the same list. The count is stored before the page number is checked. Rows are
 * appended, so the caller passes a page without rows.
 */
#include "core/PageLoader.h"

#include "core/DateText.h"
#include "shared/Connection.h"

namespace velk {

namespace {

// `where` is empty or a whole clause with its leading space, and `params` follows its question
// marks in order. `person` is a column name pasted into the SQL, so it must stay a constant from
// this file.
struct ListQuery
{
    QString where;
    QVariantList params;
    QString person;
};

ListQuery listQuery(const RunValues& run, ListKind kind)
{
    switch (kind) {
    case ListKind::Outbox:
        return {QStringLiteral(" WHERE yd = ? AND fjr = ?"),
                {QStringLiteral("n"), run.yfnam},
                QStringLiteral("sjr")};
    case ListKind::Inbox:
        return {QStringLiteral(" WHERE sjr = ?"), {run.yfnam}, QStringLiteral("fjr")};
    case ListKind::All:
        break;
    }
    return {QString(), {}, QStringLiteral("fjr")};
}

Status loadPage(Connection& db, const RunValues& run, ListKind kind, int page, ListPage& into)
{
    const ListQuery q = listQuery(run, kind);

    const Result<QueryResult> counted =
        db.query(QStringLiteral("SELECT COUNT(*) FROM zjsys") + q.where, q.params);
    if (!counted)
        return Status::from(counted);
    const qint64 total = counted->rows.first().first().toLongLong();
    // Checked before the cast below, which would otherwise cut a larger total down to a wrong
    // 16-bit number.
    if (total > CounterLimit)
        return Status::failure(ErrorKind::TooMany, QStringLiteral("公文太多"));
    into.count = qint16(total);
    // An empty list succeeds whatever page was asked for, even page 0.
    if (total < 1)
        return {};
    // Pages count from 1, and the widening comes before the multiplication so that a large page
    // cannot overflow. With a PageSize of 10, page 3 skips 20 rows.
    const qint64 skip = qint64(page - 1) * PageSize;
    if (skip < 0 || skip > total)
        return Status::failure(ErrorKind::PageOutOfRange, QStringLiteral("页码超出范围"));
    // The page just after a full last page is empty, not an error: with 20 rows and a PageSize of
    // 10, page 3 succeeds and page 4 fails.
    if (skip == total)
        return {};

    // The note itself is not needed, only whether there is one; `bz` is never read.
    const QString last = kind == ListKind::All ? QStringLiteral("sjr")
                                               : QStringLiteral("CASE WHEN %1 THEN 1 ELSE 0 END")
                                                     .arg(db.dialect().holdsText(QStringLiteral("sm")));
    const Result<QueryResult> rows =
        db.query(QStringLiteral("SELECT lch, wjlx, bt, %1 AS person, hj, rq, yd, %2 AS last FROM zjsys%3 "
                                "ORDER BY lch DESC %4")
                     .arg(q.person, last, q.where, db.dialect().page(PageSize)),
                 q.params + QVariantList{skip});
    if (!rows)
        return Status::from(rows);
    for (qsizetype i = 0; i < rows->rowCount(); ++i) {
        ListRow row;
        row.lch = rows->value(i, QStringLiteral("lch")).toInt();
        row.wjlx = rows->text(i, QStringLiteral("wjlx"));
        row.bt = rows->text(i, QStringLiteral("bt"));
        row.person = rows->text(i, QStringLiteral("person"));
        row.hj = rows->text(i, QStringLiteral("hj"));
        row.rq = DateText::format(rows->value(i, QStringLiteral("rq")).toDateTime());
        row.read = rows->text(i, QStringLiteral("yd")) != QLatin1String("n");
        if (kind == ListKind::All)
            row.last = rows->text(i, QStringLiteral("last"));
        else if (rows->value(i, QStringLiteral("last")).toInt() != 0)
            row.last = QStringLiteral("有");
        into.rows << row;
    }
    return {};
}

} // namespace

Status loadPage(const RunValues& run, ListKind kind, int page, ListPage& into)
{
    return withCatalog(run, [&](Connection& db) { return loadPage(db, run, kind, page, into); });
}

} // namespace velk
