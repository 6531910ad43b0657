#include "ui/MessageBoxes.h"
#include "velkcfg/ConnectionSettingsWindow.h"
#include "base/ProtectedPassword.h"
#include "base/QtChinese.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    velk::installQtChinese();
    if (!velk::initCrypto())
        return 1;
    velk::QtMessageBoxes messages(QStringLiteral("velkcfg"));
    velk::ConnectionSettingsWindow window(messages);
    window.show();
    return app.exec();
}
