#include "core/AdminData.h"

#include "core/DateText.h"
#include "shared/Connection.h"
#include "shared/PasswordHash.h"

namespace velk::AdminData {

namespace {

Result<QueryResult> readAll(const RunValues& run, const QString& table)
{
    Result<std::unique_ptr<Connection>> c = Connection::open(run.settings, run.catalog);
    if (!c)
        return Result<QueryResult>::failure(c.error());
    Result<QueryResult> rows = c.value()->query(QStringLiteral("SELECT * FROM %1").arg(table));
    if (rows && rows->rowCount() > CounterLimit)
        return Result<QueryResult>::failure(QStringLiteral("行数超出范围"));
    return rows;
}

} // namespace

Result<GridRows> typeList(const RunValues& run)
{
    const Result<QueryResult> rows = readAll(run, QStringLiteral("zjszk"));
    if (!rows)
        return Result<GridRows>::failure(rows.error());
    GridRows grid;
    for (qsizetype i = 0; i < rows->rowCount(); ++i)
        grid << QStringList{rows->value(i, QStringLiteral("wjlx")).toString(),
                            QString::number(rows->value(i, QStringLiteral("wjbh")).toLongLong())};
    return grid;
}

Result<GridRows> memberList(const RunValues& run)
{
    const Result<QueryResult> rows = readAll(run, QStringLiteral("yfk"));
    if (!rows)
        return Result<GridRows>::failure(rows.error());
    GridRows grid;
    for (qsizetype i = 0; i < rows->rowCount(); ++i)
        grid << QStringList{rows->value(i, QStringLiteral("yfname")).toString(),
                            QString::number(rows->value(i, QStringLiteral("yfcs")).toLongLong()),
                            DateText::format(rows->value(i, QStringLiteral("yftime")).toDateTime()),
                            rows->value(i, QStringLiteral("yfjsj")).toString()};
    return grid;
}

Result<QStringList> deletableMembers(const RunValues& run)
{
    const Result<QueryResult> rows = readAll(run, QStringLiteral("yfk"));
    if (!rows)
        return Result<QStringList>::failure(rows.error());
    QStringList names;
    for (qsizetype i = 0; i < rows->rowCount(); ++i) {
        const QString name = rows->value(i, QStringLiteral("yfname")).toString();
        if (name.trimmed() != AdministratorName)
            names << name;
    }
    return names;
}

Status deleteMember(const RunValues& run, const QString& name)
{
    Result<std::unique_ptr<Connection>> c = Connection::open(run.settings, run.catalog);
    if (!c)
        return Status::from(c);
    return Status::from(c.value()->execute(QStringLiteral("DELETE FROM yfk WHERE yfname = ?"), {name}));
}

PasswordOutcome changePassword(const RunValues& run, const QString& oldPassword, const QString& newPassword,
                               const QString& confirmation)
{
    const QString typedOld = oldPassword.trimmed();
    const QString typedNew = newPassword.trimmed();
    if (typedOld.isEmpty())
        return PasswordOutcome::EmptyOld;
    if (typedNew.isEmpty())
        return PasswordOutcome::EmptyNew;
    Result<std::unique_ptr<Connection>> c = Connection::open(run.settings, run.catalog);
    if (!c)
        return PasswordOutcome::Failed;
    Connection& db = *c.value();
    const Result<QueryResult> row =
        db.query(QStringLiteral("SELECT yfmm FROM yfk WHERE yfname = ?"), {run.yfnam});
    if (!row)
        return PasswordOutcome::Failed;
    if (row->rowCount() == 0)
        return PasswordOutcome::MemberGone;
    if (!PasswordHash::verify(typedOld, row->text(0, QStringLiteral("yfmm"))))
        return PasswordOutcome::WrongOld;
    if (typedNew != confirmation.trimmed())
        return PasswordOutcome::Mismatch;
    const QString hash = PasswordHash::hash(typedNew);
    if (hash.isEmpty())
        return PasswordOutcome::Failed;
    const Result<qint64> changed =
        db.execute(QStringLiteral("UPDATE yfk SET yfmm = ? WHERE yfname = ?"), {hash, run.yfnam});
    if (!changed)
        return PasswordOutcome::Failed;
    return changed.value() == 0 ? PasswordOutcome::MemberGone : PasswordOutcome::Changed;
}

} // namespace velk::AdminData
