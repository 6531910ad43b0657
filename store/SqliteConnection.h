#pragma once

#include "store/Connection.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace velk {

// The embedded catalog: the file <folder>/<catalog>.sqlite3 named by the server value sqlite:<folder>.
class SqliteConnection final : public Connection
{
public:
    ~SqliteConnection() override;

    static Result<std::unique_ptr<Connection>> open(const ConnectionSettings& settings,
                                                    const QString& catalog);
    static Status createCatalog(const ConnectionSettings& settings, const QString& catalog);
    static Status dropCatalog(const ConnectionSettings& settings, const QString& catalog);
    static QString catalogFile(const ConnectionSettings& settings, const QString& catalog);
    // The mode a catalog file in this folder gets, whatever the umask: it holds the password
    // hashes, so its owner's alone (0600), or the folder's group's too (0660) where the folder is
    // shared by its setgid bit. SQLite gives the -wal and -shm files the same mode.
    static unsigned catalogMode(const QString& folder);
    // A catalog file of any name, such as a backup.
    static Result<std::unique_ptr<SqliteConnection>> openFile(const QString& path);
    // A new catalog file of any name, prepared as a setup prepares one; never over an existing file.
    static Result<std::unique_ptr<SqliteConnection>> createFile(const QString& path);

    // The bytes of one document in the bytes table as a device to read, a chunk at a time.
    Result<std::unique_ptr<QIODevice>> bytesReader(int lch);
    // Room for `size` bytes of one document in the bytes table, to be written in order through the
    // device, inside the caller's transaction.
    Result<std::unique_ptr<QIODevice>> bytesWriter(int lch, qint64 size);
    // Whether another connection has the catalog open: it then cannot leave WAL mode. Left out of
    // WAL, the catalog is this connection's alone while it holds its lock (BEGIN EXCLUSIVE).
    Status takeAlone();

    void setPatience(const Patience& patience) override;
    bool broken() override;
    Backend backend() const override { return Backend::Sqlite; }
    const Dialect& dialect() const override;
    Result<QueryResult> query(const QString& sql, const QVariantList& params) override;
    Result<qint64> execute(const QString& sql, const QVariantList& params) override;
    using Connection::insertDocument;
    Status insertDocument(const DocumentRow& row, QIODevice& source, qint64 size,
                          const Progress& progress) override;
    Result<qint64> extractDocument(int lch, QIODevice& out, const Progress& progress) override;
    Status backupTo(const QString& filePath) override;
    bool releaseReserve() override;
    void giveBackSpace() override;
    void spareTheDisk() override;
    // The room kept beside the catalog for a purge on a full disk: made where missing.
    static void keepReserve(const QString& catalogPath);
    void whileWaiting(std::function<void()> notice) override;
    Result<QueryResult> queryUnflushed(const QString& sql, const QVariantList& params) override;
    void deferCheckpoints() override;
    void foldLogIfLong() override;

private:
    SqliteConnection(sqlite3* db, QByteArray path);
    // The file at that path, opened for statements; the library's words where it cannot be.
    static Result<std::unique_ptr<SqliteConnection>> openPath(const QByteArray& path);
    Result<sqlite3_stmt*> prepare(const QString& sql, const QVariantList& params);
    QString lastError() const;
    // The failure the library reports now, logged: DiskFull when the disk has no room.
    Status refusal(const QString& statement);
    static int busy(void* self, int count);
    int waitWhileBusy(int count);
    // False in a catalog made before the bytes had a table of their own.
    bool hasBytesTable();

    sqlite3* m_db;
    QByteArray m_path;
    std::optional<bool> m_hasBytesTable;
    std::function<void()> m_waitNotice;
    std::function<void()> m_meanwhile;
    QByteArray m_fileIdentity; // device and inode of the catalog file this connection opened
    bool m_metFullDisk = false;
    QElapsedTimer m_busySince;
    QElapsedTimer m_busyIdle;
    QElapsedTimer m_busyNotice;
    QByteArray m_busyStamp;
};

} // namespace velk
