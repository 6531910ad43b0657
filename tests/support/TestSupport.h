#pragma once

#include "base/ConnectionSettings.h"
#include "base/ProtectedPassword.h"
#include "base/QtChinese.h"
#include "core/RunValues.h"
#include "store/Connection.h"
#include "ui/FileChooser.h"
#include "ui/MessageBoxes.h"
#include "ui/Shell.h"
#include "velk/main_window/MainWindow.h"

#include <QApplication>
#include <QTest>

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQueue>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QMessageBox;

namespace velk::test {

// Answers the file dialog with the next queued path (empty: cancelled) and records each filter.
class RecordingFileChooser final : public FileChooser
{
public:
    QString openFile(QWidget*, const QString& filter) override
    {
        filters << filter;
        return answers.isEmpty() ? QString() : answers.dequeue();
    }

    QQueue<QString> answers;
    QStringList filters;
};

// A catalog of the test's own on one backend: an SQLite folder, or a fresh PostgreSQL database.
class TestCatalog final
{
public:
    TestCatalog(Backend backend, bool defaultName = false);
    ~TestCatalog();

    const ConnectionSettings& settings() const { return m_settings; }
    const QString& name() const { return m_name; }
    // Runs the whole setup into the catalog; fails the test when it does not complete.
    bool setUp() const;
    std::unique_ptr<Connection> connect() const;
    // The whole setup, then a connection to the result; null when either failed.
    std::unique_ptr<Connection> setUpAndConnect() const;
    bool addMember(const QString& name, const QString& password) const;
    bool setStorageFolder(const QString& folder) const;

private:
    Backend m_backend;
    ConnectionSettings m_settings;
    QString m_name;
    QTemporaryDir m_folder;
};

// Settings of the test PostgreSQL server that scripts/test started.
ConnectionSettings postgresSettings();
// The same server through ODBC, as the data source that isolateProcess() defines.
constexpr const char* OdbcTestSource = "velk_test";
ConnectionSettings odbcSettings();
bool postgresWanted();

// Adds a "sqlite", a "postgres" and an "odbc" row (the same server through its ODBC driver); the
// server rows only where the test server runs.
void addBackendColumn();
// Every backend, and the name of its rows, for tables that build rows of their own.
const QList<Backend>& allBackends();
const char* backendTag(Backend backend);
void addBackendRows();
// The column and both rows, for a case that runs unchanged on each backend.
void addBackends();
// PostgreSQL cases run only where scripts/test started the server (VELK_TEST_PG=1); there a case
// that cannot connect fails instead of skipping.
bool backendAvailable(Backend backend);

// Records every message and answers from a queue (Ok, or Yes for questions, when it is empty).
class RecordingMessageBoxes final : public MessageBoxes
{
public:
    Answer show(QWidget* parent, const Message& message) override;

    QList<Message> shown;
    QQueue<Answer> answers;
    // Runs while a message is up, as the events of a modal loop would.
    std::function<void()> whileShown;
};

// Records what the client asks of the desktop; the computer name is fixed.
class RecordingShell final : public Shell
{
public:
    void openFolder(const QString& path) override { openedFolders << path; }
    void openFile(const QString& path) override { openedFiles << path; }
    QString computerName() override { return name; }

    QStringList openedFolders;
    QStringList openedFiles;
    QString name = QStringLiteral("WS-TEST");
};

// A file of pseudo-random bytes; its SHA-256.
QByteArray writeRandomFile(const QString& path, qint64 size, quint32 seed = 1);
QByteArray fileHash(const QString& path);
// The stored bytes of a document, read the way an open reads them; a null array when that fails.
QByteArray storedBytes(Connection& db, int lch);

// A site: the administrator, 张三 on the initial password "1", 李四 on "secret", and a storage
// folder (not yet made) in a temporary folder of its own.
class TestSite final
{
public:
    explicit TestSite(Backend backend, bool withFolder = true);

    QString folder() const { return m_files.filePath(QStringLiteral("公文")); }
    QString filePath(const QString& name) const { return m_files.filePath(name); }
    // The run-wide values of a member logged in on this site.
    // Where the server keeps the rights the run works as the member's role, with the password
    // given, or else the one this site gave that member.
    RunValues run(const QString& member, const QString& password = QString()) const;
    // A document row as a send leaves it, written directly; `bz` holds `bytes`.
    bool addDocument(int lch, const QString& from, const QString& to, const QString& yd = QStringLiteral("n"),
                     const QString& note = QString(), const QByteArray& bytes = QByteArray("x")) const;
    // `count` documents at once, flow numbers 1 to count, from 李四 to the member.
    bool addDocuments(int count, const QString& to) const;
    QList<int> flowNumbers(const QString& where = QString(), const QVariantList& params = {}) const;

    TestCatalog catalog;
    bool ready = false;

private:
    QTemporaryDir m_files;
};

// A main window of a logged-in member, with every seam recording.
struct TestWindow
{
    explicit TestWindow(RunValues values);

    template <typename T> T* find(const QString& name) const { return main.findChild<T*>(name); }
    // Runs a menu command as a click on it would.
    bool trigger(const QString& command) const;
    // The names of the panels now shown.
    QStringList visiblePanels() const;

    RunValues run;
    RecordingMessageBoxes messages;
    RecordingShell shell;
    RecordingFileChooser files;
    MainWindow main;
};

// Types as a person would: key by key for plain characters, through the input method for the rest.
void typeText(QWidget* widget, const QString& text);

// The messages of refused input and of completed actions, as the windows show them.
Message stop(const QString& text);
Message notice(const QString& text);
// The announcement's text for this many new documents.
QString youHave(int count);

// A PostgreSQL server of one test's own, stopped and started again (or frozen) at will.
class PrivateServer final
{
public:
    PrivateServer();
    ~PrivateServer();

    bool stop() const { return command(QStringLiteral("stop")); }
    bool freeze() const { return command(QStringLiteral("freeze")); }
    bool thaw() const { return command(QStringLiteral("thaw")); }
    bool start() const { return command(QStringLiteral("start")); }
    // Trusts the role for the database from loopback, ahead of every other pg_hba.conf line.
    bool trust(const QString& database, const QString& role) const;
    // pg_hba.conf made of exactly these lines, read again by the server.
    bool hba(const QStringList& lines) const { return command(QStringLiteral("hba"), lines); }
    bool ready() const { return !settings.ss.isEmpty(); }
    // Stops the server from another process after a delay, while this one is busy with a statement.
    void stopLater(int milliseconds);
    bool stopped();

    ConnectionSettings settings; // the server's own login, which may create databases and roles

private:
    bool command(const QString& verb, const QStringList& more = {}) const;
    QString dir() const { return m_base.filePath(QStringLiteral("pg")); }
    QTemporaryDir m_base;
    QProcess m_stopper;
};

// One run of the real velkadm ($VELKADM) with this standard input, and variables given as
// NAME=value on top of this process's environment.
struct AdminRun
{
    int exitCode = -1;
    QString out;    // trimmed
    QString err;    // trimmed
    QString rawOut; // as printed, blanks and tabs at the ends kept
};
AdminRun velkadm(const QStringList& args, const QByteArray& input = {}, const QStringList& env = {});
// The same in two halves, for runs at the same time: started, then waited for and deleted.
QProcess* startVelkadm(const QStringList& args, const QByteArray& input = {}, const QStringList& env = {});
AdminRun finishVelkadm(QProcess* process);

// A program of the system, started as a member would; ended when the test leaves it.
struct RunningProgram
{
    explicit RunningProgram(const QString& path, const QStringList& arguments = {},
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    ~RunningProgram();
    qint64 pid() const { return process.processId(); }

    QProcess process;
};

// A site made by the real administration tool (VELKADM) in the folder, written into this process's
// settings: the administrator, 张三 on the initial password "1", the storage folder.
bool makeProgramSite(const QString& folder);

// The columns message, title, buttons and the rows of a message box as the real box must show it:
// a stop, a question and one without a title of its own.
void addMessageBoxRows();

// A message box's buttons' captions without their keyboard mnemonic ("是(&Y)" reads 是), sorted.
QStringList buttonCaptions(const QMessageBox* box);

// Runs `showing`, which puts up a modal message box, and looks at that box every 100 ms: `look` gets
// it, and whether `waitMs` have passed, and returns true once it has seen what it waits for; the
// box is then closed.
void watchModalBox(const std::function<void()>& showing,
                   const std::function<bool(QMessageBox*, bool late)>& look, int waitMs);

// Run before QApplication: a config and runtime folder of the process's own, a UTF-8 locale.
void isolateProcess();

} // namespace velk::test

Q_DECLARE_METATYPE(velk::Backend)

#define VELK_FETCH_BACKEND()                                                                                 \
    QFETCH(velk::Backend, backend);                                                                          \
    if (!velk::test::backendAvailable(backend))                                                              \
    QSKIP("no PostgreSQL test server (run scripts/test)")

#define VELK_TEST_MAIN(TestObject)                                                                           \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        velk::test::isolateProcess();                                                                        \
        QApplication app(argc, argv);                                                                        \
        if (!velk::initCrypto())                                                                             \
            return 1;                                                                                        \
        TestObject tc;                                                                                       \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

// A test of what a desktop shows: the platform its wrapper started (xcb, wayland), not the
// offscreen one, and Qt's Chinese texts, as the programs load them.
#define VELK_DESKTOP_TEST_MAIN(TestObject, platform)                                                         \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        velk::test::isolateProcess();                                                                        \
        qputenv("QT_QPA_PLATFORM", platform);                                                                \
        QApplication app(argc, argv);                                                                        \
        if (!velk::initCrypto())                                                                             \
            return 1;                                                                                        \
        velk::installQtChinese();                                                                            \
        TestObject tc;                                                                                       \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
