#pragma once

#include "base/Message.h"
#include "velkinst/InstallLayout.h"

#include <functional>

namespace velk {

// Puts the client and the settings tool on this machine: the programs, the menu folder and its
// entries, the desktop copies, the support libraries, the start at log-on.
class Installer final
{
public:
    using Report = std::function<void(const Message&)>;
    using Launch = std::function<bool(const QString& program)>;

    static constexpr int MaxLibraries = 51;

    Installer(InstallLayout layout, QString sourceDir);

    // What runs as the window loads. False when the installer must end.
    bool load(const Report& report) const;
    // What the button does: the start at log-on, the settings tool, the closing message.
    void install(const Report& report, const Launch& launch) const;

    static Message programMissing();
    // The Debian package is installed here: apt, not the installer, replaces its files.
    static Message packagedMessage();
    bool packaged() const;

private:
    bool placeProgram(const QString& name) const;
    // The menu folder (mode 2), or an entry in it and its desktop copy (mode 3); never reports.
    void createGroup(const QString& entry, int mode) const;
    // The client's menu entry on the desktop, named for the group.
    void placeDesktopShortcut() const;
    void copyLibraries(const Report& report) const;
    void refreshLinker(bool copied) const;

    InstallLayout m_layout;
    QString m_source;
};

} // namespace velk
