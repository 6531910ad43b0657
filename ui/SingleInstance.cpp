#include "ui/SingleInstance.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

SingleInstance::SingleInstance(const QString& name) : m_path(lockPath(name)) {}

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

// A folder that is this account's alone: no symlink, its owner, nobody else may enter it. Another
// account could otherwise make it first and hold the lock, keeping the member from any client.
bool ownFolder(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString SingleInstance::lockPath(const QString& name)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !ownFolder(folder)) {
        folder = QDir::tempPath() + QStringLiteral("/%1-%2").arg(name).arg(::getuid());
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
        if (!ownFolder(folder))
            return {};
    }
    return folder + QLatin1Char('/') + name + QStringLiteral(".lock");
}

bool SingleInstance::acquire()
{
    if (m_fd >= 0 || m_path.isEmpty())
        return true; // no lock to be had is no reason to refuse the member a client
    const int fd =
        ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no lock to be had is no reason to refuse the member a client
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

} // namespace velk
