/*
 * Derives a catalog's server role names by adding fixed suffixes to its name, checks that they
 * fit, and builds the settings a member logs in with.
 */
#include "store/Roles.h"

#include "base/Constants.h"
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
    // The closing underscore keeps members apart from the group: no name put after x_m_ can spell
    // x_members.
    return catalog + QStringLiteral("_m_");
}

QString member(const QString& catalog, const QString& name)
{
    // Trimmed, so a padded " li " in catalog x still gives x_m_li.
    return memberPrefix(catalog) + name.trimmed();
}

bool namesFit(const QString& catalog)
{
    // A member's name is at most MemberNameWidth bytes in GBK, where a character takes two bytes
    // that UTF-8 spells in three.
    constexpr qsizetype LongestName = MemberNameWidth / 2 * 3;
    constexpr qsizetype ServerNameBytes = 63;
    // Of the fixed suffixes _members is the longest, so measuring it covers _ws and _admin too.
    const qsizetype longest =
        qMax(members(catalog).toUtf8().size(), memberPrefix(catalog).toUtf8().size() + LongestName);
    return !catalog.isEmpty() && longest <= ServerNameBytes;
}

ConnectionSettings asMember(const ConnectionSettings& settings, const QString& catalog, const QString& name,
                            const QString& password)
{
    return {settings.ss, member(catalog, name), password.trimmed()};
}

} // namespace velk::Roles
