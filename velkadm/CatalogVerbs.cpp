/*
 * Supplies the verbs that look after a catalog as a whole: checking it, upgrading its layout,
 * backing it up and restoring it. The table from catalogVerbs() ties each verb to a small lambda
 * that passes the parsed options or arguments to one function, which calls into the core classes,
 * words the outcome for the console and returns the exit status. The functions share nothing but
 * the console and the run values handed to them. upgrade() is the one that works in steps: it gets
 * through its refusals and the password prompt before the single call that changes the catalog.
 */
#include "velkadm/Verb.h"

#include "core/AdminData.h"
#include "core/CatalogBackup.h"
#include "core/CatalogLayout.h"
#include "store/Roles.h"

#include <QCommandLineParser>

namespace velk {

namespace {

QString backendName(Backend backend)
{
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // here when a backend is added.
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

// Findings go into two lists: lines is the report, problems decides the exit status. A single call
// of checkCatalog() gathers the facts, and many of them may be unknown, shown by a negative number
// or an unset optional; each such case is handled apart from a bad value.
int check(Console& console, const RunValues& run, const QString& member)
{
    // The password is asked for only when a member is named; otherwise it stays empty and the
    // report shows the login name from the settings.
    const QString password =
        member.isEmpty() ? QString() : console.readLine(QStringLiteral("成员 %1 的密码: ").arg(member), true);
    const AdminData::CatalogCheck c = AdminData::checkCatalog(run, member, password);
    QStringList lines{QStringLiteral("数据库: ") + run.catalog,
                      QStringLiteral("后端: ") + backendName(c.backend),
                      QStringLiteral("服务器设置: %1").arg(run.settings.ss),
                      QStringLiteral("登录名: %1")
                          .arg(member.isEmpty() ? run.settings.cc : QStringLiteral("成员 ") + member)};
    // Each problem on a line of its own: a client with these settings could not log in and work.
    QStringList problems;
    // Without a connection none of the later facts exist, so the reason is reported alone. The
    // lines gathered so far are dropped, as they are not printed before the end.
    if (!c.unreachable.isEmpty())
        return console.failed(connectionFailed().text, c.unreachable);
    lines << QStringLiteral("应答的服务器: %1").arg(c.server);
    // Three states: in use, not in use, and unknown, which prints no line at all.
    if (c.encrypted)
        lines << QStringLiteral("加密连接(TLS): %1")
                     .arg(*c.encrypted ? QStringLiteral("使用中") : QStringLiteral("未使用"));
    // A negative layout means the version could not be read, and 0 that the tables do not exist
    // yet. Any other number is compared with Current: if Current were 7, a 6 would be reported as
    // LayoutOlder and an 8 as LayoutNewer.
    if (c.layout >= 0) {
        lines
            << QStringLiteral("数据库版本: %1（本程序的版本: %2）").arg(c.layout).arg(CatalogLayout::Current);
        if (c.layout == 0)
            problems << QStringLiteral("数据库还没有建立表，请运行 velkadm setup");
        else if (c.layout != CatalogLayout::Current)
            problems << CatalogLayout::message(c.layout < CatalogLayout::Current ? ErrorKind::LayoutOlder
                                                                                 : ErrorKind::LayoutNewer,
                                               QString::number(c.layout))
                            .text.trimmed();
    } else {
        problems << QStringLiteral("无法读出数据库版本: ") + c.layoutError.simplified();
    }
    // A negative count means the list could not be read, while 0 is a successful answer. So 0
    // prints the count here and still becomes a problem just below, because nobody could log in.
    if (c.names >= 0)
        lines << QStringLiteral("登录窗口可列出的成员: %1 名").arg(c.names);
    else
        problems << QStringLiteral("登录窗口列不出成员: ") + c.namesError.simplified();
    if (c.names == 0)
        problems << QStringLiteral("没有任何成员，无法登录");
    // With 5 names and 2 of them in withoutRole, the line tells of 5 members of whom 3 have a
    // role. The test for a negative count keeps an unread list out of this subtraction.
    if (c.backend == Backend::Postgres && c.names >= 0)
        lines << QStringLiteral("成员角色: %1 名中 %2 名有").arg(c.names).arg(c.names - c.withoutRole.size());
    // The marker %1 stands twice in the text and one arg() fills both, so the name also appears in
    // the suggested command.
    for (const QString& name : c.withoutRole)
        problems << QStringLiteral("成员 %1 没有数据库角色，无法登录（velkadm member password %1 可重建）")
                        .arg(name);
    // A set but false value means the password was tested and is wrong. An unset value is a
    // problem only if a member was named, since without one there was nothing to test. A correct
    // password adds no line.
    if (c.password && !*c.password)
        problems << QStringLiteral("成员 %1 的密码错误").arg(member);
    else if (!member.isEmpty() && !c.password)
        problems << QStringLiteral("无法检查成员 %1 的密码: %2").arg(member, c.passwordError.simplified());
    // Four cases: set but empty is both a line and a problem, set with a path is a line, unset
    // without an error is only a note because this login may not read it, and unset with an error
    // is a problem. Testing the optional before its content keeps "not set up" apart from "not
    // readable".
    if (c.folder && c.folder->isEmpty()) {
        lines << QStringLiteral("存储目录: 未设置（客户端启动时将无法登录）");
        problems << QStringLiteral("尚未设置存储目录: 客户端每次启动都会显示连接出错");
    } else if (c.folder) {
        lines << QStringLiteral("存储目录: %1").arg(*c.folder);
    } else if (c.folderError.isEmpty()) {
        lines << QStringLiteral("存储目录: 工作站登录读不到，成员登录后读取（可用 --member 检查）");
    } else {
        problems << QStringLiteral("读不出存储目录: ") + c.folderError.simplified();
    }
    for (const auto& [table, rows] : c.tables)
        lines << QStringLiteral("表 %1: %2 行").arg(table).arg(rows);
    // A warning, not a problem: clients work, but only a superuser may close these to the roles.
    if (c.largeObjectsOpen.value_or(false))
        lines << QStringLiteral(
            "警告: 大对象函数未对成员关闭，成员可存储不受限制的数据（只有超级用户能关闭，见 "
            "administration.md）");
    // The whole report is printed first, then each problem goes to the error output. However many
    // problems there are, the status is 1; the large object warning alone leaves it at 0.
    console.print(lines.join(QLatin1Char('\n')));
    for (const QString& problem : problems)
        console.printError(QStringLiteral("问题: ") + problem);
    return problems.isEmpty() ? 0 : 1;
}

// Brings an older catalog to the current layout. Each return before CatalogLayout::upgrade()
// leaves the catalog as it was, so new checks or questions belong ahead of that call. A catalog
// that is already current counts as success.
int upgrade(Console& console, const RunValues& run)
{
    Result<std::unique_ptr<Connection>> opened = Connection::open(run.settings, run.catalog);
    if (!opened)
        return console.failed(connectionFailed(), Status::from(opened));
    // The reference points into opened, which owns the connection and must therefore live until
    // the end of the function.
    Connection& db = *opened.value();
    const Result<int> from = CatalogLayout::read(db);
    if (!from)
        return console.failed(CatalogLayout::message(from.kind(), from.error()), Status::from(from));
    // The three tests on the version belong together: 0 has no tables to upgrade, a higher one
    // belongs to a newer program, and an equal one needs no work. What passes them is an older
    // layout.
    if (from.value() == 0)
        return console.failed(QStringLiteral("数据库还没有建立，请先运行 velkadm setup ！ "), QString());
    if (from.value() > CatalogLayout::Current)
        return console.failed(CatalogLayout::message(ErrorKind::LayoutNewer, QString::number(from.value())),
                              Status());
    if (from.value() == CatalogLayout::Current) {
        console.print(QStringLiteral("数据库已是当前版本（%1），无需升级。").arg(CatalogLayout::Current));
        return 0;
    }
    // Members who get roles now log in with a password the administrator chooses, never a known one.
    const Result<bool> needs = CatalogLayout::needsMemberPassword(db, from.value());
    if (!needs)
        return console.failed(listConnectionFailed(), Status::from(needs));
    QString password;
    if (needs.value()) {
        // Blanks around the password are dropped in both entries, so "abc " confirmed by "abc"
        // matches.
        password = console.readLine(QStringLiteral("全体成员的新密码: "), true).trimmed();
        // The second entry is read only on a terminal. Piped input supplies the password once, and
        // reading again would take a line that is not there.
        if (console.onTerminal() &&
            console.readLine(QStringLiteral("确认密码: "), true).trimmed() != password)
            return console.failed(Members::passwordMessage(ErrorKind::PasswordMismatch), Status());
        // An entry of nothing but blanks is empty after trimming and is refused here, before the
        // catalog is touched.
        if (password.isEmpty())
            return console.failed(Members::passwordMessage(ErrorKind::EmptyNewPassword), Status());
    }
    // When no member needs a password, the one passed here is still the empty string from its
    // declaration.
    const Status done = CatalogLayout::upgrade(db, run.catalog, from.value(), password);
    if (!done)
        return console.failed(done.kind() == ErrorKind::DiskFull
                                  ? diskFull().text
                                  : QStringLiteral("升级失败，数据库未作任何改动 ！ "),
                              done.error());
    QStringList lines{
        QStringLiteral("数据库已从版本 %1 升级到版本 %2 ！ ").arg(from.value()).arg(CatalogLayout::Current)};
    // This notice depends on the same answer as the prompt: only then did the members get the
    // password just entered and the workstations a new login name.
    if (needs.value())
        lines << QStringLiteral("每名成员现在都以刚才输入的密码登录，请通知成员登录后及时修改密码；"
                                "各工作站的登录名改为 %1。")
                     .arg(Roles::workstation(run.catalog));
    console.print(lines.join(QLatin1Char('\n')));
    return 0;
}

// Leaves the work to CatalogBackup and gives each kind of failure its own wording. A kind without
// a case leaves the switch and is reported as a general failure with the error text it carries.
int backup(Console& console, const RunValues& run, const QString& file)
{
    const Status done = CatalogBackup::backup(run, file);
    switch (done.kind()) {
    case ErrorKind::NoError:
        console.print(QStringLiteral("备份完成: ") + file);
        return 0;
    case ErrorKind::NotEmbedded:
        return console.failed(
            QStringLiteral("数据库经 ODBC 连接，请用服务器自己的工具备份（SQL Server: BACKUP DATABASE） ！ "),
            QString());
    // The message for these kinds already contains the error text, so an empty Status goes along
    // to avoid telling it twice.
    case ErrorKind::LayoutOlder:
    case ErrorKind::LayoutNewer:
    case ErrorKind::LayoutUnknown:
        return console.failed(CatalogLayout::message(done.kind(), done.error()), Status());
    case ErrorKind::FileExists:
        return console.failed(QStringLiteral("文件已存在，未备份 ！ "), file);
    case ErrorKind::CannotWrite:
        return console.failed(QStringLiteral("备份失败 ！ "), QStringLiteral("无法写入文件: ") + file);
    default:
        break;
    }
    return console.failed(QStringLiteral("备份失败 ！ "), done.error());
}

int restore(Console& console, const RunValues& run, const QString& file)
{
    const Result<CatalogBackup::Restored> done = CatalogBackup::restore(run, file);
    // Only NoError leaves the switch; every other kind returns from it. The code below relies on
    // that when it reads the restored counts through done->, so a new case must return as well.
    switch (done.kind()) {
    case ErrorKind::NoError:
        break;
    case ErrorKind::CatalogExists:
        return console.failed(QStringLiteral("服务器上已有这个数据库或它的角色，未恢复 ！ "), done.error());
    case ErrorKind::CatalogInUse:
        return console.failed(QStringLiteral("有客户端正在使用数据库，请先退出所有客户端，未恢复 ！ "),
                              done.error());
    case ErrorKind::BadBackup:
        return console.failed(QStringLiteral("这个文件不是本系统的备份，未恢复 ！ "), done.error());
    case ErrorKind::NotEmbedded:
        return console.failed(
            QStringLiteral(
                "数据库经 ODBC 连接，请用服务器自己的工具恢复（SQL Server: RESTORE DATABASE） ！ "),
            QString());
    default:
        return console.failed(QStringLiteral("恢复失败，未作任何改动 ！ "), done.error());
    }
    QStringList lines{
        QStringLiteral("恢复完成: %1 名成员，%2 份公文").arg(done->members).arg(done->documents)};
    // These members were restored, but their passwords were not in the file. Each gets a line with
    // the command that sets a new one, and the exit status stays 0.
    for (const QString& name : done->withoutPassword)
        lines
            << QStringLiteral("成员 %1 的密码不在备份中，请用 velkadm member password %1 重新设置").arg(name);
    console.print(lines.join(QLatin1Char('\n')));
    return 0;
}

} // namespace

// The entries appear in the help in this order. The two numbers before each lambda are the least
// and the most arguments run() accepts: 0 and 0 for check and upgrade, 1 and 1 for restore and
// backup.
QList<Verb> catalogVerbs()
{
    return {
        {QStringLiteral("check"),
         QString(),
         QStringLiteral("用本用户的设置检查客户端能否登录和工作"),
         QStringLiteral(
             "显示应答的服务器、加密连接、数据库版本、成员和角色、存储目录和各表行数（本登录能读到的）。\n"
             "给出 --member 时以该成员的角色检查，密码从标准输入读入。\n"
             "退出状态 0 表示客户端可以登录和工作；1 表示有问题，每个问题在标准错误上占一行。"),
         {QCommandLineOption(QStringLiteral("member"), QStringLiteral("以这名成员的身份检查"),
                             QStringLiteral("成员名称"))},
         0,
         0,
         [](Console& c, RunValues& run, const QCommandLineParser& p, const QStringList&) {
             // The value is empty when --member is absent, and trimming makes a name of blanks
             // empty too; either way the check uses the login from the settings.
             return check(c, run, p.value(QStringLiteral("member")).trimmed());
         },
         true},
        {QStringLiteral("upgrade"),
         QString(),
         QStringLiteral("把旧版本建立的数据库升级到本程序的版本"),
         QStringLiteral(
             "在一个事务中完成：要么全部升级，要么不作任何改动；再运行一次什么也不做。\n"
             "PostgreSQL 上原来没有成员角色的数据库：从标准输入读入全体成员的新密码（在终端上输入两次）。"),
         {},
         0,
         0,
         [](Console& c, RunValues& run, const QCommandLineParser&, const QStringList&) {
             return upgrade(c, run);
         },
         true},
        {QStringLiteral("restore"),
         QStringLiteral("文件"),
         QStringLiteral("从 velkadm backup 的文件恢复数据库"),
         QStringLiteral("本机数据库：在没有客户端打开数据库时，用备份替换数据库文件。\n"
                        "PostgreSQL：在还没有这个数据库和它的角色的服务器上建立数据库、角色和全部公文，\n"
                        "所用的登录须能建立数据库和角色；每名成员用原来的密码登录。"),
         {},
         1,
         1,
         [](Console& c, RunValues& run, const QCommandLineParser&, const QStringList& a) {
             // at(0) needs an argument to be there; run() has already refused a command line
             // without one.
             return restore(c, run, a.at(0));
         },
         true},
        {QStringLiteral("backup"),
         QStringLiteral("文件"),
         QStringLiteral("把数据库备份到一个新文件"),
         QStringLiteral("客户端可以照常工作；已有的文件不会被覆盖（文件的权限为 0600）。\n"
                        "PostgreSQL：以设置登录备份数据库的一个时刻，连同角色的名称、归属和密码（数据库保存的"
                        "验证值）。"),
         {},
         1,
         1,
         [](Console& c, RunValues& run, const QCommandLineParser&, const QStringList& a) {
             // The path is handed on as typed, so a relative one depends on the directory the
             // program was started in.
             return backup(c, run, a.at(0));
         },
         true},
    };
}

} // namespace velk
