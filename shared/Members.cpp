/*
 * Adds one row to the table yfk once the typed name and password pass their checks, and turns the
 * outcome into a text for the user. add() settles everything it can without the database first,
 * including the hash, so a refused input never opens a connection. The count and the insert then
 * share one transaction. Only a Failed outcome carries an error text; message() sees the outcome
 * alone.
 */
#include "shared/Members.h"

#include "shared/Connection.h"
#include "shared/DbText.h"
#include "shared/PasswordHash.h"

namespace velk {

Members::Members(ConnectionSettings settings, QString catalog)
    : m_settings(std::move(settings)), m_catalog(std::move(catalog))
{
}

Members::AddResult Members::add(const QString& typedName, const QString& typedPassword) const
{
    const QString name = typedName.trimmed();
    const QString password = typedPassword.trimmed();
    if (name.isEmpty())
        return {AddOutcome::EmptyName, {}};
    if (password.isEmpty())
        return {AddOutcome::EmptyPassword, {}};
    // The width is in bytes, not characters: the limit message() words as 5 Chinese characters or
    // 10 letters counts a Chinese character as two. No value means the name cannot be stored at
    // all.
    const std::optional<int> width = DbText::byteWidth(name);
    if (!width)
        return {AddOutcome::NameNotStorable, {}};
    if (*width > MemberNameWidth)
        return {AddOutcome::NameTooLong, {}};

    // Hashing is slow on purpose; it is done before the table is locked.
    const QString hash = PasswordHash::hash(password);
    if (hash.isEmpty())
        return {AddOutcome::Failed, QStringLiteral("无法计算密码")};

    Result<std::unique_ptr<Connection>> c = Connection::open(m_settings, m_catalog);
    if (!c)
        return {AddOutcome::Failed, c.error()};
    Connection& db = *c.value();
    // The lambda can return only a Status, so this flag tells a taken name from a database error.
    // It is therefore tested before done, which is a failure in both cases.
    bool duplicate = false;
    const Status done = db.inTransaction([&]() -> Status {
        // The lock has to precede the count, or another client could insert the same name between
        // the count and the insert. An empty statement means the dialect has none to run.
        if (const QString lock = db.dialect().lockTableForWrite(QStringLiteral("yfk")); !lock.isEmpty()) {
            if (const Result<qint64> locked = db.execute(lock); !locked)
                return Status::from(locked);
        }
        const Result<QueryResult> count =
            db.query(QStringLiteral("SELECT COUNT(*) FROM yfk WHERE yfname = ?"), {name});
        if (!count)
            return Status::from(count);
        if (count->rows.first().first().toLongLong() != 0) {
            duplicate = true;
            return Status::failure(QStringLiteral("duplicate"));
        }
        return Status::from(db.execute(
            QStringLiteral("INSERT INTO yfk (yfname, yfmm, yfcs, yftime, yfjsj) VALUES (?, ?, ?, ?, ?)"),
            {name, hash, 0, QDateTime(QDate(2009, 1, 1), QTime(0, 0)), QStringLiteral("  ")}));
    });
    if (duplicate)
        return {AddOutcome::Duplicate, {}};
    if (!done)
        return {AddOutcome::Failed, done.error()};
    return {AddOutcome::Added, {}};
}

Message Members::message(AddOutcome outcome)
{
    switch (outcome) {
    case AddOutcome::Added:
        return {QStringLiteral("加入成功 ！ "), Titles::Notice, MessageStyle::Information};
    case AddOutcome::EmptyName:
        return {QStringLiteral("请输入用户名 ！ "), Titles::Error, MessageStyle::Stop};
    case AddOutcome::EmptyPassword:
        return {QStringLiteral("请输入密码 ！ "), Titles::Error, MessageStyle::Stop};
    case AddOutcome::NameTooLong:
        return {QStringLiteral("用户名不能超过5个汉字或10个字母 ！ "), Titles::Error, MessageStyle::Stop};
    case AddOutcome::NameNotStorable:
        return {QStringLiteral("用户名含有不能保存的字符 ！ "), Titles::Error, MessageStyle::Stop};
    case AddOutcome::Duplicate:
        return {QStringLiteral("该用户名已存在，请重新输入 ！ "), Titles::Error, MessageStyle::Stop};
    case AddOutcome::Failed:
        break;
    }
    return listConnectionFailed();
}

} // namespace velk
