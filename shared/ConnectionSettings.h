#pragma once

#include "shared/Message.h"
#include "shared/Result.h"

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

QString filePath();

// Never fails: a missing key or value, or a password that cannot be unprotected, reads as empty text.
ConnectionSettings read();

// Writes "sql", "sa" and "mm" (protected), each trimmed, creating the key if needed.
Status write(const ConnectionSettings& settings);

// What the user is told after a write: NoError for the settings saved.
Message message(ErrorKind kind);

// The rule for "sql" and "sa": at most 100 bytes, cut at the first NUL, trimmed.
QString decodeTextValue(const QByteArray& raw);

} // namespace SettingsKey
} // namespace velk
