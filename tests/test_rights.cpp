// What each database identity may do on PostgreSQL, tried around the client through plain libpq
// connections: the workstation's login, a member's role and the administrator's role.

#include "core/AdminData.h"
#include "core/DatabaseSetup.h"
#include "core/Documents.h"
#include "core/LoginData.h"
#include "core/Members.h"
#include "core/StorageFolder.h"
#include "store/Connection.h"
#include "base/PasswordHash.h"
#include "base/ProgramConfig.h"
#include "store/Roles.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <memory>

using namespace velk;
using test::TestSite;

namespace {

const QString WorkstationPassword = QStringLiteral("ws pass'word");

// What a statement came to: the server's SQLSTATE when it refused, else "rows:" and the first
// column of what it returned, or "count:" and the rows it touched.
QString outcome(PGresult* res)
{
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_TUPLES_OK) {
        QStringList values;
        for (int i = 0; i < PQntuples(res); ++i)
            values << QString::fromUtf8(PQgetvalue(res, i, 0)).trimmed();
        return QStringLiteral("rows:") + values.join(QLatin1Char(','));
    }
    if (status == PGRES_COMMAND_OK)
        return QStringLiteral("count:") + QString::fromUtf8(PQcmdTuples(res));
    return QString::fromUtf8(PQresultErrorField(res, PG_DIAG_SQLSTATE));
}

// One plain libpq session, not the client's connection code.
class Session final
{
public:
    Session(const ConnectionSettings& server, const QString& catalog, const QString& user,
            const QString& password)
    {
        const QByteArray host = server.ss.section(QLatin1Char(':'), 0, 0).toUtf8();
        const QByteArray port = server.ss.section(QLatin1Char(':'), 1).toUtf8();
        const QByteArray u = user.toUtf8();
        const QByteArray p = password.toUtf8();
        const QByteArray d = catalog.toUtf8();
        const char* keys[] = {"host", "port", "user", "password", "dbname", "client_encoding", nullptr};
        const char* values[] = {host.constData(), port.constData(), u.constData(), p.constData(),
                                d.constData(),    "UTF8",           nullptr};
        m_conn = PQconnectdbParams(keys, values, 0);
    }
    ~Session() { PQfinish(m_conn); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ok() const { return PQstatus(m_conn) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(m_conn)); }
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
    Site()
    {
        if (!site.ready)
            return;
        auto db = site.catalog.connect();
        const QString ws = Roles::workstation(site.catalog.name());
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
    std::unique_ptr<Session> as(const QString& who) const
    {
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
        QMap<QString, QStringList> all;
        auto db = site.catalog.connect();
        for (const QString& table : Dialect::tables() + QStringList{"velk_flow", Dialect::BytesTable}) {
            const Result<QueryResult> rows =
                db->query(QStringLiteral("SELECT t::text FROM %1 t ORDER BY 1").arg(table));
            for (const QVariantList& row : rows->rows)
                all[table] << row.first().toString();
            if (!rows)
                all[table] << rows.error();
        }
        return all;
    }
    QString quoted(const QString& role) const { return QLatin1Char('"') + role + QLatin1Char('"'); }

    TestSite site{Backend::Postgres};
    bool ready = false;
};

} // namespace

class TestRights : public QObject
{
    Q_OBJECT

    std::unique_ptr<Site> m_site;
    QMap<QString, QStringList> m_before;

    // The roles' names of the shared site, for the statements of the tables.
    static QString role(const QString& which) { return QStringLiteral("{%1}").arg(which); }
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
    void initTestCase()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        m_site = std::make_unique<Site>();
        QVERIFY(m_site->ready);
        m_before = m_site->tables();
        QCOMPARE(m_before.value("zjsys").size(), 5);
    }

    // Everything the windows never let anybody do: refused by the server, and nothing changes.
    void attacks_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        const QString denied = QStringLiteral("42501");
        const auto row = [](const char* who, const char* name, const QString& sql, const QString& expected) {
            QTest::addRow("%s: %s", who, name) << QString::fromUtf8(who) << sql << expected;
        };
        // Nobody: a password hash, an object of one's own, a database, a role.
        for (const char* who : {"ws", "张三", "管理员"}) {
            row(who, "password hashes", "SELECT yfmm FROM yfk", denied);
            row(who, "a table", "CREATE TABLE t (i int)", denied);
            row(who, "a temporary table", "CREATE TEMP TABLE t (i int)", denied);
            row(who, "a database", "CREATE DATABASE velk_attack", denied);
            row(who, "a role", "CREATE ROLE velk_attack", denied);
            row(who, "the catalog's roles widened", "ALTER ROLE {members} CREATEDB", denied);
        }
        // The workstation's login: the names and nothing else.
        row("ws", "login history", "SELECT yfcs FROM yfk", denied);
        row("ws", "documents", "SELECT lch FROM zjsys", denied);
        row("ws", "counters", "SELECT wjbh FROM zjszk", denied);
        row("ws", "storage folder", "SELECT cfml FROM zjzj", denied);
        row("ws", "counter step", "SELECT * FROM velk_advance('流程号')", denied);
        row("ws", "a member's row", "SELECT * FROM velk_member('张三')", denied);
        row("ws", "send", "INSERT INTO zjsys_fs (lch, bt, fjr, sjr) VALUES (6, '6_x', '张三', '李四')",
            denied);
        row("ws", "a document's bytes", "SELECT bz FROM zjsys_bytes", denied);
        row("ws", "rename a member", "UPDATE yfk SET yfname = 'x'", denied);
        row("ws", "add a member", "SELECT velk_add_member('王五', 'h', 'v')", denied);
        row("ws", "a member's password reset", "SELECT velk_set_password('张三', 'h', 'v')", denied);
        row("ws", "the administrator's password", "ALTER ROLE {管理员} PASSWORD 'x'", denied);

        // A member.
        row("张三", "every document", "SELECT lch FROM zjsys ORDER BY lch", "rows:1,2,4,5");
        row("张三", "another's document", "SELECT bz FROM zjsys WHERE lch = 3", "rows:");
        row("张三", "another's history", "SELECT yfcs FROM yfk WHERE yfname = '李四'", denied);
        row("张三", "another's row", "SELECT yfname FROM velk_member('李四')", "rows:");
        row("张三", "own hash onto the administrator",
            "UPDATE yfk SET yfmm = (SELECT yfmm FROM yfk WHERE yfname = '张三') WHERE yfname = '管理员'",
            denied);
        row("张三", "a hash onto the administrator", "UPDATE yfk SET yfmm = 'x' WHERE yfname = '管理员'",
            "count:0");
        row("张三", "another's history written", "UPDATE yfk SET yfcs = 9 WHERE yfname = '李四'", "count:0");
        row("张三", "own name changed", "UPDATE yfk SET yfname = '管理员' WHERE yfname = '张三'", denied);
        row("张三", "a member added", "INSERT INTO yfk (yfname, yfmm) VALUES ('王五', 'x')", denied);
        row("张三", "a member added with a role", "SELECT velk_add_member('王五', 'h', 'v')", denied);
        row("张三", "a member deleted", "DELETE FROM yfk WHERE yfname = '李四'", denied);
        row("张三", "a member and role deleted", "SELECT velk_remove_member('李四')", denied);
        row("张三", "a document from the administrator, into the table",
            "INSERT INTO zjsys (lch, bt, fjr, sjr, yd, zd) VALUES (6, '6_x', '管理员', '李四', 'n', 'n')",
            denied);
        row("张三", "a document from the administrator",
            "SELECT * FROM velk_advance('流程号'); INSERT INTO zjsys_fs (lch, bt, fjr, sjr) VALUES "
            "(6, '6_x', '管理员', '李四')",
            denied);
        row("张三", "a flow number not drawn",
            "INSERT INTO zjsys_fs (lch, bt, fjr, sjr) VALUES (6, '6_x', '张三', '李四')", denied);
        row("张三", "a flow number already used",
            "SELECT * FROM velk_advance('流程号'); INSERT INTO zjsys_fs (lch, bt, fjr, sjr) VALUES "
            "(1, '1_x', '张三', '李四')",
            denied);
        row("张三", "a flow number drawn twice",
            "SELECT * FROM velk_advance('流程号'); INSERT INTO zjsys_fs (lch, bt, fjr, sjr, bz) VALUES "
            "(6, '6_x', '张三', '李四', 'a'); INSERT INTO zjsys_fs (lch, bt, fjr, sjr, bz) VALUES "
            "(6, '6_y', '张三', '李四', 'b')",
            denied);
        row("张三", "a title without its flow number",
            "SELECT * FROM velk_advance('流程号'); INSERT INTO zjsys_fs (lch, bt, fjr, sjr) VALUES "
            "(6, '7_x', '张三', '李四')",
            denied);
        // Refused as the client reads a member gone.
        row("张三", "a recipient who is no member",
            "SELECT * FROM velk_advance('流程号'); INSERT INTO zjsys_fs (lch, bt, fjr, sjr) VALUES "
            "(6, '6_x', '张三', '王五')",
            "23503");
        row("张三", "a member's row locked", "SELECT yfname FROM yfk WHERE yfname = '李四' FOR SHARE",
            "rows:");
        row("张三", "another's password reset", "SELECT velk_set_password('李四', 'h', 'v')", denied);
        row("张三", "own password reset without the old one", "SELECT velk_set_password('张三', 'h', 'v')",
            denied);
        row("张三", "the bytes of a received document", "UPDATE zjsys SET bz = 'evil' WHERE lch = 1", denied);
        row("张三", "the bytes of a sent document", "UPDATE zjsys SET bz = 'evil' WHERE lch = 2", denied);
        row("张三", "another's bytes", "SELECT bz FROM zjsys_bytes WHERE lch = 3", "rows:");
        row("张三", "the bytes read past their rows", "SELECT lch FROM zjsysbz", denied);
        row("张三", "the bytes rewritten", "UPDATE zjsysbz SET bz = 'evil'", denied);
        row("张三", "the bytes deleted", "DELETE FROM zjsysbz", denied);
        // Refused by the bytes' check constraint.
        row("张三", "bytes under a flow number not drawn", "INSERT INTO zjsysbz (lch, bz) VALUES (6, 'x')",
            "23514");
        row("张三", "bytes under a flow number already used", "INSERT INTO zjsysbz (lch, bz) VALUES (1, 'x')",
            "23514");
        row("张三", "a document without its bytes",
            "SELECT * FROM velk_advance('流程号'); INSERT INTO zjsys_fs (lch, bt, fjr, sjr) VALUES "
            "(6, '6_x', '张三', '李四')",
            denied);
        row("张三", "a document readdressed", "UPDATE zjsys SET sjr = '张三' WHERE lch = 3", denied);
        row("张三", "a read document unread again", "UPDATE zjsys SET yd = 'n' WHERE lch = 4", denied);
        row("张三", "a sent document marked read", "UPDATE zjsys SET yd = 'y' WHERE lch = 2", "count:0");
        row("张三", "another's document deleted", "DELETE FROM zjsys WHERE lch = 3", "count:0");
        row("张三", "a sent document deleted once read", "DELETE FROM zjsys WHERE lch = 5", "count:0");
        row("张三", "the counters emptied", "DELETE FROM zjszk", denied);
        row("张三", "the counters truncated", "TRUNCATE zjszk", denied);
        row("张三", "a counter set", "UPDATE zjszk SET wjbh = 0", denied);
        row("张三", "a counter added", "INSERT INTO zjszk (wjlx, wjbh) VALUES ('x', 0)", denied);
        row("张三", "the drawn flow numbers", "SELECT lch FROM velk_flow", denied);
        row("张三", "the workstation login's password", "ALTER ROLE {ws} PASSWORD 'x'", denied);
        row("张三", "another's password", "ALTER ROLE {李四} PASSWORD 'x'", denied);
        row("张三", "the administrator's group", "GRANT {admins} TO CURRENT_USER", denied);
        row("张三", "a relative storage folder", "INSERT INTO zjzj (cfml) VALUES ('.config/autostart')",
            denied);
        row("张三", "the storage folder emptied", "TRUNCATE zjzj", denied);
        row("张三", "a function",
            "CREATE FUNCTION public.velk_me() RETURNS bpchar LANGUAGE sql AS "
            "$$ SELECT '管理员'::bpchar $$",
            denied);
        row("张三", "row security off", "ALTER TABLE zjsys DISABLE ROW LEVEL SECURITY", denied);

        // The administrator: members, the folder and purging, and no more.
        row("管理员", "a member's hash", "UPDATE yfk SET yfmm = 'x' WHERE yfname = '张三'", "count:0");
        row("管理员", "a document from another",
            "SELECT * FROM velk_advance('流程号'); INSERT INTO zjsys_fs (lch, bt, fjr, sjr) VALUES "
            "(6, '6_x', '李四', '张三')",
            denied);
        row("管理员", "the bytes of a document", "UPDATE zjsys SET bz = 'evil' WHERE lch = 1", denied);
        row("管理员", "the bytes rewritten", "UPDATE zjsysbz SET bz = 'evil'", denied);
        row("管理员", "a counter set", "UPDATE zjszk SET wjbh = 0", denied);
        row("管理员", "a relative storage folder", "INSERT INTO zjzj (cfml) VALUES ('.config/autostart')",
            "23514");
        row("管理员", "the administrator deleted", "SELECT velk_remove_member('管理员')", denied);
        row("管理员", "a member's role dropped", "DROP ROLE {李四}", denied);
        row("管理员", "a member's password", "ALTER ROLE {李四} PASSWORD 'x'", denied);
        row("管理员", "the workstation login's password", "ALTER ROLE {ws} PASSWORD 'x'", denied);
        row("管理员", "the catalog's owner", "ALTER DATABASE {db} OWNER TO CURRENT_USER", denied);
    }
    void attacks()
    {
        QFETCH(QString, who);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        std::unique_ptr<Session> session = m_site->as(who);
        QVERIFY2(session->ok(), qPrintable(session->error()));
        QCOMPARE(session->run(resolve(sql)), expected);
        const QMap<QString, QStringList> after = m_site->tables();
        for (auto it = m_before.cbegin(); it != m_before.cend(); ++it)
            QCOMPARE(after.value(it.key()), it.value());
    }

    // The rows of a fresh site that each identity may still change, each with what it changes.
    void allowed_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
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
        row("张三", "own inbox marked read", "UPDATE zjsys SET yd = 'y' WHERE lch = 1", "count:1",
            "SELECT yd FROM zjsys WHERE lch = 1", "rows:y");
        row("张三", "own inbox marked announced", "UPDATE zjsys SET zd = 'y' WHERE sjr = '张三'", "count:2",
            "SELECT lch FROM zjsys WHERE zd = 'y' ORDER BY lch", "rows:1,4");
        row("张三", "a received document deleted", "DELETE FROM zjsys WHERE lch = 4", "count:1",
            "SELECT lch FROM zjsys ORDER BY lch", "rows:1,2,3,5");
        row("张三", "an unread sent document withdrawn", "DELETE FROM zjsys WHERE lch = 2", "count:1",
            "SELECT lch FROM zjsys ORDER BY lch", "rows:1,3,4,5");
        row("张三", "a document sent with its bytes beside it",
            "SELECT * FROM velk_advance('流程号'); INSERT INTO zjsysbz (lch, bz) VALUES (6, 'xyz'); "
            "INSERT INTO zjsys_fs (lch, bt, fjr, sjr) VALUES (6, '6_x', '张三', '李四')",
            "count:1", "SELECT encode(bz, 'escape') FROM zjsys_bytes WHERE lch = 6", "rows:xyz");
        row("张三", "a withdrawn document's bytes gone with it",
            "SELECT * FROM velk_advance('流程号'); INSERT INTO zjsysbz (lch, bz) VALUES (6, 'xyz'); "
            "INSERT INTO zjsys_fs (lch, bt, fjr, sjr) VALUES (6, '6_x', '张三', '李四'); "
            "DELETE FROM zjsys WHERE lch = 6",
            "count:1", "SELECT count(*) FROM zjsysbz", "rows:0");
        row("张三", "a received document's bytes, kept in its row",
            "SELECT encode(bz, 'escape') FROM zjsys_bytes WHERE lch = 1", "rows:x",
            "SELECT count(*) FROM zjsys", "rows:5");
        row("张三", "a counter advanced by one", "SELECT * FROM velk_advance('通知')", "rows:1",
            "SELECT wjbh FROM zjszk WHERE wjlx = '通知'", "rows:1");
        row("张三", "no counter beyond the limit", "SELECT * FROM velk_advance('不存在')",
            "rows:", "SELECT count(*) FROM velk_flow", "rows:0");
        row("张三", "a document sent",
            "SELECT * FROM velk_advance('流程号'); INSERT INTO zjsys_fs (lch, bt, fjr, sjr, yd, rq, bz) "
            "VALUES "
            "(6, '6_x', '张三', '李四', 'y', '2000-01-01', 'abc')",
            "count:1",
            "SELECT yd || ',' || (rq > '2020-01-01')::text || ',' || encode(b.bz, 'escape') FROM zjsys JOIN "
            "zjsys_bytes b USING (lch) WHERE "
            "lch = 6",
            "rows:n,true,abc");
        row("张三", "own login history", "UPDATE yfk SET yfcs = 7, yfjsj = 'PC' WHERE yfname = '张三'",
            "count:1", "SELECT yfcs FROM yfk WHERE yfname = '张三'", "rows:7");
        row("张三", "own row read", "SELECT yfcs FROM velk_member('张三')", "rows:0",
            "SELECT count(*) FROM yfk", "rows:3");
        row("张三", "the counters and the folder read", "SELECT count(*) FROM zjszk, zjzj", "rows:12",
            "SELECT count(*) FROM zjszk", "rows:12");
        row("管理员", "every document", "SELECT lch FROM zjsys ORDER BY lch", "rows:1,2,3,4,5",
            "SELECT count(*) FROM zjsys", "rows:5");
        row("管理员", "any document purged", "DELETE FROM zjsys WHERE lch IN (1, 5)", "count:2",
            "SELECT lch FROM zjsys ORDER BY lch", "rows:2,3,4");
        row("管理员", "the member list", "SELECT yfcs FROM yfk ORDER BY yfname", "rows:0,0,0",
            "SELECT count(*) FROM yfk", "rows:3");
        row("管理员", "the storage folder set",
            "BEGIN; TRUNCATE zjzj; INSERT INTO zjzj (cfml) VALUES ('/srv/公文'); COMMIT",
            "count:", "SELECT cfml FROM zjzj", "rows:/srv/公文");
        row("管理员", "a member and its role deleted", "SELECT velk_remove_member('李四')", "rows:t",
            "SELECT count(*) FROM yfk WHERE yfname = '李四'", "rows:0");
        row("管理员", "nobody of that name deleted", "SELECT velk_remove_member('王五')", "rows:f",
            "SELECT count(*) FROM yfk", "rows:3");
        row("管理员", "a member's password reset", "SELECT velk_set_password('李四', 'h', 'v')", "rows:t",
            "SELECT yfmm FROM yfk WHERE yfname = '李四'", "rows:h");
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
        Site site;
        QVERIFY(site.ready);
        {
            std::unique_ptr<Session> session = site.as(who);
            QVERIFY2(session->ok(), qPrintable(session->error()));
            QCOMPARE(session->run(sql), expected);
        }
        auto db = site.site.catalog.connect();
        // Roles belong to the whole server, where other tests' catalogs have members too.
        check.replace(QStringLiteral("{prefix}"), Roles::memberPrefix(site.catalog()));
        const Result<QueryResult> r = db->query(check);
        QVERIFY2(r, qPrintable(r.error()));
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
        const Result<QueryResult> owners = db->query(
            "SELECT DISTINCT pg_get_userbyid(relowner)::text FROM pg_class c JOIN pg_namespace n "
            "ON n.oid = c.relnamespace WHERE n.nspname = 'public' UNION SELECT DISTINCT "
            "pg_get_userbyid(proowner)::text FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
            "WHERE n.nspname = 'public' UNION SELECT pg_get_userbyid(datdba)::text FROM pg_database "
            "WHERE datname = current_database()");
        QVERIFY(owners);
        QCOMPARE(owners->rowCount(), 1);
        QCOMPARE(owners->rows.first().first().toString(), m_site->site.catalog.settings().cc);
        const Result<QueryResult> roles = db->query(
            "SELECT rolname::text, rolsuper OR rolcreatedb OR rolcreaterole OR rolbypassrls, rolcanlogin "
            "FROM pg_roles WHERE starts_with(rolname, ?) ORDER BY rolname",
            {m_site->catalog() + u'_'});
        QStringList names;
        for (const QVariantList& row : roles->rows) {
            names << row.at(0).toString();
            QVERIFY2(!row.at(1).toBool(), qPrintable(row.at(0).toString()));
        }
        const QString c = m_site->catalog();
        QCOMPARE(names,
                 (QStringList{Roles::administrators(c), Roles::member(c, "张三"), Roles::member(c, "李四"),
                              Roles::member(c, "管理员"), Roles::members(c), Roles::workstation(c)}));
    }

    // Members and their roles come and go together; a catalog's drop takes its roles along.
    void rolesFollowTheMembers()
    {
        QString catalogName;
        {
            TestSite site(Backend::Postgres);
            QVERIFY(site.ready);
            catalogName = site.catalog.name();
            const Members members(site.catalog.settings(), catalogName);
            QVERIFY(members.add(" 王五 ", ProgramConfig::initialPassword()));
            const QString role = Roles::member(catalogName, "王五");
            Session fresh(site.catalog.settings(), catalogName, role, ProgramConfig::initialPassword());
            QVERIFY2(fresh.ok(), qPrintable(fresh.error()));
            // A plain member, not an administrator.
            QCOMPARE(fresh.run("SELECT velk_admin()::text"), QStringLiteral("rows:false"));
            QCOMPARE(fresh.run("SELECT count(*) FROM zjzj"), QStringLiteral("rows:1"));
            QCOMPARE(members.add("王五", "x").kind(), ErrorKind::Duplicate);
            QVERIFY(members.remove("王五"));
            Session gone(site.catalog.settings(), catalogName, role, ProgramConfig::initialPassword());
            QVERIFY(!gone.ok());
            auto db = site.catalog.connect();
            QCOMPARE(db->query("SELECT count(*) FROM pg_roles WHERE rolname = ?", {role})
                         ->rows.first()
                         .first()
                         .toInt(),
                     0);
        }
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
        QVERIFY(LoginData::logIn(run, "李四", "wrong") == LoginData::Verdict::Mismatch);
        QCOMPARE(run.settings, site.catalog.settings());
        QVERIFY(LoginData::logIn(run, "李四", "  secret ") == LoginData::Verdict::Match);
        QCOMPARE(run.settings.cc, Roles::member(run.catalog, "李四"));
        QCOMPARE(run.settings.mm, QStringLiteral("secret"));

        // The password changes for the role and in yfk at once; the run keeps working.
        run.yfnam = "李四";
        const QString hashBefore =
            site.catalog.connect()->query("SELECT yfmm FROM yfk WHERE yfname = '李四'")->text(0, "yfmm");
        QCOMPARE(Members(run.settings, run.catalog).changePassword("李四", "wrong", "n", "n").kind(),
                 ErrorKind::WrongPassword);
        QCOMPARE(Members(run.settings, run.catalog).changePassword("李四", "wrong", "n", "m").kind(),
                 ErrorKind::WrongPassword);
        QCOMPARE(Members(run.settings, run.catalog).changePassword("李四", "secret", "n", "m").kind(),
                 ErrorKind::PasswordMismatch);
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
        const test::PrivateServer server;
        QVERIFY(server.ready());
        const ConnectionSettings setup = server.settings;
        const QString catalog = DefaultCatalog;
        const QString ws = Roles::workstation(catalog);
        QVERIFY(DatabaseSetup(setup, catalog).runAll([](const Message&) {}));
        QVERIFY(Members(setup, catalog).add("李四", "secret"));
        QVERIFY(Connection::open(setup, catalog)
                    .value()
                    ->execute(QStringLiteral("ALTER ROLE \"%1\" PASSWORD 'old'").arg(ws)));
        QVERIFY(server.trust(catalog, ws));

        // Whoever unsealed the stored login changes its password, as PostgreSQL lets every role.
        {
            Session attacker(setup, catalog, ws, QStringLiteral("old"));
            QVERIFY2(attacker.ok(), qPrintable(attacker.error()));
            QCOMPARE(attacker.run(QStringLiteral("ALTER ROLE CURRENT_USER PASSWORD 'x'")),
                     QStringLiteral("count:"));
        }
        // It did change: outside the trusted catalog the old password no longer opens anything.
        QVERIFY(!Session(setup, QStringLiteral("postgres"), ws, QStringLiteral("old")).ok());
        QVERIFY(Session(setup, QStringLiteral("postgres"), ws, QStringLiteral("x")).ok());

        // Every workstation, still holding the old password, loads the login window's names.
        QVERIFY(SettingsKey::write({setup.ss, ws, QStringLiteral("old")}));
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
        Session other(owner, site.catalog(), owner.cc, owner.mm);
        QVERIFY2(other.ok(), qPrintable(other.error()));
        QCOMPARE(sender->run("BEGIN"), QStringLiteral("count:"));
        QCOMPARE(sender->run("SELECT * FROM velk_advance('流程号')"), QStringLiteral("rows:6"));
        QCOMPARE(sender->run(
                     "INSERT INTO zjsys_fs (lch, bt, fjr, sjr, bz) VALUES (6, '6_x', '张三', '李四', 'a')"),
                 QStringLiteral("count:1"));
        QCOMPARE(other.run("SET lock_timeout = '300ms'"), QStringLiteral("count:"));
        for (const char* member : {"李四", "张三"})
            QCOMPARE(
                other.run(
                    QStringLiteral("DELETE FROM yfk WHERE yfname = '%1'").arg(QString::fromUtf8(member))),
                QStringLiteral("55P03"));
        QCOMPARE(sender->run("COMMIT"), QStringLiteral("count:"));
        QCOMPARE(other.run("DELETE FROM yfk WHERE yfname = '李四'"), QStringLiteral("count:1"));
        QCOMPARE(other.run("SELECT sjr FROM zjsys WHERE lch = 6"), QStringLiteral("rows:李四"));
    }

    // Bytes go in only under a flow number their sender drew: another member cannot take it
    // first, and the one who drew it still sends under it.
    void bytesOnlyUnderOnesOwnFlowNumber()
    {
        Site site;
        QVERIFY(site.ready);
        std::unique_ptr<Session> drawer = site.as("李四");
        std::unique_ptr<Session> other = site.as("张三");
        QVERIFY2(drawer->ok() && other->ok(), qPrintable(drawer->error() + other->error()));
        QCOMPARE(drawer->run("SELECT * FROM velk_advance('流程号')"), QStringLiteral("rows:6"));
        QCOMPARE(other->run("INSERT INTO zjsysbz (lch, bz) VALUES (6, 'taken')"), QStringLiteral("23514"));
        QCOMPARE(drawer->run("INSERT INTO zjsysbz (lch, bz) VALUES (6, 'mine')"), QStringLiteral("count:1"));
        QCOMPARE(drawer->run("INSERT INTO zjsys_fs (lch, bt, fjr, sjr) VALUES (6, '6_x', '李四', '张三')"),
                 QStringLiteral("count:1"));
        QCOMPARE(other->run("SELECT encode(bz, 'escape') FROM zjsys_bytes WHERE lch = 6"),
                 QStringLiteral("rows:mine"));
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
        if (who.isEmpty())
            run.settings = site.catalog.settings();
        const auto hashOf = [&site](const QString& name) {
            return site.catalog.connect()
                ->query("SELECT yfmm FROM yfk WHERE yfname = ?", {name})
                ->text(0, "yfmm");
        };
        const auto letsIn = [&site](const QString& name, const QString& password) {
            return Connection::open(
                       Roles::asMember(site.catalog.settings(), site.catalog.name(), name, password),
                       site.catalog.name())
                .ok();
        };
        const QString before = hashOf("李四");
        const Status reset = AdminData::resetPassword(run, " 李四 ", " neu 7 ", "neu 7");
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
        for (const QString relative : {".config/autostart", "公文", " ./x ", "C:公文"})
            QCOMPARE(folder.save(relative).kind(), ErrorKind::FolderNotAbsolute);
        QCOMPARE(StorageFolder::message(ErrorKind::FolderNotAbsolute),
                 (Message{"存储目录必须是绝对路径 ！ ", "错误", MessageStyle::Stop}));
        auto db = site.catalog.connect();
        QCOMPARE(db->query("SELECT cfml FROM zjzj")->text(0, "cfml"), site.folder());

        // Written by hand (where the server allows it at all).
        QDir::setCurrent(site.filePath(QString()));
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
        QCOMPARE(LoginData::load(run, names).kind(), ErrorKind::FolderNotAbsolute);
        QCOMPARE(run.wjjpath, QString());
        QVERIFY(!QFileInfo::exists(site.filePath("autostart")));
    }
};

VELK_TEST_MAIN(TestRights)
#include "test_rights.moc"
