#include "velk/admin/AdminPanels.h"

#include "core/Members.h"
#include "ui/Controls.h"
#include "ui/WindowLook.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace velk {

namespace {

void setUpPanel(QGroupBox* panel, const char* name, int width, int height, bool cyan)
{
    panel->setObjectName(QLatin1String(name));
    panel->resize(WindowLook::px(width), WindowLook::px(height));
    if (cyan)
        WindowLook::setBackground(panel, WindowLook::bgr(0x00FFFFC0));
    WindowLook::framePanel(panel);
}

Message stop(const QString& text)
{
    return {text, Titles::Error, MessageStyle::Stop};
}

} // namespace

// ---- The grid ----

GridList::GridList(RunValues& run, Seams seams, QWidget* window, QWidget* area)
    : QObject(area), m_run(run), m_seams(seams), m_window(window), m_grid(new QTableWidget(area))
{
    m_grid->setObjectName(QStringLiteral("MSF1"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_grid->verticalHeader()->setMinimumSectionSize(WindowLook::px(290));
    m_grid->verticalHeader()->setDefaultSectionSize(WindowLook::px(290));
    // Tab leaves the grid for the next control instead of walking it cell by cell.
    m_grid->setTabKeyNavigation(false);
    m_grid->installEventFilter(this);
    m_grid->viewport()->installEventFilter(this);
    m_grid->horizontalHeader()->viewport()->installEventFilter(this);
    m_grid->hide();
}

bool GridList::eventFilter(QObject*, QEvent* event)
{
    // The grid's one handler of its own: a click on it puts it away, whatever list it shows; so do
    // Enter, Space and Escape once it has the focus.
    bool dismiss = event->type() == QEvent::MouseButtonPress;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        dismiss =
            key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Escape;
    }
    if (dismiss) {
        m_grid->hide();
        return true;
    }
    return false;
}

void GridList::show(const Result<AdminData::GridRows>& rows, const QStringList& headers,
                    const QList<int>& widths)
{
    const QSize outer = m_window->frameGeometry().size();
    m_grid->setGeometry(WindowLook::px(50), WindowLook::px(50),
                        WindowLook::px(WindowLook::twips(outer.width()) - 300),
                        WindowLook::px(WindowLook::twips(outer.height()) - 1000));
    m_grid->show();
    m_grid->raise();
    m_grid->setFocus(Qt::OtherFocusReason);
    if (!rows) {
        m_seams.messages.show(m_window, listConnectionFailed());
        return;
    }
    if (rows->isEmpty())
        return;
    m_grid->clear();
    m_grid->setRowCount(0);
    m_grid->setColumnCount(int(headers.size()));
    m_grid->setHorizontalHeaderLabels(headers);
    for (int c = 0; c < widths.size(); ++c)
        m_grid->setColumnWidth(c, WindowLook::px(widths.at(c)));
    const QColor buttonFace = m_grid->palette().color(QPalette::Button);
    for (int i = 0; i < rows->size(); ++i) {
        m_grid->insertRow(i);
        const QStringList cells = QStringList{QString::number(i + 1)} + rows->at(i);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            item->setTextAlignment(Qt::AlignCenter);
            item->setFlags(Qt::ItemIsEnabled);
            // The serial-number column is a fixed column, drawn like the header.
            if (c == 0)
                item->setBackground(buttonFace);
            m_grid->setItem(i, c, item);
        }
    }
}

void GridList::showTypeList()
{
    show(AdminData::typeList(m_run),
         {QStringLiteral("序号"), QStringLiteral("文件类型"), QStringLiteral("当前编号")},
         {2000, 2000, 2000});
}

void GridList::showMemberList()
{
    show(AdminData::memberList(m_run), AdminData::memberListHeaders(), {500, 1300, 1200, 2500, 2500});
}

// ---- Change password ----

PasswordPanel::PasswordPanel(RunValues& run, Seams seams, QWidget* parent)
    : QGroupBox(QStringLiteral("更改密码："), parent), m_run(run), m_seams(seams)
{
    setUpPanel(this, "Frame16", 4935, 2895, true);
    QLabel* oldCaption =
        Controls::label(this, QStringLiteral("Label14_0"), QStringLiteral("旧密码："), 240, 600, 1200, 300);
    m_textj = Controls::lineEdit(this, QStringLiteral("Textj"), 1560, 520, 3240, 400);
    Controls::nameBy(oldCaption, m_textj);
    QLabel* newCaption =
        Controls::label(this, QStringLiteral("Label14_1"), QStringLiteral("新密码："), 240, 1200, 1200, 300);
    m_textx = Controls::lineEdit(this, QStringLiteral("Textx"), 1560, 1120, 3240, 400);
    Controls::nameBy(newCaption, m_textx);
    QLabel* confirmCaption = Controls::label(this, QStringLiteral("Label14_2"), QStringLiteral("确认密码："),
                                             120, 1800, 1500, 300);
    m_textqr = Controls::lineEdit(this, QStringLiteral("Textqr"), 1560, 1720, 3240, 400);
    Controls::nameBy(confirmCaption, m_textqr);
    for (QLineEdit* edit : {m_textj, m_textx, m_textqr}) {
        WindowLook::maskPassword(edit, QLatin1Char('*'));
        edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    }
    QPushButton* command19 = Controls::button(this, QStringLiteral("Command19"), QStringLiteral("修改"), 1320,
                                              2370, 915, 400, 0x0080FF80);
    QPushButton* command18 = Controls::button(this, QStringLiteral("Command18"), QStringLiteral("取消"), 3000,
                                              2370, 915, 400, 0x008080FF);
    connect(command19, &QPushButton::clicked, this, &PasswordPanel::change);
    connect(command18, &QPushButton::clicked, this, &QWidget::hide);
}

void PasswordPanel::prepare()
{
    m_textj->clear();
    m_textx->clear();
    m_textqr->clear();
}

void PasswordPanel::change()
{
    const Status changed =
        AdminData::changePassword(m_run, m_textj->text(), m_textx->text(), m_textqr->text());
    m_seams.messages.show(window(), Members::passwordMessage(changed.kind()));
    switch (changed.kind()) {
    case ErrorKind::EmptyOldPassword:
    case ErrorKind::WrongPassword:
        m_textj->setFocus();
        return;
    case ErrorKind::EmptyNewPassword:
        m_textx->setFocus();
        return;
    case ErrorKind::PasswordMismatch:
        m_textqr->setFocus();
        return;
    case ErrorKind::NoError:
        break;
    default:
        return;
    }
    hide();
}

// ---- Add a member ----

AddMemberPanel::AddMemberPanel(RunValues& run, Seams seams, QWidget* parent)
    : QGroupBox(QStringLiteral("添加成员："), parent), m_run(run), m_seams(seams)
{
    setUpPanel(this, "Frame2", 5295, 2655, false);
    QLabel* nameCaption =
        Controls::label(this, QStringLiteral("Label12"), QStringLiteral("成员名称："), 240, 600, 1300, 300);
    m_textn = Controls::lineEdit(this, QStringLiteral("Textn"), 1560, 520, 3240, 400);
    Controls::nameBy(nameCaption, m_textn);
    QLabel* passwordCaption =
        Controls::label(this, QStringLiteral("Label13"), QStringLiteral("初始密码："), 240, 1200, 1300, 300);
    m_textm = Controls::lineEdit(this, QStringLiteral("Textm"), 1560, 1120, 3240, 400);
    Controls::nameBy(passwordCaption, m_textm);
    QPushButton* command2 =
        Controls::button(this, QStringLiteral("Command2"), QStringLiteral("添加"), 1320, 1920, 915, 400);
    QPushButton* command1 =
        Controls::button(this, QStringLiteral("Command1"), QStringLiteral("取消"), 3000, 1920, 915, 400);
    connect(command2, &QPushButton::clicked, this, &AddMemberPanel::add);
    connect(command1, &QPushButton::clicked, this, &QWidget::hide);
}

void AddMemberPanel::prepare()
{
    m_textn->clear();
    m_textm->clear();
}

void AddMemberPanel::add()
{
    const Status added = Members(m_run).add(m_textn->text(), m_textm->text());
    m_seams.messages.show(window(), Members::message(added.kind()));
    switch (added.kind()) {
    case ErrorKind::NoError:
        prepare();
        return;
    case ErrorKind::EmptyPassword:
        m_textm->setFocus();
        return;
    case ErrorKind::EmptyName:
    case ErrorKind::NameTooLong:
    case ErrorKind::NameNotStorable:
    case ErrorKind::Duplicate:
        m_textn->setFocus();
        return;
    default:
        return;
    }
}

// ---- Delete a member ----

DeleteMemberPanel::DeleteMemberPanel(RunValues& run, Seams seams, QWidget* parent)
    : QGroupBox(QStringLiteral("删除成员："), parent), m_run(run), m_seams(seams)
{
    setUpPanel(this, "Frame3", 5295, 2655, false);
    QLabel* caption = Controls::label(this, QStringLiteral("Label19"), QStringLiteral("请选择用户名:"), 240,
                                      700, 1500, 300);
    m_combo1 = new QComboBox(this);
    m_combo1->setObjectName(QStringLiteral("Combo1"));
    m_combo1->setEditable(false);
    WindowLook::setGeometry(m_combo1, 1800, 600, 3000, 420);
    Controls::nameBy(caption, m_combo1);
    QPushButton* command4 =
        Controls::button(this, QStringLiteral("Command4"), QStringLiteral("删除"), 1320, 1920, 915, 400);
    QPushButton* command3 =
        Controls::button(this, QStringLiteral("Command3"), QStringLiteral("取消"), 3000, 1920, 915, 400);
    connect(command4, &QPushButton::clicked, this, &DeleteMemberPanel::remove);
    connect(command3, &QPushButton::clicked, this, &QWidget::hide);
}

void DeleteMemberPanel::fill()
{
    m_combo1->clear();
    const Result<QStringList> names = AdminData::deletableMembers(m_run);
    if (names)
        m_combo1->addItems(names.value());
    m_combo1->setCurrentIndex(-1);
    if (!names)
        m_seams.messages.show(window(), listConnectionFailed());
}

void DeleteMemberPanel::remove()
{
    const QString name = m_combo1->currentText().trimmed();
    if (name.isEmpty()) {
        m_seams.messages.show(window(), stop(QStringLiteral("请选择用户名 ！ ")));
        m_combo1->setFocus();
        return;
    }
    if (m_seams.messages.show(window(), Members::removeQuestion(name)) != MessageBoxes::Answer::Yes)
        return;
    // A name another administrator deleted meanwhile is gone all the same.
    const Status done = AdminData::deleteMember(m_run, name);
    const ErrorKind kind = done.kind() == ErrorKind::MemberGone ? ErrorKind::NoError : done.kind();
    m_seams.messages.show(window(), Members::removeMessage(kind, name));
    if (kind != ErrorKind::NoError)
        return;
    Q_EMIT reshow();
}

} // namespace velk
