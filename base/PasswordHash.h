#pragma once

#include <QString>

namespace velk::PasswordHash {

// A salted Argon2id string for `yfmm`; empty when hashing failed (out of memory).
QString hash(const QString& password);

// True only for a stored hash of sane cost that matches the password. Any client can write `yfk`,
// so a hash that would make the check run for minutes or eat the memory is refused unread.
bool verify(const QString& password, const QString& stored);

} // namespace velk::PasswordHash
