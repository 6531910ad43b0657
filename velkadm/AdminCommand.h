#pragma once

#include "core/RunValues.h"
#include "base/Message.h"
#include "base/Result.h"

#include <QCommandLineOption>
#include <QList>
#include <QStringList>

#include <cstdio>
#include <functional>

class QCommandLineParser;

namespace velk {

// velkadm: administration without a display. Results go to standard output, failures to standard
// error (the system's message, then the database's own reason on the next line). Exit status:
// 0 done, 1 failed, 2 the command line was wrong.
class AdminCommand final
{
public:
    AdminCommand(FILE* in, FILE* out, FILE* err) : m_in(in), m_out(out), m_err(err) {}

    // The arguments after the program name; the exit status.
    int run(const QStringList& args);

private:
    struct Verb
    {
        QString name;      // "member add"
        QString arguments; // the positional arguments as the usage line shows them
        QString summary;   // one line for the overview
        QString details;   // what the verb's own help adds
        QList<QCommandLineOption> options;
        int minArguments = 0;
        int maxArguments = 0;
        std::function<int(AdminCommand&, const QCommandLineParser&, const QStringList&)> handler;
    };

    static const QList<Verb>& verbs();
    static const Verb* findVerb(const QString& name);

    int settings(const QCommandLineParser& parser);
    int setup();
    int memberList();
    int memberAdd(const QString& name);
    int memberDelete(const QString& name, bool confirmed);
    int memberPassword(const QString& name);
    int folder(const QStringList& args);
    int check();
    int purge(const QString& date, bool confirmed);
    int backup(const QString& file);

    int overview(FILE* to);
    int verbHelp(const Verb& verb);
    int version();
    int usageError(const QString& what, const QString& verb = QString());
    int failed(const QString& message, const QString& reason);
    // The system's message on one line, the database's or the system's own reason on the next.
    int failed(const Message& message, const Status& failure);

    bool onTerminal() const;
    // One line of standard input; on a terminal after the prompt and, for a password, without echo.
    QString readLine(const QString& prompt, bool secret);
    // Asked on a terminal only; true for "y" or "yes".
    bool confirm(const QString& question);
    void print(FILE* to, const QString& text);

    FILE* m_in;
    FILE* m_out;
    FILE* m_err;
    RunValues m_run;
};

} // namespace velk
