#pragma once

#include "core/RunValues.h"
#include "velkadm/Console.h"
#include "velkadm/Verb.h"

#include <QStringList>

#include <cstdio>

namespace velk {

// velkadm: administration without a display. Reads the command line, finds the verb and runs it
// with the user's settings. Exit status: 0 done, 1 failed, 2 the command line was wrong.
class AdminCommand final
{
public:
    AdminCommand(FILE* in, FILE* out, FILE* err) : m_console(in, out, err) {}

    // The arguments after the program name; the exit status.
    int run(const QStringList& args);

private:
    static const QList<Verb>& verbs();
    static const Verb* findVerb(const QString& name);

    int overview();
    int verbHelp(const Verb& verb);
    int version();

    Console m_console;
    RunValues m_run;
};

} // namespace velk
