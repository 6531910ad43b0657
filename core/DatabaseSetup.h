#pragma once

#include "base/ConnectionSettings.h"
#include "base/Constants.h"
#include "base/Message.h"
#include "base/Result.h"

#include <QList>

#include <functional>

namespace velk {

// Prepares an empty server: the catalog, the four tables, the administrator and the counters.
class DatabaseSetup final
{
public:
    enum class Step
    {
        CreateCatalog,
        CreateYfk,
        InsertAdministrator,
        CreateZjsys,
        CreateZjszk,
        InsertCounters,
        CreateZjzj
    };

    struct StepInfo
    {
        Step step;
        QString button;  // the hidden button that runs the step in the setup window
        QString caption; // its caption
        QString failure; // what the user is told when the step fails
        bool fatal;      // whether a failure ends the whole setup
    };

    // The seven steps in the order they run.
    static const QList<StepInfo>& steps();
    static const StepInfo& info(Step step);
    static Message failureMessage(Step step);
    static Message doneMessage();

    explicit DatabaseSetup(ConnectionSettings settings, QString catalog = DefaultCatalog);

    // One step on a connection of its own.
    Status run(Step step) const;

    // Where the server keeps the members' rights (PostgreSQL): the roles, grants and policies, in
    // one transaction, after the tables and their rows exist. Nothing to do elsewhere.
    Status secureCatalog() const;
    static Message secureFailedMessage();

    // Every step in order; each message is reported as it arises. False when a fatal step failed.
    bool runAll(const std::function<void(const Message&)>& report) const;
    // The same, with the database's own words beside each failure (empty for the final message).
    bool runAll(const std::function<void(const Message&, const QString& reason)>& report) const;

private:
    Status createTable(const QString& table) const;

    ConnectionSettings m_settings;
    QString m_catalog;
};

} // namespace velk
