#include "MessageBoxes.h"
#include "ProtectedPassword.h"
#include "SetupWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("velkdb"));
    if (!velk::initCrypto())
        return 1;
    velk::QtMessageBoxes messages;
    velk::SetupWindow window(messages);
    window.show();
    return app.exec();
}
