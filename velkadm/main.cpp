#include "base/ProtectedPassword.h"
#include "base/QtChinese.h"
#include "velkadm/AdminCommand.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(VELK_VERSION));
    velk::installQtChinese();
    if (!velk::initCrypto())
        return 1;
    return velk::AdminCommand(stdin, stdout, stderr).run(QCoreApplication::arguments().mid(1));
}
