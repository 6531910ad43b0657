#pragma once

#include "store/Connection.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QHash>

#include <optional>

struct pg_conn;
struct pg_result;

namespace velk {

// The network catalog on a PostgreSQL server, reached through libpq.
class PgConnection final : public Connection
{
public:
    ~PgConnection() override;

    static Result<std::unique_ptr<Connection>> open(const ConnectionSettings& settings,
                                                    const QString& catalog);
    static Result<std::unique_ptr<Connection>> open(const ConnectionSettings& settings,
                                                    const QString& catalog, const Patience& patience);
    static Status createCatalog(const ConnectionSettings& settings, const QString& catalog);
    static Status dropCatalog(const ConnectionSettings& settings, const QString& catalog);

    // The keyword/value pairs libpq is given: each setting is one value and can change nothing else.
    struct Parameters
    {
        QByteArrayList keywords;
        QByteArrayList values;
        bool expandUri = false;
        // The list form's servers, and where its host and port values stand; none for an address.
        QStringList hosts;
        QStringList ports;
        qsizetype hostIndex = -1;
        qsizetype portIndex = -1;
    };
    static Parameters parameters(const ConnectionSettings& settings, const QString& database);
    // Whether libpq reads a postgresql:// address.
    static bool readableAddress(const QString& address);
    // `?` placeholders as libpq's `$1`, `$2`…; quoted text is left alone.
    static QString numberPlaceholders(const QString& sql);

    void setPatience(const Patience& patience) override;
    bool broken() override;
    Backend backend() const override { return Backend::Postgres; }
    std::optional<bool> encrypted() const override;
    const Dialect& dialect() const override;
    Result<QueryResult> query(const QString& sql, const QVariantList& params) override;
    Result<qint64> execute(const QString& sql, const QVariantList& params) override;
    using Connection::insertDocument;
    Status insertDocument(const DocumentRow& row, QIODevice& source, qint64 size,
                          const Progress& progress) override;
    Result<qint64> extractDocument(int lch, QIODevice& out, const Progress& progress) override;
    Status insertBytes(int lch, QIODevice& source, qint64 size) override;
    Result<int> sendDrawn(const DocumentDraft& draft, QIODevice& source, qint64 size,
                          const Progress& progress) override;
    Result<QString> passwordVerifier(const QString& role, const QString& password) override;
    Status setOwnPassword(const QString& password) override;
    Status listen(const QString& channel) override;
    int takeNotifications() override;
    int notificationSocket() const override;

    // What a wait for the socket waits for.
    enum class Ready
    {
        Read,
        Write,
        Either
    };

private:
    explicit PgConnection(pg_conn* conn) : m_conn(conn) {}
    // Connects step by step, each wait as patiently as told.
    static Result<pg_conn*> connect(const ConnectionSettings& settings, const QString& database,
                                    const Patience& patience = {});
    Result<pg_result*> run(const QString& sql, const QVariantList& params, bool binaryResult = false);
    // Waits for the statement sent last; its last result.
    Result<pg_result*> awaitResult();
    // Waits as patiently as told, the answer limit being `limitMs` here; false once it gave up,
    // which leaves the connection taking no further statement.
    bool waitSocket(Ready ready, qint64 limitMs);
    // Sends whatever libpq holds back; false on a failure or when it gave up.
    bool flushAll();
    // The next result of the statement under way, read as it arrives; null after its last one.
    Result<pg_result*> nextResult(qint64 limitMs);
    // Reads and drops the results still due, up to the end of the statement under way.
    void dropResults();
    // One piece of a COPY into the server, sent before the next is read from the file.
    bool putCopy(const QByteArray& data);
    // libpq's words on what failed last; the server's silence once a wait gave up on it.
    QString lastError() const;
    // What the catalog was made with: whether it keeps the bytes beside the rows, and whether
    // rows still go in through the sending view of an earlier layout. Asked once per connection.
    struct Layout
    {
        bool bytesApart = false;
        bool sendView = false;
    };
    Result<Layout> layout();
    // The bytes of one document, in slices asked for several at a time: `slice` takes the start,
    // the length and the key, and yields the slice.
    Result<qint64> fetchSlices(const QByteArray& slice, const QString& key, qint64 size, QIODevice& out,
                               const Progress& progress);
    // Streams one row whose last field is the file, with binary COPY: `head` is the row's field
    // count and its fields before the file.
    Status copyIn(const char* statement, const QByteArray& head, QIODevice& file, qint64 size,
                  const Progress& progress);
    // Streams one document's bytes into the bytes table, under the key given.
    Status copyBytes(int key, QIODevice& file, qint64 size, const Progress& progress);

    pg_conn* m_conn;
    Patience m_patience;
    QElapsedTimer m_sinceMeanwhile;
    bool m_gaveUp = false;
    std::optional<Layout> m_layout;
    // The slice statements this connection has prepared: their names by their text.
    QHash<QByteArray, QByteArray> m_preparedSlices;
    int m_slicesPrepared = 0;
};

} // namespace velk
