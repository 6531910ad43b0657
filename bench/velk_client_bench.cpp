// The client's own memory while a member sends, is told of and opens one long document: the real
// main windows of a sender and a recipient in this process, offscreen, driven through their
// controls as a member would, with the desktop's seams (file dialog, message box, shell) answering.
// Prints "name value unit" lines: the process's high-water mark when idle and after each step.

#include "bench/RandomFile.h"
#include "client/documents/DocumentLists.h"
#include "client/documents/ListPanel.h"
#include "client/main_window/MainWindow.h"
#include "client/ui/FileChooser.h"
#include "client/ui/MessageBoxes.h"
#include "client/ui/Shell.h"
#include "core/DatabaseSetup.h"
#include "core/Members.h"
#include "core/StorageFolder.h"
#include "shared/Connection.h"
#include "shared/ProtectedPassword.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace velk;

namespace {

class Answering final : public MessageBoxes
{
public:
    Answer show(QWidget*, const Message& message) override
    {
        shown << message.text;
        return Answer::Ok;
    }
    QStringList shown;
};

class NoShell final : public Shell
{
public:
    void openFolder(const QString&) override {}
    void openFile(const QString& path) override { opened << path; }
    QString computerName() override { return QStringLiteral("BENCH"); }
    QStringList opened;
};

class OneFile final : public FileChooser
{
public:
    QString openFile(QWidget*, const QString&) override { return path; }
    QString path;
};

long statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return -1;
}

void figure(const QString& name, double value, const char* unit)
{
    std::printf("%s %.3f %s\n", name.toUtf8().constData(), value, unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!initCrypto())
        return 1;
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: velk_client_bench sqlite|postgres bytes\n");
        return 2;
    }
    const QString backend = args.at(1);
    const qint64 size = args.at(2).toLongLong();
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/velk-client-bench-XXXXXX"));
    ConnectionSettings settings{QStringLiteral("sqlite:") + work.path(), {}, {}};
    if (backend != QLatin1String("sqlite"))
        settings = {qEnvironmentVariable("PGHOST", QStringLiteral("127.0.0.1")) + QLatin1Char(':') +
                        qEnvironmentVariable("PGPORT", QStringLiteral("5432")),
                    qEnvironmentVariable("PGUSER"), qEnvironmentVariable("PGPASSWORD")};
    const QString catalog = QStringLiteral("velk_client_bench");
    const QString folder = work.filePath(QStringLiteral("公文"));
    QDir().mkpath(folder);
    Connection::dropCatalog(settings, catalog);
    if (!DatabaseSetup(settings, catalog).runAll([](const Message&) {}) ||
        !Members(settings, catalog).add(QStringLiteral("张三"), QStringLiteral("1")) ||
        !Members(settings, catalog).add(QStringLiteral("李四"), QStringLiteral("1")) ||
        !StorageFolder(settings, catalog).save(folder)) {
        std::fprintf(stderr, "cannot set up the catalog\n");
        return 1;
    }
    const QString file = work.filePath(QStringLiteral("报告.bin"));
    bench::writeRandomFile(file, size, 11);
    // The setup's password hashes took far more than the client will: the high-water mark starts
    // again from here.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
        std::fprintf(stderr, "cannot reset the high-water mark\n");
        return 1;
    }
    clear.close();

    const auto runFor = [&](const QString& member) {
        RunValues run;
        run.settings = settings;
        run.catalog = catalog;
        run.yfnam = member;
        run.wjjpath = folder;
        return run;
    };
    RunValues senderRun = runFor(QStringLiteral("张三"));
    RunValues recipientRun = runFor(QStringLiteral("李四"));
    Answering senderMessages, recipientMessages;
    NoShell senderShell, recipientShell;
    OneFile senderFiles, recipientFiles;
    senderFiles.path = file;
    MainWindow sender(senderRun, {senderMessages, senderShell, senderFiles});
    MainWindow recipient(recipientRun, {recipientMessages, recipientShell, recipientFiles});
    sender.startUp();
    sender.show();
    recipient.startUp();
    recipient.show();
    QCoreApplication::processEvents();
    // Both windows up and one tick done: the client as it idles.
    recipient.checkNewDocuments();
    QCoreApplication::processEvents();
    const long idle = statusKiB("VmHWM:");
    const QString prefix = QStringLiteral("client_%1_").arg(backend);
    figure(prefix + QStringLiteral("bytes"), double(size), "B");
    figure(prefix + QStringLiteral("idle_peak"), idle / 1024.0, "MiB");

    QElapsedTimer t;
    t.start();
    sender.findChild<QAction*>(QStringLiteral("fsgwls"))->trigger();
    auto* combo = sender.findChild<QComboBox*>(QStringLiteral("Combo2"));
    combo->setCurrentIndex(combo->findText(QStringLiteral("李四"), Qt::MatchStartsWith));
    QTest::mouseClick(sender.findChild<QPushButton*>(QStringLiteral("Command7")), Qt::LeftButton);
    QTest::mouseClick(sender.findChild<QPushButton*>(QStringLiteral("Command5")), Qt::LeftButton);
    if (senderMessages.shown.value(senderMessages.shown.size() - 1) != QStringLiteral("发送成功 ！ ")) {
        std::fprintf(stderr, "the send failed: %s\n", qPrintable(senderMessages.shown.join(u'|')));
        return 1;
    }
    figure(prefix + QStringLiteral("send_ms"), t.nsecsElapsed() / 1e6, "ms");
    figure(prefix + QStringLiteral("after_send_peak"), statusKiB("VmHWM:") / 1024.0, "MiB");

    t.restart();
    recipient.checkNewDocuments();
    if (recipientMessages.shown != QStringList{QStringLiteral("你有 1条新消息 ！ ")}) {
        std::fprintf(stderr, "no announcement: %s\n", qPrintable(recipientMessages.shown.join(u'|')));
        return 1;
    }
    figure(prefix + QStringLiteral("announce_ms"), t.nsecsElapsed() / 1e6, "ms");
    figure(prefix + QStringLiteral("after_announce_peak"), statusKiB("VmHWM:") / 1024.0, "MiB");

    t.restart();
    QTest::mouseClick(recipient.lists().panel(ListKind::Inbox)->title[1], Qt::LeftButton);
    if (recipientShell.opened.size() != 1 || QFileInfo(recipientShell.opened.first()).size() != size) {
        std::fprintf(stderr, "the open failed: %s\n", qPrintable(recipientMessages.shown.join(u'|')));
        return 1;
    }
    figure(prefix + QStringLiteral("open_ms"), t.nsecsElapsed() / 1e6, "ms");
    const long peak = statusKiB("VmHWM:");
    figure(prefix + QStringLiteral("after_open_peak"), peak / 1024.0, "MiB");
    figure(prefix + QStringLiteral("peak_over_idle"), (peak - idle) / 1024.0, "MiB");
    Connection::dropCatalog(settings, catalog);
    return 0;
}
