#pragma once

#include "base/Message.h"
#include "base/Result.h"

#include <QString>

namespace velk {

// Server `ss`, login `cc` and password `mm`, as the settings key `tolbernsys` holds them.
struct ConnectionSettings
{
    QString ss;
    QString cc;
    QString mm;

    bool operator==(const ConnectionSettings&) const = default;
};

// The settings key of the current user: the INI file tolbernsys.conf in the user's config folder.
namespace SettingsKey {

// The user's own file, the one every write goes to.
QString filePath();
// The file a read takes: the user's own where there is one, else the first system-wide one in
// $XDG_CONFIG_DIRS (/etc/xdg/tolbernsys.conf by default); empty when there is none.
QString readPath();

// Never fails: a missing key or value, or a password that cannot be unprotected, reads as empty text
// (a system-wide file's password was sealed for another user and reads as empty).
ConnectionSettings read();

// Writes "sql", "sa" and "mm" (protected), each trimmed, creating the key if needed. A server or
// login that would read back cut is refused as checkLength() refuses it.
Status write(const ConnectionSettings& settings);

// What the user is told after a write: NoError for the settings saved.
Message message(ErrorKind kind);

// Refuses a server or login that holds more than a read keeps (100 bytes), trimmed as it would be
// stored: ServerTooLong or LoginTooLong.
Status checkLength(const ConnectionSettings& settings);

// The rule for "sql" and "sa": at most 100 bytes, cut at the first NUL, trimmed.
QString decodeTextValue(const QByteArray& raw);

} // namespace SettingsKey
} // namespace velk
