/*
 * Puts the two programs, their icons, menu entries and libraries in the places the layout names,
 * then adds the autostart entry and launches the settings tool. load does the copying and returns
 * false when the install folder or one of the programs cannot be put in place; icons, menu entries
 * and libraries do not change its result. install belongs after load, since it looks for velkcfg
 * where load put it. Both speak to the user only through the report callback.
 */
#include "installer/Installer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The entry files live in this static library's resources, which need registering by hand, and
// outside any namespace.
static void initInstallerResources()
{
    Q_INIT_RESOURCE(installer);
}

namespace velk {

namespace {

// Mode 0644; the programs add the execute bit for owner, group and others, which makes 0755.
constexpr QFileDevice::Permissions EntryPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions ProgramPermissions =
    EntryPermissions | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

const QString GroupName = QStringLiteral("内部velk系统");

// Writes one of the shipped entry files, replacing what was there.
bool writeEntry(const QString& resource, const QString& target)
{
    QFile source(QStringLiteral(":/installer/") + resource);
    // The resource is opened before the target is touched, so an unknown resource name leaves an
    // existing target as it was; truncation happens only at the second open.
    if (!source.open(QIODevice::ReadOnly) || !QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(source.readAll()) < 0)
        return false;
    out.close();
    return out.setPermissions(EntryPermissions);
}

bool copyReplacing(const QString& from, const QString& to, QFileDevice::Permissions permissions)
{
    // QFile::copy refuses to overwrite, so an existing target is removed first. When it cannot be
    // removed, the copy is not tried and the old file stays.
    if (!QDir().mkpath(QFileInfo(to).absolutePath()) || (QFileInfo::exists(to) && !QFile::remove(to)))
        return false;
    // The copy takes over the source's permissions, so the wanted ones are set afterwards.
    return QFile::copy(from, to) && QFile::setPermissions(to, permissions);
}

} // namespace

Installer::Installer(InstallLayout layout, QString sourceDir)
    : m_layout(std::move(layout)), m_source(std::move(sourceDir))
{
    // Must come before the first writeEntry, which finds its files under the resource prefix
    // registered here.
    initInstallerResources();
}

Message Installer::programMissing()
{
    return {QStringLiteral("未找到程序或原程序正在运行，安装失败 ! "), Titles::Error, MessageStyle::Stop};
}

bool Installer::placeProgram(const QString& name) const
{
    const QString source = QDir(m_source).filePath(name);
    if (!QFileInfo(source).isFile())
        return false;
    return copyReplacing(source, QDir(m_layout.installDir()).filePath(name), ProgramPermissions);
}

void Installer::createGroup(const QString& entry, int mode) const
{
    // Mode 2 writes the group itself and ignores the entry name; the one menu resource goes to two
    // places. Other modes write the entry's own desktop file.
    if (mode == 2) {
        writeEntry(QStringLiteral("velk-system.directory"), m_layout.directoryFile());
        writeEntry(QStringLiteral("velk-system.menu"), m_layout.menuFile());
        writeEntry(QStringLiteral("velk-system.menu"), m_layout.xfceMenuFile());
        return;
    }
    const QString item = QDir(m_layout.applicationsDir()).filePath(entry + QStringLiteral(".desktop"));
    // The desktop gets a copy of the installed menu entry, so it is made only after that entry was
    // written and only where the layout has a desktop folder.
    if (writeEntry(entry + QStringLiteral(".desktop"), item) && !m_layout.desktop.isEmpty())
        copyReplacing(item, QDir(m_layout.desktop).filePath(entry + QStringLiteral(".desktop")),
                      EntryPermissions);
}

void Installer::copyLibraries(const Report& report) const
{
    const QDir source(QDir(m_source).filePath(QStringLiteral("dll")));
    // Ordinary files only, in the order the file system lists them.
    QStringList names = source.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    // A shorter list stays whole. The listing is unsorted, so with more files than MaxLibraries it
    // is the file system's order that decides which are taken.
    names = names.mid(0, MaxLibraries);
    for (const QString& name : names) {
        for (const QString& folder : m_layout.libraryDirs()) {
            const QString target = QDir(folder).filePath(name);
            // Tested for each folder separately: a library present in the first one is still
            // copied to the next.
            if (QFileInfo::exists(target))
                continue; // a library already there is never replaced
            if (!QDir().mkpath(folder) || !QFile::copy(source.filePath(name), target)) {
                report({QStringLiteral("安装未成功,可能无法运行 !"), Titles::Error, MessageStyle::Stop});
                // The first failure ends the copying for the remaining libraries and folders too,
                // so the user sees one message at most; what was copied before stays.
                return;
            }
        }
    }
}

bool Installer::load(const Report& report) const
{
    const QString dir = m_layout.installDir();
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir)) {
        report({QStringLiteral("无法创建安装文件夹 /opt/velk，请以管理员身份运行 ！ "), Titles::Error,
                MessageStyle::Stop});
        return false;
    }
    // A missing source file and a target that cannot be replaced both give false here, which is
    // why the message names both causes.
    if (!placeProgram(QStringLiteral("velk"))) {
        report(programMissing());
        return false;
    }
    writeEntry(QStringLiteral("velk.svg"), QDir(dir).filePath(QStringLiteral("velk.svg")));
    writeEntry(QStringLiteral("velk.svg"), m_layout.themeIconFile());
    createGroup({}, 2);
    createGroup(QStringLiteral("velk"), 3);
    // The menu entry of the client goes onto the desktop under the group's name as well.
    if (!m_layout.desktop.isEmpty())
        copyReplacing(QDir(m_layout.applicationsDir()).filePath(QStringLiteral("velk.desktop")),
                      QDir(m_layout.desktop).filePath(GroupName + QStringLiteral(".desktop")),
                      EntryPermissions);
    // Comes after the client is complete: a failure here returns false with velk and its entries
    // already in place.
    if (!placeProgram(QStringLiteral("velkcfg"))) {
        report(programMissing());
        return false;
    }
    createGroup({}, 2);
    createGroup(QStringLiteral("velkcfg"), 3);
    copyLibraries(report);
    return true;
}

void Installer::install(const Report& report, const Launch& launch) const
{
    // The autostart entry is the one step whose failure ends install early, before the tool is
    // launched or success is reported.
    if (!writeEntry(QStringLiteral("velk-autostart.desktop"), m_layout.autostartFile())) {
        report({QStringLiteral("无法写入开机自动启动项 ！ "), Titles::Error, MessageStyle::Stop});
        return;
    }
    const QString settingsTool = QDir(m_layout.installDir()).filePath(QStringLiteral("velkcfg"));
    if (QFileInfo(settingsTool).isFile())
        launch(settingsTool);
    report({QStringLiteral("安装成功!"), QString(), MessageStyle::Plain});
}

} // namespace velk
