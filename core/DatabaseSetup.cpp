#include "core/DatabaseSetup.h"

#include "core/Counters.h"
#include "core/Members.h"
#include "store/Connection.h"
#include "base/PasswordHash.h"
#include "base/ProgramConfig.h"
#include "store/Roles.h"

namespace velk {

const QList<DatabaseSetup::StepInfo>& DatabaseSetup::steps()
{
    static const QList<StepInfo> all = {
        {Step::CreateCatalog, QStringLiteral("Command5"), QStringLiteral("创建数据库lbvelk"),
         QStringLiteral("数据库可能已存在 ！ "), true},
        {Step::CreateYfk, QStringLiteral("C"), QStringLiteral("创建表yfk"),
         QStringLiteral("yfk可能已存在 ！ "), false},
        {Step::InsertAdministrator, QStringLiteral("Command2"), QStringLiteral("增加管理员记录"),
         QStringLiteral("增加管理员记录失败 ！ "), true},
        {Step::CreateZjsys, QStringLiteral("Command6"), QStringLiteral("创建表zjsys"),
         QStringLiteral("zjsys可能已存在 ！ "), false},
        {Step::CreateZjszk, QStringLiteral("Command7"), QStringLiteral("创建表zjszk"),
         QStringLiteral("zjszk可能已存在 ！ "), false},
        {Step::InsertCounters, QStringLiteral("Command8"), QStringLiteral("增加文件类型记录"),
         QStringLiteral("增加文件类型记录失败 ！ "), true},
        {Step::CreateZjzj, QStringLiteral("Command9"), QStringLiteral("创建表zjzj"),
         QStringLiteral("zjzj可能已存在 ！ "), false},
    };
    return all;
}

const DatabaseSetup::StepInfo& DatabaseSetup::info(Step step)
{
    return steps().at(static_cast<int>(step));
}

Message DatabaseSetup::failureMessage(Step step)
{
    return {info(step).failure, Titles::Error, MessageStyle::Stop};
}

Message DatabaseSetup::doneMessage()
{
    return {QStringLiteral("执行完毕 ！ "), Titles::Notice, MessageStyle::Information};
}

DatabaseSetup::DatabaseSetup(ConnectionSettings settings, QString catalog)
    : m_settings(std::move(settings)), m_catalog(std::move(catalog))
{
}

Status DatabaseSetup::createTable(const QString& table) const
{
    return Connection::withCatalog(m_settings, m_catalog, [&](Connection& db) -> Status {
        for (const QString& statement : db.dialect().createTable(table)) {
            if (const Result<qint64> r = db.execute(statement); !r)
                return Status::from(r);
        }
        return {};
    });
}

Status DatabaseSetup::run(Step step) const
{
    switch (step) {
    case Step::CreateCatalog:
        return Connection::createCatalog(m_settings, m_catalog);
    case Step::CreateYfk:
        return createTable(QStringLiteral("yfk"));
    case Step::CreateZjsys:
        return createTable(QStringLiteral("zjsys"));
    case Step::CreateZjszk:
        return createTable(QStringLiteral("zjszk"));
    case Step::CreateZjzj:
        return createTable(QStringLiteral("zjzj"));
    case Step::InsertAdministrator: {
        const QString hash = PasswordHash::hash(ProgramConfig::initialAdminPassword());
        if (hash.isEmpty())
            return Status::failure(ErrorKind::System, QStringLiteral("无法计算密码"));
        return Connection::withCatalog(m_settings, m_catalog, [&](Connection& db) {
            return Members::insert(db, AdministratorName, hash, QDateTime(QDate(2009, 1, 1), QTime(10, 11)),
                                   QStringLiteral(" "));
        });
    }
    case Step::InsertCounters:
        return Connection::withCatalog(m_settings, m_catalog, &Counters::seed);
    }
    return Status::failure(QStringLiteral("未知步骤"));
}

Message DatabaseSetup::secureFailedMessage()
{
    return {QStringLiteral("设置数据库权限失败 ！ "), Titles::Error, MessageStyle::Stop};
}

Status DatabaseSetup::secureCatalog() const
{
    if (!Roles::enforced(m_settings))
        return {};
    return Connection::withCatalog(m_settings, m_catalog, [&](Connection& db) -> Status {
        const Result<QString> admin = db.passwordVerifier(Roles::member(m_catalog, AdministratorName),
                                                          ProgramConfig::initialAdminPassword());
        if (!admin)
            return Status::from(admin);
        Result<QString> workstation = QString();
        if (const QString password = ProgramConfig::workstationPassword(); !password.isEmpty())
            workstation = db.passwordVerifier(Roles::workstation(m_catalog), password);
        if (!workstation)
            return Status::from(workstation);
        return db.inTransaction([&]() -> Status {
            for (const QString& statement :
                 db.dialect().secureCatalog(m_catalog, admin.value(), workstation.value())) {
                if (const Result<qint64> r = db.execute(statement); !r)
                    return Status::failure(r.kind(), r.error() + QStringLiteral(": ") + statement.left(80));
            }
            return {};
        });
    });
}

bool DatabaseSetup::runAll(const std::function<void(const Message&)>& report) const
{
    return runAll([&report](const Message& m, const QString&) { report(m); });
}

bool DatabaseSetup::runAll(const std::function<void(const Message&, const QString& reason)>& report) const
{
    for (const StepInfo& s : steps()) {
        const Status done = run(s.step);
        if (done)
            continue;
        report(failureMessage(s.step), done.error());
        if (s.fatal)
            return false;
    }
    if (const Status secured = secureCatalog(); !secured) {
        report(secureFailedMessage(), secured.error());
        return false;
    }
    report(doneMessage(), QString());
    return true;
}

} // namespace velk
