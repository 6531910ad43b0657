#pragma once

#include "base/Result.h"
#include "core/RunValues.h"

#include <QStringList>

namespace velk {

// A whole catalog into one file and back. The file is an embedded catalog of this release's
// layout; from PostgreSQL it also holds what the roles need (names, memberships, the verifiers
// the catalog keeps), so that a restore on another server lets every member in with the password
// it had.
namespace CatalogBackup {

// Into a new file (mode 0600), which appears whole or not at all and never over an existing one
// (FileExists). SQLite: the online backup, while clients work. PostgreSQL: one snapshot of the
// catalog, as its setup login; an older layout is refused (LayoutOlder). A server reached through
// ODBC keeps its catalog: NotEmbedded.
Status backup(const RunValues& run, const QString& filePath);

// What a restore brought back.
struct Restored
{
    qint64 members = 0;
    qint64 documents = 0;
    QStringList withoutPassword; // members whose password the backup did not hold
};

// SQLite: the file goes in place of the catalog while no client has it open (CatalogInUse).
// PostgreSQL: a new catalog and its roles on a server that has neither (CatalogExists), in one
// transaction, with a login that may create databases and roles. BadBackup for a file that is no
// backup of this release.
Result<Restored> restore(const RunValues& run, const QString& filePath);

} // namespace CatalogBackup
} // namespace velk
