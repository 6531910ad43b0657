#pragma once

#include "base/ConnectionSettings.h"
#include "base/Constants.h"
#include "store/Connection.h"

#include <QString>

namespace velk {

// The values the client keeps for the whole run: set by the login window, read by the main window.
struct RunValues
{
    ConnectionSettings settings;
    QString wjjpath;                  // the storage folder
    QString yfnam;                    // the logged-in member
    QString catalog = DefaultCatalog; // only tests name another
};

// Runs the work on a connection of its own to the run's catalog: how every operation of the client
// reaches the database.
template <typename Work> auto withCatalog(const RunValues& run, Work&& work)
{
    return Connection::withCatalog(run.settings, run.catalog, std::forward<Work>(work));
}
// The same on a connection given up at the deadline, for work that must not hold the window.
template <typename Work> auto withCatalog(const RunValues& run, const QDeadlineTimer& deadline, Work&& work)
{
    return Connection::withCatalog(run.settings, run.catalog, deadline, std::forward<Work>(work));
}

} // namespace velk
