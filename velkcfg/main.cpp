#include "base/ProtectedPassword.h"
#include "base/QtChinese.h"
#include "ui/GraphicalStart.h"
#include "ui/MessageBoxes.h"
#include "velkcfg/ConnectionSettingsWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    const velk::GraphicalStart start(QStringLiteral("velkcfg"),
                                     QStringLiteral("本用户的数据库连接设置：服务器、登录名和密码。"));
    if (const std::optional<int> answered = start.answerOptions(argc, argv))
        return *answered;
    const std::unique_ptr<QApplication> app = start.application(argc, argv);
    velk::installQtChinese();
    if (!velk::initCrypto())
        return 1;
    velk::QtMessageBoxes messages(QStringLiteral("velkcfg"));
    velk::ConnectionSettingsWindow window(messages);
    window.show();
    return app->exec();
}
