/*
 * Runs the three paged document lists: a panel's signals arrive here with the list's kind bound
 * in, and each handler turns them into a call on Documents and a fresh view of the panel. show()
 * goes to page 1, load() clears and fills the rows, and appendPageText() then completes the count
 * label; that order matters, since load() sets both the count the page total is worked out from
 * and the first part of the label. One ListState serves all three lists, so it describes the one
 * shown last. Row actions read the flow number back from the row's label, and a finished delete or
 * clear comes back through show().
 */
#include "velk/documents/DocumentLists.h"

#include "core/Documents.h"
#include "ui/PanelSwitcher.h"
#include "ui/TransferProgress.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace velk {

// The pixmap is sized in device pixels and then told its scale, so the painter below keeps working
// in 14 × 14 points. At scale 1.5 that is 21 pixels, which count as 14 points again.
QPixmap DocumentLists::drawPicture(bool read, qreal scale)
{
    // 14 × 14: an opened sheet for read, a closed envelope for unread; drawn at the screen's own
    // scale, so that they stay sharp where one point is several pixels.
    QPixmap pixmap(qRound(14 * scale), qRound(14 * scale));
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap's contents are undefined, so it is cleared before the parts outside the shape
    // can show.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, scale > 1);
    p.setPen(QPen(QColor(0, 0, 128), 1));
    if (read) {
        p.setBrush(Qt::white);
        // Half-point coordinates centre the one-point pen on a whole point: an edge at x = 2.5
        // covers 2 to 3.
        p.drawRect(QRectF(2.5, 1.5, 9, 11));
        p.drawLine(QPointF(4, 4.5), QPointF(9.5, 4.5));
        p.drawLine(QPointF(4, 7.5), QPointF(9.5, 7.5));
    } else {
        p.setBrush(QColor(255, 220, 0));
        p.drawRect(QRectF(1.5, 3.5, 11, 8));
        p.drawLine(QPointF(1.5, 3.5), QPointF(7, 8.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(7, 8.5));
    }
    return pixmap;
}

namespace {

// Ends in a comma on purpose: remove() and clearAll() each append their own closing question.
const QString WithdrawQuestion =
    QStringLiteral("发件箱中的文件收件人阅读后会自动删除,发件箱中的未读文件表示收件人还未阅读,");

// What a delete or a clear that failed says: a full disk has words of its own.
Message removeFailed(ErrorKind kind)
{
    return kind == ErrorKind::DiskFull ? diskFull() : listConnectionFailed();
}

} // namespace

// The pictures are drawn here at the application's scale, so the QApplication must exist first.
// Panels and this object alike are children of area, which deletes them.
DocumentLists::DocumentLists(RunValues& run, Seams seams, PanelSwitcher& panels, QWidget* area)
    : QObject(area), m_run(run), m_seams(seams), m_switcher(panels),
      m_imy(drawPicture(true, qApp->devicePixelRatio())), m_imn(drawPicture(false, qApp->devicePixelRatio()))
{
    for (const ListKind kind : {ListKind::Outbox, ListKind::Inbox, ListKind::All}) {
        auto* p = new ListPanel(kind, area);
        p->hide();
        // The kind is the index into both arrays of three, so the values of ListKind have to stay
        // within 0 to 2.
        m_panels[int(kind)] = p;
        connect(p->previous, &QPushButton::clicked, this, [this, kind] { previous(kind); });
        connect(p->next, &QPushButton::clicked, this, [this, kind] { next(kind); });
        // Connected to clicked, not toggled: load() unticks the box by code, and that must not run
        // selectAll().
        connect(p->selectAll, &QCheckBox::clicked, this, [this, kind] { selectAll(kind); });
        connect(p->deleteSelected, &QPushButton::clicked, this, [this, kind] { deleteSelected(kind); });
        connect(p, &ListPanel::deleteRowRequested, this, [this, kind](int row) { deleteRow(kind, row); });
        if (p->clearAll)
            connect(p->clearAll, &QPushButton::clicked, this, [this, kind] { clearAll(kind); });
        // The administrator's list only shows: its cells open nothing.
        if (kind != ListKind::All) {
            connect(p, &ListPanel::titleClicked, this, [this, kind](int row) { openTitle(kind, row); });
            connect(p, &ListPanel::lastClicked, this, [this, kind](int row) { showNote(kind, row); });
        }
    }
}

int DocumentLists::pageCount() const
{
    // Full pages before the last row, plus one. PageSize rows give floor((PageSize - 1) /
    // PageSize) + 1 = 1, one row more gives 2, and an empty list gives floor(-1 / PageSize) + 1 =
    // 0.
    return int(std::floor((m_state.zjzs1 - 1) / double(PageSize))) + 1;
}

void DocumentLists::appendPageText(ListKind kind)
{
    // Built from the stored count part and not from the label's own text, so that repeated calls
    // do not pile up page texts.
    panel(kind)->count->setText(m_countText[int(kind)] +
                                QStringLiteral(" 第%1页，共%2页").arg(m_state.zjaaa).arg(pageCount()));
}

void DocumentLists::load(ListKind kind, int page)
{
    ListPanel* p = panel(kind);
    // The box and tfyn are reset together: selectAll() flips tfyn without looking at the box, so
    // the two have to start out equal.
    p->selectAll->setChecked(false);
    m_state.tfyn = false;
    p->clearRows();

    ListPage loaded;
    const Status status = Documents::loadPage(m_run, kind, page, loaded);
    // The count is optional. Without one the earlier numbers stay, and with them the page total.
    if (loaded.count) {
        m_state.dddd = *loaded.count;
        m_state.zjzs1 = *loaded.count;
    }
    // Loaded rows count from 0, the panel's from 1. This runs before the status is checked, so
    // rows that arrived ahead of a failure are still shown.
    for (int i = 0; i < loaded.rows.size(); ++i)
        p->fillRow(i + 1, loaded.rows.at(i), readPicture(loaded.rows.at(i).read));
    if (!status) {
        // The count text stays as the last good load left it.
        m_seams.messages.show(p->window(), listConnectionFailed());
        return;
    }
    m_countText[int(kind)] = QStringLiteral("共 %1 条消息").arg(m_state.dddd);
    p->count->setText(m_countText[int(kind)]);
}

void DocumentLists::show(ListKind kind)
{
    m_switcher.show(panel(kind));
    m_state.tfyn = false;
    panel(kind)->selectAll->setChecked(false);
    // The page is set before load(), which takes it as an argument and leaves zjaaa alone, and
    // before appendPageText(), which prints it.
    m_state.zjaaa = 1;
    load(kind, m_state.zjaaa);
    appendPageText(kind);
}

void DocumentLists::previous(ListKind kind)
{
    // Zero here means that all rows fit on one page. An empty list gives -1 and would pass as
    // having more, which is why the count is tested first.
    const bool morePages = int(std::floor((m_state.zjzs1 - 1) / double(PageSize))) != 0;
    if (m_state.zjzs1 < 1 || !morePages || m_state.zjaaa == 1)
        return;
    --m_state.zjaaa;
    load(kind, m_state.zjaaa);
    appendPageText(kind);
}

void DocumentLists::next(ListKind kind)
{
    // On the last page the page total equals the current page and the click does nothing.
    if (m_state.zjzs1 < 1 || pageCount() == m_state.zjaaa)
        return;
    ++m_state.zjaaa;
    load(kind, m_state.zjaaa);
    appendPageText(kind);
}

void DocumentLists::selectAll(ListKind kind)
{
    // Works on the rows of the loaded page only; turning the page clears the choice again through
    // load().
    m_state.tfyn = !m_state.tfyn;
    panel(kind)->setVisibleRowsChecked(m_state.tfyn);
}

Message DocumentLists::openFailed(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::DocumentMissing:
        return {QStringLiteral("该公文已被删除 ！ "), Titles::Error, MessageStyle::Stop};
    case ErrorKind::BadName:
        return {QStringLiteral("文件标题不是有效的文件名，无法保存 ！ "), Titles::Error, MessageStyle::Stop};
    case ErrorKind::CannotWrite:
        return {QStringLiteral("无法把文件保存到存储目录 ！ "), Titles::Error, MessageStyle::Stop};
    case ErrorKind::DiskFull:
        return diskFull();
    default:
        break;
    }
    return listConnectionFailed();
}

void DocumentLists::openTitle(ListKind kind, int row)
{
    ListPanel* p = panel(kind);
    // The labels hold the row's data; no list of loaded rows is kept beside them.
    const int flowNumber = p->flowNumber[row]->text().trimmed().toInt();
    TransferProgress progress(p->window(), QStringLiteral("正在打开公文"));
    const Result<QString> opened =
        kind == ListKind::Inbox
            ? Documents::openReceived(m_run, flowNumber, p->title[row]->text(), progress.callback())
            : Documents::openSent(m_run, flowNumber, p->title[row]->text(), progress.callback());
    // The progress is ended before a message or the opened file comes up.
    progress.finish();
    if (!opened) {
        m_seams.messages.show(p->window(), openFailed(opened.kind()));
        return;
    }
    // Only a received document turns read by being opened here. The row is changed in place, so
    // the page and the ticked boxes stay as they are.
    if (kind == ListKind::Inbox)
        p->setReadIcon(row, m_imy, true);
    m_seams.shell.openFile(opened.value());
}

void DocumentLists::showNote(ListKind kind, int row)
{
    // The marker's label reports a click even when it is blank, so a row without a note is turned
    // away here.
    ListPanel* p = panel(kind);
    if (p->last[row]->text().trimmed().isEmpty())
        return;
    const Result<QString> text = Documents::note(m_run, p->flowNumber[row]->text().trimmed().toInt());
    if (!text) {
        m_seams.messages.show(p->window(), openFailed(text.kind()));
        return;
    }
    m_seams.messages.show(p->window(), {text.value(), QStringLiteral("留言"), MessageStyle::Information});
}

void DocumentLists::deleteSelected(ListKind kind)
{
    remove(kind, panel(kind)->checkedFlowNumbers());
}

void DocumentLists::deleteRow(ListKind kind, int row)
{
    ListPanel* p = panel(kind);
    // Checked before the label is indexed: rows run from 1 to the last filled one.
    if (row < 1 || row > p->filledRows())
        return;
    remove(kind, {p->flowNumber[row]->text().trimmed().toInt()});
    // The keyboard stays where it was: on the row that took the deleted one's place.
    if (p->isVisible())
        p->focusRow(row);
}

// Shared by the delete button and the Delete key. The outbox withdraws what was sent, and asks
// first; the other lists go straight to Documents::remove. Answering no returns early and leaves
// page and ticks untouched.
void DocumentLists::remove(ListKind kind, const QList<int>& chosen)
{
    ListPanel* p = panel(kind);
    Status done;
    if (kind == ListKind::Outbox) {
        if (chosen.isEmpty())
            return;
        if (m_seams.messages.show(p->window(),
                                  {WithdrawQuestion + QStringLiteral("确定要删除选中的文件吗？ "),
                                   Titles::Attention, MessageStyle::YesNo}) != MessageBoxes::Answer::Yes)
            return;
        done = Documents::withdraw(m_run, chosen);
    } else {
        done = Documents::remove(m_run, chosen);
    }
    if (!done)
        m_seams.messages.show(p->window(), removeFailed(done.kind()));
    // Also after a failure, so that the panel shows what the database holds now. The list is back
    // on page 1 with nothing ticked.
    show(kind);
}

void DocumentLists::clearAll(ListKind kind)
{
    ListPanel* p = panel(kind);
    Status done;
    if (kind == ListKind::Outbox) {
        if (m_seams.messages.show(p->window(),
                                  {WithdrawQuestion + QStringLiteral("确定要删除发件箱中的全部文件吗？ "),
                                   Titles::Attention, MessageStyle::YesNo}) != MessageBoxes::Answer::Yes)
            return;
        done = Documents::withdrawAll(m_run);
    } else {
        // The administrator's panel has no clear button, so this branch serves the inbox.
        // Declining skips the clearing but still goes on to show(), which returns to page 1;
        // declining in the outbox returns at once.
        if (m_seams.messages.show(p->window(), {QStringLiteral("确定要删除收件箱中的全部文件吗？ "),
                                                Titles::Attention, MessageStyle::YesNo}) ==
            MessageBoxes::Answer::Yes)
            done = Documents::clearInbox(m_run);
    }
    if (!done)
        m_seams.messages.show(p->window(), removeFailed(done.kind()));
    show(kind);
}

} // namespace velk
