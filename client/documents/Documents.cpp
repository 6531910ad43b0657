#include "Documents.h"

#include "shared/NewFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velk::Documents {

namespace {

Result<std::unique_ptr<Connection>> connect(const RunValues& run)
{
    return Connection::open(run.settings, run.catalog);
}

// One statement per flow number, on one connection.
Status removeEach(const RunValues& run, const QString& statement, const QList<int>& lchs,
                  const QVariantList& extra)
{
    if (lchs.isEmpty())
        return {};
    Result<std::unique_ptr<Connection>> c = connect(run);
    if (!c)
        return Status::from(c);
    for (const int lch : lchs) {
        if (const Result<qint64> r = c.value()->execute(statement, QVariantList{lch} + extra); !r)
            return Status::from(r);
    }
    return {};
}

Status removeAll(const RunValues& run, const QString& statement, const QVariantList& params)
{
    Result<std::unique_ptr<Connection>> c = connect(run);
    if (!c)
        return Status::from(c);
    return Status::from(c.value()->execute(statement, params));
}

} // namespace

Result<QStringList> recipients(const RunValues& run)
{
    Result<std::unique_ptr<Connection>> c = connect(run);
    if (!c)
        return Result<QStringList>::failure(c.error());
    const Result<QueryResult> members = c.value()->query(QStringLiteral("SELECT * FROM yfk"));
    if (!members)
        return Result<QStringList>::failure(members.error());
    QStringList names;
    for (qsizetype i = 0; i < members->rowCount(); ++i) {
        const QString name = members->value(i, QStringLiteral("yfname")).toString();
        if (name.trimmed() != AdministratorName && name.trimmed() != run.yfnam)
            names << name;
    }
    return names;
}

QString fileNameOf(const QString& path)
{
    const qsizetype cut = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

Message sendFailed()
{
    return {QStringLiteral("发送的文件正在被别的程序使用或网络出错 ！ "), Titles::Notice,
            MessageStyle::Information};
}

Message tooLarge(qint64 limit)
{
    return {QStringLiteral("文件太大，数据库只能保存 %1 MB 以内的文件 ！ ").arg(limit / (1024 * 1024)),
            Titles::Error, MessageStyle::Stop};
}

SendResult send(const RunValues& run, const SendRequest& request, const Progress& progress)
{
    const QString path = request.path.trimmed();
    const QFileInfo info(path);
    // A path that names no file counts as an empty file; nothing is ever created here.
    if (!info.exists())
        return {SendOutcome::ZeroLength, 0, {}};
    // Only a plain file can be sent: a folder cannot, and a pipe or a device would block the
    // window on its first read, or never end.
    if (!info.isFile())
        return {SendOutcome::Failed, 0, QStringLiteral("不是普通文件")};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {SendOutcome::Failed, 0, file.errorString()};
    if (file.size() == 0)
        return {SendOutcome::ZeroLength, 0, {}};
    // Refused before a number is drawn, so that nothing at all is written.
    if (request.note.contains(QChar(0)))
        return {SendOutcome::NoteNotStorable, 0, {}};

    // The row's connection comes first: its backend tells whether the file fits before any
    // number is drawn for it.
    Result<std::unique_ptr<Connection>> c = connect(run);
    if (!c)
        return {SendOutcome::Failed, 0, c.error()};
    Connection& db = *c.value();
    const QString title = QString::number(CounterLimit) + QLatin1Char('_') + fileNameOf(path);
    const qint64 rowText =
        (title + request.note + run.yfnam + request.recipient + request.type + request.urgency)
            .toUtf8()
            .size();
    if (const qint64 limit = db.dialect().maxDocumentBytes(rowText); file.size() > limit)
        return {SendOutcome::TooLarge, 0, {}, limit};

    const auto draw = [&run](const QString& key) -> Result<int> {
        Result<std::unique_ptr<Connection>> c = connect(run);
        if (!c)
            return Result<int>::failure(c.error());
        return c.value()->advanceCounter(key);
    };
    const Result<int> typeNumber = draw(request.type);
    if (!typeNumber)
        return {SendOutcome::Failed, 0, typeNumber.error()};
    const Result<int> flowNumber = draw(FlowNumberKey);
    if (!flowNumber)
        return {SendOutcome::Failed, 0, flowNumber.error()};

    const int lch = flowNumber.value();
    DocumentRow row;
    row.lx = QStringLiteral("发件箱");
    row.lch = lch;
    row.bt = QString::number(lch) + QLatin1Char('_') + fileNameOf(path);
    row.sm = request.note.trimmed();
    row.fjr = run.yfnam;
    row.sjr = request.recipient.trimmed();
    row.wjlx = request.type + QString::number(typeNumber.value());
    row.hj = request.urgency;
    row.yd = QStringLiteral("n");
    row.zd = QStringLiteral("n");

    // The send time is the server's, so that every workstation's list agrees. It goes in with the
    // row: stamping it afterwards would make SQLite rewrite the whole document.
    const Result<QDateTime> now = db.serverTime();
    if (!now)
        return {SendOutcome::Failed, lch, now.error()};
    row.rq = now.value();
    // Sender and recipient are checked with the insert, in one transaction that keeps both rows
    // until it ends: a member deleted meanwhile gets no document, and sends none.
    const Status stored = db.inTransaction([&]() -> Status {
        for (const QString& member : {row.fjr, row.sjr}) {
            const Result<QueryResult> found = db.query(db.dialect().lockMember(), {member});
            if (!found)
                return Status::from(found);
            if (found->rowCount() == 0)
                return Status::failure(QStringLiteral("成员不存在: ") + member);
        }
        return db.insertDocument(row, file, file.size(), progress);
    });
    if (!stored)
        return {SendOutcome::Failed, lch, stored.error()};
    return {SendOutcome::Sent, lch, {}};
}

QString safeFileName(const QString& title)
{
    qsizetype cut = -1;
    for (const QChar sep : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')})
        cut = qMax(cut, title.lastIndexOf(sep));
    const QString name = title.mid(cut + 1).trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QChar(0)))
        return {};
    return name;
}

namespace {

// Writes the document into a new file meant for its name in the folder, not yet placed. Opened
// without a file when the name already holds the member's own plain file, which stays as it is.
OpenResult writeNewFile(Connection& db, const QString& folder, int lch, const QString& title,
                        const Progress& progress, std::unique_ptr<NewFile>& file)
{
    const Result<QueryResult> row = db.query(QStringLiteral("SELECT lch FROM zjsys WHERE lch = ?"), {lch});
    if (!row)
        return {OpenOutcome::Failed, {}, row.error()};
    if (row->rowCount() == 0)
        return {OpenOutcome::RowGone, {}, {}};
    const QString name = safeFileName(title);
    if (name.isEmpty())
        return {OpenOutcome::BadName, {}, {}};
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {OpenOutcome::NotWritable, {}, {}};
    const QString path = QDir(folder).filePath(name);
    switch (NewFile::existing(folder, name)) {
    case NewFile::Existing::OwnFile:
        return {OpenOutcome::Opened, path, {}};
    case NewFile::Existing::Other:
        // A symlink, a folder or a stranger's file is not the document, and is never opened as it.
        return {OpenOutcome::NotWritable, {}, {}};
    case NewFile::Existing::None:
        break;
    }
    file = NewFile::create(folder, name);
    if (!file)
        return {OpenOutcome::NotWritable, {}, {}};
    const Result<qint64> written = db.extractDocument(lch, *file, progress);
    if (written)
        return {OpenOutcome::Opened, path, {}};
    if (file->failed())
        return {OpenOutcome::NotWritable, {}, file->errorString()};
    if (written.error() == Connection::DocumentMissing)
        return {OpenOutcome::RowGone, {}, {}};
    return {OpenOutcome::Failed, {}, written.error()};
}

// Puts a written file under its name; a name taken meanwhile by the member's own file counts as
// the document, as it would have before the write.
OpenResult placeNewFile(NewFile& file, const QString& folder, const OpenResult& written)
{
    switch (file.place()) {
    case NewFile::Placed::Done:
        return written;
    case NewFile::Placed::NameTaken:
        if (NewFile::existing(folder, QFileInfo(written.path).fileName()) == NewFile::Existing::OwnFile)
            return written;
        break;
    case NewFile::Placed::Failed:
        break;
    }
    return {OpenOutcome::NotWritable, {}, {}};
}

} // namespace

OpenResult extract(Connection& db, const QString& folder, int lch, const QString& title,
                   const Progress& progress)
{
    std::unique_ptr<NewFile> file;
    const OpenResult written = writeNewFile(db, folder, lch, title, progress, file);
    if (written.outcome != OpenOutcome::Opened || !file)
        return written;
    return placeNewFile(*file, folder, written);
}

OpenResult openReceived(const RunValues& run, int lch, const QString& title, const Progress& progress)
{
    Result<std::unique_ptr<Connection>> c = connect(run);
    if (!c)
        return {OpenOutcome::Failed, {}, c.error()};
    Connection& db = *c.value();
    // The read mark comes first and holds the row until the bytes are out: a withdraw deletes only
    // unread rows, so it either went before (the row is gone, nothing is written) or finds the
    // document read. A failure after the mark takes the mark back with everything else.
    OpenResult result{OpenOutcome::Failed, {}, {}};
    std::unique_ptr<NewFile> file;
    const Status done = db.inTransaction([&]() -> Status {
        const Result<qint64> marked =
            db.execute(QStringLiteral("UPDATE zjsys SET yd = ? WHERE lch = ?"), {QStringLiteral("y"), lch});
        if (!marked) {
            result.error = marked.error();
            return Status::from(marked);
        }
        if (marked.value() != 1) {
            result.outcome = marked.value() == 0 ? OpenOutcome::RowGone : OpenOutcome::Failed;
            return Status::failure(QStringLiteral("流程号不唯一"));
        }
        result = writeNewFile(db, run.wjjpath, lch, title, progress, file);
        return result.outcome == OpenOutcome::Opened ? Status() : Status::failure(result.error);
    });
    if (!done) {
        if (result.outcome == OpenOutcome::Opened)
            return {OpenOutcome::Failed, {}, done.error()};
        return result;
    }
    // Placed only once the mark is kept: a file is never there for a document that is not read.
    return file ? placeNewFile(*file, run.wjjpath, result) : result;
}
OpenResult openSent(const RunValues& run, int lch, const QString& title, const Progress& progress)
{
    Result<std::unique_ptr<Connection>> c = connect(run);
    if (!c)
        return {OpenOutcome::Failed, {}, c.error()};
    return extract(*c.value(), run.wjjpath, lch, title, progress);
}

Message openFailed(OpenOutcome outcome)
{
    switch (outcome) {
    case OpenOutcome::RowGone:
        return {QStringLiteral("该公文已被删除 ！ "), Titles::Error, MessageStyle::Stop};
    case OpenOutcome::BadName:
        return {QStringLiteral("文件标题不是有效的文件名，无法保存 ！ "), Titles::Error, MessageStyle::Stop};
    case OpenOutcome::NotWritable:
        return {QStringLiteral("无法把文件保存到存储目录 ！ "), Titles::Error, MessageStyle::Stop};
    case OpenOutcome::Opened:
    case OpenOutcome::Failed:
        break;
    }
    return listConnectionFailed();
}

Result<QString> note(const RunValues& run, int lch)
{
    Result<std::unique_ptr<Connection>> c = connect(run);
    if (!c)
        return Result<QString>::failure(c.error());
    const Result<QueryResult> row =
        c.value()->query(QStringLiteral("SELECT sm FROM zjsys WHERE lch = ?"), {lch});
    if (!row)
        return Result<QString>::failure(row.error());
    if (row->rowCount() == 0)
        return Result<QString>::failure(Connection::DocumentMissing);
    return row->text(0, QStringLiteral("sm"));
}

Status remove(const RunValues& run, const QList<int>& lchs)
{
    return removeEach(run, QStringLiteral("DELETE FROM zjsys WHERE lch = ?"), lchs, {});
}

Status clearInbox(const RunValues& run)
{
    return removeAll(run, QStringLiteral("DELETE FROM zjsys WHERE sjr = ?"), {run.yfnam});
}

Status withdraw(const RunValues& run, const QList<int>& lchs)
{
    return removeEach(run, QStringLiteral("DELETE FROM zjsys WHERE lch = ? AND yd = ?"), lchs,
                      {QStringLiteral("n")});
}

Status withdrawAll(const RunValues& run)
{
    return removeAll(run, QStringLiteral("DELETE FROM zjsys WHERE fjr = ? AND yd = ?"),
                     {run.yfnam, QStringLiteral("n")});
}

} // namespace velk::Documents
