#include "core/Documents.h"

#include "core/Counters.h"
#include "core/Members.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velk::Documents {

namespace {

// One statement per flow number, on one connection.
Status removeEach(const RunValues& run, const QString& statement, const QList<int>& lchs,
                  const QVariantList& extra)
{
    if (lchs.isEmpty())
        return {};
    return withCatalog(run, [&](Connection& db) -> Status {
        for (const int lch : lchs) {
            if (const Result<qint64> r = db.execute(statement, QVariantList{lch} + extra); !r)
                return Status::from(r);
        }
        return {};
    });
}

Status removeAll(const RunValues& run, const QString& statement, const QVariantList& params)
{
    return withCatalog(run, [&](Connection& db) { return Status::from(db.execute(statement, params)); });
}

} // namespace

Result<QStringList> recipients(const RunValues& run)
{
    return withCatalog(run, [&](Connection& db) { return Members::recipients(db, run.yfnam); });
}

QString fileNameOf(const QString& path)
{
    const qsizetype cut = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

Result<int> send(const RunValues& run, const SendRequest& request, const Progress& progress)
{
    const QString path = request.path.trimmed();
    const QFileInfo info(path);
    // A path that names no file counts as an empty file; nothing is ever created here.
    if (!info.exists())
        return Result<int>::failure(ErrorKind::ZeroLength);
    // Only a plain file can be sent: a folder cannot, and a pipe or a device would block the
    // window on its first read, or never end.
    if (!info.isFile())
        return Result<int>::failure(ErrorKind::NotPlainFile, QStringLiteral("不是普通文件"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<int>::failure(ErrorKind::CannotRead, file.errorString());
    if (file.size() == 0)
        return Result<int>::failure(ErrorKind::ZeroLength);
    // Refused before a number is drawn, so that nothing at all is written.
    if (request.note.contains(QChar(0)))
        return Result<int>::failure(ErrorKind::NoteNotStorable);

    // One connection for the whole send: each counter step is still a statement of its own, so a
    // number once drawn stays drawn whatever fails after it.
    return withCatalog(run, [&](Connection& db) -> Result<int> {
        if (progress)
            db.whileWaiting([&progress, &file] { progress(WaitingForCatalog, file.size()); });
        const Result<int> typeNumber = Counters::advance(db, request.type);
        if (!typeNumber)
            return typeNumber;
        const Result<int> flowNumber = Counters::advance(db, FlowNumberKey);
        if (!flowNumber)
            return flowNumber;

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
            return Result<int>::failure(now);
        row.rq = now.value();
        if (const Status stored = db.insertDocument(row, file, file.size(), progress); !stored)
            return Result<int>::failure(stored);
        return lch;
    });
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

Result<QString> extract(Connection& db, const QString& folder, int lch, const QString& title,
                        const Progress& progress)
{
    using R = Result<QString>;
    const Result<QueryResult> row = db.query(QStringLiteral("SELECT lch FROM zjsys WHERE lch = ?"), {lch});
    if (!row)
        return R::failure(row);
    if (row->rowCount() == 0)
        return R::failure(ErrorKind::DocumentMissing);
    const QString name = safeFileName(title);
    if (name.isEmpty())
        return R::failure(ErrorKind::BadName);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return R::failure(ErrorKind::CannotWrite);
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return path;

    const Result<qint64> written = db.extractDocumentToFile(lch, path, progress);
    if (written || written.kind() == ErrorKind::FileExists)
        return path;
    return R::failure(written);
}

Result<QString> openReceived(const RunValues& run, int lch, const QString& title, const Progress& progress)
{
    return withCatalog(run, [&](Connection& db) {
        Result<QString> r = extract(db, run.wjjpath, lch, title, progress);
        if (!r)
            return r;
        if (const Result<qint64> marked = db.execute(QStringLiteral("UPDATE zjsys SET yd = ? WHERE lch = ?"),
                                                     {QStringLiteral("y"), lch});
            !marked)
            return Result<QString>::failure(marked);
        return r;
    });
}

Result<QString> openSent(const RunValues& run, int lch, const QString& title, const Progress& progress)
{
    return withCatalog(run, [&](Connection& db) { return extract(db, run.wjjpath, lch, title, progress); });
}

Result<QString> note(const RunValues& run, int lch)
{
    return withCatalog(run, [&](Connection& db) -> Result<QString> {
        const Result<QueryResult> row = db.query(QStringLiteral("SELECT sm FROM zjsys WHERE lch = ?"), {lch});
        if (!row)
            return Result<QString>::failure(row);
        if (row->rowCount() == 0)
            return Result<QString>::failure(ErrorKind::DocumentMissing);
        return row->text(0, QStringLiteral("sm"));
    });
}

Result<qint64> unreadCount(Connection& db, const QString& yfnam)
{
    const Result<QueryResult> unread = db.query(
        QStringLiteral("SELECT COUNT(*) FROM zjsys WHERE sjr = ? AND yd = ?"), {yfnam, QStringLiteral("n")});
    if (!unread)
        return Result<qint64>::failure(unread);
    return unread->rows.first().first().toLongLong();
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
