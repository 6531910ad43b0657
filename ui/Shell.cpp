/*
 * Hands folders and files to the desktop's opener as a separate process, and looks up the
 * workstation's name. Both open calls go through open() and differ only in the failure text; the
 * process's signals later remove the process object and report a failure.
 */
#include "ui/Shell.h"

#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QProcess>
#include <QSysInfo>

namespace velk {

void DesktopShell::openFolder(const QString& path)
{
    open(path, QStringLiteral("无法打开文件夹 ！ "));
}

void DesktopShell::openFile(const QString& path)
{
    open(path, QStringLiteral("无法打开文件 ！ "));
}

void DesktopShell::open(const QString& path, const QString& failure)
{
    // The opener may stay until the program it started ends, so it is watched, not waited for.
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({path});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    // Runs after open() has returned, so this shell and its message boxes must outlive the opener,
    // which the application owns.
    const auto failed = [this, failure] {
        m_messages.show(QApplication::activeWindow(), {failure, Titles::Error, MessageStyle::Stop});
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener,
                     [opener, failed](QProcess::ProcessError error) {
                         // A crash also ends in finished, which reports it; a failed start never
                         // gets there.
                         if (error != QProcess::FailedToStart)
                             return;
                         opener->deleteLater();
                         failed();
                     });
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, failed](int code, QProcess::ExitStatus status) {
                         opener->deleteLater();
                         if (status != QProcess::NormalExit || code != 0)
                             failed();
                     });
    opener->start();
}

QString DesktopShell::computerName()
{
    // Variable names are case-sensitive here; the lower-case one wins, and an empty value counts
    // as unset.
    for (const char* name : {"computername", "COMPUTERNAME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return QSysInfo::machineHostName();
}

} // namespace velk
