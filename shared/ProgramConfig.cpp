/*
 * Reads initial passwords from the INI settings, with a built-in value for each one that is not
 * set.
 */
#include "ProgramConfig.h"

#include <QSettings>
#include <QStandardPaths>

namespace velk::ProgramConfig {

namespace {

QString value(const QString& name, const QString& fallback)
{
    // User scope first, then the system-wide file an installation may ship.
    const QSettings config(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("velk"),
                           QStringLiteral("velk"));
    const QString v = config.value(name, fallback).toString().trimmed();
    // A key that is present but blank counts as unset: "InitialPassword=" followed by spaces still
    // gives "1".
    return v.isEmpty() ? fallback : v;
}

} // namespace

QString userFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/velk/velk.conf");
}

QString initialAdminPassword()
{
    return value(QStringLiteral("InitialAdminPassword"), QStringLiteral("123"));
}

// Opens the settings anew on each call, so the value is not remembered between calls.
QString initialPassword()
{
    return value(QStringLiteral("InitialPassword"), QStringLiteral("1"));
}

} // namespace velk::ProgramConfig
