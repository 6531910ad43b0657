#pragma once

#include "core/Documents.h"
#include "core/RunValues.h"
#include "ui/Seams.h"
#include "velk/documents/ListPanel.h"

#include <QObject>
#include <QPixmap>

#include <array>

namespace velk {

class PanelSwitcher;

// The list state the main window keeps: one set for all three lists, since one shows at a time.
struct ListState
{
    qint16 zjaaa = 0;  // current page, from 1
    qint16 dddd = 0;   // rows of the list loaded last, for the count text
    qint16 zjzs1 = 0;  // the same, for the page count and the paging buttons
    bool tfyn = false; // select-all state of the visible list
};

// The three paged lists and what a member does on them: one loader for all three, the paging,
// select-all, and the inbox, outbox and administration actions.
class DocumentLists final : public QObject
{
    Q_OBJECT

public:
    DocumentLists(RunValues& run, Seams seams, PanelSwitcher& panels, QWidget* area);

    ListPanel* panel(ListKind kind) const { return m_panels.at(int(kind)); }
    const ListState& state() const { return m_state; }
    // The read and unread pictures (`Imy`, `Imn`).
    const QPixmap& readPicture(bool read) const { return read ? m_imy : m_imn; }

    // The show command of a list: its panel, page 1, the page text.
    void show(ListKind kind);
    // The page loader (ttt, fff, bbb): fills the rows and the count text; leaves the page state alone.
    void load(ListKind kind, int page);
    void previous(ListKind kind);
    void next(ListKind kind);
    void selectAll(ListKind kind);

    void openTitle(ListKind kind, int row);
    void showNote(ListKind kind, int row);
    void deleteSelected(ListKind kind);
    // The Delete key on a row: that row alone, as "删除选定的公文" takes its checked rows.
    void deleteRow(ListKind kind, int row);
    void clearAll(ListKind kind);

    // The read (or unread) picture at a screen scale.
    static QPixmap drawPicture(bool read, qreal scale);
    // What the member is told when a document cannot be opened, or its note not read.
    static Message openFailed(ErrorKind kind);

private:
    int pageCount() const;
    void remove(ListKind kind, const QList<int>& chosen);
    void appendPageText(ListKind kind);

    RunValues& m_run;
    Seams m_seams;
    PanelSwitcher& m_switcher;
    std::array<ListPanel*, 3> m_panels{};
    std::array<QString, 3> m_countText; // the count part of each count label
    ListState m_state;
    QPixmap m_imy;
    QPixmap m_imn;
};

} // namespace velk
