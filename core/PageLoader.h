#pragma once

#include "core/RunValues.h"
#include "shared/Result.h"

#include <QList>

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
    int lch = 0;
    QString wjlx;
    QString bt;
    QString person; // the recipient in the outbox, the sender elsewhere
    QString hj;
    QString rq;
    bool read = false;
    QString last; // "有" for a note in the outbox and inbox; the recipient in the administration list
};

struct ListPage
{
    std::optional<qint16> count; // set once the rows were counted, even when the page then fails
    QList<ListRow> rows;         // the page's rows, at most PageSize
};

// Counts the list and reads only the page shown into `into`, newest flow number first; never the
// bytes. More than 32767 rows (TooMany), or a page beyond the end (PageOutOfRange), is a failure.
Status loadPage(const RunValues& run, ListKind kind, int page, ListPage& into);

} // namespace velk
