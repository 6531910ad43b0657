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

    // After the first release's tables and rows: every later layout's step (the indexes, the bytes'
    // table, on PostgreSQL the roles, grants and policies), in one transaction.
    Status layOut() const;
    static Message secureFailedMessage();
    // What the user is told when layOut fails: the rights' message where the server keeps them.
    Message layoutFailedMessage() const;

    // Every step in order; each message is reported as it arises. False when a fatal step failed.
    // A catalog that a setup left part-way is finished: each step does only what is missing.
    bool runAll(const std::function<void(const Message&)>& report) const;
    // The same, with the database's own words beside each failure (empty for the final message).
    bool runAll(const std::function<void(const Message&, const QString& reason)>& report) const;

private:
    Status createTable(const QString& table) const;
    // Whether the catalog holds only what a setup that stopped part-way wrote; the detail of a
    // failure says what else it holds (empty when it cannot be read at all).
    Status leftPartWay() const;
    // Whether what the step makes is there already.
    Result<bool> present(Step step) const;

    ConnectionSettings m_settings;
    QString m_catalog;
};

} // namespace velk
