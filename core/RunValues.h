#pragma once

#include "shared/ConnectionSettings.h"
#include "shared/Constants.h"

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

} // namespace velk
