#include "core/AdminData.h"

#include "core/Counters.h"
#include "core/DateText.h"
#include "core/StorageFolder.h"
#include "store/Connection.h"
#include "store/Roles.h"

namespace velk::AdminData {

namespace {

// Every row of one table through its home, at most as many as a 16-bit count holds.
template <typename Row>
Result<QList<Row>> readAll(const RunValues& run, Result<QList<Row>> (*read)(Connection&))
{
    Result<QList<Row>> rows = withCatalog(run, read);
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

const QStringList& memberListHeaders()
{
    static const QStringList heads{QStringLiteral("序号"), QStringLiteral("用户名"),
                                   QStringLiteral("登录次数"), QStringLiteral("最后登录时间"),
                                   QStringLiteral("最后登录主机")};
    return heads;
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
    return Members(run).remove(name);
}

Status changePassword(RunValues& run, const QString& oldPassword, const QString& newPassword,
                      const QString& confirmation)
{
    const Status changed = Members(run).changePassword(run.yfnam, oldPassword, newPassword, confirmation);
    // Where the member works as its own role, the run's later connections need the new password.
    if (changed && Roles::enforced(run.settings) && run.settings.cc == Roles::member(run.catalog, run.yfnam))
        run.settings.mm = newPassword.trimmed();
    return changed;
}

Status resetPassword(const RunValues& run, const QString& name, const QString& newPassword,
                     const QString& confirmation)
{
    return Members(run).setPassword(name, newPassword, confirmation);
}

Result<CatalogSummary> catalogSummary(const RunValues& run)
{
    using R = Result<CatalogSummary>;
    return withCatalog(run, [&](Connection& db) -> R {
        CatalogSummary summary{db.backend(), {}, {}, {}};
        const Result<QueryResult> server = db.query(db.dialect().serverVersion());
        if (!server)
            return R::failure(server);
        summary.server = server->rows.first().first().toString().trimmed();
        for (const QString& table : Dialect::tables()) {
            const Result<QueryResult> counted =
                db.query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
            if (!counted)
                return R::failure(counted);
            summary.tables.append({table, counted->rows.first().first().toLongLong()});
        }
        const Result<QString> folder = StorageFolder::read(db);
        if (folder)
            summary.folder = folder.value();
        else if (folder.kind() != ErrorKind::NoStorageFolder)
            return R::failure(folder);
        return summary;
    });
}

Status backup(const RunValues& run, const QString& filePath)
{
    if (Connection::backendFor(run.settings) != Backend::Sqlite)
        return Status::failure(ErrorKind::NotEmbedded);
    return withCatalog(run, [&](Connection& db) { return db.backupTo(filePath); });
}

} // namespace velk::AdminData
