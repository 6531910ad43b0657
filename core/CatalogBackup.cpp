/*
 * Writes a whole catalog into one SQLite file and puts such a file back, choosing the way by the
 * run's backend. From a server, the rows are copied into a fresh embedded catalog, brought up to
 * the current layout, and followed by the document bytes and the roles; a restore to a server runs
 * the same layOut in the other direction. An embedded restore swaps files instead. Each way builds
 * its result under a temporary name or in a transaction, so a failure leaves no half-made catalog
 * under the final name.
 */
#include "core/CatalogBackup.h"

#include "base/Log.h"
#include "core/CatalogLayout.h"
#include "store/Connection.h"
#include "store/Dialect.h"
#include "store/Roles.h"
#include "store/SqliteConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::CatalogBackup {

namespace {

// The roles of a PostgreSQL catalog, in the backup: name, kept verifier, whether it logs in, and
// the catalog's groups it belongs to (comma-separated).
constexpr const char* RolesTable = "velk_roles";

// The columns each table is copied with, and those of fixed width among them; a document's bytes
// go on their own.
struct Copied
{
    const char* table;
    const char* columns;
    // Must equal the number of names in columns, because the INSERT is built from both.
    int placeholders;
    // Spelled as in columns, since unpadded matches these against the column names of the query's
    // result.
    QStringList padded;
};
const QList<Copied>& copiedTables()
{
    static const QList<Copied> all = {
        {"yfk", "yfname, yfmm, yfcs, yftime, yfjsj", 5, {QStringLiteral("yfname")}},
        {"zjszk", "wjlx, wjbh", 2, {QStringLiteral("wjlx")}},
        {"zjzj", "cfml", 1, {QStringLiteral("cfml")}},
        {"zjsys",
         "lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd",
         11,
         {QStringLiteral("lx"), QStringLiteral("fjr"), QStringLiteral("sjr"), QStringLiteral("wjlx"),
          QStringLiteral("hj"), QStringLiteral("yd"), QStringLiteral("zd")}},
    };
    return all;
}

QString placeholders(int n)
{
    // For n = 3 this gives "?, ?, ?".
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

// A fixed-width column comes back padded with blanks on PostgreSQL, and an embedded catalog
// compares exactly: the padding goes. Every other text (a title, a note, the computer's blanks of
// a member never logged in) is copied as it stands.
QVariantList unpadded(QVariantList row, const QStringList& columns, const QStringList& padded)
{
    for (qsizetype i = 0; i < row.size() && i < columns.size(); ++i) {
        // The type test leaves a NULL or a number in a padded column untouched. A text "ab"
        // followed by three blanks becomes "ab", and one of blanks alone becomes empty.
        if (padded.contains(columns.at(i)) && row.at(i).typeId() == QMetaType::QString) {
            QString text = row.at(i).toString();
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            row[i] = text;
        }
    }
    return row;
}

Status copyRows(Connection& from, Connection& to, const Copied& t)
{
    const Result<QueryResult> rows =
        from.query(QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(t.columns), QLatin1String(t.table)));
    if (!rows)
        return Status::from(rows);
    // SELECT and INSERT use the same column list, so each value is bound at the position it was
    // read from.
    const QString insert =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(QLatin1String(t.table), QLatin1String(t.columns), placeholders(t.placeholders));
    const QStringList columns = rows->columns;
    for (const QVariantList& row : rows->rows) {
        // The first refused row ends the copy. Rows already inserted are undone by the transaction
        // that both callers open around layOut.
        if (const Result<qint64> done = to.execute(insert, unpadded(row, columns, t.padded)); !done)
            return Status::from(done);
    }
    return {};
}

// The four tables of the first release, every row of the source as it stands, then every later
// layout's step.
Status layOut(Connection& from, Connection& db, const QString& catalog,
              const CatalogLayout::Passwords& passwords, QStringList* withoutPassword = nullptr)
{
    // All the tables exist before the first row is copied, so a failure to create one shows before
    // any data moves.
    for (const QString& table : Dialect::tables()) {
        if (const Status created = CatalogLayout::createTable(db, table); !created)
            return created;
    }
    for (const Copied& t : copiedTables()) {
        if (const Status copied = copyRows(from, db, t); !copied)
            return copied;
    }
    // The 1 names the layout just built, from which the later steps start. They run after the rows
    // are in, so they also work on the copied rows, and they take the kept verifiers from
    // passwords.
    const Result<QStringList> laid = CatalogLayout::bringUpWithin(db, catalog, 1, passwords);
    if (laid && withoutPassword)
        *withoutPassword = laid.value();
    return Status::from(laid);
}

Status backupServer(const RunValues& run, const QString& filePath)
{
    const QFileInfo target(filePath);
    // An early refusal that saves the work of copying. The file could still appear in the
    // meantime, which the link at the end catches.
    if (target.exists())
        return Status::failure(ErrorKind::FileExists);
    Result<std::unique_ptr<Connection>> opened = Connection::open(run.settings, run.catalog);
    if (!opened)
        return Status::from(opened);
    Connection& from = *opened.value();
    if (const Status layout = CatalogLayout::check(from); !layout)
        return layout;
    // Made beside the target, because a hard link cannot cross file systems. The directory and
    // whatever is left in it go when work leaves scope.
    QTemporaryDir work(target.absolutePath() + QStringLiteral("/.velk-XXXXXX"));
    if (!work.isValid())
        return Status::failure(ErrorKind::CannotWrite, work.errorString());
    const QString file = work.filePath(QStringLiteral("backup.sqlite3"));
    Result<std::unique_ptr<SqliteConnection>> created = SqliteConnection::createFile(file);
    if (!created)
        return Status::from(created);
    SqliteConnection& lite = *created.value();
    Connection& to = lite;
    // One moment of the catalog, whatever clients do meanwhile.
    if (const Result<qint64> snapshot =
            from.execute(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
        !snapshot)
        return Status::from(snapshot);
    // The layout comes before the document bytes, which need the table that a later layout step
    // adds. All the writes to the file share this one transaction.
    const Status copied = to.inTransaction([&]() -> Status {
        if (const Status laid = layOut(from, to, run.catalog, {}); !laid)
            return laid;
        // Only numbers and lengths are fetched here, so the contents need not all be in memory
        // together. Documents without bytes are left out and stay in the backup as rows alone.
        const Result<QueryResult> sizes =
            from.query(QStringLiteral("SELECT lch, octet_length(bz) FROM zjsys_bytes WHERE bz IS NOT NULL"));
        if (!sizes)
            return Status::from(sizes);
        for (const QVariantList& row : sizes->rows) {
            const int lch = row.at(0).toInt();
            // The writer is given the full length before the first byte, and the snapshot ensures
            // that the length still fits when extractDocument reads the contents.
            Result<std::unique_ptr<QIODevice>> bytes = lite.bytesWriter(lch, row.at(1).toLongLong());
            if (!bytes)
                return Status::from(bytes);
            if (const Result<qint64> out = from.extractDocument(lch, *bytes.value()); !out)
                return Status::from(out);
        }
        if (const Result<qint64> table =
                to.execute(QStringLiteral("CREATE TABLE %1 (rolname TEXT PRIMARY KEY, verifier TEXT, login "
                                          "INTEGER, member_of TEXT)")
                               .arg(QLatin1String(RolesTable)));
            !table)
            return Status::from(table);
        // Takes the workstation role and every role with the member prefix. The left join keeps a
        // role without a kept verifier, with NULL in its place, and member_of lists only the
        // catalog's own two groups, NULL when the role is in neither.
        const Result<QueryResult> roles = from.query(
            QStringLiteral(
                "SELECT r.rolname::text, v.verifier, r.rolcanlogin::int, (SELECT string_agg(g.rolname, "
                "',' ORDER BY g.rolname) FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid "
                "WHERE m.member = r.oid AND g.rolname IN (?, ?)) FROM pg_roles r LEFT JOIN %1 v ON "
                "v.rolname = r.rolname WHERE r.rolname = ? OR starts_with(r.rolname, ?)")
                .arg(QLatin1String(Dialect::VerifierTable)),
            {Roles::members(run.catalog), Roles::administrators(run.catalog), Roles::workstation(run.catalog),
             Roles::memberPrefix(run.catalog)});
        if (!roles)
            return Status::from(roles);
        for (const QVariantList& role : roles->rows) {
            // A missing verifier does not stop the backup: the role is still written, with its
            // memberships, and only the password is lost.
            if (role.at(1).isNull())
                qCWarning(velkSetup).noquote() << "role" << role.at(0).toString()
                                               << "has no kept password; after a restore it needs a new one";
            // The four columns of the query stand in the order of this INSERT, so the row is bound
            // unchanged.
            if (const Result<qint64> kept = to.execute(
                    QStringLiteral("INSERT INTO %1 (rolname, verifier, login, member_of) VALUES (?, ?, ?, ?)")
                        .arg(QLatin1String(RolesTable)),
                    role);
                !kept)
                return Status::from(kept);
        }
        return {};
    });
    // Ends the snapshot whether the copy succeeded or not. The transaction was read-only, so there
    // is nothing to lose and the result is not looked at.
    from.execute(QStringLiteral("COMMIT"));
    if (!copied)
        return copied;
    // One file, without its log beside it.
    if (const Result<QueryResult> whole = to.query(QStringLiteral("PRAGMA journal_mode=DELETE"), {}); !whole)
        return Status::from(whole);
    // The database is closed before it gets its final name, so nobody can find the file while this
    // connection still has it open.
    created.value().reset();
    // Unlike a rename, a link fails when the name is taken, so an existing file is never replaced.
    // The complete file appears in one step, and it outlives the temporary directory because the
    // new name refers to the same data.
    if (::link(QFile::encodeName(file).constData(), QFile::encodeName(filePath).constData()) != 0)
        return Status::failure(errno == EEXIST ? ErrorKind::FileExists : ErrorKind::CannotWrite,
                               QString::fromLocal8Bit(strerror(errno)));
    return {};
}

// The backup's own check: a catalog of this release's layout, readable whole.
Result<std::unique_ptr<SqliteConnection>> openBackup(const QString& filePath)
{
    using R = Result<std::unique_ptr<SqliteConnection>>;
    R opened = SqliteConnection::openFile(filePath);
    if (!opened)
        return opened;
    SqliteConnection& b = *opened.value();
    const Result<QueryResult> whole = b.query(QStringLiteral("PRAGMA quick_check"), {});
    // An intact database answers with a single "ok". The value(0) calls turn an empty answer into
    // an empty string, which then counts as damaged instead of reading past the end.
    if (!whole || whole->rows.value(0).value(0).toString() != QLatin1String("ok"))
        return R::failure(ErrorKind::BadBackup, whole ? QStringLiteral("文件已损坏") : whole.error());
    return opened;
}

Result<Restored> restoreEmbedded(const RunValues& run, const QString& filePath)
{
    using R = Result<Restored>;
    Result<std::unique_ptr<SqliteConnection>> backup = openBackup(filePath);
    if (!backup)
        return R::failure(backup);
    const Result<int> layout = CatalogLayout::read(*backup.value());
    // Layout 0 stands for a file without the system's tables: a readable database, but not a
    // backup.
    if (!layout || layout.value() == 0)
        return R::failure(ErrorKind::BadBackup, layout ? QStringLiteral("没有系统的表") : layout.error());
    // A file may hold some of the system's tables and not the others: each count is checked.
    const auto count = [&backup](const QString& table) -> Result<qint64> {
        const Result<QueryResult> r =
            backup.value()->query(QStringLiteral("SELECT COUNT(*) FROM ") + table, {});
        if (!r || r->rowCount() != 1)
            return Result<qint64>::failure(ErrorKind::BadBackup,
                                           r ? QStringLiteral("没有系统的表") : r.error());
        return r->rows.first().first().toLongLong();
    };
    const Result<qint64> members = count(QStringLiteral("yfk"));
    if (!members)
        return R::failure(members);
    const Result<qint64> documents = count(QStringLiteral("zjsys"));
    if (!documents)
        return R::failure(documents);
    Restored restored;
    restored.members = members.value();
    restored.documents = documents.value();
    // Closed before the file is copied below, so that this connection holds nothing open on it.
    backup.value().reset();

    const QString path = SqliteConnection::catalogFile(run.settings, run.catalog);
    const QFileInfo target(path);
    if (!QFileInfo(target.absolutePath()).isDir())
        return R::failure(ErrorKind::CannotWrite, QStringLiteral("数据库文件夹不存在"));
    // The catalog there, if any, is held alone until the new file is in its place.
    std::unique_ptr<SqliteConnection> held;
    if (target.exists()) {
        Result<std::unique_ptr<SqliteConnection>> old = SqliteConnection::openFile(path);
        if (!old)
            return R::failure(old);
        // A catalog that cannot be held alone is reported as CatalogInUse whatever the cause, with
        // the text of the underlying error kept.
        if (const Status alone = old.value()->takeAlone(); !alone)
            return R::failure(alone.kind() == ErrorKind::CatalogInUse
                                  ? alone
                                  : Status::failure(ErrorKind::CatalogInUse, alone.error()));
        held = std::move(old.value());
    }
    // In the catalog's own folder, so that the later rename stays within one file system. The
    // process id keeps two restores running at once from sharing a name.
    const QString copy =
        target.absolutePath() + QStringLiteral("/.velk-restore-") + QString::number(::getpid());
    // QFile::copy refuses an existing target, and an earlier process with the same id may have
    // left one.
    QFile::remove(copy);
    if (!QFile::copy(filePath, copy))
        return R::failure(ErrorKind::CannotWrite, QStringLiteral("无法复制备份文件"));
    // The copy starts with the backup's permissions, so it is given the mode that fits a catalog
    // in this folder before it takes the catalog's place.
    if (::chmod(QFile::encodeName(copy).constData(), SqliteConnection::catalogMode(target.absolutePath())) !=
        0) {
        QFile::remove(copy);
        return R::failure(ErrorKind::CannotWrite, QString::fromLocal8Bit(strerror(errno)));
    }
    {
        // A backup from a server brings its roles along: an embedded catalog has no use for them.
        Result<std::unique_ptr<SqliteConnection>> placed = SqliteConnection::openFile(copy);
        // The copy is altered, never the backup itself. Its connection lives only in this block
        // and is closed before the log files are removed and the copy is renamed.
        if (!placed ||
            !placed.value()->execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(RolesTable)),
                                     {}) ||
            !placed.value()->query(QStringLiteral("PRAGMA journal_mode=WAL"), {})) {
            QFile::remove(copy);
            return R::failure(ErrorKind::CannotWrite,
                              placed ? QStringLiteral("无法准备数据库文件") : placed.error());
        }
        // Moves what the log holds into the main file, since the rename below carries that file
        // alone.
        placed.value()->query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {});
    }
    QFile::remove(copy + QStringLiteral("-wal"));
    QFile::remove(copy + QStringLiteral("-shm"));
    // The rename replaces the old catalog in one step: whoever opens the path finds either the old
    // file or the complete new one. On failure the old catalog stays where it was.
    if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(copy);
        return R::failure(ErrorKind::CannotWrite, QString::fromLocal8Bit(strerror(errno)));
    }
    held.reset();
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    return restored;
}

Result<Restored> restoreServer(const RunValues& run, const QString& filePath)
{
    using R = Result<Restored>;
    Result<std::unique_ptr<SqliteConnection>> opened = openBackup(filePath);
    if (!opened)
        return R::failure(opened);
    SqliteConnection& lite = *opened.value();
    Connection& b = lite;
    // A server restore takes only the current layout, whereas the embedded one accepts any layout
    // that CatalogLayout::read can tell, other than 0.
    if (const Status layout = CatalogLayout::check(b); !layout)
        return R::failure(ErrorKind::BadBackup, QStringLiteral("备份不是本版本的（%1）").arg(layout.error()));
    CatalogLayout::Passwords passwords;
    // Tells the layout's steps that the members come from a backup, with their verifiers supplied
    // here instead of being set anew.
    passwords.restoring = true;
    QList<QVariantList> memberships;
    // A backup made from an embedded catalog has no such table. It is still restored, with no
    // verifiers and no extra memberships.
    if (const Result<bool> hasRoles = CatalogLayout::hasTable(b, QLatin1String(RolesTable));
        hasRoles && hasRoles.value()) {
        const Result<QueryResult> roles = b.query(
            QStringLiteral("SELECT rolname, verifier, member_of FROM %1").arg(QLatin1String(RolesTable)), {});
        if (!roles)
            return R::failure(ErrorKind::BadBackup, roles.error());
        for (const QVariantList& role : roles->rows) {
            // The roles carry the catalog's name: a backup goes back under the name it was made of.
            const QString name = role.at(0).toString();
            // For a catalog named main, main_x passes and other_x is refused. This runs before
            // anything is created on the server.
            if (!name.startsWith(run.catalog + QLatin1Char('_')))
                return R::failure(ErrorKind::BadBackup, QStringLiteral("备份属于另一个数据库: ") + name);
            // A role without a verifier is left out of the map, not entered with an empty one.
            if (!role.at(1).isNull())
                passwords.verifiers.insert(name, role.at(1).toString());
            memberships << role;
        }
    }
    // Never over anything: neither the catalog nor any of its roles may be on the server yet.
    Result<std::unique_ptr<Connection>> existing = Connection::open(run.settings, run.catalog);
    // Only a connection that opens proves that the catalog exists. Any other failure, such as a
    // refused login, shows in createCatalog next.
    if (existing)
        return R::failure(ErrorKind::CatalogExists, run.catalog);
    if (const Status created = Connection::createCatalog(run.settings, run.catalog); !created)
        return R::failure(created);
    Result<std::unique_ptr<Connection>> target = Connection::open(run.settings, run.catalog);
    if (!target) {
        // PostgreSQL cannot create a database inside a transaction, so from here on each failure
        // has to drop the new one explicitly.
        Connection::dropCatalog(run.settings, run.catalog);
        return R::failure(target);
    }
    Connection& db = *target.value();
    Restored restored;
    // Roles belong to the whole server, not to one database, so dropping the catalog would not
    // remove them. Creating them inside this transaction lets a rollback take them away.
    const Status done = db.inTransaction([&]() -> Status {
        const Result<QueryResult> left = db.query(
            QStringLiteral("SELECT string_agg(rolname, ', ') FROM pg_roles WHERE rolname IN (?, ?, ?) OR "
                           "starts_with(rolname, ?)"),
            {Roles::workstation(run.catalog), Roles::members(run.catalog), Roles::administrators(run.catalog),
             Roles::memberPrefix(run.catalog)});
        if (!left)
            return Status::from(left);
        // string_agg over no rows gives NULL, so NULL means that no role is in the way. Otherwise
        // the names found become the error text.
        if (!left->rows.first().first().isNull())
            return Status::failure(ErrorKind::CatalogExists, left->rows.first().first().toString());
        // Every row goes in before the layout's steps, as the backup took it: a row that an
        // earlier layout let in and the later checks would refuse (a title, a NULL) comes back as
        // it was, the checks then guarding what is written after. The bytes follow the layout.
        if (const Status laid = layOut(b, db, run.catalog, passwords, &restored.withoutPassword); !laid)
            return laid;
        // Memberships beyond the ones the layout gives (a second administrator).
        for (const QVariantList& role : memberships) {
            // A role in neither group has NULL here, which becomes an empty string and gives no
            // passes. For "a,b" the loop runs twice.
            for (const QString& group : role.at(2).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const Result<QueryResult> granted = db.query(
                    QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role.at(0).toString()});
                // A role listed in the backup need not have been created by the layout. It is
                // skipped, because a failed GRANT would abort the whole PostgreSQL transaction.
                if (!granted || granted->rowCount() == 0)
                    continue;
                // Role names cannot be bound as parameters in a GRANT, so they are quoted as
                // identifiers.
                if (const Result<qint64> g =
                        db.execute(QStringLiteral("GRANT %1 TO %2")
                                       .arg(PostgresDialect::identifier(group.trimmed()),
                                            PostgresDialect::identifier(role.at(0).toString())));
                    !g)
                    return Status::from(g);
            }
        }
        // The left join also returns documents without bytes, marked false in the second column.
        const Result<QueryResult> documents = b.query(
            QStringLiteral("SELECT z.lch, b.lch IS NOT NULL FROM zjsys z LEFT JOIN %1 b ON b.lch = z.lch "
                           "ORDER BY z.lch")
                .arg(QLatin1String(Dialect::BytesTable)),
            {});
        if (!documents)
            return Status::from(documents);
        for (const QVariantList& d : documents->rows) {
            ++restored.documents;
            // Such a document is counted but gets no bytes: of three documents with one empty,
            // documents becomes 3 and insertBytes runs twice.
            if (!d.at(1).toBool())
                continue;
            const int lch = d.at(0).toInt();
            Result<std::unique_ptr<QIODevice>> bytes = lite.bytesReader(lch);
            if (!bytes)
                return Status::from(bytes);
            if (const Status stored = db.insertBytes(lch, *bytes.value(), bytes.value()->size()); !stored)
                return stored;
        }
        // Counted in the new catalog, not in the backup, and still within the transaction, so the
        // number is that of the rows that arrived.
        restored.members =
            db.query(QStringLiteral("SELECT COUNT(*) FROM yfk"))->rows.first().first().toLongLong();
        return {};
    });
    if (!done) {
        // The connection has to go first: PostgreSQL does not drop a database that still has a
        // session in it.
        target.value().reset();
        Connection::dropCatalog(run.settings, run.catalog);
        return R::failure(done);
    }
    return restored;
}

} // namespace

Status backup(const RunValues& run, const QString& filePath)
{
    switch (Connection::backendFor(run.settings)) {
    case Backend::Sqlite:
        return withCatalog(run, [&](Connection& db) { return db.backupTo(filePath); });
    case Backend::Postgres:
        return backupServer(run, filePath);
    case Backend::Odbc:
        // Leaves the switch for the NotEmbedded failure below, as does any value without a case of
        // its own.
        break;
    }
    return Status::failure(ErrorKind::NotEmbedded);
}

Result<Restored> restore(const RunValues& run, const QString& filePath)
{
    // The backend of the run decides, not the file: the same backup can go into an embedded
    // catalog, where its roles are dropped, or onto a server, where they are created again.
    switch (Connection::backendFor(run.settings)) {
    case Backend::Sqlite:
        return restoreEmbedded(run, filePath);
    case Backend::Postgres:
        return restoreServer(run, filePath);
    case Backend::Odbc:
        break;
    }
    return Result<Restored>::failure(ErrorKind::NotEmbedded);
}

} // namespace velk::CatalogBackup
