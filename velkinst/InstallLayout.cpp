#include "velkinst/InstallLayout.h"

#include <QDir>
#include <QStandardPaths>

namespace velk {

InstallLayout InstallLayout::system()
{
    InstallLayout layout;
    layout.desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return layout;
}

QString InstallLayout::path(const QString& absolute) const
{
    return QDir::cleanPath(root + QLatin1Char('/') + absolute);
}

QStringList InstallLayout::libraryDirs() const
{
    // Both are in the linker's default search path on Debian (ld.so.conf.d/libc.conf and the
    // multiarch file), and are the places for libraries installed by hand.
    return {path(QStringLiteral("/usr/local/lib")), path(QStringLiteral("/usr/local/lib/x86_64-linux-gnu"))};
}

QStringList InstallLayout::ldconfigArguments() const
{
    if (QDir::cleanPath(root) == QLatin1String("/"))
        return {};
    return {QStringLiteral("-r"), QDir::cleanPath(root)};
}

} // namespace velk
