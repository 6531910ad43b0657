#pragma once

#include "base/ConnectionSettings.h"
#include "base/Constants.h"
#include "base/Message.h"
#include "base/Result.h"
#include "core/RunValues.h"
#include "store/Connection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace velk {

// One row of `yfk` without its password hash, texts as stored (padding kept).
struct Member
{
    QString name;         // yfname
    QVariant logins;      // yfcs
    QDateTime lastTime;   // yftime
    QString lastComputer; // yfjsj
};

// The member table `yfk`: every rule and statement about members, for the windows, velkadm and
// the setup. The statements run on a connection the caller holds, so that one operation of the
// client stays one connection.
class Members final
{
public:
    enum class Verdict
    {
        Match,
        Mismatch
    };

    explicit Members(ConnectionSettings settings, QString catalog = DefaultCatalog);
    // The run's catalog, on the run's session where it has one.
    explicit Members(const RunValues& run);

    // Name and password are trimmed; the duplicate test and the insert are one unit. Fails with
    // EmptyName, EmptyPassword, NameNotStorable, NameTooLong or Duplicate before anything is written.
    Status add(const QString& name, const QString& password) const;

    // What the member is told after an add: NoError for the member added.
    static Message message(ErrorKind kind);

    // The member's row only (and, where the server keeps the rights, its role); documents sent by or
    // to the name stay. The name is used trimmed; fails with Administrator for the administrator,
    // MemberGone when there is no such member.
    Status remove(const QString& name) const;
    // Asked before a delete of the name.
    static Message removeQuestion(const QString& name);
    // What the administrator is told after a delete of the name: NoError for the member deleted.
    static Message removeMessage(ErrorKind kind, const QString& name);
    // The name given is no member's.
    static Message noSuchMember();
    // Checks the typed password, trimmed, against the member's stored hash, or, where the server
    // keeps the rights, by the server letting the member's role in; MemberGone without a row.
    Result<Verdict> verify(const QString& name, const QString& password) const;
    // Checks in this order: the old one typed, the new one typed, the old one right, the two new
    // ones equal (EmptyOldPassword, EmptyNewPassword, WrongPassword, PasswordMismatch); then stores
    // a fresh salted hash (and the role's password with it, where the server keeps the rights).
    // Every text is used trimmed. MemberGone when the row went meanwhile.
    Status changePassword(const QString& name, const QString& oldPassword, const QString& newPassword,
                          const QString& confirmation) const;
    // The administrator sets a member's password without the old one (a forgotten password): the new
    // one typed, the two equal (EmptyNewPassword, PasswordMismatch), then a fresh salted hash and,
    // where the server keeps the rights, the role's password in the same step; MemberGone when no
    // such member exists.
    Status setPassword(const QString& name, const QString& newPassword, const QString& confirmation) const;
    // What the member is told after a change of password: NoError for the password changed.
    static Message passwordMessage(ErrorKind kind);

    // Every member, in database order.
    static Result<QList<Member>> all(Connection& db);
    // Only the names, as stored, in database order: all that the workstation's login may read.
    static Result<QStringList> names(Connection& db);
    // The member of exactly this name; none when there is no such row.
    static Result<std::optional<Member>> find(Connection& db, const QString& name);
    // The members a document may go to: everybody but the administrator and the sender.
    static Result<QStringList> recipients(Connection& db, const QString& sender);
    // Inside a write transaction: keeps the member's row from being deleted until the transaction
    // ends, so that what the transaction stores for the member has a member; MemberGone without one.
    // Nothing where the server keeps the rights: there the send's own statement does it.
    static Status hold(Connection& db, const QString& name);
    // Writes a member row as it stands; the rules are the caller's (add, the setup's administrator).
    static Status insert(Connection& db, const QString& name, const QString& hash, const QDateTime& lastTime,
                         const QString& lastComputer);
    // Stamps this login: the time, the new count and the computer; the rows it touched. Where the
    // server keeps the rights, it raises the count by one and takes its own time, once for each
    // session of the member's role.
    static Result<qint64> recordLogin(Connection& db, const QString& name, const QDateTime& at, qint64 logins,
                                      const QString& computer);

private:
    template <typename Work> auto withCatalog(Work&& work) const
    {
        return onCatalog(m_session.get(), m_settings, m_catalog, std::forward<Work>(work));
    }
    // Runs the work on a connection of its own with these settings (a member's role, so that the
    // server judges the password), beside the session where there is one; `opened` tells whether
    // the server let it in.
    template <typename Work> auto asRole(const ConnectionSettings& role, bool& opened, Work&& work) const
    {
        if (m_session)
            return m_session->aside(role, m_catalog, opened, std::forward<Work>(work));
        Result<std::unique_ptr<Connection>> c = Connection::open(role, m_catalog);
        opened = c.ok();
        return detail::onConnection(std::move(c), std::forward<Work>(work));
    }
    // Where members have roles: one of the catalog's functions that take a name, a hash and the
    // role's password (add, set password); whether it found the name free, or there.
    Result<bool> withRole(Connection& db, const QString& statement, const QString& name, const QString& hash,
                          const QString& password) const;
    // On a catalog that keeps rights itself: the server's answer to the member's password.
    Result<Verdict> verifyByRole(const QString& name, const QString& password) const;
    Status changeRolePassword(const QString& name, const QString& typedOld, const QString& typedNew) const;
    static Status changePassword(Connection& db, const QString& name, const QString& typedOld,
                                 const QString& typedNew, const QString& confirmation);
    static Result<std::optional<QString>> storedHash(Connection& db, const QString& name);
    // Stores a fresh salted hash of the password; MemberGone when no row took it.
    static Status storePassword(Connection& db, const QString& name, const QString& password);
    // Stores the hash as it is; MemberGone when no row took it.
    static Status storeHash(Connection& db, const QString& name, const QString& hash);

    ConnectionSettings m_settings;
    QString m_catalog;
    std::shared_ptr<ClientSession> m_session;
};

} // namespace velk
