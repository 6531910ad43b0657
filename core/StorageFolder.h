#pragma once

#include "base/ConnectionSettings.h"
#include "base/Constants.h"
#include "base/Message.h"
#include "core/RunValues.h"
#include "store/Connection.h"

#include <QString>

namespace velk {

// The one storage folder of the system, kept in the single row of `zjzj`.
class StorageFolder final
{
public:
    explicit StorageFolder(ConnectionSettings settings, QString catalog = DefaultCatalog);
    // The run's catalog, on the run's session where it has one.
    explicit StorageFolder(const RunValues& run);

    // Replaces the row with the trimmed folder: emptying and inserting are one transaction, so the
    // table never ends up with no row or with two. The folder itself is not touched here. Fails
    // with EmptyFolder, FolderNotAbsolute, FolderNotStorable or FolderTooLong before anything is
    // written.
    Status save(const QString& folder) const;

    // The folder as saved, trimmed; a failure when none was saved yet, and FolderNotAbsolute for a
    // folder that is not an absolute path (one written around the windows).
    static Result<QString> read(Connection& db);
    // The same on a connection of its own.
    Result<QString> current() const;

    // Creates the folder on this workstation where neither a folder nor a file of that path exists;
    // only the last level, its parent must be there. False when it could not be made.
    static bool create(const QString& folder);

    // What the administrator is told after a save: NoError for the folder saved.
    static Message message(ErrorKind kind);
    // Saved, but this machine could not make the folder.
    static Message notCreatedMessage();
    // What anybody is told about a folder that is not an absolute path.
    static Message notAbsoluteMessage();

private:
    ConnectionSettings m_settings;
    QString m_catalog;
    std::shared_ptr<ClientSession> m_session;
};

} // namespace velk
