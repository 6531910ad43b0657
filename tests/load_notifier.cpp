// One recipient of the load test: ticks the new-document check of the main window until the stop
// file appears, then once more. The member "reads" each announcement for a few milliseconds, so
// that documents arrive while it is open. Prints the number of ticks and of failed ticks, then
// every flow number announced, one per line.

#include "core/Documents.h"
#include "core/RunValues.h"
#include "base/ProtectedPassword.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 || !velk::initCrypto())
        return 2;
    velk::RunValues run;
    run.settings = {args.at(1), qEnvironmentVariable("PGUSER"), qEnvironmentVariable("PGPASSWORD")};
    run.catalog = args.at(2);
    run.yfnam = args.at(3);
    const QString stopFile = args.at(4);
    QRandomGenerator* random = QRandomGenerator::global();
    QList<int> announced;
    int ticks = 0;
    int failed = 0;
    bool last = false;
    // A test that dies leaves no stop file; its recipients must not tick on for ever.
    const pid_t parent = ::getppid();
    for (;;) {
        if (::getppid() != parent)
            return 1;
        last = last || QFile::exists(stopFile);
        const velk::Result<velk::Documents::Pending> r =
            velk::Documents::checkNew(run, [&](int) { QThread::msleep(20 + random->bounded(100)); });
        ++ticks;
        if (r)
            announced << r.value();
        else {
            ++failed;
            std::fprintf(stderr, "%s\n", qPrintable(r.error()));
        }
        // The closing tick must have seen everything; a failed one is tried again, as a client would.
        if (last && r)
            break;
        QThread::msleep(10 + random->bounded(50));
    }
    std::printf("%d %d\n", ticks, failed);
    for (const int lch : announced)
        std::printf("%d\n", lch);
    return 0;
}
