#pragma once

#include "core/RunValues.h"
#include "base/Result.h"

namespace velk {

// The welcome panel's texts; each stays empty until its step has run.
struct WelcomeText
{
    QString greeting;     // Label1
    QString lastTime;     // Label5
    QString lastComputer; // Label7
    QString loginCount;   // Label2
    QString unread;       // Label8
};

namespace WelcomeData {

// The main window's start-up: shows the previous login, records this one (server time, count,
// computer) and counts the unread documents. Stops at the first failure; what was filled stays.
Status startUp(const RunValues& run, const QString& computerName, WelcomeText& text);

} // namespace WelcomeData
} // namespace velk
