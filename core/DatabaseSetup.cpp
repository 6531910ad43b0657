#include "core/DatabaseSetup.h"

#include "base/Log.h"
#include "base/PasswordHash.h"
#include "base/ProgramConfig.h"
#include "core/CatalogLayout.h"
#include "core/Counters.h"
#include "core/Members.h"
#include "store/Connection.h"
#include "store/Roles.h"

namespace velk {

const QList<DatabaseSetup::StepInfo>& DatabaseSetup::steps()
{
    // A failed table creation is not fatal, since the table may be there from an earlier run;
    // without the catalog, the administrator or the counters the setup ends.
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
    // The enum value is the index, so the table must list its steps in the enum's order:
    // InsertAdministrator is 2 and finds the third entry.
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
    return Connection::withCatalog(m_settings, m_catalog,
                                   [&](Connection& db) { return CatalogLayout::createTable(db, table); });
}

Status DatabaseSetup::run(Step step) const
{
    switch (step) {
    case Step::CreateCatalog:
        // Roles carry the catalog's name: one the server would cut could meet another catalog's.
        if (Roles::enforced(m_settings) && !Roles::namesFit(m_catalog))
            return Status::failure(QStringLiteral("数据库名太长"));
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

Message DatabaseSetup::layoutFailedMessage() const
{
    if (Roles::enforced(m_settings))
        return secureFailedMessage();
    return {QStringLiteral("数据库结构未能建成 ！ "), Titles::Error, MessageStyle::Stop};
}

Status DatabaseSetup::layOut() const
{
    return Connection::withCatalog(m_settings, m_catalog, [&](Connection& db) -> Status {
        const Result<int> from = CatalogLayout::read(db);
        if (!from)
            return Status::from(from);
        if (from.value() > CatalogLayout::Current)
            return Status::failure(ErrorKind::LayoutNewer, QString::number(from.value()));
        return CatalogLayout::upgrade(db, m_catalog, qMax(from.value(), 1));
    });
}

Status DatabaseSetup::leftPartWay() const
{
    // A setup that stopped part-way leaves no layout record (it is written last, with the rights),
    // at most its own administrator on the first password, no document and no storage folder.
    // Anything else is a catalog in use, which a setup never touches; so is one whose name the
    // roles could not carry.
    if (Roles::enforced(m_settings) && !Roles::namesFit(m_catalog))
        return Status::failure(QString());
    Result<std::unique_ptr<Connection>> opened = Connection::open(m_settings, m_catalog);
    if (!opened)
        return Status::failure(QString());
    Connection& db = *opened.value();
    {
        const Result<bool> recorded = CatalogLayout::hasTable(db, QLatin1String(Dialect::LayoutTable));
        if (!recorded)
            return Status::failure(QString());
        if (recorded.value())
            return Status::failure(QStringLiteral("数据库已建成"));
        const auto has = [&db](const QString& table) { return CatalogLayout::hasTable(db, table); };
        if (const Result<bool> members = has(QStringLiteral("yfk")); !members) {
            return Status::failure(QString());
        } else if (members.value()) {
            const Result<QueryResult> rows = db.query(QStringLiteral("SELECT yfname, yfmm FROM yfk"));
            if (!rows)
                return Status::failure(QString());
            if (rows->rowCount() > 1 ||
                (rows->rowCount() == 1 && (rows->text(0, QStringLiteral("yfname")) != AdministratorName ||
                                           !PasswordHash::verify(ProgramConfig::initialAdminPassword(),
                                                                 rows->text(0, QStringLiteral("yfmm"))))))
                return Status::failure(QStringLiteral("数据库已有成员"));
        }
        for (const QString& table : {QStringLiteral("zjsys"), QStringLiteral("zjzj")}) {
            const Result<bool> there = has(table);
            if (!there)
                return Status::failure(QString());
            if (!there.value())
                continue;
            const Result<QueryResult> rows = db.query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
            if (!rows || rows->rows.first().first().toLongLong() > 0)
                return Status::failure(QStringLiteral("数据库已有数据"));
        }
        // A file left without its settings gets them now; they are no-ops on one that has them.
        for (const QString& statement : db.dialect().prepareCatalog()) {
            if (const Result<QueryResult> done = db.query(statement); !done)
                return Status::from(done);
        }
        return {};
    }
}

Result<bool> DatabaseSetup::present(Step step) const
{
    return Connection::withCatalog(m_settings, m_catalog, [&](Connection& db) -> Result<bool> {
        switch (step) {
        case Step::CreateCatalog:
            return true;
        case Step::CreateYfk:
            return CatalogLayout::hasTable(db, QStringLiteral("yfk"));
        case Step::CreateZjsys:
            return CatalogLayout::hasTable(db, QStringLiteral("zjsys"));
        case Step::CreateZjszk:
            return CatalogLayout::hasTable(db, QStringLiteral("zjszk"));
        case Step::CreateZjzj:
            return CatalogLayout::hasTable(db, QStringLiteral("zjzj"));
        case Step::InsertAdministrator: {
            const Result<QueryResult> row =
                db.query(QStringLiteral("SELECT 1 FROM yfk WHERE yfname = ?"), {AdministratorName});
            return row ? Result<bool>(row->rowCount() > 0) : Result<bool>::failure(row);
        }
        case Step::InsertCounters:
            break; // seeds only the keys that are missing
        }
        return false;
    });
}

bool DatabaseSetup::runAll(const std::function<void(const Message&)>& report) const
{
    // Passes the messages on and drops the reasons.
    return runAll([&report](const Message& m, const QString&) { report(m); });
}

bool DatabaseSetup::runAll(const std::function<void(const Message&, const QString& reason)>& report) const
{
    bool finishing = false;
    for (const StepInfo& s : steps()) {
        // Finishing a setup that stopped part-way: each step does only what is missing.
        if (finishing) {
            if (const Result<bool> there = present(s.step); there && there.value())
                continue;
        }
        const Status done = run(s.step);
        if (done)
            continue;
        if (s.step == Step::CreateCatalog) {
            const Status partWay = leftPartWay();
            if (partWay) {
                qCInfo(velkSetup).noquote()
                    << "catalog" << m_catalog << "was left part-way by a setup; finishing it";
                finishing = true;
                continue;
            }
            qCWarning(velkSetup).noquote()
                << "setup stops: the catalog" << m_catalog << "cannot be made:" << done.error().simplified()
                << partWay.error();
            report(failureMessage(s.step),
                   partWay.error().isEmpty()
                       ? done.error()
                       : done.error() + QStringLiteral("（") + partWay.error() + QStringLiteral("）"));
            return false;
        }
        qCWarning(velkSetup).noquote() << "setup step" << s.caption << "failed:" << done.error().simplified();
        report(failureMessage(s.step), done.error());
        if (s.fatal)
            return false;
    }
    if (const Status laid = layOut(); !laid) {
        report(layoutFailedMessage(), laid.error());
        return false;
    }
    report(doneMessage(), QString());
    return true;
}

} // namespace velk
