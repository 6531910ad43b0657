#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

namespace velk {

// Stands in for a user-scoped data-protection API: the password is sealed with a random key that
// only this account can read (a 0600 file in a 0700 folder of its config folder).
namespace ProtectedPassword {

QString keyFilePath();

// Seals the text; creates the user's key on first use.
Result<QByteArray> protect(const QString& password);

// Empty text for anything that does not open with this user's key (tampered, another user's, none).
QString unprotect(const QByteArray& sealed);

} // namespace ProtectedPassword

// libsodium must be initialised once per program before any sealing or hashing.
bool initCrypto();

} // namespace velk
