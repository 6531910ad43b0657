/*
 * Checks a typed folder path, stores it as the only row of its table and reads it back. Making the
 * directory on disk is a separate step, left to the caller. Text that cannot be stored is turned
 * away before a connection is opened, and message() turns each outcome into what the user is
 * shown.
 */
#include "shared/StorageFolder.h"

#include "shared/Connection.h"
#include "shared/DbText.h"

#include <QDir>
#include <QFileInfo>

namespace velk {

namespace {

// Compared with the width from DbText::byteWidth, not with the number of characters; exactly 200
// still passes and 201 is TooLong.
constexpr int FolderWidth = 200;

} // namespace

StorageFolder::StorageFolder(ConnectionSettings settings, QString catalog)
    : m_settings(std::move(settings)), m_catalog(std::move(catalog))
{
}

// The error text is written only for Failed; with the other outcomes the caller's string stays as
// it was.
StorageFolder::Outcome StorageFolder::save(const QString& typed, QString* error) const
{
    const QString folder = typed.trimmed();
    if (folder.isEmpty())
        return Outcome::Empty;
    const std::optional<int> width = DbText::byteWidth(folder);
    if (!width)
        return Outcome::NotStorable;
    if (*width > FolderWidth)
        return Outcome::TooLong;

    Result<std::unique_ptr<Connection>> c = Connection::open(m_settings, m_catalog);
    if (!c) {
        if (error)
            *error = c.error();
        return Outcome::Failed;
    }
    Connection& db = *c.value();
    const Status done = db.inTransaction([&]() -> Status {
        if (const Status emptied = db.emptyTable(QStringLiteral("zjzj")); !emptied)
            return emptied;
        return Status::from(db.execute(QStringLiteral("INSERT INTO zjzj (cfml) VALUES (?)"), {folder}));
    });
    if (!done) {
        if (error)
            *error = done.error();
        return Outcome::Failed;
    }
    return Outcome::Saved;
}

Result<QString> StorageFolder::current() const
{
    Result<std::unique_ptr<Connection>> c = Connection::open(m_settings, m_catalog);
    if (!c)
        return Result<QString>::failure(c.error());
    return read(*c.value());
}

Result<QString> StorageFolder::read(Connection& db)
{
    const Result<QueryResult> row = db.query(QStringLiteral("SELECT * FROM zjzj"));
    if (!row)
        return Result<QString>::failure(row.error());
    // No row counts as success with empty text, so callers can tell "nothing set" from a failed
    // query.
    return row->rowCount() == 0 ? QString() : row->text(0, QStringLiteral("cfml"));
}

bool StorageFolder::create(const QString& folder)
{
    // A path that exists is settled here: a directory is a success, a file is not. mkdir would
    // report failure for both.
    if (QFileInfo::exists(folder))
        return QFileInfo(folder).isDir();
    return QDir().mkdir(folder);
}

Message StorageFolder::notCreatedMessage()
{
    return {QStringLiteral("存储目录已保存，但本机无法创建该文件夹 ！ "), Titles::Error, MessageStyle::Stop};
}

Message StorageFolder::message(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Saved:
        return {QStringLiteral("设置成功 ！ "), Titles::Notice, MessageStyle::Information};
    case Outcome::Empty:
        return {QStringLiteral("输入存储目录 ！ "), Titles::Error, MessageStyle::Stop};
    case Outcome::TooLong:
        return {QStringLiteral("存储目录不能超过200个字节 ！ "), Titles::Error, MessageStyle::Stop};
    case Outcome::NotStorable:
        return {QStringLiteral("存储目录含有不能保存的字符 ！ "), Titles::Error, MessageStyle::Stop};
    case Outcome::Failed:
        // The cause of a failure leaves through save()'s error pointer; the message itself is the
        // general one.
        break;
    }
    return listConnectionFailed();
}

} // namespace velk
