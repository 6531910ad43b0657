/*
 * Turns the words of a command line into one call of a verb's handler and hands back its exit
 * status. run() parses twice: the first parser stops at the command, findVerb() looks that up in
 * the table verbs() joins from the verb groups, and a second parser that also knows the verb's own
 * options reads the rest. Once the words have proved valid, the settings, the catalog and the
 * session go into m_run, which the handler receives along with the console. Requests for help or
 * the version return before that, so they read no settings and open no session.
 */
#include "velkadm/AdminCommand.h"

#include "base/CommandLine.h"
#include "base/ConnectionSettings.h"
#include "base/Log.h"
#include "core/CatalogLayout.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace velk {

namespace {

using CommandLine::helpOption;
using CommandLine::optionLine;
using CommandLine::padded;
using CommandLine::verboseOption;
using CommandLine::versionOption;

// Only tests work in another catalog; the option is not offered in the help.
QCommandLineOption catalogOption()
{
    // The third text names a value, which makes the option take one; without it --catalog would be
    // a mere flag.
    QCommandLineOption o(QStringLiteral("catalog"), QStringLiteral("数据库名"), QStringLiteral("名称"));
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    return o;
}

// A parser that knows the options every verb takes, and the verb's own.
void addOptions(QCommandLineParser& parser, const QList<QCommandLineOption>& own)
{
    // A single dash introduces one-letter options that may be run together: -yes is read as -y, -e
    // and -s, not as --yes.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOption(helpOption());
    parser.addOption(versionOption());
    parser.addOption(verboseOption());
    parser.addOption(catalogOption());
    // The parser refuses a name that is already registered, so a verb's own options must not reuse
    // a name of the four common ones.
    parser.addOptions(own);
}

} // namespace

QCommandLineOption VerbText::yesOption()
{
    return {{QStringLiteral("y"), QStringLiteral("yes")}, QStringLiteral("不再询问，直接删除")};
}

const QList<Verb>& AdminCommand::verbs()
{
    // Built on the first call and kept until the program ends, so the pointers findVerb() gives
    // out stay valid. The order of the sum is the order in which overview() lists the verbs.
    static const QList<Verb> all =
        settingsVerbs() + memberVerbs() + folderVerbs() + documentVerbs() + catalogVerbs();
    return all;
}

const Verb* AdminCommand::findVerb(const QString& name)
{
    // The comparison is exact and case-sensitive. A name may hold a space, as in "member
    // password", so run() has to join both words before it asks.
    for (const Verb& v : verbs())
        if (v.name == name)
            return &v;
    return nullptr;
}

int AdminCommand::version()
{
    m_console.print(Console::program() + QLatin1Char(' ') + QCoreApplication::applicationVersion());
    return 0;
}

int AdminCommand::overview()
{
    QStringList lines{QStringLiteral("用法: ") + Console::program() + QStringLiteral(" [选项] 命令 [参数]"),
                      QStringLiteral("内部velk系统的管理，不需要图形界面。"), QString(),
                      QStringLiteral("命令:")};
    // For a verb without arguments, trimmed() drops the blank that would otherwise follow its name
    // before the column is padded.
    for (const Verb& v : verbs())
        lines << QStringLiteral("  ") +
                     padded(QString(v.name + QLatin1Char(' ') + v.arguments).trimmed(), 28) +
                     QStringLiteral("  ") + v.summary;
    lines << QString() << QStringLiteral("选项:") << optionLine(helpOption()) << optionLine(versionOption())
          << QString() << QStringLiteral("“%1 命令 --help”显示该命令的帮助。").arg(Console::program())
          << QStringLiteral("退出状态: 0 完成，1 失败，2 命令行有误。");
    m_console.print(lines.join(QLatin1Char('\n')));
    return 0;
}

int AdminCommand::verbHelp(const Verb& verb)
{
    // The arg() with several strings fills all markers in one pass, so a percent sign inside a
    // value is not taken for a marker. The third value brings its own leading blank, or is empty
    // when the verb takes no arguments.
    QStringList lines{QStringLiteral("用法: %1 %2 [选项]%3")
                          .arg(Console::program(), verb.name,
                               verb.arguments.isEmpty() ? QString() : QLatin1Char(' ') + verb.arguments),
                      verb.summary};
    if (!verb.details.isEmpty())
        lines << verb.details;
    lines << QString() << QStringLiteral("选项:");
    for (const QCommandLineOption& o : verb.options)
        lines << optionLine(o);
    lines << optionLine(helpOption()) << optionLine(versionOption()) << optionLine(verboseOption());
    m_console.print(lines.join(QLatin1Char('\n')));
    return 0;
}

int AdminCommand::run(const QStringList& args)
{
    // Each failure's reason is printed with its message; the log adds to it only when asked.
    Log::beQuiet();
    // Options before the command are the common ones; everything from the command on is its own.
    QCommandLineParser global;
    addOptions(global, {});
    // From the first word that is no option, everything is left as it stands: "--verbose check
    // --member X" gives the words check, --member and X. Otherwise this parser would reject
    // --member, which it does not know.
    global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // The parser skips the first entry as the program's name, hence the name in front. parse()
    // reports an error by its result, whereas process() would end the program itself.
    if (!global.parse(QStringList{Console::program()} + args))
        return m_console.usageError(global.errorText());
    if (global.isSet(QStringLiteral("help")))
        return overview();
    if (global.isSet(QStringLiteral("version")))
        return version();
    QStringList words = global.positionalArguments();
    if (words.isEmpty())
        return m_console.usageError(QStringLiteral("缺少命令"));

    // "help backup" shows the same text as "backup --help"; "help" alone shows the overview.
    const bool helpWanted = words.first() == QLatin1String("help");
    if (helpWanted) {
        words.removeFirst();
        if (words.isEmpty())
            return overview();
    }
    QString name = words.takeFirst();
    // The member verbs have names of two words, so "member add" takes a second word from the list
    // before the lookup. value(0) gives an empty string when no word is left, and a word starting
    // with a dash is an option, never the second half of a name.
    if (name == QLatin1String("member")) {
        const QString sub = words.value(0);
        if (sub.isEmpty() || sub.startsWith(QLatin1Char('-'))) {
            if (helpWanted || sub == QLatin1String("-h") || sub == QLatin1String("--help"))
                return overview();
            return m_console.usageError(QStringLiteral("member 后须跟 list、add、delete 或 password"));
        }
        name += QLatin1Char(' ') + words.takeFirst();
    }
    const Verb* verb = findVerb(name);
    if (!verb)
        return m_console.usageError(QStringLiteral("未知命令 “%1”").arg(name));
    if (helpWanted)
        return verbHelp(*verb);

    QCommandLineParser parser;
    addOptions(parser, verb->options);
    if (!parser.parse(QStringList{Console::program()} + words))
        return m_console.usageError(parser.errorText(), verb->name);
    if (parser.isSet(QStringLiteral("help")))
        return verbHelp(*verb);
    if (parser.isSet(QStringLiteral("version")))
        return version();
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() < verb->minArguments)
        return m_console.usageError(QStringLiteral("缺少参数 %1").arg(verb->arguments), verb->name);
    // The first surplus word is the one named: with maxArguments 1 and the words a and b, at(1) is
    // b. Both bounds are checked before the handler runs, so it may index its arguments up to
    // minArguments without asking.
    if (arguments.size() > verb->maxArguments)
        return m_console.usageError(QStringLiteral("多余的参数 “%1”").arg(arguments.at(verb->maxArguments)),
                                    verb->name);

    if (parser.isSet(QStringLiteral("verbose")) || global.isSet(QStringLiteral("verbose")))
        Log::beVerbose();
    m_run.settings = SettingsKey::read();
    // A catalog given after the command wins over one given before it, and the default applies
    // when neither is there. An explicit empty value counts as given, so it does not fall back to
    // the default and is refused below.
    m_run.catalog = parser.isSet(QStringLiteral("catalog"))   ? parser.value(QStringLiteral("catalog"))
                    : global.isSet(QStringLiteral("catalog")) ? global.value(QStringLiteral("catalog"))
                                                              : DefaultCatalog;
    if (m_run.catalog.isEmpty())
        return m_console.usageError(QStringLiteral("数据库名不能为空"), verb->name);
    // One connection for the whole run, opened by its first operation; a purge takes as long as
    // the server needs.
    m_run.session = std::make_shared<ClientSession>(-1);
    if (!verb->anyLayout) {
        // A catalog of another release is left as it is; a connection that fails is the verb's to tell.
        const Status layout = withCatalog(m_run, &CatalogLayout::check);
        if (CatalogLayout::isLayoutFailure(layout.kind()))
            return m_console.failed(CatalogLayout::message(layout.kind(), layout.error()), Status());
    }
    return verb->handler(m_console, m_run, parser, arguments);
}

} // namespace velk
