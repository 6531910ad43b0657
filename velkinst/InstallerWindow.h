#pragma once

#include "velkinst/Installer.h"

#include <QWidget>

namespace velk {

class MessageBoxes;

// The installer's window (`frmMain`): the load does the copying, the one button the rest.
class InstallerWindow final : public QWidget
{
    Q_OBJECT

public:
    InstallerWindow(Installer installer, MessageBoxes& messages, Installer::Launch launch,
                    QWidget* parent = nullptr);

    // False when the installer ends during its load.
    bool load();
    void install();

private:
    Installer m_installer;
    MessageBoxes& m_messages;
    Installer::Launch m_launch;
};

} // namespace velk
