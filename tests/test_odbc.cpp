/*
 * Checks the ODBC connection on three levels. Connection strings are built and then read back by a
 * separate parser, so a quoting mistake cannot cancel itself out. The Transact-SQL texts are
 * compared as plain strings, which needs no SQL Server. The tests whose names begin with "live"
 * run the same ODBC code against a PostgreSQL server through its driver, each in a catalog of its
 * own, and init() skips them when no server is wanted.
 */
#include "core/Counters.h"
#include "store/Connection.h"
#include "store/OdbcConnection.h"
#include "store/Roles.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QSet>

#include <thread>
#include <unistd.h>

using namespace velk;
using test::TestCatalog;

namespace {

// Reads a connection string back as a driver manager does: name=value pairs split at ";", a value
// in braces running to the first "}" that is not doubled.
QList<std::pair<QString, QString>> parseConnectionString(const QString& s, bool* ok)
{
    QList<std::pair<QString, QString>> out;
    *ok = true;
    // At the top of each round this stands on the first character of a name.
    qsizetype i = 0;
    while (i < s.size()) {
        // A name runs up to the next "=". When there is none left, the rest is not a pair: the
        // caller gets the pairs read so far, with the flag set to false.
        const qsizetype eq = s.indexOf(QLatin1Char('='), i);
        if (eq < 0) {
            *ok = false;
            return out;
        }
        const QString name = s.mid(i, eq - i);
        QString value;
        i = eq + 1;
        // Only a brace directly after the "=" opens a quoted value. Further along it is an
        // ordinary character.
        if (i < s.size() && s.at(i) == QLatin1Char('{')) {
            ++i;
            for (;;) {
                // The text ended inside the braces, so the value was never closed.
                if (i >= s.size()) {
                    *ok = false;
                    return out;
                }
                if (s.at(i) == QLatin1Char('}')) {
                    // Two closing braces stand for one and the value goes on; a single one ends
                    // it. "{p}}w}" is therefore read as p}w.
                    if (i + 1 < s.size() && s.at(i + 1) == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += s.at(i++);
            }
            // After the closing brace only ";" or the end may follow. Anything else means that a
            // brace inside the value was not doubled.
            if (i < s.size() && s.at(i) != QLatin1Char(';')) {
                *ok = false;
                return out;
            }
        } else {
            const qsizetype end = s.indexOf(QLatin1Char(';'), i);
            // An unquoted value runs to the next ";". For the last pair there is none, and the
            // length of -1 makes mid() take everything that is left.
            value = s.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? s.size() : end;
        }
        out.append({name, value});
        // After the last pair this steps one past the end, which the loop condition handles. A ";"
        // at the very end is accepted for the same reason.
        ++i; // the ";"
    }
    return out;
}

// A connection string for the test PostgreSQL server through its ODBC driver.
QString postgresThroughOdbc(const QString& database, const QString& login = qEnvironmentVariable("PGUSER"),
                            const QString& password = qEnvironmentVariable("PGPASSWORD"))
{
    // The values go through the same quoting as in the program, so a login or password with
    // special characters can be passed in as it is. Host and port fall back to a local server on
    // 5432, while the login and password have no fallback.
    return OdbcConnection::connectionString({
        {"Driver", "PostgreSQL Unicode"},
        {"Server", qEnvironmentVariable("PGHOST", "127.0.0.1")},
        {"Port", qEnvironmentVariable("PGPORT", "5432")},
        {"Database", database},
        {"UID", login},
        {"PWD", password},
        {"ByteaAsLongVarBinary", "1"},
    });
}

// Opens the catalog through ODBC and returns null on failure, after writing the driver's message
// to the log. Callers check the pointer before using it.
std::unique_ptr<Connection> openOdbc(const TestCatalog& catalog)
{
    Result<std::unique_ptr<Connection>> c = OdbcConnection::openString(postgresThroughOdbc(catalog.name()));
    if (!c) {
        qWarning() << c.error();
        return {};
    }
    // A connection has a single owner, so it is moved out of the result.
    return std::move(c.value());
}

// A device that gives its bytes up to a point and then fails, as a file on a lost share would.
class FailingDevice final : public QIODevice
{
public:
    // Opens itself, so that it can be handed over and read at once.
    explicit FailingDevice(qint64 failAt) : m_failAt(failAt) { open(QIODevice::ReadOnly); }

protected:
    // Delivers "x" bytes until `m_failAt` is reached and then returns -1, which QIODevice takes as
    // an error. With a limit of 0 the very first read fails.
    qint64 readData(char* data, qint64 max) override
    {
        if (m_pos >= m_failAt)
            return -1;
        // Never gives out more than what remains before the limit, so the failure falls on exactly
        // the chosen byte whatever block size the reader asks for.
        const qint64 n = qMin(max, m_failAt - m_pos);
        memset(data, 'x', size_t(n));
        m_pos += n;
        return n;
    }
    // QIODevice demands this function; the device is opened for reading only, so writing is
    // refused.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 m_failAt;
    // Bytes handed out so far. It never exceeds `m_failAt`.
    qint64 m_pos = 0;
};

// A complete row for sending, in which only the number varies. The title is derived from it: 7
// gives "7_报告.doc", which liveStreamedRoundTrip expects to read back.
DocumentRow documentRow(int lch)
{
    DocumentRow row;
    row.lx = "发件箱";
    row.lch = lch;
    row.bt = QStringLiteral("%1_报告.doc").arg(lch);
    row.sm = "请阅";
    row.fjr = "张三";
    row.sjr = "李四";
    row.wjlx = "报告1";
    row.hj = "一般";
    // The time has no seconds, so it survives a column that keeps time only to the minute.
    row.rq = QDateTime(QDate(2026, 12, 18), QTime(9, 30));
    row.yd = "n";
    row.zd = "n";
    return row;
}

} // namespace

// The tests run from pure text to the live server, so the first groups give a result on a machine
// that has no database at all.
class TestOdbc final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- Connection strings ----

    void quotingKeepsEveryValueApart_data()
    {
        // Each row puts characters into the login and password that mean something in a connection
        // string. They have to arrive as data and must not be able to end a value or start another
        // one.
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << "sa"
                               << "secret";
        // Without quoting, this login would end at the ";" and the rest would be read as a second
        // Database attribute.
        QTest::newRow("semicolon") << "sa;Database=master"
                                   << "a;b";
        QTest::newRow("equals") << "sa=x"
                                << "PWD=other";
        QTest::newRow("open brace") << "{sa"
                                    << "{pw";
        // Closing braces are the hard case, because they end a quoted value. "p}w}}" has to be
        // written with each of its three braces doubled.
        QTest::newRow("close brace") << "sa}"
                                     << "p}w}}";
        QTest::newRow("braces and more") << "{a};Server={evil}"
                                         << "}{;=}}{{";
        QTest::newRow("blanks and quotes") << " s a "
                                           << "' \" '";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("chinese") << "管理员"
                                 << "密码;}";
    }
    void quotingKeepsEveryValueApart()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        const OdbcAttributes built =
            OdbcConnection::attributes("FreeTDS", {"mssql://db1:1433", login, password}, DefaultCatalog);
        const QString text = OdbcConnection::connectionString(built);
        bool ok = false;
        const OdbcAttributes parsed = parseConnectionString(text, &ok);
        QVERIFY2(ok, qPrintable(text));
        // The lists are compared as a whole and in order, so an attribute that slipped in through
        // a value fails the test just as a missing one does.
        const OdbcAttributes expected{{"Driver", "FreeTDS"},     {"Server", "db1"}, {"Port", "1433"},
                                      {"Database", "lbvelk"},    {"UID", login},    {"PWD", password},
                                      {"ClientCharset", "UTF-8"}};
        QCOMPARE(parsed, expected);
    }

    void serverValues_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("catalog");
        // An empty text here means that the server value must be refused.
        QTest::addColumn<QString>("expected"); // where the server is: the attributes before the catalog
        const QString tds = "Driver=FreeTDS;";
        QTest::newRow("host") << "FreeTDS"
                              << "mssql://db1"
                              << "lbvelk" << tds + "Server=db1";
        QTest::newRow("host and port") << "FreeTDS"
                                       << "mssql://db1:1500"
                                       << "lbvelk" << tds + "Server=db1;Port=1500";
        // The doubled backslash is C++ notation for a single one, which separates host and
        // instance. It stays inside the Server value.
        QTest::newRow("instance") << "FreeTDS"
                                  << "mssql://db1\\SQLEXPRESS"
                                  << "lbvelk" << tds + "Server=db1\\SQLEXPRESS";
        // The brackets only keep the colons of the address apart from the port, so they are gone
        // from the Server value.
        QTest::newRow("v6 and port") << "FreeTDS"
                                     << "mssql://[fe80::1]:1433"
                                     << "lbvelk" << tds + "Server=fe80::1;Port=1433";
        // Blanks around the host are cut off, and without a catalog there is no Database
        // attribute.
        QTest::newRow("blanks, no catalog") << "FreeTDS"
                                            << "mssql:// db1 "
                                            << "" << tds + "Server=db1";
        // This driver expects the port behind a comma in the Server value, where FreeTDS has an
        // attribute of its own for it.
        QTest::newRow("Microsoft's driver") << "ODBC Driver 17 for SQL Server"
                                            << "mssql://db1:1433"
                                            << "lbvelk"
                                            << "Driver=ODBC Driver 17 for SQL Server;Server=db1,1433";
        // A data source takes the place of driver and server, so the configured driver name does
        // not appear although the row has one.
        QTest::newRow("data source") << "FreeTDS"
                                     << "odbc:公文库"
                                     << "lbvelk"
                                     << "DSN=公文库";
        QTest::newRow("data source with braces") << "FreeTDS"
                                                 << "odbc:a;b}"
                                                 << "lbvelk"
                                                 << "DSN=a;b}";
        // From here on the values are malformed and nothing may be built from them.
        QTest::newRow("no host") << "FreeTDS"
                                 << "mssql://"
                                 << "lbvelk"
                                 << "";
        QTest::newRow("port no number") << "FreeTDS"
                                        << "mssql://db1:x"
                                        << "lbvelk"
                                        << "";
        // Together with the next row this fixes the range: 0 and 70000 are both outside the valid
        // ports 1 to 65535.
        QTest::newRow("port zero") << "FreeTDS"
                                   << "mssql://db1:0"
                                   << "lbvelk"
                                   << "";
        QTest::newRow("port too big") << "FreeTDS"
                                      << "mssql://db1:70000"
                                      << "lbvelk"
                                      << "";
        QTest::newRow("instance only") << "FreeTDS"
                                       << "mssql://\\SQLEXPRESS"
                                       << "lbvelk"
                                       << "";
        QTest::newRow("bracket open") << "FreeTDS"
                                      << "mssql://[fe80::1"
                                      << "lbvelk"
                                      << "";
        QTest::newRow("no data source") << "FreeTDS"
                                        << "odbc: "
                                        << "lbvelk"
                                        << "";
    }
    // One test for accepted and refused values. A refused value yields an empty attribute list and
    // an error of its own when opening; an accepted one is built, read back and compared piece by
    // piece.
    void serverValues()
    {
        QFETCH(QString, driver);
        QFETCH(QString, server);
        QFETCH(QString, catalog);
        QFETCH(QString, expected);
        const ConnectionSettings settings{server, "sa", "pw"};
        // The choice of backend depends only on how the server text begins, so even a malformed
        // address counts as ODBC. It is then refused as such and not tried with another backend.
        QCOMPARE(Connection::backendFor(settings), Backend::Odbc);
        const OdbcAttributes a = OdbcConnection::attributes(driver, settings, catalog);
        if (expected.isEmpty()) {
            QVERIFY(a.isEmpty());
            // Refused before any driver is asked.
            const Result<std::unique_ptr<Connection>> c = Connection::open(settings);
            QVERIFY(!c);
            QCOMPARE(c.error(), QString("服务器地址无效"));
            return;
        }
        // Read back as the driver manager would: the place, then the catalog, login and password.
        bool ok = false;
        const OdbcAttributes parsed = parseConnectionString(OdbcConnection::connectionString(a), &ok);
        QVERIFY(ok);
        // The pairs are joined again without any quoting, so the expected texts can be written
        // plainly, as in "DSN=a;b}".
        QStringList texts;
        for (const auto& [name, value] : parsed)
            texts << name + '=' + value;
        // What follows the place is the same for the rows, apart from the catalog and the
        // character set, so it is put together here and not repeated in the table.
        QStringList tail;
        if (!catalog.isEmpty())
            tail << "Database=" + catalog;
        tail << "UID=sa"
             << "PWD=pw";
        // The character set belongs to FreeTDS when it is addressed directly. It is not sent to
        // Microsoft's driver, nor along with a named data source.
        if (driver == "FreeTDS" && !server.startsWith("odbc:"))
            tail << "ClientCharset=UTF-8";
        QCOMPARE(texts.join(';'), expected + ';' + tail.join(';'));
    }

    void unreachableServerFailsCleanly()
    {
        // A port nothing listens on: the driver's own words come back, nothing crashes or waits long.
        const Result<std::unique_ptr<Connection>> c = Connection::open({"mssql://127.0.0.1:1", "sa", "pw"});
        QVERIFY(!c);
        // Only the presence of a message is checked, since its wording comes from outside the
        // program.
        QVERIFY(!c.error().isEmpty());
    }

    // ---- The Transact-SQL texts ----

    void transactSqlTexts_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        // The dialect produces its texts without a connection, so all of them can be checked
        // offline.
        const SqlServerDialect d;
        QTest::newRow("catalog") << d.createCatalog("lbvelk") << "create database lbvelk ";
        // createTable gives a list of statements. Joining them with "|" makes a second, unexpected
        // statement show up in the comparison. The match is exact, double blanks included.
        QTest::newRow("yfk") << d.createTable("yfk").join('|')
                             << "CREATE  TABLE  yfk (yfname char(10),yfmm TEXT,yfcs Integer,yftime "
                                "Smalldatetime,yfjsj text)";
        QTest::newRow("zjsys")
            << d.createTable("zjsys").join('|')
            << "CREATE  TABLE  zjsys (lx char(10),lch Integer,bt TEXT,sm TEXT,fjr char(20),sjr "
               "char(20),wjlx char(20),hj char(10),rq Smalldatetime,yd char(5),zd char(5),bz image)";
        QTest::newRow("zjszk") << d.createTable("zjszk").join('|')
                               << "CREATE  TABLE  zjszk (wjlx char(20),wjbh Integer)";
        QTest::newRow("zjzj") << d.createTable("zjzj").join('|') << "CREATE  TABLE  zjzj (cfml char(200))";
        const QStringList keys{"决定", "通知", "通报", "报告", "简报", "会议记录",
                               "意见", "函",   "请示", "批复", "其它", "流程号"};
        // The rows below are made from the local list, so this comparison ties it to the list the
        // program uses. A key added, removed or moved there fails here.
        QCOMPARE(SeededCounterKeys, keys);
        for (const QString& key : keys)
            QTest::addRow("seed %s", qPrintable(key))
                << d.seedCounter(key) << "INSERT zjszk ( wjlx ,wjbh) VALUES ('" + key + "','0')";
        QTest::newRow("empty zjzj") << d.emptyTable("zjzj") << "truncate TABLE zjzj";
        QTest::newRow("server time") << d.serverTime() << "SELECT CAST(getdate() AS smalldatetime)";
        // Raising the number and reading it happen in one statement, so two clients cannot draw
        // the same one. At 32766 it returns 32767; after that no row matches and nothing is
        // returned. The COUNT condition also refuses a type that has more than one row.
        QTest::newRow("counter")
            << d.advanceCounter()
            << "UPDATE zjszk SET wjbh = wjbh + 1 OUTPUT inserted.wjbh WHERE wjlx = ? AND "
               "wjbh < 32767 AND (SELECT COUNT(*) FROM zjszk AS k WHERE k.wjlx = zjszk.wjlx) = 1";
        // LEN does not accept an image column, whereas DATALENGTH does and counts bytes.
        QTest::newRow("byte length") << d.byteLength("bz") << "DATALENGTH(bz)";
        // The page size is written into the text, while the offset stays a parameter to be bound.
        QTest::newRow("page") << d.page(8) << "OFFSET ? ROWS FETCH NEXT 8 ROWS ONLY";
        // A column of type text can be neither trimmed nor compared in SQL Server, so it is cast
        // to varchar first. A note of nothing but blanks counts as no note.
        QTest::newRow("note marker") << d.holdsText("sm") << "LTRIM(RTRIM(CAST(sm AS varchar(max)))) <> ''";
        // A name that is not a plain identifier is put in brackets, with each "]" inside it
        // doubled. The ordinary name in the first row stays without them.
        QTest::newRow("odd catalog") << d.createCatalog("velk t]1") << "create database [velk t]]1] ";
    }
    void transactSqlTexts()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // ---- The ODBC mechanics, live through PostgreSQL's driver ----

    void init()
    {
        // Qt Test calls init() before each test, and a skip here skips that test. The decision
        // rests on the name alone, so a new test that needs the server has to begin with "live".
        if (QByteArray(QTest::currentTestFunction()).startsWith("live") && !test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
    }

    void liveConnectAndTypedParameters()
    {
        TestCatalog catalog(Backend::Postgres);
        QVERIFY(catalog.setUp());
        auto db = openOdbc(catalog);
        QVERIFY(db);
        // The dialect has to follow the server that was reached and not the way to it: ODBC is
        // used here, but the SQL must be PostgreSQL's.
        QVERIFY(dynamic_cast<const PostgresDialect*>(&db->dialect()));
        // Text of every width, numbers, a time, bytes with NULs, and nothing at all.
        const QString longText = QString(9000, QChar(0x957F)) + "尾";
        // The length is given because the constructor would otherwise stop at the first NUL. The
        // literal has seven characters, so a length of 8 also takes in its closing NUL, and the
        // value has a NUL at both ends.
        const QByteArray bytes("\0\1\2'\"\\;", 8);
        // The catalog's rights keep yfk's columns NOT NULL; this one takes the driver's null.
        QVERIFY(db->execute("ALTER TABLE yfk ALTER COLUMN yfjsj DROP NOT NULL"));
        // The last value is a null that still carries a type, so the parameter can be bound as
        // text with no content.
        QVERIFY(
            db->execute("INSERT INTO yfk (yfname, yfmm, yfcs, yftime, yfjsj) VALUES (?, ?, ?, ?, ?)",
                        {QString("一二三四五"), longText, 32767, QDateTime(QDate(2009, 1, 1), QTime(10, 11)),
                         QVariant(QMetaType(QMetaType::QString))}));
        const Result<QueryResult> r = db->query(
            "SELECT yfname, yfmm, yfcs, yftime, yfjsj FROM yfk WHERE yfname = ?", {QString("一二三四五")});
        QVERIFY2(r, qPrintable(r.error()));
        // Stopping here when the row count is wrong keeps the lines below from reading a row that
        // is not there.
        QCOMPARE(r->rowCount(), 1);
        QCOMPARE(r->columns, (QStringList{"yfname", "yfmm", "yfcs", "yftime", "yfjsj"}));
        QCOMPARE(r->text(0, "yfname"), QString("一二三四五"));
        QCOMPARE(r->value(0, "yfmm").toString(), longText);
        QCOMPARE(r->value(0, "yfcs").toInt(), 32767);
        QCOMPARE(r->value(0, "yftime").toDateTime(), QDateTime(QDate(2009, 1, 1), QTime(10, 11)));
        QVERIFY(r->value(0, "yfjsj").isNull());
        // A char column compares without its padding.
        QCOMPARE(db->query("SELECT yfname FROM yfk WHERE yfname = ?", {QString("一二三四五 ")})->rowCount(),
                 1);
        // An update that matches nobody is a success with a count of 0, not an error.
        QCOMPARE(db->execute("UPDATE yfk SET yfcs = ? WHERE yfname = ?", {-1, QString("无人")}).value(), 0);
        // The one row that matches is the one inserted above with 32767. The condition and the
        // amount are both bound, so numbers are tested on either side of the statement.
        QCOMPARE(db->execute("UPDATE yfk SET yfcs = yfcs - ? WHERE yfcs > ?", {1, 100}).value(), 1);
        // The first parameter is cast because there is no column here from which the server could
        // tell its type. The second looks like SQL and must come back as plain text.
        const Result<QueryResult> b =
            db->query("SELECT ?::bytea AS b, ? AS quote", {bytes, QString("' OR 1=1 --")});
        QVERIFY2(b, qPrintable(b.error()));
        QCOMPARE(b->value(0, "b").toByteArray(), bytes);
        QCOMPARE(b->value(0, "quote").toString(), QString("' OR 1=1 --"));
        // A failing statement reports the server's words and leaves the connection usable.
        const Result<QueryResult> bad = db->query("SELECT * FROM no_such_table");
        QVERIFY(!bad);
        QVERIFY(bad.error().contains("no_such_table"));
        // A connection left in a failed state would refuse even this simple query.
        QVERIFY(db->query("SELECT 1"));
    }

    // This relies on a server that asks for passwords; one set up to trust local logins would let
    // the connection through.
    void liveWrongPasswordIsRefused()
    {
        TestCatalog catalog(Backend::Postgres);
        QVERIFY(catalog.setUp());
        const Result<std::unique_ptr<Connection>> c = OdbcConnection::openString(
            postgresThroughOdbc(catalog.name(), qEnvironmentVariable("PGUSER"), "not the password"));
        QVERIFY(!c);
        QVERIFY(!c.error().isEmpty());
    }

    void liveHostileLoginAndPassword()
    {
        TestCatalog catalog(Backend::Postgres);
        auto db = catalog.setUpAndConnect();
        QVERIFY(db);
        // PostgreSQL's driver keeps the braces of a login, so the login here holds only what
        // needs none; the braces of a login are checked as text above.
        const QString role = QStringLiteral("velk o'x%1").arg(::getpid());
        // Full of characters that matter in a connection string: separators, braces and what looks
        // like another PWD attribute. The last character is a ";", which an unquoted value would
        // lose.
        const QString password = "p;w={d} PWD=x;";
        QString literal = password;
        // The password is written into the SQL as a literal, where a single quote has to be
        // doubled. This one has none, but the line keeps the test right if the password is
        // changed.
        literal.replace('\'', "''");
        // Clears away a role that an earlier, interrupted run with the same process number may
        // have left. Its result is not checked; the CREATE that follows is.
        db->execute("DROP ROLE IF EXISTS \"" + role + "\"");
        QVERIFY(db->execute(QStringLiteral("CREATE ROLE \"%1\" LOGIN PASSWORD '%2'").arg(role, literal)));
        // A catalog of the server admits only its own roles: this one joins the workstation's login.
        QVERIFY(db->execute("GRANT \"" + Roles::workstation(catalog.name()) + "\" TO \"" + role + "\""));
        {
            Result<std::unique_ptr<Connection>> c =
                OdbcConnection::openString(postgresThroughOdbc(catalog.name(), role, password));
            QVERIFY2(c, qPrintable(c.error()));
            const Result<QueryResult> who =
                c.value()->query("SELECT current_user AS u, current_database() AS d");
            // Asking the server who is logged in shows that the name arrived whole, with its blank
            // and quote, and was not cut at some special character.
            QCOMPARE(who->text(0, "u"), role);
            QCOMPARE(who->text(0, "d"), catalog.name());
        }
        // The same password without its final ";" must be refused. This proves that the full
        // password was sent above and that the server really compares it.
        QVERIFY(!OdbcConnection::openString(postgresThroughOdbc(catalog.name(), role, password.chopped(1))));
        // Roles belong to the server and not to a database, so this one would remain after the
        // test catalog is gone.
        QVERIFY(db->execute("DROP ROLE \"" + role + "\""));
    }

    // Sends a large file and fetches it again, checking the progress reports in both directions
    // and the content by its hash.
    void liveStreamedRoundTrip()
    {
        TestCatalog catalog(Backend::Postgres);
        QVERIFY(catalog.setUp());
        auto db = openOdbc(catalog);
        QVERIFY(db);
        QTemporaryDir dir;
        // 64 MB, or 67,108,864 bytes, large enough that sending it in one piece would show in the
        // number of reports.
        const qint64 size = 64 * 1024 * 1024;
        const QString file = dir.filePath("big.bin");
        const QByteArray hash = test::writeRandomFile(file, size, 9);
        QList<qint64> told;
        // The comparison inside the callback returns from the callback only; a wrong total is
        // recorded as a failure while the transfer goes on.
        QVERIFY(db->insertDocument(documentRow(7), file, [&](qint64 done, qint64 total) {
            QCOMPARE(total, size);
            told << done;
        }));
        QCOMPARE(told.last(), size);
        // Progress may repeat a value but never go back.
        QVERIFY(std::is_sorted(told.cbegin(), told.cend()));
        // At least 64 reports for 64 MB means that a step covers one megabyte or less on average.
        QVERIFY(told.size() >= 64); // in pieces, not at once
        const Result<QueryResult> row = db->query("SELECT lx, bt, sm, rq, yd FROM zjsys WHERE lch = ?", {7});
        QCOMPARE(row->text(0, "bt"), QString("7_报告.doc"));
        QCOMPARE(row->text(0, "yd"), QString("n"));
        QCOMPARE(row->value(0, "rq").toDateTime(), QDateTime(QDate(2026, 12, 18), QTime(9, 30)));

        const QString out = dir.filePath("out.bin");
        qint64 last = 0;
        const Result<qint64> n = db->extractDocumentToFile(7, out, [&](qint64 done, qint64 total) {
            QCOMPARE(total, size);
            last = done;
        });
        QVERIFY2(n, qPrintable(n.error()));
        QCOMPARE(n.value(), size);
        QCOMPARE(last, size);
        QCOMPARE(test::fileHash(out), hash);
        // Number 8 was never stored. The kind of error matters here, because it tells a missing
        // document apart from a transfer that failed.
        QCOMPARE(db->extractDocumentToFile(8, dir.filePath("none.bin")).kind(), ErrorKind::DocumentMissing);
    }

    // `size` is what the sender announces and `failAt` is where the device gives up. The rows stop
    // halfway, before the first byte, and five bytes before the end.
    void liveFailureMidStreamLeavesNoRow_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("failAt");
        QTest::newRow("device fails halfway") << qint64(8 * 1024 * 1024) << qint64(4 * 1024 * 1024);
        QTest::newRow("device fails at once") << qint64(1024 * 1024) << qint64(0);
        QTest::newRow("device ends short") << qint64(3 * 1024 * 1024 + 5) << qint64(3 * 1024 * 1024);
    }
    void liveFailureMidStreamLeavesNoRow()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, failAt);
        TestCatalog catalog(Backend::Postgres);
        QVERIFY(catalog.setUp());
        auto db = openOdbc(catalog);
        QVERIFY(db);
        FailingDevice device(failAt);
        // The insert has to notice that fewer than `size` bytes came, even when only the last five
        // are missing.
        QVERIFY(!db->insertDocument(documentRow(3), device, size));
        // The failed document must leave nothing behind, not even a row with part of its content.
        QCOMPARE(db->query("SELECT COUNT(*) AS n FROM zjsys")->value(0, "n").toInt(), 0);
        // The same connection goes on working.
        QBuffer whole;
        whole.setData(QByteArray(1000, 'y'));
        whole.open(QIODevice::ReadOnly);
        QVERIFY(db->insertDocument(documentRow(4), whole, 1000));
        // Only the second document is there, so nothing from the failed one was saved along with
        // it.
        QCOMPARE(db->query("SELECT lch FROM zjsys")->value(0, "lch").toInt(), 4);
    }

    void liveFileChangingSizeWhileSentLeavesNoRow()
    {
        TestCatalog catalog(Backend::Postgres);
        QVERIFY(catalog.setUp());
        auto db = openOdbc(catalog);
        QVERIFY(db);
        QTemporaryDir dir;
        QFile file(dir.filePath("growing.bin"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(QByteArray(3 * 1024 * 1024, 'a'));
        // Writing left the position at the end of the file. Without going back, the insert would
        // find nothing to read and fail for a different reason.
        file.seek(0);
        // Announced at two megabytes, it is longer by the time the stream ends.
        QVERIFY(!db->insertDocument(documentRow(5), file, 2 * 1024 * 1024));
        // A document that is too long is refused like one that is too short. Storing the first two
        // megabytes would leave a truncated document that looks complete.
        QCOMPARE(db->query("SELECT COUNT(*) AS n FROM zjsys")->value(0, "n").toInt(), 0);
    }

    void liveCounterUnderConcurrentConnections()
    {
        TestCatalog catalog(Backend::Postgres);
        QVERIFY(catalog.setUp());
        constexpr int Connections = 8;
        constexpr int Steps = 150;
        // Eight connections of their own advance one counter at once, as eight clients would.
        std::vector<QList<int>> drawn(Connections);
        // Each thread writes only to its own place in these two vectors. They have their full size
        // before the first thread starts and are not resized, so no lock is needed.
        std::vector<QString> errors(Connections);
        std::vector<std::thread> clients;
        for (int c = 0; c < Connections; ++c)
            clients.emplace_back([&, c] {
                // The connection is opened inside the thread and never shared. The server alone
                // has to keep the numbers apart.
                Result<std::unique_ptr<Connection>> db =
                    OdbcConnection::openString(postgresThroughOdbc(catalog.name()));
                if (!db) {
                    // Errors are noted and judged after the threads have ended, because a failed
                    // check inside the thread function would not stop the test itself.
                    errors[size_t(c)] = db.error();
                    return;
                }
                for (int i = 0; i < Steps; ++i) {
                    const Result<int> n = Counters::advance(*db.value(), FlowNumberKey);
                    if (!n) {
                        errors[size_t(c)] = n.error();
                        return;
                    }
                    drawn[size_t(c)] << n.value();
                }
            });
        // The results may be read only after every thread has finished.
        for (std::thread& t : clients)
            t.join();
        QSet<int> all;
        for (int c = 0; c < Connections; ++c) {
            QVERIFY2(errors[size_t(c)].isEmpty(), qPrintable(errors[size_t(c)]));
            QCOMPARE(drawn[size_t(c)].size(), Steps);
            // A set keeps a number once, so a number drawn by two clients makes it smaller than
            // the total.
            all.unite(QSet<int>(drawn[size_t(c)].cbegin(), drawn[size_t(c)].cend()));
        }
        // 8 connections with 150 steps make 1200 draws. 1200 different numbers with a smallest of
        // 1 and a largest of 1200 leave room for neither a duplicate nor a gap.
        QCOMPARE(all.size(), Connections * Steps);
        QCOMPARE(*std::min_element(all.cbegin(), all.cend()), 1);
        QCOMPARE(*std::max_element(all.cbegin(), all.cend()), Connections * Steps);
        // At the ceiling the step fails and the counter stays.
        auto db = openOdbc(catalog);
        // Set one below the ceiling, the counter allows exactly one more step: the first call
        // reaches the limit and the second fails.
        QVERIFY(db->execute("UPDATE zjszk SET wjbh = ? WHERE wjlx = ?", {CounterLimit - 1, FlowNumberKey}));
        QCOMPARE(Counters::advance(*db, FlowNumberKey).value(), CounterLimit);
        QVERIFY(!Counters::advance(*db, FlowNumberKey));
        // An unknown key is an error; the counter is not created on the way.
        QVERIFY(!Counters::advance(*db, "没有这个"));
    }

    void liveMemberRulesAndTransactions()
    {
        TestCatalog catalog(Backend::Postgres);
        QVERIFY(catalog.setUp());
        auto db = openOdbc(catalog);
        QVERIFY(db);
        // A write transaction that fails keeps nothing; one that succeeds keeps all.
        QVERIFY(!db->inTransaction([&]() -> Status {
            // The insert goes through, and only the failure returned after it makes the
            // transaction undo the row.
            db->execute("INSERT INTO zjzj (cfml) VALUES (?)", {QString("/a")});
            return Status::failure("stop");
        }));
        QCOMPARE(db->query("SELECT COUNT(*) AS n FROM zjzj")->value(0, "n").toInt(), 0);
        QVERIFY(db->inTransaction([&]() -> Status {
            // The table is locked before it is emptied, so no other writer can get in between the
            // emptying and the insert. A step that fails is returned at once, which ends the
            // transaction with nothing changed.
            if (const Status locked = Status::from(db->execute(db->dialect().lockTableForWrite("zjzj")));
                !locked)
                return locked;
            if (const Status emptied = db->emptyTable("zjzj"); !emptied)
                return emptied;
            return Status::from(db->execute("INSERT INTO zjzj (cfml) VALUES (?)", {QString("/srv/公文")}));
        }));
        // The value written after the emptying is there, so all three steps were kept together.
        QCOMPARE(db->query("SELECT cfml FROM zjzj")->text(0, "cfml"), QString("/srv/公文"));
        QVERIFY(db->serverTime());
    }
};

VELK_TEST_MAIN(TestOdbc)
#include "test_odbc.moc"
