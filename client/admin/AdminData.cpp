/*
 * Answers the administration screens from the catalog: lists of types and members, deletion,
 * passwords, a summary and a backup. Functions that need the catalog open a connection from the
 * run's settings and drop it on return, so nothing is held between calls. Failures come back as a
 * Result or an outcome value. Both password changes end in storePassword, and passwordMessage
 * turns their outcome into the text to show.
 */
#include "client/admin/AdminData.h"

#include "client/ui/DateText.h"
#include "shared/Connection.h"
#include "shared/PasswordHash.h"
#include "shared/StorageFolder.h"

namespace velk::AdminData {

namespace {

// The table name is pasted into the SQL text, because a name cannot be a bound parameter; callers
// must pass fixed names, never typed text. The rows are in whatever order the database gives them.
Result<QueryResult> readAll(const RunValues& run, const QString& table)
{
    Result<std::unique_ptr<Connection>> c = Connection::open(run.settings, run.catalog);
    if (!c)
        return Result<QueryResult>::failure(c.error());
    Result<QueryResult> rows = c.value()->query(QStringLiteral("SELECT * FROM %1").arg(table));
    // Checked after the whole table has been read. Exactly CounterLimit rows still pass; one more
    // turns the read into a failure.
    if (rows && rows->rowCount() > CounterLimit)
        return Result<QueryResult>::failure(QStringLiteral("行数超出范围"));
    return rows;
}

// Stores a fresh salted hash of the trimmed password for the member; MemberGone when no row took it.
PasswordOutcome storePassword(Connection& db, const QString& name, const QString& password, QString* error)
{
    // Hashes the password as it comes: both callers have already trimmed it and refused an empty
    // one.
    const QString hash = PasswordHash::hash(password);
    // Stops before the update, so the hash already stored stays in place; error is not written in
    // this case.
    if (hash.isEmpty())
        return PasswordOutcome::Failed;
    const Result<qint64> changed =
        db.execute(QStringLiteral("UPDATE yfk SET yfmm = ? WHERE yfname = ?"), {hash, name});
    if (!changed) {
        if (error)
            *error = changed.error();
        return PasswordOutcome::Failed;
    }
    return changed.value() == 0 ? PasswordOutcome::MemberGone : PasswordOutcome::Changed;
}

} // namespace

Result<GridRows> typeList(const RunValues& run)
{
    const Result<QueryResult> rows = readAll(run, QStringLiteral("zjszk"));
    if (!rows)
        return Result<GridRows>::failure(rows.error());
    GridRows grid;
    // A null or non-numeric wjbh becomes 0 through toLongLong and does not fail the list.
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
    // Four cells a row, in the order of memberListHeaders from its second heading on; changing one
    // order means changing the other.
    for (qsizetype i = 0; i < rows->rowCount(); ++i)
        grid << QStringList{rows->value(i, QStringLiteral("yfname")).toString(),
                            QString::number(rows->value(i, QStringLiteral("yfcs")).toLongLong()),
                            DateText::format(rows->value(i, QStringLiteral("yftime")).toDateTime()),
                            rows->value(i, QStringLiteral("yfjsj")).toString()};
    return grid;
}

const QStringList& memberListHeaders()
{
    // Built at the first call and kept, so the returned reference stays valid. There are five
    // headings for memberList's four cells, since 序号 has no cell there: cell 0, the name, belongs
    // under heading 1.
    static const QStringList heads{QStringLiteral("序号"), QStringLiteral("用户名"),
                                   QStringLiteral("登录次数"), QStringLiteral("最后登录时间"),
                                   QStringLiteral("最后登录主机")};
    return heads;
}

Result<QStringList> deletableMembers(const RunValues& run)
{
    const Result<QueryResult> rows = readAll(run, QStringLiteral("yfk"));
    if (!rows)
        return Result<QStringList>::failure(rows.error());
    QStringList names;
    for (qsizetype i = 0; i < rows->rowCount(); ++i) {
        const QString name = rows->value(i, QStringLiteral("yfname")).toString();
        // Compared trimmed, as a name may be stored blank-padded, but listed as stored;
        // deleteMember trims what it is given.
        if (name.trimmed() != AdministratorName)
            names << name;
    }
    return names;
}

DeleteResult deleteMember(const RunValues& run, const QString& typedName)
{
    const QString name = typedName.trimmed();
    // Refused here as well as left out of deletableMembers, because the name arrives as text and
    // need not come from that list. No connection is opened for it.
    if (name == AdministratorName)
        return {DeleteOutcome::Administrator, {}};
    Result<std::unique_ptr<Connection>> c = Connection::open(run.settings, run.catalog);
    if (!c)
        return {DeleteOutcome::Failed, c.error()};
    const Result<qint64> deleted =
        c.value()->execute(QStringLiteral("DELETE FROM yfk WHERE yfname = ?"), {name});
    if (!deleted)
        return {DeleteOutcome::Failed, deleted.error()};
    // A delete that matches no row still succeeds as a statement, so the row count is what tells
    // an unknown name from a deleted one.
    return {deleted.value() == 0 ? DeleteOutcome::NoSuchMember : DeleteOutcome::Deleted, {}};
}

// The order of the checks decides which refusal the member sees: with both a wrong old password
// and a differing confirmation, the answer is WrongOld. Passwords of blanks alone count as empty.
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
    // The member logged in earlier, and the row may have been deleted since.
    if (row->rowCount() == 0)
        return PasswordOutcome::MemberGone;
    // The stored hash is salted, so hashing the typed password again would not give an equal text;
    // verify has to do the comparison.
    if (!PasswordHash::verify(typedOld, row->text(0, QStringLiteral("yfmm"))))
        return PasswordOutcome::WrongOld;
    if (typedNew != confirmation.trimmed())
        return PasswordOutcome::Mismatch;
    // No error text is asked for, so a failed update reaches the caller as Failed alone.
    // MemberGone can still come back if the row went after the query above.
    return storePassword(db, run.yfnam, typedNew, nullptr);
}

// Works on the named member, not the one logged in, and needs no old password. Both input checks
// come before the connection. error may be null, and is written only when connecting or updating
// fails.
PasswordOutcome resetPassword(const RunValues& run, const QString& name, const QString& newPassword,
                              const QString& confirmation, QString* error)
{
    const QString typedNew = newPassword.trimmed();
    if (typedNew.isEmpty())
        return PasswordOutcome::EmptyNew;
    if (typedNew != confirmation.trimmed())
        return PasswordOutcome::Mismatch;
    Result<std::unique_ptr<Connection>> c = Connection::open(run.settings, run.catalog);
    if (!c) {
        if (error)
            *error = c.error();
        return PasswordOutcome::Failed;
    }
    return storePassword(*c.value(), name.trimmed(), typedNew, error);
}

Message passwordMessage(PasswordOutcome outcome)
{
    const auto stop = [](const QString& text) { return Message{text, Titles::Error, MessageStyle::Stop}; };
    switch (outcome) {
    case PasswordOutcome::Changed:
        return {QStringLiteral("密码修改成功 ！ "), Titles::Notice, MessageStyle::Information};
    case PasswordOutcome::EmptyOld:
        return stop(QStringLiteral("请输入旧密码 ！ "));
    case PasswordOutcome::EmptyNew:
        return stop(QStringLiteral("请输入新密码 ！ "));
    case PasswordOutcome::WrongOld:
        return stop(QStringLiteral("旧密码不正确，请重新输入 ！ "));
    case PasswordOutcome::Mismatch:
        return stop(QStringLiteral("新密码不一致，请重新输入 ！ "));
    case PasswordOutcome::MemberGone:
        return stop(QStringLiteral("该用户已被删除，无法修改密码 ！ "));
    // Leaves the switch for the general connection message, since the outcome carries no reason of
    // its own.
    case PasswordOutcome::Failed:
        break;
    }
    return listConnectionFailed();
}

// All or nothing: the first query that fails ends the summary with its error, and the parts
// already read are discarded.
Result<CatalogSummary> catalogSummary(const RunValues& run)
{
    using R = Result<CatalogSummary>;
    Result<std::unique_ptr<Connection>> c = Connection::open(run.settings, run.catalog);
    if (!c)
        return R::failure(c.error());
    Connection& db = *c.value();
    CatalogSummary summary{db.backend(), {}, {}, {}};
    const Result<QueryResult> server = db.query(db.dialect().serverVersion());
    if (!server)
        return R::failure(server.error());
    summary.server = server->rows.first().first().toString().trimmed();
    for (const QString& table : Dialect::tables()) {
        const Result<QueryResult> counted = db.query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
        if (!counted)
            return R::failure(counted.error());
        // COUNT(*) gives one row even for an empty table, so taking the first value is valid and
        // yields 0 there.
        summary.tables.append({table, counted->rows.first().first().toLongLong()});
    }
    const Result<QString> folder = StorageFolder::read(db);
    if (!folder)
        return R::failure(folder.error());
    summary.folder = folder.value();
    return summary;
}

BackupResult backup(const RunValues& run, const QString& filePath)
{
    // Decided from the settings alone, so a server catalog is refused without connecting to it.
    if (Connection::backendFor(run.settings) != Backend::Sqlite)
        return {BackupOutcome::ServerBackend, Connection::NotEmbedded};
    Result<std::unique_ptr<Connection>> c = Connection::open(run.settings, run.catalog);
    if (!c)
        return {BackupOutcome::Failed, c.error()};
    const Status done = c.value()->backupTo(filePath);
    if (done)
        return {BackupOutcome::Done, {}};
    // An existing file is told from other failures by comparing the error text with
    // Connection::FileExists; wrapping or rewording that text on its way here would turn the
    // outcome into Failed.
    return {done.error() == Connection::FileExists ? BackupOutcome::FileExists : BackupOutcome::Failed,
            done.error()};
}

} // namespace velk::AdminData
