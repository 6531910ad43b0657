// The client's own memory while a member sends, is told of and opens one long document: two real
// velk processes, a sender and a recipient, offscreen, each with a home of its own and driven from
// inside by velk_drive (loaded with LD_PRELOAD) as a member would, each reading its own high-water
// mark. This program sets up the catalog and the members, starts the two, passes their
// "name value unit" lines on and checks the document that arrived; what they saw goes to
// standard error.

#include "bench/RandomFile.h"
#include "core/DatabaseSetup.h"
#include "core/Members.h"
#include "core/StorageFolder.h"
#include "store/Connection.h"
#include "base/ConnectionSettings.h"
#include "base/Constants.h"
#include "base/ProtectedPassword.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/stat.h>

using namespace velk;

namespace {

// Every member's velk opens the one catalog of its settings: the catalog of that name is the one
// set up here.
const QString Catalog = DefaultCatalog;

void figure(const QString& name, double value, const char* unit)
{
    std::printf("%s %.3f %s\n", name.toUtf8().constData(), value, unit);
    std::fflush(stdout);
}

QByteArray digest(const QString& path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return {};
    return hash.result().toHex();
}

// One velk process of a member, with its own home, settings, single-copy lock and opener.
class MemberProcess
{
public:
    MemberProcess(const QString& role, const QString& work)
        : m_role(role), m_home(work + QLatin1Char('/') + role)
    {
        m_opened = m_home + QStringLiteral("/opened.txt");
    }

    // The connection settings where this process's velk reads them.
    bool prepare(const ConnectionSettings& settings)
    {
        const QString config = m_home + QStringLiteral("/.config");
        const QString runtime = m_home + QStringLiteral("/run");
        if (!QDir().mkpath(config) || ::mkdir(QFile::encodeName(runtime).constData(), 0700) != 0)
            return false;
        const QByteArray before = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const bool written = bool(SettingsKey::write(settings));
        qputenv("XDG_CONFIG_HOME", before);
        m_env.insert(QStringLiteral("HOME"), m_home);
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
        m_env.insert(QStringLiteral("VELK_DRIVE_ROLE"), m_role);
        m_env.insert(QStringLiteral("VELK_DRIVE_OPENED"), m_opened);
        return written;
    }

    void set(const QString& name, const QString& value) { m_env.insert(name, value); }

    void start(const QString& program, QProcessEnvironment base)
    {
        for (const QString& name : m_env.keys())
            base.insert(name, m_env.value(name));
        m_process.setProcessEnvironment(base);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start(program, {});
        m_started = true;
    }

    // Passes the process's lines on until one holds the needle, the process ends or the deadline
    // passes.
    bool relayUntil(const QByteArray& needle, const QDeadlineTimer& deadline)
    {
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine();
                std::fputs(line.constData(), stdout);
                std::fflush(stdout);
                if (!needle.isEmpty() && line.contains(needle))
                    return true;
            }
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        }
    }

    // Passes the lines on until the process ends well within the deadline.
    bool finish(const QDeadlineTimer& deadline)
    {
        relayUntil({}, deadline);
        if (m_process.state() != QProcess::NotRunning)
            return false;
        m_process.waitForFinished();
        relayUntil({}, QDeadlineTimer(0));
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

    QString state() const
    {
        if (!m_started)
            return QStringLiteral("not started");
        if (m_process.state() != QProcess::NotRunning)
            return QStringLiteral("still running");
        return m_process.exitStatus() == QProcess::NormalExit
                   ? QStringLiteral("exited with %1").arg(m_process.exitCode())
                   : QStringLiteral("crashed");
    }

    // What the desktop's opener was asked to open.
    QString opened() const
    {
        QFile f(m_opened);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }

    QString role() const { return m_role; }

private:
    QString m_role;
    QString m_home;
    QString m_opened;
    QProcessEnvironment m_env;
    QProcess m_process;
    bool m_started = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (!initCrypto())
        return 1;
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: velk_client_bench sqlite|postgres bytes\n");
        return 2;
    }
    const QString backend = args.at(1);
    const qint64 size = args.at(2).toLongLong();
    const QString program = qEnvironmentVariable("VELK_PROGRAM", QString::fromUtf8(VELK_PROGRAM));
    const QString driver = qEnvironmentVariable("VELK_DRIVER", QString::fromUtf8(VELK_DRIVER));
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/velk-client-bench-XXXXXX"));
    ConnectionSettings settings{QStringLiteral("sqlite:") + work.filePath(QStringLiteral("catalog")), {}, {}};
    if (backend != QLatin1String("sqlite"))
        settings = {qEnvironmentVariable("PGHOST", QStringLiteral("127.0.0.1")) + QLatin1Char(':') +
                        qEnvironmentVariable("PGPORT", QStringLiteral("5432")),
                    qEnvironmentVariable("PGUSER"), qEnvironmentVariable("PGPASSWORD")};
    const QString folder = work.filePath(QStringLiteral("公文"));
    QDir().mkpath(folder);
    QDir().mkpath(work.filePath(QStringLiteral("catalog")));
    Connection::dropCatalog(settings, Catalog);
    if (!DatabaseSetup(settings, Catalog).runAll([](const Message&) {}) ||
        !Members(settings, Catalog).add(QStringLiteral("张三"), QStringLiteral("1")) ||
        !Members(settings, Catalog).add(QStringLiteral("李四"), QStringLiteral("1")) ||
        !StorageFolder(settings, Catalog).save(folder)) {
        std::fprintf(stderr, "cannot set up the catalog\n");
        return 1;
    }
    const QString file = work.filePath(QStringLiteral("报告.bin"));
    bench::writeRandomFile(file, size, 11);

    // The desktop's opener: notes what it was asked to open, in the file its process names.
    const QString bin = work.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QFile opener(bin + QStringLiteral("/xdg-open"));
    if (!opener.open(QIODevice::WriteOnly) ||
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$VELK_DRIVE_OPENED\"\n") < 0 ||
        !opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        std::fprintf(stderr, "cannot write the opener\n");
        return 1;
    }
    opener.close();

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    // The member's velk reaches the server only through its settings, and no desktop bus.
    for (const char* name : {"PGHOST", "PGPORT", "PGUSER", "PGPASSWORD", "PGDATABASE", "PGSERVICE",
                             "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "DISPLAY", "WAYLAND_DISPLAY"})
        base.remove(QLatin1String(name));
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    base.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + base.value(QStringLiteral("PATH")));
    base.insert(QStringLiteral("LD_PRELOAD"), driver);
    base.insert(QStringLiteral("VELK_DRIVE_BYTES"), QString::number(size));
    base.insert(QStringLiteral("VELK_DRIVE_PREFIX"), QStringLiteral("client_%1_").arg(backend));
    base.insert(QStringLiteral("VELK_DRIVE_PASSWORD"), QStringLiteral("1"));

    MemberProcess recipient(QStringLiteral("recipient"), work.path());
    MemberProcess sender(QStringLiteral("sender"), work.path());
    recipient.set(QStringLiteral("VELK_DRIVE_MEMBER"), QStringLiteral("李四"));
    sender.set(QStringLiteral("VELK_DRIVE_MEMBER"), QStringLiteral("张三"));
    sender.set(QStringLiteral("VELK_DRIVE_RECIPIENT"), QStringLiteral("李四"));
    sender.set(QStringLiteral("VELK_DRIVE_FILE"), file);
    if (!recipient.prepare(settings) || !sender.prepare(settings)) {
        std::fprintf(stderr, "cannot write the members' settings\n");
        return 1;
    }

    const auto failed = [&](const QString& what) {
        sender.stop();
        recipient.stop();
        std::fprintf(stderr, "%s (sender %s, recipient %s)\n", what.toUtf8().constData(),
                     sender.state().toUtf8().constData(), recipient.state().toUtf8().constData());
        Connection::dropCatalog(settings, Catalog);
        return 1;
    };

    figure(QStringLiteral("client_%1_bytes").arg(backend), double(size), "B");
    // A transfer is given 2 MB/s at the least, and a minute besides.
    const qint64 transfer = 60000 + size / 2000;
    // The recipient idles first, so that its first tick finds nothing and the sender's document is
    // announced by a later one.
    recipient.start(program, base);
    if (!recipient.relayUntil("recipient_idle_peak", QDeadlineTimer(120000)))
        return failed(QStringLiteral("the recipient's velk did not come up idle"));
    sender.start(program, base);
    if (!sender.finish(QDeadlineTimer(120000 + transfer)))
        return failed(QStringLiteral("the sender's velk did not send and end"));
    if (!recipient.finish(QDeadlineTimer(120000 + 2 * transfer)))
        return failed(QStringLiteral("the recipient's velk did not open and end"));

    const QString arrived = recipient.opened();
    if (QFileInfo(arrived).size() != size || digest(arrived) != digest(file))
        return failed(QStringLiteral("the opened file is not the one sent: ") + arrived);
    std::fprintf(stderr, "opened %s: %lld bytes, the same as sent\n", arrived.toUtf8().constData(),
                 static_cast<long long>(size));
    Connection::dropCatalog(settings, Catalog);
    return 0;
}
