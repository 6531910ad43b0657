#pragma once

#include "core/Documents.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include <array>

class QPushButton;

namespace velk {

// A cell that answers a click (on release, inside it) and, once it takes the focus, Enter or Space;
// titles turn red under the mouse.
class CellLabel final : public QLabel
{
    Q_OBJECT

public:
    CellLabel(QWidget* parent, bool highlight);

    // What a click does: for the screen reader's action and the keys.
    void activate() { Q_EMIT clicked(); }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_highlight;
    bool m_pressed = false;
};

// A row's check box; a class of its own so that the screen reader sees it as a cell of its row.
class RowBox final : public QCheckBox
{
    Q_OBJECT

public:
    using QCheckBox::QCheckBox;
};

// The ruled rows under their header: what the screen reader reads as a table.
class ListTable final : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};

// One list panel: fifteen ruled rows of a check box, seven cells and a read icon, with the header,
// the select-all box, the paging buttons, the count label and the list's own buttons.
class ListPanel final : public QGroupBox
{
    Q_OBJECT

public:
    static constexpr int Rows = 15;
    template <typename T> using Column = std::array<T*, Rows + 1>; // element 0 unused, as in 1..15

    // Columns in the order of the header's headings.
    static constexpr int Columns = 9;

    ListPanel(ListKind kind, QWidget* parent);

    ListKind kind() const { return m_kind; }

    // Clears every row: boxes unchecked, texts empty, titles in the default colour, all hidden.
    void clearRows();
    void fillRow(int i, const ListRow& row, const QPixmap& readIcon);
    void resetTitleColours();
    // The read icon of a row and what it says: 已读 or 未读.
    void setReadIcon(int i, const QPixmap& picture, bool read);
    // Flow numbers of the rows whose box is checked and visible, top to bottom.
    QList<int> checkedFlowNumbers() const;
    // Checks (or unchecks) every visible row box.
    void setVisibleRowsChecked(bool checked);
    // The rows now filled, from the top.
    int filledRows() const;
    // The control of a row (1..15) in a column (0..8), as the header orders them.
    QWidget* cell(int row, int column) const;
    // The row (1..15) and column of a row's control; row 0 for anything else.
    std::pair<int, int> placeOf(const QWidget* control) const;
    const QStringList& headings() const { return m_headings; }
    // Puts the focus on a row's first control that takes it, the nearest filled row above it when
    // that row is gone, else the select-all box.
    void focusRow(int row);
    QWidget* rows() const { return m_table; }

    Column<RowBox> rowBox{};
    Column<CellLabel> flowNumber{}, type{}, title{}, person{}, urgency{}, date{}, last{}, icon{};
    QLabel* header = nullptr;
    QCheckBox* selectAll = nullptr;
    QPushButton* previous = nullptr;
    QPushButton* next = nullptr;
    QLabel* count = nullptr;
    QPushButton* deleteSelected = nullptr;
    QPushButton* clearAll = nullptr; // none in the administration list

Q_SIGNALS:
    void titleClicked(int row);
    void lastClicked(int row);
    // The Delete key on a row's control: that row, as "删除选定的公文" would take it.
    void deleteRowRequested(int row);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ListKind m_kind;
    ListTable* m_table = nullptr;
    // The row's cells in the header's order; null for the row's box.
    std::array<Column<CellLabel>*, Columns> m_order{};
    QStringList m_headings;
};

} // namespace velk
