#pragma once

#include "base/ConnectionSettings.h"
#include "base/Constants.h"
#include "core/ClientSession.h"
#include "store/Connection.h"

#include <QString>

#include <memory>

namespace velk {

// The values the client keeps for the whole run: set by the login window, read by the main window.
struct RunValues
{
    ConnectionSettings settings;
    QString wjjpath;                  // the storage folder
    QString yfnam;                    // the logged-in member
    QString catalog = DefaultCatalog; // only tests name another
    // The main window's one session, from its start to its end; before it (the login) and outside
    // a window every operation opens a connection of its own.
    std::shared_ptr<ClientSession> session;
};

// Runs the work on the run's session, or where there is none on a connection of its own to the
// run's catalog: how every operation of the client reaches the database.
template <typename Work> auto withCatalog(const RunValues& run, Work&& work)
{
    return onCatalog(run.session.get(), run.settings, run.catalog, std::forward<Work>(work));
}
// The same given up at the deadline, for the window's background work that must not hold it.
template <typename Work> auto withCatalog(const RunValues& run, const QDeadlineTimer& deadline, Work&& work)
{
    if (run.session)
        return run.session->run(run.settings, run.catalog, deadline, std::forward<Work>(work));
    return Connection::withCatalog(run.settings, run.catalog, deadline, std::forward<Work>(work));
}

} // namespace velk
