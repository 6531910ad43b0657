/*
 * Hands local paths to the desktop as file URLs, ignoring whether the launch succeeded, and looks
 * up the computer's name.
 */
#include "client/ui/Shell.h"

#include <QDesktopServices>
#include <QSysInfo>
#include <QUrl>

namespace velk {

void DesktopShell::openFolder(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void DesktopShell::openFile(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString DesktopShell::computerName()
{
    // Unix tells these spellings apart: the lower-case one wins, and an empty value counts as
    // unset.
    for (const char* name : {"computername", "COMPUTERNAME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QSysInfo::machineHostName();
}

} // namespace velk
