#include "core/Documents.h"

#include "base/Log.h"
#include "base/NewFile.h"
#include "core/Counters.h"
#include "core/DateText.h"
#include "core/Members.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velk::Documents {

namespace {

struct ListQuery
{
    QString where;
    QVariantList params;
    QString person;
};

ListQuery listQuery(const RunValues& run, ListKind kind)
{
    switch (kind) {
    case ListKind::Outbox:
        return {QStringLiteral(" WHERE yd = ? AND fjr = ?"),
                {QStringLiteral("n"), run.yfnam},
                QStringLiteral("sjr")};
    case ListKind::Inbox:
        return {QStringLiteral(" WHERE sjr = ?"), {run.yfnam}, QStringLiteral("fjr")};
    case ListKind::All:
        break;
    }
    return {QString(), {}, QStringLiteral("fjr")};
}

Status loadPage(Connection& db, const RunValues& run, ListKind kind, int page, ListPage& into)
{
    const ListQuery q = listQuery(run, kind);

    const Result<QueryResult> counted =
        db.query(QStringLiteral("SELECT COUNT(*) FROM zjsys") + q.where, q.params);
    if (!counted)
        return Status::from(counted);
    const qint64 total = counted->rows.first().first().toLongLong();
    if (total > CounterLimit)
        return Status::failure(ErrorKind::TooMany, QStringLiteral("公文太多"));
    into.count = qint16(total);
    if (total < 1)
        return {};
    const qint64 skip = qint64(page - 1) * PageSize;
    if (skip < 0 || skip > total)
        return Status::failure(ErrorKind::PageOutOfRange, QStringLiteral("页码超出范围"));
    if (skip == total)
        return {};

    // The note itself is not needed, only whether there is one; `bz` is never read.
    const QString last = kind == ListKind::All ? QStringLiteral("sjr")
                                               : QStringLiteral("CASE WHEN %1 THEN 1 ELSE 0 END")
                                                     .arg(db.dialect().holdsText(QStringLiteral("sm")));
    const Result<QueryResult> rows =
        db.query(QStringLiteral("SELECT lch, wjlx, bt, %1 AS person, hj, rq, yd, %2 AS last FROM zjsys%3 "
                                "ORDER BY lch DESC %4")
                     .arg(q.person, last, q.where, db.dialect().page(PageSize)),
                 q.params + QVariantList{skip});
    if (!rows)
        return Status::from(rows);
    for (qsizetype i = 0; i < rows->rowCount(); ++i) {
        ListRow row;
        row.flowNumber = rows->value(i, QStringLiteral("lch")).toInt();
        row.type = rows->text(i, QStringLiteral("wjlx"));
        row.title = rows->text(i, QStringLiteral("bt"));
        row.person = rows->text(i, QStringLiteral("person"));
        row.urgency = rows->text(i, QStringLiteral("hj"));
        row.sentAt = DateText::format(rows->value(i, QStringLiteral("rq")).toDateTime());
        row.read = rows->text(i, QStringLiteral("yd")) != QLatin1String("n");
        if (kind == ListKind::All)
            row.last = rows->text(i, QStringLiteral("last"));
        else if (rows->value(i, QStringLiteral("last")).toInt() != 0)
            row.last = QStringLiteral("有");
        into.rows << row;
    }
    return {};
}

// The flags are constants, written as the index's condition is, so that the index serves.
const QString Unannounced = QStringLiteral("yd = 'n' AND zd = 'n' AND sjr = ?");
constexpr int TickWaitMs = 1000;
// Flow numbers per marking statement, well under every backend's parameter limit.
constexpr qsizetype MarkBatch = 500;

// One statement per flow number, on one connection.
Status removeEach(const RunValues& run, Dialect::Change which, const QString& statement,
                  const QList<int>& lchs, const QVariantList& extra)
{
    if (lchs.isEmpty())
        return {};
    return withCatalog(run, [&](Connection& db) -> Status {
        for (const int lch : lchs) {
            if (const Result<qint64> r = db.change(which, statement, QVariantList{lch} + extra, {lch}); !r)
                return Status::from(r);
        }
        return {};
    });
}

Status removeAll(const RunValues& run, Dialect::Change which, const QString& statement,
                 const QVariantList& params)
{
    return withCatalog(run, [&](Connection& db) {
        return Status::from(db.change(which, statement, params, {params.first()}));
    });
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

namespace {

Result<int> sendFile(const RunValues& run, const SendRequest& request, const Progress& progress);

// A failure of a document's way, with its reason, for the log; the window says less.
template <typename T> Result<T> logged(const QLoggingCategory& category, const QString& what, Result<T> r)
{
    if (!r)
        qCWarning(category).noquote() << what << "failed:" << r.error().simplified();
    return r;
}

// A file name a title can carry: no folder or drive parts, no control characters.
bool storableFileName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace

Result<int> send(const RunValues& run, const SendRequest& request, const Progress& progress)
{
    return logged(velkSend(), QStringLiteral("sending a document to ") + request.recipient.trimmed(),
                  sendFile(run, request, progress));
}

namespace {

Result<int> sendFile(const RunValues& run, const SendRequest& request, const Progress& progress)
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
    // The catalog takes no title whose file name names a drive or holds a control character.
    if (!storableFileName(fileNameOf(path)))
        return Result<int>::failure(ErrorKind::BadName);

    // The row's connection comes first: its backend tells whether the file fits before any
    // number is drawn for it. One connection for the whole send: each counter step is still a
    // statement of its own, so a number once drawn stays drawn whatever fails after it.
    return withCatalog(run, [&](Connection& db) -> Result<int> {
        const QString longestTitle = QString::number(CounterLimit) + QLatin1Char('_') + fileNameOf(path);
        const qint64 rowText =
            (longestTitle + request.note + run.yfnam + request.recipient + request.type + request.urgency)
                .toUtf8()
                .size();
        if (const qint64 limit = db.dialect().maxDocumentBytes(rowText); file.size() > limit)
            return Result<int>::failure(ErrorKind::TooLarge,
                                        QStringLiteral("%1 MB").arg(limit / (1024 * 1024)));

        // The notice is the send's own: the connection may be kept for the next operation.
        struct WaitNotice
        {
            Connection& db;
            ~WaitNotice() { db.whileWaiting({}); }
        } notice{db};
        if (db.dialect().drawsOnSend()) {
            const DocumentDraft draft{run.yfnam,        request.recipient.trimmed(), request.type,
                                      fileNameOf(path), request.note.trimmed(),      request.urgency};
            return db.sendDrawn(draft, file, file.size(), progress);
        }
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
        // Sender and recipient are checked with the insert, in one transaction that keeps both rows
        // until it ends: a member deleted meanwhile gets no document, and sends none.
        const Status stored = db.inTransaction([&]() -> Status {
            for (const QString& member : {row.fjr, row.sjr}) {
                if (const Status held = Members::hold(db, member); !held)
                    return held;
            }
            return db.insertDocument(row, file, file.size(), progress);
        });
        if (!stored)
            return Result<int>::failure(stored);
        return lch;
    });
}

} // namespace

QString safeFileName(int lch, const QString& title)
{
    qsizetype cut = -1;
    for (const QChar sep : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')})
        cut = qMax(cut, title.lastIndexOf(sep));
    const QString name = title.mid(cut + 1).trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QChar(0)))
        return {};
    // Every document's file starts with its own number: a name that starts with another's would
    // be that document's file, written early or taken for it.
    qsizetype digits = 0;
    while (digits < name.size() && name.at(digits).isDigit() && name.at(digits).unicode() < 0x80)
        ++digits;
    if (digits > 0 && digits < name.size() && name.at(digits) == QLatin1Char('_') &&
        name.left(digits) != QString::number(lch))
        return {};
    return name;
}

namespace {

// Writes the document into a new file meant for its name in the folder, not yet placed; the path
// it is meant for. No file when the name already holds the member's own plain file, which stays
// as it is.
Result<QString> writeNewFile(Connection& db, const QString& folder, int lch, const QString& title,
                             const Progress& progress, std::unique_ptr<NewFile>& file)
{
    using R = Result<QString>;
    const Result<QueryResult> row = db.query(QStringLiteral("SELECT lch FROM zjsys WHERE lch = ?"), {lch});
    if (!row)
        return R::failure(row);
    if (row->rowCount() == 0)
        return R::failure(ErrorKind::DocumentMissing);
    const QString name = safeFileName(lch, title);
    if (name.isEmpty())
        return R::failure(ErrorKind::BadName, QStringLiteral("title names no file: ") + title);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return R::failure(ErrorKind::CannotWrite, QStringLiteral("no storage folder at \"%1\"").arg(folder));
    const QString path = QDir(folder).filePath(name);
    switch (NewFile::existing(folder, name)) {
    case NewFile::Existing::OwnFile:
        return path;
    case NewFile::Existing::Other:
        // A symlink, a folder or a stranger's file is not the document, and is never opened as it.
        return R::failure(ErrorKind::CannotWrite, QStringLiteral("not the member's own file: ") + path);
    case NewFile::Existing::None:
        break;
    }
    file = NewFile::create(folder, name);
    if (!file)
        return R::failure(ErrorKind::CannotWrite, QStringLiteral("the folder takes no new file: ") + folder);
    const Result<qint64> written = db.extractDocument(lch, *file, progress);
    if (written)
        return path;
    if (file->failed())
        return R::failure(ErrorKind::CannotWrite, file->errorString());
    return R::failure(written);
}

// Puts a written file under its name; a name taken meanwhile by the member's own file counts as
// the document, as it would have before the write.
Result<QString> placeNewFile(NewFile& file, const QString& folder, const QString& path)
{
    switch (file.place()) {
    case NewFile::Placed::Done:
        return path;
    case NewFile::Placed::NameTaken:
        if (NewFile::existing(folder, QFileInfo(path).fileName()) == NewFile::Existing::OwnFile)
            return path;
        break;
    case NewFile::Placed::Failed:
        break;
    }
    return Result<QString>::failure(ErrorKind::CannotWrite,
                                    QStringLiteral("cannot place the file at ") + path);
}

} // namespace

Result<QString> extract(Connection& db, const QString& folder, int lch, const QString& title,
                        const Progress& progress)
{
    std::unique_ptr<NewFile> file;
    const Result<QString> written = writeNewFile(db, folder, lch, title, progress, file);
    if (!written || !file)
        return written;
    return placeNewFile(*file, folder, written.value());
}

Result<QString> openReceived(const RunValues& run, int lch, const QString& title, const Progress& progress)
{
    const QString what = QStringLiteral("opening document %1").arg(lch);
    // A title that names no file of its own is refused before anything is marked.
    if (safeFileName(lch, title).isEmpty())
        return logged(
            velkOpen(), what,
            Result<QString>::failure(ErrorKind::BadName, QStringLiteral("title names no file: ") + title));
    return logged(velkOpen(), what, withCatalog(run, [&](Connection& db) -> Result<QString> {
                      // The read mark comes first and holds the row until the bytes are out: a withdraw
                      // deletes only unread rows, so it either went before (the row is gone, nothing is
                      // written) or finds the document read. A failure after the mark takes the mark back
                      // with everything else.
                      std::unique_ptr<NewFile> file;
                      QString path;
                      const Status done = db.inTransaction([&]() -> Status {
                          const Result<qint64> marked =
                              db.change(Dialect::Change::MarkRead,
                                        QStringLiteral("UPDATE zjsys SET yd = ? WHERE lch = ?"),
                                        {QStringLiteral("y"), lch}, {lch});
                          if (!marked)
                              return Status::from(marked);
                          if (marked.value() == 0)
                              return Status::failure(ErrorKind::DocumentMissing);
                          if (marked.value() != 1)
                              return Status::failure(QStringLiteral("流程号不唯一"));
                          const Result<QString> written =
                              writeNewFile(db, run.wjjpath, lch, title, progress, file);
                          if (!written)
                              return Status::from(written);
                          path = written.value();
                          return {};
                      });
                      if (!done)
                          return Result<QString>::failure(done);
                      // Placed only once the mark is kept: a file is never there for a document that is not
                      // read.
                      return file ? placeNewFile(*file, run.wjjpath, path) : Result<QString>(path);
                  }));
}

Result<QString> openSent(const RunValues& run, int lch, const QString& title, const Progress& progress)
{
    return logged(
        velkOpen(), QStringLiteral("opening sent document %1").arg(lch),
        withCatalog(run, [&](Connection& db) { return extract(db, run.wjjpath, lch, title, progress); }));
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
    return removeEach(run, Dialect::Change::Remove, QStringLiteral("DELETE FROM zjsys WHERE lch = ?"), lchs,
                      {});
}

Status clearInbox(const RunValues& run)
{
    return removeAll(run, Dialect::Change::ClearInbox, QStringLiteral("DELETE FROM zjsys WHERE sjr = ?"),
                     {run.yfnam});
}

Status withdraw(const RunValues& run, const QList<int>& lchs)
{
    return removeEach(run, Dialect::Change::Withdraw,
                      QStringLiteral("DELETE FROM zjsys WHERE lch = ? AND yd = ?"), lchs,
                      {QStringLiteral("n")});
}

Status withdrawAll(const RunValues& run)
{
    return removeAll(run, Dialect::Change::WithdrawAll,
                     QStringLiteral("DELETE FROM zjsys WHERE fjr = ? AND yd = ?"),
                     {run.yfnam, QStringLiteral("n")});
}

Result<qint64> countSentBefore(const RunValues& run, const QDateTime& before)
{
    return withCatalog(run, [&](Connection& db) -> Result<qint64> {
        const Result<QueryResult> counted =
            db.query(QStringLiteral("SELECT COUNT(*) FROM zjsys WHERE rq < ?"), {before});
        if (!counted)
            return Result<qint64>::failure(counted);
        return counted->rows.first().first().toLongLong();
    });
}

Result<qint64> purgeSentBefore(const RunValues& run, const QDateTime& before)
{
    bool released = false;
    const auto purge = [&](Connection& db) -> Result<qint64> {
        if (released)
            db.spareTheDisk();
        const Result<qint64> purged = db.change(
            Dialect::Change::Purge, QStringLiteral("DELETE FROM zjsys WHERE rq < ?"), {before}, {before});
        if (purged)
            db.giveBackSpace();
        // A full disk leaves no room even for the log of a delete: the room kept for it is let go.
        else if (purged.kind() == ErrorKind::DiskFull && !released)
            released = db.releaseReserve();
        return purged;
    };
    const Result<qint64> first = withCatalog(run, purge);
    if (first || !released)
        return first;
    // On a fresh connection (a kept session replaces the one that met the full disk, which keeps
    // its failure).
    qCWarning(velkAdmin) << "the disk is full: the purge uses the room kept for it";
    return withCatalog(run, purge);
}

// ---- Lists ----

Status loadPage(const RunValues& run, ListKind kind, int page, ListPage& into)
{
    return withCatalog(run, [&](Connection& db) { return loadPage(db, run, kind, page, into); });
}

// ---- Announcing ----

namespace {

// What a tick found: the flow numbers, and the rows whose flow number is no number at all (text
// written by another tool, or none), which are announced and marked by what they hold.
struct Found
{
    Pending numbers;
    QVariantList others;
    bool unnumbered = false;

    qsizetype count() const { return numbers.size() + others.size() + (unnumbered ? 1 : 0); }
};

Result<Found> pending(Connection& db, const QString& yfnam)
{
    const Result<QueryResult> r =
        db.query(QStringLiteral("SELECT lch FROM zjsys WHERE ") + Unannounced, {yfnam});
    if (!r)
        return Result<Found>::failure(r);
    // The announcement's count is a 16-bit number.
    if (r->rowCount() > CounterLimit)
        return Result<Found>::failure(ErrorKind::TooMany, QStringLiteral("新公文太多"));
    Found found;
    found.numbers.reserve(r->rowCount());
    for (const QVariantList& row : r->rows) {
        const QVariant lch = row.first();
        if (lch.isNull())
            found.unnumbered = true;
        else if (lch.typeId() == QMetaType::LongLong || lch.typeId() == QMetaType::Int)
            found.numbers << lch.toInt();
        else if (!found.others.contains(lch))
            found.others << lch;
    }
    return found;
}

Status markAnnounced(Connection& db, const QString& yfnam, const Found& announced)
{
    const QString mark = QStringLiteral("UPDATE zjsys SET zd = 'y' WHERE ") + Unannounced;
    // All or nothing: a half-marked announcement would announce the rest a second time. In a
    // transaction even as one statement: a marking the tick gave up on must not land later.
    return db.inTransaction([&]() -> Status {
        // Rows without a number are marked by what they hold, each: matched by number they would
        // stay unannounced and be announced again at every tick.
        for (const QVariant& lch : announced.others) {
            if (const Result<qint64> r = db.execute(mark + QStringLiteral(" AND lch = ?"), {yfnam, lch}); !r)
                return Status::from(r);
        }
        // Where marking is the catalog's own step, which members cannot bypass, rows without a
        // number go to it in the list, as NULL.
        const QString inList = db.dialect().flowNumberInList();
        const bool listTakesUnnumbered =
            !inList.isEmpty() && !db.dialect().change(Dialect::Change::MarkAnnounced).isEmpty();
        if (announced.unnumbered && !listTakesUnnumbered) {
            if (const Result<qint64> r = db.execute(mark + QStringLiteral(" AND lch IS NULL"), {yfnam}); !r)
                return Status::from(r);
        }
        if (announced.numbers.isEmpty() && !(announced.unnumbered && listTakesUnnumbered))
            return {};
        // One statement for them all where the list can be one parameter: the server need not
        // parse and plan hundreds of placeholders in every tick.
        if (!inList.isEmpty()) {
            QStringList numbers;
            numbers.reserve(announced.numbers.size() + 1);
            for (const int lch : announced.numbers)
                numbers << QString::number(lch);
            if (announced.unnumbered && listTakesUnnumbered)
                numbers << QStringLiteral("NULL");
            const QString list = u'{' + numbers.join(u',') + u'}';
            return Status::from(db.change(Dialect::Change::MarkAnnounced,
                                          mark + QStringLiteral(" AND ") + inList, {yfnam, list},
                                          {yfnam, list}));
        }
        for (qsizetype from = 0; from < announced.numbers.size(); from += MarkBatch) {
            const Pending batch = announced.numbers.mid(from, MarkBatch);
            QVariantList params{yfnam};
            QStringList marks;
            for (const int lch : batch) {
                params << lch;
                marks << QStringLiteral("?");
            }
            const Result<qint64> r =
                db.execute(mark + QStringLiteral(" AND lch IN (") + marks.join(u',') + u')', params);
            if (!r)
                return Status::from(r);
        }
        return {};
    });
}

} // namespace

Result<Pending> checkNew(const RunValues& run, const std::function<void(int)>& announce)
{
    // A server that hangs or cannot be reached holds the window for at most a second per step.
    const Result<Found> found =
        withCatalog(run, QDeadlineTimer(TickWaitMs), [&](Connection& db) { return pending(db, run.yfnam); });
    if (!found)
        return Result<Pending>::failure(found);
    if (found->count() == 0)
        return Pending();
    // The member takes as long as they like over the message, with the session free meanwhile;
    // the marking has a second of its own.
    announce(int(found->count()));
    const Status marked = withCatalog(run, QDeadlineTimer(TickWaitMs), [&](Connection& db) {
        return markAnnounced(db, run.yfnam, found.value());
    });
    if (!marked)
        return Result<Pending>::failure(marked);
    return found->numbers;
}

} // namespace velk::Documents
