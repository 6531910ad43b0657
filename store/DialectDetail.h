#pragma once

#include <QString>

// What the base dialect shares with the backends' own.
namespace velk::detail {

// The key must name exactly one row: a hand-damaged table with a key twice changes nowhere.
QString oneCounterRow();
// The tables as the system has always created them. SQLite keeps declared types as written, so a
// catalog there reads back the system's own types; SQL Server takes them as they stand.
QString systemTable(const QString& table);

} // namespace velk::detail
