#include "base/ConnectionSettings.h"

#include "base/Log.h"
#include "base/ProtectedPassword.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

namespace velk::SettingsKey {

namespace {

constexpr qsizetype TextValueLimit = 100;

QByteArray rawValue(const QSettings& key, const QString& name)
{
    const QVariant v = key.value(name);
    if (!v.isValid())
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return v.toString().toUtf8();
}

// Drops a multi-byte character that the 100-byte cut split in two.
QByteArray dropIncompleteTail(QByteArray bytes)
{
    qsizetype start = bytes.size();
    while (start > 0 && (static_cast<unsigned char>(bytes.at(start - 1)) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return bytes;
    const unsigned char lead = static_cast<unsigned char>(bytes.at(start - 1));
    const qsizetype need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (bytes.size() - (start - 1) < need)
        bytes.truncate(start - 1);
    return bytes;
}

// The settings file, made first where it is missing, readable and writable by its owner only.
bool ownersOnly(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        QFile made(path);
        if (!made.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return false;
    }
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

QString filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tolbernsys.conf");
}

QString readPath()
{
    if (QFileInfo::exists(filePath()))
        return filePath();
    // Every folder of $XDG_CONFIG_DIRS in turn (/etc/xdg by default): one file for every user of
    // the machine who has none of their own.
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString& folder : folders.mid(1)) {
        const QString path = folder + QStringLiteral("/tolbernsys.conf");
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

Message message(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::NoError:
        return {QStringLiteral("设置完成 ! "), Titles::Notice, MessageStyle::Information};
    case ErrorKind::ServerTooLong:
        return {QStringLiteral("数据库服务器不能超过%1个字节 ！ ").arg(TextValueLimit), Titles::Error,
                MessageStyle::Stop};
    case ErrorKind::LoginTooLong:
        return {QStringLiteral("登录名不能超过%1个字节 ！ ").arg(TextValueLimit), Titles::Error,
                MessageStyle::Stop};
    case ErrorKind::BadServer:
        return {QStringLiteral("数据库服务器的写法无法识别 ！ "), Titles::Error, MessageStyle::Stop};
    default:
        break;
    }
    return {QStringLiteral("设置保存失败 ！ "), Titles::Error, MessageStyle::Stop};
}

QString decodeTextValue(const QByteArray& raw)
{
    QByteArray bytes = raw.left(TextValueLimit);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    else if (raw.size() > TextValueLimit)
        bytes = dropIncompleteTail(bytes);
    return QString::fromUtf8(bytes).trimmed();
}

ConnectionSettings read()
{
    const QString path = readPath();
    if (path.isEmpty())
        return {};
    if (path != filePath())
        qCDebug(velkSettings).noquote() << "connection settings from the system-wide file" << path;
    const QSettings key(path, QSettings::IniFormat);
    ConnectionSettings s;
    s.ss = decodeTextValue(rawValue(key, QStringLiteral("sql")));
    s.cc = decodeTextValue(rawValue(key, QStringLiteral("sa")));
    s.mm = ProtectedPassword::unprotect(key.value(QStringLiteral("mm")).toByteArray()).trimmed();
    return s;
}

Status checkLength(const ConnectionSettings& settings)
{
    if (settings.ss.trimmed().toUtf8().size() > TextValueLimit)
        return Status::failure(ErrorKind::ServerTooLong);
    if (settings.cc.trimmed().toUtf8().size() > TextValueLimit)
        return Status::failure(ErrorKind::LoginTooLong);
    return {};
}

Status write(const ConnectionSettings& settings)
{
    // Stored whole, it would come back cut and point the programs elsewhere without a word.
    if (const Status fits = checkLength(settings); !fits)
        return fits;
    const QString path = filePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return Status::failure(QStringLiteral("无法创建设置文件夹"));
    const Result<QByteArray> mm = ProtectedPassword::protect(settings.mm.trimmed());
    if (!mm)
        return Status::failure(mm);

    // The file holds the sealed password: its owner's alone, whatever the umask. QSettings
    // writes a new file beside it and keeps the mode of the one it replaces.
    if (!ownersOnly(path))
        return Status::failure(QStringLiteral("无法设置设置文件的权限"));
    QSettings key(path, QSettings::IniFormat);
    key.setValue(QStringLiteral("sql"), settings.ss.trimmed());
    key.setValue(QStringLiteral("sa"), settings.cc.trimmed());
    key.setValue(QStringLiteral("mm"), mm.value());
    key.sync();
    if (key.status() != QSettings::NoError)
        return Status::failure(QStringLiteral("无法写入设置文件"));
    return {};
}

} // namespace velk::SettingsKey
