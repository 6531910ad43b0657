/*
 * Runs the database setup through its window against SQLite, PostgreSQL and ODBC catalogs and
 * checks what it leaves behind: tables, indexes, first rows, the messages shown and whether the
 * window closed. Each test stores the settings first, because the window is given only a catalog
 * name and a recorder for its messages. Most tests then press the one visible button, which runs
 * the whole sequence; the step tests call runStep() to reach a single failure. Results are read
 * back over a separate connection and compared with expectations written out here.
 */
#include "core/DatabaseSetup.h"
#include "velkdb/SetupWindow.h"
#include "store/Connection.h"
#include "base/PasswordHash.h"
#include "base/ProgramConfig.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>

using namespace velk;
using test::stop;
using test::TestCatalog;

namespace {

using Columns = QList<QPair<QString, QString>>;

// Reads the columns of a table in their defined order as pairs of name and type, in a form that
// compares directly with expectedColumns(). A table that does not exist gives an empty list, so
// the comparison fails.
Columns columnsOf(Connection& db, const QString& table)
{
    Columns columns;
    if (db.backend() == Backend::Sqlite) {
        const Result<QueryResult> q = db.query(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        for (const QVariantList& row : q->rows)
            columns << qMakePair(row.at(1).toString(), row.at(2).toString().toLower());
    } else {
        const Result<QueryResult> q = db.query(
            QStringLiteral(
                "SELECT column_name, data_type, character_maximum_length FROM information_schema.columns "
                "WHERE table_name = ? ORDER BY ordinal_position"),
            {table});
        for (const QVariantList& row : q->rows) {
            QString type = row.at(1).toString();
            // The server reports type and length separately, so "character" and 10 are joined to
            // "character(10)". Types without a length, such as text or integer, have null here and
            // stay as they are.
            if (!row.at(2).isNull())
                type += QStringLiteral("(%1)").arg(row.at(2).toInt());
            columns << qMakePair(row.at(0).toString(), type);
        }
    }
    return columns;
}

// The expected schema, written out by hand so that a change in the setup's own definitions shows
// up as a difference. Names and order both count. ODBC shares the PostgreSQL type names; only
// SQLite differs.
Columns expectedColumns(Backend backend, const QString& table)
{
    const bool lite = backend == Backend::Sqlite;
    const QString text = QStringLiteral("text");
    const QString integer = QStringLiteral("integer");
    const QString time =
        lite ? QStringLiteral("smalldatetime") : QStringLiteral("timestamp without time zone");
    const auto ch = [lite](int n) {
        return (lite ? QStringLiteral("char(%1)") : QStringLiteral("character(%1)")).arg(n);
    };
    if (table == QLatin1String("yfk"))
        return {{"yfname", ch(10)}, {"yfmm", text}, {"yfcs", integer}, {"yftime", time}, {"yfjsj", text}};
    if (table == QLatin1String("zjsys"))
        return {{"lx", ch(10)},   {"lch", integer},
                {"bt", text},     {"sm", text},
                {"fjr", ch(20)},  {"sjr", ch(20)},
                {"wjlx", ch(20)}, {"hj", ch(10)},
                {"rq", time},     {"yd", ch(5)},
                {"zd", ch(5)},    {"bz", lite ? QStringLiteral("image") : QStringLiteral("bytea")}};
    if (table == QLatin1String("zjszk"))
        return {{"wjlx", ch(20)}, {"wjbh", integer}};
    // Reached by whatever table has no branch above, so a table added to Dialect::tables() needs
    // its own branch before this line.
    return {{"cfml", ch(200)}};
}

// Everything a completed setup leaves behind, as text, to compare before and after a second run.
QString snapshot(Connection& db)
{
    QStringList lines;
    for (const QString& table : Dialect::tables()) {
        // No ORDER BY: rows are taken in the order the database returns them, which is enough to
        // compare two snapshots with nothing changed in between.
        const Result<QueryResult> q = db.query(QStringLiteral("SELECT * FROM %1").arg(table));
        // A failed query gives its error text in place of the rows, so a table lost between two
        // snapshots shows as a difference.
        if (!q)
            return q.error();
        for (const QVariantList& row : q->rows) {
            QStringList cells;
            for (const QVariant& v : row)
                cells << v.toString();
            lines << table + QLatin1Char(':') + cells.join(QLatin1Char('|'));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestSetup final : public QObject
{
    Q_OBJECT

private:
    // Runs the window as the administrator would: one press of its one button.
    static QList<Message> pressOnce(const QString& catalog, bool* closed = nullptr)
    {
        // Declared before the window, which uses it, so that it is destroyed after it.
        test::RecordingMessageBoxes messages;
        SetupWindow window(messages, catalog);
        window.show();
        auto* button = window.findChild<QPushButton*>(QStringLiteral("Command3"));
        // An empty list matches none of the messages the callers expect, so a missing button fails
        // their comparison instead of crashing here.
        if (!button)
            return {};
        // The click is handled before this call returns, so the messages and the window's
        // visibility can be read straight afterwards.
        QTest::mouseClick(button, Qt::LeftButton);
        if (closed)
            *closed = !window.isVisible();
        return messages.shown;
    }

private Q_SLOTS:
    void init()
    {
        // Both files influence a run. Without the second removal the administrator password set in
        // fullRun() would still apply in defaultAdminPassword(), which expects the built-in one.
        QFile::remove(SettingsKey::filePath());
        QFile::remove(ProgramConfig::userFilePath());
    }

    void windowLayout()
    {
        test::RecordingMessageBoxes messages;
        SetupWindow window(messages);
        window.show();
        QCOMPARE(window.objectName(), QStringLiteral("frmHwbm"));
        QCOMPARE(window.windowTitle(), QStringLiteral("velkdb"));
        auto* command3 = window.findChild<QPushButton*>(QStringLiteral("Command3"));
        QVERIFY(command3);
        QVERIFY(command3->isVisible());
        QCOMPARE(command3->text(), QStringLiteral("velkdb"));
        // The buttons of the single steps have to exist with these names and captions although
        // they are never shown; DatabaseSetup::info() refers to steps by the same button names.
        const QList<QPair<QString, QString>> hidden = {
            {"Command5", "创建数据库lbvelk"}, {"C", "创建表yfk"},          {"Command2", "增加管理员记录"},
            {"Command6", "创建表zjsys"},      {"Command7", "创建表zjszk"}, {"Command8", "增加文件类型记录"},
            {"Command9", "创建表zjzj"},
        };
        for (const auto& [name, caption] : hidden) {
            auto* b = window.findChild<QPushButton*>(name);
            QVERIFY2(b, qPrintable(name));
            QCOMPARE(b->text(), caption);
            QVERIFY(!b->isVisible());
        }
        // Opening the window must not start anything: without a press there is no message.
        QVERIFY(messages.shown.isEmpty());
    }

    void fullRun_data()
    {
        test::addBackendColumn();
        // Chooses between the default catalog name and one made for the test. PostgreSQL runs with
        // both.
        QTest::addColumn<bool>("defaultName");
        QTest::newRow("sqlite") << Backend::Sqlite << true;
        QTest::newRow("postgres") << Backend::Postgres << false;
        QTest::newRow("postgres lbvelk") << Backend::Postgres << true;
        QTest::newRow("odbc") << Backend::Odbc << false;
    }
    void fullRun()
    {
        VELK_FETCH_BACKEND();
        QFETCH(bool, defaultName);
        TestCatalog catalog(backend, defaultName);
        // Has to happen before the press, as the setup takes the server and login from the stored
        // settings.
        QVERIFY(SettingsKey::write(catalog.settings()));
        QDir().mkpath(QFileInfo(ProgramConfig::userFilePath()).absolutePath());
        // The temporary QSettings object is destroyed at the end of this statement, which writes
        // the value to disk before the window reads it.
        QSettings(ProgramConfig::userFilePath(), QSettings::IniFormat)
            .setValue(QStringLiteral("InitialAdminPassword"), QStringLiteral("x9z"));

        bool closed = false;
        const QList<Message> shown = pressOnce(catalog.name(), &closed);
        QCOMPARE(shown, QList<Message>{DatabaseSetup::doneMessage()});
        // The wording is checked literally as well, since comparing with doneMessage() alone would
        // accept whatever text it returns.
        QCOMPARE(shown.first().text, QStringLiteral("执行完毕 ！ "));
        QCOMPARE(shown.first().title, QStringLiteral("提示"));
        QVERIFY(closed);

        auto db = catalog.connect();
        QVERIFY(db);
        for (const QString& table : Dialect::tables())
            QCOMPARE(columnsOf(*db, table), expectedColumns(backend, table));
        if (backend != Backend::Sqlite) {
            const Result<QueryResult> storage = db->query(QStringLiteral(
                "SELECT attstorage FROM pg_attribute WHERE attrelid = 'zjsys'::regclass AND attname = 'bz'"));
            // The value "e" is PostgreSQL's external storage: large values are kept outside the
            // row and not compressed.
            QCOMPARE(storage->rows.first().first().toString(), QStringLiteral("e"));
        }

        // The notifier's partial index and the lists' indexes stand beside the documents.
        const Result<QueryResult> index = db->query(
            backend == Backend::Sqlite
                ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'zjsys' "
                                 "ORDER BY name")
                : QStringLiteral(
                      "SELECT indexname FROM pg_indexes WHERE tablename = 'zjsys' ORDER BY indexname"));
        QStringList indexes;
        for (const QVariantList& row : index->rows)
            indexes << row.first().toString();
        // Both queries sort by name, so the lists can be compared whole; an extra index fails just
        // as a missing one does.
        QCOMPARE(indexes, (QStringList{"zjsys_fjr_lch", "zjsys_lch", "zjsys_sjr_lch", "zjsys_unannounced"}));
        if (backend == Backend::Postgres) {
            // Where the server keeps the rights it also keeps flow numbers unique itself.
            const Result<QueryResult> unique = db->query(
                QStringLiteral("SELECT indisunique FROM pg_index WHERE indexrelid = 'zjsys_lch'::regclass"));
            QVERIFY2(unique, qPrintable(unique.error()));
            QCOMPARE(unique->rows.first().first().toBool(), true);
        }
        if (backend == Backend::Sqlite) {
            // The inbox's first page is read through an index, not by sorting the whole table.
            const Result<QueryResult> plan = db->query(
                QStringLiteral(
                    "EXPLAIN QUERY PLAN SELECT lch FROM zjsys WHERE sjr = ? ORDER BY lch DESC LIMIT 15"),
                {QStringLiteral("张三")});
            QStringList steps;
            // The last column of a query plan row holds its description. SQLite mentions a TEMP
            // B-TREE there when it has to sort, so the plan must name the index and must not
            // contain that.
            for (const QVariantList& row : plan->rows)
                steps << row.last().toString();
            QVERIFY2(steps.join(' ').contains("zjsys_sjr_lch") && !steps.join(' ').contains("TEMP B-TREE"),
                     qPrintable(steps.join(' ')));
        }
        // 65536 bytes is the largest page size SQLite supports.
        if (backend == Backend::Sqlite) {
            // New catalogs keep their pages large and the bytes apart from the rows.
            QCOMPARE(db->query(QStringLiteral("PRAGMA page_size"))->rows.first().first().toInt(), 65536);
            QCOMPARE(db->query(QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'zjsysbz%' "
                                              "ORDER BY name"))
                         ->rowCount(),
                     2);
        }

        const Result<QueryResult> admin = db->query(QStringLiteral("SELECT * FROM yfk"));
        QCOMPARE(admin->rowCount(), 1);
        QCOMPARE(admin->text(0, QStringLiteral("yfname")), QStringLiteral("管理员"));
        // The configured password has to be in force and the default one must not be, so a setup
        // that ignored the configuration would fail on both lines.
        QVERIFY(PasswordHash::verify(QStringLiteral("x9z"), admin->text(0, QStringLiteral("yfmm"))));
        QVERIFY(!PasswordHash::verify(QStringLiteral("123"), admin->text(0, QStringLiteral("yfmm"))));
        QCOMPARE(admin->value(0, QStringLiteral("yfcs")).toInt(), 0);
        QCOMPARE(admin->value(0, QStringLiteral("yftime")).toDateTime(),
                 QDateTime(QDate(2009, 1, 1), QTime(10, 11)));
        // A single blank, not an empty string and not null.
        QCOMPARE(admin->value(0, QStringLiteral("yfjsj")).toString(), QStringLiteral(" "));

        const Result<QueryResult> counters = db->query(QStringLiteral("SELECT wjlx, wjbh FROM zjszk"));
        QStringList keys;
        for (qsizetype i = 0; i < counters->rowCount(); ++i) {
            keys << counters->text(i, QStringLiteral("wjlx"));
            // Each counter starts at 0, and the keys must come back complete and in the order of
            // SeededCounterKeys.
            QCOMPARE(counters->value(i, QStringLiteral("wjbh")).toInt(), 0);
        }
        QCOMPARE(keys, SeededCounterKeys);
        QCOMPARE(db->query(QStringLiteral("SELECT * FROM zjzj"))->rowCount(), 0);
        QCOMPARE(db->query(QStringLiteral("SELECT * FROM zjsys"))->rowCount(), 0);

        // A second run stops at the first step and changes nothing.
        const QString before = snapshot(*db);
        // Closes this connection before the second run; the comparison afterwards reads over a new
        // one and so sees what was really stored.
        db.reset();
        closed = false;
        // The first step finds the catalog already there, reports it and ends the run, so exactly
        // one message appears and no later step adds rows.
        QCOMPARE(pressOnce(catalog.name(), &closed),
                 QList<Message>{stop(QStringLiteral("数据库可能已存在 ！ "))});
        QVERIFY(closed);
        db = catalog.connect();
        QCOMPARE(snapshot(*db), before);
    }

    void defaultAdminPassword()
    {
        TestCatalog catalog(Backend::Sqlite);
        QVERIFY(SettingsKey::write(catalog.settings()));
        QCOMPARE(pressOnce(catalog.name()), QList<Message>{DatabaseSetup::doneMessage()});
        auto db = catalog.connect();
        const Result<QueryResult> admin = db->query(QStringLiteral("SELECT yfmm FROM yfk"));
        // init() removed the user's configuration, so this run uses the fallback. The last check
        // pins that fallback to its literal value, because this line alone would pass with another
        // one.
        QVERIFY(PasswordHash::verify(ProgramConfig::initialAdminPassword(),
                                     admin->text(0, QStringLiteral("yfmm"))));
        QCOMPARE(ProgramConfig::initialAdminPassword(), QStringLiteral("123"));
    }

    void firstStepFailures_data()
    {
        QTest::addColumn<QString>("server");
        // A null string stands for no settings at all, while the single blank in the next row is
        // saved as a server name. The test tells the two apart with isNull().
        QTest::addRow("no settings key") << QString();
        QTest::addRow("blank server") << QStringLiteral(" ");
        QTest::addRow("missing sqlite folder") << QStringLiteral("sqlite:/nonexistent/velk");
        // Port 1 on the local machine normally has no listener, so the connection is refused at
        // once instead of waiting for a timeout.
        QTest::addRow("unreachable server") << QStringLiteral("127.0.0.1:1");
    }
    void firstStepFailures()
    {
        QFETCH(QString, server);
        if (!server.isNull())
            QVERIFY(SettingsKey::write({server, QStringLiteral("u"), QStringLiteral("p")}));
        bool closed = false;
        // The first step gives the same message whatever the cause, and none of the later steps
        // may add another.
        QCOMPARE(pressOnce(DefaultCatalog, &closed),
                 QList<Message>{stop(QStringLiteral("数据库可能已存在 ！ "))});
        QVERIFY(closed);
        // The setup must fail on a missing folder, not create it.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/nonexistent")));
    }

    void existingSqliteFileIsNotTouched()
    {
        TestCatalog catalog(Backend::Sqlite);
        QVERIFY(SettingsKey::write(catalog.settings()));
        // mid(7) drops the seven characters of "sqlite:" and leaves the folder. The file name has
        // to match the catalog's name, or the setup would not meet this file.
        const QString file = QDir(catalog.settings().ss.mid(7)).filePath(QStringLiteral("lbvelk.sqlite3"));
        {
            // The inner scope closes the file, so its contents are on disk before the setup runs.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a catalog");
        }
        QCOMPARE(pressOnce(catalog.name()), QList<Message>{stop(QStringLiteral("数据库可能已存在 ！ "))});
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte for byte: even a file that is no database must be left exactly as it was.
        QCOMPARE(f.readAll(), QByteArray("not a catalog"));
    }

    void rowStepsEndTheProgramWhenTheyFail_data()
    {
        QTest::addColumn<DatabaseSetup::Step>("step");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("administrator")
            << DatabaseSetup::Step::InsertAdministrator << QStringLiteral("Command2")
            << QStringLiteral("增加管理员记录失败 ！ ");
        QTest::newRow("counters") << DatabaseSetup::Step::InsertCounters << QStringLiteral("Command8")
                                  << QStringLiteral("增加文件类型记录失败 ！ ");
    }
    void rowStepsEndTheProgramWhenTheyFail()
    {
        QFETCH(DatabaseSetup::Step, step);
        QFETCH(QString, button);
        QFETCH(QString, text);
        // A catalog without tables: the insert steps have nowhere to write.
        TestCatalog catalog(Backend::Sqlite);
        // Creates the catalog alone. A press of the button would stop at the first step because
        // the catalog exists, so the step under test is called directly.
        QVERIFY(Connection::createCatalog(catalog.settings(), catalog.name()));
        QVERIFY(SettingsKey::write(catalog.settings()));
        test::RecordingMessageBoxes messages;
        SetupWindow window(messages, catalog.name());
        window.show();
        QVERIFY(!window.runStep(step));
        QCOMPARE(messages.shown, QList<Message>{stop(text)});
        // A failed insert closes the window, unlike a failed table step, which leaves it open.
        QVERIFY(!window.isVisible());
        QCOMPARE(DatabaseSetup::info(step).button, button);
    }

    void tableStepFailureGoesOn()
    {
        // The table already there: the step says so and the next one still runs.
        TestCatalog catalog(Backend::Sqlite);
        // Builds the complete catalog beforehand, so creating zjsys again is bound to fail.
        QVERIFY(catalog.setUp());
        QVERIFY(SettingsKey::write(catalog.settings()));
        test::RecordingMessageBoxes messages;
        SetupWindow window(messages, catalog.name());
        window.show();
        QVERIFY(!window.runStep(DatabaseSetup::Step::CreateZjsys));
        QCOMPARE(messages.shown, QList<Message>{stop(QStringLiteral("zjsys可能已存在 ！ "))});
        // The step returns false and shows its message, but the window stays open, which is what
        // lets the sequence carry on.
        QVERIFY(window.isVisible());
    }
};

VELK_TEST_MAIN(TestSetup)
#include "test_setup.moc"
