#include "store/PgConnection.h"

#include "base/Log.h"
#include "base/ProgramConfig.h"
#include "store/PgDetail.h"

#include <libpq-fe.h>

#include <QRegularExpression>

#include <cerrno>
#include <poll.h>

#include <optional>
#include <vector>

namespace velk {

using detail::kindOf;
using detail::ResultGuard;

namespace {

constexpr Oid ByteaOid = 17;

// The failure of a wait for a server that stopped answering.
QString noAnswer()
{
    return QStringLiteral("服务器没有响应");
}

QVariant fieldValue(const PGresult* res, int row, int col)
{
    if (PQgetisnull(res, row, col))
        return QVariant();
    const char* raw = PQgetvalue(res, row, col);
    const int length = PQgetlength(res, row, col);
    if (PQfformat(res, col) == 1)
        return QVariant(QByteArray(raw, length));
    switch (PQftype(res, col)) {
    case 20: // int8
    case 21: // int2
    case 23: // int4
        return QVariant(QByteArray(raw, length).toLongLong());
    case 16: // bool
        return QVariant(raw[0] == 't');
    case 700:
    case 701:
        return QVariant(QByteArray(raw, length).toDouble());
    case 1114: // timestamp
    case 1184: {
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(raw, qMin(length, 19)),
                                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return QVariant(t);
    }
    case ByteaOid: {
        size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(raw), &size);
        QByteArray value(reinterpret_cast<const char*>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return QVariant(value);
    }
    default:
        return QVariant(QString::fromUtf8(raw, length));
    }
}

} // namespace

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

PgConnection::Parameters PgConnection::parameters(const ConnectionSettings& settings, const QString& database)
{
    Parameters p;
    const auto add = [&p](const char* key, const QString& value) {
        p.keywords << QByteArray(key);
        p.values << value.toUtf8();
    };
    const QString server = settings.ss;
    if (server.startsWith(QLatin1String("postgresql://")) ||
        server.startsWith(QLatin1String("postgres://"))) {
        // The first dbname is expanded as the URI; the catalog named after it wins over the URI's.
        p.expandUri = true;
        add("dbname", server);
    } else {
        QStringList hosts;
        QStringList ports;
        bool anyPort = false;
        for (const QString& part : server.split(QLatin1Char(','))) {
            QString host = part.trimmed();
            QString port;
            if (host.startsWith(QLatin1Char('['))) {
                const qsizetype close = host.indexOf(QLatin1Char(']'));
                if (close > 0) {
                    if (host.mid(close + 1).startsWith(QLatin1Char(':')))
                        port = host.mid(close + 2);
                    host = host.mid(1, close - 1);
                }
            } else if (host.count(QLatin1Char(':')) == 1) {
                port = host.section(QLatin1Char(':'), 1);
                host = host.section(QLatin1Char(':'), 0, 0);
            }
            anyPort = anyPort || !port.isEmpty();
            hosts << host;
            ports << port;
        }
        p.hostIndex = p.keywords.size();
        add("host", hosts.join(QLatin1Char(',')));
        p.hosts = hosts;
        if (anyPort) {
            p.portIndex = p.keywords.size();
            add("port", ports.join(QLatin1Char(',')));
            p.ports = ports;
        }
    }
    add("user", settings.cc);
    add("password", settings.mm);
    add("dbname", database);
    add("client_encoding", QStringLiteral("UTF8"));
    add("connect_timeout", QStringLiteral("10"));
    add("application_name", QStringLiteral("velk"));
    // A role may give its own sessions settings (ALTER ROLE ... SET); the ones the client relies on
    // are named here, and win over them: the workstation login, which everybody holds, cannot
    // break every login window with a search path or a timeout of its choosing.
    add("options", QStringLiteral("-c search_path=public -c statement_timeout=0 -c lock_timeout=0 "
                                  "-c idle_in_transaction_session_timeout=0 -c idle_session_timeout=0 "
                                  "-c default_transaction_read_only=off -c datestyle=ISO "
                                  "-c local_preload_libraries="));
    // A server that went away mid-transfer is noticed within seconds, not after the system's
    // two hours: probes after 5 s of silence, and unacknowledged data given up after 15 s.
    add("keepalives", QStringLiteral("1"));
    add("keepalives_idle", QStringLiteral("5"));
    add("keepalives_interval", QStringLiteral("2"));
    add("keepalives_count", QStringLiteral("3"));
    add("tcp_user_timeout", QStringLiteral("15000"));
    // Of several servers only one that takes changes: a standby would refuse every send, and a
    // client that went to whichever answered could not tell an old primary from the new one.
    if (server.contains(QLatin1Char(',')))
        add("target_session_attrs", QStringLiteral("read-write"));
    // TLS is chosen per workstation: the server value has no room for it.
    if (const QString ssl = ProgramConfig::sslMode(); !ssl.isEmpty())
        add("sslmode", ssl);
    return p;
}

bool PgConnection::readableAddress(const QString& address)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.toUtf8().constData(), &error);
    PQfreemem(error);
    if (!options)
        return false;
    PQconninfoFree(options);
    return true;
}

QString PgConnection::numberPlaceholders(const QString& sql)
{
    QString out;
    out.reserve(sql.size() + 8);
    QChar quote;
    int n = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++n);
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// How often a wait tells its hook, so that a window waiting on the server keeps repainting.
constexpr qint64 MeanwhileEveryMs = 50;

// Waits until the socket is ready or `timeoutMs` (none: -1) passed: false then, or on an error of
// the wait itself. The hook, where there is one, is told at least every MeanwhileEveryMs, counted
// by `sinceMeanwhile` across waits.
bool waitFor(int socket, PgConnection::Ready ready, qint64 timeoutMs, const std::function<void()>& meanwhile,
             QElapsedTimer& sinceMeanwhile)
{
    const short events = ready == PgConnection::Ready::Read    ? short(POLLIN)
                         : ready == PgConnection::Ready::Write ? short(POLLOUT)
                                                               : short(POLLIN | POLLOUT);
    QElapsedTimer waited;
    waited.start();
    if (meanwhile && !sinceMeanwhile.isValid())
        sinceMeanwhile.start();
    for (;;) {
        if (meanwhile && sinceMeanwhile.elapsed() >= MeanwhileEveryMs) {
            meanwhile();
            sinceMeanwhile.restart();
        }
        const qint64 left = timeoutMs < 0 ? -1 : qMax<qint64>(0, timeoutMs - waited.elapsed());
        qint64 slice = left < 0 ? (1 << 30) : left;
        if (meanwhile)
            slice = qMin(slice, qMax<qint64>(1, MeanwhileEveryMs - sinceMeanwhile.elapsed()));
        pollfd p{socket, events, 0};
        const int rc = ::poll(&p, 1, int(qMin<qint64>(slice, 1 << 30)));
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
        if (left == 0 || (timeoutMs >= 0 && waited.elapsed() >= timeoutMs))
            return false;
    }
}

// What is left of the deadline and of the answer limit, whichever ends first; -1 for neither.
qint64 timeoutOf(const QDeadlineTimer& deadline, qint64 limitMs)
{
    const qint64 left = deadline.isForever() ? -1 : qMax<qint64>(0, deadline.remainingTime());
    if (left < 0)
        return limitMs;
    return limitMs < 0 ? left : qMin(left, limitMs);
}

} // namespace

namespace {

// libpq's own wait for one server, which its non-blocking start leaves to the caller.
constexpr qint64 ConnectTimeoutMs = 10000;

// The SQLSTATE of the last server that refused, as libpq's verbose message gives it.
QString lastSqlState(const QString& verbose)
{
    static const QRegularExpression code(QStringLiteral("(?:FATAL|ERROR|PANIC):  ([0-9A-Z]{5}): "));
    QString state;
    for (QRegularExpressionMatchIterator it = code.globalMatch(verbose); it.hasNext();)
        state = it.next().captured(1);
    return state;
}

// The verbose message as libpq says it by default: without the codes and the server's source lines.
QString plainMessage(const QString& verbose)
{
    static const QRegularExpression code(QStringLiteral("((?:FATAL|ERROR|PANIC):  )[0-9A-Z]{5}: "));
    QStringList lines;
    for (const QString& line : verbose.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("LOCATION:")))
            lines << QString(line).replace(code, QStringLiteral("\\1"));
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

} // namespace

Result<pg_conn*> PgConnection::connect(const ConnectionSettings& settings, const QString& database,
                                       const Patience& patience)
{
    using R = Result<pg_conn*>;
    if (settings.ss.trimmed().isEmpty()) {
        qCWarning(velkDb) << "no database server is set; nothing to connect to";
        return R::failure(QStringLiteral("未设置数据库服务器"));
    }
    const Parameters p = parameters(settings, database);
    // Several servers in a list: one that does not answer in time is passed over, as libpq's own
    // blocking connect does, by starting again with the ones after it.
    qsizetype skipped = 0;
    QString earlier;
    QElapsedTimer sinceMeanwhile;
    for (;;) {
        QByteArrayList values = p.values;
        if (skipped > 0) {
            values[p.hostIndex] = p.hosts.mid(skipped).join(QLatin1Char(',')).toUtf8();
            if (p.portIndex >= 0)
                values[p.portIndex] = p.ports.mid(skipped).join(QLatin1Char(',')).toUtf8();
        }
        std::vector<const char*> keys;
        std::vector<const char*> raw;
        for (qsizetype i = 0; i < p.keywords.size(); ++i) {
            keys.push_back(p.keywords.at(i).constData());
            raw.push_back(values.at(i).constData());
        }
        keys.push_back(nullptr);
        raw.push_back(nullptr);
        PGconn* conn = PQconnectStartParams(keys.data(), raw.data(), p.expandUri ? 1 : 0);
        if (!conn)
            return R::failure(QStringLiteral("内存不足"));
        // The server's refusal with its SQLSTATE, so that a wrong password is told from the rest.
        PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
        std::optional<QByteArray> host;
        QDeadlineTimer hostDeadline;
        bool timedOut = false;
        // Each wait bounded and the hook told: libpq's own timeout knows no less than two seconds,
        // and its waits tell nobody.
        for (PostgresPollingStatusType st = PGRES_POLLING_WRITING;
             st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED && PQstatus(conn) != CONNECTION_BAD;) {
            if (const QByteArray now(PQhost(conn) ? PQhost(conn) : ""); now != host) {
                host = now;
                hostDeadline = QDeadlineTimer(ConnectTimeoutMs);
            }
            const QDeadlineTimer wait = patience.deadline.isForever() ? hostDeadline : patience.deadline;
            if (!waitFor(PQsocket(conn), st == PGRES_POLLING_WRITING ? Ready::Write : Ready::Read,
                         timeoutOf(wait, patience.answerLimitMs), patience.meanwhile, sinceMeanwhile)) {
                timedOut = true;
                break;
            }
            st = PQconnectPoll(conn);
        }
        if (!timedOut && PQstatus(conn) == CONNECTION_OK) {
            PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
            // The server's notices are not for the member's terminal.
            PQsetNoticeProcessor(
                conn, [](void*, const char*) {}, nullptr);
            qCDebug(velkDb).noquote()
                << "connected to" << PQhost(conn) << "port" << PQport(conn) << "as" << PQuser(conn)
                << "database" << PQdb(conn) << "TLS" << (PQsslInUse(conn) ? "in use" : "not in use")
                << "server" << PQserverVersion(conn);
            return conn;
        }
        const QString where = QStringLiteral("%1 port %2")
                                  .arg(QString::fromUtf8(PQhost(conn) ? PQhost(conn) : ""),
                                       QString::fromUtf8(PQport(conn) ? PQport(conn) : ""));
        if (timedOut) {
            PQfinish(conn);
            const qsizetype at = p.hosts.indexOf(QString::fromUtf8(host.value_or(QByteArray())), skipped);
            earlier += QStringLiteral("connection to server at %1 timed out\n").arg(where);
            qCWarning(velkDb).noquote() << "no answer from" << where << "within the time allowed";
            if (patience.deadline.isForever() && at >= 0 && at + 1 < p.hosts.size()) {
                skipped = at + 1;
                continue;
            }
            return R::failure(noAnswer());
        }
        const QString verbose = earlier + QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQfinish(conn);
        const QString state = lastSqlState(verbose);
        const QString reason = plainMessage(verbose);
        qCWarning(velkDb).noquote() << "connection refused: server" << settings.ss << "user" << settings.cc
                                    << "database" << database << "SQLSTATE"
                                    << (state.isEmpty() ? QStringLiteral("none") : state) << "-"
                                    << reason.simplified();
        return R::failure(state == QLatin1String("28P01") ? ErrorKind::PasswordRefused : ErrorKind::Database,
                          reason);
    }
}

Result<std::unique_ptr<Connection>> PgConnection::open(const ConnectionSettings& settings,
                                                       const QString& catalog)
{
    using R = Result<std::unique_ptr<Connection>>;
    Result<pg_conn*> conn = connect(settings, catalog);
    if (!conn)
        return R::failure(conn);
    return R(std::unique_ptr<Connection>(new PgConnection(conn.value())));
}

Result<std::unique_ptr<Connection>> PgConnection::open(const ConnectionSettings& settings,
                                                       const QString& catalog, const Patience& patience)
{
    using R = Result<std::unique_ptr<Connection>>;
    Result<pg_conn*> conn = connect(settings, catalog, patience);
    if (!conn)
        return R::failure(conn);
    auto c = std::unique_ptr<PgConnection>(new PgConnection(conn.value()));
    c->setPatience(patience);
    if (patience.answerLimitMs >= 0) {
        // A statement this side gives up on is given up by the server too, soon after the
        // connection closes, instead of landing later. A server older than 14 does without.
        c->execute(QStringLiteral("SET client_connection_check_interval = 1000"), {});
    }
    return R(std::unique_ptr<Connection>(c.release()));
}

void PgConnection::setPatience(const Patience& patience)
{
    m_patience = patience;
    m_sinceMeanwhile.invalidate();
    // A bounded connection never blocks in libpq, not even to say goodbye to a hung server.
    if (!patience.deadline.isForever() || patience.answerLimitMs >= 0 || patience.meanwhile)
        PQsetnonblocking(m_conn, 1);
}

bool PgConnection::waitSocket(Ready ready, qint64 limitMs)
{
    if (m_gaveUp)
        return false;
    const qint64 timeoutMs = timeoutOf(m_patience.deadline, limitMs);
    if (!waitFor(PQsocket(m_conn), ready, timeoutMs, m_patience.meanwhile, m_sinceMeanwhile)) {
        m_gaveUp = true;
        qCWarning(velkDb).noquote() << "no answer from" << PQhost(m_conn) << "port" << PQport(m_conn)
                                    << "within" << timeoutMs
                                    << "ms: the connection takes no further statement";
    }
    return !m_gaveUp;
}

bool PgConnection::flushAll()
{
    for (;;) {
        const int flushed = PQflush(m_conn);
        if (flushed < 0)
            return false;
        if (flushed == 0)
            return true;
        // The server may be sending while it reads: taking its bytes keeps both sides moving.
        if (!waitSocket(Ready::Either, m_patience.answerLimitMs) || !PQconsumeInput(m_conn))
            return false;
    }
}

Result<pg_result*> PgConnection::nextResult(qint64 limitMs)
{
    using R = Result<pg_result*>;
    while (PQisBusy(m_conn)) {
        if (!waitSocket(Ready::Read, limitMs))
            return R::failure(noAnswer());
        if (!PQconsumeInput(m_conn))
            return R::failure(lastError());
    }
    return PQgetResult(m_conn);
}

void PgConnection::dropResults()
{
    for (;;) {
        const Result<pg_result*> next = nextResult(m_patience.answerLimitMs);
        if (!next || !next.value())
            return;
        PQclear(next.value());
    }
}

Result<pg_result*> PgConnection::awaitResult()
{
    using R = Result<pg_result*>;
    if (!flushAll())
        return R::failure(lastError());
    PGresult* last = nullptr;
    for (;;) {
        const R next = nextResult(m_patience.answerLimitMs);
        if (!next) {
            PQclear(last);
            return next;
        }
        if (!next.value())
            break;
        PQclear(last);
        last = next.value();
    }
    return last;
}

bool PgConnection::broken()
{
    if (m_gaveUp || PQstatus(m_conn) != CONNECTION_OK)
        return true;
    // A server that went away has closed the socket, often after a last message: the socket reads
    // at once, and a read past that message fails.
    for (int reads = 0; reads < 8; ++reads) {
        pollfd p{PQsocket(m_conn), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            break;
        if (!PQconsumeInput(m_conn))
            return true;
    }
    return PQstatus(m_conn) != CONNECTION_OK || PQtransactionStatus(m_conn) != PQTRANS_IDLE;
}

Status PgConnection::listen(const QString& channel)
{
    const QByteArray name = channel.toUtf8();
    char* identifier = PQescapeIdentifier(m_conn, name.constData(), size_t(name.size()));
    if (!identifier)
        return Status::failure(lastError());
    const QString statement = QStringLiteral("LISTEN ") + QString::fromUtf8(identifier);
    PQfreemem(identifier);
    return Status::from(execute(statement, {}));
}

int PgConnection::takeNotifications()
{
    pollfd p{PQsocket(m_conn), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0)
        PQconsumeInput(m_conn);
    int count = 0;
    while (PGnotify* n = PQnotifies(m_conn)) {
        ++count;
        PQfreemem(n);
    }
    return count;
}

int PgConnection::notificationSocket() const
{
    return PQsocket(m_conn);
}

// Connects to the server's maintenance database, since a connection must name one.
static Result<std::unique_ptr<Connection>> openServer(const ConnectionSettings& settings)
{
    Result<std::unique_ptr<Connection>> c = PgConnection::open(settings, QStringLiteral("postgres"));
    if (!c) {
        Result<std::unique_ptr<Connection>> fallback =
            PgConnection::open(settings, QStringLiteral("template1"));
        if (fallback)
            return fallback;
    }
    return c;
}

Status PgConnection::createCatalog(const ConnectionSettings& settings, const QString& catalog)
{
    return onServer(openServer(settings), &Dialect::createCatalog, catalog);
}

Status PgConnection::dropCatalog(const ConnectionSettings& settings, const QString& catalog)
{
    Result<std::unique_ptr<Connection>> server = openServer(settings);
    if (!server)
        return Status::from(server);
    Connection& db = *server.value();
    if (const Result<qint64> dropped = db.execute(db.dialect().dropCatalog(catalog), {}); !dropped)
        return Status::from(dropped);
    // Roles outlive a catalog; its own go with it.
    return Status::from(db.execute(db.dialect().dropRoles(catalog), {}));
}

Result<QString> PgConnection::passwordVerifier(const QString& role, const QString& password)
{
    const QByteArray user = role.toUtf8();
    const QByteArray clear = password.toUtf8();
    // The server's own choice of hashing (scram-sha-256 by default), asked as every statement is:
    // libpq would ask it with a wait of its own that nothing bounds.
    const Result<QueryResult> method = query(QStringLiteral("SHOW password_encryption"), {});
    if (!method)
        return Result<QString>::failure(method);
    const QByteArray algorithm = method->rows.first().first().toString().toUtf8();
    char* verifier =
        PQencryptPasswordConn(m_conn, clear.constData(), user.constData(), algorithm.constData());
    if (!verifier)
        return Result<QString>::failure(lastError());
    const QString text = QString::fromUtf8(verifier);
    PQfreemem(verifier);
    return text;
}

Status PgConnection::setOwnPassword(const QString& password)
{
    const Result<QueryResult> me = query(
        QStringLiteral("SELECT current_user::text, to_regprocedure('velk_own_password(text)') IS NOT NULL"),
        {});
    if (!me)
        return Status::from(me);
    const Result<QString> verifier = passwordVerifier(me->rows.first().first().toString(), password);
    if (!verifier)
        return Status::from(verifier);
    // Where the catalog keeps the verifiers for its backups, its own function changes both.
    if (me->rows.first().at(1).toBool())
        return Status::from(query(QStringLiteral("SELECT velk_own_password(?)"), {verifier.value()}));
    char* literal =
        PQescapeLiteral(m_conn, verifier->toUtf8().constData(), size_t(verifier->toUtf8().size()));
    if (!literal)
        return Status::failure(lastError());
    const QString statement =
        QStringLiteral("ALTER ROLE CURRENT_USER PASSWORD ") + QString::fromUtf8(literal);
    PQfreemem(literal);
    return Status::from(execute(statement, {}));
}

std::optional<bool> PgConnection::encrypted() const
{
    return PQsslInUse(m_conn) == 1;
}

const Dialect& PgConnection::dialect() const
{
    static const PostgresDialect d(true);
    return d;
}

QString PgConnection::lastError() const
{
    if (m_gaveUp)
        return noAnswer();
    return QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
}

Result<pg_result*> PgConnection::run(const QString& sql, const QVariantList& params, bool binaryResult)
{
    std::vector<QByteArray> storage;
    storage.reserve(params.size());
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
    for (const QVariant& p : params) {
        if (p.isNull()) {
            storage.emplace_back();
            values.push_back(nullptr);
            lengths.push_back(0);
            formats.push_back(0);
            types.push_back(0);
            continue;
        }
        const bool bytes = p.typeId() == QMetaType::QByteArray;
        if (bytes)
            storage.push_back(p.toByteArray());
        else if (p.typeId() == QMetaType::QDateTime)
            storage.push_back(dateTimeText(p.toDateTime()).toUtf8());
        else
            storage.push_back(p.toString().toUtf8());
        values.push_back(storage.back().constData());
        lengths.push_back(int(storage.back().size()));
        formats.push_back(bytes ? 1 : 0);
        // Untyped text lets the server take each value as its column's type (char compares blank-padded).
        types.push_back(bytes ? ByteaOid : 0);
    }
    const QByteArray text = numberPlaceholders(sql).toUtf8();
    if (m_gaveUp)
        return Result<pg_result*>::failure(noAnswer());
    PGresult* res = nullptr;
    // A connection that nothing bounds waits inside libpq, as it always did.
    if (!PQisnonblocking(m_conn)) {
        res = PQexecParams(m_conn, text.constData(), int(params.size()), types.data(), values.data(),
                           lengths.data(), formats.data(), binaryResult ? 1 : 0);
    } else {
        if (!PQsendQueryParams(m_conn, text.constData(), int(params.size()), types.data(), values.data(),
                               lengths.data(), formats.data(), binaryResult ? 1 : 0))
            return Result<pg_result*>::failure(lastError());
        Result<pg_result*> awaited = awaitResult();
        if (!awaited)
            return awaited;
        res = awaited.value();
    }
    const ExecStatusType st = PQresultStatus(res);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        QString error = res ? QString::fromUtf8(PQresultErrorMessage(res)).trimmed() : lastError();
        if (error.isEmpty())
            error = lastError();
        const ErrorKind kind = kindOf(res);
        detail::logRefusal(res, sql, error);
        PQclear(res);
        return Result<pg_result*>::failure(kind, error);
    }
    return res;
}

Result<QueryResult> PgConnection::query(const QString& sql, const QVariantList& params)
{
    Result<pg_result*> r = run(sql, params);
    if (!r)
        return Result<QueryResult>::failure(r);
    ResultGuard g{r.value()};
    QueryResult result;
    const int columns = PQnfields(g.res);
    const int rows = PQntuples(g.res);
    for (int c = 0; c < columns; ++c)
        result.columns << QString::fromUtf8(PQfname(g.res, c));
    result.rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << fieldValue(g.res, i, c);
        result.rows << row;
    }
    return result;
}

Result<qint64> PgConnection::execute(const QString& sql, const QVariantList& params)
{
    Result<pg_result*> r = run(sql, params);
    if (!r)
        return Result<qint64>::failure(r);
    ResultGuard g{r.value()};
    return QByteArray(PQcmdTuples(g.res)).toLongLong();
}

} // namespace velk
