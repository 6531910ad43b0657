#pragma once

#include "store/Connection.h"

#include <QList>

#include <utility>

namespace velk {

// Connection-string attributes in the order they are written: name, value.
using OdbcAttributes = QList<std::pair<QString, QString>>;

// A catalog reached through ODBC: SQL Server, with the driver the programs' config names. The
// statements follow the server: Transact-SQL for SQL Server, PostgreSQL's for a PostgreSQL source.
class OdbcConnection final : public Connection
{
public:
    ~OdbcConnection() override;

    // The server value is "mssql://host", "mssql://host:port" or "mssql://host\instance", or
    // "odbc:NAME" for a data source of the ODBC configuration.
    static Result<std::unique_ptr<Connection>> open(const ConnectionSettings& settings,
                                                    const QString& catalog);
    static Status createCatalog(const ConnectionSettings& settings, const QString& catalog);
    static Status dropCatalog(const ConnectionSettings& settings, const QString& catalog);

    // Connects with a whole connection string, as given to the driver manager.
    static Result<std::unique_ptr<Connection>> openString(const QString& connectionString,
                                                          int loginSeconds = 15);
    // Given up at the deadline, as far as the driver keeps its login timeout (whole seconds).
    static Result<std::unique_ptr<Connection>> open(const ConnectionSettings& settings,
                                                    const QString& catalog, const Patience& patience);

    // The attributes for a SQL Server value; an empty catalog names none. Empty when the server
    // value names no host or a port that is not a number.
    static OdbcAttributes attributes(const QString& driver, const ConnectionSettings& settings,
                                     const QString& catalog);
    // A value holding ";", "=", "{", "}" or outer blanks goes in braces ("}" doubled), so that a
    // login or password is passed as it stands and can change no other attribute.
    static QString connectionString(const OdbcAttributes& attributes);

    void setPatience(const Patience& patience) override;
    bool broken() override;
    Backend backend() const override { return Backend::Odbc; }
    const Dialect& dialect() const override { return *m_dialect; }
    Result<QueryResult> query(const QString& sql, const QVariantList& params) override;
    Result<qint64> execute(const QString& sql, const QVariantList& params) override;
    using Connection::insertDocument;
    Status insertDocument(const DocumentRow& row, QIODevice& source, qint64 size,
                          const Progress& progress) override;
    Result<qint64> extractDocument(int lch, QIODevice& out, const Progress& progress) override;

private:
    class Statement;
    OdbcConnection(void* env, void* dbc, const Dialect* dialect) : m_env(env), m_dbc(dbc), m_dialect(dialect)
    {
    }

    void* m_env;
    void* m_dbc;
    const Dialect* m_dialect;
};

} // namespace velk
