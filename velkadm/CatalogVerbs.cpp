#include "velkadm/Verb.h"

#include "core/AdminData.h"

#include <QCommandLineParser>

namespace velk {

namespace {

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

int check(Console& console, const RunValues& run)
{
    const Result<AdminData::CatalogSummary> summary = AdminData::catalogSummary(run);
    if (!summary)
        return console.failed(connectionFailed().text, summary.error());
    QStringList lines{QStringLiteral("数据库: ") + run.catalog,
                      QStringLiteral("后端: ") + backendName(summary->backend),
                      QStringLiteral("服务器设置: %1").arg(run.settings.ss),
                      QStringLiteral("应答的服务器: %1").arg(summary->server)};
    for (const auto& [table, rows] : summary->tables)
        lines << QStringLiteral("表 %1: %2 行").arg(table).arg(rows);
    lines << QStringLiteral("存储目录: %1")
                 .arg(summary->folder.isEmpty() ? QStringLiteral("未设置（客户端启动时将无法登录）")
                                                : summary->folder);
    // Only a superuser may close the large-object functions to the catalog's roles.
    if (const Result<bool> open = AdminData::largeObjectsOpen(run); open && open.value())
        lines << QStringLiteral(
            "警告: 大对象函数未对成员关闭，成员可存储不受限制的数据（只有超级用户能关闭，见 "
            "administration.md）");
    console.print(lines.join(QLatin1Char('\n')));
    return 0;
}

int backup(Console& console, const RunValues& run, const QString& file)
{
    const Status done = AdminData::backup(run, file);
    switch (done.kind()) {
    case ErrorKind::NoError:
        console.print(QStringLiteral("备份完成: ") + file);
        return 0;
    case ErrorKind::NotEmbedded:
        return console.failed(
            QStringLiteral("数据库在服务器上，请用服务器自己的工具备份（PostgreSQL: pg_dump；SQL Server: "
                           "BACKUP DATABASE） ！ "),
            QString());
    case ErrorKind::FileExists:
        return console.failed(QStringLiteral("文件已存在，未备份 ！ "), file);
    case ErrorKind::CannotWrite:
        return console.failed(QStringLiteral("备份失败 ！ "), QStringLiteral("无法写入文件: ") + file);
    default:
        break;
    }
    return console.failed(QStringLiteral("备份失败 ！ "), done.error());
}

} // namespace

QList<Verb> catalogVerbs()
{
    return {
        {QStringLiteral("check"),
         QString(),
         QStringLiteral("用本用户的设置连接数据库，显示应答的服务器、各表行数和存储目录"),
         QString(),
         {},
         0,
         0,
         [](Console& c, RunValues& run, const QCommandLineParser&, const QStringList&) {
             return check(c, run);
         }},
        {QStringLiteral("backup"),
         QStringLiteral("文件"),
         QStringLiteral("把本机数据库备份到一个新文件"),
         QStringLiteral(
             "客户端可以照常工作；已有的文件不会被覆盖。服务器上的数据库请用服务器自己的工具备份。"),
         {},
         1,
         1,
         [](Console& c, RunValues& run, const QCommandLineParser&, const QStringList& a) {
             return backup(c, run, a.at(0));
         }},
    };
}

} // namespace velk
