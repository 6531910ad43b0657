#include "velkadm/Console.h"

#include "base/CommandLine.h"

#include <termios.h>
#include <unistd.h>

namespace velk {

const QString& Console::program()
{
    static const QString name = QStringLiteral("velkadm");
    return name;
}

QString Console::columns(const QStringList& cells, const QList<int>& widths)
{
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i)
        line += i < widths.size() ? CommandLine::padded(cells.at(i), widths.at(i)) + QLatin1Char(' ')
                                  : cells.at(i);
    return line;
}

void Console::write(FILE* to, const QString& text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

bool Console::onTerminal() const
{
    return isatty(fileno(m_in)) != 0;
}

QString Console::readLine(const QString& prompt, bool secret)
{
    const int fd = fileno(m_in);
    termios saved{};
    const bool tty = isatty(fd) && tcgetattr(fd, &saved) == 0;
    if (tty) {
        // Echo goes off before the prompt shows, so that nothing typed at once after it is echoed.
        if (secret) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(fd, TCSANOW, &quiet);
        }
        std::fputs(prompt.toUtf8().constData(), m_err);
        std::fflush(m_err);
    }
    QByteArray line;
    int c;
    while ((c = std::fgetc(m_in)) != EOF && c != '\n')
        line.append(char(c));
    if (tty && secret) {
        tcsetattr(fd, TCSANOW, &saved);
        std::fputc('\n', m_err);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

bool Console::confirm(const QString& question)
{
    const QString answer = readLine(question + QStringLiteral("(y/n) "), false).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

int Console::failed(const QString& message, const QString& reason)
{
    printError(message);
    // The reason is one line, whatever lines the server's message had.
    if (const QString line = reason.simplified(); !line.isEmpty())
        printError(line);
    return 1;
}

int Console::failed(const Message& message, const Status& failure)
{
    return failed(message.text, failure.error());
}

int Console::usageError(const QString& what, const QString& verb)
{
    printError(program() + QStringLiteral(": ") + what);
    printError(QStringLiteral("用法: ") + program() + QLatin1Char(' ') +
               (verb.isEmpty() ? QString() : verb + QLatin1Char(' ')) + QStringLiteral("--help 显示帮助"));
    return 2;
}

} // namespace velk
