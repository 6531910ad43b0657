#include "velkadm/Verb.h"

#include "core/Documents.h"

#include <QCommandLineParser>
#include <QDateTime>

namespace velk {

namespace {

QCommandLineOption beforeOption()
{
    return {QStringLiteral("before"),
            QStringLiteral("删除在此日期（yyyy-MM-dd 或 yyyy-MM-dd HH:mm）之前发送的公文"),
            QStringLiteral("日期")};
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

int purge(Console& console, const RunValues& run, const QString& date, bool confirmed)
{
    if (date.isEmpty())
        return console.usageError(QStringLiteral("缺少 --before 日期"), QStringLiteral("purge"));
    const QDateTime before = parseDate(date);
    if (!before.isValid())
        return console.usageError(
            QStringLiteral("日期无效 “%1”，应为 yyyy-MM-dd 或 yyyy-MM-dd HH:mm").arg(date),
            QStringLiteral("purge"));
    const QString when = before.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const Result<qint64> count = Documents::countSentBefore(run, before);
    if (!count)
        return console.failed(listConnectionFailed().text, count.error());
    console.print(QStringLiteral("%1 之前发送的公文: %2 份").arg(when).arg(count.value()));
    if (count.value() == 0)
        return 0;
    if (!confirmed && console.onTerminal() &&
        !console.confirm(QStringLiteral("确定要删除这 %1 份公文吗？ ").arg(count.value())))
        return console.failed(VerbText::NotDeleted, QString());
    const Result<qint64> purged = Documents::purgeSentBefore(run, before);
    if (!purged)
        return console.failed(
            (purged.kind() == ErrorKind::DiskFull ? diskFull() : listConnectionFailed()).text,
            purged.error());
    console.print(QStringLiteral("已删除 %1 份公文 ！ ").arg(purged.value()));
    return 0;
}

} // namespace

QList<Verb> documentVerbs()
{
    return {
        {QStringLiteral("purge"),
         QStringLiteral("--before 日期"),
         QStringLiteral("删除某日期之前发送的全部公文（所有成员的）"),
         QStringLiteral("先显示份数；在终端上先询问，除非给了 --yes。"),
         {beforeOption(), VerbText::yesOption()},
         0,
         0,
         [](Console& c, RunValues& run, const QCommandLineParser& p, const QStringList&) {
             return purge(c, run, p.value(QStringLiteral("before")), p.isSet(QStringLiteral("yes")));
         }},
    };
}

} // namespace velk
