/*
 * Builds the surroundings the tests run in: a process environment of their own, a catalog per test
 * on SQLite, PostgreSQL or ODBC, members and documents in it, a main window whose dialogs are
 * recorded, and helpers that run programs as separate processes. Control usually goes from
 * isolateProcess(), which has to come before QApplication, to a TestSite that fills its
 * TestCatalog, and then through TestSite::run() into a TestWindow. The fixtures report failure by
 * return values, null pointers or the ready flag instead of aborting, so a test has to check them.
 * Both server backends use the same PostgreSQL server, where catalogs are kept apart by name.
 */
#include "tests/support/TestSupport.h"

#include "base/ProgramConfig.h"
#include "core/DatabaseSetup.h"
#include "core/Members.h"
#include "core/StorageFolder.h"
#include "store/Roles.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <utility>

namespace velk::test {

namespace {

// Numbers the server catalogs made by this process; being atomic, it hands out a different number
// at each call even across threads.
std::atomic<int> catalogCounter{0};

} // namespace

// The comparison is exact: an unset variable, an empty one or "true" all count as no.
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

// A server catalog is named after the process id and the counter: the first one of process 4711 is
// velk_t_4711_0, so test programs running side by side do not collide. Those that ask for the
// default name would share one. SQLite ignores defaultName, since its folder already keeps it
// apart.
TestCatalog::TestCatalog(Backend backend, bool defaultName) : m_backend(backend)
{
    if (backend == Backend::Sqlite) {
        m_settings = {QStringLiteral("sqlite:") + m_folder.path(), QString(), QString()};
        m_name = DefaultCatalog;
    } else {
        m_settings = backend == Backend::Odbc ? odbcSettings() : postgresSettings();
        m_name = defaultName
                     ? DefaultCatalog
                     : QStringLiteral("velk_t_%1_%2").arg(::getpid()).arg(catalogCounter.fetch_add(1));
        // Process ids come round again, and the default name is fixed, so a run that ended without
        // its destructor may have left a catalog of this name.
        Connection::dropCatalog(m_settings, m_name);
    }
}

// The body runs before the members are destroyed, so settings and name can still be used for the
// drop. An SQLite catalog goes with m_folder, which removes its directory.
TestCatalog::~TestCatalog()
{
    if (m_backend != Backend::Sqlite)
        Connection::dropCatalog(m_settings, m_name);
}

bool TestCatalog::setUp() const
{
    QStringList messages;
    const bool done = DatabaseSetup(m_settings, m_name).runAll([&](const Message& m) { messages << m.text; });
    // Completion alone is not enough: the done message must also be the single one reported, so a
    // setup that finishes with any further message counts as failed.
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
    // A unique_ptr cannot be copied, so it is moved out of the result; the caller owns the
    // connection, and each call opens another.
    return std::move(c.value());
}

bool TestCatalog::addMember(const QString& name, const QString& password) const
{
    return Members(m_settings, m_name).add(name, password).ok();
}

bool TestCatalog::setStorageFolder(const QString& folder) const
{
    return StorageFolder(m_settings, m_name).save(folder).ok();
}

// The chain stops at the first step that fails and leaves ready false. Setup comes first because
// the members and the folder are stored in what it creates.
TestSite::TestSite(Backend backend, bool withFolder) : catalog(backend)
{
    ready = catalog.setUp() && catalog.addMember(QStringLiteral("张三"), QStringLiteral("1")) &&
            catalog.addMember(QStringLiteral("李四"), QStringLiteral("secret")) &&
            (!withFolder || catalog.setStorageFolder(folder())) && SettingsKey::write(catalog.settings());
}

RunValues TestSite::run(const QString& member, const QString& password) const
{
    RunValues values;
    values.settings = catalog.settings();
    values.catalog = catalog.name();
    values.yfnam = member;
    // Where the server keeps the rights, a member works as its own role, as after a real login.
    const QHash<QString, QString> passwords = {{AdministratorName, ProgramConfig::initialAdminPassword()},
                                               {QStringLiteral("张三"), QStringLiteral("1")},
                                               {QStringLiteral("李四"), QStringLiteral("secret")}};
    // A password given wins over the table: run("张三", "again") works as 张三 with "again", not "1".
    // For a name outside the table and no password, the site's own login stays in place.
    if (Roles::enforced(values.settings) && (passwords.contains(member) || !password.isEmpty()))
        values.settings = Roles::asMember(values.settings, values.catalog, member,
                                          password.isEmpty() ? passwords.value(member) : password);
    values.wjjpath = folder();
    // The folder is made here and not in the constructor, so it appears on disk with the first
    // run; mkpath also succeeds when it exists already.
    QDir().mkpath(folder());
    return values;
}

// Everything that varies follows from the flow number: document 5 is titled "5_文件5.txt" and dated
// 08:05, five minutes after the base time, so higher numbers are later. The values stand in the
// order of the column list, with the note in sm.
bool TestSite::addDocument(int lch, const QString& from, const QString& to, const QString& yd,
                           const QString& note, const QByteArray& bytes) const
{
    auto db = catalog.connect();
    return db && db->execute(QStringLiteral(
                                 "INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                             {QStringLiteral("发件箱"), lch, QStringLiteral("%1_文件%1.txt").arg(lch), note,
                              from, to, QStringLiteral("通知%1").arg(lch), QStringLiteral("一般"),
                              QDateTime(QDate(2026, 12, 1), QTime(8, 0)).addSecs(60 * lch), yd,
                              QStringLiteral("n"), bytes})
                     .ok();
}

bool TestSite::addDocuments(int count, const QString& to) const
{
    // The recursive SQLite query yields 1 before it tests the limit, so a count of 0 would still
    // insert one row.
    if (count == 0)
        return true;
    auto db = catalog.connect();
    if (!db)
        return false;
    // One statement for any number of rows, so that even a full list is quick to make.
    const QString numbers =
        db->backend() == Backend::Sqlite
            ? QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < ?) SELECT i FROM n")
            : QStringLiteral("SELECT generate_series(1, ?::int) AS i");
    const QString concat = db->backend() == Backend::Sqlite
                               ? QStringLiteral("i || '_文件' || i || '.txt'")
                               : QStringLiteral("i::text || '_文件' || i::text || '.txt'");
    // The parameters follow the order of the question marks in the finished text: the member's is
    // in the select list, the count's inside the subquery behind it. Unlike addDocument(), the
    // rows all share one date and leave bz out.
    return db
        ->execute(QStringLiteral(
                      "INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd) "
                      "SELECT '发件箱', i, %1, '', '李四', ?, '通知', '一般', '2026-12-01 08:00', 'n', 'n' "
                      "FROM (%2) AS numbers")
                      .arg(concat, numbers),
                  {to, count})
        .ok();
}

// The condition is pasted in between the table name and ORDER BY, so it has to bring its own
// WHERE; its question marks are filled from params. Sorting makes the result comparable with a
// plain list.
QList<int> TestSite::flowNumbers(const QString& where, const QVariantList& params) const
{
    QList<int> numbers;
    const Result<QueryResult> q = catalog.connect()->query(
        QStringLiteral("SELECT lch FROM zjsys ") + where + QStringLiteral(" ORDER BY lch"), params);
    for (const QVariantList& row : q->rows)
        numbers << row.first().toInt();
    return numbers;
}

// Members are built in declaration order, so run and the recorders exist before main and outlive
// it. Tests change run afterwards and expect the window to work with the new values.
TestWindow::TestWindow(RunValues values) : run(std::move(values)), main(run, {messages, shell, files})
{
    main.startUp();
    main.show();
    // Whatever start-up reported is dropped, so a test can compare the whole list with the
    // messages its own actions caused.
    messages.shown.clear();
}

// True tells that an action of this object name was found, not that it had any effect.
bool TestWindow::trigger(const QString& command) const
{
    auto* action = main.findChild<QAction*>(command);
    if (!action)
        return false;
    action->trigger();
    return true;
}

// A widget counts as visible just when its parents are shown too, which is why the constructor
// shows the main window. The names come in the order of the panel list.
QStringList TestWindow::visiblePanels() const
{
    QStringList names;
    for (QWidget* panel : main.panels().panels())
        if (panel->isVisible())
            names << panel->objectName();
    return names;
}

void addBackendColumn()
{
    QTest::addColumn<Backend>("backend");
}

// QTest wants the columns declared before the first row is added.
void addBackends()
{
    addBackendColumn();
    addBackendRows();
}

std::unique_ptr<Connection> TestCatalog::setUpAndConnect() const
{
    return setUp() ? connect() : nullptr;
}

const QList<Backend>& allBackends()
{
    static const QList<Backend> all{Backend::Sqlite, Backend::Postgres, Backend::Odbc};
    return all;
}

// The switch has no default, so a compiler can warn when a backend is added; the return behind it
// keeps each path returning a text.
const char* backendTag(Backend backend)
{
    switch (backend) {
    case Backend::Sqlite:
        return "sqlite";
    case Backend::Postgres:
        return "postgres";
    case Backend::Odbc:
        break;
    }
    return "odbc";
}

// Rows are added whether or not the server runs; VELK_FETCH_BACKEND skips the server ones inside
// the test.
void addBackendRows()
{
    for (const Backend b : allBackends())
        QTest::newRow(backendTag(b)) << b;
}

bool backendAvailable(Backend backend)
{
    return backend == Backend::Sqlite || postgresWanted();
}

ConnectionSettings odbcSettings()
{
    return {QStringLiteral("odbc:") + QLatin1String(OdbcTestSource), qEnvironmentVariable("PGUSER"),
            qEnvironmentVariable("PGPASSWORD")};
}

// The order matters to tests: the message is recorded first, then the hook runs, then the answer
// is taken, so the hook can inspect this message or queue the reply to it.
MessageBoxes::Answer RecordingMessageBoxes::show(QWidget*, const Message& message)
{
    shown << message;
    if (whileShown) {
        // The hook is emptied before it is called, so a message raised from within it does not
        // start it again, and it may install a successor.
        const std::function<void()> run = std::exchange(whileShown, nullptr);
        run();
    }
    if (!answers.isEmpty())
        return answers.dequeue();
    return message.style == MessageStyle::YesNo ? Answer::Yes : Answer::Ok;
}

// The same seed and size give the same bytes. The hash is fed from the chunks as they are written,
// so the file is not read back; a size of 0 gives an empty file and the hash of no bytes.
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
        // The whole chunk is refilled even for a short last piece, as the generator fills 32-bit
        // numbers: 262144 of them make 1 MiB. A size of 10 then writes the first 10 bytes.
        rng.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        file.write(chunk.constData(), n);
        hash.addData(QByteArrayView(chunk.constData(), n));
        left -= n;
    }
    return hash.result();
}

// The device is read piece by piece, so large files need not fit in memory. The result is the raw
// digest, directly comparable with that of writeRandomFile().
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

QByteArray storedBytes(Connection& db, int lch)
{
    // Starts empty but not null, so a document without content can be told from the null array
    // returned on failure.
    QByteArray bytes("");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!db.extractDocument(lch, buffer))
        return {};
    return bytes;
}

void typeText(QWidget* widget, const QString& text)
{
    // The loop goes by UTF-16 units, so a character such as 😀 arrives as two commits, one for each
    // half. Both kinds of event are delivered at once, which keeps the order of the text.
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

Message stop(const QString& text)
{
    return {text, QStringLiteral("错误"), MessageStyle::Stop};
}

Message notice(const QString& text)
{
    return {text, QStringLiteral("提示"), MessageStyle::Information};
}

QString youHave(int count)
{
    return QStringLiteral("你有 %1条新消息 ！ ").arg(count);
}

QProcess* startVelkadm(const QStringList& args, const QByteArray& input, const QStringList& env)
{
    auto* p = new QProcess;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Split at the first equals sign: "A=b=c" sets A to "b=c", and a pair without one sets an
    // empty value.
    for (const QString& pair : env)
        e.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    p->setProcessEnvironment(e);
    p->start(qEnvironmentVariable("VELKADM"), args);
    p->write(input);
    // Tells the program that its input ends after these bytes, so a further read returns instead
    // of waiting.
    p->closeWriteChannel();
    return p;
}

AdminRun finishVelkadm(QProcess* process)
{
    const std::unique_ptr<QProcess> p(process);
    AdminRun r;
    if (!p->waitForFinished(120000))
        p->kill();
    // A run that QProcess reports as crashed gives -1, which a comparison with 0 rejects.
    r.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    r.rawOut = QString::fromUtf8(p->readAllStandardOutput());
    // Taken from rawOut because reading the channel has already emptied it.
    r.out = r.rawOut.trimmed();
    r.err = QString::fromUtf8(p->readAllStandardError()).trimmed();
    return r;
}

AdminRun velkadm(const QStringList& args, const QByteArray& input, const QStringList& env)
{
    return finishVelkadm(startVelkadm(args, input, env));
}

RunningProgram::RunningProgram(const QString& path, const QStringList& arguments,
                               const QProcessEnvironment& env)
{
    constexpr int Wait = 15000;
    process.setProcessEnvironment(env);
    process.setProgram(path);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    process.waitForStarted(Wait);
}

RunningProgram::~RunningProgram()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // Waits for the killed process to end before the QProcess member is destroyed, which must
        // not happen while it runs.
        process.waitForFinished(15000);
    }
}

bool makeProgramSite(const QString& folder)
{
    const auto run = [](const QStringList& arguments, const QByteArray& input = {}) {
        return velkadm(arguments, input).exitCode == 0;
    };
    // The order is needed: the settings tell the later commands which server to use, and setup
    // prepares the catalog that the member and the folder go into. The first failure ends the
    // chain.
    return run({QStringLiteral("settings"), QStringLiteral("--server"), QStringLiteral("sqlite:") + folder,
                QStringLiteral("--login"), QStringLiteral("demo")},
               "\n") &&
           run({QStringLiteral("setup")}) &&
           run({QStringLiteral("member"), QStringLiteral("add"), QStringLiteral("张三")}, "1\n") &&
           run({QStringLiteral("folder"), QDir(folder).filePath(QStringLiteral("documents"))});
}

void addMessageBoxRows()
{
    QTest::addColumn<Message>("message");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("buttons");
    QTest::addRow("stop") << Message{QStringLiteral("请输入密码 ！ "), Titles::Error, MessageStyle::Stop}
                          << QStringLiteral("错误") << QStringList{QStringLiteral("确定")};
    // Captions are listed in the sorted order that buttonCaptions() returns: 否 (U+5426) comes
    // before 是 (U+662F).
    QTest::addRow("question") << Message{QStringLiteral("确定要删除收件箱中的全部文件吗？ "),
                                         Titles::Attention, MessageStyle::YesNo}
                              << QStringLiteral("注意")
                              << QStringList{QStringLiteral("否"), QStringLiteral("是")};
    QTest::addRow("no title of its own")
        << Message{QStringLiteral("文件大小为零！"), QString(), MessageStyle::Plain}
        << QStringLiteral("内部velk系统") << QStringList{QStringLiteral("确定")};
}

QStringList buttonCaptions(const QMessageBox* box)
{
    QStringList texts;
    for (const QAbstractButton* b : box->buttons()) {
        QString t = b->text();
        // The bracketed mnemonic has to go first: with the ampersand removed before it, "是(&Y)"
        // would become "是(Y)" and no longer match.
        t.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
        t.remove(QLatin1Char('&'));
        texts << t;
    }
    texts.sort();
    return texts;
}

void watchModalBox(const std::function<void()>& showing,
                   const std::function<bool(QMessageBox*, bool late)>& look, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    QTimer timer;
    // A modal box runs its own event loop inside showing(), and the timer keeps firing there. The
    // deadline is merely passed on: look has to return true once late is set, or nothing here
    // closes the box.
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && look(box, deadline.hasExpired()))
            box->done(0);
    });
    timer.start(100);
    showing();
}

void isolateProcess()
{
    // Static, so the folder lasts until the process ends and the paths in the environment stay
    // valid.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/velk-test-XXXXXX"));
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    // The XDG rules ask for a runtime folder that its owner alone can use.
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + QStringLiteral("/runtime")));
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The ODBC rows reach the test PostgreSQL server through a data source of this process's own,
    // with drivers registered without the packaged driver log, which would litter /tmp.
    const QString base = home.path();
    // ODBCSYSINI names the folder that holds odbcinst.ini, while ODBCINI names the file itself,
    // hence the flag. The variable is set after the file is closed, and not at all when writing
    // failed.
    const auto writeIni = [&base](const QString& name, const QString& text, const char* variable,
                                  bool folder) {
        QFile ini(base + QLatin1Char('/') + name);
        if (!ini.open(QIODevice::WriteOnly) || ini.write(text.toUtf8()) < 0)
            return;
        ini.close();
        qputenv(variable, QFile::encodeName(folder ? base : ini.fileName()));
    };
    writeIni(QStringLiteral("odbcinst.ini"),
             QStringLiteral("[PostgreSQL Unicode]\nDriver=psqlodbcw.so\nCommLog=0\nDebug=0\n\n"
                            "[FreeTDS]\nDriver=libtdsodbc.so\n"),
             "ODBCSYSINI", true);
    // Host and port come from the same variables and fallbacks as in postgresSettings(), so both
    // server backends reach one server.
    writeIni(QStringLiteral("odbc.ini"),
             QStringLiteral("[%1]\nDriver=PostgreSQL Unicode\nServername=%2\nPort=%3\nDatabase=postgres\n"
                            "ByteaAsLongVarBinary=1\n")
                 .arg(QLatin1String(OdbcTestSource),
                      qEnvironmentVariable("PGHOST", QStringLiteral("127.0.0.1")),
                      qEnvironmentVariable("PGPORT", QStringLiteral("5432"))),
             "ODBCINI", false);
}

namespace {
const QString PrivateServerScript = QStringLiteral(VELK_TESTS_DIR "/private_pg.sh");
} // namespace

PrivateServer::PrivateServer()
{
    QProcess p;
    p.start(PrivateServerScript, {QStringLiteral("init"), dir()});
    p.waitForFinished(120000);
    const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(u' ');
    // The script prints port and password separated by a blank. On any other outcome the settings
    // stay empty, which is what ready() tests.
    if (p.exitCode() == 0 && parts.size() == 2)
        settings = {QStringLiteral("127.0.0.1:") + parts.at(0), QStringLiteral("velk_fault"), parts.at(1)};
}

// Stops the server while its data folder still exists; m_base removes that afterwards.
PrivateServer::~PrivateServer()
{
    command(QStringLiteral("stop"));
}

// The script gets the verb, the folder and then the extras. A script that could not be started or
// crashed gives a negative result, so comparing with 0 covers these cases too.
bool PrivateServer::command(const QString& verb, const QStringList& more) const
{
    return QProcess::execute(PrivateServerScript, QStringList{verb, dir()} + more) == 0;
}

bool PrivateServer::trust(const QString& database, const QString& role) const
{
    return command(QStringLiteral("trust"), {database, role});
}

void PrivateServer::stopLater(int milliseconds)
{
    // The arguments behind the -c text become $0 and $1, so paths with blanks need no quoting.
    // 1500 milliseconds become "sleep 1.5", and exec makes the script's exit code that of
    // m_stopper.
    m_stopper.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("sleep %1; exec \"$0\" stop \"$1\"").arg(milliseconds / 1000.0),
                     PrivateServerScript, dir()});
}

// Belongs after stopLater(); blocks for up to a minute and is true when the script itself
// succeeded.
bool PrivateServer::stopped()
{
    return m_stopper.waitForFinished(60000) && m_stopper.exitCode() == 0;
}

} // namespace velk::test
