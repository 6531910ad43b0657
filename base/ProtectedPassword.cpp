/*
 * Seals passwords with libsodium's secretbox under a random per-user key file, and opens them
 * again. Sealing reads the key or creates it on first use; opening only reads it, so a missing key
 * yields empty text instead of a new key. Both directions share one layout: version byte, nonce,
 * then MAC and ciphertext. initCrypto must succeed before either is called.
 */
#include "base/ProtectedPassword.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

constexpr char FormatVersion = 1;
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory when it goes out of scope.
struct KeyGuard
{
    Key key{};
    ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};

bool readKey(const QString& path, Key& key)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symlink as the last path component; the checks below use the open
    // descriptor, so they describe the very file being read.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    // Any group or other bit disqualifies the file: 0640 & 077 leaves 040, 0600 leaves 0.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(key.size());
    if (ok)
        ok = ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    ::close(fd);
    return ok;
}

// Writes a fresh key create-only: two programs starting at once end up sharing one key.
bool createKey(const QString& path, Key& key)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    // Makes one level only, so the parent must exist; protect() creates it first.
    if (::mkdir(nativeFolder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    QByteArray tmpl = QFile::encodeName(folder + QStringLiteral("/.key-XXXXXX"));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    randombytes_buf(key.data(), key.size());
    bool ok = ::fchmod(fd, 0600) == 0 &&
              ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    const QByteArray native = QFile::encodeName(path);
    // link() fails if the name exists, where rename() would replace another program's key. The
    // name appears only after the full key is synced.
    if (ok && ::link(tmpl.constData(), native.constData()) != 0)
        ok = false;
    ::unlink(tmpl.constData());
    // After a lost race this overwrites the fresh bytes with the winner's key.
    if (!ok)
        return readKey(path, key);
    return true;
}

} // namespace

bool initCrypto()
{
    // A repeated call returns 1, which also counts as success.
    return sodium_init() >= 0;
}

namespace ProtectedPassword {

QString keyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tolbernsys.d/mm.key");
}

Result<QByteArray> protect(const QString& password)
{
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    KeyGuard k;
    const QString path = keyFilePath();
    // An existing file that readKey rejects is never replaced: link() fails, the second read
    // fails, and so does sealing.
    if (!readKey(path, k.key) && !createKey(path, k.key))
        return Result<QByteArray>::failure(QStringLiteral("无法建立密码保护密钥"));

    QByteArray plain = password.toUtf8();
    // A 6-byte password gives 1 + 24 + 16 + 6 = 47 bytes.
    QByteArray sealed(1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    out[0] = FormatVersion;
    unsigned char* nonce = out + 1;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce, k.key.data());
    sodium_memzero(plain.data(), plain.size());
    return sealed;
}

QString unprotect(const QByteArray& sealed)
{
    const qsizetype overhead = 1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Exactly 41 bytes is a sealed empty password, whose result looks the same as a failure.
    if (sealed.size() < overhead || sealed.at(0) != FormatVersion)
        return {};
    KeyGuard k;
    if (!readKey(keyFilePath(), k.key))
        return {};
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    const unsigned char* nonce = in + 1;
    QByteArray plain(sealed.size() - overhead, '\0');
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size() - 1 - crypto_secretbox_NONCEBYTES), nonce,
            k.key.data()) != 0)
        return {};
    const QString text = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), plain.size());
    return text;
}

} // namespace ProtectedPassword
} // namespace velk
