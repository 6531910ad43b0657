/*
 * Fills the welcome texts from the member's row, stamps the new login and counts the unread
 * documents, all on one connection. The old time, computer and count must be put into the texts
 * before recordLogin replaces them. The count of unread documents comes last, so a failure there
 * is reported after the login has been recorded.
 */
#include "core/WelcomeData.h"

#include "core/DateText.h"
#include "core/Documents.h"
#include "core/Members.h"
#include "store/Connection.h"

namespace velk::WelcomeData {

namespace {

Status startUp(Connection& db, const RunValues& run, const QString& computerName, WelcomeText& text)
{
    const Result<std::optional<Member>> member = Members::find(db, run.yfnam);
    if (!member)
        return Status::from(member);
    // The stored name may carry padding, hence the trim. The comparison is case-sensitive, so a
    // row the database matched more loosely is refused.
    if (!member.value() || member.value()->name.trimmed() != run.yfnam)
        return Status::failure(ErrorKind::MemberGone, QStringLiteral("成员已不存在"));
    const Member& m = *member.value();

    text.greeting = run.yfnam + QStringLiteral(" 你好！");
    text.lastTime = QStringLiteral("最后登录时间：") + DateText::format(m.lastTime);
    text.lastComputer = QStringLiteral("最后登录计算机：") + m.lastComputer;
    text.loginCount = QStringLiteral("登录总次数： ") + m.logins.toString() + QStringLiteral(" 次");
    // The text above shows the count before this login: a stored 4 is shown as 4 and recorded as
    // 5. An empty count converts to 0, so the first login is recorded as 1.
    const qint64 logins = m.logins.toString().trimmed().toLongLong() + 1;
    if (logins > CounterLimit)
        return Status::failure(ErrorKind::TooMany, QStringLiteral("登录次数超出范围"));

    const Result<QDateTime> now = db.serverTime();
    if (!now)
        return Status::from(now);
    if (const Result<qint64> updated = Members::recordLogin(db, run.yfnam, now.value(), logins, computerName);
        !updated)
        return Status::from(updated);

    const Result<qint64> unread = Documents::unreadCount(db, run.yfnam);
    if (!unread)
        return Status::from(unread);
    if (unread.value() > CounterLimit)
        return Status::failure(ErrorKind::TooMany, QStringLiteral("待阅公文太多"));
    text.unread = QStringLiteral("待阅公文： ") + QString::number(unread.value()) + QStringLiteral(" 条");
    return {};
}

} // namespace

Status startUp(const RunValues& run, const QString& computerName, WelcomeText& text)
{
    return withCatalog(run, [&](Connection& db) { return startUp(db, run, computerName, text); });
}

} // namespace velk::WelcomeData
