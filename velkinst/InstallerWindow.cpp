#include "velkinst/InstallerWindow.h"

#include "ui/Controls.h"
#include "ui/MessageBoxes.h"

#include <QLabel>
#include <QPushButton>

namespace velk {

InstallerWindow::InstallerWindow(Installer installer, MessageBoxes& messages, Installer::Launch launch,
                                 QWidget* parent)
    : QWidget(parent), m_installer(std::move(installer)), m_messages(messages), m_launch(std::move(launch))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("velkinst"));
    WindowLook::setClientSize(this, 3600, 1200);
    QPushButton* command1 = Controls::button(this, QStringLiteral("Command1"), QStringLiteral("安装velk系统"),
                                             600, 360, 2400, 480);
    Controls::label(this, QStringLiteral("Label1"), QString(), 0, 0, 0, 0)->hide();
    connect(command1, &QPushButton::clicked, this, &InstallerWindow::install);
}

bool InstallerWindow::load()
{
    return m_installer.load([this](const Message& m) { m_messages.show(this, m); });
}

void InstallerWindow::install()
{
    m_installer.install([this](const Message& m) { m_messages.show(this, m); }, m_launch);
}

} // namespace velk
