#include "store/OdbcConnection.h"

#include <algorithm>

namespace velk {

namespace {

// A value as it stands when nothing in it means anything to a connection string; otherwise in
// braces with "}" doubled, the form ODBC takes for any character. Plain where possible, since some
// drivers keep the braces of a value that did not need them.
QString quotedValue(const QString& value)
{
    static const QString special = QStringLiteral(";{}=");
    const bool plain =
        std::none_of(value.cbegin(), value.cend(), [](QChar c) { return special.contains(c); }) &&
        value.trimmed() == value;
    if (plain)
        return value;
    QString v = value;
    return QLatin1Char('{') + v.replace(QLatin1Char('}'), QStringLiteral("}}")) + QLatin1Char('}');
}

bool isFreeTds(const QString& driver)
{
    return driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
}

// Where the server is: a data source of the ODBC configuration, which names driver and server
// itself, or a SQL Server as host, host:port, [v6]:port or host\instance. Empty when invalid.
OdbcAttributes serverAttributes(const QString& driver, const QString& server)
{
    if (server.startsWith(QLatin1String("odbc:"))) {
        const QString dsn = server.mid(int(sizeof("odbc:") - 1)).trimmed();
        return dsn.isEmpty() ? OdbcAttributes() : OdbcAttributes{{QStringLiteral("DSN"), dsn}};
    }
    const QString rest = server.mid(int(sizeof("mssql://") - 1)).trimmed();
    QString host = rest; // an instance stays with its host; the browser service finds its port
    QString port;
    if (rest.contains(QLatin1Char('\\'))) {
        if (rest.startsWith(QLatin1Char('\\')))
            return {};
    } else if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return {};
        host = rest.mid(1, close - 1);
        if (rest.mid(close + 1).startsWith(QLatin1Char(':')))
            port = rest.mid(close + 2);
        else if (close + 1 != rest.size())
            return {};
    } else if (rest.count(QLatin1Char(':')) == 1) {
        host = rest.section(QLatin1Char(':'), 0, 0);
        port = rest.section(QLatin1Char(':'), 1);
    }
    bool numeric = true;
    if (!port.isEmpty()) {
        const int p = port.toInt(&numeric);
        numeric = numeric && p > 0 && p < 65536;
    }
    if (host.isEmpty() || !numeric)
        return {};
    // FreeTDS takes the port as an attribute of its own, Microsoft's driver as "host,port".
    if (port.isEmpty())
        return {{QStringLiteral("Driver"), driver}, {QStringLiteral("Server"), host}};
    if (isFreeTds(driver))
        return {{QStringLiteral("Driver"), driver},
                {QStringLiteral("Server"), host},
                {QStringLiteral("Port"), port}};
    return {{QStringLiteral("Driver"), driver}, {QStringLiteral("Server"), host + QLatin1Char(',') + port}};
}

} // namespace

OdbcAttributes OdbcConnection::attributes(const QString& driver, const ConnectionSettings& settings,
                                          const QString& catalog)
{
    OdbcAttributes a = serverAttributes(driver, settings.ss);
    if (a.isEmpty())
        return a;
    if (!catalog.isEmpty())
        a.append({QStringLiteral("Database"), catalog});
    a.append({QStringLiteral("UID"), settings.cc});
    a.append({QStringLiteral("PWD"), settings.mm});
    // FreeTDS hands text to us in UTF-8 and converts to and from the server's character set.
    if (a.first().first == QLatin1String("Driver") && isFreeTds(a.first().second))
        a.append({QStringLiteral("ClientCharset"), QStringLiteral("UTF-8")});
    return a;
}

QString OdbcConnection::connectionString(const OdbcAttributes& attributes)
{
    QStringList parts;
    for (const auto& [name, value] : attributes)
        parts << name + QLatin1Char('=') + quotedValue(value);
    return parts.join(QLatin1Char(';'));
}

} // namespace velk
