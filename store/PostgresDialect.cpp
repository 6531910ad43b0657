#include "store/Dialect.h"

#include "base/Constants.h"
#include "store/Roles.h"

#include <QHash>

namespace velk {

QStringList PostgresDialect::createTable(const QString& table) const
{
    static const QHash<QString, QStringList> statements = {
        {QStringLiteral("yfk"),
         {QStringLiteral("CREATE TABLE yfk (yfname char(10), yfmm text, yfcs integer, yftime timestamp(0), "
                         "yfjsj text)")}},
        {QStringLiteral("zjsys"),
         {QStringLiteral("CREATE TABLE zjsys (lx char(10), lch integer, bt text, sm text, fjr char(20), "
                         "sjr char(20), wjlx char(20), hj char(10), rq timestamp(0), yd char(5), zd char(5), "
                         "bz bytea)")}},
        {QStringLiteral("zjszk"), {QStringLiteral("CREATE TABLE zjszk (wjlx char(20), wjbh integer)")}},
        {QStringLiteral("zjzj"), {QStringLiteral("CREATE TABLE zjzj (cfml char(200))")}},
    };
    return statements.value(table);
}

QString PostgresDialect::tableExists() const
{
    return QStringLiteral("SELECT 1 WHERE to_regclass(?::text) IS NOT NULL");
}

QStringList PostgresDialect::layoutIndexes() const
{
    // Documents are read back in slices; slicing is cheap only for uncompressed out-of-line values.
    return QStringList{QStringLiteral("ALTER TABLE zjsys ALTER COLUMN bz SET STORAGE EXTERNAL")} +
           Dialect::layoutIndexes();
}

QString PostgresDialect::serverTime() const
{
    return QStringLiteral("SELECT date_trunc('minute', LOCALTIMESTAMP)::timestamp(0)");
}

QString PostgresDialect::serverVersion() const
{
    // With several hosts for fail-over, the address says which one answered.
    return QStringLiteral("SELECT version() || ' @ ' || COALESCE(host(inet_server_addr()) || ':' || "
                          "inet_server_port(), 'local socket')");
}

QString PostgresDialect::emptyTable(const QString& table) const
{
    return QStringLiteral("TRUNCATE TABLE %1").arg(table);
}

QString PostgresDialect::beginWrite() const
{
    return QStringLiteral("BEGIN");
}

QString PostgresDialect::lockTableForWrite(const QString& table) const
{
    // Conflicts with itself and with every change, not with plain reads.
    return QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(table);
}

QString PostgresDialect::lockMember() const
{
    // With rights a member may not lock another's row: the catalog's send holds both rows itself.
    return m_rights ? QString() : QStringLiteral("SELECT yfname FROM yfk WHERE yfname = ? FOR SHARE");
}

QString PostgresDialect::identifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {

QString pgLiteral(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The roles of a catalog, as `starts_with` and `=` conditions on pg_roles.rolname.
QString rolesOf(const QString& catalog)
{
    return QStringLiteral("rolname IN (%1, %2, %3) OR starts_with(rolname, %4)")
        .arg(pgLiteral(Roles::workstation(catalog)), pgLiteral(Roles::members(catalog)),
             pgLiteral(Roles::administrators(catalog)), pgLiteral(Roles::memberPrefix(catalog)));
}

} // namespace

QString PostgresDialect::createCatalog(const QString& catalog) const
{
    return QStringLiteral("create database ") + identifier(catalog);
}

QString PostgresDialect::dropCatalog(const QString& catalog) const
{
    // Other sessions still in it would keep it; tests and the benchmark drop whole catalogs.
    return QStringLiteral("DROP DATABASE IF EXISTS ") + identifier(catalog) + QStringLiteral(" WITH (FORCE)");
}

QString PostgresDialect::memberRow() const
{
    // A member reads the login history of its own row only; the administrator every row's.
    return m_rights ? QStringLiteral("SELECT yfname, yfcs, yftime, yfjsj FROM velk_member(?)")
                    : Dialect::memberRow();
}

QString PostgresDialect::addMemberWithRole() const
{
    return m_rights ? QStringLiteral("SELECT velk_add_member(?, ?, ?)") : QString();
}

QString PostgresDialect::removeMemberWithRole() const
{
    return m_rights ? QStringLiteral("SELECT velk_remove_member(?)") : QString();
}

QString PostgresDialect::setMemberPassword() const
{
    return m_rights ? QStringLiteral("SELECT velk_set_password(?, ?, ?)") : QString();
}

QString PostgresDialect::dropRoles(const QString& catalog) const
{
    if (!m_rights)
        return {};
    return QStringLiteral(
               "DO $velk$ DECLARE r name; BEGIN FOR r IN SELECT rolname FROM pg_roles WHERE %1 "
               "ORDER BY rolname DESC LOOP EXECUTE format('DROP ROLE %I', r); END LOOP; END $velk$")
        .arg(rolesOf(catalog));
}

namespace {

// A role's password as CREATE ROLE names it: none where there is no verifier.
QString passwordClause(const QString& verifier)
{
    return verifier.isEmpty() ? QStringLiteral("PASSWORD NULL")
                              : QStringLiteral("PASSWORD ") + pgLiteral(verifier);
}

QString textArray(const QStringList& words)
{
    QStringList quoted;
    for (const QString& word : words)
        quoted << pgLiteral(word);
    return QStringLiteral("ARRAY[%1]::text[]").arg(quoted.join(QStringLiteral(", ")));
}

// A title is its own flow number, "_" and a file name without folders, drives or control
// characters; written as an expression over NEW, false for any NULL.
const QString TitleHolds = QStringLiteral(
    "(NEW.bt IS NOT NULL AND NEW.lch IS NOT NULL AND starts_with(NEW.bt, NEW.lch::text || '_') AND "
    "length(NEW.bt) > length(NEW.lch::text) + 1 AND NEW.bt !~ '[/\\\\:\\x01-\\x1f\\x7f]')");

// The tokens of the rights' statements and what they stand for in this catalog; the counts are the
// sessions each login may hold.
QList<std::pair<QString, QString>> rightsNames(const QString& catalog, const QString& adminVerifier,
                                               const QString& workstationVerifier,
                                               int workstationConnections = 0, int memberConnections = 0)
{
    const QString ws = PostgresDialect::identifier(Roles::workstation(catalog));
    const QString group = PostgresDialect::identifier(Roles::members(catalog));
    const QString admins = PostgresDialect::identifier(Roles::administrators(catalog));
    const QList<std::pair<QString, QString>> names = {
        {QStringLiteral("{db}"), PostgresDialect::identifier(catalog)},
        {QStringLiteral("{ws}"), ws},
        {QStringLiteral("{group}"), group},
        {QStringLiteral("{admins}"), admins},
        {QStringLiteral("{groupname}"), pgLiteral(Roles::members(catalog))},
        {QStringLiteral("{adminsname}"), pgLiteral(Roles::administrators(catalog))},
        {QStringLiteral("{prefix}"), pgLiteral(Roles::memberPrefix(catalog))},
        {QStringLiteral("{administrator}"),
         PostgresDialect::identifier(Roles::member(catalog, AdministratorName))},
        {QStringLiteral("{administratorname}"), pgLiteral(AdministratorName)},
        {QStringLiteral("{adminpassword}"), pgLiteral(adminVerifier)},
        {QStringLiteral("{wspassword}"), passwordClause(workstationVerifier)},
        {QStringLiteral("{wsname}"), pgLiteral(Roles::workstation(catalog))},
        {QStringLiteral("{administratorrole}"), pgLiteral(Roles::member(catalog, AdministratorName))},
        {QStringLiteral("{administratorpassword}"), passwordClause(adminVerifier)},
        {QStringLiteral("{wslimit}"), QString::number(workstationConnections)},
        {QStringLiteral("{memberlimit}"), QString::number(memberConnections)},
        {QStringLiteral("{limit}"), QString::number(CounterLimit)},
        {QStringLiteral("{flowkey}"), pgLiteral(FlowNumberKey)},
        {QStringLiteral("{types}"), textArray(DocumentTypes)},
        {QStringLiteral("{urgencies}"), textArray(Urgencies)},
        {QStringLiteral("{outbox}"), pgLiteral(QStringLiteral("发件箱"))},
        {QStringLiteral("{title}"), TitleHolds},
        // In a policy, who asks is a subquery: the server answers it once per statement, not once
        // per row, and a list or a count over thousands of rows stays as fast as without rights.
        {QStringLiteral("{bytes}"), QLatin1String(Dialect::BytesTable)},
        {QStringLiteral("{me}"), QStringLiteral("(SELECT velk_me())")},
        {QStringLiteral("{admin}"), QStringLiteral("(SELECT velk_admin())")},
        {QStringLiteral("{verifiers}"), QLatin1String(Dialect::VerifierTable)},
        {QStringLiteral("{layout}"), QLatin1String(Dialect::LayoutTable)},
        // Every function names its schemas, the temporary one last: no object a session makes
        // for itself is ever found first.
        {QStringLiteral("{path}"), QStringLiteral("SET search_path = pg_catalog, public, pg_temp")},
    };
    return names;
}

QStringList withNames(const QStringList& statements, const QList<std::pair<QString, QString>>& names)
{
    QStringList out;
    out.reserve(statements.size());
    for (QString statement : statements) {
        for (const auto& [token, value] : names)
            statement.replace(token, value);
        out << statement;
    }
    return out;
}

// Members and their roles come and go together, only through the administrator: the functions as
// layouts 2 and 3 made them. With `keep` (layout 3), each role's verifier is kept in the catalog as
// it is set, for a backup to take along.
QStringList memberFunctions(bool keep)
{
    const QString create =
        keep ? QStringLiteral("CREATE OR REPLACE FUNCTION") : QStringLiteral("CREATE FUNCTION");
    const QString kept =
        keep ? QStringLiteral("INSERT INTO {verifiers} (rolname, verifier) VALUES ({prefix} || who, "
                              "verifier) ON CONFLICT (rolname) DO UPDATE SET verifier = "
                              "EXCLUDED.verifier; ")
             : QString();
    const QString forgotten =
        keep ? QStringLiteral("DELETE FROM {verifiers} WHERE rolname = {prefix} || who; ") : QString();
    QStringList statements = {
        QStringLiteral(
            "CREATE FUNCTION velk_add_member(who text, hash text, verifier text) RETURNS boolean "
            "LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $velk$ BEGIN "
            "LOCK TABLE yfk IN SHARE ROW EXCLUSIVE MODE; "
            "IF EXISTS (SELECT 1 FROM yfk WHERE yfname = who::bpchar) THEN RETURN false; END IF; "
            "EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', {prefix} || who, verifier, "
            "{groupname}); {kept}"
            "INSERT INTO yfk (yfname, yfmm, yfcs, yftime, yfjsj) VALUES (who, hash, 0, "
            "'2009-01-01 00:00', '  '); RETURN true; END $velk$"),
        // True when the row was there. Only a role of this catalog's group is ever dropped.
        QStringLiteral(
            "CREATE FUNCTION velk_remove_member(who text) RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER "
            "SET search_path = pg_catalog, public AS $velk$ DECLARE gone boolean; BEGIN "
            "IF who::bpchar = {administratorname}::bpchar THEN "
            "RAISE EXCEPTION 'velk: the administrator stays' USING ERRCODE = '42501'; END IF; "
            "DELETE FROM yfk WHERE yfname = who::bpchar; gone := FOUND; "
            "IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = {prefix} || who "
            "AND pg_has_role(rolname, {groupname}, 'MEMBER')) THEN "
            "EXECUTE format('DROP ROLE %I', {prefix} || who); END IF; {forgotten}RETURN gone; END $velk$"),
        // A forgotten password: the administrator sets the role's password and yfmm together,
        // without the old one. False when there is no such member; a member whose role went
        // missing gets it back.
        QStringLiteral(
            "CREATE FUNCTION velk_set_password(who text, hash text, verifier text) RETURNS boolean "
            "LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $velk$ BEGIN "
            "UPDATE yfk SET yfmm = hash WHERE yfname = who::bpchar; "
            "IF NOT FOUND THEN RETURN false; END IF; "
            "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = {prefix} || who) THEN "
            "EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', {prefix} || who, verifier, "
            "{groupname}); "
            "ELSIF pg_has_role({prefix} || who, {groupname}, 'MEMBER') THEN "
            "EXECUTE format('ALTER ROLE %I PASSWORD %L', {prefix} || who, verifier); "
            "ELSE RAISE EXCEPTION 'velk: not a role of this catalog' USING ERRCODE = '42501'; END IF; "
            "{kept}RETURN true; END $velk$"),
        QStringLiteral(
            "GRANT EXECUTE ON FUNCTION velk_add_member(text, text, text), velk_remove_member(text), "
            "velk_set_password(text, text, text) TO {admins}"),
    };
    for (QString& statement : statements) {
        statement.replace(QStringLiteral("CREATE FUNCTION"), create);
        statement.replace(QStringLiteral("{kept}"), kept);
        statement.replace(QStringLiteral("{forgotten}"), forgotten);
    }
    return statements;
}

// A column that every write fills is made NOT NULL, unless older rows already hold a NULL there:
// such a catalog keeps them, and every function that writes the column fills it anyway.
QString filledColumn(const QString& table, const QString& column)
{
    return QStringLiteral("DO $velk$ BEGIN IF NOT EXISTS (SELECT 1 FROM %1 WHERE %2 IS NULL) THEN "
                          "ALTER TABLE %1 ALTER COLUMN %2 SET NOT NULL; END IF; END $velk$")
        .arg(table, column);
}

} // namespace

QString PostgresDialect::change(Change which) const
{
    if (!m_rights)
        return {};
    switch (which) {
    case Change::MarkRead:
        return QStringLiteral("SELECT velk_mark_read(?)");
    case Change::MarkAnnounced:
        return QStringLiteral("SELECT velk_mark_announced(?, ?::integer[])");
    case Change::Remove:
        return QStringLiteral("SELECT velk_delete(?)");
    case Change::ClearInbox:
        return QStringLiteral("SELECT velk_clear_inbox(?)");
    case Change::Withdraw:
        return QStringLiteral("SELECT velk_withdraw(?)");
    case Change::WithdrawAll:
        return QStringLiteral("SELECT velk_withdraw_all(?)");
    case Change::Purge:
        return QStringLiteral("SELECT velk_purge(?)");
    case Change::SetFolder:
        return QStringLiteral("SELECT velk_set_folder(?)");
    case Change::RecordLogin:
        return QStringLiteral("SELECT velk_record_login(?, ?)");
    case Change::OwnHash:
        return QStringLiteral("SELECT velk_own_hash(?, ?)");
    }
    return {};
}

QString PostgresDialect::largeObjectsOpen(const QString& catalog) const
{
    if (!m_rights)
        return {};
    return QStringLiteral("SELECT has_function_privilege(%1, 'pg_catalog.lo_from_bytea(oid, bytea)', "
                          "'EXECUTE') OR has_function_privilege(%2, 'pg_catalog.lo_from_bytea(oid, bytea)', "
                          "'EXECUTE')")
        .arg(pgLiteral(Roles::members(catalog)), pgLiteral(Roles::workstation(catalog)));
}

QStringList PostgresDialect::firstRights(const QString& catalog, const QString& adminVerifier,
                                         const QString& workstationVerifier) const
{
    if (!m_rights)
        return {};
    const auto names = rightsNames(catalog, adminVerifier, workstationVerifier);
    static const QStringList statements = {
        // The roles: nobody but the login that runs this owns anything or may create a database.
        QStringLiteral("CREATE ROLE {ws} LOGIN {wspassword}"),
        QStringLiteral("CREATE ROLE {group} NOLOGIN"),
        QStringLiteral("CREATE ROLE {admins} NOLOGIN"),
        QStringLiteral(
            "CREATE ROLE {administrator} LOGIN PASSWORD {adminpassword} IN ROLE {group}, {admins}"),
        QStringLiteral("REVOKE ALL ON DATABASE {db} FROM PUBLIC"),
        QStringLiteral("GRANT CONNECT ON DATABASE {db} TO {ws}, {group}"),
        QStringLiteral("REVOKE ALL ON SCHEMA public FROM PUBLIC"),
        QStringLiteral("GRANT USAGE ON SCHEMA public TO {ws}, {group}"),
        QStringLiteral("ALTER DEFAULT PRIVILEGES REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC"),

        // Who is asking: the member whose role the session logged in with, none for the owner.
        QStringLiteral("CREATE FUNCTION velk_me() RETURNS bpchar LANGUAGE sql STABLE "
                       "SET search_path = pg_catalog AS $velk$ SELECT CASE WHEN starts_with(session_user, "
                       "{prefix}) THEN substr(session_user, length({prefix}) + 1)::bpchar END $velk$"),
        QStringLiteral("CREATE FUNCTION velk_admin() RETURNS boolean LANGUAGE sql STABLE "
                       "SET search_path = pg_catalog, public AS $velk$ SELECT velk_me() IS NOT NULL AND "
                       "pg_has_role(session_user, {adminsname}, 'MEMBER') $velk$"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION velk_me(), velk_admin() TO {group}"),

        // Members: everybody reads the names; the history only of one's own row (the
        // administrator all), never a hash; one's own history and password are one's to write.
        QStringLiteral("ALTER TABLE yfk ENABLE ROW LEVEL SECURITY"),
        QStringLiteral("CREATE POLICY yfk_names ON yfk FOR SELECT TO {ws}, {group} USING (true)"),
        QStringLiteral("CREATE POLICY yfk_own ON yfk FOR UPDATE TO {group} USING (yfname = {me}) "
                       "WITH CHECK (yfname = {me})"),
        QStringLiteral("GRANT SELECT (yfname) ON yfk TO {ws}, {group}"),
        QStringLiteral("GRANT UPDATE (yfcs, yftime, yfjsj, yfmm) ON yfk TO {group}"),
        QStringLiteral("GRANT SELECT (yfcs, yftime, yfjsj) ON yfk TO {admins}"),
        QStringLiteral(
            "CREATE FUNCTION velk_member(who text) RETURNS TABLE (yfname bpchar, yfcs integer, "
            "yftime timestamp(0), yfjsj text) LANGUAGE sql STABLE SECURITY DEFINER "
            "SET search_path = pg_catalog, public AS $velk$ SELECT y.yfname, y.yfcs, y.yftime, y.yfjsj "
            "FROM public.yfk y WHERE y.yfname = $1::bpchar AND ($1::bpchar = velk_me() OR velk_admin() "
            "OR velk_me() IS NULL) $velk$"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION velk_member(text) TO {group}"),

        // Documents: a member sees what it sent or received (the administrator everything), marks
        // only its own inbox read or announced, deletes its inbox and its unread outbox.
        // The lists' index on the flow number becomes unique: two rows never share one.
        QStringLiteral("DROP INDEX IF EXISTS zjsys_lch"),
        QStringLiteral("CREATE UNIQUE INDEX zjsys_lch ON zjsys (lch)"),
        QStringLiteral("ALTER TABLE zjsys ENABLE ROW LEVEL SECURITY"),
        QStringLiteral("CREATE POLICY zjsys_read ON zjsys FOR SELECT TO {group} "
                       "USING (sjr = {me} OR fjr = {me} OR {admin})"),
        QStringLiteral("CREATE POLICY zjsys_mark ON zjsys FOR UPDATE TO {group} USING (sjr = {me}) "
                       "WITH CHECK (sjr = {me})"),
        QStringLiteral("CREATE POLICY zjsys_delete ON zjsys FOR DELETE TO {group} "
                       "USING (sjr = {me} OR (fjr = {me} AND yd = 'n') OR {admin})"),
        QStringLiteral("GRANT SELECT, DELETE ON zjsys TO {group}"),
        QStringLiteral("GRANT UPDATE (yd, zd) ON zjsys TO {group}"),
        // Read and announced only ever turn from "n" to "y".
        // The trigger's condition is a plain expression, so that a tick marking a thousand
        // documents calls no function for any of them.
        QStringLiteral("CREATE FUNCTION velk_mark() RETURNS trigger LANGUAGE plpgsql "
                       "SET search_path = pg_catalog, public AS $velk$ BEGIN "
                       "IF velk_me() IS NOT NULL THEN "
                       "RAISE EXCEPTION 'velk: a document is only ever marked read or announced' "
                       "USING ERRCODE = '42501'; END IF; RETURN NEW; END $velk$"),
        QStringLiteral(
            "CREATE TRIGGER zjsys_mark BEFORE UPDATE ON zjsys FOR EACH ROW WHEN "
            "(NEW.yd NOT IN ('n', 'y') OR NEW.zd NOT IN ('n', 'y') OR (OLD.yd = 'y' AND NEW.yd <> 'y') "
            "OR (OLD.zd = 'y' AND NEW.zd <> 'y')) EXECUTE FUNCTION velk_mark()"),

        // Counters: read by all, advanced only by one step that runs as the owner. The flow numbers
        // drawn wait in velk_flow for their sender's one row.
        QStringLiteral("GRANT SELECT ON zjszk TO {group}"),
        QStringLiteral("CREATE TABLE velk_flow (lch integer PRIMARY KEY, fjr bpchar NOT NULL)"),
        // Plain SQL: a new session runs it at once, where a procedural function is compiled first.
        QStringLiteral(
            "CREATE FUNCTION velk_advance(k text) RETURNS SETOF integer LANGUAGE sql SECURITY DEFINER "
            "SET search_path = pg_catalog, public AS $velk$ "
            "WITH up AS (UPDATE zjszk SET wjbh = wjbh + 1 WHERE wjlx = k::bpchar AND wjbh < {limit} AND "
            "(SELECT count(*) FROM zjszk WHERE wjlx = k::bpchar) = 1 RETURNING wjbh), "
            "drawn AS (INSERT INTO velk_flow (lch, fjr) SELECT wjbh, velk_me() FROM up "
            "WHERE k::bpchar = {flowkey}::bpchar AND velk_me() IS NOT NULL) "
            "SELECT wjbh FROM up $velk$"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION velk_advance(text) TO {group}"),

        // The bytes: beside their row, keyed by its flow number, in a table without row security,
        // since COPY, which the send streams with, is not allowed into a table with it (and a
        // view's trigger would hold a long document in the server's memory several times over).
        // A member only ever adds bytes, and only under a flow number it drew and has not used.
        QStringLiteral("CREATE TABLE {bytes} (lch integer PRIMARY KEY, bz bytea)"),
        QStringLiteral("ALTER TABLE {bytes} ALTER COLUMN bz SET STORAGE EXTERNAL"),
        QStringLiteral("GRANT INSERT ON {bytes} TO {group}"),
        // Checked as the row goes in, from its key alone: the bytes never pass through a function.
        QStringLiteral("CREATE FUNCTION velk_may_store(n integer) RETURNS boolean LANGUAGE sql STABLE "
                       "SECURITY DEFINER SET search_path = pg_catalog, public AS $velk$ SELECT velk_me() IS "
                       "NULL OR EXISTS (SELECT 1 FROM velk_flow WHERE lch = n AND fjr = velk_me()) $velk$"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION velk_may_store(integer) TO {group}"),
        QStringLiteral("ALTER TABLE {bytes} ADD CONSTRAINT {bytes}_drawn CHECK (velk_may_store(lch))"),
        // The bytes go with the last row of their flow number, whichever statement deletes it.
        QStringLiteral("CREATE FUNCTION velk_bytes_gone() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
                       "SET search_path = pg_catalog, public AS $velk$ BEGIN "
                       "DELETE FROM {bytes} b USING gone g WHERE b.lch = g.lch AND NOT EXISTS "
                       "(SELECT 1 FROM zjsys z WHERE z.lch = g.lch); RETURN NULL; END $velk$"),
        QStringLiteral("CREATE TRIGGER zjsys_gone AFTER DELETE ON zjsys REFERENCING OLD TABLE AS gone "
                       "FOR EACH STATEMENT EXECUTE FUNCTION velk_bytes_gone()"),
        // Read only through this view, for the rows its reader may see; bytes a row still holds
        // itself (put there by another driver) read the same way.
        QStringLiteral("CREATE VIEW zjsys_bytes WITH (security_barrier) AS SELECT z.lch, "
                       "coalesce(b.bz, z.bz) AS bz FROM zjsys z LEFT JOIN {bytes} b ON b.lch = z.lch "
                       "WHERE {me} IS NULL OR z.sjr = {me} OR z.fjr = {me} OR {admin}"),
        QStringLiteral("GRANT SELECT ON zjsys_bytes TO {group}"),

        // Sending: no member inserts into zjsys itself. The send puts its row into this view,
        // whose trigger takes it only from its sender, to a member, under a flow number that
        // sender drew and has not used, with its bytes, unread and unannounced, stamped with the
        // server's time. Bytes given with the row itself go beside it.
        QStringLiteral("CREATE VIEW zjsys_fs AS SELECT lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz "
                       "FROM zjsys WHERE false"),
        QStringLiteral(
            "CREATE FUNCTION velk_send() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
            "SET search_path = pg_catalog, public AS $velk$ DECLARE me bpchar := velk_me(); BEGIN "
            // The setup login's own rows go in as written; every member's is checked.
            "IF me IS NOT NULL THEN "
            "IF NEW.fjr IS DISTINCT FROM me THEN RAISE EXCEPTION 'velk: not the sender' USING ERRCODE = "
            "'42501'; END IF; "
            // Sender and recipient are members, and stay so until the row is stored: a member
            // deleted meanwhile gets no document and sends none. The client reads this code as
            // a member gone.
            "PERFORM 1 FROM yfk WHERE yfname = NEW.fjr FOR SHARE; "
            "IF NOT FOUND THEN RAISE EXCEPTION 'velk: no such sender' USING ERRCODE = '23503'; END IF; "
            "PERFORM 1 FROM yfk WHERE yfname = NEW.sjr FOR SHARE; "
            "IF NOT FOUND THEN RAISE EXCEPTION 'velk: no such recipient' USING ERRCODE = '23503'; END IF; "
            "IF NEW.bt IS NULL OR NOT starts_with(NEW.bt, NEW.lch::text || '_') THEN "
            "RAISE EXCEPTION 'velk: title without its flow number' USING ERRCODE = '42501'; END IF; "
            "IF NOT EXISTS (SELECT 1 FROM velk_flow WHERE lch = NEW.lch AND fjr = me) THEN "
            "RAISE EXCEPTION 'velk: flow number not drawn' USING ERRCODE = '42501'; END IF; "
            "END IF; "
            "IF NEW.bz IS NOT NULL THEN INSERT INTO {bytes} (lch, bz) VALUES (NEW.lch, NEW.bz); END IF; "
            "IF me IS NOT NULL THEN "
            "DELETE FROM velk_flow WHERE lch = NEW.lch AND fjr = me; "
            "IF NOT FOUND THEN RAISE EXCEPTION 'velk: flow number not drawn' USING ERRCODE = '42501'; "
            "END IF; "
            "IF NOT EXISTS (SELECT 1 FROM {bytes} WHERE lch = NEW.lch) THEN "
            "RAISE EXCEPTION 'velk: a document without its bytes' USING ERRCODE = '42501'; END IF; "
            "NEW.yd := 'n'; NEW.zd := 'n'; NEW.rq := date_trunc('minute', LOCALTIMESTAMP); "
            "END IF; "
            "INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd) VALUES (NEW.lx, "
            "NEW.lch, NEW.bt, NEW.sm, NEW.fjr, NEW.sjr, NEW.wjlx, NEW.hj, NEW.rq, NEW.yd, NEW.zd); "
            "RETURN NEW; END $velk$"),
        QStringLiteral("CREATE TRIGGER zjsys_fs INSTEAD OF INSERT ON zjsys_fs FOR EACH ROW EXECUTE FUNCTION "
                       "velk_send()"),
        QStringLiteral("GRANT INSERT ON zjsys_fs TO {group}"),

        // The storage folder: read by all, set by the administrator.
        QStringLiteral(
            "ALTER TABLE zjzj ADD CONSTRAINT zjzj_absolute CHECK (cfml ~ '^\\s*(/|[A-Za-z]:[/\\\\])')"),
        QStringLiteral("GRANT SELECT ON zjzj TO {group}"),
        QStringLiteral("GRANT INSERT, DELETE, TRUNCATE ON zjzj TO {admins}"),

    };
    return withNames(statements + memberFunctions(false), names);
}

QStringList PostgresDialect::layoutRecord(const QString& catalog) const
{
    if (!m_rights)
        return Dialect::layoutRecord(catalog);
    static const QStringList statements = {
        // Everybody may see which layout the catalog has, the workstation's login too.
        QStringLiteral("GRANT SELECT ON {layout} TO {ws}, {group}"),
        // The roles' passwords as the server stores them: a backup takes them along, so that a
        // restored catalog lets every member in with the password it had. Only the owner reads them.
        QStringLiteral("CREATE TABLE {verifiers} (rolname text PRIMARY KEY, verifier text NOT NULL)"),
        // A member's own change of password goes through here, so that the kept one follows it.
        QStringLiteral(
            "CREATE FUNCTION velk_own_password(verifier text) RETURNS void LANGUAGE plpgsql "
            "SECURITY DEFINER SET search_path = pg_catalog, public AS $velk$ BEGIN "
            "IF velk_me() IS NULL THEN RAISE EXCEPTION 'velk: not a member' USING ERRCODE = '42501'; "
            "END IF; EXECUTE format('ALTER ROLE %I PASSWORD %L', session_user, verifier); "
            "INSERT INTO {verifiers} (rolname, verifier) VALUES (session_user, verifier) "
            "ON CONFLICT (rolname) DO UPDATE SET verifier = EXCLUDED.verifier; END $velk$"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION velk_own_password(text) TO {group}"),
    };
    return Dialect::layoutRecord(catalog) +
           withNames(statements + memberFunctions(true), rightsNames(catalog, {}, {}));
}

QStringList PostgresDialect::secureCatalog(const QString& catalog, const QString& adminVerifier,
                                           const QString& workstationVerifier, int workstationConnections,
                                           int memberConnections) const
{
    if (!m_rights)
        return {};
    // Every statement finds what layouts 2 and 3 made and may run again on a catalog that has its
    // own: it creates what is missing, replaces what changed and drops what is no longer used.
    static const QStringList statements = {
        // The roles: nobody but the login that runs this owns anything or may create a database.
        // Each has a ceiling of sessions, so that no one login fills the server for the others.
        QStringLiteral("DO $velk$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = {wsname}) THEN "
                       "CREATE ROLE {ws} LOGIN {wspassword}; END IF; END $velk$"),
        QStringLiteral("DO $velk$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = {groupname}) "
                       "THEN CREATE ROLE {group} NOLOGIN; END IF; END $velk$"),
        QStringLiteral("DO $velk$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = {adminsname}) "
                       "THEN CREATE ROLE {admins} NOLOGIN; END IF; END $velk$"),
        QStringLiteral("DO $velk$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = "
                       "{administratorrole}) THEN CREATE ROLE {administrator} LOGIN {administratorpassword}; "
                       "END IF; END $velk$"),
        QStringLiteral("GRANT {group}, {admins} TO {administrator}"),
        QStringLiteral("ALTER ROLE {ws} CONNECTION LIMIT {wslimit}"),
        // Settings the workstation login gave itself would meet every workstation's session.
        QStringLiteral("ALTER ROLE {ws} RESET ALL"),
        QStringLiteral("ALTER ROLE {ws} IN DATABASE {db} RESET ALL"),
        // Every member's role: its ceiling, and the catalog's owner may end its sessions (a
        // transaction a member keeps open over the counters, see velk_draw).
        QStringLiteral("DO $velk$ DECLARE r name; BEGIN FOR r IN SELECT m.rolname FROM pg_auth_members a "
                       "JOIN pg_roles m ON m.oid = a.member JOIN pg_roles g ON g.oid = a.roleid WHERE "
                       "g.rolname = {groupname} LOOP EXECUTE format('ALTER ROLE %I CONNECTION LIMIT "
                       "{memberlimit}', r); EXECUTE format('GRANT %I TO CURRENT_USER', r); END LOOP; "
                       "END $velk$"),
        QStringLiteral("REVOKE ALL ON DATABASE {db} FROM PUBLIC"),
        QStringLiteral("GRANT CONNECT ON DATABASE {db} TO {ws}, {group}"),
        QStringLiteral("REVOKE ALL ON SCHEMA public FROM PUBLIC"),
        QStringLiteral("GRANT USAGE ON SCHEMA public TO {ws}, {group}"),
        QStringLiteral("ALTER DEFAULT PRIVILEGES REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC"),
        // Large objects would let any role store without bound beside the tables; only a
        // superuser may close them (velkadm check says where they stay open).
        QStringLiteral(
            "DO $velk$ DECLARE f text; BEGIN IF (SELECT rolsuper FROM pg_roles WHERE rolname = "
            "current_user) THEN FOREACH f IN ARRAY ARRAY['lo_creat(integer)', 'lo_create(oid)', "
            "'lo_from_bytea(oid, bytea)', 'lo_import(text)', 'lo_import(text, oid)', "
            "'lo_put(oid, bigint, bytea)', 'lowrite(integer, bytea)', 'lo_truncate(integer, integer)', "
            "'lo_truncate64(integer, bigint)'] LOOP EXECUTE format('REVOKE EXECUTE ON FUNCTION "
            "pg_catalog.%s FROM PUBLIC', f); END LOOP; END IF; END $velk$"),

        // Who is asking: the member whose role the session logged in with, none for the owner.
        QStringLiteral("CREATE OR REPLACE FUNCTION velk_me() RETURNS bpchar LANGUAGE sql STABLE {path} AS "
                       "$velk$ SELECT CASE WHEN starts_with(session_user, {prefix}) THEN "
                       "substr(session_user, length({prefix}) + 1)::bpchar END $velk$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_admin() RETURNS boolean LANGUAGE sql STABLE {path} AS "
            "$velk$ SELECT velk_me() IS NOT NULL AND pg_has_role(session_user, {adminsname}, "
            "'MEMBER') $velk$"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION velk_me(), velk_admin() TO {group}"),

        // Members: everybody reads the names; the history only of one's own row (the
        // administrator all), never a hash. A member writes nothing itself: its login and its
        // password go through a function each.
        QStringLiteral("ALTER TABLE yfk ENABLE ROW LEVEL SECURITY"),
        QStringLiteral("DROP POLICY IF EXISTS yfk_names ON yfk"),
        QStringLiteral("CREATE POLICY yfk_names ON yfk FOR SELECT TO {ws}, {group} USING (true)"),
        QStringLiteral("DROP POLICY IF EXISTS yfk_own ON yfk"),
        QStringLiteral("REVOKE ALL ON yfk FROM PUBLIC, {ws}, {group}, {admins}"),
        QStringLiteral("GRANT SELECT (yfname) ON yfk TO {ws}, {group}"),
        QStringLiteral("GRANT SELECT (yfcs, yftime, yfjsj) ON yfk TO {admins}"),
        filledColumn(QStringLiteral("yfk"), QStringLiteral("yfname")),
        filledColumn(QStringLiteral("yfk"), QStringLiteral("yfmm")),
        filledColumn(QStringLiteral("yfk"), QStringLiteral("yfcs")),
        filledColumn(QStringLiteral("yfk"), QStringLiteral("yftime")),
        filledColumn(QStringLiteral("yfk"), QStringLiteral("yfjsj")),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_member(who text) RETURNS TABLE (yfname bpchar, yfcs integer, "
            "yftime timestamp(0), yfjsj text) LANGUAGE sql STABLE SECURITY DEFINER {path} AS $velk$ "
            "SELECT y.yfname, y.yfcs, y.yftime, y.yfjsj FROM public.yfk y WHERE y.yfname = $1::bpchar AND "
            "($1::bpchar = velk_me() OR velk_admin() OR velk_me() IS NULL) $velk$"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION velk_member(text) TO {group}"),
        // A login counts once for each session of the member's role, at the server's time; the
        // computer is the one its workstation names.
        QStringLiteral("CREATE TABLE IF NOT EXISTS velk_logins (yfname bpchar PRIMARY KEY, "
                       "session timestamptz NOT NULL)"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_record_login(who text, computer text) RETURNS integer "
            "LANGUAGE plpgsql SECURITY DEFINER {path} SET TimeZone FROM CURRENT AS $velk$ "
            "DECLARE me bpchar := velk_me(); started timestamptz; n integer; BEGIN "
            "IF computer IS NULL OR length(computer) > 255 THEN "
            "RAISE EXCEPTION 'velk: no computer name' USING ERRCODE = '22023'; END IF; "
            "IF me IS NOT NULL THEN "
            "IF who::bpchar IS DISTINCT FROM me THEN RETURN 0; END IF; "
            "SELECT backend_start INTO started FROM pg_stat_activity WHERE pid = pg_backend_pid(); "
            "INSERT INTO velk_logins AS l (yfname, session) VALUES (me, started) ON CONFLICT (yfname) "
            "DO UPDATE SET session = EXCLUDED.session WHERE l.session < EXCLUDED.session; "
            "IF NOT FOUND THEN RETURN 0; END IF; END IF; "
            "UPDATE yfk SET yfcs = yfcs + 1, yftime = date_trunc('minute', LOCALTIMESTAMP), yfjsj = computer "
            "WHERE yfname = who::bpchar AND yfcs < {limit}; GET DIAGNOSTICS n = ROW_COUNT; RETURN n; "
            "END $velk$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_own_hash(who text, hash text) RETURNS integer LANGUAGE plpgsql "
            "SECURITY DEFINER {path} AS $velk$ DECLARE n integer; BEGIN "
            "UPDATE yfk SET yfmm = hash WHERE yfname = who::bpchar AND (velk_me() IS NULL OR "
            "yfname = velk_me()); GET DIAGNOSTICS n = ROW_COUNT; RETURN n; END $velk$"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION velk_record_login(text, text), velk_own_hash(text, text) "
                       "TO {group}"),

        // Documents: a member sees what it sent or received (the administrator everything) and
        // changes nothing itself: marking, deleting, withdrawing and purging are functions, so that
        // no member holds a right that lets it lock the table, or a row, for the others.
        // The lists' index on the flow number is unique: two rows never share one.
        QStringLiteral(
            "DO $velk$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_index i JOIN pg_class c ON "
            "c.oid = i.indexrelid WHERE c.relname = 'zjsys_lch' AND i.indisunique) THEN "
            "DROP INDEX IF EXISTS zjsys_lch; CREATE UNIQUE INDEX zjsys_lch ON zjsys (lch); END IF; "
            "END $velk$"),
        QStringLiteral("ALTER TABLE zjsys ENABLE ROW LEVEL SECURITY"),
        QStringLiteral("DROP POLICY IF EXISTS zjsys_read ON zjsys"),
        QStringLiteral("CREATE POLICY zjsys_read ON zjsys FOR SELECT TO {group} "
                       "USING (sjr = {me} OR fjr = {me} OR {admin})"),
        QStringLiteral("DROP POLICY IF EXISTS zjsys_mark ON zjsys"),
        QStringLiteral("DROP POLICY IF EXISTS zjsys_delete ON zjsys"),
        QStringLiteral("REVOKE ALL ON zjsys FROM PUBLIC, {ws}, {group}, {admins}"),
        QStringLiteral("GRANT SELECT ON zjsys TO {group}"),
        filledColumn(QStringLiteral("zjsys"), QStringLiteral("lx")),
        filledColumn(QStringLiteral("zjsys"), QStringLiteral("lch")),
        filledColumn(QStringLiteral("zjsys"), QStringLiteral("bt")),
        filledColumn(QStringLiteral("zjsys"), QStringLiteral("sm")),
        filledColumn(QStringLiteral("zjsys"), QStringLiteral("fjr")),
        filledColumn(QStringLiteral("zjsys"), QStringLiteral("sjr")),
        filledColumn(QStringLiteral("zjsys"), QStringLiteral("wjlx")),
        filledColumn(QStringLiteral("zjsys"), QStringLiteral("hj")),
        filledColumn(QStringLiteral("zjsys"), QStringLiteral("rq")),
        filledColumn(QStringLiteral("zjsys"), QStringLiteral("yd")),
        filledColumn(QStringLiteral("zjsys"), QStringLiteral("zd")),
        // The title, whoever writes the row; a trigger rather than a check, so that marking an
        // older row read never trips over its title.
        QStringLiteral("CREATE OR REPLACE FUNCTION velk_refuse_title() RETURNS trigger LANGUAGE plpgsql "
                       "{path} AS $velk$ BEGIN RAISE EXCEPTION 'velk: a title is its own flow number, "
                       "\"_\" and a file name' USING ERRCODE = '23514'; END $velk$"),
        QStringLiteral("DROP TRIGGER IF EXISTS zjsys_title ON zjsys"),
        QStringLiteral("CREATE TRIGGER zjsys_title BEFORE INSERT OR UPDATE OF bt, lch ON zjsys FOR EACH ROW "
                       "WHEN (NOT {title}) EXECUTE FUNCTION velk_refuse_title()"),
        // Read and announced only ever turn from "n" to "y", NULL counting as any other change.
        // The trigger's condition is a plain expression, so that a tick marking a thousand
        // documents calls no function for any of them.
        QStringLiteral("CREATE OR REPLACE FUNCTION velk_mark() RETURNS trigger LANGUAGE plpgsql {path} AS "
                       "$velk$ BEGIN IF velk_me() IS NOT NULL THEN "
                       "RAISE EXCEPTION 'velk: a document is only ever marked read or announced' "
                       "USING ERRCODE = '42501'; END IF; RETURN NEW; END $velk$"),
        QStringLiteral("DROP TRIGGER IF EXISTS zjsys_mark ON zjsys"),
        QStringLiteral(
            "CREATE TRIGGER zjsys_mark BEFORE UPDATE ON zjsys FOR EACH ROW WHEN ("
            "(NEW.yd IS DISTINCT FROM OLD.yd AND (OLD.yd IS DISTINCT FROM 'n' OR NEW.yd IS DISTINCT FROM "
            "'y')) "
            "OR (NEW.zd IS DISTINCT FROM OLD.zd AND (OLD.zd IS DISTINCT FROM 'n' OR NEW.zd IS DISTINCT FROM "
            "'y'))) EXECUTE FUNCTION velk_mark()"),
        // Marking waits a while for a row another session holds, never for ever.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_mark_read(n integer) RETURNS integer LANGUAGE plpgsql "
            "SECURITY DEFINER {path} SET lock_timeout = '10s' AS $velk$ DECLARE me bpchar := velk_me(); "
            "c integer; BEGIN UPDATE zjsys SET yd = 'y' WHERE lch = n AND (me IS NULL OR sjr = me); "
            "GET DIAGNOSTICS c = ROW_COUNT; RETURN c; END $velk$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_mark_announced(who text, ns integer[]) RETURNS integer "
            "LANGUAGE plpgsql SECURITY DEFINER {path} SET lock_timeout = '10s' AS $velk$ DECLARE me bpchar "
            ":= velk_me(); "
            "c integer; BEGIN IF me IS NOT NULL AND who::bpchar IS DISTINCT FROM me THEN RETURN 0; END IF; "
            "UPDATE zjsys SET zd = 'y' WHERE yd = 'n' AND zd = 'n' AND sjr = who::bpchar AND (lch = ANY (ns) "
            "OR (lch IS NULL AND array_position(ns, NULL) IS NOT NULL)); "
            "GET DIAGNOSTICS c = ROW_COUNT; RETURN c; END $velk$"),
        // Deleting leaves a row that another session holds at that moment (being opened, say) as
        // it is, instead of waiting for it.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_delete(n integer) RETURNS integer LANGUAGE plpgsql SECURITY "
            "DEFINER {path} AS $velk$ DECLARE me bpchar := velk_me(); everyone boolean := velk_admin(); c "
            "integer; "
            "BEGIN DELETE FROM zjsys WHERE lch IN (SELECT lch FROM zjsys WHERE lch = n AND (me IS NULL OR "
            "sjr = me OR everyone) FOR UPDATE SKIP LOCKED); GET DIAGNOSTICS c = ROW_COUNT; RETURN c; END "
            "$velk$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_clear_inbox(who text) RETURNS integer LANGUAGE plpgsql SECURITY "
            "DEFINER {path} AS $velk$ DECLARE me bpchar := velk_me(); c integer; BEGIN IF me IS NOT NULL AND "
            "who::bpchar IS DISTINCT FROM me THEN RETURN 0; END IF; DELETE FROM zjsys WHERE lch IN (SELECT "
            "lch FROM zjsys WHERE sjr = who::bpchar FOR UPDATE SKIP LOCKED); GET DIAGNOSTICS c = ROW_COUNT; "
            "RETURN c; END $velk$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_withdraw(n integer) RETURNS integer LANGUAGE plpgsql SECURITY "
            "DEFINER {path} AS $velk$ DECLARE me bpchar := velk_me(); c integer; BEGIN DELETE FROM zjsys "
            "WHERE lch IN (SELECT lch FROM zjsys WHERE lch = n AND yd = 'n' AND (me IS NULL OR fjr = me) "
            "FOR UPDATE SKIP LOCKED); GET DIAGNOSTICS c = ROW_COUNT; RETURN c; END $velk$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_withdraw_all(who text) RETURNS integer LANGUAGE plpgsql "
            "SECURITY DEFINER {path} AS $velk$ DECLARE me bpchar := velk_me(); c integer; BEGIN IF me IS NOT "
            "NULL "
            "AND who::bpchar IS DISTINCT FROM me THEN RETURN 0; END IF; DELETE FROM zjsys WHERE lch IN "
            "(SELECT lch FROM zjsys WHERE fjr = who::bpchar AND yd = 'n' FOR UPDATE SKIP LOCKED); GET "
            "DIAGNOSTICS c = ROW_COUNT; RETURN c; END $velk$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_purge(before timestamp) RETURNS bigint LANGUAGE plpgsql "
            "SECURITY DEFINER {path} AS $velk$ DECLARE c bigint; BEGIN IF velk_me() IS NOT NULL AND NOT "
            "velk_admin() THEN RAISE EXCEPTION 'velk: only the administrator purges' USING ERRCODE = "
            "'42501'; END IF; DELETE FROM zjsys WHERE lch IN (SELECT lch FROM zjsys WHERE rq < before FOR "
            "UPDATE SKIP LOCKED); GET DIAGNOSTICS c = ROW_COUNT; RETURN c; END $velk$"),
        QStringLiteral(
            "GRANT EXECUTE ON FUNCTION velk_mark_read(integer), velk_mark_announced(text, integer[]), "
            "velk_delete(integer), velk_clear_inbox(text), velk_withdraw(integer), velk_withdraw_all(text) "
            "TO {group}"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION velk_purge(timestamp) TO {admins}"),

        // Counters: read by all, written only by the send below, which draws both numbers in the
        // transaction that stores the document. The steps of the earlier layout go.
        QStringLiteral("REVOKE ALL ON zjszk FROM PUBLIC, {ws}, {group}, {admins}"),
        QStringLiteral("GRANT SELECT ON zjszk TO {group}"),
        QStringLiteral("DROP FUNCTION IF EXISTS velk_advance(text)"),
        QStringLiteral("DROP TABLE IF EXISTS velk_flow"),
        // Who keeps a counter's row locked while every other send waits: a member's session whose
        // transaction holds the counters for writing, waits for nothing and began seconds ago.
        // A send holds them for a moment, in a transaction of its own; such a session is ended.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_end_holders() RETURNS void LANGUAGE plpgsql {path} AS $velk$ "
            "BEGIN PERFORM pg_terminate_backend(a.pid) FROM pg_stat_activity a WHERE "
            "a.datname = current_database() AND a.pid <> pg_backend_pid() AND "
            "starts_with(a.usename::text, {prefix}) AND a.xact_start < clock_timestamp() - interval '3 "
            "seconds' "
            "AND EXISTS (SELECT 1 FROM pg_locks l WHERE l.pid = a.pid AND l.locktype = 'relation' AND "
            "l.relation = 'public.zjszk'::regclass AND l.mode = 'RowExclusiveLock' AND l.granted) AND "
            "cardinality(pg_blocking_pids(a.pid)) = 0; END $velk$"),
        // One step of a counter, by one, never beyond the limit, only for a key one row holds; NULL
        // otherwise.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_draw(k text) RETURNS integer LANGUAGE plpgsql {path} "
            "SET lock_timeout = '1s' AS $velk$ DECLARE n integer; tries integer := 0; BEGIN LOOP BEGIN "
            "UPDATE zjszk SET wjbh = wjbh + 1 WHERE wjlx = k::bpchar AND wjbh < {limit} AND (SELECT count(*) "
            "FROM zjszk c WHERE c.wjlx = k::bpchar) = 1 RETURNING wjbh INTO n; RETURN n; "
            "EXCEPTION WHEN lock_not_available THEN tries := tries + 1; IF tries >= 10 THEN RAISE; END IF; "
            "PERFORM velk_end_holders(); END; END LOOP; END $velk$"),

        // The bytes: beside their row, keyed by its flow number, in a table without row security,
        // since COPY, which the send streams with, is not allowed into a table with it. A member
        // only ever adds bytes, under a key of its own (a stage, negative) that the send then
        // gives the document's flow number.
        QStringLiteral("CREATE TABLE IF NOT EXISTS {bytes} (lch integer PRIMARY KEY, bz bytea)"),
        QStringLiteral("ALTER TABLE {bytes} ALTER COLUMN bz SET STORAGE EXTERNAL"),
        QStringLiteral("REVOKE ALL ON {bytes} FROM PUBLIC, {ws}, {group}, {admins}"),
        QStringLiteral("GRANT INSERT ON {bytes} TO {group}"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS velk_stage (lch integer PRIMARY KEY, fjr bpchar NOT NULL, "
                       "made timestamptz NOT NULL, sent integer)"),
        QStringLiteral("CREATE SEQUENCE IF NOT EXISTS velk_stage_key AS integer CYCLE"),
        // Checked as the row goes in, from its key alone: the bytes never pass through a function.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_may_store(n integer) RETURNS boolean LANGUAGE sql STABLE "
            "SECURITY DEFINER {path} AS $velk$ SELECT velk_me() IS NULL OR EXISTS (SELECT 1 FROM velk_stage "
            "s WHERE s.fjr = velk_me() AND ((n < 0 AND s.lch = n AND s.sent IS NULL) OR s.sent = n)) $velk$"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION velk_may_store(integer) TO {group}"),
        QStringLiteral("ALTER TABLE {bytes} DROP CONSTRAINT IF EXISTS {bytes}_drawn"),
        QStringLiteral("ALTER TABLE {bytes} DROP CONSTRAINT IF EXISTS {bytes}_staged"),
        QStringLiteral("ALTER TABLE {bytes} ADD CONSTRAINT {bytes}_staged CHECK (velk_may_store(lch))"),
        // Stages a send left behind: every one an hour old, and a member's own beyond its last
        // three; one that a send is using at that moment is left alone.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_sweep(who bpchar) RETURNS void LANGUAGE sql {path} AS $velk$ "
            "WITH gone AS (DELETE FROM velk_stage s WHERE s.lch IN (SELECT o.lch FROM velk_stage o WHERE "
            "o.made < now() - interval '1 hour' OR (o.fjr = who AND o.lch NOT IN (SELECT r.lch FROM "
            "velk_stage r WHERE r.fjr = who ORDER BY r.made DESC LIMIT 3)) FOR UPDATE SKIP LOCKED) "
            "RETURNING s.lch) DELETE FROM {bytes} b USING gone g WHERE b.lch = g.lch $velk$"),
        // A new stage for the one asking; the earlier sends' leftovers go first.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_stage() RETURNS integer LANGUAGE plpgsql SECURITY DEFINER "
            "{path} AS $velk$ DECLARE me bpchar := coalesce(velk_me(), ''); k integer; BEGIN "
            "PERFORM velk_sweep(me); k := -nextval('velk_stage_key')::integer; "
            "INSERT INTO velk_stage (lch, fjr, made) VALUES (k, me, clock_timestamp()); RETURN k; "
            "END $velk$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_unstage(k integer) RETURNS void LANGUAGE sql SECURITY DEFINER "
            "{path} AS $velk$ WITH gone AS (DELETE FROM velk_stage WHERE lch = k AND sent IS NULL AND "
            "fjr = coalesce(velk_me(), '') RETURNING lch) DELETE FROM {bytes} b USING gone g WHERE "
            "b.lch = g.lch $velk$"),
        // Bytes without their row: under a flow number drawn by an earlier layout and never sent,
        // or under a stage that is gone.
        QStringLiteral("DELETE FROM {bytes} b WHERE b.lch > 0 AND NOT EXISTS (SELECT 1 FROM zjsys z WHERE "
                       "z.lch = b.lch)"),
        QStringLiteral("DELETE FROM {bytes} b WHERE b.lch <= 0 AND NOT EXISTS (SELECT 1 FROM velk_stage s "
                       "WHERE s.lch = b.lch)"),
        // The bytes go with the last row of their flow number, whichever statement deletes it.
        QStringLiteral("CREATE OR REPLACE FUNCTION velk_bytes_gone() RETURNS trigger LANGUAGE plpgsql "
                       "SECURITY DEFINER {path} AS $velk$ BEGIN "
                       "DELETE FROM {bytes} b USING gone g WHERE b.lch = g.lch AND NOT EXISTS "
                       "(SELECT 1 FROM zjsys z WHERE z.lch = g.lch); RETURN NULL; END $velk$"),
        QStringLiteral("DROP TRIGGER IF EXISTS zjsys_gone ON zjsys"),
        QStringLiteral("CREATE TRIGGER zjsys_gone AFTER DELETE ON zjsys REFERENCING OLD TABLE AS gone "
                       "FOR EACH STATEMENT EXECUTE FUNCTION velk_bytes_gone()"),
        // Read only through this view, for the rows its reader may see; bytes a row still holds
        // itself (put there by another driver) read the same way.
        QStringLiteral("CREATE OR REPLACE VIEW zjsys_bytes WITH (security_barrier) AS SELECT z.lch, "
                       "coalesce(b.bz, z.bz) AS bz FROM zjsys z LEFT JOIN {bytes} b ON b.lch = z.lch "
                       "WHERE {me} IS NULL OR z.sjr = {me} OR z.fjr = {me} OR {admin}"),
        QStringLiteral("GRANT SELECT ON zjsys_bytes TO {group}"),

        // Sending: the bytes are staged first, in a transaction of their own, then this one short
        // step draws the type number and the flow number, stores the row as the windows make it,
        // stamped with the server's time, and gives the bytes its flow number, all at once. Only
        // from its sender, to a member, of a document type and an urgency the windows offer; the
        // sender and the recipient stay members until it ends (the client reads 23503 as a
        // member gone). A counter at its limit or without its row: no row, NULL, the numbers
        // drawn stay used and the bytes go.
        QStringLiteral("DROP VIEW IF EXISTS zjsys_fs"),
        QStringLiteral("DROP FUNCTION IF EXISTS velk_send()"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_send(stage integer, sender text, recipient text, kind text, "
            "filename text, note text, urgency text) RETURNS integer LANGUAGE plpgsql SECURITY DEFINER "
            "{path} SET TimeZone FROM CURRENT AS $velk$ DECLARE me bpchar := velk_me(); "
            "who bpchar := coalesce(me, sender::bpchar); tn integer; fn integer; BEGIN "
            "IF me IS NOT NULL AND sender::bpchar IS DISTINCT FROM me THEN "
            "RAISE EXCEPTION 'velk: not the sender' USING ERRCODE = '42501'; END IF; "
            "IF kind IS NULL OR NOT kind = ANY ({types}) THEN "
            "RAISE EXCEPTION 'velk: no such document type' USING ERRCODE = '22023'; END IF; "
            "IF urgency IS NULL OR NOT urgency = ANY ({urgencies}) THEN "
            "RAISE EXCEPTION 'velk: no such urgency' USING ERRCODE = '22023'; END IF; "
            "PERFORM 1 FROM velk_stage WHERE lch = stage AND fjr = coalesce(me, '') AND sent IS NULL "
            "FOR UPDATE; "
            "IF NOT FOUND OR NOT EXISTS (SELECT 1 FROM {bytes} WHERE lch = stage) THEN "
            "RAISE EXCEPTION 'velk: a document without its bytes' USING ERRCODE = '42501'; END IF; "
            "PERFORM 1 FROM yfk WHERE yfname = who FOR KEY SHARE; "
            "IF NOT FOUND THEN RAISE EXCEPTION 'velk: no such sender' USING ERRCODE = '23503'; END IF; "
            "PERFORM 1 FROM yfk WHERE yfname = recipient::bpchar FOR KEY SHARE; "
            "IF NOT FOUND THEN RAISE EXCEPTION 'velk: no such recipient' USING ERRCODE = '23503'; END IF; "
            "tn := velk_draw(kind); "
            "IF tn IS NOT NULL THEN fn := velk_draw({flowkey}); END IF; "
            "IF fn IS NULL THEN DELETE FROM {bytes} WHERE lch = stage; DELETE FROM velk_stage WHERE "
            "lch = stage; RETURN NULL; END IF; "
            "INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd) VALUES ({outbox}, fn, "
            "fn::text || '_' || filename, note, who, recipient, kind || tn::text, urgency, "
            "date_trunc('minute', LOCALTIMESTAMP), 'n', 'n'); "
            // The recipient's window hears of it at the commit, on the channel its role names, so a
            // notice goes out only with a document that is stored; it says nothing else. A name too
            // long for a channel is left to the timer.
            "IF octet_length({prefix} || btrim(recipient)) < 64 THEN "
            "PERFORM pg_notify({prefix} || btrim(recipient), ''); END IF; "
            "DELETE FROM {bytes} WHERE lch = fn; "
            "UPDATE velk_stage SET sent = fn WHERE lch = stage; "
            "UPDATE {bytes} SET lch = fn WHERE lch = stage; "
            "DELETE FROM velk_stage WHERE lch = stage; RETURN fn; END $velk$"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION velk_stage(), velk_unstage(integer), "
                       "velk_send(integer, text, text, text, text, text, text) TO {group}"),

        // The storage folder: read by all, set by the administrator through one function that
        // keeps other writers out while it empties and fills the table, never the readers.
        QStringLiteral("ALTER TABLE zjzj DROP CONSTRAINT IF EXISTS zjzj_absolute"),
        QStringLiteral("ALTER TABLE zjzj ADD CONSTRAINT zjzj_absolute CHECK (cfml ~ "
                       "'^\\s*(/|[A-Za-z]:[/\\\\])') NOT VALID"),
        QStringLiteral("DO $velk$ BEGIN ALTER TABLE zjzj VALIDATE CONSTRAINT zjzj_absolute; "
                       "EXCEPTION WHEN check_violation THEN NULL; END $velk$"),
        filledColumn(QStringLiteral("zjzj"), QStringLiteral("cfml")),
        QStringLiteral("REVOKE ALL ON zjzj FROM PUBLIC, {ws}, {group}, {admins}"),
        QStringLiteral("GRANT SELECT ON zjzj TO {group}"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_set_folder(folder text) RETURNS integer LANGUAGE plpgsql "
            "SECURITY DEFINER {path} AS $velk$ BEGIN IF velk_me() IS NOT NULL AND NOT velk_admin() THEN "
            "RAISE EXCEPTION 'velk: only the administrator sets the folder' USING ERRCODE = '42501'; END IF; "
            "LOCK TABLE zjzj IN SHARE ROW EXCLUSIVE MODE; DELETE FROM zjzj; "
            "INSERT INTO zjzj (cfml) VALUES (folder); RETURN 1; END $velk$"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION velk_set_folder(text) TO {admins}"),

        // Members and their roles come and go together, only through the administrator: each role
        // with its ceiling of sessions, the catalog's owner a member of it (velk_end_holders), its
        // verifier kept as it is set for a backup to take along.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_add_member(who text, hash text, verifier text) RETURNS boolean "
            "LANGUAGE plpgsql SECURITY DEFINER {path} AS $velk$ BEGIN "
            "LOCK TABLE yfk IN SHARE ROW EXCLUSIVE MODE; "
            "IF EXISTS (SELECT 1 FROM yfk WHERE yfname = who::bpchar) THEN RETURN false; END IF; "
            "EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L CONNECTION LIMIT {memberlimit} IN ROLE %I', "
            "{prefix} || who, verifier, {groupname}); "
            "EXECUTE format('GRANT %I TO CURRENT_USER', {prefix} || who); "
            "INSERT INTO {verifiers} (rolname, verifier) VALUES ({prefix} || who, verifier) "
            "ON CONFLICT (rolname) DO UPDATE SET verifier = EXCLUDED.verifier; "
            "INSERT INTO yfk (yfname, yfmm, yfcs, yftime, yfjsj) VALUES (who, hash, 0, "
            "'2009-01-01 00:00', '  '); RETURN true; END $velk$"),
        // True when the row was there. Only a role of this catalog's group is ever dropped.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_remove_member(who text) RETURNS boolean LANGUAGE plpgsql "
            "SECURITY DEFINER {path} AS $velk$ DECLARE gone boolean; BEGIN "
            "IF who::bpchar = {administratorname}::bpchar THEN "
            "RAISE EXCEPTION 'velk: the administrator stays' USING ERRCODE = '42501'; END IF; "
            "DELETE FROM yfk WHERE yfname = who::bpchar; gone := FOUND; "
            "IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = {prefix} || who "
            "AND pg_has_role(rolname, {groupname}, 'MEMBER')) THEN "
            "EXECUTE format('DROP ROLE %I', {prefix} || who); END IF; "
            "DELETE FROM {verifiers} WHERE rolname = {prefix} || who; RETURN gone; END $velk$"),
        // A forgotten password: the administrator sets the role's password and yfmm together,
        // without the old one. False when there is no such member; a member whose role went
        // missing gets it back.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_set_password(who text, hash text, verifier text) RETURNS "
            "boolean LANGUAGE plpgsql SECURITY DEFINER {path} AS $velk$ BEGIN "
            "UPDATE yfk SET yfmm = hash WHERE yfname = who::bpchar; "
            "IF NOT FOUND THEN RETURN false; END IF; "
            "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = {prefix} || who) THEN "
            "EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L CONNECTION LIMIT {memberlimit} IN ROLE %I', "
            "{prefix} || who, verifier, {groupname}); "
            "EXECUTE format('GRANT %I TO CURRENT_USER', {prefix} || who); "
            "ELSIF pg_has_role({prefix} || who, {groupname}, 'MEMBER') THEN "
            "EXECUTE format('ALTER ROLE %I PASSWORD %L', {prefix} || who, verifier); "
            "ELSE RAISE EXCEPTION 'velk: not a role of this catalog' USING ERRCODE = '42501'; END IF; "
            "INSERT INTO {verifiers} (rolname, verifier) VALUES ({prefix} || who, verifier) "
            "ON CONFLICT (rolname) DO UPDATE SET verifier = EXCLUDED.verifier; RETURN true; END $velk$"),
        QStringLiteral(
            "GRANT EXECUTE ON FUNCTION velk_add_member(text, text, text), velk_remove_member(text), "
            "velk_set_password(text, text, text) TO {admins}"),
        // A member's own change of password: the role's, with the kept one following it (yfmm goes
        // through velk_own_hash in the same transaction).
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION velk_own_password(verifier text) RETURNS void LANGUAGE plpgsql "
            "SECURITY DEFINER {path} AS $velk$ BEGIN "
            "IF velk_me() IS NULL THEN RAISE EXCEPTION 'velk: not a member' USING ERRCODE = '42501'; "
            "END IF; EXECUTE format('ALTER ROLE %I PASSWORD %L', session_user, verifier); "
            "INSERT INTO {verifiers} (rolname, verifier) VALUES (session_user, verifier) "
            "ON CONFLICT (rolname) DO UPDATE SET verifier = EXCLUDED.verifier; END $velk$"),
        QStringLiteral("GRANT EXECUTE ON FUNCTION velk_own_password(text) TO {group}"),
    };
    return withNames(statements, rightsNames(catalog, adminVerifier, workstationVerifier,
                                             workstationConnections, memberConnections));
}

} // namespace velk
