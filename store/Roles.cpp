#include "store/Roles.h"

#include "store/Connection.h"

namespace velk::Roles {

bool enforced(const ConnectionSettings& settings)
{
    return Connection::backendFor(settings) == Backend::Postgres;
}

QString workstation(const QString& catalog)
{
    return catalog + QStringLiteral("_ws");
}

QString members(const QString& catalog)
{
    return catalog + QStringLiteral("_members");
}

QString administrators(const QString& catalog)
{
    return catalog + QStringLiteral("_admin");
}

QString memberPrefix(const QString& catalog)
{
    return catalog + QStringLiteral("_m_");
}

QString member(const QString& catalog, const QString& name)
{
    return memberPrefix(catalog) + name.trimmed();
}

ConnectionSettings asMember(const ConnectionSettings& settings, const QString& catalog, const QString& name,
                            const QString& password)
{
    return {settings.ss, member(catalog, name), password.trimmed()};
}

} // namespace velk::Roles
