/*
 * Keeps the member table yfk: it adds, removes and lists members, checks and changes their
 * passwords and records their logins. Where the dialect supplies its own statement, or
 * Roles::enforced holds, the server's member functions or a connection opened as the member's role
 * do the work; elsewhere plain SQL on yfk and a comparison of hashes do it. The instance methods
 * check and tidy what was typed, open the catalog and pass the connection to helpers, of which the
 * static ones can also run on a connection the caller already holds. Results travel as error
 * kinds, which the message functions turn into the texts shown.
 */
#include "core/Members.h"

#include "base/DbText.h"
#include "base/Log.h"
#include "base/PasswordHash.h"
#include "store/Roles.h"

#include <algorithm>

namespace velk {

namespace {

// The query behind the rows must select yfname, yfcs, yftime and yfjsj by these names, and the
// values must stay in the order of Member's fields. yfcs is passed on as the raw database value;
// the others are converted.
Member memberAt(const QueryResult& rows, qsizetype i)
{
    return {rows.value(i, QStringLiteral("yfname")).toString(), rows.value(i, QStringLiteral("yfcs")),
            rows.value(i, QStringLiteral("yftime")).toDateTime(),
            rows.value(i, QStringLiteral("yfjsj")).toString()};
}

// Runs one of the catalog's member functions and reads the yes or no it yields.
Result<bool> yesOrNo(Connection& db, const QString& statement, const QVariantList& params)
{
    // A failed query and a "no" stay apart: the first is a failure result, the second a successful
    // result holding false, whose meaning each caller decides.
    const Result<QueryResult> answer = db.query(statement, params);
    if (!answer)
        return Result<bool>::failure(answer);
    // The statement must yield at least one row with one column, since first() needs an element to
    // return.
    return answer->rows.first().first().toBool();
}

} // namespace

// Runs a statement that changes a member's row and role together. A false answer means Duplicate
// to add and MemberGone to setPassword, so it is handed back unjudged.
Result<bool> Members::withRole(Connection& db, const QString& statement, const QString& name,
                               const QString& hash, const QString& password) const
{
    // The role's password goes to the server only as the server stores it.
    const Result<QString> verifier = db.passwordVerifier(Roles::member(m_catalog, name), password);
    if (!verifier)
        return Result<bool>::failure(verifier);
    // The statement's placeholders must come in this order: name, hash for yfmm, verifier for the
    // role.
    return yesOrNo(db, statement, {name, hash, verifier.value()});
}

Members::Members(ConnectionSettings settings, QString catalog)
    : m_settings(std::move(settings)), m_catalog(std::move(catalog))
{
}

// Copies the settings as they are now. When LoginData::logIn later switches the run to the
// member's role, an object built before keeps the earlier settings.
Members::Members(const RunValues& run)
    : m_settings(run.settings), m_catalog(run.catalog), m_session(run.session)
{
}

// The checks run from cheap to costly and the first failure is returned, so no connection is
// opened for input that cannot be stored. The trimmed forms are what is checked, hashed and
// stored.
Status Members::add(const QString& typedName, const QString& typedPassword) const
{
    const QString name = typedName.trimmed();
    const QString password = typedPassword.trimmed();
    if (name.isEmpty())
        return Status::failure(ErrorKind::EmptyName);
    if (password.isEmpty())
        return Status::failure(ErrorKind::EmptyPassword);
    // The width is empty when the name cannot be stored, so it may be dereferenced only after the
    // check for NameNotStorable below.
    const std::optional<int> width = DbText::byteWidth(name);
    // A tab or a line break in a name would break every list that shows it, on screen or in a script.
    const bool control =
        std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
    if (!width || control)
        return Status::failure(ErrorKind::NameNotStorable);
    // The limit is in bytes, not characters. The message for NameTooLong gives it as five Chinese
    // characters or ten letters, so four Chinese characters and two letters just fill it: 4 × 2 +
    // 2 = 10.
    if (*width > MemberNameWidth)
        return Status::failure(ErrorKind::NameTooLong);

    // Hashing is slow on purpose; it is done before the table is locked.
    const QString hash = PasswordHash::hash(password);
    // An empty hash is the sign that hashing failed; stored, it would leave a member row without a
    // usable password.
    if (hash.isEmpty())
        return Status::failure(ErrorKind::System, QStringLiteral("无法计算密码"));

    return withCatalog([&](Connection& db) -> Status {
        if (const QString statement = db.dialect().addMemberWithRole(); !statement.isEmpty()) {
            // The role and the row go in together, as the catalog's owner, for the administrator only.
            const Result<bool> added = withRole(db, statement, name, hash, password);
            if (!added)
                return Status::from(added);
            // The server's function answers false when it added nothing, which here stands for a
            // name already taken.
            return added.value() ? Status() : Status::failure(ErrorKind::Duplicate);
        }
        // Lock, count and insert belong in one transaction. Without the lock, two clients adding
        // the same name at once could both count 0 and both insert it.
        return db.inTransaction([&]() -> Status {
            // A dialect that returns an empty statement skips this step, and the count follows
            // directly.
            if (const QString lock = db.dialect().lockTableForWrite(QStringLiteral("yfk")); !lock.isEmpty()) {
                if (const Result<qint64> locked = db.execute(lock); !locked)
                    return Status::from(locked);
            }
            const Result<QueryResult> count =
                // rtrim: a name another tool stored padded with blanks is the same name.
                db.query(QStringLiteral("SELECT COUNT(*) FROM yfk WHERE rtrim(yfname) = ?"), {name});
            if (!count)
                return Status::from(count);
            // COUNT yields one row even for an empty table, so first() has an element here.
            if (count->rows.first().first().toLongLong() != 0)
                return Status::failure(ErrorKind::Duplicate);
            // Starting values for a member who has not logged in yet: midnight of 1 January 2009
            // as the last time and two blanks as the computer. insert itself sets the login count
            // to 0.
            return insert(db, name, hash, QDateTime(QDate(2009, 1, 1), QTime(0, 0)), QStringLiteral("  "));
        });
    });
}

// Texts for the outcomes of add. Database failures and a failed hash have no text of their own and
// end in the general message after the switch.
Message Members::message(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::NoError:
        return {QStringLiteral("加入成功 ！ "), Titles::Notice, MessageStyle::Information};
    case ErrorKind::EmptyName:
        return {QStringLiteral("请输入用户名 ！ "), Titles::Error, MessageStyle::Stop};
    case ErrorKind::EmptyPassword:
        return {QStringLiteral("请输入密码 ！ "), Titles::Error, MessageStyle::Stop};
    case ErrorKind::NameTooLong:
        // The numbers are fixed in the text, so a change to MemberNameWidth has to be repeated
        // here.
        return {QStringLiteral("用户名不能超过5个汉字或10个字母 ！ "), Titles::Error, MessageStyle::Stop};
    case ErrorKind::NameNotStorable:
        return {QStringLiteral("用户名含有不能保存的字符 ！ "), Titles::Error, MessageStyle::Stop};
    case ErrorKind::Duplicate:
        return {QStringLiteral("该用户名已存在，请重新输入 ！ "), Titles::Error, MessageStyle::Stop};
    default:
        break;
    }
    return listConnectionFailed();
}

// There is no ORDER BY, so callers may not rely on a particular order. An empty table gives an
// empty list, not a failure.
Result<QList<Member>> Members::all(Connection& db)
{
    const Result<QueryResult> rows = db.query(QStringLiteral("SELECT yfname, yfcs, yftime, yfjsj FROM yfk"));
    if (!rows)
        return Result<QList<Member>>::failure(rows);
    QList<Member> members;
    members.reserve(rows->rowCount());
    for (qsizetype i = 0; i < rows->rowCount(); ++i)
        members << memberAt(*rows, i);
    return members;
}

// Names come back exactly as stored, possibly padded with blanks, so code that compares them has
// to trim them first, as recipients and verifyByRole do.
Result<QStringList> Members::names(Connection& db)
{
    const Result<QueryResult> rows = db.query(QStringLiteral("SELECT yfname FROM yfk"));
    if (!rows)
        return Result<QStringList>::failure(rows);
    QStringList names;
    names.reserve(rows->rowCount());
    for (qsizetype i = 0; i < rows->rowCount(); ++i)
        names << rows->value(i, QStringLiteral("yfname")).toString();
    return names;
}

// Three outcomes: a failure when the query failed, an empty optional when no row has the name,
// otherwise the first row found.
Result<std::optional<Member>> Members::find(Connection& db, const QString& name)
{
    using R = Result<std::optional<Member>>;
    // The dialect's statement has to return the four columns that memberAt reads.
    const Result<QueryResult> row = db.query(db.dialect().memberRow(), {name});
    if (!row)
        return R::failure(row);
    if (row->rowCount() == 0)
        return R(std::nullopt);
    return R(memberAt(*row, 0));
}

// The sender must be passed already trimmed: only the stored names are trimmed for the comparison,
// so a padded sender would match nothing and stay in the list. The names returned keep their
// stored form.
Result<QStringList> Members::recipients(Connection& db, const QString& sender)
{
    const Result<QStringList> all = names(db);
    if (!all)
        return all;
    QStringList names;
    for (const QString& name : all.value()) {
        if (name.trimmed() != AdministratorName && name.trimmed() != sender)
            names << name;
    }
    return names;
}

Status Members::hold(Connection& db, const QString& name)
{
    // Where the server keeps the rights, the send's own statement holds both rows (a member may
    // not lock another's).
    const QString lock = db.dialect().lockMember();
    // Success here does not show that the member exists, because nothing was asked of the
    // database.
    if (lock.isEmpty())
        return {};
    const Result<QueryResult> found = db.query(lock, {name});
    if (!found)
        return Status::from(found);
    // The locking statement returns the row it holds, so its row count also tells whether the
    // member is still there.
    if (found->rowCount() == 0)
        return Status::failure(ErrorKind::MemberGone, QStringLiteral("成员不存在: ") + name);
    return {};
}

// The administrator is refused before a connection is opened, in both ways of deleting.
Status Members::remove(const QString& typedName) const
{
    const QString name = typedName.trimmed();
    if (name == AdministratorName)
        return Status::failure(ErrorKind::Administrator);
    return withCatalog([&](Connection& db) -> Status {
        // With roles, the member's role goes with its row.
        if (const QString statement = db.dialect().removeMemberWithRole(); !statement.isEmpty()) {
            const Result<bool> removed = yesOrNo(db, statement, {name});
            if (!removed)
                return Status::from(removed);
            return removed.value() ? Status() : Status::failure(ErrorKind::MemberGone);
        }
        // Only the row in yfk goes; this statement leaves the member's documents alone.
        const Result<qint64> deleted = db.execute(QStringLiteral("DELETE FROM yfk WHERE yfname = ?"), {name});
        if (!deleted)
            return Status::from(deleted);
        // Deleting nothing is no SQL error, so the count is what reveals a name that was already
        // gone.
        if (deleted.value() == 0)
            return Status::failure(ErrorKind::MemberGone);
        return {};
    });
}

Message Members::removeQuestion(const QString& name)
{
    return {QStringLiteral("确定要删除") + name.trimmed() + QStringLiteral(" 吗？ "), Titles::Attention,
            MessageStyle::YesNo};
}

// Kept apart from message because NoError has to name the member removed, and Administrator and
// MemberGone need their own texts.
Message Members::removeMessage(ErrorKind kind, const QString& name)
{
    switch (kind) {
    case ErrorKind::NoError:
        return {QStringLiteral("删除") + name.trimmed() + QStringLiteral("成功 ！ "), Titles::Notice,
                MessageStyle::Information};
    case ErrorKind::Administrator:
        return {QStringLiteral("管理员不能删除 ！ "), Titles::Error, MessageStyle::Stop};
    case ErrorKind::MemberGone:
        return noSuchMember();
    default:
        break;
    }
    return listConnectionFailed();
}

Message Members::noSuchMember()
{
    return {QStringLiteral("该用户不存在 ！ "), Titles::Error, MessageStyle::Stop};
}

// Makes no check of its own: the caller rules out duplicates and passes a hash, not the typed
// password. The 0 is the login count that recordLogin later replaces.
Status Members::insert(Connection& db, const QString& name, const QString& hash, const QDateTime& lastTime,
                       const QString& lastComputer)
{
    return Status::from(db.execute(
        QStringLiteral("INSERT INTO yfk (yfname, yfmm, yfcs, yftime, yfjsj) VALUES (?, ?, ?, ?, ?)"),
        {name, hash, 0, lastTime, lastComputer}));
}

// An empty optional means that no row has this name, which callers report as MemberGone rather
// than as a wrong password.
Result<std::optional<QString>> Members::storedHash(Connection& db, const QString& name)
{
    using R = Result<std::optional<QString>>;
    const Result<QueryResult> row = db.query(QStringLiteral("SELECT yfmm FROM yfk WHERE yfname = ?"), {name});
    if (!row)
        return R::failure(row);
    if (row->rowCount() == 0)
        return R(std::nullopt);
    return R(row->text(0, QStringLiteral("yfmm")));
}

// Combines two questions: did the role get in, and does yfk still list the member. Admitted and
// listed is Match; refused with an existing role is Mismatch; not listed is MemberGone either way;
// refused with no such role is a failure.
Result<Members::Verdict> Members::verifyByRole(const QString& name, const QString& password) const
{
    // The server checks the password by letting the member's role in or not. Only its own word
    // that the password was wrong (SQLSTATE 28P01) is a wrong password; a refusal for any other
    // reason (no pg_hba.conf line, the server down) is the connection's, with the reason logged.
    bool admitted = false;
    // The empty body suffices, since opening the connection is the whole test. The returned status
    // matters only when the member was not admitted.
    const Status entered = asRole(Roles::asMember(m_settings, m_catalog, name, password), admitted,
                                  [](Connection&) { return Status(); });
    // Without this test a server that is down would be reported to the member as a wrong password.
    if (!admitted && entered.kind() != ErrorKind::PasswordRefused) {
        qCWarning(velkLogin).noquote()
            << "the server did not let member" << name.trimmed() << "in:" << entered.error().simplified();
        return Result<Verdict>::failure(entered);
    }
    const QString role = Roles::member(m_catalog, name);
    // The lookups use this object's own settings, not the member's, because a refused role has no
    // connection to ask on.
    return withCatalog([&](Connection& db) -> Result<Verdict> {
        const Result<QStringList> all = names(db);
        if (!all)
            return Result<Verdict>::failure(all);
        // A role whose member row is gone lets nobody in either.
        if (!std::any_of(all->cbegin(), all->cend(),
                         [&](const QString& n) { return n.trimmed() == name.trimmed(); }))
            return Result<Verdict>::failure(ErrorKind::MemberGone);
        // Comes after the search in the names, so that a role left behind without a member row
        // does not count as a match.
        if (admitted)
            return Verdict::Match;
        // The server answers a role that does not exist as it answers a wrong password.
        const Result<QueryResult> found =
            db.query(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role});
        if (!found)
            return Result<Verdict>::failure(found);
        if (found->rowCount() == 0) {
            qCWarning(velkLogin).noquote() << "member" << name.trimmed() << "has no role" << role
                                           << "on the server: ask the administrator to set its password";
            return Result<Verdict>::failure(QStringLiteral("role \"%1\" does not exist").arg(role));
        }
        qCInfo(velkLogin).noquote() << "wrong password for member" << name.trimmed();
        return Verdict::Mismatch;
    });
}

// Expects both passwords already trimmed by changePassword. The new one is hashed first, so
// neither the role's connection nor the transaction waits for it.
Status Members::changeRolePassword(const QString& name, const QString& typedOld,
                                   const QString& typedNew) const
{
    const QString hash = PasswordHash::hash(typedNew);
    if (hash.isEmpty())
        return Status::failure(ErrorKind::System, QStringLiteral("无法计算密码"));
    // The old password is the server's to judge: the change runs on a connection it opened.
    bool opened = false;
    const Status changed =
        asRole(Roles::asMember(m_settings, m_catalog, name, typedOld), opened, [&](Connection& db) {
            // The role's password and yfmm change together.
            return db.inTransaction([&]() -> Status {
                // A missing row ends the transaction with MemberGone before the role's password is
                // touched.
                if (const Status stored = storeHash(db, name, hash); !stored)
                    return stored;
                return db.setOwnPassword(typedNew);
            });
        });
    // Once the connection was opened the old password was right, so any failure comes from the
    // change itself and is returned as it is.
    if (opened)
        return changed;
    // The role was not let in; verifyByRole finds out whether the connection, a missing member or
    // a missing role was the cause, and these are reported instead of a wrong password.
    const Result<Verdict> verdict = verifyByRole(name, typedOld);
    if (!verdict)
        return Status::from(verdict);
    return Status::failure(ErrorKind::WrongPassword);
}

Result<Members::Verdict> Members::verify(const QString& name, const QString& password) const
{
    if (Roles::enforced(m_settings))
        return verifyByRole(name, password);
    return withCatalog([&](Connection& db) -> Result<Verdict> {
        const Result<std::optional<QString>> hash = storedHash(db, name);
        if (!hash)
            return Result<Verdict>::failure(hash);
        // A missing row is told apart from a wrong password, so the caller can say that the member
        // is gone.
        if (!hash.value())
            return Result<Verdict>::failure(ErrorKind::MemberGone);
        // The password is trimmed because add hashed the trimmed form: " abc " typed here matches
        // a member added with "abc".
        return PasswordHash::verify(password.trimmed(), *hash.value()) ? Verdict::Match : Verdict::Mismatch;
    });
}

// Failures are reported in a fixed order: empty old password, empty new one, wrong old one, then
// new ones that differ. The role branch and the overload below both keep it.
Status Members::changePassword(const QString& name, const QString& oldPassword, const QString& newPassword,
                               const QString& confirmation) const
{
    const QString typedOld = oldPassword.trimmed();
    const QString typedNew = newPassword.trimmed();
    if (typedOld.isEmpty())
        return Status::failure(ErrorKind::EmptyOldPassword);
    if (typedNew.isEmpty())
        return Status::failure(ErrorKind::EmptyNewPassword);
    if (Roles::enforced(m_settings)) {
        // The old password is checked before the two new ones are compared, as everywhere.
        if (typedNew != confirmation.trimmed()) {
            // Nothing is changed on this branch; the check only picks the failure. With a wrong
            // old password and two differing new ones the answer is WrongPassword, not
            // PasswordMismatch.
            const Result<Verdict> verdict = verifyByRole(name, typedOld);
            if (!verdict)
                return Status::from(verdict);
            if (verdict.value() == Verdict::Mismatch)
                return Status::failure(ErrorKind::WrongPassword);
            return Status::failure(ErrorKind::PasswordMismatch);
        }
        return changeRolePassword(name, typedOld, typedNew);
    }
    return withCatalog(
        [&](Connection& db) { return changePassword(db, name, typedOld, typedNew, confirmation); });
}

// Works on the caller's connection. The old and new passwords must arrive trimmed, while the
// confirmation is trimmed here.
Status Members::changePassword(Connection& db, const QString& name, const QString& typedOld,
                               const QString& typedNew, const QString& confirmation)
{
    const Result<std::optional<QString>> stored = storedHash(db, name);
    if (!stored)
        return Status::from(stored);
    if (!stored.value())
        return Status::failure(ErrorKind::MemberGone);
    if (!PasswordHash::verify(typedOld, *stored.value()))
        return Status::failure(ErrorKind::WrongPassword);
    if (typedNew != confirmation.trimmed())
        return Status::failure(ErrorKind::PasswordMismatch);
    return storePassword(db, name, typedNew);
}

// Asks for no old password, unlike changePassword; the name is trimmed as in add, so that it finds
// the row stored there.
Status Members::setPassword(const QString& name, const QString& newPassword,
                            const QString& confirmation) const
{
    const QString typedNew = newPassword.trimmed();
    if (typedNew.isEmpty())
        return Status::failure(ErrorKind::EmptyNewPassword);
    if (typedNew != confirmation.trimmed())
        return Status::failure(ErrorKind::PasswordMismatch);
    // Hashing is slow on purpose; it is done before anything is written.
    const QString hash = PasswordHash::hash(typedNew);
    if (hash.isEmpty())
        return Status::failure(ErrorKind::System, QStringLiteral("无法计算密码"));
    const QString member = name.trimmed();
    return withCatalog([&](Connection& db) -> Status {
        // With roles, the role's password and yfmm change together, for the administrator only.
        if (const QString statement = db.dialect().setMemberPassword(); !statement.isEmpty()) {
            const Result<bool> set = withRole(db, statement, member, hash, typedNew);
            if (!set)
                return Status::from(set);
            // False from the server's function means that there was no such member to change.
            return set.value() ? Status() : Status::failure(ErrorKind::MemberGone);
        }
        // A single UPDATE, so no transaction is opened around it.
        return storeHash(db, member, hash);
    });
}

// Hashes the password exactly as given, so the caller trims it first; otherwise verify, which
// trims, would not match it.
Status Members::storePassword(Connection& db, const QString& name, const QString& password)
{
    const QString hash = PasswordHash::hash(password);
    if (hash.isEmpty())
        return Status::failure(ErrorKind::System, QStringLiteral("无法计算密码"));
    return storeHash(db, name, hash);
}

Status Members::storeHash(Connection& db, const QString& name, const QString& hash)
{
    // Two parameter lists for two ways of making the change: hash then name for the UPDATE given
    // here, name then hash for the server's own form of it. Swapping either would write the name
    // where the hash belongs.
    const Result<qint64> changed =
        db.change(Dialect::Change::OwnHash, QStringLiteral("UPDATE yfk SET yfmm = ? WHERE yfname = ?"),
                  {hash, name}, {name, hash});
    if (!changed)
        return Status::from(changed);
    // An UPDATE that matches no row succeeds, so the count has to be turned into MemberGone here.
    if (changed.value() == 0)
        return Status::failure(ErrorKind::MemberGone);
    return {};
}

// Serves the outcomes of both changePassword and setPassword; the kinds not listed, such as a
// failed hash, get the general message.
Message Members::passwordMessage(ErrorKind kind)
{
    const auto stop = [](const QString& text) { return Message{text, Titles::Error, MessageStyle::Stop}; };
    switch (kind) {
    case ErrorKind::NoError:
        return {QStringLiteral("密码修改成功 ！ "), Titles::Notice, MessageStyle::Information};
    case ErrorKind::EmptyOldPassword:
        return stop(QStringLiteral("请输入旧密码 ！ "));
    case ErrorKind::EmptyNewPassword:
        return stop(QStringLiteral("请输入新密码 ！ "));
    case ErrorKind::WrongPassword:
        return stop(QStringLiteral("旧密码不正确，请重新输入 ！ "));
    case ErrorKind::PasswordMismatch:
        return stop(QStringLiteral("新密码不一致，请重新输入 ！ "));
    case ErrorKind::MemberGone:
        return stop(QStringLiteral("该用户已被删除，无法修改密码 ！ "));
    default:
        break;
    }
    return listConnectionFailed();
}

// The login count is stored as given and not increased here, so the caller passes the new total: 8
// after a stored 7. The result is the number of rows changed, and 0 is not made a failure as it is
// in storeHash.
Result<qint64> Members::recordLogin(Connection& db, const QString& name, const QDateTime& at, qint64 logins,
                                    const QString& computer)
{
    // Where the server keeps the rights it counts the login and takes the time itself.
    return db.change(Dialect::Change::RecordLogin,
                     QStringLiteral("UPDATE yfk SET yftime = ?, yfcs = ?, yfjsj = ? WHERE yfname = ?"),
                     {at, logins, computer, name}, {name, computer});
}

} // namespace velk
