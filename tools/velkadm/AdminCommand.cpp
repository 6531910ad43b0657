#include "tools/velkadm/AdminCommand.h"

#include "core/DatabaseSetup.h"
#include "core/Members.h"
#include "core/StorageFolder.h"
#include "shared/ConnectionSettings.h"

#include <termios.h>
#include <unistd.h>

namespace velk {

namespace {

// Takes "--name value" out of the arguments; empty when absent.
QString takeOption(QStringList& args, const QString& name, bool* missingValue = nullptr)
{
    const qsizetype i = args.indexOf(name);
    if (i < 0)
        return {};
    if (i + 1 >= args.size()) {
        if (missingValue)
            *missingValue = true;
        args.removeAt(i);
        return {};
    }
    const QString value = args.at(i + 1);
    args.remove(i, 2);
    return value;
}

} // namespace

// Text goes out as UTF-8 whatever the locale. Flushing each message keeps results and errors in
// order when both streams lead to the same place.
void AdminCommand::print(FILE* to, const QString& text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// One line from standard input, without echo when a person types it.
QString AdminCommand::readPassword()
{
    const int fd = fileno(m_in);
    termios saved{};
    const bool tty = isatty(fd) && tcgetattr(fd, &saved) == 0;
    if (tty) {
        std::fputs("密码: ", m_err);
        std::fflush(m_err);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fd, TCSANOW, &quiet);
    }
    QByteArray line;
    int c;
    while ((c = std::fgetc(m_in)) != EOF && c != '\n')
        line.append(char(c));
    if (tty) {
        tcsetattr(fd, TCSANOW, &saved);
        std::fputc('\n', m_err);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

int AdminCommand::usage()
{
    print(m_err, QStringLiteral("用法:\n"
                                "  velkadm settings --server 服务器 --login 登录名   (密码从标准输入读入)\n"
                                "  velkadm setup\n"
                                "  velkadm member add 成员名称                      (密码从标准输入读入)\n"
                                "  velkadm folder 存储目录"));
    return 2;
}

int AdminCommand::run(QStringList args)
{
    bool missing = false;
    QString catalog = takeOption(args, QStringLiteral("--catalog"), &missing);
    if (missing)
        return usage();
    if (catalog.isEmpty())
        catalog = DefaultCatalog;
    if (args.value(0) == QLatin1String("settings"))
        return settings(args.mid(1));
    if (args.size() == 1 && args.at(0) == QLatin1String("setup"))
        return setup(catalog);
    if (args.size() == 3 && args.at(0) == QLatin1String("member") && args.at(1) == QLatin1String("add"))
        return addMember(args.at(2), catalog);
    if (args.size() == 2 && args.at(0) == QLatin1String("folder"))
        return storageFolder(args.at(1), catalog);
    return usage();
}

int AdminCommand::settings(QStringList args)
{
    bool missing = false;
    const QString server = takeOption(args, QStringLiteral("--server"), &missing);
    const QString login = takeOption(args, QStringLiteral("--login"), &missing);
    if (missing || !args.isEmpty())
        return usage();
    // Refused before the password is asked for.
    if (const Status fits = SettingsKey::checkLength({server, login, {}}); !fits) {
        printFailure(SettingsKey::message(fits.kind()), fits);
        return 1;
    }
    const ConnectionSettings s{server.trimmed(), login.trimmed(), readPassword().trimmed()};
    const Status written = SettingsKey::write(s);
    const Message m = SettingsKey::message(written.kind());
    if (!written) {
        printFailure(m, written);
        return 1;
    }
    print(m_out, m.text);
    return 0;
}

int AdminCommand::setup(const QString& catalog)
{
    bool failed = false;
    DatabaseSetup(SettingsKey::read(), catalog).runAll([&](const Message& m) {
        const bool failure = m.style == MessageStyle::Stop;
        failed = failed || failure;
        print(failure ? m_err : m_out, m.text);
    });
    return failed ? 1 : 0;
}

void AdminCommand::printFailure(const Message& message, const Status& failure)
{
    print(m_err, message.text);
    if (!failure.error().isEmpty())
        print(m_err, failure.error());
}

int AdminCommand::addMember(const QString& name, const QString& catalog)
{
    const Status added = Members(SettingsKey::read(), catalog).add(name, readPassword());
    const Message m = Members::message(added.kind());
    if (added) {
        print(m_out, m.text);
        return 0;
    }
    printFailure(m, added);
    return 1;
}

int AdminCommand::storageFolder(const QString& folder, const QString& catalog)
{
    const Status saved = StorageFolder(SettingsKey::read(), catalog).save(folder);
    const Message m = StorageFolder::message(saved.kind());
    if (!saved) {
        printFailure(m, saved);
        return 1;
    }
    // The setting is stored either way; the folder is made here only if this machine can.
    if (!StorageFolder::create(folder.trimmed()))
        print(m_err, QStringLiteral("无法在本机创建存储目录: ") + folder.trimmed());
    print(m_out, m.text);
    return 0;
}

} // namespace velk
