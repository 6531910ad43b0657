/*
 * Reads settings by name, each with a built-in fallback. The setting getters go through value(),
 * the numeric ones by way of count(). The files are looked up at every call; no result is kept
 * here.
 */
#include "base/ProgramConfig.h"

#include <QSettings>
#include <QStandardPaths>

namespace velk::ProgramConfig {

QString userFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/velk/velk.conf");
}

namespace {

QString value(const QString& name, const QString& fallback)
{
    // The user's file first, then the system-wide ones of $XDG_CONFIG_DIRS (/etc/xdg by default).
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        const QSettings config(folder + QStringLiteral("/velk/velk.conf"), QSettings::IniFormat);
        const QString v = config.value(name).toString().trimmed();
        // An empty value counts as unset and the search moves on, so a blank entry in the user's
        // file cannot hide a system-wide one.
        if (!v.isEmpty())
            return v;
    }
    return fallback;
}

} // namespace

QString initialAdminPassword()
{
    return value(QStringLiteral("InitialAdminPassword"), QStringLiteral("123"));
}

QString initialPassword()
{
    return value(QStringLiteral("InitialPassword"), QStringLiteral("1"));
}

QString workstationPassword()
{
    return value(QStringLiteral("WorkstationPassword"), QString());
}

namespace {

int count(const QString& name, int fallback)
{
    bool ok = false;
    const int n = value(name, QString()).toInt(&ok);
    // Zero, negative, non-numeric or overflowing text gives the fallback: "0" for
    // MemberConnections yields 10. value() has already settled on the first non-empty text, so a
    // bad user entry does not fall through to a system-wide number.
    return ok && n > 0 ? n : fallback;
}

} // namespace

int workstationConnections()
{
    return count(QStringLiteral("WorkstationConnections"), 20);
}

int memberConnections()
{
    return count(QStringLiteral("MemberConnections"), 10);
}

QString sslMode()
{
    return value(QStringLiteral("sslmode"), QString());
}

QString odbcDriver()
{
#ifdef Q_OS_WIN
    return value(QStringLiteral("OdbcDriver"), QStringLiteral("SQL Server"));
#else
    return value(QStringLiteral("OdbcDriver"), QStringLiteral("FreeTDS"));
#endif
}

} // namespace velk::ProgramConfig
