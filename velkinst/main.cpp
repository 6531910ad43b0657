#include "ui/MessageBoxes.h"
#include "velkinst/InstallerWindow.h"
#include "base/QtChinese.h"

#include <QApplication>
#include <QProcess>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    velk::installQtChinese();
    velk::QtMessageBoxes messages(QStringLiteral("velkinst"));
    // The distribution folder is the installer's own folder.
    velk::Installer installer(velk::InstallLayout::system(), QApplication::applicationDirPath());
    velk::InstallerWindow window(std::move(installer), messages,
                                 [](const QString& program) { return QProcess::startDetached(program, {}); });
    if (!window.load())
        return 1;
    window.show();
    return app.exec();
}
