#include "core/WelcomeData.h"

#include "core/DateText.h"
#include "shared/Connection.h"

namespace velk::WelcomeData {

Status startUp(const RunValues& run, const QString& computerName, WelcomeText& text)
{
    Result<std::unique_ptr<Connection>> c = Connection::open(run.settings, run.catalog);
    if (!c)
        return Status::from(c);
    Connection& db = *c.value();

    const Result<QueryResult> member =
        db.query(QStringLiteral("SELECT yfname, yfcs, yftime, yfjsj FROM yfk WHERE yfname = ?"), {run.yfnam});
    if (!member)
        return Status::from(member);
    if (member->rowCount() == 0 || member->text(0, QStringLiteral("yfname")) != run.yfnam)
        return Status::failure(QStringLiteral("成员已不存在"));

    const QVariant count = member->value(0, QStringLiteral("yfcs"));
    text.greeting = run.yfnam + QStringLiteral(" 你好！");
    text.lastTime = QStringLiteral("最后登录时间：") +
                    DateText::format(member->value(0, QStringLiteral("yftime")).toDateTime());
    text.lastComputer =
        QStringLiteral("最后登录计算机：") + member->value(0, QStringLiteral("yfjsj")).toString();
    text.loginCount = QStringLiteral("登录总次数： ") + count.toString() + QStringLiteral(" 次");
    const qint64 logins = count.toString().trimmed().toLongLong() + 1;
    if (logins > CounterLimit)
        return Status::failure(QStringLiteral("登录次数超出范围"));

    const Result<QDateTime> now = db.serverTime();
    if (!now)
        return Status::from(now);
    const Result<qint64> updated =
        db.execute(QStringLiteral("UPDATE yfk SET yftime = ?, yfcs = ?, yfjsj = ? WHERE yfname = ?"),
                   {now.value(), logins, computerName, run.yfnam});
    if (!updated)
        return Status::from(updated);

    const Result<QueryResult> unread =
        db.query(QStringLiteral("SELECT COUNT(*) FROM zjsys WHERE sjr = ? AND yd = ?"),
                 {run.yfnam, QStringLiteral("n")});
    if (!unread)
        return Status::from(unread);
    const qint64 n = unread->rows.first().first().toLongLong();
    if (n > CounterLimit)
        return Status::failure(QStringLiteral("待阅公文太多"));
    text.unread = QStringLiteral("待阅公文： ") + QString::number(n) + QStringLiteral(" 条");
    return {};
}

} // namespace velk::WelcomeData
