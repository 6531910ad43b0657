#pragma once

#include <QString>

namespace velk {

class MessageBoxes;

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

// Opens through the desktop's opener (xdg-open); when it is missing or fails, the member is told
// through the message boxes instead of seeing nothing happen.
class DesktopShell final : public Shell
{
public:
    explicit DesktopShell(MessageBoxes& messages) : m_messages(messages) {}

    void openFolder(const QString& path) override;
    void openFile(const QString& path) override;
    QString computerName() override;

private:
    void open(const QString& path, const QString& failure);

    MessageBoxes& m_messages;
};

} // namespace velk
