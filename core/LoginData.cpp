#include "core/LoginData.h"

#include "core/Members.h"
#include "core/StorageFolder.h"
#include "shared/Connection.h"

#include <QDir>
#include <QFileInfo>

namespace velk::LoginData {

Status load(RunValues& run, QStringList& names)
{
    run.settings = SettingsKey::read();
    const Status read = withCatalog(run, [&](Connection& db) -> Status {
        const Result<QList<Member>> members = Members::all(db);
        if (!members)
            return Status::from(members);
        if (members->size() > CounterLimit)
            return Status::failure(ErrorKind::TooMany, QStringLiteral("成员太多"));
        for (const Member& m : members.value())
            names << m.name;

        const Result<QString> folder = StorageFolder::read(db);
        if (!folder)
            return Status::from(folder);
        run.wjjpath = folder.value();
        return {};
    });
    if (!read)
        return read;

    // One level only: the parent must be there already.
    if (!QFileInfo(run.wjjpath).isDir() && (run.wjjpath.isEmpty() || !QDir().mkdir(run.wjjpath)))
        return Status::failure(ErrorKind::CannotCreateFolder, QStringLiteral("无法创建存放目录"));
    return {};
}

Result<Verdict> verify(const RunValues& run, const QString& name, const QString& password)
{
    return Members(run.settings, run.catalog).verify(name, password);
}

} // namespace velk::LoginData
