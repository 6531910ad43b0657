#include "velkadm/Verb.h"

#include "core/StorageFolder.h"

#include <QCommandLineParser>

namespace velk {

namespace {

int folder(Console& console, const RunValues& run, const QStringList& args)
{
    const StorageFolder store(run);
    if (args.isEmpty()) {
        const Result<QString> current = store.current();
        if (current.kind() == ErrorKind::NoStorageFolder)
            return console.failed(QStringLiteral("尚未设置存储目录 ！ "), QString());
        if (!current)
            return console.failed(listConnectionFailed(), Status::from(current));
        console.print(current.value());
        return 0;
    }
    const QString folder = args.first().trimmed();
    const Status saved = store.save(folder);
    const Message m = StorageFolder::message(saved.kind());
    if (!saved)
        return console.failed(m, saved);
    // The setting is stored either way; the folder is made here only if this machine can.
    if (!StorageFolder::create(folder))
        return console.failed(StorageFolder::notCreatedMessage().text, folder);
    console.print(m.text);
    return 0;
}

} // namespace

QList<Verb> folderVerbs()
{
    return {
        {QStringLiteral("folder"),
         QStringLiteral("[存储目录]"),
         QStringLiteral("显示或设置全体客户端的存储目录"),
         QStringLiteral("不带参数时显示当前的存储目录。"),
         {},
         0,
         1,
         [](Console& c, RunValues& run, const QCommandLineParser&, const QStringList& a) {
             return folder(c, run, a);
         }},
    };
}

} // namespace velk
