/*
 * Makes and checks password hashes with libsodium; verify() passes the stored text through
 * costIsSane() before any hashing, because that text itself sets how much work the check does.
 */
#include "base/PasswordHash.h"

#include <QRegularExpression>

#include <sodium.h>

namespace velk::PasswordHash {

namespace {

constexpr qint64 MaxMemoryKiB = 256 * 1024;
constexpr qint64 MaxPasses = 16;

bool costIsSane(const QByteArray& stored)
{
    // Bounded digit counts keep the numbers within toLongLong's range; any other algorithm,
    // version or layout fails to match.
    static const QRegularExpression form(QStringLiteral(
        "^\\$argon2id\\$v=19\\$m=(\\d{1,9}),t=(\\d{1,4}),p=(\\d{1,3})\\$[A-Za-z0-9+/]+\\$[A-Za-z0-9+/]+$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(stored));
    if (!m.hasMatch())
        return false;
    // A string from hash() carries m=65536,t=2,p=1 and passes; m=262145 is refused.
    return m.captured(1).toLongLong() <= MaxMemoryKiB && m.captured(2).toLongLong() <= MaxPasses &&
           m.captured(3).toLongLong() == 1;
}

} // namespace

QString hash(const QString& password)
{
    QByteArray plain = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str(out, plain.constData(), static_cast<unsigned long long>(plain.size()),
                                     crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    // Wiped before the result is looked at, so the failure path clears the copy too.
    sodium_memzero(plain.data(), plain.size());
    if (rc != 0)
        return {};
    return QString::fromLatin1(out);
}

bool verify(const QString& password, const QString& stored)
{
    const QByteArray hashText = stored.trimmed().toLatin1();
    // The limit counts the closing NUL, so the text must be shorter.
    if (hashText.size() >= crypto_pwhash_STRBYTES || !costIsSane(hashText))
        return false;
    QByteArray plain = password.toUtf8();
    const bool ok = crypto_pwhash_str_verify(hashText.constData(), plain.constData(),
                                             static_cast<unsigned long long>(plain.size())) == 0;
    sodium_memzero(plain.data(), plain.size());
    return ok;
}

} // namespace velk::PasswordHash
