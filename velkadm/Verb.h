#pragma once

#include "core/RunValues.h"
#include "velkadm/Console.h"

#include <QCommandLineOption>
#include <QList>
#include <QStringList>

#include <functional>

class QCommandLineParser;

namespace velk {

// One command of velkadm, as its help shows it and its handler runs it.
struct Verb
{
    using Handler = std::function<int(Console&, RunValues&, const QCommandLineParser&, const QStringList&)>;

    QString name;      // "member add"
    QString arguments; // the positional arguments as the usage line shows them
    QString summary;   // one line for the overview
    QString details;   // what the verb's own help adds
    QList<QCommandLineOption> options;
    int minArguments = 0;
    int maxArguments = 0;
    Handler handler;
    // Whether the verb works on a catalog of any layout; the others refuse one of another release.
    bool anyLayout = false;
};

// The groups of verbs, in the order the overview lists them; each lives in a file of its own.
QList<Verb> settingsVerbs(); // settings, setup
QList<Verb> memberVerbs();   // member list, add, delete, password
QList<Verb> folderVerbs();   // folder
QList<Verb> documentVerbs(); // purge
QList<Verb> catalogVerbs();  // check, backup, restore, upgrade

// What the verbs share.
namespace VerbText {
// Answered no to a question on a terminal: nothing was deleted.
inline const QString NotDeleted = QStringLiteral("未删除 ！ ");
QCommandLineOption yesOption();
} // namespace VerbText

} // namespace velk
