#pragma once

#include "core/Members.h"
#include "core/RunValues.h"
#include "store/Connection.h"
#include "base/Result.h"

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

// What answered and what the catalog holds, for a workstation's check of its settings.
struct CatalogSummary
{
    Backend backend;
    QString server;                           // as the server itself names product and address
    QList<std::pair<QString, qint64>> tables; // the four tables and their rows
    QString folder;                           // the storage folder; empty while none is saved
};
Result<CatalogSummary> catalogSummary(const RunValues& run);

// A copy of the embedded catalog into a new file, safe while clients go on working; NotEmbedded
// for a server's catalog, FileExists when the file is there already.
Status backup(const RunValues& run, const QString& filePath);

} // namespace velk::AdminData
