#include "velkadm/Verb.h"

#include "base/ConnectionSettings.h"
#include "core/DatabaseSetup.h"

#include <QCommandLineParser>

namespace velk {

namespace {

int settings(Console& console, const QCommandLineParser& parser)
{
    const QString server = parser.value(QStringLiteral("server")).trimmed();
    const QString login = parser.value(QStringLiteral("login")).trimmed();
    // Refused before the password is asked for.
    if (const Status fits = SettingsKey::checkLength({server, login, {}}); !fits)
        return console.failed(SettingsKey::message(fits.kind()), fits);
    const ConnectionSettings s{server, login, console.readLine(QStringLiteral("密码: "), true).trimmed()};
    const Status written = SettingsKey::write(s);
    const Message m = SettingsKey::message(written.kind());
    if (!written)
        return console.failed(m, written);
    console.print(m.text);
    return 0;
}

int setup(Console& console, const RunValues& run)
{
    bool failure = false;
    DatabaseSetup(run.settings, run.catalog).runAll([&](const Message& m, const QString& reason) {
        if (m.style == MessageStyle::Stop) {
            failure = true;
            console.failed(m.text, reason);
        } else {
            console.print(m.text);
        }
    });
    return failure ? 1 : 0;
}

} // namespace

QList<Verb> settingsVerbs()
{
    return {
        {QStringLiteral("settings"),
         QString(),
         QStringLiteral("保存本用户的连接设置（服务器、登录名、密码）"),
         QStringLiteral("密码从标准输入读入，在终端上不回显；它从不出现在命令行上。"),
         {QCommandLineOption(QStringLiteral("server"), QStringLiteral("数据库服务器"),
                             QStringLiteral("服务器")),
          QCommandLineOption(QStringLiteral("login"), QStringLiteral("登录名"), QStringLiteral("登录名"))},
         0,
         0,
         [](Console& c, RunValues&, const QCommandLineParser& p, const QStringList&) {
             return settings(c, p);
         }},
        {QStringLiteral("setup"),
         QString(),
         QStringLiteral("创建数据库、四个表、管理员和编号（与 velkdb 相同）"),
         QStringLiteral("每一步失败时给出与 velkdb 相同的提示，下一行是数据库自己的原因。"),
         {},
         0,
         0,
         [](Console& c, RunValues& run, const QCommandLineParser&, const QStringList&) {
             return setup(c, run);
         }},
    };
}

} // namespace velk
