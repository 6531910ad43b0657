#pragma once

#include "base/Result.h"
#include "core/Members.h"
#include "core/RunValues.h"
#include "store/Connection.h"

#include <QList>
#include <QStringList>

namespace velk::AdminData {

// The rows of a grid list, each a list of cell texts after the serial number.
using GridRows = QList<QStringList>;

// Every counter: its key as read (padding kept) and its last number.
Result<GridRows> typeList(const RunValues& run);
// Every member: name, login count, last login time, last computer.
Result<GridRows> memberList(const RunValues& run);
// The heads of the member list's columns, the serial number's first.
const QStringList& memberListHeaders();
// The names that may be deleted: everybody but the administrator, in database order.
Result<QStringList> deletableMembers(const RunValues& run);
// The member's row only, never the administrator's (Administrator); MemberGone when no such member.
Status deleteMember(const RunValues& run, const QString& name);

// Checks in this order: the old one typed, the new one typed, the old one right, the two new ones
// equal; then stores a fresh salted hash. Every text is used trimmed.
Status changePassword(RunValues& run, const QString& oldPassword, const QString& newPassword,
                      const QString& confirmation);
// The administrator sets a member's password without the old one, for a forgotten password.
Status resetPassword(const RunValues& run, const QString& name, const QString& newPassword,
                     const QString& confirmation);

// What a client with these settings would meet, as far as the identity may see: for velkadm
// check, from the setup login, the workstation login or a member's own role.
struct CatalogCheck
{
    Backend backend = Backend::Sqlite;
    QString unreachable;           // why no connection was made; empty when one was
    QString server;                // product, version and address of the server that answered
    std::optional<bool> encrypted; // TLS, where the backend says
    int layout = -1;               // the catalog's layout; -1 when it could not be read
    QString layoutError;           // why not
    qsizetype names = -1;          // the member names the login window would load; -1: none read
    QString namesError;
    QStringList withoutRole;       // members whose role is missing (PostgreSQL)
    std::optional<bool> password;  // a member's password, where one was checked
    QString passwordError;         // why it could not be checked
    std::optional<QString> folder; // the storage folder (empty: none saved); none: not readable here
    QString folderError;
    QList<std::pair<QString, qint64>> tables; // the rows of each table this identity may count
    // Whether the catalog's roles may still store large objects without bound (a PostgreSQL
    // catalog secured by a login that could not close them); none where there is nothing to close.
    std::optional<bool> largeObjectsOpen;
};
// With a member's name, the password is checked as the login window checks it, and the storage
// folder is read as that member.
CatalogCheck checkCatalog(const RunValues& run, const QString& member = QString(),
                          const QString& password = QString());

} // namespace velk::AdminData
