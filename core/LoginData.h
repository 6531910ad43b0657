#pragma once

#include "core/Members.h"
#include "core/RunValues.h"
#include "shared/Result.h"

#include <QStringList>

namespace velk {

// The database work of the login window.
namespace LoginData {

// Reads the settings, the member names (as stored, in the database's order) and the storage
// folder, and creates that folder. Stops at the first failing step; what was read stays read.
Status load(RunValues& run, QStringList& names);

using Verdict = Members::Verdict;

// Checks the typed password, trimmed, against the member's stored hash.
Result<Verdict> verify(const RunValues& run, const QString& name, const QString& password);

} // namespace LoginData
} // namespace velk
