#include "base/NewFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

const QByteArray TempPrefix = QByteArrayLiteral(".velk-");
constexpr int TempRandomLength = 6;
// A hidden file this old whose lock nobody holds was left by a crash. The age guards a writer on a
// file system whose locks do not reach other machines: its file keeps changing while it writes.
constexpr time_t StaleSeconds = 10 * 60;

// Tests force the later ways of placing a file where the machine's file systems would never
// reach them: "named" skips the unnamed file, "plain" also every link and the no-replace rename.
enum class Ways
{
    All,
    Named,
    Plain
};

Ways allowedWays()
{
    const QByteArray forced = qgetenv("VELK_TEST_FILE_PLACEMENT");
    if (forced == "named")
        return Ways::Named;
    if (forced == "plain")
        return Ways::Plain;
    return Ways::All;
}

bool isTempName(const char* name)
{
    const size_t length = strlen(name);
    return length == size_t(TempPrefix.size() + TempRandomLength) &&
           strncmp(name, TempPrefix.constData(), size_t(TempPrefix.size())) == 0;
}

QByteArray randomTempName()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = TempPrefix;
    for (int i = 0; i < TempRandomLength; ++i)
        name += letters[QRandomGenerator::system()->bounded(int(sizeof(letters) - 1))];
    return name;
}

// Removes the hidden files of this account that a crashed open left in the folder.
void removeStale(int dir)
{
    const int listing = ::dup(dir);
    if (listing < 0)
        return;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return;
    }
    ::rewinddir(d);
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        if (!isTempName(e->d_name))
            continue;
        struct stat st
        {
        };
        if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || now - st.st_mtime < StaleSeconds)
            continue;
        // A writer holds its lock while it writes; one that can be taken has no writer any more.
        const int fd = ::openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat opened
        {
        };
        if (::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dir, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

NewFile::Existing NewFile::existing(const QString& folder, const QString& name)
{
    const QByteArray dirPath = QFile::encodeName(folder);
    const QByteArray entry = QFile::encodeName(name);
    struct stat dir
    {
    };
    struct stat st
    {
    };
    if (::stat(dirPath.constData(), &dir) != 0)
        return Existing::Other;
    const int dirFd = ::open(dirPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return Existing::Other;
    const int rc = ::fstatat(dirFd, entry.constData(), &st, AT_SYMLINK_NOFOLLOW);
    const int error = errno;
    ::close(dirFd);
    if (rc != 0)
        return error == ENOENT ? Existing::None : Existing::Other;
    // Where a file system gives every file the owner of its mount (vfat), the folder shares it.
    if (S_ISREG(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == dir.st_uid))
        return Existing::OwnFile;
    return Existing::Other;
}

std::unique_ptr<NewFile> NewFile::create(const QString& folder, const QString& name)
{
    const QByteArray target = QFile::encodeName(name);
    if (target.isEmpty() || target.contains('/'))
        return nullptr;
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return nullptr;
    // Also where unnamed files work: the folder may have been written by another machine, or
    // before this one could make them.
    removeStale(dir);
    const Ways ways = allowedWays();
    // An unnamed file: nothing of it can outlive a crash, and it is linked into place whole.
    if (ways == Ways::All) {
        const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            return std::unique_ptr<NewFile>(new NewFile(dir, fd, target, {}));
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp = randomTempName();
        const int fd =
            ::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            return std::unique_ptr<NewFile>(new NewFile(dir, fd, target, temp));
        }
        if (errno != EEXIST)
            break;
    }
    ::close(dir);
    return nullptr;
}

NewFile::NewFile(int dir, int fd, QByteArray name, QByteArray temp)
    : m_dir(dir), m_fd(fd), m_name(std::move(name)), m_temp(std::move(temp))
{
    // The same rights as any file the member saves: readable by all, writable by the member.
    ::fchmod(m_fd, 0644);
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

NewFile::~NewFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_placed && !m_temp.isEmpty())
        ::unlinkat(m_dir, m_temp.constData(), 0);
    ::close(m_dir);
}

qint64 NewFile::writeData(const char* data, qint64 length)
{
    if (m_failed || m_placed)
        return -1;
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::write(m_fd, data + done, size_t(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A short write is where a full disk shows first; the next write would only tell why.
        if (n <= 0) {
            m_failed = true;
            setErrorString(QString::fromLocal8Bit(strerror(n < 0 ? errno : ENOSPC)));
            return -1;
        }
        done += n;
    }
    return done;
}

NewFile::Placed NewFile::place()
{
    if (m_failed || m_placed)
        return Placed::Failed;
    if (m_temp.isEmpty()) {
        // Linking through /proc needs no privilege; the empty-path form does where /proc is missing.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        int rc = ::linkat(AT_FDCWD, self.constData(), m_dir, m_name.constData(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT)
            rc = ::linkat(m_fd, "", m_dir, m_name.constData(), AT_EMPTY_PATH);
        if (rc != 0)
            return errno == EEXIST ? Placed::NameTaken : Placed::Failed;
        m_placed = true;
        ::close(m_fd);
        m_fd = -1;
        return Placed::Done;
    }
    // Some file systems report a failed write only when the file is closed.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return Placed::Failed;
    return placeNamed();
}

NewFile::Placed NewFile::placeNamed()
{
    if (allowedWays() != Ways::Plain) {
        if (::renameat2(m_dir, m_temp.constData(), m_dir, m_name.constData(), RENAME_NOREPLACE) == 0) {
            m_placed = true;
            return Placed::Done;
        }
        if (errno == EEXIST)
            return Placed::NameTaken;
        // No such rename here (NFS, older kernels): a link fails just as surely on a taken name.
        if (::linkat(m_dir, m_temp.constData(), m_dir, m_name.constData(), 0) == 0) {
            ::unlinkat(m_dir, m_temp.constData(), 0);
            m_placed = true;
            return Placed::Done;
        }
        if (errno == EEXIST)
            return Placed::NameTaken;
    }
    return placeByPlaceholder();
}

// Neither links nor a rename that refuses a taken name (some FAT and SMB mounts): the name is
// claimed create-only by an empty file, which the whole one then replaces, as long as the name
// still holds that very placeholder.
NewFile::Placed NewFile::placeByPlaceholder()
{
    const int claim =
        ::openat(m_dir, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (claim < 0)
        return errno == EEXIST ? Placed::NameTaken : Placed::Failed;
    struct stat claimed
    {
    };
    struct stat now
    {
    };
    Placed result = Placed::Failed;
    if (::fstat(claim, &claimed) == 0 &&
        ::fstatat(m_dir, m_name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(claimed, now) &&
        now.st_size == 0) {
        if (::renameat(m_dir, m_temp.constData(), m_dir, m_name.constData()) == 0) {
            m_placed = true;
            result = Placed::Done;
        } else if (::fstatat(m_dir, m_name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                   sameFile(claimed, now)) {
            ::unlinkat(m_dir, m_name.constData(), 0);
        }
    } else {
        result = Placed::NameTaken;
    }
    ::close(claim);
    return result;
}

} // namespace velk
