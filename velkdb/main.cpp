#include "base/ProtectedPassword.h"
#include "base/QtChinese.h"
#include "ui/GraphicalStart.h"
#include "ui/MessageBoxes.h"
#include "velkdb/SetupWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    const velk::GraphicalStart start(QStringLiteral("velkdb"),
                                     QStringLiteral("创建数据库、四个表、管理员和编号（只需运行一次）。"));
    if (const std::optional<int> answered = start.answerOptions(argc, argv))
        return *answered;
    const std::unique_ptr<QApplication> app = start.application(argc, argv);
    velk::installQtChinese();
    if (!velk::initCrypto())
        return 1;
    velk::QtMessageBoxes messages(QStringLiteral("velkdb"));
    velk::SetupWindow window(messages);
    window.show();
    return app->exec();
}
