/*
 * Starts the settings tool and runs its one window; a failed crypto setup ends it with code 1
 * before the window appears.
 */
#include "client/ui/MessageBoxes.h"
#include "connset/ConnectionSettingsWindow.h"
#include "shared/ProtectedPassword.h"
#include "shared/QtChinese.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    velk::installQtChinese();
    if (!velk::initCrypto())
        return 1;
    // Declared before the window, which keeps a reference to it and is destroyed first.
    velk::QtMessageBoxes messages(QStringLiteral("velkcfg"));
    velk::ConnectionSettingsWindow window(messages);
    window.show();
    return app.exec();
}
