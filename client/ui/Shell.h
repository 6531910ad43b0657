#pragma once

#include <QString>

namespace velk {

// The desktop services the client starts and does not wait for; tests replace them.
class Shell
{
public:
    virtual ~Shell() = default;
    // Shows the folder in the desktop's file manager.
    virtual void openFolder(const QString& path) = 0;
    // Opens the file with the program the desktop associates with it.
    virtual void openFile(const QString& path) = 0;
    // The workstation's name: the variable "computername" where set, else the host name.
    virtual QString computerName() = 0;
};

class DesktopShell final : public Shell
{
public:
    void openFolder(const QString& path) override;
    void openFile(const QString& path) override;
    QString computerName() override;
};

} // namespace velk
