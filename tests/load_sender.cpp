// One client of the load test: sends `count` documents from `member` to the members of `to` (a
// comma-separated list, taken in turn), alternating two types, through the same send code the
// windows use. Prints "sent failed" when done.

#include "core/Documents.h"
#include "base/ProtectedPassword.h"
#include "store/Roles.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7 || !velk::initCrypto())
        return 2;
    velk::RunValues run;
    // The server value; a PostgreSQL password comes from the environment, never the command line.
    run.settings = {args.at(1), qEnvironmentVariable("PGUSER"), qEnvironmentVariable("PGPASSWORD")};
    run.catalog = args.at(2);
    run.yfnam = args.at(3);
    // Given the member's password, the sender works as the member's own role, as a client does.
    if (const QString password = qEnvironmentVariable("LOAD_MEMBER_PASSWORD");
        !password.isEmpty() && velk::Roles::enforced(run.settings))
        run.settings = velk::Roles::asMember(run.settings, run.catalog, run.yfnam, password);
    const QStringList to = args.at(4).split(u',');
    const int count = args.at(5).toInt();
    const QString file = args.at(6);
    int sent = 0;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const QString type = i % 2 ? QStringLiteral("通知") : QStringLiteral("报告");
        const velk::Result<int> r =
            velk::Documents::send(run, {to.at(i % to.size()), file, type, QStringLiteral("一般"), {}});
        if (r)
            ++sent;
        else {
            ++failed;
            std::fprintf(stderr, "%s\n", qPrintable(r.error()));
        }
    }
    std::printf("%d %d\n", sent, failed);
    return failed == 0 ? 0 : 1;
}
