/*
 * Determines which layout a catalog has and raises it through ordered steps to the one asked for.
 * upgrade fills in the passwords and calls bringUp, which opens the transaction, and bringUpWithin
 * then runs every step above the starting layout. The steps share one Work: the verifiers gathered
 * while layout 2 makes the roles are stored by the step to 3 and handed to the dialect by the step
 * to 4, so the order matters. In the other direction, read deduces the layout from the record or
 * the tables, and check compares it with Current.
 */
#include "core/CatalogLayout.h"

#include "base/Constants.h"
#include "base/Log.h"
#include "base/PasswordHash.h"
#include "base/ProgramConfig.h"
#include "core/Members.h"
#include "store/Roles.h"

#include <QHash>

#include <functional>

namespace velk::CatalogLayout {

namespace {

// What the steps of one bring-up hand on to the next: the verifiers of the roles they made.
struct Work
{
    // These three are references, so a Work must not outlive the call that was given them;
    // bringUpWithin keeps it on its stack for one run of the steps.
    Connection& db;
    const QString& catalog;
    const Passwords& passwords;
    QHash<QString, QString> verifiers; // role → verifier
    QStringList withoutPassword;       // members given a role without a password
};

// Stops at the first statement that fails and undoes nothing: what ran before it is taken back
// only by the surrounding transaction. An empty list succeeds, so a dialect with nothing to do for
// a step simply returns no statements.
Status runAll(Connection& db, const QStringList& statements)
{
    for (const QString& statement : statements) {
        if (const Result<qint64> done = db.execute(statement); !done)
            return Status::failure(done.kind(),
                                   done.error() + QStringLiteral(": ") + Log::statementHead(statement));
    }
    return {};
}

// The placeholder names only serve to see whether the dialect has any statements for rights; what
// it returns here is never executed.
bool rightsKept(Connection& db)
{
    return !db.dialect().firstRights(QStringLiteral("x"), QStringLiteral("x"), QString()).isEmpty();
}

// Gives the verifier for a role and remembers it in the Work. An empty one is returned but not
// remembered, so the step to 3 never stores an empty verifier. In a restore the password argument
// is ignored and the server is not asked: the backup's verifier is used, or an empty string when
// it has none.
Result<QString> verifier(Work& w, const QString& role, const QString& password)
{
    if (w.passwords.restoring) {
        const QString kept = w.passwords.verifiers.value(role);
        if (!kept.isEmpty())
            w.verifiers.insert(role, kept);
        return kept;
    }
    const Result<QString> v = w.db.passwordVerifier(role, password);
    if (v && !v->isEmpty())
        w.verifiers.insert(role, v.value());
    return v;
}

// The roles and rights, for a catalog that had one login: every member gets a role with the
// password the administrator chose, and yfmm its hash, so that both agree.
Status secure(Work& w)
{
    const Result<QString> admin =
        verifier(w, Roles::member(w.catalog, AdministratorName), w.passwords.administrator);
    if (!admin)
        return Status::from(admin);
    // Starts as a success with an empty verifier, which firstRights receives when there is no
    // workstation password. A restore asks even then, because its verifier comes from the backup
    // and not from the password.
    Result<QString> workstation = QString();
    if (!w.passwords.workstation.isEmpty() || w.passwords.restoring)
        workstation = verifier(w, Roles::workstation(w.catalog), w.passwords.workstation);
    if (!workstation)
        return Status::from(workstation);
    if (const Status done =
            runAll(w.db, w.db.dialect().firstRights(w.catalog, admin.value(), workstation.value()));
        !done)
        return done;
    const Result<QStringList> names = Members::names(w.db);
    if (!names)
        return Status::from(names);
    for (const QString& stored : names.value()) {
        const QString name = stored.trimmed();
        const bool administrator = name == AdministratorName;
        // The administrator's role has its own first password; in a catalog that had members
        // before it had roles, every member starts on the password the administrator chose; a
        // restored member gets back the password it had.
        if (administrator && w.passwords.members.isEmpty())
            continue;
        // Reached when no members' password was given and the row is not the administrator's. A
        // catalog holding only the administrator passes; one more member ends the step here,
        // before that member's row is touched. needsMemberPassword lets a caller find out
        // beforehand.
        if (w.passwords.members.isEmpty() && !w.passwords.restoring)
            return Status::failure(ErrorKind::EmptyPassword, QStringLiteral("成员 %1 需要密码").arg(name));
        QString hash;
        // A restored member keeps the yfmm already in its row, since the password behind it is not
        // known here; otherwise a hash is computed anew for each member.
        if (w.passwords.restoring) {
            const Result<QueryResult> row =
                w.db.query(QStringLiteral("SELECT yfmm FROM yfk WHERE yfname = ?"), {name});
            if (!row)
                return Status::from(row);
            hash = row->text(0, QStringLiteral("yfmm"));
        } else {
            hash = PasswordHash::hash(w.passwords.members);
        }
        const Result<QString> v = verifier(w, Roles::member(w.catalog, name), w.passwords.members);
        if (hash.isEmpty() || !v)
            return v ? Status::failure(ErrorKind::System, QStringLiteral("无法计算密码")) : Status::from(v);
        if (v->isEmpty())
            w.withoutPassword << name;
        // Hash and verifier travel in one statement, so the program's own check and the server's
        // role change together.
        const Result<QueryResult> set =
            w.db.query(w.db.dialect().setMemberPassword(), {name, hash, v.value()});
        if (!set)
            return Status::from(set);
        qCInfo(velkSetup).noquote() << "member" << name << "has a role of its own now";
    }
    return {};
}

// Layout 2: the bytes beside their rows, the lists' indexes, the rights where the server keeps them.
Status toBytesApart(Work& w)
{
    Connection& db = w.db;
    if (const Status done = runAll(db, db.dialect().layoutIndexes() + db.dialect().bytesTable()); !done)
        return done;
    if (rightsKept(db)) {
        if (const Status secured = secure(w); !secured)
            return secured;
    }
    if (!db.dialect().bytesApart())
        return {};
    // The server copies them over itself; a document is never held by this program.
    const QString bytes = QLatin1String(Dialect::BytesTable);
    // The copy must come before the clearing: once bz is NULL, the first statement would find
    // nothing to copy. A row whose bz is already NULL gets no row in the bytes table.
    return runAll(
        db,
        {QStringLiteral("INSERT INTO %1 (lch, bz) SELECT lch, bz FROM zjsys WHERE bz IS NOT NULL").arg(bytes),
         QStringLiteral("UPDATE zjsys SET bz = NULL WHERE bz IS NOT NULL")});
}

// Layout 3: the record of the layout; on PostgreSQL the verifiers kept for backups.
Status toRecorded(Work& w)
{
    Connection& db = w.db;
    if (const Status done = runAll(db, db.dialect().layoutRecord(w.catalog)); !done)
        return done;
    // Writes the single row that read insists on. The number is fixed at 3 because bringUpWithin
    // updates the record only for steps beyond 3.
    if (const Result<qint64> recorded = db.execute(
            QStringLiteral("INSERT INTO %1 (version) VALUES (3)").arg(QLatin1String(Dialect::LayoutTable)));
        !recorded)
        return Status::from(recorded);
    if (!rightsKept(db))
        return {};
    const QString table = QLatin1String(Dialect::VerifierTable);
    // Verifiers made in this run replace any stored before, whereas the copy from pg_authid below
    // leaves existing rows alone. In a bring-up starting at layout 2 the hash is empty, and that
    // copy is the only source.
    for (auto it = w.verifiers.cbegin(); it != w.verifiers.cend(); ++it) {
        const Result<qint64> kept = db.execute(
            QStringLiteral("INSERT INTO %1 (rolname, verifier) VALUES (?, ?) ON CONFLICT (rolname) DO UPDATE "
                           "SET verifier = EXCLUDED.verifier")
                .arg(table),
            {it.key(), it.value()});
        if (!kept)
            return Status::from(kept);
    }
    // Roles made before: only a superuser reads their verifiers; others are kept from their next
    // change of password on.
    const Result<QueryResult> super =
        db.query(QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user"));
    if (!super)
        return Status::from(super);
    // Without superuser rights the step ends successfully here; reading pg_authid would be
    // refused, and on PostgreSQL a failed statement spoils the whole transaction.
    if (super->rowCount() == 0 || !super->rows.first().first().toBool())
        return {};
    // starts_with compares the prefix literally, where LIKE would treat an underscore in it as a
    // wildcard.
    return Status::from(db.execute(
        QStringLiteral("INSERT INTO %1 (rolname, verifier) SELECT rolname, rolpassword FROM pg_authid WHERE "
                       "rolpassword IS NOT NULL AND (rolname = ? OR starts_with(rolname, ?)) ON CONFLICT "
                       "(rolname) DO NOTHING")
            .arg(table),
        {Roles::workstation(w.catalog), Roles::memberPrefix(w.catalog)}));
}

// Layout 4: the catalog checks every title; on PostgreSQL the send draws its numbers itself, the
// members change nothing but through the owner's functions, and every role has its ceiling of
// sessions. A role these steps find missing comes back with the verifier this bring-up made for it,
// else without a password: never with one the administrator did not choose.
Status toOwnRights(Work& w)
{
    Connection& db = w.db;
    if (const Status done = runAll(db, db.dialect().titleChecks()); !done)
        return done;
    // Only the step to 2 fills the verifiers, so a bring-up starting at 2 or 3 passes two empty
    // strings here.
    return runAll(db, db.dialect().secureCatalog(
                          w.catalog, w.verifiers.value(Roles::member(w.catalog, AdministratorName)),
                          w.verifiers.value(Roles::workstation(w.catalog)),
                          ProgramConfig::workstationConnections(), ProgramConfig::memberConnections()));
}

// One entry of the step table: the layout reached, the text for the log, and the function that
// does it.
struct Step
{
    int to;
    const char* what;
    Status (*run)(Work&);
};

// Must stay in ascending order, as bringUpWithin runs the entries as listed. Raising Current needs
// a matching entry here, or catalogs would stop short of it and check would keep calling them
// older.
const QList<Step>& steps()
{
    static const QList<Step> all = {
        {2, "bytes beside their rows, indexes, rights", &toBytesApart},
        {3, "layout record, kept verifiers", &toRecorded},
        {4, "titles checked, numbers drawn by the send, members' changes through functions", &toOwnRights},
    };
    return all;
}

} // namespace

Result<bool> hasTable(Connection& db, const QString& name)
{
    const Result<QueryResult> found = db.query(db.dialect().tableExists(), {name});
    if (!found)
        return Result<bool>::failure(found);
    return found->rowCount() > 0;
}

Status createTable(Connection& db, const QString& name)
{
    for (const QString& statement : db.dialect().createTable(name)) {
        if (const Result<qint64> done = db.execute(statement); !done)
            return Status::from(done);
    }
    return {};
}

// Looks for the newest evidence first: the record, then zjsys, then the bytes table. A catalog
// with the bytes table but no record is therefore 2. Where the dialect keeps no bytes apart, an
// unrecorded catalog with zjsys reads as 1.
Result<int> read(Connection& db)
{
    using R = Result<int>;
    const Result<bool> recorded = hasTable(db, QLatin1String(Dialect::LayoutTable));
    if (!recorded)
        return R::failure(recorded);
    if (recorded.value()) {
        const Result<QueryResult> version =
            db.query(QStringLiteral("SELECT version FROM %1").arg(QLatin1String(Dialect::LayoutTable)));
        if (!version)
            return R::failure(version);
        // No row or several rows leave the version undecided, so the layout is reported as unknown
        // instead of picking one.
        if (version->rowCount() != 1)
            return R::failure(ErrorKind::LayoutUnknown, QStringLiteral("%1 行").arg(version->rowCount()));
        return int(version->rows.first().first().toLongLong());
    }
    const Result<bool> documents = hasTable(db, QStringLiteral("zjsys"));
    if (!documents)
        return R::failure(documents);
    if (!documents.value())
        return 0;
    if (!db.dialect().bytesApart())
        return 1;
    const Result<bool> apart = hasTable(db, QLatin1String(Dialect::BytesTable));
    if (!apart)
        return R::failure(apart);
    if (apart.value())
        return 2;
    // to_regprocedure yields NULL for a function that does not exist, where a direct cast would
    // raise an error.
    if (db.backend() == Backend::Postgres) {
        // Rights without the bytes beside the rows came from no release.
        const Result<QueryResult> rights =
            db.query(QStringLiteral("SELECT to_regprocedure('velk_me()') IS NOT NULL"));
        if (!rights)
            return R::failure(rights);
        if (rights->rows.first().first().toBool())
            return R::failure(ErrorKind::LayoutUnknown, QStringLiteral("rights without the bytes table"));
    }
    return 1;
}

// From layout 2 on the roles have been made already, so the members are not even read.
Result<bool> needsMemberPassword(Connection& db, int from)
{
    if (from >= 2 || !rightsKept(db))
        return false;
    const Result<QStringList> names = Members::names(db);
    if (!names)
        return Result<bool>::failure(names);
    return !names->isEmpty();
}

// Runs the steps with from < step.to <= to: from 2 to 4 runs those to 3 and 4, while 0 and 1
// select the same ones, since no step makes the first tables. A failure returns at once and leaves
// the rollback to the caller.
Result<QStringList> bringUpWithin(Connection& db, const QString& catalog, int from,
                                  const Passwords& passwords, int to)
{
    Work w{db, catalog, passwords, {}, {}};
    for (const Step& step : steps()) {
        if (step.to <= from || step.to > to)
            continue;
        qCInfo(velkSetup).noquote() << "catalog" << catalog << "to layout" << step.to << "(" << step.what
                                    << ")";
        if (const Status done = step.run(w); !done) {
            qCWarning(velkSetup).noquote()
                << "layout step to" << step.to << "failed:" << done.error().simplified();
            return Result<QStringList>::failure(done);
        }
        // The step to 2 has no record table yet and the step to 3 writes its own row. Later steps
        // are recorded only after they succeed; the UPDATE needs no WHERE because the table holds
        // one row.
        if (step.to > 3) {
            const Result<qint64> recorded = db.execute(
                QStringLiteral("UPDATE %1 SET version = ?").arg(QLatin1String(Dialect::LayoutTable)),
                {step.to});
            if (!recorded)
                return Result<QStringList>::failure(recorded);
        }
    }
    return w.withoutPassword;
}

// A catalog already at or beyond `to` succeeds without a transaction, so a newer layout is not
// refused here; that is check's task. The names of members without a password are dropped, so a
// caller needing them uses bringUpWithin.
Status bringUp(Connection& db, const QString& catalog, int from, const Passwords& passwords, int to)
{
    if (from >= to)
        return {};
    return db.inTransaction(
        [&]() -> Status { return Status::from(bringUpWithin(db, catalog, from, passwords, to)); });
}

// With `members` given, the administrator's first password is the same one, and secure also
// rewrites the administrator's yfmm. Left empty, secure skips that row and yfmm stays as it was.
Status upgrade(Connection& db, const QString& catalog, int from, const QString& members)
{
    return bringUp(db, catalog, from,
                   {members.isEmpty() ? ProgramConfig::initialAdminPassword() : members,
                    members,
                    ProgramConfig::workstationPassword(),
                    {},
                    false});
}

// The detail is the bare number, which message puts into its text. A catalog without zjsys reads
// as 0 and so counts as older.
Status check(Connection& db)
{
    const Result<int> found = read(db);
    if (!found)
        return Status::from(found);
    if (found.value() > Current)
        return Status::failure(ErrorKind::LayoutNewer, QString::number(found.value()));
    if (found.value() < Current)
        return Status::failure(ErrorKind::LayoutOlder, QString::number(found.value()));
    return {};
}

bool isLayoutFailure(ErrorKind kind)
{
    return kind == ErrorKind::LayoutOlder || kind == ErrorKind::LayoutNewer ||
           kind == ErrorKind::LayoutUnknown;
}

bool worksInOlder(Connection& db)
{
    return !rightsKept(db);
}

// `found` appears only in the older and newer texts. An unknown layout leaves the switch for the
// last return, and any other kind is answered with the general connection message.
Message message(ErrorKind kind, const QString& found)
{
    switch (kind) {
    case ErrorKind::LayoutOlder:
        return {QStringLiteral("数据库是旧版本建立的（版本 %1），请管理员运行 velkadm upgrade 升级 ！ ")
                    .arg(found),
                Titles::Error, MessageStyle::Stop};
    case ErrorKind::LayoutNewer:
        return {
            QStringLiteral("数据库是新版本建立的（版本 %1），本程序只认识到版本 %2，请安装新版本的程序 ！ ")
                .arg(found)
                .arg(Current),
            Titles::Error, MessageStyle::Stop};
    case ErrorKind::LayoutUnknown:
        break;
    default:
        return listConnectionFailed();
    }
    return {QStringLiteral("数据库的表无法识别，不是本系统任何版本建立的 ！ "), Titles::Error,
            MessageStyle::Stop};
}

} // namespace velk::CatalogLayout
