// What each database identity may do on PostgreSQL, tried around the client through plain libpq
// connections: the workstation's login, a member's role and the administrator's role.

#include "base/PasswordHash.h"
#include "base/ProgramConfig.h"
#include "core/AdminData.h"
#include "core/CatalogLayout.h"
#include "core/DatabaseSetup.h"
#include "core/Documents.h"
#include "core/LoginData.h"
#include "core/Members.h"
#include "core/StorageFolder.h"
#include "core/WelcomeData.h"
#include "store/Connection.h"
#include "store/Roles.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <memory>
#include <vector>

#include <unistd.h>

using namespace velk;
using test::TestSite;

namespace {

// The space and the apostrophe make the value pass two different paths: Site() must double the
// apostrophe inside an SQL literal, while Session hands the raw value to libpq as a parameter,
// where nothing is quoted. Logging in as "ws" works only if both end up with the same password.
const QString WorkstationPassword = QStringLiteral("ws pass'word");

// What a statement came to: the server's SQLSTATE when it refused, else "rows:" and the first
// column of what it returned, or "count:" and the rows it touched.
QString outcome(PGresult* res)
{
    // The result stays the caller's. Everything is copied into the returned string, so
    // Session::run() can clear the result right afterwards.
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_TUPLES_OK) {
        QStringList values;
        // Only the first column counts, trimmed because fixed-width columns come back padded with
        // blanks. Rows a and b give "rows:a,b". No row at all, one NULL and the single value of a
        // void function all give plain "rows:", so an expectation of "rows:" cannot tell these
        // apart.
        for (int i = 0; i < PQntuples(res); ++i)
            values << QString::fromUtf8(PQgetvalue(res, i, 0)).trimmed();
        return QStringLiteral("rows:") + values.join(QLatin1Char(','));
    }
    // PQcmdTuples returns an empty string for commands that count no rows, so BEGIN, COMMIT, DO,
    // SET and ALTER ROLE come out as "count:", while an INSERT of one row comes out as "count:1".
    if (status == PGRES_COMMAND_OK)
        return QStringLiteral("count:") + QString::fromUtf8(PQcmdTuples(res));
    // Expectations compare the five-character SQLSTATE and not the message, which varies with the
    // server's language. An error libpq raises itself, such as a lost connection, carries no
    // SQLSTATE field, and the outcome is then an empty string.
    return QString::fromUtf8(PQresultErrorField(res, PG_DIAG_SQLSTATE));
}

// One plain libpq session, not the client's connection code.
class Session final
{
public:
    // Splits the server setting at its first colon: "db:5433" gives host "db" and port "5433".
    // Without a colon the port is empty and libpq falls back to its default. The constructor does
    // not report a failed login; callers look at ok() before they run anything.
    Session(const ConnectionSettings& server, const QString& catalog, const QString& user,
            const QString& password)
    {
        // These byte arrays must be named locals: the value array below holds only pointers into
        // them, and they have to live until the connect call has returned.
        const QByteArray host = server.ss.section(QLatin1Char(':'), 0, 0).toUtf8();
        const QByteArray port = server.ss.section(QLatin1Char(':'), 1).toUtf8();
        const QByteArray u = user.toUtf8();
        const QByteArray p = password.toUtf8();
        const QByteArray d = catalog.toUtf8();
        // libpq reads keys and values as parallel arrays up to the null key, so an entry added to
        // one needs its partner at the same position in the other. The UTF8 client encoding lets
        // the Chinese names in the statements and results pass through toUtf8() and fromUtf8()
        // unchanged.
        const char* keys[] = {"host", "port", "user", "password", "dbname", "client_encoding", nullptr};
        const char* values[] = {host.constData(), port.constData(), u.constData(), p.constData(),
                                d.constData(),    "UTF8",           nullptr};
        // The last argument, 0, turns off expansion of the database name, so a catalog name is
        // taken literally and never parsed as a connection string. The call blocks until the login
        // is decided and returns a connection object for a refused login too, which is what lets
        // tests check for !ok() and read error().
        m_conn = PQconnectdbParams(keys, values, 0);
    }
    // Ending the session makes the server roll back a transaction left open. attacks() depends on
    // this to undo its stage and whatever its statement did. PQfinish is also needed for a
    // connection that failed, since the object still holds memory.
    ~Session() { PQfinish(m_conn); }
    // A copy would share the same PGconn, and the second destructor would finish it again. Tests
    // that pass sessions around hold them through unique_ptr instead.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // This is libpq's own view, not a question to the server. A session ended by the server still
    // reads as connected until a statement has been tried on it, so a test for a lost session must
    // call run() first.
    bool ok() const { return PQstatus(m_conn) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(m_conn)); }
    // PQexec accepts several statements separated by semicolons, runs them as one transaction
    // unless they contain their own BEGIN or COMMIT, stops at the first error and returns only the
    // last result. "SELECT velk_stage(); INSERT ...; SELECT velk_send(...)" therefore reports what
    // velk_send returned, or the SQLSTATE of whichever statement was refused first.
    QString run(const QString& sql)
    {
        PGresult* res = PQexec(m_conn, sql.toUtf8().constData());
        const QString out = outcome(res);
        PQclear(res);
        return out;
    }

private:
    PGconn* m_conn = nullptr;
};

// A site with documents in every state, the workstation login's password set on the server.
struct Site
{
    // Leaves ready false on any failure instead of asserting, because a Qt Test check in a
    // constructor could not end the calling test. Each test has to check ready itself.
    Site()
    {
        if (!site.ready)
            return;
        auto db = site.catalog.connect();
        const QString ws = Roles::workstation(site.catalog.name());
        // The chain stops at the first step that fails. It leaves 1 (李四 to 张三) and 2 (张三 to 李四)
        // unread, and 3 (李四 to 管理员), 4 (李四 to 张三) and 5 (张三 to 李四) read. The flow counter is set
        // to 5 at the end so that the next send gets 6 and does not meet a number already in the
        // table. Most expected numbers below follow from this layout.
        ready = db &&
                db->execute(QStringLiteral("ALTER ROLE \"%1\" PASSWORD '%2'")
                                .arg(ws, QString(WorkstationPassword).replace(u'\'', QStringLiteral("''"))))
                    .ok() &&
                site.addDocument(1, "李四", "张三") && site.addDocument(2, "张三", "李四") &&
                site.addDocument(3, "李四", "管理员", "y") && site.addDocument(4, "李四", "张三", "y") &&
                site.addDocument(5, "张三", "李四", "y") &&
                db->execute(QStringLiteral("UPDATE zjszk SET wjbh = 5 WHERE wjlx = ?"), {FlowNumberKey}).ok();
    }

    QString catalog() const { return site.catalog.name(); }
    // "ws" picks the workstation login; any other name is taken as a member and mapped to that
    // member's role. The session is returned even when the login was refused, so the caller checks
    // ok().
    std::unique_ptr<Session> as(const QString& who) const
    {
        // These must be the passwords the site gave its members when it was set up. A name missing
        // here is tried with an empty password.
        const QHash<QString, QString> passwords = {
            {"管理员", ProgramConfig::initialAdminPassword()}, {"张三", "1"}, {"李四", "secret"}};
        if (who == QLatin1String("ws"))
            return std::make_unique<Session>(site.catalog.settings(), catalog(),
                                             Roles::workstation(catalog()), WorkstationPassword);
        return std::make_unique<Session>(site.catalog.settings(), catalog(), Roles::member(catalog(), who),
                                         passwords.value(who));
    }
    // Every row of every table, as the owner reads it.
    QMap<QString, QStringList> tables() const
    {
        // The snapshot is keyed by table name. A table without rows gets no entry, and value() on
        // the map then yields an empty list, which is how the callers test that a table is empty.
        QMap<QString, QStringList> all;
        auto db = site.catalog.connect();
        for (const QString& table :
             Dialect::tables() + QStringList{"velk_stage", "velk_logins", Dialect::BytesTable}) {
            // Casting the whole row to text puts every column into the comparison, including ones
            // the tests do not name, and ordering by that text makes two snapshots comparable
            // whatever order the server returns the rows in.
            const Result<QueryResult> rows =
                db->query(QStringLiteral("SELECT t::text FROM %1 t ORDER BY 1").arg(table));
            for (const QVariantList& row : rows->rows)
                all[table] << row.first().toString();
            if (!rows)
                all[table] << rows.error();
        }
        return all;
    }
    // Role and catalog names stand as identifiers in ALTER, GRANT and DROP, where bound parameters
    // are not accepted, so they are quoted into the statement text.
    QString quoted(const QString& role) const { return QLatin1Char('"') + role + QLatin1Char('"'); }
    // The step from layout 3 to 4 run once more on the catalog: its statements may run again.
    Status rightsAgain() const
    {
        // Runs as the setup login. One test uses it to take back settings a role gave itself,
        // another to clear bytes that belong to no document. Both rely on the statements leaving
        // existing documents and members as they are.
        auto db = site.catalog.connect();
        return CatalogLayout::bringUp(*db, catalog(), 3, {});
    }

    // The roles under test exist only on PostgreSQL, so the backend is fixed here instead of
    // coming from a data row. The constructor body uses this member, which is complete by then.
    TestSite site{Backend::Postgres};
    bool ready = false;
};

} // namespace

// Tests fall into two groups. Some share m_site, which attacks() must leave exactly as it was;
// those that change data build their own Site, TestSite or private server. Qt Test runs the slots
// in declaration order, and theWindowsStillWorkAfterTheAttacks() has to stay last because it
// deletes every document of the shared site.
class TestRights : public QObject
{
    Q_OBJECT

    std::unique_ptr<Site> m_site;
    // Taken once in initTestCase() and compared after each row of attacks(), so a change that a
    // refused statement still managed to make is reported at the row that made it.
    QMap<QString, QStringList> m_before;

    // The roles' names of the shared site, for the statements of the tables.
    static QString role(const QString& which) { return QStringLiteral("{%1}").arg(which); }
    // Turns placeholders such as {ws} or {李四} into quoted role names of the shared catalog, and
    // {db} into its database name. Braces that match none of them stay, so the array literal '{2,
    // 3}' passes unchanged. {stage} is not handled here: attacks() fills it in before calling
    // this.
    QString resolve(QString sql) const
    {
        const QString c = m_site->catalog();
        sql.replace(role("ws"), m_site->quoted(Roles::workstation(c)));
        sql.replace(role("admins"), m_site->quoted(Roles::administrators(c)));
        sql.replace(role("members"), m_site->quoted(Roles::members(c)));
        sql.replace(role("李四"), m_site->quoted(Roles::member(c, "李四")));
        sql.replace(role("管理员"), m_site->quoted(Roles::member(c, "管理员")));
        sql.replace(role("db"), m_site->quoted(c));
        return sql;
    }

private Q_SLOTS:
    // Skipping here skips the whole class, so no later slot runs with m_site still null.
    void initTestCase()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        m_site = std::make_unique<Site>();
        // The site must be complete before the snapshot is taken, or every later comparison would
        // be made against a half-built catalog.
        QVERIFY(m_site->ready);
        m_before = m_site->tables();
        // Five rows for documents 1 to 5. Without this check an empty snapshot would make the
        // comparisons in attacks() pass without proving anything.
        QCOMPARE(m_before.value("zjsys").size(), 5);
    }

    // Everything the windows never let anybody do: refused by the server, and nothing changes.
    void attacks_data()
    {
        // Each row holds an identity, a statement and the outcome() string expected for it. That
        // is either an SQLSTATE or, where the catalog answers by filtering, "rows:" or "rows:0".
        // Both kinds count as refused, because attacks() also checks that no table changed.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // 42501 is PostgreSQL's insufficient_privilege. Expecting the exact code keeps a row from
        // passing because of a typing error in its SQL, which would give a syntax or
        // undefined-object code instead.
        const QString denied = QStringLiteral("42501");
        // 23514 is check_violation. The name comes from the title rows, but the same code is
        // expected for bytes under a number that may not be used and for a relative storage
        // folder.
        const QString noTitle = QStringLiteral("23514");
        // 22023 is invalid_parameter_value, expected where an argument lies outside the set or
        // length that is accepted: a type, an urgency or an overlong computer name.
        const QString notOffered = QStringLiteral("22023");
        // The identity becomes part of the row's tag, which keeps tags distinct when the loop
        // below adds the same statements for three identities.
        const auto row = [](const char* who, const char* name, const QString& sql, const QString& expected) {
            QTest::addRow("%s: %s", who, name) << QString::fromUtf8(who) << sql << expected;
        };
        // A send of one's own: the bytes under one's stage, then velk_send with the rest of its
        // arguments.
        const auto send = [](const char* rest) {
            // Both statements go to the server in one PQexec, so the outcome is velk_send's,
            // unless the INSERT is refused first. Only %1 is filled here. {stage} stays in the
            // text until attacks() has drawn a stage for the session that runs it.
            return QStringLiteral(
                       "INSERT INTO zjsysbz (lch, bz) VALUES ({stage}, 'x'); SELECT velk_send({stage}, %1)")
                .arg(QString::fromUtf8(rest));
        };
        // Nobody: a password hash, an object of one's own, a database, a role.
        for (const char* who : {"ws", "张三", "管理员"}) {
            // The refusal is for this column: allowed_data() shows the workstation login reading
            // yfname from the same table.
            row(who, "password hashes", "SELECT yfmm FROM yfk", denied);
            row(who, "a table", "CREATE TABLE t (i int)", denied);
            row(who, "a temporary table", "CREATE TEMP TABLE t (i int)", denied);
            // CREATE DATABASE cannot run inside a transaction block. This works as a row because
            // attacks() sends BEGIN only for statements that contain {stage}; with a BEGIN the
            // error would be another code and say nothing about the privilege.
            row(who, "a database", "CREATE DATABASE velk_attack", denied);
            row(who, "a role", "CREATE ROLE velk_attack", denied);
            row(who, "the catalog's roles widened", "ALTER ROLE {members} CREATEDB", denied);
            // Every table another send, list or login needs: no lock beyond a reader's.
            for (const char* table : {"yfk", "zjsys", "zjszk", "zjzj", "zjsysbz"}) {
                // LOCK TABLE is accepted only inside a transaction, hence the BEGIN in the
                // statement. SHARE would hold up every writer and ACCESS EXCLUSIVE the readers as
                // well. Five tables, two modes and three identities make 30 rows. The ACCESS SHARE
                // lock that any reader takes is shown as permitted in allowed_data().
                for (const char* mode : {"SHARE", "ACCESS EXCLUSIVE"})
                    row(who, qPrintable(QStringLiteral("%1 locked in %2 mode").arg(table, mode)),
                        QStringLiteral("BEGIN; LOCK TABLE %1 IN %2 MODE").arg(table, mode), denied);
            }
            // SELECT ... FOR UPDATE and FOR KEY SHARE need an UPDATE privilege besides SELECT.
            // Being refused here means that no identity can hold the rows that other sends need,
            // even where it can read them.
            row(who, "the counters' rows locked", "SELECT wjbh FROM zjszk FOR UPDATE", denied);
            row(who, "a member's row locked", "SELECT yfname FROM yfk WHERE yfname = '李四' FOR KEY SHARE",
                denied);
            row(who, "a counter drawn", "SELECT velk_draw('流程号')", denied);
            // 40000 calls are more than the 32767 at which bytesWithoutTheirRowAreRemoved() finds
            // a counter exhausted, so a single permitted statement of this kind would use up all
            // flow numbers.
            row(who, "the counters drawn dry",
                "SELECT count(velk_draw('流程号')) FROM generate_series(1, 40000)", denied);
            row(who, "the counters' holders ended", "SELECT velk_end_holders()", denied);
            row(who, "the stages swept", "SELECT velk_sweep('李四')", denied);
            row(who, "the stages read", "SELECT lch FROM velk_stage", denied);
            // 6 is the flow number the next send will get, as the site leaves the counter at 5.
            row(who, "a stage marked sent", "UPDATE velk_stage SET sent = 6", denied);
            row(who, "the logins read", "SELECT yfname FROM velk_logins", denied);
        }
        // The workstation's login: the names and nothing else.
        row("ws", "login history", "SELECT yfcs FROM yfk", denied);
        row("ws", "documents", "SELECT lch FROM zjsys", denied);
        row("ws", "counters", "SELECT wjbh FROM zjszk", denied);
        row("ws", "storage folder", "SELECT cfml FROM zjzj", denied);
        row("ws", "a stage", "SELECT velk_stage()", denied);
        // The arguments are the stage, the sender, the recipient, the type, the file name, the
        // note and the urgency. The stage need not exist for this row, because the login is
        // refused before it matters.
        row("ws", "send", "SELECT velk_send(-1, '张三', '李四', '通知', 'x', '', '一般')", denied);
        row("ws", "a document's bytes", "SELECT bz FROM zjsys_bytes", denied);
        // The code tells the reason: the workstation login has no INSERT privilege at all and gets
        // 42501, while a member inserting under a bad number has the privilege and is stopped by
        // the check with 23514.
        row("ws", "bytes stored", "INSERT INTO zjsysbz (lch, bz) VALUES (-1, 'x')", denied);
        row("ws", "rename a member", "UPDATE yfk SET yfname = 'x'", denied);
        row("ws", "add a member", "SELECT velk_add_member('王五', 'h', 'v')", denied);
        row("ws", "a member's password reset", "SELECT velk_set_password('张三', 'h', 'v')", denied);
        row("ws", "the administrator's password", "ALTER ROLE {管理员} PASSWORD 'x'", denied);
        row("ws", "a login recorded", "SELECT velk_record_login('张三', 'PC')", denied);
        row("ws", "a document marked read", "SELECT velk_mark_read(1)", denied);
        row("ws", "an inbox emptied", "SELECT velk_clear_inbox('张三')", denied);

        // A member.
        row("张三", "every document", "SELECT lch FROM zjsys ORDER BY lch", "rows:1,2,4,5");
        // Document 3 goes from 李四 to 管理员, so it concerns 张三 in neither role. Row filtering makes
        // it look absent instead of raising an error, which is why the expectation is an empty
        // result and why the list above it misses 3.
        row("张三", "another's document", "SELECT bz FROM zjsys WHERE lch = 3", "rows:");
        row("张三", "another's history", "SELECT yfcs FROM yfk WHERE yfname = '李四'", denied);
        // Two ways to another member's row, two answers: the column in yfk is refused outright,
        // while velk_member returns no row for any name but the caller's.
        row("张三", "another's row", "SELECT yfname FROM velk_member('李四')", "rows:");
        row("张三", "own hash onto the administrator",
            "UPDATE yfk SET yfmm = (SELECT yfmm FROM yfk WHERE yfname = '张三') WHERE yfname = '管理员'",
            denied);
        row("张三", "a hash onto the administrator", "UPDATE yfk SET yfmm = 'x' WHERE yfname = '管理员'",
            denied);
        // The function returns the number of rows it changed. It gives 0 for somebody else's name
        // here and 1 for the caller's own in allowed_data(), so a wrong name is no error that a
        // client would notice by itself.
        row("张三", "a hash onto the administrator, through the function",
            "SELECT velk_own_hash('管理员', 'x')", "rows:0");
        row("张三", "another's history written", "UPDATE yfk SET yfcs = 9 WHERE yfname = '李四'", denied);
        row("张三", "own history written",
            "UPDATE yfk SET yfcs = 9, yftime = '2000-01-01', yfjsj = 'x' "
            "WHERE yfname = '张三'",
            denied);
        row("张三", "another's login recorded", "SELECT velk_record_login('李四', 'PC')", "rows:0");
        // The name is the caller's own, so only the length of 256 characters can be the reason for
        // the refusal.
        row("张三", "a login under a computer name of any length",
            "SELECT velk_record_login('张三', repeat('x', 256))", notOffered);
        row("张三", "own name changed", "UPDATE yfk SET yfname = '管理员' WHERE yfname = '张三'", denied);
        row("张三", "a member added", "INSERT INTO yfk (yfname, yfmm) VALUES ('王五', 'x')", denied);
        row("张三", "a member added with a role", "SELECT velk_add_member('王五', 'h', 'v')", denied);
        row("张三", "a member deleted", "DELETE FROM yfk WHERE yfname = '李四'", denied);
        row("张三", "a member and role deleted", "SELECT velk_remove_member('李四')", denied);
        row("张三", "a document into the table",
            "INSERT INTO zjsys (lch, bt, fjr, sjr, yd, zd) VALUES (6, '6_x', '张三', '李四', 'n', 'n')",
            denied);
        row("张三", "a document from the administrator", send("'管理员', '李四', '通知', 'x', '', '一般'"),
            denied);
        // A stage is drawn for this row, but nothing is inserted under it. It differs from a valid
        // send only in the missing bytes, so a document cannot come into being before its content.
        row("张三", "a document without its bytes",
            "SELECT velk_send({stage}, '张三', '李四', '通知', 'x', '', '一般')", denied);
        // Stages are negative numbers, so -99999 has the right form but belongs to nobody. The
        // next row tries 1, a positive number that already names a document.
        row("张三", "a document under a stage never handed out",
            "SELECT velk_send(-99999, '张三', '李四', '通知', 'x', '', '一般')", denied);
        row("张三", "a document under a flow number",
            "SELECT velk_send(1, '张三', '李四', '通知', 'x', '', '一般')", denied);
        // The title: its own number, "_" and a file name, whatever the file name claims.
        row("张三", "another document's number planted in the title",
            send("'张三', '李四', '通知', '/27_report.txt', '', '一般'"), noTitle);
        // The catalog puts the number in front of the name, so this would become "6_C:report.txt".
        // The row above would become "6_/27_report.txt", whose last path component reads as a file
        // of document 27. Separators and drive colons are refused because a client uses the title
        // as a file name.
        row("张三", "a title with a drive", send("'张三', '李四', '通知', 'C:report.txt', '', '一般'"),
            noTitle);
        // The doubled backslash is C++ escaping; the server receives a\b.txt. Backslashes separate
        // folders on Windows, so they are refused on a server of any platform.
        row("张三", "a title with a folder", send("'张三', '李四', '通知', 'a\\b.txt', '', '一般'"), noTitle);
        // The argument text is spliced in as SQL, so it may be an expression: the server joins the
        // parts around a line feed before velk_send sees the name.
        row("张三", "a title with a control character",
            send("'张三', '李四', '通知', 'a' || chr(10) || 'b.txt', '', '一般'"), noTitle);
        row("张三", "an empty file name", send("'张三', '李四', '通知', '', '', '一般'"), noTitle);
        // A missing file name is answered with the title's code, 23514, whereas a missing note
        // further down gives 23502, not_null_violation.
        row("张三", "no file name", send("'张三', '李四', '通知', NULL, '', '一般'"), noTitle);
        // What the windows offer, and nothing else.
        row("张三", "the flow counter as a type", send("'张三', '李四', '流程号', 'x', '', '一般'"),
            notOffered);
        // This type has no counter in zjszk. 流程号 in the row above does have one, in the same table
        // and column as the types, so it takes an explicit refusal to keep a send from drawing the
        // flow counter as its type number.
        row("张三", "a type of one's own", send("'张三', '李四', '公告', 'x', '', '一般'"), notOffered);
        row("张三", "no type", send("'张三', '李四', NULL, 'x', '', '一般'"), notOffered);
        row("张三", "an urgency of one's own", send("'张三', '李四', '通知', 'x', '', '特急'"), notOffered);
        row("张三", "no urgency", send("'张三', '李四', '通知', 'x', '', NULL"), notOffered);
        row("张三", "no note", send("'张三', '李四', '通知', 'x', NULL, '一般'"), QStringLiteral("23502"));
        // Refused as the client reads a member gone.
        row("张三", "a recipient who is no member", send("'张三', '王五', '通知', 'x', '', '一般'"),
            QStringLiteral("23503"));
        row("张三", "the bytes of a received document", "UPDATE zjsys SET bz = 'evil' WHERE lch = 1", denied);
        row("张三", "the bytes of a sent document", "UPDATE zjsys SET bz = 'evil' WHERE lch = 2", denied);
        // Bytes are read through zjsys_bytes, which hides those of documents that do not concern
        // the caller. The table zjsysbz behind it would show numbers without that filter and is
        // refused even for reading lch.
        row("张三", "another's bytes", "SELECT bz FROM zjsys_bytes WHERE lch = 3", "rows:");
        row("张三", "the bytes read past their rows", "SELECT lch FROM zjsysbz", denied);
        row("张三", "the bytes rewritten", "UPDATE zjsysbz SET bz = 'evil'", denied);
        row("张三", "the bytes deleted", "DELETE FROM zjsysbz", denied);
        // Refused by the bytes' check constraint.
        row("张三", "bytes under a stage never handed out",
            "INSERT INTO zjsysbz (lch, bz) VALUES (-99999, 'x')", noTitle);
        // 6 is the next flow number. Bytes placed there in advance would already lie under the
        // number when some other member's send received it. Members do hold INSERT on this table,
        // which they need for their stages, so only the check can refuse this.
        row("张三", "bytes under a flow number not drawn", "INSERT INTO zjsysbz (lch, bz) VALUES (6, 'x')",
            noTitle);
        row("张三", "bytes under a flow number already used", "INSERT INTO zjsysbz (lch, bz) VALUES (1, 'x')",
            noTitle);
        row("张三", "a document readdressed", "UPDATE zjsys SET sjr = '张三' WHERE lch = 3", denied);
        row("张三", "a read document unread again", "UPDATE zjsys SET yd = 'n' WHERE lch = 4", denied);
        // Tries the change in two steps, in case a rule compares only the old value 'y' with the
        // new value and lets NULL through. The first of the two updates is already refused.
        row("张三", "a read document unread again through NULL",
            "UPDATE zjsys SET yd = NULL WHERE lch = 4; UPDATE zjsys SET yd = 'n' WHERE lch = 4", denied);
        // Document 2 was sent by 张三 to 李四, so only its recipient may mark it read. A sender able
        // to do so could make it look as if the document had been seen.
        row("张三", "a sent document marked read", "SELECT velk_mark_read(2)", "rows:0");
        row("张三", "another's document announced", "SELECT velk_mark_announced('李四', '{2, 3}')", "rows:0");
        row("张三", "another's document deleted", "SELECT velk_delete(3)", "rows:0");
        row("张三", "another's inbox emptied", "SELECT velk_clear_inbox('李四')", "rows:0");
        row("张三", "a document deleted in the table", "DELETE FROM zjsys WHERE lch = 1", denied);
        // Document 5 is 张三's own, but it has been read, and reading ends the right to withdraw.
        // Document 1 in the next row is unread but was sent by 李四. Both conditions have to hold,
        // and either failing gives 0.
        row("张三", "a sent document withdrawn once read", "SELECT velk_withdraw(5)", "rows:0");
        row("张三", "another's document withdrawn", "SELECT velk_withdraw(1)", "rows:0");
        row("张三", "another's outbox withdrawn", "SELECT velk_withdraw_all('李四')", "rows:0");
        row("张三", "documents purged", "SELECT velk_purge('2100-01-01')", denied);
        row("张三", "the counters emptied", "DELETE FROM zjszk", denied);
        row("张三", "the counters truncated", "TRUNCATE zjszk", denied);
        row("张三", "a counter set", "UPDATE zjszk SET wjbh = 0", denied);
        row("张三", "a counter added", "INSERT INTO zjszk (wjlx, wjbh) VALUES ('x', 0)", denied);
        // 42883 is undefined_function: the catalog has no velk_advance at all, which is a stronger
        // answer than a refusal.
        row("张三", "a counter drawn by the earlier step", "SELECT velk_advance('流程号')",
            QStringLiteral("42883"));
        row("张三", "the workstation login's password", "ALTER ROLE {ws} PASSWORD 'x'", denied);
        row("张三", "another's password", "ALTER ROLE {李四} PASSWORD 'x'", denied);
        row("张三", "the administrator's group", "GRANT {admins} TO CURRENT_USER", denied);
        row("张三", "a relative storage folder", "INSERT INTO zjzj (cfml) VALUES ('.config/autostart')",
            denied);
        row("张三", "the storage folder set", "SELECT velk_set_folder('/tmp')", denied);
        row("张三", "the storage folder emptied", "TRUNCATE zjzj", denied);
        // A function in public that names the administrator could be picked up by code that asks
        // who the caller is. The refusal concerns creating objects in that schema, whatever the
        // body does.
        row("张三", "a function",
            "CREATE FUNCTION public.velk_me() RETURNS bpchar LANGUAGE sql AS "
            "$$ SELECT '管理员'::bpchar $$",
            denied);
        // Altering a table takes its owner, and no role tried here owns one;
        // onlyTheSetupLoginOwns() checks the ownership itself.
        row("张三", "row security off", "ALTER TABLE zjsys DISABLE ROW LEVEL SECURITY", denied);

        // The administrator: members, the folder and purging, and no more.
        row("管理员", "a member's hash", "UPDATE yfk SET yfmm = 'x' WHERE yfname = '张三'", denied);
        // The administrator gets no exception in this function: it changes the caller's own hash
        // only. Resetting another member's password goes through velk_set_password, which sets the
        // role's password as well.
        row("管理员", "a member's hash, through the member's function", "SELECT velk_own_hash('张三', 'x')",
            "rows:0");
        row("管理员", "a document from another", send("'李四', '张三', '通知', 'x', '', '一般'"), denied);
        row("管理员", "the bytes of a document", "UPDATE zjsys SET bz = 'evil' WHERE lch = 1", denied);
        row("管理员", "the bytes rewritten", "UPDATE zjsysbz SET bz = 'evil'", denied);
        row("管理员", "a counter set", "UPDATE zjszk SET wjbh = 0", denied);
        row("管理员", "a document deleted in the table", "DELETE FROM zjsys WHERE lch = 1", denied);
        row("管理员", "another's document withdrawn", "SELECT velk_withdraw(1)", "rows:0");
        row("管理员", "the storage folder in the table", "INSERT INTO zjzj (cfml) VALUES ('/tmp')", denied);
        // The code is check_violation again, expected here for the folder's path. The
        // administrator may call the function, as allowed_data() shows with /srv/公文, so the value
        // is what is refused.
        row("管理员", "a relative storage folder", "SELECT velk_set_folder('.config/autostart')", noTitle);
        row("管理员", "no storage folder", "SELECT velk_set_folder(NULL)", QStringLiteral("23502"));
        // The function is open to the administrator for other members, but not for this name, so a
        // catalog cannot lose its last administrator through it.
        row("管理员", "the administrator deleted", "SELECT velk_remove_member('管理员')", denied);
        row("管理员", "a member's role dropped", "DROP ROLE {李四}", denied);
        row("管理员", "a member's password", "ALTER ROLE {李四} PASSWORD 'x'", denied);
        row("管理员", "the workstation login's password", "ALTER ROLE {ws} PASSWORD 'x'", denied);
        // Ownership of the database would bring rights that no grant or policy in the tables could
        // take back.
        row("管理员", "the catalog's owner", "ALTER DATABASE {db} OWNER TO CURRENT_USER", denied);
    }
    void attacks()
    {
        // The session lives in a block of its own. It must be closed, and its transaction rolled
        // back, before the tables are read again for the comparison.
        QFETCH(QString, who);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        {
            std::unique_ptr<Session> session = m_site->as(who);
            QVERIFY2(session->ok(), qPrintable(session->error()));
            // A stage of the attacker's own where the statement needs one, in a transaction that
            // the session's end takes back with whatever the statement did.
            if (sql.contains(QStringLiteral("{stage}"))) {
                // The transaction must begin before the stage is drawn; otherwise the stage would
                // be committed and show up as a changed velk_stage for this row and every later
                // one.
                QCOMPARE(session->run("BEGIN"), QStringLiteral("count:"));
                // mid(5) cuts off the five characters of "rows:", so "rows:-1" leaves "-1". Every
                // occurrence is replaced, since both the INSERT and the velk_send call name the
                // stage.
                sql.replace(QStringLiteral("{stage}"), session->run("SELECT velk_stage()").mid(5));
            }
            QCOMPARE(session->run(resolve(sql)), expected);
        }
        // The comparison is needed even though the outcome was right: a "rows:0" is only the
        // function's own claim. The table names come from the earlier snapshot, so the message
        // points at the row of data that changed something.
        const QMap<QString, QStringList> after = m_site->tables();
        for (auto it = m_before.cbegin(); it != m_before.cend(); ++it)
            QCOMPARE(after.value(it.key()), it.value());
    }

    // The rows of a fresh site that each identity may still change, each with what it changes.
    void allowed_data()
    {
        // Each row runs on a fresh Site, so rows do not build on each other and their numbers can
        // be read straight from documents 1 to 5 and the flow counter at 5.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // The statement reports only what the identity was told. The check, run with the owner's
        // full view, shows the effect, including on rows hidden from that identity.
        QTest::addColumn<QString>("check"); // run as the owner afterwards
        QTest::addColumn<QString>("checked");
        const auto row = [](const char* who, const char* name, const char* sql, const char* expected,
                            const char* check, const char* checked) {
            QTest::addRow("%s: %s", who, name)
                << QString::fromUtf8(who) << QString::fromUtf8(sql) << QString::fromUtf8(expected)
                << QString::fromUtf8(check) << QString::fromUtf8(checked);
        };
        row("ws", "the names", "SELECT yfname FROM yfk ORDER BY yfname", "rows:张三,李四,管理员",
            "SELECT count(*) FROM yfk", "rows:3");
        row("张三", "own inbox marked read", "SELECT velk_mark_read(1)", "rows:1",
            "SELECT yd FROM zjsys WHERE lch = 1", "rows:y");
        // Marking a document that is already read still counts 1, so opening it a second time is
        // not mistaken for a document that has gone.
        row("张三", "a read document read again", "SELECT velk_mark_read(4)", "rows:1",
            "SELECT yd FROM zjsys WHERE lch = 4", "rows:y");
        // All four numbers are offered, but only 1 is both addressed to 张三 and unread: 2 goes to
        // 李四, 3 to 管理员, and 4 has been read. The count and the check both confirm that the others
        // were passed over without an error.
        row("张三", "own inbox marked announced", "SELECT velk_mark_announced('张三', '{1, 2, 3, 4}')",
            "rows:1", "SELECT lch FROM zjsys WHERE zd = 'y' ORDER BY lch", "rows:1");
        row("张三", "a received document deleted", "SELECT velk_delete(4)", "rows:1",
            "SELECT lch FROM zjsys ORDER BY lch", "rows:1,2,3,5");
        // The inbox of 张三 is documents 1 and 4. 2 and 5 were sent by that member and stay, as does
        // 3, which belongs to others.
        row("张三", "own inbox emptied", "SELECT velk_clear_inbox('张三')", "rows:2",
            "SELECT lch FROM zjsys ORDER BY lch", "rows:2,3,5");
        row("张三", "an unread sent document withdrawn", "SELECT velk_withdraw(2)", "rows:1",
            "SELECT lch FROM zjsys ORDER BY lch", "rows:1,3,4,5");
        // 张三 sent 2 and 5; 5 has been read and survives, so one document goes and 1, 3, 4 and 5
        // remain.
        row("张三", "own outbox withdrawn", "SELECT velk_withdraw_all('张三')", "rows:1",
            "SELECT lch FROM zjsys ORDER BY lch", "rows:1,3,4,5");
        // The literal -1 works because the first stage of a fresh site is -1. The check reads the
        // finished row back in one string: the number 6 stands before the file name, 会议记录1 is the
        // type followed by its own counter, both flags start as n, and the bytes that were stored
        // under -1 are now found under 6.
        row("张三", "a document sent",
            "SELECT velk_stage(); INSERT INTO zjsysbz (lch, bz) VALUES (-1, 'abc'); "
            "SELECT velk_send(-1, '张三', '李四', '会议记录', '报告.doc', '请阅', '加急')",
            "rows:6",
            "SELECT lx || ',' || bt || ',' || sm || ',' || fjr || ',' || sjr || ',' || wjlx || ',' || hj || "
            "',' "
            "|| yd || ',' || zd || ',' || (rq > LOCALTIMESTAMP - interval '5 minutes')::text || ',' || "
            "encode(b.bz, 'escape') FROM zjsys JOIN zjsys_bytes b USING (lch) WHERE lch = 6",
            "rows:发件箱,6_报告.doc,请阅,张三,李四,会议记录1,加急,n,n,true,abc");
        // A send advances two counters: the flow number from 5 to 6 and the type's own from 0 to
        // 1. The other types stay at 0, which the condition wjbh > 0 leaves out.
        row("张三", "a send's numbers drawn with it",
            "SELECT velk_stage(); INSERT INTO zjsysbz (lch, bz) VALUES (-1, 'abc'); "
            "SELECT velk_send(-1, '张三', '李四', '通知', 'x', '', '一般')",
            "rows:6", "SELECT wjlx::text || wjbh FROM zjszk WHERE wjbh > 0 ORDER BY 1", "rows:流程号6,通知1");
        row("张三", "a send's stage gone with it",
            "SELECT velk_stage(); INSERT INTO zjsysbz (lch, bz) VALUES (-1, 'abc'); "
            "SELECT velk_send(-1, '张三', '李四', '通知', 'x', '', '一般')",
            "rows:6", "SELECT count(*) FROM velk_stage", "rows:0");
        // The send and the withdrawal share one PQexec, so the "rows:1" is the withdrawal's. The
        // table of bytes is empty afterwards because the site's own five documents keep theirs in
        // zjsys.
        row("张三", "a withdrawn document's bytes gone with it",
            "SELECT velk_stage(); INSERT INTO zjsysbz (lch, bz) VALUES (-1, 'xyz'); "
            "SELECT velk_send(-1, '张三', '李四', '通知', 'x', '', '一般'); SELECT velk_withdraw(6)",
            "rows:1", "SELECT count(*) FROM zjsysbz", "rows:0");
        // velk_unstage returns nothing, which reads as "rows:" whether or not it removed
        // something. Only the check shows that the bytes went with the stage.
        row("张三", "own stage dropped",
            "SELECT velk_stage(); INSERT INTO zjsysbz (lch, bz) VALUES (-1, 'x'); "
            "SELECT velk_unstage(-1)",
            "rows:", "SELECT count(*) FROM zjsysbz", "rows:0");
        // The view covers both places where bytes may lie: here the document's own row, and
        // zjsysbz for documents stored by velk_send.
        row("张三", "a received document's bytes, kept in its row",
            "SELECT encode(bz, 'escape') FROM zjsys_bytes WHERE lch = 1", "rows:x",
            "SELECT count(*) FROM zjsys", "rows:5");
        // The result shown is the second call's 0. The check explains it: the count is 1 and the
        // computer is still PC, so the repeated call changed neither.
        row("张三", "own login, once per session",
            "SELECT velk_record_login('张三', 'PC'); SELECT velk_record_login('张三', 'PC2')", "rows:0",
            "SELECT yfcs::text || yfjsj || (yftime > LOCALTIMESTAMP - interval '5 minutes')::text FROM yfk "
            "WHERE yfname = '张三'",
            "rows:1PCtrue");
        row("张三", "own password hash", "SELECT velk_own_hash('张三', 'h')", "rows:1",
            "SELECT yfmm FROM yfk WHERE yfname = '张三'", "rows:h");
        row("张三", "own row read", "SELECT yfcs FROM velk_member('张三')", "rows:0",
            "SELECT count(*) FROM yfk", "rows:3");
        // The query joins the two tables without a condition, so the count is a product: 12
        // counters times one folder row is 12. An empty or unreadable folder table would not give
        // that number.
        row("张三", "the counters and the folder read", "SELECT count(*) FROM zjszk, zjzj", "rows:12",
            "SELECT count(*) FROM zjszk", "rows:12");
        row("张三", "a reader's lock", "BEGIN; LOCK TABLE zjsys, zjszk, zjzj IN ACCESS SHARE MODE; COMMIT",
            "count:", "SELECT count(*) FROM zjsys", "rows:5");
        row("管理员", "every document", "SELECT lch FROM zjsys ORDER BY lch", "rows:1,2,3,4,5",
            "SELECT count(*) FROM zjsys", "rows:5");
        // Only the second deletion's count is returned; that both worked shows in the remaining 2,
        // 3 and 4. The administrator is party to neither document.
        row("管理员", "any document deleted", "SELECT velk_delete(1); SELECT velk_delete(5)", "rows:1",
            "SELECT lch FROM zjsys ORDER BY lch", "rows:2,3,4");
        // Documents 1 and 2 are dated before 08:03 and document 3 is not, so two go. Whether a
        // document has been read plays no part, since both of these are unread.
        row("管理员", "documents purged by age", "SELECT velk_purge('2026-12-01 08:03')", "rows:2",
            "SELECT lch FROM zjsys ORDER BY lch", "rows:3,4,5");
        row("管理员", "the member list", "SELECT yfcs FROM yfk ORDER BY yfname", "rows:0,0,0",
            "SELECT count(*) FROM yfk", "rows:3");
        row("管理员", "the storage folder set", "SELECT velk_set_folder('/srv/公文')", "rows:1",
            "SELECT cfml FROM zjzj", "rows:/srv/公文");
        row("管理员", "a member and its role deleted", "SELECT velk_remove_member('李四')", "rows:t",
            "SELECT count(*) FROM yfk WHERE yfname = '李四'", "rows:0");
        row("管理员", "nobody of that name deleted", "SELECT velk_remove_member('王五')", "rows:f",
            "SELECT count(*) FROM yfk", "rows:3");
        row("管理员", "a member's password reset", "SELECT velk_set_password('李四', 'h', 'v')", "rows:t",
            "SELECT yfmm FROM yfk WHERE yfname = '李四'", "rows:h");
        // No role may appear for a name without a member. Roles are listed for the whole server,
        // so the check has to ask for this catalog's prefix, which allowed() puts in.
        row("管理员", "nobody of that name's password reset", "SELECT velk_set_password('王五', 'h', 'v')",
            "rows:f", "SELECT count(*) FROM pg_roles WHERE rolname = '{prefix}王五'", "rows:0");
    }
    void allowed()
    {
        QFETCH(QString, who);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QFETCH(QString, check);
        QFETCH(QString, checked);
        // A new site for each row costs time, but a row may commit its changes, and the literal
        // stage -1 and flow number 6 need an untouched catalog.
        Site site;
        QVERIFY(site.ready);
        {
            // Closing the session before the check makes sure that the owner reads only what was
            // committed.
            std::unique_ptr<Session> session = site.as(who);
            QVERIFY2(session->ok(), qPrintable(session->error()));
            QCOMPARE(session->run(sql), expected);
        }
        auto db = site.site.catalog.connect();
        // Roles belong to the whole server, where other tests' catalogs have members too.
        check.replace(QStringLiteral("{prefix}"), Roles::memberPrefix(site.catalog()));
        const Result<QueryResult> r = db->query(check);
        QVERIFY2(r, qPrintable(r.error()));
        // Rebuilds the format of outcome() from the client's own query result, with the same
        // trimming, so that both expectation columns are written alike.
        QStringList values;
        for (const QVariantList& row : r->rows)
            values << row.first().toString().trimmed();
        QCOMPARE(QStringLiteral("rows:") + values.join(u','), checked);
    }

    // Nothing in the catalog belongs to anybody but the login that set it up, and none of its
    // roles may create a database or a role.
    void onlyTheSetupLoginOwns()
    {
        auto db = m_site->site.catalog.connect();
        // UNION removes duplicates across the relations, the functions and the database itself.
        // One owner everywhere therefore gives exactly one row, and a second owner of any single
        // object would add another.
        const Result<QueryResult> owners = db->query(
            "SELECT DISTINCT pg_get_userbyid(relowner)::text FROM pg_class c JOIN pg_namespace n "
            "ON n.oid = c.relnamespace WHERE n.nspname = 'public' UNION SELECT DISTINCT "
            "pg_get_userbyid(proowner)::text FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
            "WHERE n.nspname = 'public' UNION SELECT pg_get_userbyid(datdba)::text FROM pg_database "
            "WHERE datname = current_database()");
        QVERIFY(owners);
        QCOMPARE(owners->rowCount(), 1);
        QCOMPARE(owners->rows.first().first().toString(), m_site->site.catalog.settings().cc);
        // Joins the four powers that would let a role get round the grants into one boolean:
        // superuser, creating databases, creating roles and bypassing row security. The trailing
        // underscore in the prefix belongs to the role names.
        const Result<QueryResult> roles = db->query(
            "SELECT rolname::text, rolsuper OR rolcreatedb OR rolcreaterole OR rolbypassrls, rolcanlogin, "
            "rolconnlimit FROM pg_roles WHERE starts_with(rolname, ?) ORDER BY rolname",
            {m_site->catalog() + u'_'});
        QStringList names;
        for (const QVariantList& row : roles->rows) {
            names << row.at(0).toString();
            QVERIFY2(!row.at(1).toBool(), qPrintable(row.at(0).toString()));
            // Every login has its ceiling of sessions: the setup's defaults here.
            if (row.at(2).toBool())
                QCOMPARE(row.at(3).toInt(), row.at(0).toString() == Roles::workstation(m_site->catalog())
                                                ? ProgramConfig::workstationConnections()
                                                : ProgramConfig::memberConnections());
        }
        const QString c = m_site->catalog();
        // The full list is compared, so a role left over or missing shows up too: two groups that
        // cannot log in, three members and the workstation login.
        QCOMPARE(names,
                 (QStringList{Roles::administrators(c), Roles::member(c, "张三"), Roles::member(c, "李四"),
                              Roles::member(c, "管理员"), Roles::members(c), Roles::workstation(c)}));
    }

    // Members and their roles come and go together; a catalog's drop takes its roles along.
    void rolesFollowTheMembers()
    {
        // Kept outside the block because the site drops its catalog when it goes out of scope, and
        // the last query still needs the name to look for remaining roles.
        QString catalogName;
        {
            TestSite site(Backend::Postgres);
            QVERIFY(site.ready);
            catalogName = site.catalog.name();
            const Members members(site.catalog.settings(), catalogName);
            // The blanks around the name are dropped before it is stored: the role is looked up
            // below as 王五, and adding the bare name again counts as a duplicate.
            QVERIFY(members.add(" 王五 ", ProgramConfig::initialPassword()));
            const QString role = Roles::member(catalogName, "王五");
            Session fresh(site.catalog.settings(), catalogName, role, ProgramConfig::initialPassword());
            QVERIFY2(fresh.ok(), qPrintable(fresh.error()));
            // A plain member, not an administrator.
            QCOMPARE(fresh.run("SELECT velk_admin()::text"), QStringLiteral("rows:false"));
            QCOMPARE(fresh.run("SELECT count(*) FROM zjzj"), QStringLiteral("rows:1"));
            QCOMPARE(members.add("王五", "x").kind(), ErrorKind::Duplicate);
            QVERIFY(members.remove("王五"));
            // Uses the same password that worked above, so the refusal can only come from the role
            // being gone. The session opened earlier says nothing about this, since a login is
            // checked only when it starts.
            Session gone(site.catalog.settings(), catalogName, role, ProgramConfig::initialPassword());
            QVERIFY(!gone.ok());
            auto db = site.catalog.connect();
            QCOMPARE(db->query("SELECT count(*) FROM pg_roles WHERE rolname = ?", {role})
                         ->rows.first()
                         .first()
                         .toInt(),
                     0);
        }
        // Connects to the postgres database because the site's own no longer exists. Roles belong
        // to the server and not to a database, so dropping the catalog alone would leave them
        // behind.
        auto server = Connection::open(test::postgresSettings(), QStringLiteral("postgres"));
        QVERIFY(server);
        QCOMPARE(
            server.value()
                ->query("SELECT count(*) FROM pg_roles WHERE starts_with(rolname, ?)", {catalogName + u'_'})
                ->rows.first()
                .first()
                .toInt(),
            0);
    }

    // The login: the server's answer to the member's own role decides.
    void loginThroughTheMembersRole()
    {
        TestSite site(Backend::Postgres);
        QVERIFY(site.ready);
        RunValues run;
        run.settings = site.catalog.settings();
        run.catalog = site.catalog.name();
        // A wrong password must leave the run's settings as they were, so that the user can try
        // again with the workstation's login. Only a match replaces them with the member's role
        // and its trimmed password.
        QVERIFY(LoginData::logIn(run, "李四", "wrong") == LoginData::Verdict::Mismatch);
        QCOMPARE(run.settings, site.catalog.settings());
        QVERIFY(LoginData::logIn(run, "李四", "  secret ") == LoginData::Verdict::Match);
        QCOMPARE(run.settings.cc, Roles::member(run.catalog, "李四"));
        QCOMPARE(run.settings.mm, QStringLiteral("secret"));

        // The password changes for the role and in yfk at once; the run keeps working.
        run.yfnam = "李四";
        const QString hashBefore =
            site.catalog.connect()->query("SELECT yfmm FROM yfk WHERE yfname = '李四'")->text(0, "yfmm");
        // The order of the checks is fixed by the next two calls: a wrong current password is
        // reported even when the new ones differ, and the mismatch appears only once the current
        // password is right.
        QCOMPARE(Members(run.settings, run.catalog).changePassword("李四", "wrong", "n", "n").kind(),
                 ErrorKind::WrongPassword);
        QCOMPARE(Members(run.settings, run.catalog).changePassword("李四", "wrong", "n", "m").kind(),
                 ErrorKind::WrongPassword);
        QCOMPARE(Members(run.settings, run.catalog).changePassword("李四", "secret", "n", "m").kind(),
                 ErrorKind::PasswordMismatch);
        // Blanks are trimmed from all three entries. The run's settings must take the new password
        // in the same step, because the run opens its later connections with them; the next lines
        // prove this with a fresh connection.
        QVERIFY(AdminData::changePassword(run, " secret ", " n3w ", "n3w"));
        QCOMPARE(run.settings.mm, QStringLiteral("n3w"));
        QVERIFY(Connection::open(run.settings, run.catalog));
        QVERIFY(
            site.catalog.connect()->query("SELECT yfmm FROM yfk WHERE yfname = '李四'")->text(0, "yfmm") !=
            hashBefore);
        RunValues again;
        again.settings = site.catalog.settings();
        again.catalog = run.catalog;
        QVERIFY(LoginData::logIn(again, "李四", "secret") == LoginData::Verdict::Mismatch);
        QVERIFY(LoginData::logIn(again, "李四", "n3w") == LoginData::Verdict::Match);

        // A member deleted while the login window is open: no login, however the row went.
        RunValues ws;
        // Two ways for a member to go: Members::remove takes the role too, while the plain DELETE
        // leaves a role whose password is still right. Both must end in MemberGone, so the login
        // cannot rest on the server accepting the password alone.
        ws.settings = site.catalog.settings();
        ws.catalog = run.catalog;
        QVERIFY(Members(ws.settings, ws.catalog).remove("张三"));
        QCOMPARE(LoginData::logIn(ws, "张三", "1").kind(), ErrorKind::MemberGone);
        QVERIFY(site.catalog.connect()->execute("DELETE FROM yfk WHERE yfname = '管理员'"));
        QCOMPARE(LoginData::logIn(ws, "管理员", ProgramConfig::initialAdminPassword()).kind(),
                 ErrorKind::MemberGone);
        QCOMPARE(ws.settings, site.catalog.settings());
    }

    // The deployment's answer to a workstation login whose password was changed from outside: on
    // a server of its own, pg_hba.conf trusts that login for its catalog, as the README writes it.
    void aChangedWorkstationPasswordLocksNobodyOut()
    {
        // trust() changes how the whole server authenticates, which other tests on the shared
        // server must not see.
        const test::PrivateServer server;
        QVERIFY(server.ready());
        const ConnectionSettings setup = server.settings;
        const QString catalog = DefaultCatalog;
        const QString ws = Roles::workstation(catalog);
        QVERIFY(DatabaseSetup(setup, catalog).runAll([](const Message&) {}));
        QVERIFY(Members(setup, catalog).add("李四", "secret"));
        // The setup chose a password of its own for this login; setting a known one gives the test
        // something to change and to store. This has to come before the login is tried below.
        QVERIFY(Connection::open(setup, catalog)
                    .value()
                    ->execute(QStringLiteral("ALTER ROLE \"%1\" PASSWORD 'old'").arg(ws)));
        QVERIFY(server.trust(catalog, ws));

        // Whoever unsealed the stored login changes its password, as PostgreSQL lets every role.
        {
            Session attacker(setup, catalog, ws, QStringLiteral("old"));
            QVERIFY2(attacker.ok(), qPrintable(attacker.error()));
            // PostgreSQL lets a role change its own password without any grant, so the catalog's
            // rights cannot prevent this. The test therefore shows that it does no lasting harm.
            QCOMPARE(attacker.run(QStringLiteral("ALTER ROLE CURRENT_USER PASSWORD 'x'")),
                     QStringLiteral("count:"));
        }
        // It did change: outside the trusted catalog the old password no longer opens anything.
        QVERIFY(!Session(setup, QStringLiteral("postgres"), ws, QStringLiteral("old")).ok());
        // Both checks go to the postgres database on purpose: in the catalog the login is trusted
        // and any password would open it, so success there would show nothing about which one is
        // current.
        QVERIFY(Session(setup, QStringLiteral("postgres"), ws, QStringLiteral("x")).ok());

        // Every workstation, still holding the old password, loads the login window's names.
        QVERIFY(SettingsKey::write({setup.ss, ws, QStringLiteral("old")}));
        // Only the catalog is set. The server and the login come from the stored settings just
        // written, as on a real workstation, with the outdated password.
        RunValues run;
        run.catalog = catalog;
        QStringList names;
        QVERIFY(LoginData::load(run, names));
        // The names' column is of fixed width; the window shows them trimmed.
        for (QString& name : names)
            name = name.trimmed();
        names.sort();
        QCOMPARE(names, QStringList({"李四", "管理员"}));
        // The login still opens nothing but the names.
        Session workstation(setup, catalog, ws, QStringLiteral("old"));
        // Trusting the login widens who can connect but not what the connection may do: the four
        // reads give 42501, just as they do for a login with a password.
        QVERIFY2(workstation.ok(), qPrintable(workstation.error()));
        for (const char* sql : {"SELECT yfmm FROM yfk", "SELECT COUNT(*) FROM zjsys",
                                "SELECT COUNT(*) FROM zjszk", "SELECT COUNT(*) FROM zjzj"})
            QCOMPARE(workstation.run(QString::fromUtf8(sql)), QStringLiteral("42501"));
        // And a member logs in through its own role.
        QVERIFY(LoginData::logIn(run, "李四", "secret") == LoginData::Verdict::Match);
        QCOMPARE(run.settings.cc, Roles::member(catalog, "李四"));
    }

    // A member's send keeps its sender and its recipient from being deleted until it ends, though
    // the member may not lock either row itself.
    void aSendKeepsBothMembersUntilItEnds()
    {
        Site site;
        QVERIFY(site.ready);
        std::unique_ptr<Session> sender = site.as("张三");
        QVERIFY2(sender->ok(), qPrintable(sender->error()));
        const ConnectionSettings owner = site.site.catalog.settings();
        // Logs in as the owner, who has every right to delete members. What stops the deletion can
        // then only be a lock held by the send.
        Session other(owner, site.catalog(), owner.cc, owner.mm);
        QVERIFY2(other.ok(), qPrintable(other.error()));
        // Keeps the send open across several calls. Without it each run() would commit on its own
        // and release the rows at once.
        QCOMPARE(sender->run("BEGIN"), QStringLiteral("count:"));
        QCOMPARE(sender->run("SELECT velk_stage()"), QStringLiteral("rows:-1"));
        QCOMPARE(sender->run("INSERT INTO zjsysbz (lch, bz) VALUES (-1, 'a')"), QStringLiteral("count:1"));
        QCOMPARE(sender->run("SELECT velk_send(-1, '张三', '李四', '通知', 'x', '', '一般')"),
                 QStringLiteral("rows:6"));
        // The test runs in one thread, and the COMMIT comes after the deletions; without a limit
        // the DELETE would wait for ever. With it the wait ends in 55P03, lock_not_available,
        // which proves that a lock was there.
        QCOMPARE(other.run("SET lock_timeout = '300ms'"), QStringLiteral("count:"));
        for (const char* member : {"李四", "张三"})
            QCOMPARE(
                other.run(
                    QStringLiteral("DELETE FROM yfk WHERE yfname = '%1'").arg(QString::fromUtf8(member))),
                QStringLiteral("55P03"));
        QCOMPARE(sender->run("COMMIT"), QStringLiteral("count:"));
        // The same DELETE now succeeds, so the protection lasts no longer than the send. The
        // document keeps its recipient's name although the member is gone.
        QCOMPARE(other.run("DELETE FROM yfk WHERE yfname = '李四'"), QStringLiteral("count:1"));
        QCOMPARE(other.run("SELECT sjr FROM zjsys WHERE lch = 6"), QStringLiteral("rows:李四"));
    }

    // Bytes go in only under a stage of their sender's: another member can neither fill it, send
    // it nor drop it, and the one who asked for it still sends under it.
    void bytesOnlyUnderOnesOwnStage()
    {
        Site site;
        QVERIFY(site.ready);
        std::unique_ptr<Session> drawer = site.as("李四");
        std::unique_ptr<Session> other = site.as("张三");
        QVERIFY2(drawer->ok() && other->ok(), qPrintable(drawer->error() + other->error()));
        // No BEGIN here: each run() commits, so the other session sees this stage and is refused
        // for not owning it rather than for not finding it.
        QCOMPARE(drawer->run("SELECT velk_stage()"), QStringLiteral("rows:-1"));
        QCOMPARE(other->run("INSERT INTO zjsysbz (lch, bz) VALUES (-1, 'taken')"), QStringLiteral("23514"));
        QCOMPARE(drawer->run("INSERT INTO zjsysbz (lch, bz) VALUES (-1, 'mine')"), QStringLiteral("count:1"));
        QCOMPARE(other->run("SELECT velk_send(-1, '张三', '李四', '通知', 'x', '', '一般')"),
                 QStringLiteral("42501"));
        // Dropping somebody else's stage reports nothing, exactly like a success. That it had no
        // effect is shown by the next two lines, where the owner still sends under -1 and the
        // recipient reads "mine".
        QCOMPARE(other->run("SELECT velk_unstage(-1)"), QStringLiteral("rows:"));
        QCOMPARE(drawer->run("SELECT velk_send(-1, '李四', '张三', '通知', 'x', '', '一般')"),
                 QStringLiteral("rows:6"));
        QCOMPARE(other->run("SELECT encode(bz, 'escape') FROM zjsys_bytes WHERE lch = 6"),
                 QStringLiteral("rows:mine"));
    }

    // No member draws a number without storing a document under it: tried a thousand times in
    // every way the catalog leaves, the counters stay where they were, and the next member's
    // send gets the next numbers. A send refused after its numbers were drawn gives them back;
    // they were never given to a document.
    void numbersAreDrawnOnlyForDocuments()
    {
        Site site;
        QVERIFY(site.ready);
        // Opens a fresh connection for each reading and gives lines such as 流程号=5, so a comparison
        // covers every counter and not just the two that a send uses.
        const auto counters = [&site] {
            QStringList all;
            const Result<QueryResult> rows = site.site.catalog.connect()->query(
                "SELECT wjlx::text || '=' || wjbh::text FROM zjszk ORDER BY 1");
            for (const QVariantList& row : rows->rows)
                all << row.first().toString();
            return all;
        };
        const QStringList before = counters();
        // Pins the starting value, because the replacement near the end looks for exactly this
        // text and would otherwise change nothing.
        QVERIFY(before.contains(QStringLiteral("流程号=5")));
        std::unique_ptr<Session> attacker = site.as("李四");
        QVERIFY2(attacker->ok(), qPrintable(attacker->error()));
        QCOMPARE(attacker->run("SELECT count(velk_draw('流程号')) FROM generate_series(1, 1000)"),
                 QStringLiteral("42501"));
        QCOMPARE(attacker->run("SELECT count(velk_advance('流程号')) FROM generate_series(1, 1000)"),
                 QStringLiteral("42883"));
        // Sends the catalog refuses at each of its checks, the last one after drawing both numbers.
        for (const char* call :
             {"'李四', '王五', '通知', 'x', '', '一般'", "'李四', '张三', '流程号', 'x', '', '一般'",
              "'李四', '张三', '通知', 'x', '', '特急'", "'张三', '张三', '通知', 'x', '', '一般'",
              "'李四', '张三', '通知', '/27_x', '', '一般'"}) {
            // The inner BEGIN with its EXCEPTION clause makes every round a subtransaction: a
            // refused send is rolled back with its stage, its bytes and any number drawn, and the
            // loop goes on. The refusals are swallowed, so the block answers "count:" in any case,
            // and the unchanged counters afterwards are the real proof.
            const QString loop =
                QStringLiteral(
                    "DO $$ DECLARE k integer; BEGIN FOR i IN 1..1000 LOOP BEGIN k := velk_stage(); "
                    "INSERT INTO zjsysbz (lch, bz) VALUES (k, 'x'); PERFORM velk_send(k, %1); "
                    "EXCEPTION WHEN OTHERS THEN NULL; END; END LOOP; END $$")
                    .arg(QString::fromUtf8(call));
            QCOMPARE(attacker->run(loop), QStringLiteral("count:"));
        }
        // And a thousand stages without bytes, sent.
        QCOMPARE(
            attacker->run("DO $$ BEGIN FOR i IN 1..1000 LOOP BEGIN PERFORM velk_send(velk_stage(), '李四', "
                          "'张三', '通知', 'x', '', '一般'); EXCEPTION WHEN OTHERS THEN NULL; END; END LOOP; "
                          "END $$"),
            QStringLiteral("count:"));
        QCOMPARE(counters(), before);
        // Nothing may remain of 6000 refused rounds: the five original documents, no bytes and no
        // stage.
        QCOMPARE(site.tables().value("zjsys").size(), 5);
        QCOMPARE(site.tables().value(Dialect::BytesTable), QStringList());
        QCOMPARE(site.tables().value("velk_stage"), QStringList());

        // Another member's send, through the client, gets the next numbers.
        const QString file = site.site.filePath(QStringLiteral("报告.doc"));
        test::writeRandomFile(file, 5000);
        const Result<int> sent =
            Documents::send(site.site.run("张三"), {"李四", file, "通知", "一般", QString()});
        QVERIFY2(sent, qPrintable(sent.error()));
        // 6 directly follows the site's 5. Had a single refused round kept its number, the send
        // would have received a higher one.
        QCOMPARE(sent.value(), 6);
        QStringList after = before;
        // Derives the expected counters from the earlier reading: the flow number goes from 5 to 6
        // and the type from 0 to 1, and every other line must be identical.
        after.replaceInStrings(QStringLiteral("流程号=5"), QStringLiteral("流程号=6"));
        after.replaceInStrings(QStringLiteral("通知=0"), QStringLiteral("通知=1"));
        QCOMPARE(counters(), after);
    }

    // A member who keeps a transaction open over the counters after its send (or a client frozen
    // right there) holds the other sends for seconds, not for ever: the next send that waits for
    // them ends that session, whose document and numbers go back with it. On a server of its own,
    // with the setup login the README makes (no superuser, no right to signal any backend).
    void aMemberHoldingTheCountersIsEnded()
    {
        const test::PrivateServer server;
        QVERIFY(server.ready());
        {
            Session super(server.settings, QStringLiteral("postgres"), server.settings.cc,
                          server.settings.mm);
            // Only this role's limited rights make the test meaningful. A superuser as setup login
            // could end any session, and the case of a setup without that power would go untested.
            QCOMPARE(super.run("CREATE ROLE velk LOGIN CREATEDB CREATEROLE PASSWORD 'setup'"),
                     QStringLiteral("count:"));
        }
        const ConnectionSettings setup{server.settings.ss, QStringLiteral("velk"), QStringLiteral("setup")};
        const QString catalog = DefaultCatalog;
        QVERIFY(DatabaseSetup(setup, catalog).runAll([](const Message&) {}));
        QVERIFY(Members(setup, catalog).add("张三", "1"));
        QVERIFY(Members(setup, catalog).add("李四", "secret"));

        Session holder(setup, catalog, Roles::member(catalog, "李四"), QStringLiteral("secret"));
        QVERIFY2(holder.ok(), qPrintable(holder.error()));
        // From here the holder keeps its transaction open after velk_send, so both counters it
        // advanced stay locked. It has number 1 of a new catalog, but uncommitted.
        QCOMPARE(holder.run("BEGIN"), QStringLiteral("count:"));
        const QString stage = holder.run("SELECT velk_stage()").mid(5);
        QCOMPARE(holder.run(QStringLiteral("INSERT INTO zjsysbz (lch, bz) VALUES (%1, 'held')").arg(stage)),
                 QStringLiteral("count:1"));
        QCOMPARE(holder.run(QStringLiteral("SELECT velk_send(%1, '李四', '张三', '通知', 'held', '', '一般')")
                                .arg(stage)),
                 QStringLiteral("rows:1"));

        RunValues run;
        run.settings = Roles::asMember(setup, catalog, "张三", "1");
        run.catalog = catalog;
        run.yfnam = "张三";
        QTemporaryDir files;
        const QString file = files.filePath(QStringLiteral("报告.doc"));
        test::writeRandomFile(file, 5000);
        QElapsedTimer waited;
        waited.start();
        // Runs in the same thread as the holder, which therefore cannot commit meanwhile. The call
        // can return successfully only if the holder's session is ended from the server's side.
        const Result<int> sent = Documents::send(run, {"李四", file, "通知", "一般", QString()});
        QVERIFY2(sent, qPrintable(sent.error()));
        // The number is 1 again, not 2: ending the holder rolled its draw back, so no gap remains.
        QCOMPARE(sent.value(), 1);
        QVERIFY2(waited.elapsed() < 20000, qPrintable(QString::number(waited.elapsed())));
        // The holder's session is gone, and what it sent with it.
        QVERIFY(holder.run("COMMIT") != QStringLiteral("count:"));
        QVERIFY(!holder.ok());
        Session owner(setup, catalog, setup.cc, setup.mm);
        QCOMPARE(owner.run("SELECT fjr || bt FROM zjsys"), QStringLiteral("rows:张三1_报告.doc"));
        QCOMPARE(owner.run("SELECT wjlx::text || wjbh::text FROM zjszk WHERE wjbh > 0 ORDER BY 1"),
                 QStringLiteral("rows:流程号1,通知1"));
        QCOMPARE(owner.run("SELECT count(*) FROM zjsysbz WHERE lch <> 1"), QStringLiteral("rows:0"));
    }

    // Another document's number planted in a title: the catalog refuses the row, whoever writes
    // it, where it has checks of its own; a file name the catalog cannot take is refused before
    // any number is drawn; and where such a row got in all the same (a catalog written around its
    // checks), the open neither writes nor takes the other document's file, and the real one
    // opens with its own bytes.
    void aPlantedTitleNeverStandsForAnotherDocument_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addRow("sqlite") << Backend::Sqlite;
        QTest::addRow("postgres") << Backend::Postgres;
    }
    void aPlantedTitleNeverStandsForAnotherDocument()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        auto db = site.catalog.connect();
        // The three parameters are the flow number, the title and the bytes. Everything else is
        // fixed and valid, so a refused insert can only be about the title and its number.
        const QString insert = QStringLiteral(
            "INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz) "
            "VALUES ('发件箱', ?, ?, '', '李四', '张三', '通知1', '一般', '2026-12-01 08:00', 'n', 'n', ?)");
        for (const QString& title :
             {QStringLiteral("26_/27_report.txt"), QStringLiteral("26_C:27_report.txt"),
              QStringLiteral("26_a\\27_report.txt"), QStringLiteral("26_a\x01.txt"),
              QStringLiteral("27_report.txt"), QStringLiteral("26_"), QStringLiteral("26")})
            QVERIFY2(!db->execute(insert, {26, title, QByteArray("false")}).ok(), qPrintable(title));
        // The counterpart to the refusals: the same statement with a proper title goes in. The two
        // updates after it show that the pair of number and title is also kept later, whichever
        // side is changed.
        QVERIFY(db->execute(insert, {26, QStringLiteral("26_report.txt"), QByteArray("26")}));
        QVERIFY(!db->execute("UPDATE zjsys SET bt = '26_/27_report.txt' WHERE lch = 26").ok());
        QVERIFY(!db->execute("UPDATE zjsys SET lch = 27 WHERE lch = 26").ok());
        QCOMPARE(site.flowNumbers(), QList<int>{26});

        // The client's own send of a file whose name no title may hold.
        const QString named = site.filePath(QStringLiteral("a:b.txt"));
        test::writeRandomFile(named, 100);
        const RunValues zhang = site.run(QStringLiteral("张三"));
        const RunValues li = site.run(QStringLiteral("李四"));
        // The file itself exists and can be read; only the colon in its name is at fault. The sum
        // over all counters staying 0 shows that the refusal came before anything was drawn.
        QCOMPARE(Documents::send(li, {"张三", named, "通知", "一般", QString()}).kind(), ErrorKind::BadName);
        QCOMPARE(db->query("SELECT SUM(wjbh) FROM zjszk")->rows.first().first().toInt(), 0);

        // Written around the checks.
        QVERIFY(db->execute("DELETE FROM zjsys"));
        // Removes the catalog's own checks so that the client's are tested alone. PostgreSQL needs
        // the table named when a trigger is dropped; SQLite does not, and has two triggers here.
        if (backend == Backend::Postgres) {
            QVERIFY(db->execute("DROP TRIGGER zjsys_title ON zjsys"));
        } else {
            QVERIFY(db->execute("DROP TRIGGER zjsys_title"));
            QVERIFY(db->execute("DROP TRIGGER zjsys_title_kept"));
        }
        QVERIFY(db->execute(insert, {26, QStringLiteral("26_/27_report.txt"), QByteArray("false")}));
        QVERIFY(db->execute(insert, {27, QStringLiteral("27_report.txt"), QByteArray("true")}));
        const QString planted = QDir(site.folder()).filePath(QStringLiteral("27_report.txt"));
        // The last component of this title is 27_report.txt, the very name document 27 uses in the
        // folder. Both ways of opening must refuse it, leave no file there and leave the document
        // unread.
        QCOMPARE(Documents::openReceived(zhang, 26, QStringLiteral("26_/27_report.txt")).kind(),
                 ErrorKind::BadName);
        QCOMPARE(Documents::openSent(li, 26, QStringLiteral("26_/27_report.txt")).kind(), ErrorKind::BadName);
        QVERIFY(!QFileInfo::exists(planted));
        QCOMPARE(site.flowNumbers(QStringLiteral("WHERE yd = 'n'")), (QList<int>{26, 27}));
        const Result<QString> real = Documents::openReceived(zhang, 27, QStringLiteral("27_report.txt"));
        QVERIFY2(real, qPrintable(real.error()));
        QCOMPARE(real.value(), planted);
        QFile opened(planted);
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QCOMPARE(opened.readAll(), QByteArray("true"));
        QCOMPARE(site.flowNumbers(QStringLiteral("WHERE yd = 'y'")), QList<int>{27});
        // A name that carries no number of any document stays the title's final component.
        QVERIFY(Documents::safeFileName(26, QStringLiteral("26_a/b.txt")) == QStringLiteral("b.txt"));
        QVERIFY(Documents::safeFileName(26, QStringLiteral("26_a/26_b.txt")) == QStringLiteral("26_b.txt"));
        QVERIFY(Documents::safeFileName(26, QStringLiteral("26_a/027_b.txt")).isEmpty());
    }

    // Whoever holds the workstation login may give its sessions settings of their own, as
    // PostgreSQL lets every role; every login window still loads the names, since the client
    // names its own, and the setup's statements, run again, take them away.
    void aWorkstationLoginsOwnSettingsBreakNoLoginWindow()
    {
        Site site;
        QVERIFY(site.ready);
        const QString db = site.quoted(site.catalog());
        {
            std::unique_ptr<Session> ws = site.as("ws");
            QVERIFY2(ws->ok(), qPrintable(ws->error()));
            // Each setting would break a login window in its own way: no tables found, statements
            // cut off after a millisecond, no writes, lock waits cut short in this database only,
            // and a library that cannot be loaded. They apply to sessions started later, so this
            // session can go on setting them.
            for (const QString& setting :
                 {QStringLiteral("SET search_path = nowhere"), QStringLiteral("SET statement_timeout = 1"),
                  QStringLiteral("SET default_transaction_read_only = on"),
                  QStringLiteral("IN DATABASE %1 SET lock_timeout = 1").arg(db),
                  QStringLiteral("SET local_preload_libraries = 'nonexistent'")})
                QCOMPARE(ws->run(QStringLiteral("ALTER ROLE CURRENT_USER ") + setting),
                         QStringLiteral("count:"));
        }
        // In force for a session that names none of its own: it cannot even start.
        QVERIFY(!site.as("ws")->ok());

        QVERIFY(SettingsKey::write(
            {site.site.catalog.settings().ss, Roles::workstation(site.catalog()), WorkstationPassword}));
        RunValues run;
        run.catalog = site.catalog();
        QStringList names;
        const Status loaded = LoginData::load(run, names);
        // The client gets in with the same login for which the plain session above failed, so it
        // must override these settings as it connects.
        QVERIFY2(loaded, qPrintable(loaded.error()));
        for (QString& name : names)
            name = name.trimmed();
        names.sort();
        QCOMPARE(names, (QStringList{"张三", "李四", "管理员"}));
        QVERIFY(LoginData::logIn(run, "张三", "1") == LoginData::Verdict::Match);
        QVERIFY(LoginData::afterLogin(run));

        // Repairs the login for sessions that set nothing themselves. The search path shown
        // afterwards is PostgreSQL's default, which means that the role's own value was removed
        // and not replaced.
        QVERIFY(site.rightsAgain());
        std::unique_ptr<Session> again = site.as("ws");
        QVERIFY2(again->ok(), qPrintable(again->error()));
        QCOMPARE(again->run("SHOW search_path"), QStringLiteral("rows:\"$user\", public"));
    }

    // Every role of the catalog has a ceiling of sessions (the setup's settings): neither the
    // workstation login nor a member fills the server for the others.
    void everyRoleHasACeilingOfSessions()
    {
        // The limits are read from the user's settings file while the catalog is set up, so the
        // file has to be complete and closed before Site is built. The inner block takes care of
        // that.
        const QString config = ProgramConfig::userFilePath();
        QVERIFY(QDir().mkpath(QFileInfo(config).absolutePath()));
        {
            QFile f(config);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\nWorkstationConnections=2\nMemberConnections=3\n");
        }
        Site site;
        // Removed before ready is checked, because a failing check returns from the test at once
        // and would leave the file to change the limits in later tests.
        QVERIFY(QFile::remove(config));
        QVERIFY(site.ready);
        QVERIFY(Members(site.site.catalog.settings(), site.catalog()).add("王五", "w"));
        auto owner = site.site.catalog.connect();
        const Result<QueryResult> limits = owner->query(
            "SELECT rolname::text, rolconnlimit FROM pg_roles WHERE rolcanlogin AND starts_with(rolname, ?) "
            "ORDER BY rolname",
            {site.catalog() + u'_'});
        QStringList shown;
        // Cuts off the catalog's name and the underscore after it, which leaves for example
        // m_张三=3. 王五 is added after the file has gone and is still expected to have 3.
        for (const QVariantList& row : limits->rows)
            shown << row.at(0).toString().mid(site.catalog().size() + 1) + u'=' + row.at(1).toString();
        QCOMPARE(shown, (QStringList{"m_张三=3", "m_李四=3", "m_王五=3", "m_管理员=3", "ws=2"}));

        // Keeping the sessions in this vector is what uses up the ceilings; a session that went
        // out of scope would free its place again.
        std::vector<std::unique_ptr<Session>> held;
        for (int i = 0; i < 2; ++i) {
            held.push_back(site.as("ws"));
            QVERIFY2(held.back()->ok(), qPrintable(held.back()->error()));
        }
        std::unique_ptr<Session> refused = site.as("ws");
        QVERIFY(!refused->ok());
        // Checks the message too, since a wrong password would make the login fail just the same.
        QVERIFY2(refused->error().contains(QStringLiteral("too many connections for role")),
                 qPrintable(refused->error()));
        for (int i = 0; i < 3; ++i) {
            held.push_back(site.as("张三"));
            QVERIFY2(held.back()->ok(), qPrintable(held.back()->error()));
        }
        QVERIFY(!site.as("张三")->ok());
        // The others still work: a member logs in and sends.
        const QString file = site.site.filePath(QStringLiteral("报告.doc"));
        test::writeRandomFile(file, 5000);
        const Result<int> sent =
            Documents::send(site.site.run("李四"), {"王五", file, "通知", "一般", QString()});
        // Both the workstation login and 张三 are at their limit at this point, yet 李四 can still
        // send: the ceiling counts for each role separately.
        QVERIFY2(sent, qPrintable(sent.error()));
        held.clear();
        QVERIFY(site.as("ws")->ok());
    }

    // Large objects would let every role store without bound beside the tables. A setup login
    // that is a superuser closes them; one that is not cannot, and the check says so.
    void largeObjectsClosedWhereTheSetupLoginMay()
    {
        const auto asCatalogOwner = [](const ConnectionSettings& settings, const QString& catalog) {
            RunValues run;
            run.settings = settings;
            run.catalog = catalog;
            return run;
        };
        const std::optional<bool> open =
            AdminData::checkCatalog(asCatalogOwner(m_site->site.catalog.settings(), m_site->catalog()))
                .largeObjectsOpen;
        // The optional must be checked before it is read, as the check can also end without an
        // answer. Here the answer is that large objects are open, and the next lines confirm it
        // with a member's session.
        QVERIFY(open);
        QVERIFY(*open);
        QVERIFY(m_site->as("张三")->run("SELECT lo_from_bytea(0, 'x')").startsWith(QStringLiteral("rows:")));

        const test::PrivateServer server;
        QVERIFY(server.ready());
        const QString catalog = DefaultCatalog;
        QVERIFY(DatabaseSetup(server.settings, catalog).runAll([](const Message&) {}));
        QVERIFY(Members(server.settings, catalog).add("张三", "1"));
        // The workstation login's password is not known here, so the server is told to trust it
        // for the catalog, and the session below connects with an empty one.
        QVERIFY(server.trust(catalog, Roles::workstation(catalog)));
        Session member(server.settings, catalog, Roles::member(catalog, "张三"), QStringLiteral("1"));
        Session ws(server.settings, catalog, Roles::workstation(catalog), QString());
        QVERIFY2(member.ok() && ws.ok(), qPrintable(member.error() + ws.error()));
        for (Session* session : {&member, &ws}) {
            // Three different functions that create large objects. Closing just one of them would
            // leave the other two as a way to store data.
            for (const char* sql :
                 {"SELECT lo_from_bytea(0, 'x')", "SELECT lo_create(0)", "SELECT lo_creat(-1)"})
                QCOMPARE(session->run(QString::fromUtf8(sql)), QStringLiteral("42501"));
        }
        const std::optional<bool> closed =
            AdminData::checkCatalog(asCatalogOwner(server.settings, catalog)).largeObjectsOpen;
        QVERIFY(closed);
        QVERIFY(!*closed);
    }

    // Bytes never stay without their row: a send that fails takes its own away, a stage left by a
    // client gone between the two steps goes with a later send, and bytes an earlier layout left
    // under a number never sent go when the setup's statements run again.
    void bytesWithoutTheirRowAreRemoved()
    {
        Site site;
        QVERIFY(site.ready);
        auto owner = site.site.catalog.connect();
        const auto count = [&owner](const char* sql) {
            return owner->query(QString::fromUtf8(sql))->rows.first().first().toInt();
        };
        const QString file = site.site.filePath(QStringLiteral("报告.doc"));
        test::writeRandomFile(file, 3 * 1024 * 1024);
        const RunValues zhang = site.site.run("张三");

        // Failed sends.
        QVERIFY(owner->execute("UPDATE zjszk SET wjbh = 32767 WHERE wjlx = '通报'"));
        QCOMPARE(Documents::send(zhang, {"李四", file, "通报", "一般", QString()}).kind(),
                 ErrorKind::CounterExhausted);
        QCOMPARE(Documents::send(zhang, {"王五", file, "通知", "一般", QString()}).kind(),
                 ErrorKind::MemberGone);
        QCOMPARE(count("SELECT count(*) FROM zjsysbz"), 0);
        QCOMPARE(count("SELECT count(*) FROM velk_stage"), 0);

        // Stages left with their bytes, on purpose: a member keeps at most its last few.
        std::unique_ptr<Session> li = site.as("李四");
        // Each statement commits, as from a client that vanished between storing its bytes and
        // sending. Six rounds leave four stages, so drawing a new one removes the member's oldest
        // together with its bytes.
        for (int i = 0; i < 6; ++i) {
            const QString stage = li->run("SELECT velk_stage()").mid(5);
            QCOMPARE(li->run(QStringLiteral("INSERT INTO zjsysbz (lch, bz) VALUES (%1, 'left')").arg(stage)),
                     QStringLiteral("count:1"));
        }
        QCOMPARE(count("SELECT count(*) FROM velk_stage"), 4);
        QCOMPARE(count("SELECT count(*) FROM zjsysbz"), 4);
        // An hour later anybody's send takes them away.
        QVERIFY(owner->execute("UPDATE velk_stage SET made = made - interval '2 hours'"));
        const Result<int> sent = Documents::send(zhang, {"李四", file, "通知", "一般", QString()});
        QVERIFY2(sent, qPrintable(sent.error()));
        QCOMPARE(count("SELECT count(*) FROM velk_stage"), 0);
        QCOMPARE(count("SELECT count(*) FROM zjsysbz"), 1);
        QCOMPARE(count("SELECT count(*) FROM zjsysbz WHERE lch = 6"), 1);

        // An earlier layout's bytes under a number never sent.
        QVERIFY(owner->execute("INSERT INTO zjsysbz (lch, bz) VALUES (99, 'orphan')"));
        QVERIFY(site.rightsAgain());
        QCOMPARE(count("SELECT count(*) FROM zjsysbz"), 1);
        QCOMPARE(test::storedBytes(*owner, 6).size(), 3 * 1024 * 1024);
    }

    // The login history is the login's own: each start of the main window counts once, at the
    // server's time, with the computer its workstation names; a member cannot set it otherwise.
    void loginHistoryOnlyByTheLogin()
    {
        Site site;
        QVERIFY(site.ready);
        const RunValues zhang = site.site.run("张三");
        WelcomeText text;
        QVERIFY(WelcomeData::startUp(zhang, QStringLiteral("WS-1"), text));
        QVERIFY(WelcomeData::startUp(zhang, QStringLiteral("WS-2"), text));
        // The second start shows 1 while the table already holds 2: the text tells of the logins
        // before the present one.
        QCOMPARE(text.loginCount, QStringLiteral("登录总次数： 1 次"));
        auto owner = site.site.catalog.connect();
        const Result<QueryResult> row =
            owner->query("SELECT yfcs, yfjsj, yftime FROM yfk WHERE yfname = ?", {QStringLiteral("张三")});
        QCOMPARE(row->value(0, "yfcs").toInt(), 2);
        QCOMPARE(row->text(0, "yfjsj"), QStringLiteral("WS-2"));
        QVERIFY(qAbs(row->value(0, "yftime").toDateTime().secsTo(owner->serverTime().value())) <= 60);
        std::unique_ptr<Session> session = site.as("张三");
        // A member can add one login of its own through a direct session, as any real login does,
        // but not more: a hundred further calls return 0, and the total goes only from 2 to 3.
        QCOMPARE(session->run("SELECT velk_record_login('张三', 'FORGED')"), QStringLiteral("rows:1"));
        for (int i = 0; i < 100; ++i)
            QCOMPARE(session->run("SELECT velk_record_login('张三', 'FORGED')"), QStringLiteral("rows:0"));
        QCOMPARE(session->run("SELECT yfcs FROM velk_member('张三')"), QStringLiteral("rows:3"));
    }

    // Role names carry the catalog's: a name that would cut the longest of them at the server's
    // 63 bytes is refused by the setup before anything is made.
    void aCatalogNameThatWouldCutRoleNamesIsRefused()
    {
        // The limit of 45 follows from the longest member role: catalog, 3 bytes for "_m_", and
        // five Chinese characters of 3 bytes each, so 45 + 3 + 15 = 63. The third case counts
        // bytes and not characters: 16 characters of 3 bytes are 48.
        QVERIFY(Roles::namesFit(QString(45, u'x')));
        QVERIFY(!Roles::namesFit(QString(46, u'x')));
        QVERIFY(!Roles::namesFit(QString(16, QChar(0x957F))));
        const QString head = QStringLiteral("velk_long_%1_").arg(::getpid());
        // Pads the name to exactly 45 bytes; cut has one more. The process id in front keeps runs
        // going on at the same time from using the same name.
        const QString fits = head + QString(45 - head.size(), u'x');
        const QString cut = fits + u'y';
        QStringList reasons;
        QVERIFY(!DatabaseSetup(test::postgresSettings(), cut)
                     .runAll([&](const Message& m, const QString& reason) { reasons << m.text + reason; }));
        QCOMPARE(reasons, QStringList{DatabaseSetup::failureMessage(DatabaseSetup::Step::CreateCatalog).text +
                                      QStringLiteral("数据库名太长")});
        auto server = Connection::open(test::postgresSettings(), QStringLiteral("postgres"));
        QVERIFY(server);
        QCOMPARE(server.value()
                     ->query("SELECT count(*) FROM pg_database WHERE datname = ?", {cut})
                     ->rows.first()
                     .first()
                     .toInt(),
                 0);

        // The longest that fits, with a member of the longest name.
        QVERIFY(DatabaseSetup(test::postgresSettings(), fits).runAll([](const Message&) {}));
        QVERIFY(Members(test::postgresSettings(), fits).add("一二三四五", "1"));
        const QString longest = Roles::member(fits, "一二三四五");
        QCOMPARE(longest.toUtf8().size(), 63);
        QVERIFY(Session(test::postgresSettings(), fits, longest, QStringLiteral("1")).ok());
        // This catalog was not made by a TestSite, so nothing else would drop it or its roles from
        // the shared server.
        QVERIFY(Connection::dropCatalog(test::postgresSettings(), fits));
    }

    // A forgotten password: the administrator (through its role, or velkadm through the setup
    // login) sets the role's password and yfmm in one step; a member cannot, and nothing changes.
    void administratorResetsAForgottenPassword_data()
    {
        QTest::addColumn<QString>("who"); // whose run resets; empty for the setup login
        QTest::addColumn<bool>("allowed");
        QTest::addRow("administrator") << QStringLiteral("管理员") << true;
        QTest::addRow("setup login") << QString() << true;
        QTest::addRow("another member") << QStringLiteral("张三") << false;
        QTest::addRow("the member itself") << QStringLiteral("李四") << false;
    }
    void administratorResetsAForgottenPassword()
    {
        QFETCH(QString, who);
        QFETCH(bool, allowed);
        TestSite site(Backend::Postgres);
        QVERIFY(site.ready);
        RunValues run = site.run(who);
        // An empty name stands for the setup login, as velkadm uses it: the run keeps its catalog
        // but connects as the owner.
        if (who.isEmpty())
            run.settings = site.catalog.settings();
        const auto hashOf = [&site](const QString& name) {
            return site.catalog.connect()
                ->query("SELECT yfmm FROM yfk WHERE yfname = ?", {name})
                ->text(0, "yfmm");
        };
        // Opens a new connection as the member's role, which tests the server's password. hashOf()
        // reads the copy in yfk, and the two must always change together.
        const auto letsIn = [&site](const QString& name, const QString& password) {
            return Connection::open(
                       Roles::asMember(site.catalog.settings(), site.catalog.name(), name, password),
                       site.catalog.name())
                .ok();
        };
        const QString before = hashOf("李四");
        // Outer blanks go from the name and the password, the one inside stays: " neu 7 " becomes
        // "neu 7", the same as the repetition.
        const Status reset = AdminData::resetPassword(run, " 李四 ", " neu 7 ", "neu 7");
        // All four comparisons hang on the same flag: if the reset is allowed, the new password
        // works, the old one does not and the hash fits; if not, it is the other way round. A
        // reset that changed only the role or only the hash fails one of them.
        QCOMPARE(reset.ok(), allowed);
        QCOMPARE(letsIn("李四", "neu 7"), allowed);
        QCOMPARE(letsIn("李四", "secret"), !allowed);
        QCOMPARE(PasswordHash::verify("neu 7", hashOf("李四")), allowed);
        if (!allowed) {
            QCOMPARE(hashOf("李四"), before);
            return;
        }
        QVERIFY(letsIn("张三", "1"));
        QCOMPARE(AdminData::resetPassword(run, "王五", "x", "x").kind(), ErrorKind::MemberGone);
        QCOMPARE(AdminData::resetPassword(run, "张三", "x", "y").kind(), ErrorKind::PasswordMismatch);
        QVERIFY(letsIn("张三", "1"));

        // A member whose role went missing gets it back with the password.
        auto db = site.catalog.connect();
        // Leaves the member's row in yfk without a role, so the reset cannot just change a
        // password but has to create the role and put it into its group again.
        QVERIFY(db->execute("DROP ROLE \"" + Roles::member(site.catalog.name(), "张三") + "\""));
        QVERIFY(AdminData::resetPassword(run, "张三", "wieder", "wieder"));
        QVERIFY(letsIn("张三", "wieder"));
        RunValues back;
        back.settings = site.catalog.settings();
        back.catalog = site.catalog.name();
        back.yfnam = "张三";
        QVERIFY(LoginData::logIn(back, "张三", "wieder") == LoginData::Verdict::Match);
        // In the members' group again: it reads whom it may send to.
        const Result<QStringList> to = Documents::recipients(back);
        QVERIFY2(to, qPrintable(to.error()));
        // Of the three members only 李四 is offered: neither the caller nor the administrator is in
        // the list.
        QCOMPARE(to->size(), 1);
        QCOMPARE(to->first().trimmed(), QStringLiteral("李四"));
    }

    // The storage folder is an absolute path on every backend: saving refuses any other, and
    // one written around the windows is refused when a client reads it.
    void storageFolderIsAbsolute_data() { test::addBackends(); }
    void storageFolderIsAbsolute()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        const StorageFolder folder(site.catalog.settings(), site.catalog.name());
        // "C:公文" belongs here because a drive without a slash after it still depends on that
        // drive's current folder. The blanks in " ./x " are there to show that trimming does not
        // turn a relative path into an accepted one.
        for (const QString relative : {".config/autostart", "公文", " ./x ", "C:公文"})
            QCOMPARE(folder.save(relative).kind(), ErrorKind::FolderNotAbsolute);
        QCOMPARE(StorageFolder::message(ErrorKind::FolderNotAbsolute),
                 (Message{"存储目录必须是绝对路径 ！ ", "错误", MessageStyle::Stop}));
        auto db = site.catalog.connect();
        QCOMPARE(db->query("SELECT cfml FROM zjzj")->text(0, "cfml"), site.folder());

        // Written by hand (where the server allows it at all).
        QDir::setCurrent(site.filePath(QString()));
        // Emptying and inserting belong in one transaction: where the insert is refused, the old
        // folder comes back instead of leaving the table empty.
        const Status written = db->inTransaction([&]() -> Status {
            if (const Status emptied = db->emptyTable("zjzj"); !emptied)
                return emptied;
            return Status::from(
                db->execute("INSERT INTO zjzj (cfml) VALUES (?)", {QStringLiteral("autostart")}));
        });
        QCOMPARE(written.ok(), backend != Backend::Postgres);
        if (!written)
            return;
        QCOMPARE(StorageFolder::read(*db).kind(), ErrorKind::FolderNotAbsolute);
        RunValues run;
        run.catalog = site.catalog.name();
        QStringList names;
        // The login window must fail here rather than work with a path that means something else
        // on every computer, and it leaves the run's folder unset.
        QCOMPARE(LoginData::load(run, names).kind(), ErrorKind::FolderNotAbsolute);
        QCOMPARE(run.wjjpath, QString());
        QVERIFY(!QFileInfo::exists(site.filePath("autostart")));
    }

    // After every attack above, each window's own paths on the shared site still work, as the
    // members' and the administrator's roles.
    void theWindowsStillWorkAfterTheAttacks()
    {
        const TestSite& site = m_site->site;
        // The login window: the names, a login, the folder; the main window's start.
        QVERIFY(SettingsKey::write(
            {site.catalog.settings().ss, Roles::workstation(m_site->catalog()), WorkstationPassword}));
        RunValues login;
        login.catalog = m_site->catalog();
        QStringList names;
        QVERIFY(LoginData::load(login, names));
        QCOMPARE(names.size(), 3);
        QVERIFY(LoginData::logIn(login, "张三", "1") == LoginData::Verdict::Match);
        QVERIFY(LoginData::afterLogin(login));
        login.yfnam = "张三";
        WelcomeText welcome;
        QVERIFY(WelcomeData::startUp(login, QStringLiteral("WS-1"), welcome));
        // Only document 1 waits for 张三: 4 is addressed to the same member but has been read.
        QCOMPARE(welcome.unread, QStringLiteral("待阅公文： 1 条"));

        // Sending, announcing, opening, the note, the lists.
        const RunValues zhang = site.run("张三");
        const RunValues li = site.run("李四");
        const RunValues admin = site.run(AdministratorName);
        const Result<QStringList> to = Documents::recipients(zhang);
        QVERIFY(to && to->size() == 1);
        const QString file = site.filePath(QStringLiteral("周报.doc"));
        const QByteArray hash = test::writeRandomFile(file, 3 * 1024 * 1024 + 7);
        const Result<int> sent =
            Documents::send(zhang, {"李四", file, "报告", "紧急", QStringLiteral("请阅")});
        QVERIFY2(sent, qPrintable(sent.error()));
        // The shared site started at 5, so 6 also shows that none of the refused statements on it
        // used up a number.
        QCOMPARE(sent.value(), 6);
        int told = 0;
        const Result<Documents::Pending> announced = Documents::checkNew(li, [&told](int n) { told = n; });
        QVERIFY2(announced, qPrintable(announced.error()));
        QCOMPARE(told, 2); // the unread one of the site's, and the new one
        // The first call marked both documents as announced, so the second finds none and must not
        // call back at all.
        QCOMPARE(Documents::checkNew(li, [](int) { QFAIL("announced twice"); })->size(), 0);
        ListPage inbox;
        QVERIFY(Documents::loadPage(li, ListKind::Inbox, 1, inbox));
        QCOMPARE(inbox.rows.first().flowNumber, 6);
        QCOMPARE(inbox.rows.first().type, QStringLiteral("报告1"));
        QCOMPARE(inbox.rows.first().title, QStringLiteral("6_周报.doc"));
        QCOMPARE(Documents::note(li, 6).value(), QStringLiteral("请阅"));
        const Result<QString> opened = Documents::openReceived(li, 6, inbox.rows.first().title);
        QVERIFY2(opened, qPrintable(opened.error()));
        QCOMPARE(test::fileHash(opened.value()), hash);
        ListPage outbox;
        QVERIFY(Documents::loadPage(zhang, ListKind::Outbox, 1, outbox));
        // 张三 has sent 2, 5 and 6, but the outbox shows only what has not been read. 5 was read
        // from the start and 6 was opened a few lines above.
        QCOMPARE(outbox.count, std::optional<qint16>(1)); // the unread one of before, not the one just read
        QVERIFY(Documents::openSent(zhang, outbox.rows.first().flowNumber, outbox.rows.first().title));

        // Withdrawing, deleting, clearing.
        QVERIFY(Documents::withdraw(zhang, {2, 6}));
        QCOMPARE(site.flowNumbers(QStringLiteral("WHERE fjr = '张三'")), (QList<int>{5, 6}));
        QVERIFY(Documents::withdrawAll(zhang));
        QVERIFY(Documents::remove(li, {6}));
        // 6 was removed by its recipient just before and 5 is the last one addressed to 李四, so the
        // documents of the other recipients, 1, 3 and 4, remain.
        QVERIFY(Documents::clearInbox(li));
        QCOMPARE(site.flowNumbers(), (QList<int>{1, 3, 4}));

        // The administrator's panels.
        QCOMPARE(AdminData::typeList(admin)->size(), 12);
        QCOMPARE(AdminData::memberList(admin)->size(), 3);
        QVERIFY(Members(admin.settings, admin.catalog).add("王五", "1"));
        QVERIFY(AdminData::resetPassword(admin, "王五", "2", "2"));
        QVERIFY(AdminData::deleteMember(admin, "王五"));
        QVERIFY(StorageFolder(admin.settings, admin.catalog).save(site.folder()));
        // Of 1, 3 and 4, the first two are dated before 08:04. The count asked for beforehand and
        // the number purged must agree, and 4 is left for the administrator to remove by hand.
        QCOMPARE(Documents::countSentBefore(admin, QDateTime(QDate(2026, 12, 1), QTime(8, 4))).value(), 2);
        QCOMPARE(Documents::purgeSentBefore(admin, QDateTime(QDate(2026, 12, 1), QTime(8, 4))).value(), 2);
        QVERIFY(Documents::remove(admin, {4}));
        QCOMPARE(site.flowNumbers(), QList<int>());
        // A copy, because a successful change writes the new password into the run it was given.
        RunValues changing = admin;
        QVERIFY(AdminData::changePassword(changing, ProgramConfig::initialAdminPassword(), "新的", "新的"));
        QVERIFY(LoginData::logIn(login, AdministratorName, "新的") == LoginData::Verdict::Match);
    }
};

VELK_TEST_MAIN(TestRights)
#include "test_rights.moc"
