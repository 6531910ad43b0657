#include "core/LoginData.h"

#include "base/Log.h"
#include "core/CatalogLayout.h"
#include "core/Members.h"
#include "core/StorageFolder.h"
#include "store/Connection.h"
#include "store/Roles.h"

#include <QDir>
#include <QFileInfo>

namespace velk::LoginData {

namespace {

// Reads the storage folder into the run.
Status readFolder(RunValues& run, Connection& db)
{
    const Result<QString> folder = StorageFolder::read(db);
    if (!folder)
        return Status::from(folder);
    run.wjjpath = folder.value();
    return {};
}

// Makes the run's storage folder on this workstation; one level only, the parent must be there.
Status makeFolder(const RunValues& run)
{
    if (!QFileInfo(run.wjjpath).isDir() && (run.wjjpath.isEmpty() || !QDir().mkdir(run.wjjpath))) {
        qCWarning(velkLogin).noquote()
            << "cannot create the storage folder" << run.wjjpath << "(one level only; its parent must exist)";
        return Status::failure(ErrorKind::CannotCreateFolder, QStringLiteral("无法创建存放目录"));
    }
    return {};
}

} // namespace

namespace {

Status loadSteps(RunValues& run, QStringList& names);

} // namespace

Status load(RunValues& run, QStringList& names)
{
    const Status loaded = loadSteps(run, names);
    if (!loaded)
        qCWarning(velkLogin).noquote() << "loading the login window failed after" << names.size()
                                       << "member names:" << loaded.error().simplified();
    return loaded;
}

namespace {

Status loadSteps(RunValues& run, QStringList& names)
{
    run.settings = SettingsKey::read();
    // The workstation's login reads the names and nothing else; the member reads the folder.
    const bool folderNow = !Roles::enforced(run.settings);
    Status layout;
    const Status read = withCatalog(run, [&](Connection& db) -> Status {
        const Result<QStringList> members = Members::names(db);
        if (!members)
            return Status::from(members);
        if (members->size() > CounterLimit)
            return Status::failure(ErrorKind::TooMany, QStringLiteral("成员太多"));
        names << members.value();
        // A catalog of a later release is not this client's to work in; an earlier one works as
        // far as it can, and the administrator is told to bring it up.
        layout = CatalogLayout::check(db);
        if (layout.kind() == ErrorKind::LayoutNewer || layout.kind() == ErrorKind::LayoutUnknown)
            return layout;
        return folderNow ? readFolder(run, db) : Status();
    });
    if (read && folderNow) {
        if (const Status made = makeFolder(run); !made)
            return made;
    }
    if (read && layout.kind() == ErrorKind::LayoutOlder)
        return layout;
    return read;
}

} // namespace

Result<Verdict> verify(const RunValues& run, const QString& name, const QString& password)
{
    return Members(run).verify(name, password);
}

Result<Verdict> logIn(RunValues& run, const QString& name, const QString& password)
{
    // Nothing is written into a catalog of a later release, not even the login's history; nor into
    // an earlier one that this client cannot work in.
    const Status layout = withCatalog(run, [](Connection& db) -> Status {
        const Status found = CatalogLayout::check(db);
        return found.kind() == ErrorKind::LayoutOlder && CatalogLayout::worksInOlder(db) ? Status() : found;
    });
    if (CatalogLayout::isLayoutFailure(layout.kind()))
        return Result<Verdict>::failure(layout);
    const Result<Verdict> verdict = verify(run, name, password);
    // From now on the client works as the member's own role.
    if (verdict == Verdict::Match && Roles::enforced(run.settings))
        run.settings = Roles::asMember(run.settings, run.catalog, name, password);
    return verdict;
}

Status afterLogin(RunValues& run)
{
    if (!Roles::enforced(run.settings))
        return {};
    if (const Status read = withCatalog(run, [&](Connection& db) { return readFolder(run, db); }); !read)
        return read;
    return makeFolder(run);
}

} // namespace velk::LoginData
