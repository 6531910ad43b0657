#pragma once

#include "shared/Message.h"
#include "shared/Result.h"

#include <QStringList>

#include <cstdio>

namespace velk {

// velkadm: set-up without a display. Messages go to standard error; the exit status tells the outcome.
class AdminCommand final
{
public:
    AdminCommand(FILE* in, FILE* out, FILE* err) : m_in(in), m_out(out), m_err(err) {}

    // The arguments after the program name; the exit status.
    int run(QStringList args);

private:
    int settings(QStringList args);
    int setup(const QString& catalog);
    int addMember(const QString& name, const QString& catalog);
    int storageFolder(const QString& folder, const QString& catalog);
    int usage();
    QString readPassword();
    void print(FILE* to, const QString& text);
    // The system's message on one line, the database's or the system's own reason on the next.
    void printFailure(const Message& message, const Status& failure);

    FILE* m_in;
    FILE* m_out;
    FILE* m_err;
};

} // namespace velk
