#pragma once

#include "base/Result.h"
#include "core/RunValues.h"
#include "store/Connection.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velk {

// The three document lists: what the member sent and is still unread, what the member received,
// and every document (administration).
enum class ListKind
{
    Outbox,
    Inbox,
    All
};

// One shown row, its texts trimmed.
struct ListRow
{
    int flowNumber = 0;
    QString type; // the type word and its number, "会议记录119"
    QString title;
    QString person; // the recipient in the outbox, the sender elsewhere
    QString urgency;
    QString sentAt; // in the workstation's date form
    bool read = false;
    QString last; // "有" for a note in the outbox and inbox; the recipient in the administration list
};

struct ListPage
{
    std::optional<qint16> count; // set once the rows were counted, even when the page then fails
    QList<ListRow> rows;         // the page's rows, at most PageSize
};

} // namespace velk

namespace velk::Documents {

// ---- Sending ----

struct SendRequest
{
    QString recipient;
    QString path;
    QString type;    // one of DocumentTypes
    QString urgency; // one of Urgencies
    QString note;
};

// The members a document may go to: everybody but the administrator and the sender, in database order.
Result<QStringList> recipients(const RunValues& run);

// The file name of a chosen path: what follows its last "\" or "/".
QString fileNameOf(const QString& path);

// Draws the type number, then the flow number, then stores the row, stamped with the server's
// time, with the file's bytes streamed from disk, all on one connection; the flow number. Where
// the server keeps the rights it draws both itself, in the short step that stores the row after
// the bytes are in; elsewhere each is a statement of its own. Numbers drawn are never given back,
// whatever fails after them. A path that names no file or an empty one fails with ZeroLength, a
// note with a NUL (neither backend keeps text past it) with NoteNotStorable, a file name with a
// ":" or a control character (no title may hold one) with BadName, a file beyond what the backend
// holds in a row with TooLarge (its detail the ceiling, "1023 MB"), before any number is drawn.
// The row is stored only while sender and recipient are members (MemberGone otherwise).
Result<int> send(const RunValues& run, const SendRequest& request, const Progress& progress = {});

// ---- Opening ----

// The name an opened document's file takes: the title's part after its last "\", "/" or ":",
// trimmed; empty when that part could name anything but a file directly in the folder, or when
// it starts with another document's number and "_" (it would be that document's file).
QString safeFileName(int flowNumber, const QString& title);

// Writes the document's bytes into the storage folder under its title; the file appears whole or
// not at all, never over anything already there. The member's own plain file of that name is
// taken as the document and left as it is; a symlink or anything else there is not. The file's
// path; DocumentMissing when the row is gone, BadName for a title that names no file, CannotWrite
// when the folder takes no file or a write fell short (a full disk).
Result<QString> extract(Connection& db, const QString& folder, int flowNumber, const QString& title,
                        const Progress& progress = {});

// Marks the document read and extracts it in one transaction, so that a withdraw either went
// before (DocumentMissing, no file) or finds it read; the file is placed once the mark is kept.
Result<QString> openReceived(const RunValues& run, int flowNumber, const QString& title,
                             const Progress& progress = {});
// Extracts without marking anything.
Result<QString> openSent(const RunValues& run, int flowNumber, const QString& title,
                         const Progress& progress = {});

// The note of a document; DocumentMissing when the row is gone.
Result<QString> note(const RunValues& run, int flowNumber);

// The documents addressed to the member that are still unread.
Result<qint64> unreadCount(Connection& db, const QString& member);

// ---- Deleting ----

// One delete per flow number, in order (inbox delete, purge).
Status remove(const RunValues& run, const QList<int>& flowNumbers);
// Every document addressed to the member.
Status clearInbox(const RunValues& run);
// The member's documents among these that are still unread (a document read meanwhile stays).
Status withdraw(const RunValues& run, const QList<int>& flowNumbers);
// Every unread document the member sent.
Status withdrawAll(const RunValues& run);
// The administrator's purge by age: how many documents of any member were sent before the time,
// and deleting them all, read or not; the number deleted. A row whose send never got its time
// is not counted as sent before anything.
Result<qint64> countSentBefore(const RunValues& run, const QDateTime& before);
Result<qint64> purgeSentBefore(const RunValues& run, const QDateTime& before);

// ---- Lists ----

// Counts the list and reads only the page shown into `into`, newest flow number first; never the
// bytes. More than 32767 rows (TooMany), or a page beyond the end (PageOutOfRange), is a failure.
Status loadPage(const RunValues& run, ListKind kind, int page, ListPage& into);

// ---- Announcing (the notifier) ----

// The flow numbers a tick found; the announcement counts them and marks exactly these afterwards,
// so that a document arriving while the message is open is left for the next tick.
using Pending = QList<int>;

// One tick: when documents wait, `announce` is told their number (and may take as long as the
// member reads), then they are marked; each step gives up after a second. A row whose flow
// number is no number is counted and marked too, by what it holds. The flow numbers marked; a
// failure when any step failed.
Result<Pending> checkNew(const RunValues& run, const std::function<void(int)>& announce);

} // namespace velk::Documents
