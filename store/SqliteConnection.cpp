#include "store/SqliteConnection.h"

#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

// A catalog held by another client fails after this long without any of its files changing ...
constexpr qint64 BusyIdleMs = 10000;
// ... and waits at most this long in all while that client keeps writing (a long document).
constexpr qint64 BusyLimitMs = 30 * 60 * 1000;
constexpr int BusySleepMs = 5;
constexpr qint64 WaitNoticeEveryMs = 100;
// A log kept for a while after it was folded back is cut to this size by the next writer ...
constexpr qint64 LogSizeLimit = 64 * 1024 * 1024;
// ... so it is folded back only when it holds well beyond that.
constexpr qint64 LongLogBytes = 2 * LogSizeLimit;

// Two fields of a file's status side by side, to be compared with a later look; empty when there
// is no such file.
using FileStatus = struct stat;

template <typename A, typename B>
QByteArray fileFields(const QByteArray& path, A FileStatus::*first, B FileStatus::*second)
{
    FileStatus st{};
    if (::stat(path.constData(), &st) != 0)
        return {};
    QByteArray fields;
    fields.append(reinterpret_cast<const char*>(&(st.*first)), sizeof(A));
    fields.append(reinterpret_cast<const char*>(&(st.*second)), sizeof(B));
    return fields;
}

// Size and modification time of a file, so that a writer's progress can be seen from outside.
QByteArray fileStamp(const QByteArray& path)
{
    return fileFields(path, &FileStatus::st_size, &FileStatus::st_mtim);
}

// Which file a path names right now: a catalog replaced or removed under a kept connection is
// another file, or none.
QByteArray fileIdentity(const QByteArray& path)
{
    return fileFields(path, &FileStatus::st_dev, &FileStatus::st_ino);
}

// Finalises a statement on every way out of a function.
struct Statement
{
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

QVariant columnValue(sqlite3_stmt* stmt, int i)
{
    const int type = sqlite3_column_type(stmt, i);
    if (type == SQLITE_NULL)
        return QVariant();
    const QByteArray declared = QByteArray(sqlite3_column_decltype(stmt, i)).toLower();
    if (declared == "smalldatetime") {
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
        QDateTime t = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return t.isValid() ? QVariant(t) : QVariant(text);
    }
    switch (type) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)),
                                   sqlite3_column_bytes(stmt, i)));
    default:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                          sqlite3_column_bytes(stmt, i)));
    }
}

} // namespace

SqliteConnection::SqliteConnection(sqlite3* db, QByteArray path)
    : m_db(db), m_path(std::move(path)), m_fileIdentity(fileIdentity(m_path))
{
}

namespace {

// One blob of the bytes table as a device: read or written in order, a chunk at a time.
class BlobDevice final : public QIODevice
{
public:
    BlobDevice(sqlite3_blob* blob, OpenMode mode) : m_blob(blob), m_size(sqlite3_blob_bytes(blob))
    {
        QIODevice::open(mode);
    }
    ~BlobDevice() override { sqlite3_blob_close(m_blob); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool atEnd() const override { return pos() >= m_size; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = qMin(max, m_size - pos());
        if (n <= 0)
            return 0;
        return sqlite3_blob_read(m_blob, data, int(n), int(pos())) == SQLITE_OK ? n : -1;
    }
    qint64 writeData(const char* data, qint64 length) override
    {
        if (length > m_size - pos())
            return -1;
        return sqlite3_blob_write(m_blob, data, int(length), int(pos())) == SQLITE_OK ? length : -1;
    }

private:
    sqlite3_blob* m_blob;
    qint64 m_size;
};

} // namespace

Result<std::unique_ptr<QIODevice>> SqliteConnection::bytesReader(int lch)
{
    using R = Result<std::unique_ptr<QIODevice>>;
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(m_db, "main", SqliteDialect::BytesTable, "bz", lch, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return R::failure(refusal(QStringLiteral("blob open for reading")));
    }
    return R(std::make_unique<BlobDevice>(blob, QIODevice::ReadOnly));
}

Result<std::unique_ptr<QIODevice>> SqliteConnection::bytesWriter(int lch, qint64 size)
{
    using R = Result<std::unique_ptr<QIODevice>>;
    const Result<qint64> room = execute(QStringLiteral("INSERT INTO %1 (lch, bz) VALUES (?, zeroblob(?))")
                                            .arg(QLatin1String(SqliteDialect::BytesTable)),
                                        {lch, size});
    if (!room)
        return R::failure(room);
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(m_db, "main", SqliteDialect::BytesTable, "bz", lch, 1, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return R::failure(refusal(QStringLiteral("blob open for writing")));
    }
    return R(std::make_unique<BlobDevice>(blob, QIODevice::WriteOnly));
}

Status SqliteConnection::takeAlone()
{
    // Every connection in WAL mode holds the file shared; only the last one may leave it.
    const Result<QueryResult> mode = query(QStringLiteral("PRAGMA journal_mode=DELETE"), {});
    if (!mode ||
        mode->rows.value(0).value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
        return Status::failure(ErrorKind::CatalogInUse,
                               mode ? QStringLiteral("catalog in use") : mode.error());
    return Status::from(execute(QStringLiteral("BEGIN EXCLUSIVE"), {}));
}

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::openPath(const QByteArray& path)
{
    using R = Result<std::unique_ptr<SqliteConnection>>;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        return R::failure(error);
    }
    auto c = std::unique_ptr<SqliteConnection>(new SqliteConnection(db, path));
    sqlite3_busy_handler(db, &SqliteConnection::busy, c.get());
    return R(std::move(c));
}

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::openFile(const QString& path)
{
    using R = Result<std::unique_ptr<SqliteConnection>>;
    const QFileInfo info(path);
    if (!info.isFile())
        return R::failure(ErrorKind::BadBackup, QStringLiteral("不是文件: ") + path);
    R c = openPath(QFile::encodeName(info.absoluteFilePath()));
    if (!c)
        return R::failure(ErrorKind::BadBackup, c.error());
    return c;
}

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::createFile(const QString& path)
{
    using R = Result<std::unique_ptr<SqliteConnection>>;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return R::failure(ErrorKind::CannotWrite, file.errorString());
    // It holds the members' password hashes: for the owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.close();
    R c = openFile(path);
    if (!c)
        return c;
    for (const QString& statement : c.value()->dialect().prepareCatalog()) {
        if (const Result<QueryResult> done = c.value()->query(statement, {}); !done)
            return R::failure(done);
    }
    return c;
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(m_db);
}

QString SqliteConnection::catalogFile(const ConnectionSettings& settings, const QString& catalog)
{
    const QString folder = settings.ss.mid(int(sizeof("sqlite:") - 1));
    return QDir(folder).filePath(catalog + QStringLiteral(".sqlite3"));
}

Result<std::unique_ptr<Connection>> SqliteConnection::open(const ConnectionSettings& settings,
                                                           const QString& catalog)
{
    using R = Result<std::unique_ptr<Connection>>;
    const QString path = catalogFile(settings, catalog);
    if (!QFileInfo(path).isFile()) {
        qCWarning(velkDb).noquote() << "no catalog file at" << path;
        return R::failure(QStringLiteral("数据库文件不存在: ") + path);
    }
    Result<std::unique_ptr<SqliteConnection>> c = openPath(QFile::encodeName(path));
    if (!c) {
        qCWarning(velkDb).noquote() << "cannot open the catalog" << path << "-" << c.error();
        return R::failure(c);
    }
    qCDebug(velkDb).noquote() << "opened the catalog" << path;
    // The log of a long document is given back to the disk once it has been checkpointed.
    sqlite3_exec(c.value()->m_db,
                 QByteArray("PRAGMA journal_size_limit=" + QByteArray::number(LogSizeLimit)).constData(),
                 nullptr, nullptr, nullptr);
    return R(std::move(c.value()));
}

int SqliteConnection::busy(void* self, int count)
{
    return static_cast<SqliteConnection*>(self)->waitWhileBusy(count);
}

int SqliteConnection::waitWhileBusy(int count)
{
    // Another client holds the write lock. While it is storing a long document its log keeps
    // growing; that is worth waiting for. A lock held with nothing written fails as it always did.
    const QByteArray stamp = fileStamp(m_path + "-wal") + fileStamp(m_path);
    if (count == 0) {
        m_busySince.start();
        m_busyIdle.start();
        m_busyNotice.invalidate();
        m_busyStamp = stamp;
    } else if (stamp != m_busyStamp) {
        m_busyStamp = stamp;
        m_busyIdle.restart();
    }
    if (m_busyIdle.elapsed() > BusyIdleMs || m_busySince.elapsed() > BusyLimitMs)
        return 0;
    if ((m_waitNotice || m_meanwhile) &&
        (!m_busyNotice.isValid() || m_busyNotice.elapsed() >= WaitNoticeEveryMs)) {
        m_busyNotice.start();
        if (m_waitNotice)
            m_waitNotice();
        if (m_meanwhile)
            m_meanwhile();
    }
    sqlite3_sleep(BusySleepMs);
    return 1;
}

void SqliteConnection::whileWaiting(std::function<void()> notice)
{
    m_waitNotice = std::move(notice);
}

Result<QueryResult> SqliteConnection::queryUnflushed(const QString& sql, const QVariantList& params)
{
    // The log is written in order, so whatever later commit depends on this change carries it to
    // the disk with its own flush, and a change lost with the power was used by nothing that
    // survived. A counter step saves a disk flush per number this way.
    if (const Result<qint64> relaxed = execute(QStringLiteral("PRAGMA synchronous=NORMAL"), {}); !relaxed)
        return Result<QueryResult>::failure(relaxed);
    const Result<QueryResult> done = query(sql, params);
    if (const Result<qint64> full = execute(QStringLiteral("PRAGMA synchronous=FULL"), {}); !full)
        return Result<QueryResult>::failure(full);
    return done;
}

bool SqliteConnection::hasBytesTable()
{
    if (!m_hasBytesTable) {
        const Result<QueryResult> r =
            query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                  {QLatin1String(SqliteDialect::BytesTable)});
        if (!r)
            return false;
        m_hasBytesTable = r->rowCount() > 0;
    }
    return *m_hasBytesTable;
}

unsigned SqliteConnection::catalogMode(const QString& folder)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0 && (info.st_mode & S_ISGID) ? 0660
                                                                                                 : 0600;
}

Status SqliteConnection::createCatalog(const ConnectionSettings& settings, const QString& catalog)
{
    const QString path = catalogFile(settings, catalog);
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return Status::failure(QStringLiteral("数据库文件夹不存在"));
    // Create-only: an existing catalog is never touched.
    const QByteArray name = QFile::encodeName(path);
    const mode_t mode = catalogMode(QFileInfo(path).absolutePath());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return Status::failure(QString::fromLocal8Bit(std::strerror(errno)));
    const bool modeSet = ::fchmod(fd, mode) == 0;
    ::close(fd);
    if (!modeSet)
        return Status::failure(QStringLiteral("无法设置数据库文件的权限"));
    Result<std::unique_ptr<Connection>> c = open(settings, catalog);
    if (!c)
        return Status::from(c);
    for (const QString& statement : c.value()->dialect().prepareCatalog()) {
        if (const Result<QueryResult> done = c.value()->query(statement); !done)
            return Status::from(done);
    }
    keepReserve(path);
    return {};
}

namespace {

// Enough for the log of a purge of thousands of documents and the steps that give their room back.
constexpr qint64 ReserveBytes = 16 * 1024 * 1024;

QString reservePath(const QString& catalogPath)
{
    return catalogPath + QStringLiteral("-reserve");
}

} // namespace

void SqliteConnection::keepReserve(const QString& catalogPath)
{
    const QString path = reservePath(catalogPath);
    if (QFileInfo(path).size() == ReserveBytes)
        return;
    // Real blocks, not a sparse file: the point is that the disk has given them.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const QByteArray zeros(1024 * 1024, '\0');
    for (qint64 done = 0; done < ReserveBytes; done += zeros.size()) {
        if (file.write(zeros) != zeros.size()) {
            file.close();
            QFile::remove(path);
            return;
        }
    }
    file.flush();
    ::fsync(file.handle());
}

bool SqliteConnection::releaseReserve()
{
    return QFile::remove(reservePath(QString::fromUtf8(m_path)));
}

void SqliteConnection::spareTheDisk()
{
    // The library may be built to zero every freed page, which logs each of them once more.
    sqlite3_exec(m_db, "PRAGMA secure_delete=OFF", nullptr, nullptr, nullptr);
}

void SqliteConnection::giveBackSpace()
{
    // A catalog made with incremental vacuum gives the freed pages back a few at a time, each
    // step's log checkpointed before the next, so that little room is needed at any moment.
    for (int step = 0; step < 100000; ++step) {
        const Result<QueryResult> free = query(QStringLiteral("PRAGMA freelist_count"), {});
        const Result<QueryResult> vacuum = query(QStringLiteral("PRAGMA auto_vacuum"), {});
        if (!free || !vacuum || free->rows.value(0).value(0).toLongLong() == 0 ||
            vacuum->rows.value(0).value(0).toInt() != 2)
            break;
        if (!query(QStringLiteral("PRAGMA incremental_vacuum(64)"), {}))
            break;
        query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {});
    }
    query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {});
    keepReserve(QString::fromUtf8(m_path));
}

Status SqliteConnection::dropCatalog(const ConnectionSettings& settings, const QString& catalog)
{
    const QString path = catalogFile(settings, catalog);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    QFile::remove(reservePath(path));
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return Status::failure(QStringLiteral("无法删除数据库文件"));
    return {};
}

void SqliteConnection::setPatience(const Patience& patience)
{
    // No server here to hang: in WAL mode a reader never waits, and a writer waits for another
    // writer no longer than the busy timeout, as every write of the catalog does. Cutting that
    // short would fail the notifier's marking under ordinary load and announce documents twice.
    // Only the hook is kept, for the waits on another client's write.
    m_meanwhile = patience.meanwhile;
}

bool SqliteConnection::broken()
{
    // Left inside a transaction, or the catalog file replaced or removed since it was opened: a
    // kept connection would write into a file nobody reads any more. One that met a full disk may
    // keep that failure after room was made: the next operation starts on a fresh one.
    return m_metFullDisk || sqlite3_get_autocommit(m_db) == 0 || fileIdentity(m_path) != m_fileIdentity;
}

void SqliteConnection::deferCheckpoints()
{
    sqlite3_wal_autocheckpoint(m_db, 0);
}

void SqliteConnection::foldLogIfLong()
{
    struct stat st
    {
    };
    if (::stat((m_path + "-wal").constData(), &st) != 0 || st.st_size < LongLogBytes)
        return;
    // Passive: whatever another client is reading or writing stays as it is, and the pages it
    // still needs are folded back by a later call.
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

const Dialect& SqliteConnection::dialect() const
{
    static const SqliteDialect d;
    return d;
}

QString SqliteConnection::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

Status SqliteConnection::refusal(const QString& statement)
{
    const int code = sqlite3_extended_errcode(m_db);
    const QString error = lastError();
    qCWarning(velkDb).noquote() << "catalog" << QString::fromUtf8(m_path) << "refused: code" << code << "-"
                                << error << "- in:" << Log::statementHead(statement);
    // Nothing can be written, not even the log of a change: the network is not to blame.
    if ((code & 0xff) != SQLITE_FULL)
        return Status::failure(error);
    m_metFullDisk = true;
    return Status::failure(ErrorKind::DiskFull, error);
}

Result<sqlite3_stmt*> SqliteConnection::prepare(const QString& sql, const QVariantList& params)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
        return Result<sqlite3_stmt*>::failure(refusal(sql));
    if (sqlite3_bind_parameter_count(stmt) != params.size()) {
        sqlite3_finalize(stmt);
        return Result<sqlite3_stmt*>::failure(QStringLiteral("参数个数不符"));
    }
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& p = params.at(i);
        int rc = SQLITE_OK;
        if (p.isNull()) {
            rc = sqlite3_bind_null(stmt, i + 1);
        } else {
            switch (p.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::Short:
                rc = sqlite3_bind_int64(stmt, i + 1, p.toLongLong());
                break;
            case QMetaType::QByteArray: {
                const QByteArray b = p.toByteArray();
                rc = sqlite3_bind_blob64(stmt, i + 1, b.constData(), sqlite3_uint64(b.size()),
                                         SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDateTime: {
                const QByteArray t = dateTimeText(p.toDateTime()).toUtf8();
                rc = sqlite3_bind_text(stmt, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray t = p.toString().toUtf8();
                rc = sqlite3_bind_text64(stmt, i + 1, t.constData(), sqlite3_uint64(t.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            }
        }
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return Result<sqlite3_stmt*>::failure(refusal(sql));
        }
    }
    return stmt;
}

Result<QueryResult> SqliteConnection::query(const QString& sql, const QVariantList& params)
{
    Result<sqlite3_stmt*> prepared = prepare(sql, params);
    if (!prepared)
        return Result<QueryResult>::failure(prepared);
    Statement s{prepared.value()};
    QueryResult result;
    const int columns = sqlite3_column_count(s.stmt);
    for (int i = 0; i < columns; ++i)
        result.columns << QString::fromUtf8(sqlite3_column_name(s.stmt, i));
    for (;;) {
        const int rc = sqlite3_step(s.stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return Result<QueryResult>::failure(refusal(sql));
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << columnValue(s.stmt, i);
        result.rows << row;
    }
    return result;
}

Result<qint64> SqliteConnection::execute(const QString& sql, const QVariantList& params)
{
    Result<sqlite3_stmt*> prepared = prepare(sql, params);
    if (!prepared)
        return Result<qint64>::failure(prepared);
    Statement s{prepared.value()};
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        return Result<qint64>::failure(refusal(sql));
    return static_cast<qint64>(sqlite3_changes64(m_db));
}

Status SqliteConnection::insertDocument(const DocumentRow& row, QIODevice& file, qint64 size,
                                        const Progress& progress)
{
    // The row is written with room for the bytes, which then go in a chunk at a time; one
    // transaction, so that no reader ever sees the row without all of its bytes. Inside the
    // caller's transaction that one does it.
    const bool apart = hasBytesTable();
    const std::function<Status()> work = [&]() -> Status {
        QVariantList params = {row.lx,   row.lch, row.bt,
                               row.sm,   row.fjr, row.sjr,
                               row.wjlx, row.hj,  row.rq ? QVariant(*row.rq) : QVariant(),
                               row.yd,   row.zd};
        if (!apart)
            params << size;
        const Result<qint64> inserted =
            execute(QStringLiteral("INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, %1)")
                        .arg(apart ? QStringLiteral("NULL") : QStringLiteral("zeroblob(?)")),
                    params);
        if (!inserted)
            return Status::from(inserted);
        sqlite3_int64 rowid = sqlite3_last_insert_rowid(m_db);
        if (apart) {
            const Result<qint64> room =
                execute(QStringLiteral("INSERT INTO %1 (lch, bz) VALUES (?, zeroblob(?))")
                            .arg(QLatin1String(SqliteDialect::BytesTable)),
                        {row.lch, size});
            if (!room)
                return Status::from(room);
            rowid = row.lch;
        }
        sqlite3_blob* blob = nullptr;
        if (sqlite3_blob_open(m_db, "main", apart ? SqliteDialect::BytesTable : "zjsys", "bz", rowid, 1,
                              &blob) != SQLITE_OK)
            return refusal(QStringLiteral("blob open for writing"));
        // One buffer for every chunk: a fresh megabyte each time costs the kernel's page faults.
        QByteArray chunk(qMin(ChunkSize, size), Qt::Uninitialized);
        qint64 offset = 0;
        Status status;
        while (offset < size) {
            const qint64 got = file.read(chunk.data(), qMin(ChunkSize, size - offset));
            if (got <= 0) {
                status = Status::failure(QStringLiteral("读取文件出错"));
                break;
            }
            if (sqlite3_blob_write(blob, chunk.constData(), int(got), int(offset)) != SQLITE_OK) {
                status = refusal(QStringLiteral("blob write"));
                break;
            }
            offset += got;
            if (progress)
                progress(offset, size);
        }
        if (status && !file.atEnd() && !file.isSequential())
            status = Status::failure(QStringLiteral("文件在发送时被改动"));
        sqlite3_blob_close(blob);
        return status;
    };
    return sqlite3_get_autocommit(m_db) != 0 ? inTransaction(work) : work();
}

Result<qint64> SqliteConnection::extractDocument(int lch, QIODevice& out, const Progress& progress)
{
    // One read transaction keeps the row as it was while its bytes are copied out; inside the
    // caller's transaction that one does, and the caller ends it.
    const bool own = sqlite3_get_autocommit(m_db) != 0;
    if (own) {
        if (const Result<qint64> begun = execute(QStringLiteral("BEGIN"), {}); !begun)
            return begun;
    }
    const auto finish = [this, own](Result<qint64> r) {
        if (own)
            execute(QStringLiteral("COMMIT"), {});
        return r;
    };
    // A row made before the bytes had a table of their own keeps them in its `bz`.
    const bool apart = hasBytesTable();
    const Result<QueryResult> found =
        query(apart ? QStringLiteral("SELECT z.rowid, length(z.bz), b.lch, length(b.bz) FROM zjsys z "
                                     "LEFT JOIN %1 b ON b.lch = z.lch WHERE z.lch = ? LIMIT 1")
                          .arg(QLatin1String(SqliteDialect::BytesTable))
                    : QStringLiteral("SELECT rowid, length(bz), NULL, NULL FROM zjsys WHERE lch = ? LIMIT 1"),
              {lch});
    if (!found)
        return finish(Result<qint64>::failure(found));
    if (found->rowCount() == 0)
        return finish(Result<qint64>::failure(ErrorKind::DocumentMissing));
    const QVariantList r = found->rows.first();
    const bool inBytesTable = !r.at(2).isNull();
    const qint64 size = (inBytesTable ? r.at(3) : r.at(1)).toLongLong();
    if (size == 0)
        return finish(0);
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(m_db, "main", inBytesTable ? SqliteDialect::BytesTable : "zjsys", "bz",
                          inBytesTable ? r.at(2).toLongLong() : r.at(0).toLongLong(), 0, &blob) != SQLITE_OK)
        return finish(Result<qint64>::failure(refusal(QStringLiteral("blob open for reading"))));
    QByteArray chunk;
    qint64 offset = 0;
    Result<qint64> result(size);
    while (offset < size) {
        chunk.resize(qMin(ChunkSize, size - offset));
        if (sqlite3_blob_read(blob, chunk.data(), int(chunk.size()), int(offset)) != SQLITE_OK) {
            result = Result<qint64>::failure(refusal(QStringLiteral("blob read")));
            break;
        }
        if (out.write(chunk) != chunk.size()) {
            result = Result<qint64>::failure(out.errorString());
            break;
        }
        offset += chunk.size();
        if (progress)
            progress(offset, size);
    }
    sqlite3_blob_close(blob);
    return finish(result);
}

Status SqliteConnection::backupTo(const QString& filePath)
{
    const QFileInfo target(filePath);
    if (target.exists())
        return Status::failure(ErrorKind::FileExists);
    // Copied into a hidden file beside the target and linked into place: a backup file is whole
    // or absent, and never put over an existing one.
    QTemporaryFile file(target.absolutePath() + QStringLiteral("/.velk-XXXXXX"));
    if (!file.open())
        return Status::failure(ErrorKind::CannotWrite);
    // It holds the members' password hashes: for the owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.close();
    const QByteArray name = QFile::encodeName(file.fileName());
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(name.constData(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(copy);
        return Status::failure(ErrorKind::CannotWrite);
    }
    // All pages in one step: one read transaction, which in WAL mode never holds up a writer,
    // and a copy of one moment rather than one restarted by every write that comes in between.
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", m_db, "main");
    int rc = SQLITE_ERROR;
    if (backup) {
        rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
    }
    const QString error = QString::fromUtf8(sqlite3_errmsg(copy));
    if (sqlite3_close(copy) != SQLITE_OK || rc != SQLITE_DONE)
        return rc == SQLITE_DONE ? Status::failure(ErrorKind::CannotWrite) : Status::failure(error);
    if (::link(name.constData(), QFile::encodeName(filePath).constData()) != 0)
        return Status::failure(errno == EEXIST ? ErrorKind::FileExists : ErrorKind::CannotWrite);
    return {};
}

} // namespace velk
