#include "store/Dialect.h"

#include "store/DialectDetail.h"

namespace velk {

QStringList SqliteDialect::titleChecks() const
{
    // A title is its own flow number, "_" and a file name without folders, drives or control
    // characters, whoever writes the row: the table's statement stays as the system has it, so
    // triggers refuse the rest.
    const QString holds = QStringLiteral("typeof(new.lch) = 'integer' AND typeof(new.bt) = 'text' AND "
                                         "substr(new.bt, 1, length(new.lch) + 1) = new.lch || '_' AND "
                                         "length(new.bt) > length(new.lch) + 1 AND "
                                         "new.bt NOT GLOB '*[/\\:]*' AND new.bt NOT GLOB ('*[' || char(1) || "
                                         "'-' || char(31) || char(127) || ']*')");
    const QString refuse = QStringLiteral(
        "BEGIN SELECT RAISE(ABORT, 'velk: a title is its own flow number, \"_\" and a file name'); END");
    return {QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 BEFORE INSERT ON zjsys WHEN NOT (%2) %3")
                .arg(QLatin1String(TitleTrigger), holds, refuse),
            QStringLiteral(
                "CREATE TRIGGER IF NOT EXISTS %1_kept BEFORE UPDATE OF bt, lch ON zjsys WHEN NOT (%2) %3")
                .arg(QLatin1String(TitleTrigger), holds, refuse)};
}

QStringList SqliteDialect::createTable(const QString& table) const
{
    return {detail::systemTable(table)};
}

QString SqliteDialect::tableExists() const
{
    return QStringLiteral("SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?");
}

QStringList SqliteDialect::prepareCatalog() const
{
    // Documents are large: big pages take a quarter of the writes and reads of the default ones.
    // The size is fixed once the first page is written, so it comes before everything else, and
    // so does the room a purge gives back to the disk. WAL lets several clients of one machine
    // read while one writes; the mode stays with the file.
    return {QStringLiteral("PRAGMA page_size=65536"), QStringLiteral("PRAGMA auto_vacuum=INCREMENTAL"),
            QStringLiteral("PRAGMA journal_mode=WAL")};
}

QStringList SqliteDialect::bytesTable() const
{
    // SQLite rewrites a whole row, blob and all, on every change of any of its columns; the bytes
    // live beside the row, keyed by its flow number, so that marking it read or announced touches
    // only the small row. `zjsys.bz` stays, empty, as the system's own table has it.
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (lch INTEGER PRIMARY KEY, bz BLOB)")
                .arg(QLatin1String(BytesTable)),
            // A row's bytes go with its last row of that flow number, whichever statement deletes it.
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_gone AFTER DELETE ON zjsys BEGIN "
                           "DELETE FROM %1 WHERE lch = old.lch AND NOT EXISTS "
                           "(SELECT 1 FROM zjsys WHERE lch = old.lch); END")
                .arg(QLatin1String(BytesTable))};
}

QString SqliteDialect::serverTime() const
{
    return QStringLiteral("SELECT strftime('%Y-%m-%d %H:%M:00', 'now', 'localtime')");
}

QString SqliteDialect::serverVersion() const
{
    return QStringLiteral("SELECT 'SQLite ' || sqlite_version()");
}

QString SqliteDialect::emptyTable(const QString& table) const
{
    return QStringLiteral("DELETE FROM %1").arg(table);
}

QString SqliteDialect::beginWrite() const
{
    return QStringLiteral("BEGIN IMMEDIATE");
}

QString SqliteDialect::lockTableForWrite(const QString&) const
{
    return {}; // BEGIN IMMEDIATE already holds the catalog's one write lock
}

qint64 SqliteDialect::maxDocumentBytes(qint64 rowTextBytes) const
{
    // The library's ceiling for one value holds for the whole row it sits in.
    constexpr qint64 MaxLength = 1000000000;
    return MaxLength - rowTextBytes - 1024;
}

} // namespace velk
