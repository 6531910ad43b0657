/*
 * Reads what a login needs from the database and checks a typed password against the stored hash.
 * load must succeed in opening its connection first, because it puts the settings into `run` with
 * which verify opens a connection of its own.
 */
#include "client/login/LoginData.h"

#include "shared/Connection.h"
#include "shared/PasswordHash.h"
#include "shared/StorageFolder.h"

#include <QDir>
#include <QFileInfo>

namespace velk::LoginData {

Status load(RunValues& run, QStringList& names)
{
    run.settings = SettingsKey::read();
    Result<std::unique_ptr<Connection>> c = Connection::open(run.settings, run.catalog);
    if (!c)
        return Status::from(c);
    Connection& db = *c.value();

    const Result<QueryResult> members = db.query(QStringLiteral("SELECT * FROM yfk"));
    if (!members)
        return Status::from(members);
    // Too many members are refused before a single name is added to the caller's list.
    if (members->rowCount() > CounterLimit)
        return Status::failure(QStringLiteral("成员太多"));
    for (qsizetype i = 0; i < members->rowCount(); ++i)
        names << members->value(i, QStringLiteral("yfname")).toString();

    // The names are already in the caller's list here, so a folder failure returns an error
    // together with a filled list.
    const Result<QString> folder = StorageFolder::read(db);
    if (!folder)
        return Status::from(folder);
    if (folder->isEmpty())
        return Status::failure(QStringLiteral("未设置存放目录"));
    run.wjjpath = folder.value();
    // The database work is done, so the connection is closed before the folder is looked up or
    // made.
    c.value().reset();

    // One level only: the parent must be there already.
    if (!QFileInfo(run.wjjpath).isDir() && (run.wjjpath.isEmpty() || !QDir().mkdir(run.wjjpath)))
        return Status::failure(QStringLiteral("无法创建存放目录"));
    return {};
}

// Failed covers a lost connection, a failed query and an unknown name alike; Mismatch means that
// the member exists but the password does not fit.
Verdict verify(const RunValues& run, const QString& name, const QString& password)
{
    Result<std::unique_ptr<Connection>> c = Connection::open(run.settings, run.catalog);
    if (!c)
        return Verdict::Failed;
    const Result<QueryResult> row =
        c.value()->query(QStringLiteral("SELECT yfname, yfmm FROM yfk WHERE yfname = ?"), {name});
    if (!row || row->rowCount() == 0)
        return Verdict::Failed;
    return PasswordHash::verify(password.trimmed(), row->text(0, QStringLiteral("yfmm"))) ? Verdict::Match
                                                                                          : Verdict::Mismatch;
}

} // namespace velk::LoginData
