#include "velkadm/Verb.h"

#include "core/AdminData.h"
#include "core/Members.h"

#include <QCommandLineParser>

#include <algorithm>

namespace velk {

namespace {

// A cell of the tab-separated list: a backslash, tab, line feed or carriage return inside it is
// written as \\, \t, \n or \r, so that every row is one line and every cell one field.
QString tsvCell(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

int memberList(Console& console, const RunValues& run, const QString& format)
{
    if (format != QLatin1String("tsv") && format != QLatin1String("table"))
        return console.usageError(QStringLiteral("未知格式 “%1”，可用 tsv 或 table").arg(format),
                                  QStringLiteral("member list"));
    Result<QList<Member>> members = withCatalog(run, &Members::all);
    if (!members)
        return console.failed(listConnectionFailed().text, members.error());
    // By name, so that a row keeps its number whatever the server does to the table.
    std::sort(members.value().begin(), members.value().end(),
              [](const Member& a, const Member& b) { return a.name.trimmed() < b.name.trimmed(); });
    QList<QStringList> rows{AdminData::memberListHeaders()};
    for (qsizetype i = 0; i < members->size(); ++i) {
        const Member& m = members->at(i);
        rows << QStringList{QString::number(i + 1), m.name.trimmed(), QString::number(m.logins.toLongLong()),
                            m.lastTime.isValid() ? m.lastTime.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                                 : QString(),
                            m.lastComputer.trimmed()};
    }
    QStringList lines;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& cell : row)
            cells << tsvCell(cell);
        lines << (format == QLatin1String("tsv") ? cells.join(QLatin1Char('\t'))
                                                 : Console::columns(cells, {5, 12, 9, 17}));
    }
    console.print(lines.join(QLatin1Char('\n')));
    return 0;
}

int memberAdd(Console& console, const RunValues& run, const QString& name)
{
    const Status added = Members(run).add(name, console.readLine(QStringLiteral("初始密码: "), true));
    const Message m = Members::message(added.kind());
    if (!added)
        return console.failed(m, added);
    console.print(m.text);
    return 0;
}

int memberDelete(Console& console, const RunValues& run, const QString& typedName, bool confirmed)
{
    const QString name = typedName.trimmed();
    if (!confirmed && console.onTerminal()) {
        // The operation refuses the administrator itself; this only spares a pointless question.
        if (name == AdministratorName)
            return console.failed(Members::removeMessage(ErrorKind::Administrator, name), Status());
        if (!console.confirm(Members::removeQuestion(name).text))
            return console.failed(VerbText::NotDeleted, QString());
    }
    const Status deleted = AdminData::deleteMember(run, name);
    const Message m = Members::removeMessage(deleted.kind(), name);
    if (!deleted)
        return console.failed(m, deleted);
    console.print(m.text);
    return 0;
}

int memberPassword(Console& console, const RunValues& run, const QString& name)
{
    const QString password = console.readLine(QStringLiteral("新密码: "), true);
    // A script gives the password once; a person types it twice.
    const QString confirmation =
        console.onTerminal() ? console.readLine(QStringLiteral("确认密码: "), true) : password;
    const Status changed = AdminData::resetPassword(run, name, password, confirmation);
    if (changed) {
        console.print(Members::passwordMessage(changed.kind()).text);
        return 0;
    }
    // The name is the administrator's typing, not a member deleted meanwhile.
    if (changed.kind() == ErrorKind::MemberGone)
        return console.failed(Members::noSuchMember(), Status());
    return console.failed(Members::passwordMessage(changed.kind()), changed);
}

} // namespace

QList<Verb> memberVerbs()
{
    using P = const QCommandLineParser&;
    using A = const QStringList&;
    return {
        {QStringLiteral("member list"),
         QString(),
         QStringLiteral("列出全部成员：用户名、登录次数、最后登录时间和主机"),
         QStringLiteral(
             "按用户名排序；时间为 YYYY-MM-DD HH:MM。--format tsv（默认）各列以制表符分隔，第一行是列名，\n"
             "单元格中的 \\、制表符、换行和回车写作 \\\\、\\t、\\n 和 \\r；--format table "
             "按列对齐，供人阅读。"),
         {QCommandLineOption(QStringLiteral("format"), QStringLiteral("tsv 或 table"), QStringLiteral("格式"),
                             QStringLiteral("tsv"))},
         0,
         0,
         [](Console& c, RunValues& run, P p, A) {
             return memberList(c, run, p.value(QStringLiteral("format")));
         }},
        {QStringLiteral("member add"),
         QStringLiteral("成员名称"),
         QStringLiteral("加入一名成员"),
         QStringLiteral("初始密码从标准输入读入，在终端上不回显。"),
         {},
         1,
         1,
         [](Console& c, RunValues& run, P, A a) { return memberAdd(c, run, a.at(0)); }},
        {QStringLiteral("member delete"),
         QStringLiteral("成员名称"),
         QStringLiteral("删除一名成员（管理员不能删除）"),
         QStringLiteral("只删除成员本身；发给他的和他发出的公文都保留。在终端上先询问。"),
         {VerbText::yesOption()},
         1,
         1,
         [](Console& c, RunValues& run, P p, A a) {
             return memberDelete(c, run, a.at(0), p.isSet(QStringLiteral("yes")));
         }},
        {QStringLiteral("member password"),
         QStringLiteral("成员名称"),
         QStringLiteral("为忘记密码的成员设置新密码"),
         QStringLiteral("新密码从标准输入读入；在终端上不回显，并输入两次。"),
         {},
         1,
         1,
         [](Console& c, RunValues& run, P, A a) { return memberPassword(c, run, a.at(0)); }},
    };
}

} // namespace velk
