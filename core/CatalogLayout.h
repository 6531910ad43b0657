#pragma once

#include "base/Message.h"
#include "base/Result.h"
#include "store/Connection.h"

#include <QHash>
#include <QString>

namespace velk {

// Which release's tables a catalog has, and the steps that bring it to this release's. Each step
// brings layout N to N + 1; a setup runs them all after the first release's tables, an upgrade from
// the layout it finds, always in one transaction.
//   1  the first release: the four tables, the bytes in zjsys.bz, one login on PostgreSQL
//   2  the bytes beside their rows, the lists' indexes; on PostgreSQL the members' roles and rights
//   3  the layout's own record; on PostgreSQL the roles' verifiers kept for backups
//   4  every title checked by the catalog; on PostgreSQL the numbers drawn by the send itself,
//      members changing nothing but through the owner's functions, ceilings of sessions
namespace CatalogLayout {

constexpr int Current = 4;

// The passwords of the roles the steps make where the server keeps the rights (PostgreSQL).
struct Passwords
{
    QString administrator; // the administrator's role
    QString members;       // every other member without a role (a catalog made before the roles)
    QString workstation;   // the login every workstation stores; empty: none
    // A restore: the roles' verifiers as the backup kept them, by role; a member without one gets
    // a role without a password, and keeps its yfmm.
    QHash<QString, QString> verifiers;
    bool restoring = false;
};

Result<bool> hasTable(Connection& db, const QString& name);
// One of the first release's four tables, as this backend makes it.
Status createTable(Connection& db, const QString& name);

// The catalog's layout: its record, else what its tables show; 0 while it has no zjsys at all.
// LayoutUnknown for tables no release made.
Result<int> read(Connection& db);

// Whether bringing the catalog up from this layout gives members roles, for which the
// administrator must choose a password.
Result<bool> needsMemberPassword(Connection& db, int from);

// Every step from `from` to `to`, in one transaction: all of them or none. The catalog's name is
// the one its roles carry. Only a catalog made as an earlier release made it stops short of Current.
Status bringUp(Connection& db, const QString& catalog, int from, const Passwords& passwords,
               int to = Current);
// The same inside the caller's transaction; the members who were given a role without a password.
Result<QStringList> bringUpWithin(Connection& db, const QString& catalog, int from,
                                  const Passwords& passwords, int to = Current);
// The bring-up of a setup or an upgrade, to Current: the workstation's login gets the program's
// password; with `members` empty the administrator's role gets its first password, else every
// member's role, the administrator's too, gets `members` (see needsMemberPassword).
Status upgrade(Connection& db, const QString& catalog, int from, const QString& members = QString());

// Before a program works in the catalog: LayoutOlder or LayoutNewer (the detail: the layout
// found), or the reading's own failure.
Status check(Connection& db);
// Whether a failure is the catalog's layout (LayoutOlder, LayoutNewer, LayoutUnknown) rather than
// the reading's own.
bool isLayoutFailure(ErrorKind kind);

// Whether this release's client can work in a catalog whose layout `check` found older: not where
// the server keeps the rights, whose members' changes go through the functions of this layout;
// elsewhere an earlier layout works as far as it can.
bool worksInOlder(Connection& db);

// What the user is told about a layout other than this release's; `found` is the failure's detail.
Message message(ErrorKind kind, const QString& found);

} // namespace CatalogLayout
} // namespace velk
