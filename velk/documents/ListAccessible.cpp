/*
 * Presents the rows of a ListPanel to assistive technology as a table. Qt asks listFactory() for
 * an interface: a ListTable gets a TableAccessible, which makes its own HeadingAccessible objects,
 * and the row controls inside it get a CellAccessible each. None of them copies row data; they ask
 * the panel through filledRows(), cell() and placeOf() at each call, so a newly loaded page needs
 * no update here. The panel counts rows from 1, the table interface from 0, and in the object tree
 * the headings stand before the first row.
 */
#include "velk/documents/ListAccessible.h"

#include "velk/documents/ListPanel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <array>

namespace velk {

namespace {

// Relies on the ListTable being a direct child of its ListPanel. With a widget put between them
// this gives null, and the table would read as having no rows.
ListPanel* panelOf(const QWidget* rows)
{
    return rows ? qobject_cast<ListPanel*>(rows->parentWidget()) : nullptr;
}

// A column's heading, a cell of the table without a widget of its own.
class HeadingAccessible final : public QAccessibleInterface
{
public:
    HeadingAccessible(ListTable* rows, int column) : m_rows(rows), m_column(column) {}

    // The pointer turns null when the table is destroyed, and panelOf() passes null on, so text()
    // and rect() then answer with empty values.
    bool isValid() const override { return m_rows && panelOf(m_rows); }
    // A heading has no object behind it, so the table has to recognise it by its interface
    // pointer.
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_rows); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        const ListPanel* panel = panelOf(m_rows);
        return t == QAccessible::Name && panel ? panel->headings().value(m_column) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        // Its share of the header's width, where the screen reader shows it.
        const ListPanel* panel = panelOf(m_rows);
        if (!panel)
            return {};
        // The header is one label, so its width is split evenly: with 900 pixels and nine columns,
        // column 2 runs from 200 to 299. These shares are not the positions of the cells below.
        const QRect header(panel->header->mapToGlobal(QPoint(0, 0)), panel->header->size());
        const int width = header.width() / ListPanel::Columns;
        return {header.x() + m_column * width, header.y(), width, header.height()};
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<ListTable> m_rows;
    int m_column;
};

// The rows under the header as a table: the headings first, then the filled rows' controls.
class TableAccessible final : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    // Headings have no QObject by which Qt could find or create them, so they are registered by
    // hand and kept by their ids.
    explicit TableAccessible(ListTable* rows) : QAccessibleWidget(rows, QAccessible::Table)
    {
        for (int c = 0; c < ListPanel::Columns; ++c)
            m_headings[c] = QAccessible::registerAccessibleInterface(new HeadingAccessible(rows, c));
    }
    ~TableAccessible() override
    {
        // Deleting by id also takes the heading out of Qt's register; the table made these entries
        // and so has to remove them.
        for (const QAccessible::Id id : m_headings)
            QAccessible::deleteAccessibleInterface(id);
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast picks the table base before the pointer becomes a void*. With two bases their
        // addresses can differ, and the caller reads the result as a QAccessibleTableInterface.
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    ListPanel* panel() const { return panelOf(widget()); }
    QAccessibleInterface* heading(int column) const
    {
        // Out-of-range columns give null, among them the -1 that a cell without a panel reports as
        // its column.
        return column >= 0 && column < ListPanel::Columns
                   ? QAccessible::accessibleInterface(m_headings[column])
                   : nullptr;
    }

    // The object tree.
    int childCount() const override { return ListPanel::Columns * (1 + rowCount()); }
    QAccessibleInterface* child(int index) const override
    {
        // Indices run through the headings first and then row by row. With nine columns, index 20
        // becomes 11 after the headings, which is row 1, column 2, counted from 0. A negative
        // index ends in heading() and gives null.
        if (index < ListPanel::Columns)
            return heading(index);
        index -= ListPanel::Columns;
        return cellAt(index / ListPanel::Columns, index % ListPanel::Columns);
    }
    // The reverse of child(): the control in the panel's row 2, column 2 gives 9 * 2 + 2 = 20 with
    // nine columns. The two must change together.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int c = 0; c < ListPanel::Columns; ++c)
            if (heading(c) == child)
                return c;
        const ListPanel* p = panel();
        // The type is tested before the static_cast below, since an interface may stand for an
        // object that is no widget.
        if (!p || !child || !child->object() || !child->object()->isWidgetType())
            return -1;
        const auto [row, column] = p->placeOf(static_cast<QWidget*>(child->object()));
        // placeOf() answers row 0 for a widget it does not know, and rows past the last filled one
        // are hidden; neither counts as a child.
        if (row < 1 || row > rowCount())
            return -1;
        return ListPanel::Columns * row + column;
    }

    // The table.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        const ListPanel* p = panel();
        // Limited to the filled rows: the panel has controls for the empty ones too, only hidden.
        // An unknown column is caught by cell(), which returns null.
        if (!p || row < 0 || row >= rowCount())
            return nullptr;
        QWidget* control = p->cell(row + 1, column);
        return control ? QAccessible::queryAccessibleInterface(control) : nullptr;
    }
    // The table reports no selection, here and in the functions below. Choosing a row means
    // ticking its box, and that is told by the box's own state.
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString columnDescription(int column) const override
    {
        const ListPanel* p = panel();
        return p ? p->headings().value(column) : QString();
    }
    int columnCount() const override { return ListPanel::Columns; }
    QString rowDescription(int) const override { return {}; }
    int rowCount() const override
    {
        const ListPanel* p = panel();
        return p ? p->filledRows() : 0;
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Nothing to refresh: only the headings are stored, and they are fixed once the panel is
    // built.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    std::array<QAccessible::Id, ListPanel::Columns> m_headings{};
};

// A row's control as a cell of the table: spoken by its own name under its column's heading; a
// title or a note marker can be pressed, a row's box toggled.
class CellAccessible final : public QAccessibleWidget, public QAccessibleTableCellInterface
{
public:
    CellAccessible(QWidget* control, QAccessible::Role role) : QAccessibleWidget(control, role) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        // A set name goes first: a row's box carries its document's title, and the read icon is a
        // picture with no text to fall back on. Plain labels speak their text.
        if (t == QAccessible::Name) {
            if (!widget()->accessibleName().isEmpty())
                return widget()->accessibleName();
            if (const auto* label = qobject_cast<const QLabel*>(widget()))
                return label->text();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The generic widget state says nothing about ticks, so they are added here.
        if (const auto* box = qobject_cast<const QCheckBox*>(widget())) {
            s.checkable = true;
            s.checked = box->isChecked();
        }
        return s;
    }
    QStringList actionNames() const override
    {
        // The own action is put first in the list. Press is offered only where the cell can take
        // the Tab focus, so a note marker without a note and the administrator's titles do not
        // offer it.
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<const QCheckBox*>(widget()))
            names.prepend(toggleAction());
        else if (widget()->focusPolicy() & Qt::TabFocus)
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override
    {
        // click() takes the same path as the mouse, signals included, where setChecked() would
        // only change the tick.
        if (auto* box = qobject_cast<QCheckBox*>(widget()); box && action == toggleAction())
            box->click();
        else if (auto* cell = qobject_cast<CellLabel*>(widget()); cell && action == pressAction())
            cell->activate();
        else
            QAccessibleWidget::doAction(action);
    }

    // The cell.
    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        // The heading is asked from the table's own interface, so it is the same pointer that
        // child() hands out. Without a table or a known column the list is empty.
        const auto* t = tableOf();
        QAccessibleInterface* h = t ? t->heading(columnIndex()) : nullptr;
        return h ? QList<QAccessibleInterface*>{h} : QList<QAccessibleInterface*>{};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override
    {
        const ListPanel* p = panelOf(widget()->parentWidget());
        return p ? p->placeOf(widget()).second : -1;
    }
    int rowIndex() const override
    {
        const ListPanel* p = panelOf(widget()->parentWidget());
        // From the panel's count to the table's: its row 1 is row 0 here, and a widget it does not
        // know gives 0 - 1 = -1.
        return p ? p->placeOf(widget()).first - 1 : -1;
    }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override
    {
        return QAccessible::queryAccessibleInterface(widget()->parentWidget());
    }

private:
    // A checked cast, since Qt may hand back an interface of another type, or none.
    TableAccessible* tableOf() const { return dynamic_cast<TableAccessible*>(table()); }
};

QAccessibleInterface* listFactory(const QString&, QObject* object)
{
    // Asked first, because a ListTable is the container and not a cell. Null leaves the object to
    // Qt's other factories.
    if (auto* rows = qobject_cast<ListTable*>(object))
        return new TableAccessible(rows);
    auto* widget = qobject_cast<QWidget*>(object);
    // CellAccessible finds its panel and headings through its parent, so a box or label outside a
    // ListTable is not taken.
    if (!widget || !qobject_cast<ListTable*>(widget->parentWidget()))
        return nullptr;
    if (qobject_cast<RowBox*>(object))
        return new CellAccessible(widget, QAccessible::CheckBox);
    if (qobject_cast<CellLabel*>(object))
        return new CellAccessible(widget, QAccessible::Cell);
    return nullptr;
}

} // namespace

void installListAccessibility()
{
    // Each ListPanel constructor calls this; the static's initialiser runs on the first call only.
    static const bool installed = [] {
        QAccessible::installFactory(listFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace velk
