#pragma once

#include <QString>
#include <QStringList>

namespace velk {

// Every place the installer writes, below one root: "/" for real, a temporary folder in tests.
struct InstallLayout
{
    QString root = QStringLiteral("/");
    QString desktop; // the desktop folder of the user who runs the installer

    static InstallLayout system();

    QString path(const QString& absolute) const;
    QString installDir() const { return path(QStringLiteral("/opt/velk")); }
    QString applicationsDir() const { return path(QStringLiteral("/usr/share/applications")); }
    QString directoryFile() const
    {
        return path(QStringLiteral("/usr/share/desktop-directories/velk-system.directory"));
    }
    QString menuFile() const
    {
        return path(QStringLiteral("/etc/xdg/menus/applications-merged/velk-system.menu"));
    }
    // Xfce reads the merge folder named after its own menu file, not the shared one.
    QString xfceMenuFile() const
    {
        return path(QStringLiteral("/etc/xdg/menus/xfce-applications-merged/velk-system.menu"));
    }
    // The icon the entries name, in the icon theme every desktop falls back to.
    QString themeIconFile() const
    {
        return path(QStringLiteral("/usr/share/icons/hicolor/scalable/apps/velk.svg"));
    }
    QString autostartFile() const { return path(QStringLiteral("/etc/xdg/autostart/velk.desktop")); }
    // Where the dynamic linker finds hand-installed libraries, in the order they are filled.
    QStringList libraryDirs() const;
    // The package manager's database, which tells whether the Debian package owns this machine's copy.
    QString dpkgDatabase() const { return path(QStringLiteral("/var/lib/dpkg")); }
    // The linker's cache builder, for the folders below the root.
    QString ldconfig() const { return QStringLiteral("/sbin/ldconfig"); }
    QStringList ldconfigArguments() const;
};

} // namespace velk
