#pragma once

#include "shared/Result.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace velk {

class Connection;
struct RunValues;

// The notifier's database work: documents addressed to the member, unread and not yet announced.
namespace NewDocuments {

// The flow numbers a tick found; the announcement counts them and marks exactly these afterwards,
// so that a document arriving while the message is open is left for the next tick.
using Pending = QList<int>;

Result<Pending> pending(Connection& db, const QString& yfnam);
Status markAnnounced(Connection& db, const QString& yfnam, const Pending& announced);

// One tick: when documents wait, `announce` is told their number (and may take as long as the
// member reads), then they are marked. The documents marked; a failure when any step failed.
Result<Pending> check(const RunValues& run, const std::function<void(int)>& announce);
// The same on a connection kept from one tick to the next: opened when there is none, and let go
// after any failure, so that the next tick opens a fresh one.
Result<Pending> check(const RunValues& run, std::unique_ptr<Connection>& kept,
                      const std::function<void(int)>& announce);

} // namespace NewDocuments
} // namespace velk
