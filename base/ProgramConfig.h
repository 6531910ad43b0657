#pragma once

#include <QString>

namespace velk {

// The programs' own settings: velk/velk.conf in the user's config folder, else in /etc/xdg.
namespace ProgramConfig {

QString userFilePath();

// The administrator's first password, seeded by the setup.
QString initialAdminPassword();

// The password the administrator gives new members; the login window reminds members to change it.
QString initialPassword();

// The password the setup gives the PostgreSQL login that every workstation stores; empty leaves
// that login without one until the administrator sets it on the server.
QString workstationPassword();

// PostgreSQL: how many sessions the workstation login, and each member's role, may hold at once
// (the setup gives every role of the catalog its limit), so that no one identity fills the server.
int workstationConnections();
int memberConnections();

// libpq's sslmode for PostgreSQL (disable, prefer, require, verify-ca, verify-full); empty keeps
// libpq's own default.
QString sslMode();

// The ODBC driver through which SQL Server is reached: FreeTDS here, the system's own on Windows.
QString odbcDriver();

} // namespace ProgramConfig
} // namespace velk
