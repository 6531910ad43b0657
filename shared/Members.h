#pragma once

#include "shared/ConnectionSettings.h"
#include "shared/Constants.h"
#include "shared/Message.h"

#include <QString>

namespace velk {

// Adding a member: the same rules for the administration panel and for velkadm.
class Members final
{
public:
    enum class AddOutcome
    {
        Added,
        EmptyName,
        EmptyPassword,
        NameTooLong,
        NameNotStorable,
        Duplicate,
        Failed
    };

    struct AddResult
    {
        AddOutcome outcome;
        QString error; // the database's own words when it failed
    };

    explicit Members(ConnectionSettings settings, QString catalog = DefaultCatalog);

    // Name and password are trimmed; the duplicate test and the insert are one unit.
    AddResult add(const QString& name, const QString& password) const;

    // What the member is told for each outcome.
    static Message message(AddOutcome outcome);

private:
    ConnectionSettings m_settings;
    QString m_catalog;
};

} // namespace velk
