/*
 * Checks, stores and reads back the one folder path kept in `zjzj`, and turns the outcomes into
 * texts for the user. Saving and reading go through onCatalog, with a null session when the object
 * was built from settings alone. The path must be absolute on the way in and is tested again on
 * the way out, because the row may have been written by other means than save.
 */
#include "core/StorageFolder.h"

#include "base/DbText.h"

#include <QDir>
#include <QFileInfo>

namespace velk {

namespace {

// Counted in bytes as DbText::byteWidth measures them, not in characters: 200 passes, 201 is
// refused. The text for FolderTooLong in message names the same number, so the two change
// together.
constexpr int FolderWidth = 200;

} // namespace

StorageFolder::StorageFolder(ConnectionSettings settings, QString catalog)
    : m_settings(std::move(settings)), m_catalog(std::move(catalog))
{
}

StorageFolder::StorageFolder(const RunValues& run)
    : m_settings(run.settings), m_catalog(run.catalog), m_session(run.session)
{
}

Status StorageFolder::save(const QString& typed) const
{
    const QString folder = typed.trimmed();
    if (folder.isEmpty())
        return Status::failure(ErrorKind::EmptyFolder);
    if (!QDir::isAbsolutePath(folder))
        return Status::failure(ErrorKind::FolderNotAbsolute);
    // No value means the text holds something that cannot be stored, so this is tested before the
    // width is dereferenced below.
    const std::optional<int> width = DbText::byteWidth(folder);
    if (!width)
        return Status::failure(ErrorKind::FolderNotStorable);
    if (*width > FolderWidth)
        return Status::failure(ErrorKind::FolderTooLong);

    return onCatalog(m_session.get(), m_settings, m_catalog, [&](Connection& db) {
        // Where members may not write the table, the catalog's own step empties and fills it.
        if (const QString call = db.dialect().change(Dialect::Change::SetFolder); !call.isEmpty())
            return Status::from(db.query(call, {folder}));
        // Emptying comes first and its failure is returned at once, so the insert never runs
        // against a table that still holds the old row.
        return db.inTransaction([&]() -> Status {
            if (const Status emptied = db.emptyTable(QStringLiteral("zjzj")); !emptied)
                return emptied;
            return Status::from(db.execute(QStringLiteral("INSERT INTO zjzj (cfml) VALUES (?)"), {folder}));
        });
    });
}

// Static and on the caller's connection, so it can serve inside a larger operation and be handed
// to onCatalog as the work, as current does.
Result<QString> StorageFolder::read(Connection& db)
{
    const Result<QueryResult> folder = db.query(QStringLiteral("SELECT * FROM zjzj"));
    if (!folder)
        return Result<QString>::failure(folder);
    if (folder->rowCount() == 0)
        return Result<QString>::failure(ErrorKind::NoStorageFolder, QStringLiteral("未设置存放目录"));
    const QString path = folder->text(0, QStringLiteral("cfml"));
    // Every client writes opened documents there: a relative path would put them wherever the
    // client happens to run, such as a folder of programs started at log-on.
    if (!QDir::isAbsolutePath(path))
        return Result<QString>::failure(ErrorKind::FolderNotAbsolute, path);
    return path;
}

Result<QString> StorageFolder::current() const
{
    return onCatalog(m_session.get(), m_settings, m_catalog, &StorageFolder::read);
}

bool StorageFolder::create(const QString& folder)
{
    // A plain file of that name gives false and is left alone; an existing folder counts as
    // success, so repeated calls do no harm.
    if (QFileInfo::exists(folder))
        return QFileInfo(folder).isDir();
    return QDir().mkdir(folder);
}

Message StorageFolder::notAbsoluteMessage()
{
    return {QStringLiteral("存储目录必须是绝对路径 ！ "), Titles::Error, MessageStyle::Stop};
}

Message StorageFolder::message(ErrorKind kind)
{
    // Kinds without a text of their own, a failed statement for instance, fall through to the
    // message about the connection.
    switch (kind) {
    case ErrorKind::NoError:
        return {QStringLiteral("设置成功 ！ "), Titles::Notice, MessageStyle::Information};
    case ErrorKind::EmptyFolder:
        return {QStringLiteral("输入存储目录 ！ "), Titles::Error, MessageStyle::Stop};
    case ErrorKind::FolderTooLong:
        return {QStringLiteral("存储目录不能超过200个字节 ！ "), Titles::Error, MessageStyle::Stop};
    case ErrorKind::FolderNotAbsolute:
        return notAbsoluteMessage();
    case ErrorKind::FolderNotStorable:
        return {QStringLiteral("存储目录含有不能保存的字符 ！ "), Titles::Error, MessageStyle::Stop};
    default:
        break;
    }
    return listConnectionFailed();
}

Message StorageFolder::notCreatedMessage()
{
    return {QStringLiteral("存储目录已保存，但本机无法创建该文件夹 ！ "), Titles::Error, MessageStyle::Stop};
}

} // namespace velk
