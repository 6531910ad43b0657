#pragma once

#include "Result.h"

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

// Writes "sql", "sa" and "mm" (protected), each trimmed, creating the key if needed. A server or
// login that would read back cut is refused, with the words of tooLong().
Status write(const ConnectionSettings& settings);

// Which of "sql" and "sa" holds more than a read keeps (100 bytes), trimmed as it would be stored.
enum class LongValue
{
    None,
    Server,
    Login
};
LongValue tooLong(const ConnectionSettings& settings);
QString tooLongText(LongValue value);

// The rule for "sql" and "sa": at most 100 bytes, cut at the first NUL, trimmed.
QString decodeTextValue(const QByteArray& raw);

} // namespace SettingsKey
} // namespace velk
