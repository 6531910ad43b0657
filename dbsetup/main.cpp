/*
 * Shows the database setup window, or exits with code 1 before any window when initCrypto fails.
 */
#include "client/ui/MessageBoxes.h"
#include "dbsetup/SetupWindow.h"
#include "shared/ProtectedPassword.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("velkdb"));
    if (!velk::initCrypto())
        return 1;
    // Declared before the window that uses it, so it is destroyed after it.
    velk::QtMessageBoxes messages;
    velk::SetupWindow window(messages);
    window.show();
    return app.exec();
}
