#pragma once

#include "base/ConnectionSettings.h"
#include "base/Constants.h"
#include "base/Result.h"
#include "store/Dialect.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace velk {

// A fully fetched result: column names and rows of null, integer, text, bytes or date-time values.
struct QueryResult
{
    QStringList columns;
    QList<QVariantList> rows;

    qsizetype rowCount() const { return rows.size(); }
    // The value of a named column; text trimmed, as every reader of a char column wants it.
    QVariant value(qsizetype row, const QString& column) const;
    QString text(qsizetype row, const QString& column) const;
};

// Every column of a document row but `bz`, whose bytes come from a file.
struct DocumentRow
{
    QString lx;
    int lch = 0;
    QString bt;
    QString sm;
    QString fjr;
    QString sjr;
    QString wjlx;
    QString hj;
    std::optional<QDateTime> rq;
    QString yd;
    QString zd;
};

// What a send gives the server where the server draws the numbers itself: the row's texts, from
// which it makes the title and the type label.
struct DocumentDraft
{
    QString sender;
    QString recipient;
    QString type;
    QString fileName;
    QString note;
    QString urgency;
};

enum class Backend
{
    Sqlite,
    Postgres,
    Odbc // SQL Server, or a data source named in the ODBC configuration
};

// Told after every chunk of a document that streams in or out: bytes done, bytes in all. Done is
// WaitingForCatalog while the catalog is busy with another client's document and this one waits.
constexpr qint64 WaitingForCatalog = -1;
using Progress = std::function<void(qint64 done, qint64 total)>;

// How long a connection waits for its server, and what it does meanwhile: never past the deadline,
// never longer than the answer limit without a byte from the server (none: as long as it takes),
// and the hook told every few tens of milliseconds while it waits, so that a window stays alive.
struct Patience
{
    QDeadlineTimer deadline{QDeadlineTimer::Forever};
    qint64 answerLimitMs = -1;
    std::function<void()> meanwhile;
};

// One connection to the catalog, for one operation: it closes when it goes out of scope.
// Every value reaches the server as a parameter (`?` in the statement), never pasted into the text.
class Connection
{
public:
    virtual ~Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static Backend backendFor(const ConnectionSettings& settings);
    // Whether some backend can read the server value (BadServer, with what is wrong, if not);
    // nothing is reached.
    static Status checkServer(const QString& server);
    static Result<std::unique_ptr<Connection>> open(const ConnectionSettings& settings,
                                                    const QString& catalog = DefaultCatalog);
    // The same, given up at the deadline, which then bounds every statement too (see setPatience).
    static Result<std::unique_ptr<Connection>> open(const ConnectionSettings& settings,
                                                    const QString& catalog, const QDeadlineTimer& deadline);
    // The same, waiting as patiently as told, while connecting and in every statement after.
    static Result<std::unique_ptr<Connection>> open(const ConnectionSettings& settings,
                                                    const QString& catalog, const Patience& patience);
    // Runs the work on a connection of its own, which closes when the work is done; a connection that
    // cannot be opened is the work's failure. The work returns a Result or a Status.
    template <typename Work>
    static auto withCatalog(const ConnectionSettings& settings, const QString& catalog, Work&& work)
        -> decltype(work(std::declval<Connection&>()));
    // The same on a connection given up at the deadline.
    template <typename Work>
    static auto withCatalog(const ConnectionSettings& settings, const QString& catalog,
                            const QDeadlineTimer& deadline, Work&& work)
        -> decltype(work(std::declval<Connection&>()));
    // Creates the catalog itself, on a connection that names none.
    static Status createCatalog(const ConnectionSettings& settings, const QString& catalog = DefaultCatalog);
    static Status dropCatalog(const ConnectionSettings& settings, const QString& catalog);

    // Statements from now on wait as patiently as told instead of waiting on a server that hangs or
    // a lock another client holds; a connection that gave up takes no further statement.
    virtual void setPatience(const Patience& patience) = 0;
    // Whether the connection can take no further statement: its server closed it, it gave up on
    // one, or an operation left it inside a transaction. Looks without waiting.
    virtual bool broken() { return false; }

    virtual Backend backend() const = 0;
    virtual const Dialect& dialect() const = 0;
    // Whether the connection is encrypted (TLS); unknown where the backend does not say.
    virtual std::optional<bool> encrypted() const { return std::nullopt; }

    virtual Result<QueryResult> query(const QString& sql, const QVariantList& params = {}) = 0;
    // Runs a change; the number of rows it touched.
    virtual Result<qint64> execute(const QString& sql, const QVariantList& params = {}) = 0;

    // Runs the work as one write transaction: all of it is kept, or none when it fails.
    Status inTransaction(const std::function<Status()>& work);

    Result<QDateTime> serverTime();
    Status emptyTable(const QString& table);
    // Runs a statement whose change need not reach the disk by itself: the next commit on the
    // catalog carries it there. A plain query where the backend has no cheaper way.
    virtual Result<QueryResult> queryUnflushed(const QString& sql, const QVariantList& params = {})
    {
        return query(sql, params);
    }

    // The password as the server stores it for that role, so that no clear password reaches a
    // statement; empty where the server keeps no roles of the members.
    virtual Result<QString> passwordVerifier(const QString&, const QString&) { return QString(); }
    // Changes the password of the role this connection logged in with; nothing where there is none.
    virtual Status setOwnPassword(const QString&) { return {}; }

    // Inserts one document row whose `bz` is read from the file in chunks; the row is stored whole
    // or not at all, and memory does not grow with the file.
    Status insertDocument(const DocumentRow& row, const QString& filePath, const Progress& progress = {});
    // The same from any device that yields exactly `size` bytes; the row is dropped if it does not.
    virtual Status insertDocument(const DocumentRow& row, QIODevice& source, qint64 size,
                                  const Progress& progress = {}) = 0;
    // The bytes of the row with this flow number, beside it in BytesTable, streamed as
    // insertDocument streams them; only where a server keeps them apart (a restore puts a
    // catalog's documents back so, after their rows).
    virtual Status insertBytes(int lch, QIODevice& source, qint64 size);
    // Where the dialect draws the numbers on the server (drawsOnSend): the bytes stream in first,
    // then one short step draws the type and the flow number, stores the row and gives it the
    // bytes; the flow number. Nothing is left when it fails; CounterExhausted when a counter is at
    // its limit or has no row (what was drawn stays drawn), MemberGone for a sender or recipient
    // that is no member.
    virtual Result<int> sendDrawn(const DocumentDraft& draft, QIODevice& source, qint64 size,
                                  const Progress& progress = {});
    // One change that members make through the catalog's function where the dialect has one (its
    // parameters `callParams`, the rows changed its result), else the plain statement.
    Result<qint64> change(Dialect::Change which, const QString& plain, const QVariantList& params,
                          const QVariantList& callParams);
    // Writes the `bz` of the row with this flow number into the device in chunks; the byte count.
    virtual Result<qint64> extractDocument(int lch, QIODevice& out, const Progress& progress = {}) = 0;
    // Told now and then while a statement waits for another client to let go of the catalog;
    // only where such waits are long (one file shared by the clients of one machine).
    virtual void whileWaiting(std::function<void()>) {}

    // Where the server tells of changes itself: the connection listens on the channel, and counts
    // the notifications it took since it was last asked; the socket that turns readable when one
    // arrives. Nothing, and no socket, where the server has no such thing.
    virtual Status listen(const QString&) { return {}; }
    virtual int takeNotifications() { return 0; }
    virtual int notificationSocket() const { return -1; }
    // An embedded catalog's log is folded back into its file only when asked (foldLogIfLong), so
    // that no statement of this connection pays for another's document; nothing elsewhere.
    virtual void deferCheckpoints() {}
    virtual void foldLogIfLong() {}
    // The same into a new file, which appears only once all of its bytes are written and is never
    // put over an existing one (that fails with ErrorKind::FileExists; a file that cannot be
    // written, with ErrorKind::CannotWrite; a row that is gone, with ErrorKind::DocumentMissing).
    Result<qint64> extractDocumentToFile(int lch, const QString& filePath, const Progress& progress = {});

    // Room kept beside an embedded catalog for a purge on a full disk: let go (true when there was
    // some), and given back to the disk with what a purge freed, room kept again after it.
    virtual bool releaseReserve() { return false; }
    virtual void giveBackSpace() {}
    // From now on a delete writes as little as it can: freed pages are not overwritten first.
    virtual void spareTheDisk() {}

    // A consistent copy of the whole catalog into a new file, taken while other clients go on
    // working; only an embedded catalog can, a server has its own tools (ErrorKind::NotEmbedded).
    // The file appears whole or not at all and never over an existing one (ErrorKind::FileExists).
    virtual Status backupTo(const QString& filePath);

protected:
    Connection() = default;
    static constexpr qint64 ChunkSize = 1024 * 1024;
    static QString dateTimeText(const QDateTime& t);
    // Runs the dialect's statement for a catalog (create or drop) on a connection to the server.
    static Status onServer(Result<std::unique_ptr<Connection>> server,
                           QString (Dialect::*statement)(const QString&) const, const QString& catalog);
    static QDateTime parseDateTime(const QString& text);
};

namespace detail {
template <typename Work>
auto onConnection(Result<std::unique_ptr<Connection>> c, Work&& work)
    -> decltype(work(std::declval<Connection&>()))
{
    if (!c)
        return decltype(work(std::declval<Connection&>()))::failure(c);
    return work(*c.value());
}
} // namespace detail

template <typename Work>
auto Connection::withCatalog(const ConnectionSettings& settings, const QString& catalog, Work&& work)
    -> decltype(work(std::declval<Connection&>()))
{
    return detail::onConnection(open(settings, catalog), std::forward<Work>(work));
}

template <typename Work>
auto Connection::withCatalog(const ConnectionSettings& settings, const QString& catalog,
                             const QDeadlineTimer& deadline, Work&& work)
    -> decltype(work(std::declval<Connection&>()))
{
    return detail::onConnection(open(settings, catalog, deadline), std::forward<Work>(work));
}

} // namespace velk
