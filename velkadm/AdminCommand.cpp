#include "velkadm/AdminCommand.h"

#include "core/AdminData.h"
#include "core/DatabaseSetup.h"
#include "core/Documents.h"
#include "core/Members.h"
#include "core/StorageFolder.h"
#include "base/ConnectionSettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>

#include <termios.h>
#include <unistd.h>

namespace velk {

namespace {

// Answered no to a question on a terminal: nothing was deleted.
const QString NotDeleted = QStringLiteral("未删除 ！ ");

const QString Program = QStringLiteral("velkadm");

QCommandLineOption helpOption()
{
    return {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助，然后结束")};
}

QCommandLineOption versionOption()
{
    return {{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("显示版本，然后结束")};
}

// Only tests work in another catalog; the option is not offered in the help.
QCommandLineOption catalogOption()
{
    QCommandLineOption o(QStringLiteral("catalog"), QStringLiteral("数据库名"), QStringLiteral("名称"));
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    return o;
}

QCommandLineOption yesOption()
{
    return {{QStringLiteral("y"), QStringLiteral("yes")}, QStringLiteral("不再询问，直接删除")};
}

QCommandLineOption beforeOption()
{
    return {QStringLiteral("before"),
            QStringLiteral("删除在此日期（yyyy-MM-dd 或 yyyy-MM-dd HH:mm）之前发送的公文"),
            QStringLiteral("日期")};
}

// A parser that knows the options every verb takes, and the verb's own.
void addOptions(QCommandLineParser& parser, const QList<QCommandLineOption>& own)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOption(helpOption());
    parser.addOption(versionOption());
    parser.addOption(catalogOption());
    parser.addOptions(own);
}

// Pads to a column as a terminal shows it: a Chinese character takes two places.
QString padded(const QString& text, int width)
{
    int shown = 0;
    for (const char32_t c : text.toUcs4())
        shown += c >= 0x2E80 ? 2 : 1;
    return text + QString(qMax(0, width - shown), QLatin1Char(' '));
}

QString optionLine(const QCommandLineOption& o)
{
    QStringList names;
    for (const QString& n : o.names())
        names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    QString line = names.join(QStringLiteral(", "));
    if (!o.valueName().isEmpty())
        line += QLatin1Char(' ') + o.valueName();
    return QStringLiteral("  ") + padded(line, 22) + QStringLiteral("  ") + o.description();
}

QString backendName(Backend backend)
{
    switch (backend) {
    case Backend::Sqlite:
        return QStringLiteral("SQLite（本机的数据库文件）");
    case Backend::Postgres:
        return QStringLiteral("PostgreSQL");
    case Backend::Odbc:
        break;
    }
    return QStringLiteral("ODBC");
}

// "2026-12-01" is the start of that day; a time to the minute may follow.
QDateTime parseDate(const QString& text)
{
    const QString t = text.trimmed();
    QDateTime when = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!when.isValid())
        when = QDateTime::fromString(t, QStringLiteral("yyyy-MM-ddTHH:mm"));
    if (!when.isValid()) {
        const QDate day = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid())
            when = QDateTime(day, QTime(0, 0));
    }
    return when;
}

} // namespace

const QList<AdminCommand::Verb>& AdminCommand::verbs()
{
    using P = const QCommandLineParser&;
    using A = const QStringList&;
    static const QList<Verb> all = {
        {QStringLiteral("settings"),
         QString(),
         QStringLiteral("保存本用户的连接设置（服务器、登录名、密码）"),
         QStringLiteral("密码从标准输入读入，在终端上不回显；它从不出现在命令行上。"),
         {QCommandLineOption(QStringLiteral("server"), QStringLiteral("数据库服务器"),
                             QStringLiteral("服务器")),
          QCommandLineOption(QStringLiteral("login"), QStringLiteral("登录名"), QStringLiteral("登录名"))},
         0,
         0,
         [](AdminCommand& c, P p, A) { return c.settings(p); }},
        {QStringLiteral("setup"),
         QString(),
         QStringLiteral("创建数据库、四个表、管理员和编号（与 velkdb 相同）"),
         QStringLiteral("每一步失败时给出与 velkdb 相同的提示，下一行是数据库自己的原因。"),
         {},
         0,
         0,
         [](AdminCommand& c, P, A) { return c.setup(); }},
        {QStringLiteral("member list"),
         QString(),
         QStringLiteral("列出全部成员：用户名、登录次数、最后登录时间和主机"),
         QStringLiteral("各列以制表符分隔，第一行是列名。"),
         {},
         0,
         0,
         [](AdminCommand& c, P, A) { return c.memberList(); }},
        {QStringLiteral("member add"),
         QStringLiteral("成员名称"),
         QStringLiteral("加入一名成员"),
         QStringLiteral("初始密码从标准输入读入，在终端上不回显。"),
         {},
         1,
         1,
         [](AdminCommand& c, P, A a) { return c.memberAdd(a.at(0)); }},
        {QStringLiteral("member delete"),
         QStringLiteral("成员名称"),
         QStringLiteral("删除一名成员（管理员不能删除）"),
         QStringLiteral("只删除成员本身；发给他的和他发出的公文都保留。在终端上先询问。"),
         {yesOption()},
         1,
         1,
         [](AdminCommand& c, P p, A a) { return c.memberDelete(a.at(0), p.isSet(QStringLiteral("yes"))); }},
        {QStringLiteral("member password"),
         QStringLiteral("成员名称"),
         QStringLiteral("为忘记密码的成员设置新密码"),
         QStringLiteral("新密码从标准输入读入；在终端上不回显，并输入两次。"),
         {},
         1,
         1,
         [](AdminCommand& c, P, A a) { return c.memberPassword(a.at(0)); }},
        {QStringLiteral("folder"),
         QStringLiteral("[存储目录]"),
         QStringLiteral("显示或设置全体客户端的存储目录"),
         QStringLiteral("不带参数时显示当前的存储目录。"),
         {},
         0,
         1,
         [](AdminCommand& c, P, A a) { return c.folder(a); }},
        {QStringLiteral("check"),
         QString(),
         QStringLiteral("用本用户的设置连接数据库，显示应答的服务器、各表行数和存储目录"),
         QString(),
         {},
         0,
         0,
         [](AdminCommand& c, P, A) { return c.check(); }},
        {QStringLiteral("purge"),
         QStringLiteral("--before 日期"),
         QStringLiteral("删除某日期之前发送的全部公文（所有成员的）"),
         QStringLiteral("先显示份数；在终端上先询问，除非给了 --yes。"),
         {beforeOption(), yesOption()},
         0,
         0,
         [](AdminCommand& c, P p, A) {
             return c.purge(p.value(QStringLiteral("before")), p.isSet(QStringLiteral("yes")));
         }},
        {QStringLiteral("backup"),
         QStringLiteral("文件"),
         QStringLiteral("把本机数据库备份到一个新文件"),
         QStringLiteral(
             "客户端可以照常工作；已有的文件不会被覆盖。服务器上的数据库请用服务器自己的工具备份。"),
         {},
         1,
         1,
         [](AdminCommand& c, P, A a) { return c.backup(a.at(0)); }},
    };
    return all;
}

const AdminCommand::Verb* AdminCommand::findVerb(const QString& name)
{
    for (const Verb& v : verbs())
        if (v.name == name)
            return &v;
    return nullptr;
}

void AdminCommand::print(FILE* to, const QString& text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

bool AdminCommand::onTerminal() const
{
    return isatty(fileno(m_in)) != 0;
}

QString AdminCommand::readLine(const QString& prompt, bool secret)
{
    const int fd = fileno(m_in);
    termios saved{};
    const bool tty = isatty(fd) && tcgetattr(fd, &saved) == 0;
    if (tty) {
        // Echo goes off before the prompt shows, so that nothing typed at once after it is echoed.
        if (secret) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(fd, TCSANOW, &quiet);
        }
        std::fputs(prompt.toUtf8().constData(), m_err);
        std::fflush(m_err);
    }
    QByteArray line;
    int c;
    while ((c = std::fgetc(m_in)) != EOF && c != '\n')
        line.append(char(c));
    if (tty && secret) {
        tcsetattr(fd, TCSANOW, &saved);
        std::fputc('\n', m_err);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

bool AdminCommand::confirm(const QString& question)
{
    const QString answer = readLine(question + QStringLiteral("(y/n) "), false).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

int AdminCommand::failed(const QString& message, const QString& reason)
{
    print(m_err, message);
    // The reason is one line, whatever lines the server's message had.
    if (const QString line = reason.simplified(); !line.isEmpty())
        print(m_err, line);
    return 1;
}

int AdminCommand::failed(const Message& message, const Status& failure)
{
    return failed(message.text, failure.error());
}

int AdminCommand::usageError(const QString& what, const QString& verb)
{
    print(m_err, Program + QStringLiteral(": ") + what);
    print(m_err, QStringLiteral("用法: ") + Program + QLatin1Char(' ') +
                     (verb.isEmpty() ? QString() : verb + QLatin1Char(' ')) +
                     QStringLiteral("--help 显示帮助"));
    return 2;
}

int AdminCommand::version()
{
    print(m_out, Program + QLatin1Char(' ') + QCoreApplication::applicationVersion());
    return 0;
}

int AdminCommand::overview(FILE* to)
{
    QStringList lines{QStringLiteral("用法: ") + Program + QStringLiteral(" [选项] 命令 [参数]"),
                      QStringLiteral("内部velk系统的管理，不需要图形界面。"), QString(),
                      QStringLiteral("命令:")};
    for (const Verb& v : verbs())
        lines << QStringLiteral("  ") +
                     padded(QString(v.name + QLatin1Char(' ') + v.arguments).trimmed(), 28) +
                     QStringLiteral("  ") + v.summary;
    lines << QString() << QStringLiteral("选项:") << optionLine(helpOption()) << optionLine(versionOption())
          << QString() << QStringLiteral("“%1 命令 --help”显示该命令的帮助。").arg(Program)
          << QStringLiteral("退出状态: 0 完成，1 失败，2 命令行有误。");
    print(to, lines.join(QLatin1Char('\n')));
    return 0;
}

int AdminCommand::verbHelp(const Verb& verb)
{
    QStringList lines{QStringLiteral("用法: %1 %2 [选项]%3")
                          .arg(Program, verb.name,
                               verb.arguments.isEmpty() ? QString() : QLatin1Char(' ') + verb.arguments),
                      verb.summary};
    if (!verb.details.isEmpty())
        lines << verb.details;
    lines << QString() << QStringLiteral("选项:");
    for (const QCommandLineOption& o : verb.options)
        lines << optionLine(o);
    lines << optionLine(helpOption()) << optionLine(versionOption());
    print(m_out, lines.join(QLatin1Char('\n')));
    return 0;
}

int AdminCommand::run(const QStringList& args)
{
    // Options before the command are the common ones; everything from the command on is its own.
    QCommandLineParser global;
    addOptions(global, {});
    global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!global.parse(QStringList{Program} + args))
        return usageError(global.errorText());
    if (global.isSet(QStringLiteral("help")))
        return overview(m_out);
    if (global.isSet(QStringLiteral("version")))
        return version();
    QStringList words = global.positionalArguments();
    if (words.isEmpty())
        return usageError(QStringLiteral("缺少命令"));

    const bool helpWanted = words.first() == QLatin1String("help");
    if (helpWanted) {
        words.removeFirst();
        if (words.isEmpty())
            return overview(m_out);
    }
    QString name = words.takeFirst();
    if (name == QLatin1String("member")) {
        const QString sub = words.value(0);
        if (sub.isEmpty() || sub.startsWith(QLatin1Char('-'))) {
            if (helpWanted || sub == QLatin1String("-h") || sub == QLatin1String("--help"))
                return overview(m_out);
            return usageError(QStringLiteral("member 后须跟 list、add、delete 或 password"));
        }
        name += QLatin1Char(' ') + words.takeFirst();
    }
    const Verb* verb = findVerb(name);
    if (!verb)
        return usageError(QStringLiteral("未知命令 “%1”").arg(name));
    if (helpWanted)
        return verbHelp(*verb);

    QCommandLineParser parser;
    addOptions(parser, verb->options);
    if (!parser.parse(QStringList{Program} + words))
        return usageError(parser.errorText(), verb->name);
    if (parser.isSet(QStringLiteral("help")))
        return verbHelp(*verb);
    if (parser.isSet(QStringLiteral("version")))
        return version();
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() < verb->minArguments)
        return usageError(QStringLiteral("缺少参数 %1").arg(verb->arguments), verb->name);
    if (arguments.size() > verb->maxArguments)
        return usageError(QStringLiteral("多余的参数 “%1”").arg(arguments.at(verb->maxArguments)),
                          verb->name);

    m_run.settings = SettingsKey::read();
    m_run.catalog = parser.isSet(QStringLiteral("catalog"))   ? parser.value(QStringLiteral("catalog"))
                    : global.isSet(QStringLiteral("catalog")) ? global.value(QStringLiteral("catalog"))
                                                              : DefaultCatalog;
    if (m_run.catalog.isEmpty())
        return usageError(QStringLiteral("数据库名不能为空"), verb->name);
    return verb->handler(*this, parser, arguments);
}

int AdminCommand::settings(const QCommandLineParser& parser)
{
    const QString server = parser.value(QStringLiteral("server")).trimmed();
    const QString login = parser.value(QStringLiteral("login")).trimmed();
    // Refused before the password is asked for.
    if (const Status fits = SettingsKey::checkLength({server, login, {}}); !fits)
        return failed(SettingsKey::message(fits.kind()), fits);
    const ConnectionSettings s{server, login, readLine(QStringLiteral("密码: "), true).trimmed()};
    const Status written = SettingsKey::write(s);
    const Message m = SettingsKey::message(written.kind());
    if (!written)
        return failed(m, written);
    print(m_out, m.text);
    return 0;
}

int AdminCommand::setup()
{
    bool failure = false;
    DatabaseSetup(m_run.settings, m_run.catalog).runAll([&](const Message& m, const QString& reason) {
        if (m.style == MessageStyle::Stop) {
            failure = true;
            failed(m.text, reason);
        } else {
            print(m_out, m.text);
        }
    });
    return failure ? 1 : 0;
}

int AdminCommand::memberList()
{
    const Result<AdminData::GridRows> rows = AdminData::memberList(m_run);
    if (!rows)
        return failed(listConnectionFailed().text, rows.error());
    QStringList lines{AdminData::memberListHeaders().join(QLatin1Char('\t'))};
    for (qsizetype i = 0; i < rows->size(); ++i) {
        QStringList cells{QString::number(i + 1)};
        for (const QString& cell : rows->at(i))
            cells << cell.trimmed();
        lines << cells.join(QLatin1Char('\t'));
    }
    print(m_out, lines.join(QLatin1Char('\n')));
    return 0;
}

int AdminCommand::memberAdd(const QString& name)
{
    const Status added =
        Members(m_run.settings, m_run.catalog).add(name, readLine(QStringLiteral("初始密码: "), true));
    const Message m = Members::message(added.kind());
    if (!added)
        return failed(m, added);
    print(m_out, m.text);
    return 0;
}

int AdminCommand::memberDelete(const QString& typedName, bool confirmed)
{
    const QString name = typedName.trimmed();
    if (!confirmed && onTerminal()) {
        // The operation refuses the administrator itself; this only spares a pointless question.
        if (name == AdministratorName)
            return failed(Members::removeMessage(ErrorKind::Administrator, name), Status());
        if (!confirm(Members::removeQuestion(name).text))
            return failed(NotDeleted, QString());
    }
    const Status deleted = AdminData::deleteMember(m_run, name);
    const Message m = Members::removeMessage(deleted.kind(), name);
    if (!deleted)
        return failed(m, deleted);
    print(m_out, m.text);
    return 0;
}

int AdminCommand::memberPassword(const QString& name)
{
    const QString password = readLine(QStringLiteral("新密码: "), true);
    // A script gives the password once; a person types it twice.
    const QString confirmation = onTerminal() ? readLine(QStringLiteral("确认密码: "), true) : password;
    const Status changed = AdminData::resetPassword(m_run, name, password, confirmation);
    if (changed) {
        print(m_out, Members::passwordMessage(changed.kind()).text);
        return 0;
    }
    // The name is the administrator's typing, not a member deleted meanwhile.
    if (changed.kind() == ErrorKind::MemberGone)
        return failed(Members::noSuchMember(), Status());
    return failed(Members::passwordMessage(changed.kind()), changed);
}

int AdminCommand::folder(const QStringList& args)
{
    const StorageFolder store(m_run.settings, m_run.catalog);
    if (args.isEmpty()) {
        const Result<QString> current = store.current();
        if (current.kind() == ErrorKind::NoStorageFolder)
            return failed(QStringLiteral("尚未设置存储目录 ！ "), QString());
        if (!current)
            return failed(listConnectionFailed(), Status::from(current));
        print(m_out, current.value());
        return 0;
    }
    const QString folder = args.first().trimmed();
    const Status saved = store.save(folder);
    const Message m = StorageFolder::message(saved.kind());
    if (!saved)
        return failed(m, saved);
    // The setting is stored either way; the folder is made here only if this machine can.
    if (!StorageFolder::create(folder))
        return failed(StorageFolder::notCreatedMessage().text, folder);
    print(m_out, m.text);
    return 0;
}

int AdminCommand::check()
{
    const Result<AdminData::CatalogSummary> summary = AdminData::catalogSummary(m_run);
    if (!summary)
        return failed(connectionFailed().text, summary.error());
    QStringList lines{QStringLiteral("数据库: ") + m_run.catalog,
                      QStringLiteral("后端: ") + backendName(summary->backend),
                      QStringLiteral("服务器设置: %1").arg(m_run.settings.ss),
                      QStringLiteral("应答的服务器: %1").arg(summary->server)};
    for (const auto& [table, rows] : summary->tables)
        lines << QStringLiteral("表 %1: %2 行").arg(table).arg(rows);
    lines << QStringLiteral("存储目录: %1")
                 .arg(summary->folder.isEmpty() ? QStringLiteral("未设置（客户端启动时将无法登录）")
                                                : summary->folder);
    print(m_out, lines.join(QLatin1Char('\n')));
    return 0;
}

int AdminCommand::purge(const QString& date, bool confirmed)
{
    if (date.isEmpty())
        return usageError(QStringLiteral("缺少 --before 日期"), QStringLiteral("purge"));
    const QDateTime before = parseDate(date);
    if (!before.isValid())
        return usageError(QStringLiteral("日期无效 “%1”，应为 yyyy-MM-dd 或 yyyy-MM-dd HH:mm").arg(date),
                          QStringLiteral("purge"));
    const QString when = before.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const Result<qint64> count = Documents::countSentBefore(m_run, before);
    if (!count)
        return failed(listConnectionFailed().text, count.error());
    print(m_out, QStringLiteral("%1 之前发送的公文: %2 份").arg(when).arg(count.value()));
    if (count.value() == 0)
        return 0;
    if (!confirmed && onTerminal() &&
        !confirm(QStringLiteral("确定要删除这 %1 份公文吗？ ").arg(count.value())))
        return failed(NotDeleted, QString());
    const Result<qint64> purged = Documents::purgeSentBefore(m_run, before);
    if (!purged)
        return failed(listConnectionFailed().text, purged.error());
    print(m_out, QStringLiteral("已删除 %1 份公文 ！ ").arg(purged.value()));
    return 0;
}

int AdminCommand::backup(const QString& file)
{
    const Status done = AdminData::backup(m_run, file);
    switch (done.kind()) {
    case ErrorKind::NoError:
        print(m_out, QStringLiteral("备份完成: ") + file);
        return 0;
    case ErrorKind::NotEmbedded:
        return failed(
            QStringLiteral("数据库在服务器上，请用服务器自己的工具备份（PostgreSQL: pg_dump；SQL Server: "
                           "BACKUP DATABASE） ！ "),
            QString());
    case ErrorKind::FileExists:
        return failed(QStringLiteral("文件已存在，未备份 ！ "), file);
    case ErrorKind::CannotWrite:
        return failed(QStringLiteral("备份失败 ！ "), QStringLiteral("无法写入文件: ") + file);
    default:
        break;
    }
    return failed(QStringLiteral("备份失败 ！ "), done.error());
}

} // namespace velk
