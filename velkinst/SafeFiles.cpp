#include "velkinst/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::SafeFiles {

namespace {

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A new hidden file in the folder, made create-only; -1 when none could be made.
int newTemp(int dir, QByteArray& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = ".velkinst-" + QByteArray::number(QRandomGenerator::system()->generate(), 36);
        const int fd =
            ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

bool put(const QString& folder, const QString& name, const QByteArray& bytes, mode_t mode, Existing existing,
         Folder kind)
{
    if (kind == Folder::System && !QDir().mkpath(folder))
        return false;
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    const QByteArray target = QFile::encodeName(name);
    struct stat owner
    {
    };
    struct stat present
    {
    };
    bool ok = ::fstat(dir, &owner) == 0;
    if (ok && existing == Existing::Keep &&
        ::fstatat(dir, target.constData(), &present, AT_SYMLINK_NOFOLLOW) == 0) {
        ::close(dir);
        return true;
    }
    QByteArray temp;
    const int fd = ok ? newTemp(dir, temp) : -1;
    ok = fd >= 0 && writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 &&
         (kind == Folder::System || ::fchown(fd, owner.st_uid, owner.st_gid) == 0);
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (ok) {
        // rename replaces a symlink at the name itself; it never writes through one.
        if (existing == Existing::Replace) {
            ok = ::renameat(dir, temp.constData(), dir, target.constData()) == 0;
        } else if (::renameat2(dir, temp.constData(), dir, target.constData(), RENAME_NOREPLACE) != 0) {
            ok = errno == EEXIST;
            if (!ok && (errno == EINVAL || errno == ENOSYS))
                ok = ::linkat(dir, temp.constData(), dir, target.constData(), 0) == 0 || errno == EEXIST;
        } else {
            temp.clear();
        }
        if (existing == Existing::Replace && ok)
            temp.clear();
    }
    if (!temp.isEmpty())
        ::unlinkat(dir, temp.constData(), 0);
    ::close(dir);
    return ok;
}

QByteArray read(const QString& path, bool* ok)
{
    *ok = false;
    if (path.startsWith(QLatin1Char(':'))) {
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly))
            return {};
        *ok = true;
        return resource.readAll();
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    QByteArray bytes;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        bytes = file.readAll();
        *ok = file.error() == QFileDevice::NoError;
    } else {
        ::close(fd);
    }
    return bytes;
}

} // namespace velk::SafeFiles
