#pragma once

#include "shared/ConnectionSettings.h"
#include "shared/Constants.h"
#include "shared/Message.h"
#include "shared/Result.h"

#include <QString>

namespace velk {

class Connection;

// The one storage folder of the system, kept in the single row of `zjzj`.
class StorageFolder final
{
public:
    enum class Outcome
    {
        Saved,
        Empty,
        TooLong,
        NotStorable,
        Failed
    };

    explicit StorageFolder(ConnectionSettings settings, QString catalog = DefaultCatalog);

    // Replaces the row with the trimmed folder: emptying and inserting are one transaction, so the
    // table never ends up with no row or with two. The folder itself is not touched here.
    Outcome save(const QString& folder, QString* error = nullptr) const;

    // The folder now set, trimmed; empty text while none is saved.
    Result<QString> current() const;
    // The same on a connection the caller already holds.
    static Result<QString> read(Connection& db);

    // Creates the folder on this workstation where neither a folder nor a file of that path exists;
    // only the last level, its parent must be there. False when it could not be made.
    static bool create(const QString& folder);

    static Message message(Outcome outcome);
    // Saved, but this machine could not make the folder.
    static Message notCreatedMessage();

private:
    ConnectionSettings m_settings;
    QString m_catalog;
};

} // namespace velk
