/*
 * Runs queries, changes and whole documents over ODBC handles. openString connects first and picks
 * the dialect from the product name the server reports; the object exists only after both
 * succeeded, and then owns the environment and connection handles. Queries and changes each run on
 * a Statement of their own, which binds parameters before the run, keeps their bytes at fixed
 * addresses and frees its handle on every way out. Rows come back column by column, long values
 * through readPieces. A document goes up as a parameter supplied during execution and comes back
 * in slices.
 */
#include "store/OdbcConnection.h"

#include "base/Log.h"
#include "base/ProgramConfig.h"

#include <QIODevice>

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <vector>

namespace velk {

namespace {

// The casts between SQLWCHAR and char16_t below rest on this; with four-byte wide characters the
// build stops here instead of garbling text.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters are UTF-16");

// Points into the string's own buffer, so the string must outlive the call and stay unchanged. The
// buffer ends with a NUL, which the calls passing SQL_NTS rely on.
const SQLWCHAR* wide(const QString& text)
{
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}

// Every diagnostic record of a handle, as one line.
QString diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    QStringList lines;
    QStringList states;
    // Records count from 1, and the first number without a record ends the loop.
    for (SQLSMALLINT i = 1;; ++i) {
        // Five characters of SQLSTATE and the closing NUL.
        SQLWCHAR state[6];
        SQLINTEGER native = 0;
        SQLWCHAR text[1024];
        SQLSMALLINT length = 0;
        const SQLRETURN rc =
            SQLGetDiagRecW(type, handle, i, state, &native, text, SQLSMALLINT(std::size(text)), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        // The length reported is that of the whole message, even when it was cut: for a message of
        // 3000 characters the minimum keeps the 1023 that stand before the NUL.
        lines << QString::fromUtf16(reinterpret_cast<const char16_t*>(text),
                                    qMin<qsizetype>(length, qsizetype(std::size(text)) - 1));
        states << QString::fromUtf16(reinterpret_cast<const char16_t*>(state), 5);
    }
    qCWarning(velkDb).noquote() << "ODBC refused: SQLSTATE" << states.join(QLatin1Char(',')) << "-"
                                << lines.join(QLatin1Char(' '));
    return lines.isEmpty() ? QStringLiteral("ODBC 出错") : lines.join(QLatin1Char(' '));
}

// Matches part of the name, in any case. The dialects are statics, so the pointer stays valid for
// every connection and nobody frees it; null means the server is not supported, and openString
// then fails.
const Dialect* dialectOf(const QString& product)
{
    static const SqlServerDialect sqlServer;
    static const PostgresDialect postgres(false);
    if (product.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive))
        return &sqlServer;
    if (product.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive))
        return &postgres;
    return nullptr;
}

// The bytes of one bound parameter, kept at a fixed address until the statement has run.
struct Bound
{
    // Holds binary values and UTF-16 text alike.
    QByteArray data;
    SQL_TIMESTAMP_STRUCT time{};
    SQLINTEGER number = 0;
    // Length in bytes, or SQL_NULL_DATA. The driver reads it when the statement runs, not when it
    // is bound.
    SQLLEN indicator = 0;
};

// In UTF-16 units: 4000 still bind as SQL_WVARCHAR, 4001 as SQL_WLONGVARCHAR.
constexpr SQLULEN LongText = 4000;            // longer values bind as long data
constexpr qsizetype WideChunk = 128 * 1024;   // bytes of UTF-16 per piece
constexpr qint64 SliceSize = 8 * 1024 * 1024; // of a document read back

} // namespace

// One statement handle and the parameters bound to it.
class OdbcConnection::Statement
{
public:
    // A failed allocation is not reported here: the calls made on the null handle fail, and
    // error() then answers with a fixed text, having no handle to ask.
    explicit Statement(SQLHDBC dbc)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_stmt)))
            m_stmt = SQL_NULL_HSTMT;
    }
    ~Statement()
    {
        // Runs before the members are destroyed, so the bound buffers outlive the handle that
        // points to them.
        if (m_stmt != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    }
    // A copy would free the same handle twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    SQLHSTMT handle() const { return m_stmt; }
    QString error() const
    {
        return m_stmt == SQL_NULL_HSTMT ? QStringLiteral("ODBC 出错") : diagnostics(SQL_HANDLE_STMT, m_stmt);
    }

    bool bind(const QVariantList& params)
    {
        // Sized once, before any address is taken: growing the vector later would move the
        // elements and leave the driver with stale pointers.
        m_bound.resize(params.size());
        for (qsizetype i = 0; i < params.size(); ++i)
            if (!bindOne(SQLUSMALLINT(i + 1), params.at(i), m_bound[size_t(i)]))
                return false;
        return true;
    }
    // The last parameter, whose bytes follow the statement in SQLPutData pieces.
    bool bindStreamed(SQLUSMALLINT number, qint64 size)
    {
        // The macro turns the size into a negative mark, -size - 100, so 1000 bytes give -1100. It
        // tells the driver that the value comes during execution. Kept in a member because the
        // driver reads it only then.
        m_streamed = SQL_LEN_DATA_AT_EXEC(SQLLEN(size));
        // The pointer given as value is no address but a token, the parameter's number, which
        // SQLParamData hands back. The column size is at least 1 even for an empty document.
        return SQL_SUCCEEDED(SQLBindParameter(
            m_stmt, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, SQLULEN(qMax<qint64>(size, 1)),
            0, reinterpret_cast<SQLPOINTER>(quintptr(number)), 0, &m_streamed));
    }
    SQLRETURN run(const QString& sql)
    {
        // The API takes a non-const pointer, hence the cast; SQL_NTS lets it find the length by
        // the closing NUL.
        return SQLExecDirectW(m_stmt, const_cast<SQLWCHAR*>(wide(sql)), SQL_NTS);
    }

private:
    bool bindOne(SQLUSMALLINT n, const QVariant& p, Bound& b)
    {
        SQLSMALLINT cType = SQL_C_WCHAR;
        SQLSMALLINT sqlType = SQL_WVARCHAR;
        SQLULEN column = 1;
        SQLPOINTER value = nullptr;
        SQLLEN length = 0;
        // Tested before the types, since a null may carry one: insertDocument passes a missing
        // date as a null typed QDateTime. The indicator alone carries the NULL.
        if (p.isNull()) {
            cType = SQL_C_CHAR;
            sqlType = SQL_VARCHAR;
            b.indicator = SQL_NULL_DATA;
        } else if (p.typeId() == QMetaType::QByteArray) {
            b.data = p.toByteArray();
            cType = SQL_C_BINARY;
            // 8000 bytes still go as SQL_VARBINARY, 8001 as long data.
            sqlType = b.data.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
            // A column size of 0 can be refused as invalid, so an empty value declares 1 while its
            // indicator says 0 bytes.
            column = SQLULEN(qMax<qsizetype>(b.data.size(), 1));
            value = b.data.data();
            length = b.indicator = SQLLEN(b.data.size());
        } else if (p.typeId() == QMetaType::QDateTime) {
            const QDateTime t = p.toDateTime();
            // The date's fields go as they stand, without time zone conversion and in whole
            // seconds: 10:20:30.750 is sent as 10:20:30.
            b.time = {SQLSMALLINT(t.date().year()),
                      SQLUSMALLINT(t.date().month()),
                      SQLUSMALLINT(t.date().day()),
                      SQLUSMALLINT(t.time().hour()),
                      SQLUSMALLINT(t.time().minute()),
                      SQLUSMALLINT(t.time().second()),
                      0};
            cType = SQL_C_TYPE_TIMESTAMP;
            sqlType = SQL_TYPE_TIMESTAMP;
            // The length of "yyyy-mm-dd hh:mm:ss", which has no fraction.
            column = 19;
            value = &b.time;
            length = b.indicator = sizeof(b.time);
        } else if (p.typeId() == QMetaType::Int || p.typeId() == QMetaType::Bool ||
                   p.typeId() == QMetaType::Short ||
                   ((p.typeId() == QMetaType::LongLong || p.typeId() == QMetaType::UInt) &&
                    p.toLongLong() == qint64(qint32(p.toLongLong())))) {
            // Wider types get here only when the value survives the cast to 32 bits. 3000000000
            // would become -1294967296, so it fails the comparison and goes as text instead.
            b.number = SQLINTEGER(p.toLongLong());
            cType = SQL_C_SLONG;
            sqlType = SQL_INTEGER;
            column = 10;
            value = &b.number;
            b.indicator = 0;
        } else {
            // Text goes as UTF-16; the server turns it into the column's own character set.
            const QString text = p.toString();
            // A deep copy, since the local string is gone before the statement runs. The size is
            // in bytes, the column size below in UTF-16 units: "abc" has 6 and 3.
            b.data = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            sqlType = SQLULEN(text.size()) > LongText ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            column = SQLULEN(qMax<qsizetype>(text.size(), 1));
            value = b.data.data();
            length = b.indicator = SQLLEN(b.data.size());
        }
        // The addresses of value and indicator are only noted here and read during the run, which
        // is why both belong to the Bound and not to this method.
        return SQL_SUCCEEDED(SQLBindParameter(m_stmt, n, SQL_PARAM_INPUT, cType, sqlType, column, 0, value,
                                              length, &b.indicator));
    }

    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
    std::vector<Bound> m_bound;
    SQLLEN m_streamed = 0;
};

OdbcConnection::~OdbcConnection()
{
    // The order is ODBC's: a connection handle cannot be freed while connected, nor an environment
    // that still has connections.
    SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

Result<std::unique_ptr<Connection>> OdbcConnection::openString(const QString& connectionString,
                                                               int loginSeconds)
{
    using R = Result<std::unique_ptr<Connection>>;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return R::failure(QStringLiteral("ODBC 不可用"));
    // Must come before the connection handle is allocated, which ODBC refuses while no version is
    // declared.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return R::failure(QStringLiteral("ODBC 不可用"));
    }
    // Takes effect only if set before connecting. The number itself travels in the pointer
    // argument. A driver that refuses the attribute is still tried.
    SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(qintptr(loginSeconds)), 0);
    // SQL_DRIVER_NOPROMPT keeps the driver from opening a dialog: a string that lacks something
    // fails instead.
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, const_cast<SQLWCHAR*>(wide(connectionString)),
                                           SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        // Read before the handle is freed, since the records go with it.
        const QString error = diagnostics(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return R::failure(error);
    }
    SQLWCHAR product[128] = {};
    SQLSMALLINT length = 0;
    // This buffer size is in bytes, while SQLDescribeColW takes characters. If the call fails the
    // name stays empty, matches no dialect, and the connection is given up below.
    SQLGetInfoW(dbc, SQL_DBMS_NAME, product, sizeof(product), &length);
    const Dialect* d = dialectOf(QString::fromUtf16(reinterpret_cast<const char16_t*>(product)));
    if (!d) {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return R::failure(QStringLiteral("不支持的数据库"));
    }
    // From here on the object frees both handles.
    return R(std::unique_ptr<Connection>(new OdbcConnection(env, dbc, d)));
}

Result<std::unique_ptr<Connection>> OdbcConnection::open(const ConnectionSettings& settings,
                                                         const QString& catalog)
{
    const OdbcAttributes a = attributes(ProgramConfig::odbcDriver(), settings, catalog);
    // The list is empty only for a server value that attributes() could not read.
    if (a.isEmpty())
        return Result<std::unique_ptr<Connection>>::failure(QStringLiteral("服务器地址无效"));
    return openString(connectionString(a));
}

Result<std::unique_ptr<Connection>> OdbcConnection::open(const ConnectionSettings& settings,
                                                         const QString& catalog, const Patience& patience)
{
    const QDeadlineTimer& deadline = patience.deadline;
    const OdbcAttributes a = attributes(ProgramConfig::odbcDriver(), settings, catalog);
    if (a.isEmpty())
        return Result<std::unique_ptr<Connection>>::failure(QStringLiteral("服务器地址无效"));
    // Rounds up to whole seconds: 2300 ms give 3. A deadline already passed gives 1, because 0
    // would mean waiting without limit.
    const int seconds =
        deadline.isForever() ? 15 : int(qMax<qint64>(1, (deadline.remainingTime() + 999) / 1000));
    return openString(connectionString(a), seconds);
}

void OdbcConnection::setPatience(const Patience& patience)
{
    // The driver's own timeout, in whole seconds; how it keeps it is the driver's. A driver's call
    // blocks: there is no waiting here that a hook could be told of.
    const QDeadlineTimer& deadline = patience.deadline;
    // Here 0 is wanted for "forever", as ODBC reads it as no timeout; a deadline that has run out
    // therefore still gives 1.
    const SQLULEN seconds =
        deadline.isForever() ? 0 : SQLULEN(qMax<qint64>(1, (deadline.remainingTime() + 999) / 1000));
    SQLSetConnectAttrW(m_dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
}

bool OdbcConnection::broken()
{
    // Asked of the driver, which answers from what it last saw of the link without a round trip;
    // a driver that cannot tell is taken at its word that all is well.
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttrW(m_dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

Status OdbcConnection::createCatalog(const ConnectionSettings& settings, const QString& catalog)
{
    // With an empty catalog the attributes name no database, as the one to be created cannot be
    // connected to yet.
    return onServer(open(settings, QString()), &Dialect::createCatalog, catalog);
}

Status OdbcConnection::dropCatalog(const ConnectionSettings& settings, const QString& catalog)
{
    // A database cannot be dropped from a session that is using it, so none is named here either.
    return onServer(open(settings, QString()), &Dialect::dropCatalog, catalog);
}

namespace {

// One long column of the current row, piece by piece into `take` (bytes, and the whole length
// where the driver tells it, else -1). `reserved` bytes of every piece are the driver's closing
// NUL. False for a NULL; a failure when the driver or `take` failed.
Result<bool> readPieces(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, QByteArray& buffer,
                        qint64 reserved, const std::function<bool(const char*, qint64, qint64)>& take)
{
    // For text, 131072 bytes of buffer less 2 for the NUL leave 131070, or 65535 UTF-16 units.
    const qint64 room = buffer.size() - reserved;
    qint64 done = 0;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(stmt, column, cType, buffer.data(), SQLLEN(buffer.size()), &indicator);
        if (rc == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(rc))
            return Result<bool>::failure(diagnostics(SQL_HANDLE_STMT, stmt));
        // Must be tested before the sums below, since SQL_NULL_DATA is a negative number.
        if (indicator == SQL_NULL_DATA)
            return false;
        // The indicator gives what was left before this call. A value of 150000 bytes read through
        // 65536 reports 150000, then 84464, then 18928; adding what is done gives 150000 each
        // time.
        const qint64 total = indicator == SQL_NO_TOTAL ? -1 : done + indicator;
        const qint64 got = (indicator == SQL_NO_TOTAL || indicator > room) ? room : indicator;
        // The empty error text marks a failure of `take`, and extractDocument tells it from the
        // driver's by that.
        if (!take(buffer.constData(), got, total))
            return Result<bool>::failure(QString());
        done += got;
        // Plain success means the rest has fitted; a cut piece comes with SQL_SUCCESS_WITH_INFO
        // and the loop asks for the next.
        if (rc == SQL_SUCCESS)
            return true;
    }
}

// A number of the current row, of one of the driver's fixed-size types.
template <typename Fetched, typename Kept>
Result<QVariant> fixedValue(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType)
{
    Fetched v{};
    SQLLEN indicator = 0;
    if (!SQL_SUCCEEDED(SQLGetData(stmt, column, cType, &v, sizeof(v), &indicator)))
        return Result<QVariant>::failure(diagnostics(SQL_HANDLE_STMT, stmt));
    // Converted to Kept, so that the variant holds Qt's type whatever the driver's header calls
    // its own.
    return indicator == SQL_NULL_DATA ? QVariant() : QVariant(Kept(v));
}

// One column of the current row, read in pieces, so that long text and bytes have no fixed limit.
Result<QVariant> columnValue(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type)
{
    using R = Result<QVariant>;
    SQLLEN indicator = 0;
    switch (type) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_BIT:
        // Every whole-number type widens to 64 bits, and a bit reads as the number 0 or 1, not as
        // a bool.
        return fixedValue<SQLBIGINT, qint64>(stmt, column, SQL_C_SBIGINT);
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return fixedValue<double, double>(stmt, column, SQL_C_DOUBLE);
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_DATETIME: {
        SQL_TIMESTAMP_STRUCT t{};
        if (!SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_TYPE_TIMESTAMP, &t, sizeof(t), &indicator)))
            return R::failure(diagnostics(SQL_HANDLE_STMT, stmt));
        if (indicator == SQL_NULL_DATA)
            return QVariant();
        // The fraction of a second is left out, and the fields are taken as local time without
        // conversion.
        return QVariant(QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second)));
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
        QByteArray bytes;
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        const Result<bool> read =
            readPieces(stmt, column, SQL_C_BINARY, chunk, 0, [&](const char* d, qint64 n, qint64) {
                bytes.append(d, n);
                return true;
            });
        if (!read)
            return R::failure(read);
        // NULL gives an empty variant, while a stored value of no length stays a QByteArray.
        return read.value() ? QVariant(bytes) : QVariant();
    }
    default:
        break;
    }
    // Everything else as text, which the driver gives in UTF-16 whatever the column's character set.
    QString text;
    QByteArray chunk(WideChunk, Qt::Uninitialized);
    // The closing NUL is held back from every piece; otherwise one would land inside the text
    // wherever two pieces meet.
    const Result<bool> read =
        readPieces(stmt, column, SQL_C_WCHAR, chunk, sizeof(char16_t), [&](const char* d, qint64 n, qint64) {
            text.append(
                QStringView(reinterpret_cast<const char16_t*>(d), qsizetype(n / qint64(sizeof(char16_t)))));
            return true;
        });
    if (!read)
        return R::failure(read);
    if (!read.value())
        return QVariant();
    // Only numbers without decimals get here with these types, as query() has turned the others
    // into SQL_DOUBLE.
    const bool number = type == SQL_NUMERIC || type == SQL_DECIMAL;
    return number ? QVariant(text.toLongLong()) : QVariant(text);
}

} // namespace

Result<QueryResult> OdbcConnection::query(const QString& sql, const QVariantList& params)
{
    using R = Result<QueryResult>;
    Statement st(m_dbc);
    if (!st.bind(params))
        return R::failure(st.error());
    const SQLRETURN rc = st.run(sql);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        return R::failure(st.error());
    // Row counts of earlier parts of the batch come before the rows.
    SQLSMALLINT columns = 0;
    SQLNumResultCols(st.handle(), &columns);
    // A part without rows has no columns, so the loop steps on to the first that has some or to
    // the end of the batch.
    while (columns == 0 && SQL_SUCCEEDED(SQLMoreResults(st.handle())))
        SQLNumResultCols(st.handle(), &columns);
    QueryResult result;
    QList<SQLSMALLINT> types;
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(st.handle(), c, name, SQLSMALLINT(std::size(name)), &nameLength,
                                           &type, &size, &digits, &nullable)))
            return R::failure(st.error());
        // Lower case whatever the server reports, so callers look a column up under one spelling.
        result.columns << QString::fromUtf16(reinterpret_cast<const char16_t*>(name)).toLower();
        // Whole numbers the server keeps as NUMERIC (a count on some servers) read as numbers.
        types << ((type == SQL_NUMERIC || type == SQL_DECIMAL) && digits != 0 ? SQL_DOUBLE : type);
    }
    for (;;) {
        const SQLRETURN fetched = SQLFetch(st.handle());
        if (fetched == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(fetched))
            return R::failure(st.error());
        QVariantList row;
        row.reserve(columns);
        // Left to right, because many drivers let SQLGetData read the columns of a row only in
        // rising order.
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            Result<QVariant> v = columnValue(st.handle(), c, types.at(c - 1));
            if (!v)
                return R::failure(v);
            row << v.value();
        }
        result.rows << row;
    }
    return result;
}

Result<qint64> OdbcConnection::execute(const QString& sql, const QVariantList& params)
{
    Statement st(m_dbc);
    if (!st.bind(params))
        return Result<qint64>::failure(st.error());
    const SQLRETURN rc = st.run(sql);
    // A change that matches no row ends with "no data", which is not a failure.
    if (rc == SQL_NO_DATA)
        return qint64(0);
    if (!SQL_SUCCEEDED(rc))
        return Result<qint64>::failure(st.error());
    SQLLEN rows = 0;
    SQLRowCount(st.handle(), &rows);
    // A driver that cannot tell the count gives -1, which becomes 0.
    return qint64(qMax<SQLLEN>(rows, 0));
}

Status OdbcConnection::insertDocument(const DocumentRow& row, QIODevice& file, qint64 size,
                                      const Progress& progress)
{
    // Refused before anything is sent; 2147483646 bytes is the largest size let through.
    if (size > std::numeric_limits<qint32>::max() - 1)
        return Status::failure(QStringLiteral("文件太大"));
    Statement st(m_dbc);
    // In the order of the INSERT's columns: these are the first eleven, and the streamed content
    // is the twelfth.
    const QVariantList params{
        row.lx,   row.lch, row.bt,
        row.sm,   row.fjr, row.sjr,
        row.wjlx, row.hj,  row.rq ? QVariant(*row.rq) : QVariant(QMetaType(QMetaType::QDateTime)),
        row.yd,   row.zd};
    if (!st.bind(params) || !st.bindStreamed(SQLUSMALLINT(params.size() + 1), size))
        return Status::failure(st.error());
    // The bytes follow the statement in pieces; the row exists only once the last piece is in, and
    // cancelling before that leaves none.
    SQLRETURN rc =
        st.run(QStringLiteral("INSERT INTO zjsys (lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd, bz) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Needing data is the expected answer here. Plain success would mean that the statement ran
    // without the content, so it counts as a failure too.
    if (rc != SQL_NEED_DATA)
        return SQL_SUCCEEDED(rc) ? Status::failure(QStringLiteral("驱动程序未要求文件内容"))
                                 : Status::failure(st.error());
    // Callers pass the error text as the argument, so it is read from the handle before SQLCancel
    // can replace it.
    const auto cancel = [&st](const QString& why) {
        SQLCancel(st.handle());
        return Status::failure(why);
    };
    SQLPOINTER token = nullptr;
    // The first call only announces the parameter that is due, and must precede SQLPutData. One
    // parameter is streamed, so the token needs no check.
    rc = SQLParamData(st.handle(), &token);
    if (rc != SQL_NEED_DATA)
        return cancel(st.error());
    qint64 sent = 0;
    QByteArray chunk;
    while (sent < size) {
        // Never reads past the announced size, even if the file has grown. An empty read before
        // that size is reached means the file failed or shrank.
        chunk = file.read(qMin(ChunkSize, size - sent));
        if (chunk.isEmpty())
            return cancel(QStringLiteral("读取文件出错"));
        if (!SQL_SUCCEEDED(SQLPutData(st.handle(), chunk.data(), SQLLEN(chunk.size()))))
            return cancel(st.error());
        sent += chunk.size();
        if (progress)
            progress(sent, size);
    }
    // The loop sends nothing for an empty file, so one piece of no length supplies the value.
    if (size == 0 && !SQL_SUCCEEDED(SQLPutData(st.handle(), chunk.data(), 0)))
        return cancel(st.error());
    // Checked before the closing call, while the insert can still be cancelled. A sequential
    // device is exempt, since its end cannot be told ahead.
    if (!file.atEnd() && !file.isSequential())
        return cancel(QStringLiteral("文件在发送时被改动"));
    // Says that the data is complete, which makes the statement run to its end.
    rc = SQLParamData(st.handle(), &token);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        return Status::failure(st.error());
    return {};
}

Result<qint64> OdbcConnection::extractDocument(int lch, QIODevice& out, const Progress& progress)
{
    using R = Result<qint64>;
    const Result<QueryResult> found = query(
        QStringLiteral("SELECT %1 FROM zjsys WHERE lch = ?").arg(m_dialect->byteLength(QStringLiteral("bz"))),
        {lch});
    if (!found)
        return R::failure(found);
    if (found->rowCount() == 0)
        return R::failure(ErrorKind::DocumentMissing);
    // Bounds the loop and serves as the total for progress; for an empty document nothing is
    // written and 0 is returned.
    const qint64 size = found->rows.first().first().toLongLong();
    // Slice by slice, since a driver may keep a whole value in memory: a slice is all it ever holds.
    // The bytes of a stored row never change, and a row deleted meanwhile yields no slice.
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        // A document of 20 MiB comes in slices of 8, 8 and 4 MiB.
        const qint64 slice = qMin(SliceSize, size - done);
        Statement st(m_dbc);
        // SUBSTRING counts from 1, so the second slice starts at 8388609.
        if (!st.bind({done + 1, slice, lch}))
            return R::failure(st.error());
        if (!SQL_SUCCEEDED(st.run(QStringLiteral("SELECT SUBSTRING(bz, ?, ?) FROM zjsys WHERE lch = ?"))))
            return R::failure(st.error());
        const SQLRETURN fetched = SQLFetch(st.handle());
        if (fetched == SQL_NO_DATA)
            return R::failure(ErrorKind::DocumentMissing);
        if (!SQL_SUCCEEDED(fetched))
            return R::failure(st.error());
        // The slice comes in pieces of one chunk.
        qint64 got = 0;
        const Result<bool> read =
            readPieces(st.handle(), 1, SQL_C_BINARY, chunk, 0, [&](const char* d, qint64 n, qint64) {
                if (out.write(d, n) != n)
                    return false;
                got += n;
                if (progress)
                    progress(done + got, size);
                return true;
            });
        // An empty text means the write failed, so the reason is asked of the device.
        if (!read)
            return R::failure(read.error().isEmpty() ? out.errorString() : read.error());
        // Fewer bytes than asked for would leave a gap before the next slice, so the extraction
        // ends here.
        if (got != slice)
            return R::failure(ErrorKind::DocumentMissing);
        done += got;
    }
    return done;
}

} // namespace velk
