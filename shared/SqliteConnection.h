/*
 * Declares the backend that keeps a catalog in a local SQLite file. The static functions work from
 * settings and a catalog name, while an opened object works on the one database handle it was
 * given.
 */
#pragma once

#include "shared/Connection.h"

// Forward declarations are enough for pointers and keep sqlite3.h out of every file that includes
// this one.
struct sqlite3;
struct sqlite3_stmt;

namespace velk {

// The embedded catalog: the file <folder>/<catalog>.sqlite3 named by the server value sqlite:<folder>.
class SqliteConnection final : public Connection
{
public:
    ~SqliteConnection() override;

    // There is no form with a deadline; a caller sets one afterwards through setDeadline().
    static Result<std::unique_ptr<Connection>> open(const ConnectionSettings& settings,
                                                    const QString& catalog);
    static Status createCatalog(const ConnectionSettings& settings, const QString& catalog);
    static Status dropCatalog(const ConnectionSettings& settings, const QString& catalog);
    static QString catalogFile(const ConnectionSettings& settings, const QString& catalog);

    void setDeadline(const QDeadlineTimer& deadline) override;
    Backend backend() const override { return Backend::Sqlite; }
    const Dialect& dialect() const override;
    Result<QueryResult> query(const QString& sql, const QVariantList& params) override;
    Result<qint64> execute(const QString& sql, const QVariantList& params) override;
    using Connection::insertDocument;
    // This override would hide the base class's overload that takes a file path; the using
    // declaration above keeps it callable.
    Status insertDocument(const DocumentRow& row, QIODevice& source, qint64 size,
                          const Progress& progress) override;
    Result<qint64> extractDocument(int lch, QIODevice& out, const Progress& progress) override;
    Status backupTo(const QString& filePath) override;

private:
    // Private, so outside code gets a connection through open().
    explicit SqliteConnection(sqlite3* db) : m_db(db) {}
    Result<sqlite3_stmt*> prepare(const QString& sql, const QVariantList& params);
    QString lastError() const;

    sqlite3* m_db;
};

} // namespace velk
