#pragma once

#include "Result.h"

#include <QString>

namespace velk {

class Connection;

// The notifier's database work: documents addressed to the member, unread and not yet announced.
namespace NewDocuments {

Result<int> count(Connection& db, const QString& yfnam);
Status markAnnounced(Connection& db, const QString& yfnam);

} // namespace NewDocuments
} // namespace velk
