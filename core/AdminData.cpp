#include "core/AdminData.h"

#include "core/Counters.h"
#include "core/DateText.h"
#include "shared/Connection.h"
#include "shared/Roles.h"

namespace velk::AdminData {

namespace {

// Every row of one table through its home, at most as many as a 16-bit count holds.
template <typename Row>
Result<QList<Row>> readAll(const RunValues& run, Result<QList<Row>> (*read)(Connection&))
{
    Result<std::unique_ptr<Connection>> c = Connection::open(run.settings, run.catalog);
    if (!c)
        return Result<QList<Row>>::failure(c);
    Result<QList<Row>> rows = read(*c.value());
    if (rows && rows->size() > CounterLimit)
        return Result<QList<Row>>::failure(ErrorKind::TooMany, QStringLiteral("行数超出范围"));
    return rows;
}

} // namespace

Result<GridRows> typeList(const RunValues& run)
{
    const Result<QList<Counter>> counters = readAll(run, &Counters::list);
    if (!counters)
        return Result<GridRows>::failure(counters);
    GridRows grid;
    for (const Counter& counter : counters.value())
        grid << QStringList{counter.key, QString::number(counter.number)};
    return grid;
}

Result<GridRows> memberList(const RunValues& run)
{
    const Result<QList<Member>> members = readAll(run, &Members::all);
    if (!members)
        return Result<GridRows>::failure(members);
    GridRows grid;
    for (const Member& m : members.value())
        grid << QStringList{m.name, QString::number(m.logins.toLongLong()), DateText::format(m.lastTime),
                            m.lastComputer};
    return grid;
}

Result<QStringList> deletableMembers(const RunValues& run)
{
    const Result<QList<Member>> members = readAll(run, &Members::all);
    if (!members)
        return Result<QStringList>::failure(members);
    QStringList names;
    for (const Member& m : members.value()) {
        if (m.name.trimmed() != AdministratorName)
            names << m.name;
    }
    return names;
}

Status deleteMember(const RunValues& run, const QString& name)
{
    return Members(run.settings, run.catalog).remove(name);
}

Status changePassword(RunValues& run, const QString& oldPassword, const QString& newPassword,
                      const QString& confirmation)
{
    const Status changed =
        Members(run.settings, run.catalog).changePassword(run.yfnam, oldPassword, newPassword, confirmation);
    // Where the member works as its own role, the run's later connections need the new password.
    if (changed && Roles::enforced(run.settings))
        run.settings.mm = newPassword.trimmed();
    return changed;
}

} // namespace velk::AdminData
