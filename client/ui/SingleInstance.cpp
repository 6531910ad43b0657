/*
 * Lets one process per user hold a given name, by an advisory lock on a file. The path is settled
 * at construction, acquire takes the lock, and the descriptor kept in m_fd holds it until the
 * destructor closes it.
 */
#include "client/ui/SingleInstance.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velk {

SingleInstance::SingleInstance(const QString& name) : m_path(lockPath(name)) {}

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString SingleInstance::lockPath(const QString& name)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath() + QStringLiteral("/%1-%2").arg(name).arg(::getuid());
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".lock");
}

bool SingleInstance::acquire()
{
    if (m_fd >= 0)
        return true;
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no lock to be had is no reason to refuse the member a client
    // The lock belongs to the open descriptor and ends with it, so a lock file left on disk by an
    // ended process blocks nobody.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

} // namespace velk
