#include "velkinst/Installer.h"

#include "velkinst/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

// The entry files live in this static library's resources, which need registering by hand, and
// outside any namespace.
static void initInstallerResources()
{
    Q_INIT_RESOURCE(installer);
}

namespace velk {

namespace {

Q_LOGGING_CATEGORY(lcInstall, "velk.install")

constexpr mode_t EntryMode = 0644;
constexpr mode_t ProgramMode = 0755;

const QString GroupName = QStringLiteral("内部velk系统");

// Copies a file (or one of the shipped entries) into a folder under a name, replacing what was
// there; in a user's folder only if it exists, and then as that user's file.
bool copyInto(const QString& from, const QString& folder, const QString& name, mode_t mode,
              SafeFiles::Folder kind = SafeFiles::Folder::System)
{
    bool read = false;
    const QByteArray bytes = SafeFiles::read(from, &read);
    return read && SafeFiles::put(folder, name, bytes, mode, SafeFiles::Existing::Replace, kind);
}

bool writeEntry(const QString& resource, const QString& target)
{
    const QFileInfo t(target);
    return copyInto(QStringLiteral(":/installer/") + resource, t.absolutePath(), t.fileName(), EntryMode);
}

} // namespace

Installer::Installer(InstallLayout layout, QString sourceDir)
    : m_layout(std::move(layout)), m_source(std::move(sourceDir))
{
    initInstallerResources();
}

Message Installer::programMissing()
{
    return {QStringLiteral("未找到程序或原程序正在运行，安装失败 ! "), Titles::Error, MessageStyle::Stop};
}

Message Installer::packagedMessage()
{
    return {QStringLiteral(
                "本机已装有 velk 软件包，请用 apt 安装或升级（apt-get install velk），不要用 velkinst ！ "),
            Titles::Error, MessageStyle::Stop};
}

bool Installer::packaged() const
{
    const QString query = QStandardPaths::findExecutable(QStringLiteral("dpkg-query"));
    const QString database = m_layout.dpkgDatabase();
    if (query.isEmpty() || !QFileInfo(database + QStringLiteral("/status")).isFile())
        return false;
    QProcess dpkg;
    dpkg.start(query, {QStringLiteral("--admindir=") + database, QStringLiteral("--show"),
                       QStringLiteral("--showformat=${db:Status-Status}"), QStringLiteral("velk")});
    if (!dpkg.waitForFinished() || dpkg.exitStatus() != QProcess::NormalExit || dpkg.exitCode() != 0)
        return false;
    // What a removal leaves (the conffiles) is no installation to keep away from.
    const QByteArray status = dpkg.readAllStandardOutput().trimmed();
    if (status.isEmpty() || status == "not-installed" || status == "config-files")
        return false;
    qCWarning(lcInstall).noquote() << "the package velk is" << QString::fromLatin1(status) << "in" << database
                                   << "- velkinst leaves its files to apt";
    return true;
}

bool Installer::placeProgram(const QString& name) const
{
    const QString source = QDir(m_source).filePath(name);
    if (!QFileInfo(source).isFile())
        return false;
    return copyInto(source, m_layout.installDir(), name, ProgramMode);
}

void Installer::createGroup(const QString& entry, int mode) const
{
    if (mode == 2) {
        writeEntry(QStringLiteral("velk-system.directory"), m_layout.directoryFile());
        writeEntry(QStringLiteral("velk-system.menu"), m_layout.menuFile());
        writeEntry(QStringLiteral("velk-system.menu"), m_layout.xfceMenuFile());
        return;
    }
    const QString item = QDir(m_layout.applicationsDir()).filePath(entry + QStringLiteral(".desktop"));
    if (writeEntry(entry + QStringLiteral(".desktop"), item) && !m_layout.desktop.isEmpty())
        copyInto(item, m_layout.desktop, entry + QStringLiteral(".desktop"), EntryMode,
                 SafeFiles::Folder::User);
}

void Installer::placeDesktopShortcut() const
{
    bool read = false;
    QByteArray entry =
        SafeFiles::read(QDir(m_layout.applicationsDir()).filePath(QStringLiteral("velk.desktop")), &read);
    if (!read)
        return;
    const QByteArray name = GroupName.toUtf8();
    QList<QByteArray> lines = entry.split('\n');
    for (QByteArray& line : lines) {
        if (line.startsWith("Name=") || line.startsWith("Name["))
            line = line.left(line.indexOf('=') + 1) + name;
    }
    entry = lines.join('\n');
    SafeFiles::put(m_layout.desktop, GroupName + QStringLiteral(".desktop"), entry, EntryMode,
                   SafeFiles::Existing::Replace, SafeFiles::Folder::User);
}

void Installer::copyLibraries(const Report& report) const
{
    const QDir source(QDir(m_source).filePath(QStringLiteral("dll")));
    // Ordinary files only, in the order the file system lists them.
    QStringList names = source.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    names = names.mid(0, MaxLibraries);
    bool copied = false;
    const auto failed = [&] {
        report({QStringLiteral("安装未成功,可能无法运行 !"), Titles::Error, MessageStyle::Stop});
    };
    for (const QString& name : names) {
        bool read = false;
        const QByteArray bytes = SafeFiles::read(source.filePath(name), &read);
        for (const QString& folder : m_layout.libraryDirs()) {
            // A library already there is never replaced.
            if (!read || !SafeFiles::put(folder, name, bytes, EntryMode, SafeFiles::Existing::Keep,
                                         SafeFiles::Folder::System)) {
                failed();
                refreshLinker(copied);
                return;
            }
            copied = true;
        }
    }
    refreshLinker(copied);
}

void Installer::refreshLinker(bool copied) const
{
    // The linker finds libraries in these folders through its cache, which must learn of them.
    if (copied)
        QProcess::execute(m_layout.ldconfig(), m_layout.ldconfigArguments());
}

bool Installer::load(const Report& report) const
{
    if (packaged()) {
        report(packagedMessage());
        return false;
    }
    const QString dir = m_layout.installDir();
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir)) {
        report({QStringLiteral("无法创建安装文件夹 /opt/velk，请以管理员身份运行 ！ "), Titles::Error,
                MessageStyle::Stop});
        return false;
    }
    if (!placeProgram(QStringLiteral("velk"))) {
        report(programMissing());
        return false;
    }
    writeEntry(QStringLiteral("velk.svg"), QDir(dir).filePath(QStringLiteral("velk.svg")));
    writeEntry(QStringLiteral("velk.svg"), m_layout.themeIconFile());
    createGroup({}, 2);
    createGroup(QStringLiteral("velk"), 3);
    // The menu entry of the client goes onto the desktop under the group's name as well, and shows
    // that name there.
    if (!m_layout.desktop.isEmpty())
        placeDesktopShortcut();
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
    const bool autostart = writeEntry(QStringLiteral("velk-autostart.desktop"), m_layout.autostartFile());
    // The settings are entered all the same: the client can be started by hand meanwhile.
    const QString settingsTool = QDir(m_layout.installDir()).filePath(QStringLiteral("velkcfg"));
    if (QFileInfo(settingsTool).isFile())
        launch(settingsTool);
    if (!autostart) {
        report({QStringLiteral("无法写入开机自动启动项 ！ "), Titles::Error, MessageStyle::Stop});
        return;
    }
    report({QStringLiteral("安装成功!"), QString(), MessageStyle::Plain});
}

} // namespace velk
