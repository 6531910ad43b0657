#pragma once

#include "ui/Seams.h"
#include "core/AdminData.h"
#include "core/RunValues.h"

#include <QGroupBox>

class QComboBox;
class QLineEdit;
class QTableWidget;

namespace velk {

// The grid `MSF1` that the type list and the member list share; a click on it puts it away.
class GridList final : public QObject
{
    Q_OBJECT

public:
    GridList(RunValues& run, Seams seams, QWidget* window, QWidget* area);

    QTableWidget* grid() const { return m_grid; }
    void showTypeList();
    void showMemberList();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places and shows the grid, then fills it anew from the rows; no rows leave it as it was.
    void show(const Result<AdminData::GridRows>& rows, const QStringList& headers, const QList<int>& widths);

    RunValues& m_run;
    Seams m_seams;
    QWidget* m_window;
    QTableWidget* m_grid;
};

// `Frame16`: the member's own password.
class PasswordPanel final : public QGroupBox
{
    Q_OBJECT

public:
    PasswordPanel(RunValues& run, Seams seams, QWidget* parent);
    void prepare();
    void change();

private:
    RunValues& m_run;
    Seams m_seams;
    QLineEdit* m_textj;
    QLineEdit* m_textx;
    QLineEdit* m_textqr;
};

// `Frame2`: a new member with an initial password.
class AddMemberPanel final : public QGroupBox
{
    Q_OBJECT

public:
    AddMemberPanel(RunValues& run, Seams seams, QWidget* parent);
    void prepare();
    void add();

private:
    RunValues& m_run;
    Seams m_seams;
    QLineEdit* m_textn;
    QLineEdit* m_textm;
};

// `Frame3`: deleting a member, chosen from everybody but the administrator.
class DeleteMemberPanel final : public QGroupBox
{
    Q_OBJECT

public:
    DeleteMemberPanel(RunValues& run, Seams seams, QWidget* parent);
    // Fills the list anew, nobody chosen.
    void fill();
    void remove();

Q_SIGNALS:
    // After a delete the panel is shown anew through the panel switching.
    void reshow();

private:
    RunValues& m_run;
    Seams m_seams;
    QComboBox* m_combo1;
};

} // namespace velk
