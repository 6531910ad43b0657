#include "base/QtChinese.h"
#include "ui/GraphicalStart.h"
#include "ui/MessageBoxes.h"
#include "velkinst/InstallerWindow.h"

#include <QApplication>
#include <QProcess>

int main(int argc, char* argv[])
{
    const velk::GraphicalStart start(
        QStringLiteral("velkinst"),
        QStringLiteral("手动安装：把客户端和设置程序从分发文件夹装到 /opt/velk（以 root 运行）。"));
    if (const std::optional<int> answered = start.answerOptions(argc, argv))
        return *answered;
    const std::unique_ptr<QApplication> app = start.application(argc, argv);
    velk::installQtChinese();
    velk::QtMessageBoxes messages(QStringLiteral("velkinst"));
    // The distribution folder is the installer's own folder.
    velk::Installer installer(velk::InstallLayout::system(), QApplication::applicationDirPath());
    velk::InstallerWindow window(std::move(installer), messages,
                                 [](const QString& program) { return QProcess::startDetached(program, {}); });
    if (!window.load())
        return 1;
    window.show();
    return app->exec();
}
