#pragma once

#include "core/Members.h"
#include "core/RunValues.h"
#include "shared/Result.h"

#include <QList>
#include <QStringList>

namespace velk::AdminData {

// The rows of a grid list, each a list of cell texts after the serial number.
using GridRows = QList<QStringList>;

// Every counter: its key as read (padding kept) and its last number.
Result<GridRows> typeList(const RunValues& run);
// Every member: name, login count, last login time, last computer.
Result<GridRows> memberList(const RunValues& run);
// The names that may be deleted: everybody but the administrator, in database order.
Result<QStringList> deletableMembers(const RunValues& run);
Status deleteMember(const RunValues& run, const QString& name);

// Checks in this order: the old one typed, the new one typed, the old one right, the two new ones
// equal; then stores a fresh salted hash. Every text is used trimmed.
Status changePassword(RunValues& run, const QString& oldPassword, const QString& newPassword,
                      const QString& confirmation);

} // namespace velk::AdminData
