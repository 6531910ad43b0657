#include "velkadm/Verb.h"

#include "base/ConnectionSettings.h"
#include "core/DatabaseSetup.h"
#include "store/Connection.h"

#include <QCommandLineParser>

namespace velk {

namespace {

int settings(Console& console, const QCommandLineParser& parser)
{
    // Only what is given changes; the rest stays as stored.
    ConnectionSettings s = SettingsKey::read();
    if (parser.isSet(QStringLiteral("server"))) {
        s.ss = parser.value(QStringLiteral("server")).trimmed();
        if (const Status readable = Connection::checkServer(s.ss); !readable)
            return console.usageError(SettingsKey::message(readable.kind()).text + readable.error(),
                                      QStringLiteral("settings"));
    }
    if (parser.isSet(QStringLiteral("login")))
        s.cc = parser.value(QStringLiteral("login")).trimmed();
    // Refused before the password is asked for.
    if (const Status fits = SettingsKey::checkLength(s); !fits)
        return console.failed(SettingsKey::message(fits.kind()), fits);
    if (parser.isSet(QStringLiteral("no-password"))) {
        s.mm.clear();
    } else {
        // An empty line, or none at all, keeps the stored password.
        const QString typed = console.readLine(QStringLiteral("密码（直接回车则不变）: "), true).trimmed();
        if (!typed.isEmpty())
            s.mm = typed;
    }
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
         QStringLiteral(
             "只改给出的值，其余保持不变。密码从标准输入读入，在终端上不回显；它从不出现在命令行上。\n"
             "标准输入为空（或只有空行）时保留原密码。服务器的写法：sqlite:/文件夹、主机、主机:端口、\n"
             "多个 主机:端口 以逗号分隔、postgresql://…、mssql://主机[:端口|\\实例]、odbc:数据源。"),
         {QCommandLineOption(QStringLiteral("server"), QStringLiteral("数据库服务器"),
                             QStringLiteral("服务器")),
          QCommandLineOption(QStringLiteral("login"), QStringLiteral("登录名"), QStringLiteral("登录名")),
          QCommandLineOption(QStringLiteral("no-password"), QStringLiteral("不保存密码（清除原密码）"))},
         0,
         0,
         [](Console& c, RunValues&, const QCommandLineParser& p, const QStringList&) {
             return settings(c, p);
         },
         true},
        {QStringLiteral("setup"),
         QString(),
         QStringLiteral("创建数据库、四个表、管理员和编号（与 velkdb 相同）"),
         QStringLiteral("每一步失败时给出与 velkdb 相同的提示，下一行是数据库自己的原因。"),
         {},
         0,
         0,
         [](Console& c, RunValues& run, const QCommandLineParser&, const QStringList&) {
             return setup(c, run);
         },
         true},
    };
}

} // namespace velk
