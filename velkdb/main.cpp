#include "ui/MessageBoxes.h"
#include "base/QtChinese.h"
#include "velkdb/SetupWindow.h"
#include "base/ProtectedPassword.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    velk::installQtChinese();
    if (!velk::initCrypto())
        return 1;
    velk::QtMessageBoxes messages(QStringLiteral("velkdb"));
    velk::SetupWindow window(messages);
    window.show();
    return app.exec();
}
