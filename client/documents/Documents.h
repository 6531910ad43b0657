#pragma once

#include "Connection.h"
#include "Message.h"
#include "Result.h"
#include "RunValues.h"

#include <QList>
#include <QStringList>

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

enum class SendOutcome
{
    Sent,
    ZeroLength,
    NoteNotStorable, // a NUL in the note: neither backend keeps text past it
    Failed
};

struct SendResult
{
    SendOutcome outcome;
    int lch = 0;   // the flow number of a stored row
    QString error; // the database's or the file system's words when it failed
};

// The members a document may go to: everybody but the administrator and the sender, in database order.
Result<QStringList> recipients(const RunValues& run);

// The file name of a chosen path: what follows its last "\" or "/".
QString fileNameOf(const QString& path);

// Draws the type number, then the flow number, each a statement of its own, then stores the row,
// stamped with the server's time, with the file's bytes streamed from disk. Numbers drawn are
// never given back, whatever fails after them.
SendResult send(const RunValues& run, const SendRequest& request, const Progress& progress = {});

Message sendFailed();

// ---- Opening ----

enum class OpenOutcome
{
    Opened,
    RowGone,
    BadName,
    NotWritable,
    Failed
};

struct OpenResult
{
    OpenOutcome outcome;
    QString path; // the document's file in the storage folder, when opened
    QString error;
};

// The name an opened document's file takes: the title's part after its last "\", "/" or ":",
// trimmed; empty when that part could name anything but a file directly in the folder.
QString safeFileName(const QString& title);

// Writes the document's bytes into the storage folder under its title, create-only: a file of
// that name already there is left as it is.
OpenResult extract(Connection& db, const QString& folder, int lch, const QString& title,
                   const Progress& progress = {});

// Extracts and, once the file is there, marks the document read.
OpenResult openReceived(const RunValues& run, int lch, const QString& title, const Progress& progress = {});
// Extracts without marking anything.
OpenResult openSent(const RunValues& run, int lch, const QString& title, const Progress& progress = {});

Message openFailed(OpenOutcome outcome);

// The note of a document; failure with Connection::DocumentMissing when the row is gone.
Result<QString> note(const RunValues& run, int lch);

// ---- Deleting ----

// One delete per flow number, in order (inbox delete, purge).
Status remove(const RunValues& run, const QList<int>& lchs);
// Every document addressed to the member.
Status clearInbox(const RunValues& run);
// The member's documents among these that are still unread (a document read meanwhile stays).
Status withdraw(const RunValues& run, const QList<int>& lchs);
// Every unread document the member sent.
Status withdrawAll(const RunValues& run);

} // namespace velk::Documents
