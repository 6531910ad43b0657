#pragma once

#include "core/Members.h"
#include "core/RunValues.h"
#include "base/Result.h"

#include <QStringList>

namespace velk {

// The database work of the login window.
namespace LoginData {

// Reads the settings, the member names (as stored, in the database's order) and, where the
// workstation's login may read it, the storage folder, and creates that folder. Stops at the
// first failing step; what was read stays read.
Status load(RunValues& run, QStringList& names);

using Verdict = Members::Verdict;

// Checks the typed password, trimmed: against the member's stored hash, or, where the server keeps
// the rights, by the server letting the member's role in.
Result<Verdict> verify(const RunValues& run, const QString& name, const QString& password);
// The same check; on a match where the server keeps the rights, the run works as the member's role.
Result<Verdict> logIn(RunValues& run, const QString& name, const QString& password);

// After a successful login: where the load could not read the storage folder (the server keeps
// the rights), reads it as the member now and creates it. Nothing to do elsewhere.
Status afterLogin(RunValues& run);

} // namespace LoginData
} // namespace velk
