#pragma once

#include "base/Message.h"
#include "base/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace velk {

// What velkadm's verbs say and ask: results to standard output, failures to standard error (the
// system's message, then the database's own reason on the next line), questions on a terminal only.
class Console final
{
public:
    Console(FILE* in, FILE* out, FILE* err) : m_in(in), m_out(out), m_err(err) {}

    static const QString& program();
    // Cells padded to the widths given, the last one as it is.
    static QString columns(const QStringList& cells, const QList<int>& widths);

    void print(const QString& text) { write(m_out, text); }
    void printError(const QString& text) { write(m_err, text); }

    bool onTerminal() const;
    // One line of standard input; on a terminal after the prompt and, for a password, without echo.
    QString readLine(const QString& prompt, bool secret);
    // Asked on a terminal only; true for "y" or "yes".
    bool confirm(const QString& question);

    // Exit status 1.
    int failed(const QString& message, const QString& reason);
    int failed(const Message& message, const Status& failure);
    // Exit status 2: what is wrong with the command line, and where its help is.
    int usageError(const QString& what, const QString& verb = QString());

private:
    static void write(FILE* to, const QString& text);

    FILE* m_in;
    FILE* m_out;
    FILE* m_err;
};

} // namespace velk
