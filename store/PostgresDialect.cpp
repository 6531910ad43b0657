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
    // With rights a member may not lock another's row: the send's trigger holds both rows itself.
    return m_rights ? QString() : QStringLiteral("SELECT yfname FROM yfk WHERE yfname = ? FOR SHARE");
}

namespace {

QString pgIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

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
    return QStringLiteral("create database ") + pgIdentifier(catalog);
}

QString PostgresDialect::dropCatalog(const QString& catalog) const
{
    // Other sessions still in it would keep it; tests and the benchmark drop whole catalogs.
    return QStringLiteral("DROP DATABASE IF EXISTS ") + pgIdentifier(catalog) +
           QStringLiteral(" WITH (FORCE)");
}

QString PostgresDialect::advanceCounter() const
{
    // The members may not write zjszk: the step runs as the catalog's owner, by one, never beyond
    // the limit, and remembers who drew which flow number for the send that follows.
    return m_rights ? QStringLiteral("SELECT * FROM velk_advance(?)") : Dialect::advanceCounter();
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

// The tokens of the rights' statements and what they stand for in this catalog.
QList<std::pair<QString, QString>> rightsNames(const QString& catalog, const QString& adminVerifier,
                                               const QString& workstationVerifier)
{
    const QString ws = pgIdentifier(Roles::workstation(catalog));
    const QString group = pgIdentifier(Roles::members(catalog));
    const QString admins = pgIdentifier(Roles::administrators(catalog));
    const QString password = [](const QString& verifier) {
        return verifier.isEmpty() ? QStringLiteral("PASSWORD NULL")
                                  : QStringLiteral("PASSWORD ") + pgLiteral(verifier);
    }(workstationVerifier);
    const QList<std::pair<QString, QString>> names = {
        {QStringLiteral("{db}"), pgIdentifier(catalog)},
        {QStringLiteral("{ws}"), ws},
        {QStringLiteral("{group}"), group},
        {QStringLiteral("{admins}"), admins},
        {QStringLiteral("{groupname}"), pgLiteral(Roles::members(catalog))},
        {QStringLiteral("{adminsname}"), pgLiteral(Roles::administrators(catalog))},
        {QStringLiteral("{prefix}"), pgLiteral(Roles::memberPrefix(catalog))},
        {QStringLiteral("{administrator}"), pgIdentifier(Roles::member(catalog, AdministratorName))},
        {QStringLiteral("{administratorname}"), pgLiteral(AdministratorName)},
        {QStringLiteral("{adminpassword}"), pgLiteral(adminVerifier)},
        {QStringLiteral("{wspassword}"), password},
        {QStringLiteral("{limit}"), QString::number(CounterLimit)},
        {QStringLiteral("{flowkey}"), pgLiteral(FlowNumberKey)},
        // In a policy, who asks is a subquery: the server answers it once per statement, not once
        // per row, and a list or a count over thousands of rows stays as fast as without rights.
        {QStringLiteral("{bytes}"), QLatin1String(Dialect::BytesTable)},
        {QStringLiteral("{me}"), QStringLiteral("(SELECT velk_me())")},
        {QStringLiteral("{admin}"), QStringLiteral("(SELECT velk_admin())")},
        {QStringLiteral("{verifiers}"), QLatin1String(Dialect::VerifierTable)},
        {QStringLiteral("{layout}"), QLatin1String(Dialect::LayoutTable)},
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

// Members and their roles come and go together, only through the administrator. With `keep`, each
// role's verifier is kept in the catalog as it is set, for a backup to take along.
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

} // namespace

QStringList PostgresDialect::secureCatalog(const QString& catalog, const QString& adminVerifier,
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
            // The recipient's window hears of it at the commit, on the channel its role names; the
            // notification says nothing else. A name too long for a channel is left to the timer.
            "IF octet_length({prefix} || btrim(NEW.sjr)) < 64 THEN "
            "PERFORM pg_notify({prefix} || btrim(NEW.sjr), ''); END IF; "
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

} // namespace velk
