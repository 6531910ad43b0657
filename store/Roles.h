#pragma once

#include "base/ConnectionSettings.h"

#include <QString>

namespace velk {

// On PostgreSQL the server itself keeps each member to what the windows let the member do: every
// member logs in as a role of its own, and the login that every workstation stores reads the
// member names and nothing else. Roles are shared by every catalog of a server, so their names
// carry the catalog's.
namespace Roles {

// Whether the catalog behind these settings enforces the members' rights itself.
bool enforced(const ConnectionSettings& settings);

QString workstation(const QString& catalog); // the login every workstation stores
QString members(const QString& catalog);     // the group of every member
QString administrators(const QString& catalog);
QString memberPrefix(const QString& catalog);
QString member(const QString& catalog, const QString& name);

// Whether every role name of the catalog, a member's of the longest name included, stays within
// what the server keeps of a name (63 bytes); a longer one would be cut, and two could meet.
bool namesFit(const QString& catalog);

// The settings of the same server with the member's own role and password (trimmed).
ConnectionSettings asMember(const ConnectionSettings& settings, const QString& catalog, const QString& name,
                            const QString& password);

} // namespace Roles
} // namespace velk
