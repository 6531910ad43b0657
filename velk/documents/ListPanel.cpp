/*
 * Builds one list's panel and keeps its rows. The constructor measures the header's text, lays a
 * fixed grid of controls under the headings and records the column order; after that the controls
 * are reused for each page. clearRows() empties and hides them and fillRow() fills and shows one,
 * so a row's visibility is the record of whether it holds a document, and filledRows(),
 * checkedFlowNumbers() and the keyboard handling all read it there. Clicks, Return and the Delete
 * key leave as signals with the row number, counted from 1; what they do is decided by the
 * receiver.
 */
#include "velk/documents/ListPanel.h"

#include "ui/WindowLook.h"
#include "velk/documents/ListAccessible.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace velk {

namespace {

// The control names of each list, as the three panels have always had them.
struct Names
{
    const char* panel;
    // From here to last the names are stems: element() adds the row number to each.
    const char* rowBox;
    const char* lch;
    const char* type;
    const char* title;
    const char* person;
    const char* urgency;
    const char* date;
    const char* icon;
    const char* last;
    const char* selectAll;
    const char* previous;
    const char* next;
    const char* count;
    const char* header;
    const char* hint;
    const char* deleteSelected;
    // Null where the list has no clear button; clearText is then not read.
    const char* clearAll;
    // This is also the layout: the blanks between the titles decide where the columns start, and
    // the constructor looks each title up in here. Changing a title or its spacing moves the
    // cells.
    const char* headerText;
    const char* clearText;
};

const Names& namesOf(ListKind kind)
{
    // Filled by position, so the strings must follow the order of the fields above.
    static const Names outbox{"Ffjx",
                              "Check2",
                              "Llch",
                              "Lgwlx",
                              "Lwjbt",
                              "Lsjr",
                              "Lhj",
                              "Lrq",
                              "Iyd",
                              "Lsm",
                              "Check1",
                              "Command10",
                              "Command11",
                              "Label9",
                              "Label10_1",
                              "Label15",
                              "Command8",
                              "Command9",
                              " 选中 流程号   公文类型                  文件标题                  收件人   "
                              "缓急       发件日期       已读  留言",
                              "清空发件箱"};
    static const Names inbox{"Fsjx",
                             "Check3",
                             "Llchy",
                             "Lgwlxy",
                             "Lwjbty",
                             "Lsjry",
                             "Lhjy",
                             "Lrqy",
                             "Iydy",
                             "Lsmy",
                             "Check4",
                             "Command13",
                             "Command12",
                             "Label11",
                             "Label10_2",
                             "Label16",
                             "Command15",
                             "Command14",
                             " 选中 流程号   公文类型                  文件标题                  发件人   "
                             "缓急       发件日期       已读  留言",
                             "清空收件箱"};
    // The only list with both sender and recipient and without a note column; its last column
    // holds the recipient.
    static const Names all{"Frame10",
                           "Chec3",
                           "Llchyg",
                           "Lgwlxyg",
                           "Lwjbtyg",
                           "Lsjryg",
                           "Lhjyg",
                           "Lrqyg",
                           "Iydyg",
                           "Lsmyg",
                           "Check5",
                           "Command21",
                           "Command25",
                           "Label18",
                           "Label10_3",
                           "Label17",
                           "Command17",
                           nullptr,
                           " 选中 流程号   公文类型                  文件标题                  发件人     "
                           "收件人    缓急     发件日期   已读",
                           nullptr};
    switch (kind) {
    case ListKind::Outbox:
        return outbox;
    case ListKind::Inbox:
        return inbox;
    case ListKind::All:
        break;
    }
    return all;
}

// These are twips in the panel's coordinates, turned into pixels by WindowLook::px. Row i starts
// at 600 + (i - 1) * 300, so row 3 starts at 1200.
constexpr int FirstRowTop = 600;
constexpr int RowHeight = 300;
const QColor Red(255, 0, 0);

QString element(const char* name, int i)
{
    // "Lwjbt" and 3 give "Lwjbt_3".
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i);
}

} // namespace

CellLabel::CellLabel(QWidget* parent, bool highlight) : QLabel(parent), m_highlight(highlight)
{
    // Without tracking, Qt sends moves only while a button is held, and a title would not turn red
    // under the pointer.
    setMouseTracking(highlight);
}

void CellLabel::mousePressEvent(QMouseEvent* event)
{
    // Assigned on each press, so a press of another button also cancels an earlier left one.
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void CellLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A click is a press and a release on the cell: pressing, dragging away and letting go does
    // nothing, as on a button.
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    // Emitted last, when the press is already forgotten: a slot may open a message box or reload
    // the list before it returns.
    if (click)
        Q_EMIT clicked();
}

void CellLabel::mouseMoveEvent(QMouseEvent* event)
{
    // The colour stays until the panel sees a move over its background and resets all titles.
    if (m_highlight)
        WindowLook::setTextColour(this, Red);
    // Taken here, so that the panel behind does not take it for a move over its background.
    event->accept();
}

void CellLabel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The same signal as a click, so keyboard and mouse share one path.
        Q_EMIT clicked();
        return;
    default:
        // Delete and the arrows are the row's and the panel's business.
        event->ignore();
    }
}

void CellLabel::paintEvent(QPaintEvent* event)
{
    // The text is drawn first, so that the frame lies on top of it.
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // Where the keyboard stands, drawn as the style draws any focus.
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = contentsRect();
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

ListPanel::ListPanel(ListKind kind, QWidget* parent) : QGroupBox(parent), m_kind(kind)
{
    // Comes before the row controls are made: Qt keeps the first interface it creates for an
    // object, so the factory has to be in place by then.
    installListAccessibility();
    const Names& n = namesOf(kind);
    setObjectName(QLatin1String(n.panel));
    resize(WindowLook::px(11850), WindowLook::px(6000));
    setMouseTracking(true);
    const bool admin = kind == ListKind::All;

    // The header and the ruled rows lie on a table of their own, which the screen reader reads as
    // rows and columns under the header's headings.
    m_table = new ListTable(this);
    m_table->setObjectName(QLatin1String(n.panel) + QStringLiteral("_rows"));
    // The height is a difference of two converted values, so the table's lower edge falls on the
    // converted end of the last row, whatever the rounding.
    m_table->setGeometry(WindowLook::px(60), WindowLook::px(240), WindowLook::px(11730),
                         WindowLook::px(FirstRowTop + Rows * RowHeight) - WindowLook::px(240));
    // Moves over its background are the panel's: they reset the titles' colours.
    m_table->setMouseTracking(true);
    // Positions below are given as the panel counts them, while the table's children need the
    // table's own. Both helpers read the table's position, so its geometry must be set first.
    const auto x = [this](int twips) { return WindowLook::px(twips) - m_table->x(); };
    const auto y = [this](int twips) { return WindowLook::px(twips) - m_table->y(); };

    header = new QLabel(QString::fromUtf8(n.headerText), m_table);
    header->setObjectName(QLatin1String(n.header));
    header->setAutoFillBackground(true);
    WindowLook::setBackground(header, QColor(128, 128, 255));
    header->setGeometry(0, 0, m_table->width(), WindowLook::px(300));

    // The header aligns its titles with blanks in a fixed-pitch face; each column starts where its
    // title stands, so the header and the rows always agree.
    QFont headerFont = WindowLook::cjkFont(QStringLiteral("新宋体"), 10);
    header->setFont(headerFont);
    const QString headerText = header->text();
    const QFontMetrics metrics(headerFont);
    const auto columnLeft = [&](const QString& heading) {
        // The width of all the text in front of the heading, up to its first occurrence. The
        // heading has to appear in the header text.
        return header->x() + metrics.horizontalAdvance(headerText.left(headerText.indexOf(heading)));
    };
    struct Cell
    {
        Column<CellLabel>* column;
        const char* name;
        QString heading;
    };
    const QString sender = QStringLiteral("发件人");
    const QString recipient = QStringLiteral("收件人");
    // Ties each label column to its name stem and heading. Two depend on the list: person is the
    // recipient in the outbox and the sender elsewhere, and last is the recipient in the
    // administrator's list and the note elsewhere.
    const QList<Cell> cells = {
        {&flowNumber, n.lch, QStringLiteral("流程号")},
        {&type, n.type, QStringLiteral("公文类型")},
        {&title, n.title, QStringLiteral("文件标题")},
        {&person, n.person, kind == ListKind::Outbox ? recipient : sender},
        {&urgency, n.urgency, QStringLiteral("缓急")},
        {&date, n.date, QStringLiteral("发件日期")},
        {&last, n.last, admin ? recipient : QStringLiteral("留言")},
    };
    // The columns as the header names them, left to right; the row's box comes first.
    QList<std::pair<int, std::pair<QString, Column<CellLabel>*>>> byPlace = {
        {-1, {QStringLiteral("选中"), nullptr}},
        {columnLeft(QStringLiteral("已读")), {QStringLiteral("已读"), &icon}}};
    for (const Cell& c : cells)
        byPlace.append({columnLeft(c.heading), {c.heading, c.column}});
    // Sorted by the measured left edge; the -1 keeps the box in front. The order differs between
    // lists: last comes after the read icon in the inbox and outbox, but before the urgency in the
    // administrator's list.
    std::sort(byPlace.begin(), byPlace.end());
    for (int c = 0; c < Columns; ++c) {
        m_headings << byPlace.at(c).second.first;
        // Runs in step with m_headings. The box's entry stays null, and cell() takes that null to
        // mean the row's box.
        m_order[c] = byPlace.at(c).second.second;
    }
    // The table's right edge closes the last column.
    QList<int> starts = {columnLeft(QStringLiteral("已读")), m_table->width()};
    for (const Cell& c : cells)
        starts << columnLeft(c.heading);
    std::sort(starts.begin(), starts.end());
    // A cell runs up to the next column's start.
    const auto widthFrom = [&starts](int left) {
        // Looks for the first start strictly beyond left, so a cell that was moved right still
        // ends at its neighbour. With starts 100 and 180, a left of 100 gives 76 and a left of 110
        // gives 66, 4 pixels being kept free.
        const auto next = std::upper_bound(starts.begin(), starts.end(), left);
        return (next == starts.end() ? left + 40 : *next) - left - 4;
    };
    // The read icon stands under its heading. A full date needs its room even where the header
    // leaves little: it may start in the blanks after the urgency, and it is drawn smaller only
    // where even that is not enough, so it never reaches into the read column.
    const QString fullDate = QStringLiteral("0000-00-00 00:00:00");
    // Centres the 14-pixel icon: under a heading 28 pixels wide it starts 7 pixels in.
    const int iconLeft =
        columnLeft(QStringLiteral("已读")) + (metrics.horizontalAdvance(QStringLiteral("已读")) - 14) / 2;
    const int urgencyLeft = columnLeft(QStringLiteral("缓急"));
    // Measured in the panel's font, which the urgency cells use, and not in the header's.
    const int urgencyEnd = urgencyLeft + QFontMetrics(font()).horizontalAdvance(QStringLiteral("加急")) + 6;
    const int dateRight = iconLeft - 4;
    int dateLeft = columnLeft(QStringLiteral("发件日期"));
    const int dateNeeded = QFontMetrics(font()).horizontalAdvance(fullDate) + 6;
    // If the date's room is 500 to 600 and it needs 130, it would start at 470; with the urgency
    // text ending at 480 it starts there, and the 120 left are met by the smaller font below.
    if (dateRight - dateLeft < dateNeeded)
        dateLeft = qMax(urgencyEnd, dateRight - dateNeeded);
    const int dateWidth = dateRight - dateLeft;
    QFont dateFont = font();
    // Half a point at a time, and no further once the size is 6 or less, so the loop ends even
    // when the text still does not fit.
    while (QFontMetrics(dateFont).horizontalAdvance(fullDate) + 2 > dateWidth && dateFont.pointSizeF() > 6)
        dateFont.setPointSizeF(dateFont.pointSizeF() - 0.5);
    // The keys reach what a click opens: the titles and the note markers, where they do anything.
    const bool opens = !admin;
    for (int i = 1; i <= Rows; ++i) {
        const int top = FirstRowTop + (i - 1) * RowHeight;
        auto* rule = new QFrame(m_table);
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Plain);
        // The rule takes the lowest 15 twips of the row.
        rule->setGeometry(0, y(top + RowHeight - 15), m_table->width(), WindowLook::px(15));
        // Puts the line beneath the controls of the row.
        rule->lower();

        // The order of creation is also Qt's default Tab order: the box, the title, the note
        // marker, then the next row.
        rowBox[i] = new RowBox(m_table);
        rowBox[i]->setObjectName(element(n.rowBox, i));
        rowBox[i]->setGeometry(x(150), y(top + 30), WindowLook::px(255), WindowLook::px(240));
        for (const Cell& c : cells) {
            // Only titles change colour under the pointer.
            auto* label = new CellLabel(m_table, c.column == &title);
            label->setObjectName(element(c.name, i));
            // Note markers start without focus as well; fillRow() gives it to those that have a
            // note.
            label->setFocusPolicy(opens && c.column == &title ? Qt::StrongFocus : Qt::NoFocus);
            int left = c.column == &date ? dateLeft : columnLeft(c.heading);
            if (c.column == &last && !admin)
                left = qMax(left, iconLeft + 14 + 6); // the note marker stays right of the icon
            int cellWidth = widthFrom(left);
            if (c.column == &date) {
                // The date's place and width were settled above, so the general width up to the
                // next heading is overridden.
                cellWidth = dateWidth;
                label->setFont(dateFont);
            } else if (c.column == &urgency) {
                // The date may have been moved left into this column's blanks, so the urgency has
                // to end 2 pixels before it.
                cellWidth = qMin(cellWidth, dateLeft - left - 2);
            }
            label->setGeometry(left, y(top + 30), cellWidth, WindowLook::px(240));
            (*c.column)[i] = label;
        }
        WindowLook::setTextColour(last[i], Red);
        icon[i] = new CellLabel(m_table, false);
        icon[i]->setObjectName(element(n.icon, i));
        // The size in points that DocumentLists::drawPicture() draws.
        icon[i]->setGeometry(iconLeft, y(top + 30) + 1, 14, 14);
        // The row number is bound once, since the labels stay and only their contents change. Both
        // signals are sent in every list; DocumentLists does not connect them for the
        // administrator's.
        connect(title[i], &CellLabel::clicked, this, [this, i] { Q_EMIT titleClicked(i); });
        connect(last[i], &CellLabel::clicked, this, [this, i] { Q_EMIT lastClicked(i); });
    }

    const int bottom = FirstRowTop + Rows * RowHeight + 60;
    selectAll = new QCheckBox(QStringLiteral("选中本页所有公文"), this);
    selectAll->setObjectName(QLatin1String(n.selectAll));
    WindowLook::setGeometry(selectAll, 150, bottom, 2200, 300);
    previous = new QPushButton(QStringLiteral("上一页"), this);
    previous->setObjectName(QLatin1String(n.previous));
    WindowLook::setGeometry(previous, 2500, bottom, 900, 330);
    next = new QPushButton(QStringLiteral("下一页"), this);
    next->setObjectName(QLatin1String(n.next));
    WindowLook::setGeometry(next, 3500, bottom, 900, 330);
    count = new QLabel(this);
    count->setObjectName(QLatin1String(n.count));
    WindowLook::setGeometry(count, 4560, bottom + 30, 3600, 300);
    deleteSelected = new QPushButton(QStringLiteral("删除选定的公文"), this);
    deleteSelected->setObjectName(QLatin1String(n.deleteSelected));
    WindowLook::setGeometry(deleteSelected, 8300, bottom, 1700, 330);
    // Made only where the list has a name for it; DocumentLists tests clearAll before connecting
    // it.
    if (n.clearAll) {
        clearAll = new QPushButton(QString::fromUtf8(n.clearText), this);
        clearAll->setObjectName(QLatin1String(n.clearAll));
        WindowLook::setGeometry(clearAll, 10100, bottom, 1500, 330);
    }
    auto* hint = new QLabel(this);
    hint->setObjectName(QLatin1String(n.hint));
    hint->setText(
        admin
            ? QStringLiteral("小提示：本功能只为管理员删除过于陈旧的文件时使用,以便减少数据库空间(慎用)。")
            : QStringLiteral("小提示：单击对应的文件标题可打开并保留文件到默认文件夹；单击留言可查看留言。"));
    if (admin)
        WindowLook::setTextColour(hint, Red);
    WindowLook::setGeometry(hint, 150, bottom + 420, 11500, 300);

    // Stands at the end because it touches every row control, and leaves the panel with no filled
    // rows.
    clearRows();
}

void ListPanel::clearRows()
{
    for (int i = 1; i <= Rows; ++i) {
        // Unticked as well as hidden, since the same box serves the next document shown in this
        // row.
        rowBox[i]->setChecked(false);
        rowBox[i]->hide();
        for (Column<CellLabel>* column : {&flowNumber, &type, &title, &person, &urgency, &date, &last}) {
            (*column)[i]->clear();
            (*column)[i]->hide();
        }
        icon[i]->clear();
        // A name set by hand outlives the contents, so it is emptied too, or a reused row could be
        // announced with the last document's name.
        icon[i]->setAccessibleName(QString());
        icon[i]->hide();
        rowBox[i]->setAccessibleName(QString());
    }
    resetTitleColours();
}

void ListPanel::fillRow(int i, const ListRow& row, const QPixmap& readIcon)
{
    // Rows have to be filled from 1 upwards without a gap, because filledRows() stops at the first
    // hidden box.
    flowNumber[i]->setText(QString::number(row.flowNumber));
    type[i]->setText(row.type);
    title[i]->setText(row.title);
    person[i]->setText(row.person);
    urgency[i]->setText(row.urgency);
    date[i]->setText(row.sentAt);
    last[i]->setText(row.last);
    // A note marker takes the focus only where it has a note to show.
    if (m_kind != ListKind::All)
        last[i]->setFocusPolicy(row.last.trimmed().isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    setReadIcon(i, readIcon, row.read);
    // The box is spoken by the document it selects.
    rowBox[i]->setAccessibleName(row.title);
    // Shown only after the contents are set; from here on the row counts as filled.
    rowBox[i]->show();
    for (Column<CellLabel>* column : {&flowNumber, &type, &title, &person, &urgency, &date, &last})
        (*column)[i]->show();
    icon[i]->show();
}

void ListPanel::setReadIcon(int i, const QPixmap& picture, bool read)
{
    icon[i]->setPixmap(picture);
    // The icon has no text, so its state is spoken through this name. Picture and name change
    // together, also when DocumentLists marks a row read after opening it.
    icon[i]->setAccessibleName(read ? QStringLiteral("已读") : QStringLiteral("未读"));
    icon[i]->setToolTip(icon[i]->accessibleName());
}

int ListPanel::filledRows() const
{
    int filled = 0;
    // Visibility is asked relative to the panel, so the count holds while the panel itself is
    // hidden. On a full page the first test ends the loop before a row past the last is read.
    while (filled < Rows && rowBox[filled + 1]->isVisibleTo(this))
        ++filled;
    return filled;
}

QWidget* ListPanel::cell(int row, int column) const
{
    if (row < 1 || row > Rows || column < 0 || column >= Columns)
        return nullptr;
    const Column<CellLabel>* labels = m_order[column];
    // A null column stands for the row's box.
    return labels ? static_cast<QWidget*>((*labels)[row]) : rowBox[row];
}

std::pair<int, int> ListPanel::placeOf(const QWidget* widget) const
{
    // Searches through cell(), so that both share one column order. Row 0 in the answer means not
    // found, for a null widget too.
    for (int i = 1; i <= Rows; ++i)
        for (int c = 0; c < Columns; ++c)
            if (cell(i, c) == widget)
                return {i, c};
    return {0, 0};
}

void ListPanel::focusRow(int row)
{
    // Begins at the asked row or the last filled one and goes upwards: with row 5 of 5 deleted, it
    // begins at row 4. Within a row the first control that takes the Tab focus gets it.
    for (int i = qMin(row, filledRows()); i >= 1; --i) {
        for (int c = 0; c < Columns; ++c) {
            QWidget* w = cell(i, c);
            if (w->focusPolicy() & Qt::TabFocus) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    // Reached when no filled row could take the focus, as on an empty list.
    selectAll->setFocus(Qt::OtherFocusReason);
}

void ListPanel::keyPressEvent(QKeyEvent* event)
{
    // The key may come from a button below the rows; row 0 then leaves it to the base class.
    const auto [row, column] = placeOf(QApplication::focusWidget());
    if (row == 0) {
        QGroupBox::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Delete:
        Q_EMIT deleteRowRequested(row);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Up and down stay in the column, from row to row.
        const int to = row + (event->key() == Qt::Key_Up ? -1 : 1);
        // The range is tested before cell() is used, as that returns null outside the grid. At the
        // first and last row, or where the neighbour takes no focus, such as a row without a note,
        // the focus stays put and the key is used up.
        if (to >= 1 && to <= filledRows() && (cell(to, column)->focusPolicy() & Qt::TabFocus))
            cell(to, column)->setFocus(Qt::OtherFocusReason);
        return;
    }
    default:
        QGroupBox::keyPressEvent(event);
    }
}

void ListPanel::resetTitleColours()
{
    for (int i = 1; i <= Rows; ++i)
        WindowLook::setTextColour(title[i], palette().color(QPalette::ButtonText));
}

QList<int> ListPanel::checkedFlowNumbers() const
{
    QList<int> numbers;
    // Only ticked rows that are also shown count, in order from the top; the numbers are read back
    // from the labels.
    for (int i = 1; i <= Rows; ++i)
        if (rowBox[i]->isChecked() && rowBox[i]->isVisibleTo(const_cast<ListPanel*>(this)))
            numbers << flowNumber[i]->text().trimmed().toInt();
    return numbers;
}

void ListPanel::setVisibleRowsChecked(bool checked)
{
    // Hidden rows are passed over, so no tick is left on a row without a document.
    for (int i = 1; i <= Rows; ++i)
        if (rowBox[i]->isVisibleTo(this))
            rowBox[i]->setChecked(checked);
}

void ListPanel::mouseMoveEvent(QMouseEvent* event)
{
    // Over the panel's own background, never over its cells: every title back to its colour.
    resetTitleColours();
    QGroupBox::mouseMoveEvent(event);
}

} // namespace velk
