// The client's own memory while a member sends, is told of and opens one long document: two real
// velk processes, a sender and a recipient, offscreen, each with a home of its own and driven from
// inside by velk_drive (loaded with LD_PRELOAD) as a member would, each reading its own high-water
// mark. This program sets up the catalog and the members, starts the two, passes their
// "name value unit" lines on and checks the document that arrived; what they saw goes to
// standard error. With a number of sends after the size, the sender sends that many documents a
// few seconds apart instead, and the figures are the announcements' latency: from the sender's
// "发送成功" box, which follows its commit, to the recipient's announcement box.

#include "base/ConnectionSettings.h"
#include "base/Constants.h"
#include "base/ProtectedPassword.h"
#include "bench/Figures.h"
#include "bench/RandomFile.h"
#include "core/DatabaseSetup.h"
#include "core/Members.h"
#include "core/StorageFolder.h"
#include "store/Connection.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sys/stat.h>

using namespace velk;

namespace {

// Every member's velk opens the one catalog of its settings: the catalog of that name is the one
// set up here.
const QString Catalog = DefaultCatalog;

using bench::figure;
using bench::series;

QByteArray digest(const QString& path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return {};
    return hash.result().toHex();
}

// The steady clock's readings that the driven processes print, kept apart from their figures.
const std::array<const char*, 3> StampNames = {"sent_at", "clicked_at", "announced_at"};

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
                // The clock's readings are kept here, for the latencies; everything else passes on.
                if (const QList<QByteArray> parts = line.trimmed().split(' '); parts.size() == 3) {
                    const auto stamp = std::find_if(StampNames.begin(), StampNames.end(),
                                                    [&](const char* n) { return parts.first().endsWith(n); });
                    if (stamp != StampNames.end()) {
                        m_stamps[QLatin1String(*stamp)] << parts.at(1).toDouble();
                        continue;
                    }
                }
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
    // The steady clock's readings it printed, in order, by their name (StampNames).
    QList<double> stamps(const char* what) const { return m_stamps.value(QLatin1String(what)); }

private:
    QString m_role;
    QString m_home;
    QString m_opened;
    QProcessEnvironment m_env;
    QProcess m_process;
    bool m_started = false;
    QHash<QString, QList<double>> m_stamps;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (!initCrypto())
        return 1;
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 4) {
        std::fprintf(stderr, "usage: velk_client_bench sqlite|postgres bytes [sends]\n");
        return 2;
    }
    const QString backend = args.at(1);
    const qint64 size = args.at(2).toLongLong();
    const int sends = args.size() == 4 ? args.at(3).toInt() : 0;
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
    base.insert(QStringLiteral("VELK_DRIVE_SENDS"), QString::number(sends));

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
    // A transfer is given 2 MB/s at the least, and a minute besides; each of several sends too.
    const qint64 transfer = qMax(1, sends) * (60000 + size / 2000);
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

    // From the sender's box, which follows its commit, to the recipient's: a little less than the
    // time from the commit. From the click, the send's own time is counted too: a little more.
    const QList<double> sent = sender.stamps("sent_at");
    const QList<double> clicked = sender.stamps("clicked_at");
    const QList<double> announced = recipient.stamps("announced_at");
    if (sent.size() != qMax(1, sends) || clicked.size() != sent.size() || announced.isEmpty())
        return failed(
            QStringLiteral("%1 sends and %2 announcements seen").arg(sent.size()).arg(announced.size()));
    QList<double> latencies;
    QList<double> fromClicks;
    for (qsizetype i = 0; i < qMin(sent.size(), announced.size()); ++i) {
        latencies << announced.at(i) - sent.at(i);
        fromClicks << announced.at(i) - clicked.at(i);
    }
    const QString prefix = QStringLiteral("client_%1_").arg(backend);
    if (sends == 0) {
        figure(prefix + QStringLiteral("announce_latency_ms"), latencies.first(), "ms");
    } else {
        series(prefix + QStringLiteral("announce_latency_ms"), latencies, "ms");
        series(prefix + QStringLiteral("announce_from_click_ms"), fromClicks, "ms");
        figure(prefix + QStringLiteral("announce_sends"), sent.size(), "documents");
        // Every document once: as many boxes as documents, each saying one.
        figure(prefix + QStringLiteral("announced_twice"), double(announced.size() - sent.size()), "boxes");
        std::fprintf(stderr, "%lld sends, %lld announcements\n", static_cast<long long>(sent.size()),
                     static_cast<long long>(announced.size()));
        Connection::dropCatalog(settings, Catalog);
        return announced.size() == sent.size() ? 0 : 1;
    }

    const QString arrived = recipient.opened();
    if (QFileInfo(arrived).size() != size || digest(arrived) != digest(file))
        return failed(QStringLiteral("the opened file is not the one sent: ") + arrived);
    std::fprintf(stderr, "opened %s: %lld bytes, the same as sent\n", arrived.toUtf8().constData(),
                 static_cast<long long>(size));
    Connection::dropCatalog(settings, Catalog);
    return 0;
}
