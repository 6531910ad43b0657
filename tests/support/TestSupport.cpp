#include "TestSupport.h"

#include "DatabaseSetup.h"
#include "Members.h"
#include "StorageFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QRandomGenerator>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <utility>

namespace velk::test {

namespace {

std::atomic<int> catalogCounter{0};

} // namespace

bool postgresWanted()
{
    return qEnvironmentVariable("VELK_TEST_PG") == QLatin1String("1");
}

ConnectionSettings postgresSettings()
{
    const QString host = qEnvironmentVariable("PGHOST", QStringLiteral("127.0.0.1"));
    const QString port = qEnvironmentVariable("PGPORT", QStringLiteral("5432"));
    return {host + QLatin1Char(':') + port, qEnvironmentVariable("PGUSER"),
            qEnvironmentVariable("PGPASSWORD")};
}

TestCatalog::TestCatalog(Backend backend, bool defaultName) : m_backend(backend)
{
    if (backend == Backend::Sqlite) {
        m_settings = {QStringLiteral("sqlite:") + m_folder.path(), QString(), QString()};
        m_name = DefaultCatalog;
    } else {
        m_settings = postgresSettings();
        m_name = defaultName
                     ? DefaultCatalog
                     : QStringLiteral("velk_t_%1_%2").arg(::getpid()).arg(catalogCounter.fetch_add(1));
        Connection::dropCatalog(m_settings, m_name);
    }
}

TestCatalog::~TestCatalog()
{
    if (m_backend == Backend::Postgres)
        Connection::dropCatalog(m_settings, m_name);
}

bool TestCatalog::setUp() const
{
    QStringList messages;
    const bool done = DatabaseSetup(m_settings, m_name).runAll([&](const Message& m) { messages << m.text; });
    if (!done || messages != QStringList{DatabaseSetup::doneMessage().text}) {
        qWarning() << "setup failed:" << messages;
        return false;
    }
    return true;
}

std::unique_ptr<Connection> TestCatalog::connect() const
{
    Result<std::unique_ptr<Connection>> c = Connection::open(m_settings, m_name);
    if (!c) {
        qWarning() << "cannot connect:" << c.error();
        return nullptr;
    }
    return std::move(c.value());
}

bool TestCatalog::addMember(const QString& name, const QString& password) const
{
    return Members(m_settings, m_name).add(name, password).outcome == Members::AddOutcome::Added;
}

bool TestCatalog::setStorageFolder(const QString& folder) const
{
    return StorageFolder(m_settings, m_name).save(folder) == StorageFolder::Outcome::Saved;
}

void addBackendColumn()
{
    QTest::addColumn<Backend>("backend");
}

void addBackendRows()
{
    QTest::newRow("sqlite") << Backend::Sqlite;
    QTest::newRow("postgres") << Backend::Postgres;
}

bool backendAvailable(Backend backend)
{
    return backend == Backend::Sqlite || postgresWanted();
}

MessageBoxes::Answer RecordingMessageBoxes::show(QWidget*, const Message& message)
{
    shown << message;
    if (whileShown) {
        const std::function<void()> run = std::exchange(whileShown, nullptr);
        run();
    }
    if (!answers.isEmpty())
        return answers.dequeue();
    return message.style == MessageStyle::YesNo ? Answer::Yes : Answer::Ok;
}

QByteArray writeRandomFile(const QString& path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QRandomGenerator rng(seed);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const qint64 n = qMin<qint64>(chunk.size(), left);
        rng.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        file.write(chunk.constData(), n);
        hash.addData(QByteArrayView(chunk.constData(), n));
        left -= n;
    }
    return hash.result();
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(widget, &commit);
        }
    }
}

void isolateProcess()
{
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/velk-test-XXXXXX"));
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + QStringLiteral("/runtime")));
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace velk::test
