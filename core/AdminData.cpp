/*
 * Turns catalog rows into grid cells and member names, hands deletions and password changes to
 * Members, and examines a catalog as a client would meet it. The lists share readAll, which runs
 * one read through withCatalog and refuses an oversized result. The run's values carry the login
 * settings from call to call, and a member's own password change may rewrite them. The check
 * gathers its findings in one struct and goes on when a single question fails; only without a
 * connection does it stop at once.
 */
#include "core/AdminData.h"

#include "core/CatalogLayout.h"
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
    // A list of exactly CounterLimit rows still passes; one row more fails as a whole instead of
    // being cut short. A failed read skips this test and is returned with its own error.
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
    // Five heads for the four cells memberList puts in a row: the serial number is not part of the
    // row. A change to the cells or their order there has to be made here too.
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
        // Only the comparison is trimmed, since a name may come back padded with blanks. The list
        // keeps the name as it was read.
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
    // The stored password changes first, and the run's copy follows only on success, so a refused
    // change leaves the settings able to connect.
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

CatalogCheck checkCatalog(const RunValues& run, const QString& member, const QString& password)
{
    CatalogCheck c;
    c.backend = Connection::backendFor(run.settings);
    Result<std::unique_ptr<Connection>> opened = Connection::open(run.settings, run.catalog);
    if (!opened) {
        c.unreachable = opened.error();
        return c;
    }
    Connection& db = *opened.value();
    // A failed version query only leaves the field empty; the rest of the check does not depend on
    // it.
    if (const Result<QueryResult> server = db.query(db.dialect().serverVersion()); server)
        c.server = server->rows.first().first().toString().trimmed();
    c.encrypted = db.encrypted();
    if (const Result<int> layout = CatalogLayout::read(db); layout)
        c.layout = layout.value();
    else
        c.layoutError = layout.error();
    const Result<QStringList> names = Members::names(db);
    if (names)
        c.names = names->size();
    else
        c.namesError = names.error();
    // The names are needed for the comparison below, so without them no role is looked up and
    // withoutRole stays empty.
    if (names && Roles::enforced(run.settings)) {
        // The prefix keeps the search to this catalog's member roles, and pg_has_role keeps those
        // that belong to its members group. A role that exists outside the group therefore counts
        // as missing.
        const Result<QueryResult> roles = db.query(
            QStringLiteral(
                "SELECT rolname FROM pg_roles WHERE starts_with(rolname, ?) AND pg_has_role(rolname, "
                "?, 'MEMBER')"),
            {Roles::memberPrefix(run.catalog), Roles::members(run.catalog)});
        QStringList found;
        for (const QVariantList& row : roles ? roles->rows : QList<QVariantList>())
            found << row.first().toString();
        for (const QString& name : names.value()) {
            if (!found.contains(Roles::member(run.catalog, name)))
                c.withoutRole << name.trimmed();
        }
    }
    // Whether the catalog's roles may still store large objects, which any identity may ask.
    if (const QString asked = db.dialect().largeObjectsOpen(run.catalog); !asked.isEmpty()) {
        if (const Result<QueryResult> open = db.query(asked); open)
            c.largeObjectsOpen = open->rows.first().first().toBool();
    }
    // The identity's own view; what it may not read is left out, not counted as a fault.
    for (const QString& table : Dialect::tables()) {
        if (const Result<QueryResult> counted =
                db.query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
            counted)
            c.tables.append({table, counted->rows.first().first().toLongLong()});
    }
    // A copy, so that checking a member's password never changes the caller's settings. It becomes
    // the member's login only after a match on a backend that enforces roles.
    RunValues as = run;
    if (!member.isEmpty()) {
        const Result<Members::Verdict> verdict = Members(run.settings, run.catalog).verify(member, password);
        // Three outcomes: a match gives true, another verdict gives false, and a failed
        // verification leaves password unset with a reason in passwordError. An error without text
        // is reported as an unknown member.
        if (verdict)
            c.password = verdict.value() == Members::Verdict::Match;
        else
            c.passwordError = verdict.error().isEmpty() ? QStringLiteral("该成员不存在") : verdict.error();
        if (verdict == Members::Verdict::Match && Roles::enforced(run.settings))
            as.settings = Roles::asMember(run.settings, run.catalog, member, password);
    }
    // On PostgreSQL the workstation's login may not read the folder: only a member may.
    const bool workstation =
        Roles::enforced(run.settings) && run.settings.cc == Roles::workstation(run.catalog);
    // Equal logins mean that no member was verified above, so the folder would be read as the
    // workstation. Returning here leaves both folder and folderError unset.
    if (workstation && as.settings.cc == run.settings.cc)
        return c;
    const Result<QString> folder = withCatalog(as, [](Connection& on) { return StorageFolder::read(on); });
    // A catalog with no saved folder gives an empty string, which differs from an unset folder:
    // unset means that it was not read.
    if (folder)
        c.folder = folder.value();
    else if (folder.kind() == ErrorKind::NoStorageFolder)
        c.folder = QString();
    else
        c.folderError = folder.error();
    return c;
}

} // namespace velk::AdminData
