#include "client/ui/MessageBoxes.h"
#include "connset/ConnectionSettingsWindow.h"
#include "shared/ProtectedPassword.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("velkcfg"));
    if (!velk::initCrypto())
        return 1;
    velk::QtMessageBoxes messages;
    velk::ConnectionSettingsWindow window(messages);
    window.show();
    return app.exec();
}
