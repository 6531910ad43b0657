#include "base/CommandLine.h"
#include "base/Log.h"
#include "base/ProtectedPassword.h"
#include "base/QtChinese.h"
#include "ui/FileChooser.h"
#include "ui/GraphicalStart.h"
#include "ui/MessageBoxes.h"
#include "ui/Shell.h"
#include "ui/SingleInstance.h"
#include "velk/ClientApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    const velk::GraphicalStart start(
        QStringLiteral("velk"),
        QStringLiteral("内部velk系统的客户端：登录，收发公文；管理员还管理成员、存储目录和公文。"),
        {velk::CommandLine::verboseOption()});
    if (const std::optional<int> answered = start.answerOptions(argc, argv))
        return *answered;
    // A second copy for the same user ends at once, without a word.
    velk::SingleInstance instance(QStringLiteral("velk"));
    if (!instance.acquire())
        return 0;

    const std::unique_ptr<QApplication> app = start.application(argc, argv);
    // The log of every step, for an administrator looking for the reason behind a message.
    if (QCoreApplication::arguments().contains(QStringLiteral("--") +
                                               velk::CommandLine::verboseOption().names().first()))
        velk::Log::beVerbose();
    velk::installQtChinese();
    // Hiding the main window to the tray must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!velk::initCrypto())
        return 1;

    velk::QtMessageBoxes messages(QStringLiteral("内部velk系统"));
    velk::DesktopShell shell(messages);
    velk::DialogFileChooser files;
    velk::ClientApp client({messages, shell, files});
    QObject::connect(&client, &velk::ClientApp::quit, app.get(), &QApplication::quit);
    client.start();
    return app->exec();
}
