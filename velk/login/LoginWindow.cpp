/*
 * Shows the member names, checks the chosen name and password, and hands over by signal. load()
 * fills the name box; login() validates the entries, asks LoginData for a verdict and, on a match,
 * runs the steps after login before emitting loggedIn(). The shared RunValues receives the chosen
 * name on the way. m_loggedIn links login() with closeEvent(), which uses it to tell a close after
 * a login from a member giving up.
 */
#include "velk/login/LoginWindow.h"

#include "base/Constants.h"
#include "base/ProgramConfig.h"
#include "core/CatalogLayout.h"
#include "core/LoginData.h"
#include "core/StorageFolder.h"
#include "ui/Controls.h"
#include "ui/MessageBoxes.h"
#include "ui/WindowLook.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velk {

namespace {

// The value is read as blue, green, red from the high byte down: 0xC0 is blue 192, with green and
// red at zero.
const QColor DarkBlue = WindowLook::bgr(0x00C00000);

QLabel* caption(QWidget* parent, int element, const QString& text, const QFont& font, int l, int t, int w,
                int h)
{
    QLabel* label = Controls::label(parent, QStringLiteral("Lab2_%1").arg(element), text, l, t, w, h);
    label->setFont(font);
    WindowLook::setTextColour(label, DarkBlue);
    return label;
}

// Top, size and font are fixed here so that the buttons line up; callers choose only the colour
// and the left edge.
QPushButton* button(QWidget* parent, const char* name, const QString& text, unsigned colour, int l)
{
    QPushButton* b = Controls::button(parent, QLatin1String(name), text, l, 2160, 900, 450, colour);
    b->setFont(WindowLook::cjkFont(QStringLiteral("新宋体"), 15.75));
    return b;
}

// A storage folder that is no absolute path has a message of its own, and so has a catalog of
// another release; every other failure of the load is the connection's.
Message folderFailed(const Status& failure)
{
    switch (failure.kind()) {
    case ErrorKind::FolderNotAbsolute:
        return StorageFolder::notAbsoluteMessage();
    case ErrorKind::LayoutOlder:
    case ErrorKind::LayoutNewer:
    case ErrorKind::LayoutUnknown:
        return CatalogLayout::message(failure.kind(), failure.error());
    default:
        break;
    }
    return connectionFailed();
}

} // namespace

LoginWindow::LoginWindow(RunValues& run, MessageBoxes& messages, QWidget* parent)
    : QWidget(parent), m_run(run), m_messages(messages)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("登录窗口"));
    WindowLook::setClientSize(this, 4635, 2715);
    WindowLook::setBackground(this, WindowLook::bgr(0x00FFFFC0));

    caption(this, 0, QStringLiteral("内部velk系统"), WindowLook::cjkFont(QStringLiteral("黑体"), 24), 360,
            120, 4080, 495);
    const QFont labelFont = WindowLook::cjkFont(QStringLiteral("宋体"), 15.75, true);
    QLabel* nameCaption = caption(this, 2, QStringLiteral("用户名:"), labelFont, 240, 885, 1050, 300);
    QLabel* passwordCaption = caption(this, 1, QStringLiteral("密 码:"), labelFont, 240, 1515, 1095, 300);

    m_combo1 = new QComboBox(this);
    m_combo1->setObjectName(QStringLiteral("Combo1"));
    m_combo1->setEditable(false);
    m_combo1->setFont(WindowLook::cjkFont(QStringLiteral("宋体"), 18));
    WindowLook::setGeometry(m_combo1, 1680, 840, 2655, 480);
    // Needed for eventFilter() to see the keys pressed in the name box.
    m_combo1->installEventFilter(this);

    m_text1 = new QLineEdit(this);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setFont(WindowLook::cjkFont(QStringLiteral("宋体"), 10.5));
    WindowLook::maskPassword(m_text1, QLatin1Char('@'));
    WindowLook::setGeometry(m_text1, 1680, 1440, 2655, 480);

    Controls::nameBy(nameCaption, m_combo1);
    Controls::nameBy(passwordCaption, m_text1);

    QPushButton* command1 = button(this, "Command1", QStringLiteral("登录"), 0x0080FF80, 1080);
    QPushButton* command3 = button(this, "Command3", QStringLiteral("退出"), 0x008080FF, 2880);

    // Each call places its second widget directly after its first, so the calls have to follow the
    // chain from the name to the exit button.
    setTabOrder(m_combo1, m_text1);
    setTabOrder(m_text1, command1);
    setTabOrder(command1, command3);

    // Enter in the password box and a click on the button run the same slot, so both go through
    // the same checks.
    connect(m_text1, &QLineEdit::returnPressed, this, &LoginWindow::login);
    connect(command1, &QPushButton::clicked, this, &LoginWindow::login);
    connect(command3, &QPushButton::clicked, this, &LoginWindow::quitRequested);
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_combo1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in the name box moves on to the password. Returning true consumes the key, so
            // the combo box does not handle it as well; other keys go on to the base class.
            m_text1->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LoginWindow::load()
{
    QStringList names;
    const Status loaded = LoginData::load(m_run, names);
    // The box is refilled even when the load failed, with whatever names were delivered, and the
    // failure is reported afterwards.
    m_combo1->clear();
    m_combo1->addItems(names);
    m_combo1->setCurrentIndex(-1); // nobody is chosen until the member chooses
    if (!loaded)
        m_messages.show(this, folderFailed(loaded));
}

void LoginWindow::login()
{
    if (m_combo1->currentText().isEmpty()) {
        m_messages.show(this, {QStringLiteral("请选择用户 ！ "), Titles::Error, MessageStyle::Stop});
        m_combo1->setFocus();
        return;
    }
    if (m_text1->text().isEmpty()) {
        m_messages.show(this, {QStringLiteral("请输入密码 ！ "), Titles::Error, MessageStyle::Stop});
        m_text1->setFocus();
        return;
    }
    // Stored before the password is checked, so after a mismatch or a failure the run-wide name
    // still holds this attempt; the next attempt overwrites it.
    m_run.yfnam = m_combo1->currentText().trimmed();
    // Blanks around the password are dropped, and the same trimmed text is used for the login and
    // for the comparison with the initial password below.
    const QString typed = m_text1->text().trimmed();
    const Result<LoginData::Verdict> verdict = LoginData::logIn(m_run, m_run.yfnam, typed);
    // No verdict at all, as when the check could not be carried out, is kept apart from a wrong
    // password. The result is converted to a Status so that folderFailed() can choose the message.
    if (!verdict) {
        m_messages.show(this, folderFailed(Status::from(verdict)));
        return;
    }
    switch (verdict.value()) {
    case LoginData::Verdict::Mismatch:
        m_messages.show(this, {QStringLiteral("密码错误 ！ "), Titles::Error, MessageStyle::Stop});
        return;
    case LoginData::Verdict::Match:
        break;
    }
    // A failure here is reported but does not undo the login: the method goes on and still emits
    // loggedIn().
    if (const Status folder = LoginData::afterLogin(m_run); !folder)
        m_messages.show(this, folderFailed(folder));
    const QString initial = ProgramConfig::initialPassword();
    // A member still using the initial password is told to change it, but is let in all the same.
    if (typed == initial) {
        m_messages.show(
            this, {QStringLiteral("<< ") + initial +
                       QStringLiteral(" >>为初始密码,为了防止他人冒名使用,请进入系统后,及时更改密码 ！ "),
                   Titles::Notice, MessageStyle::Information});
    }
    // Set before the signal, because a receiver may close this window at once; closeEvent() would
    // otherwise take that for giving up and emit quitRequested().
    m_loggedIn = true;
    Q_EMIT loggedIn();
}

void LoginWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Before a login, closing the window asks for the end of the program; after one, it just
    // closes.
    if (!m_loggedIn)
        Q_EMIT quitRequested();
}

} // namespace velk
