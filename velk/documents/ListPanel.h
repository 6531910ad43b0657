#pragma once

#include "core/Documents.h"

#include <QGroupBox>
#include <QLabel>

#include <array>

class QCheckBox;
class QPushButton;

namespace velk {

// A cell that answers a click, and, for titles, turns red under the mouse.
class CellLabel final : public QLabel
{
    Q_OBJECT

public:
    CellLabel(QWidget* parent, bool highlight);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool m_highlight;
};

// One list panel: fifteen ruled rows of a check box, seven cells and a read icon, with the header,
// the select-all box, the paging buttons, the count label and the list's own buttons.
class ListPanel final : public QGroupBox
{
    Q_OBJECT

public:
    static constexpr int Rows = 15;
    template <typename T> using Column = std::array<T*, Rows + 1>; // element 0 unused, as in 1..15

    ListPanel(ListKind kind, QWidget* parent);

    ListKind kind() const { return m_kind; }

    // Clears every row: boxes unchecked, texts empty, titles in the default colour, all hidden.
    void clearRows();
    void fillRow(int i, const ListRow& row, const QPixmap& readIcon);
    void resetTitleColours();
    // Flow numbers of the rows whose box is checked and visible, top to bottom.
    QList<int> checkedFlowNumbers() const;
    // Checks (or unchecks) every visible row box.
    void setVisibleRowsChecked(bool checked);

    Column<QCheckBox> rowBox{};
    Column<CellLabel> flowNumber{}, type{}, title{}, person{}, urgency{}, date{}, last{};
    Column<QLabel> icon{};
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

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    ListKind m_kind;
};

} // namespace velk
