#include "velkcfg/ConnectionSettingsWindow.h"

#include "base/ConnectionSettings.h"
#include "ui/Controls.h"
#include "ui/MessageBoxes.h"
#include "ui/WindowLook.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velk {

namespace {

// The password box shows four mask characters more than the password has; a save trims them.
const QString PasswordLead = QStringLiteral("    ");

} // namespace

ConnectionSettingsWindow::ConnectionSettingsWindow(MessageBoxes& messages, QWidget* parent)
    : QWidget(parent), m_messages(messages)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("SQL配置程序"));
    setFont(WindowLook::cjkFont(QStringLiteral("宋体"), 12));
    WindowLook::setClientSize(this, 5580, 2325);

    QLabel* label1 = Controls::label(this, QStringLiteral("Label1"), QStringLiteral("SQL数据库服务器:"), 120,
                                     360, 1920, 240);
    // The stand-in CJK faces are wider than the designer's: the caption keeps its place and size,
    // its colon whole beside the box.
    WindowLook::fitOneLine(label1);
    m_text1 = Controls::add<QLineEdit>(this, QStringLiteral("Text1"), 2160, 240, 2775, 400);
    Controls::nameBy(label1, m_text1);
    QLabel* label2 =
        Controls::label(this, QStringLiteral("Label2"), QStringLiteral("登录名:"), 1200, 840, 840, 240);
    m_text2 = Controls::add<QLineEdit>(this, QStringLiteral("Text2"), 2160, 840, 2775, 400);
    Controls::nameBy(label2, m_text2);
    QLabel* label3 =
        Controls::label(this, QStringLiteral("Label3"), QStringLiteral("密码:"), 1440, 1440, 600, 240);
    m_text3 = Controls::add<QLineEdit>(this, QStringLiteral("Text3"), 2160, 1320, 2775, 400);
    Controls::nameBy(label3, m_text3);
    WindowLook::maskPassword(m_text3, QLatin1Char('*'));
    auto* command1 = Controls::add<QPushButton>(this, QStringLiteral("Command1"), 1320, 1920, 975, 375);
    command1->setText(QStringLiteral("确定"));
    auto* command2 = Controls::add<QPushButton>(this, QStringLiteral("Command2"), 3360, 1920, 975, 375);
    command2->setText(QStringLiteral("取消"));

    setTabOrder(m_text1, m_text2);
    setTabOrder(m_text2, m_text3);
    setTabOrder(m_text3, command1);
    setTabOrder(command1, command2);

    connect(command1, &QPushButton::clicked, this, &ConnectionSettingsWindow::save);
    connect(command2, &QPushButton::clicked, this, &QWidget::close);
    load();
}

void ConnectionSettingsWindow::load()
{
    const ConnectionSettings s = SettingsKey::read();
    m_text1->setText(s.ss);
    m_text2->setText(s.cc);
    m_text3->setText(PasswordLead + s.mm);
}

void ConnectionSettingsWindow::save()
{
    for (QLineEdit* box : {m_text1, m_text2, m_text3}) {
        if (box->text().isEmpty())
            box->setText(QStringLiteral(" "));
    }
    const ConnectionSettings s{m_text1->text().trimmed(), m_text2->text().trimmed(),
                               m_text3->text().trimmed()};
    const ErrorKind written = SettingsKey::write(s).kind();
    m_messages.show(this, SettingsKey::message(written));
    // The value a read would cut is where the member goes on typing.
    if (written == ErrorKind::ServerTooLong)
        m_text1->setFocus();
    else if (written == ErrorKind::LoginTooLong)
        m_text2->setFocus();
}

} // namespace velk
