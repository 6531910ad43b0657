/*
 * Sends, opens and deletes documents, which are rows of `zjsys` found by their flow number `lch`.
 * The functions that take a `RunValues` open a connection of their own, and errors come back as
 * values, an outcome or a `Status`. `send` runs all its checks on the file and the note before it
 * touches the database. Opening goes through `extract`, which works on the caller's connection so
 * that `openReceived` can mark the row on the same one. The read flag `yd` ties the parts
 * together: `send` stores "n", `openReceived` sets "y", and the withdrawals delete only rows still
 * at "n".
 */
#include "Documents.h"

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
    // Nothing selected counts as success, without a connection being opened.
    if (lchs.isEmpty())
        return {};
    Result<std::unique_ptr<Connection>> c = connect(run);
    if (!c)
        return Status::from(c);
    // No transaction is opened here, and the first failure ends the loop: with 7, 8 and 9 and an
    // error at 8, the statement for 7 has already run and 9 is not tried.
    for (const int lch : lchs) {
        // The flow number is bound first and `extra` after it, so `lch = ?` must be the first
        // placeholder in the statement.
        if (const Result<qint64> r = c.value()->execute(statement, QVariantList{lch} + extra); !r)
            return Status::from(r);
    }
    return {};
}

// For deletes that pick their rows by a condition; one statement covers them all, and `params`
// follow the order of its placeholders.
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
        // Blanks around a name are ignored in the comparison only; the list gets the name as
        // stored, and `send` trims it before it goes into the row.
        const QString name = members->value(i, QStringLiteral("yfname")).toString();
        if (name.trimmed() != AdministratorName && name.trimmed() != run.yfnam)
            names << name;
    }
    return names;
}

QString fileNameOf(const QString& path)
{
    // The later of the two separators wins. With neither, both searches give -1, so `mid(0)`
    // returns the whole path; a path ending in a separator gives an empty name.
    const qsizetype cut = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

Message sendFailed()
{
    return {QStringLiteral("发送的文件正在被别的程序使用或网络出错 ！ "), Titles::Notice,
            MessageStyle::Information};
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
    // The file stays open from here until `insertDocument` has read it, so an unreadable file is
    // found out before any number is drawn.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {SendOutcome::Failed, 0, file.errorString()};
    if (file.size() == 0)
        return {SendOutcome::ZeroLength, 0, {}};
    // Refused before a number is drawn, so that nothing at all is written.
    if (request.note.contains(QChar(0)))
        return {SendOutcome::NoteNotStorable, 0, {}};

    // One connection for the whole send: each counter step is still a statement of its own, so a
    // number once drawn stays drawn whatever fails after it.
    Result<std::unique_ptr<Connection>> c = connect(run);
    if (!c)
        return {SendOutcome::Failed, 0, c.error()};
    Connection& db = *c.value();
    // The callback holds references to `progress` and `file`. Both outlive the connection, which
    // is declared after `file` and so destroyed before it.
    if (progress)
        db.whileWaiting([&progress, &file] { progress(WaitingForCatalog, file.size()); });
    const Result<int> typeNumber = db.advanceCounter(request.type);
    if (!typeNumber)
        return {SendOutcome::Failed, 0, typeNumber.error()};
    const Result<int> flowNumber = db.advanceCounter(FlowNumberKey);
    if (!flowNumber)
        return {SendOutcome::Failed, 0, flowNumber.error()};

    const int lch = flowNumber.value();
    DocumentRow row;
    row.lx = QStringLiteral("发件箱");
    row.lch = lch;
    // Flow number 42 and the path `D:\out\plan.doc` give the title `42_plan.doc`. `extract` later
    // takes its file name from this title, so the number also keeps two sendings of the same file
    // apart in the storage folder.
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
    // A failure from here on still carries the drawn number, so `outcome`, not `lch`, tells
    // whether the document was stored.
    if (!now)
        return {SendOutcome::Failed, lch, now.error()};
    row.rq = now.value();
    if (const Status stored = db.insertDocument(row, file, file.size(), progress); !stored)
        return {SendOutcome::Failed, lch, stored.error()};
    return {SendOutcome::Sent, lch, {}};
}

// `42_plan.doc` comes back unchanged, `..\..\x.txt` gives `x.txt`, and `a/..` gives an empty
// string, which `extract` reports as `BadName`.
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

OpenResult extract(Connection& db, const QString& folder, int lch, const QString& title,
                   const Progress& progress)
{
    // Asked first, so that a deleted document is reported as gone even when its file still lies in
    // the folder from an earlier opening.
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
    // `exists` follows links and is false for a link whose target is missing; the second test
    // catches that case, so such a name also counts as taken.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return {OpenOutcome::Opened, path, {}};

    const Result<qint64> written = db.extractDocumentToFile(lch, path, progress);
    // A file that appeared after the check above ends the same way as one found by it.
    if (written || written.error() == Connection::FileExists)
        return {OpenOutcome::Opened, path, {}};
    // The row can also be deleted between the first query and this read.
    if (written.error() == Connection::DocumentMissing)
        return {OpenOutcome::RowGone, {}, {}};
    if (written.error() == Connection::CannotWrite)
        return {OpenOutcome::NotWritable, {}, written.error()};
    return {OpenOutcome::Failed, {}, written.error()};
}

OpenResult openReceived(const RunValues& run, int lch, const QString& title, const Progress& progress)
{
    Result<std::unique_ptr<Connection>> c = connect(run);
    if (!c)
        return {OpenOutcome::Failed, {}, c.error()};
    OpenResult r = extract(*c.value(), run.wjjpath, lch, title, progress);
    if (r.outcome != OpenOutcome::Opened)
        return r;
    // Runs only once the file is in place. If the update fails the file stays, and the next
    // attempt finds it, gets `Opened` from `extract` and tries the marking again.
    if (const Result<qint64> marked = c.value()->execute(
            QStringLiteral("UPDATE zjsys SET yd = ? WHERE lch = ?"), {QStringLiteral("y"), lch});
        !marked)
        return {OpenOutcome::Failed, {}, marked.error()};
    return r;
}

// `yd` stays as it is, so a sender who looks at a sent document can still withdraw it.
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
    // `Opened` has no message of its own and shares the general one with `Failed`; naming both
    // instead of using a default lets the compiler warn about a new outcome without a case.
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
    // Keeps a deleted document apart from one whose note is merely empty, which is a success.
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
    // The unread test is part of the delete itself, so no reading can slip in between a check and
    // the delete.
    return removeEach(run, QStringLiteral("DELETE FROM zjsys WHERE lch = ? AND yd = ?"), lchs,
                      {QStringLiteral("n")});
}

Status withdrawAll(const RunValues& run)
{
    return removeAll(run, QStringLiteral("DELETE FROM zjsys WHERE fjr = ? AND yd = ?"),
                     {run.yfnam, QStringLiteral("n")});
}

} // namespace velk::Documents
