#include "ui/GraphicalStart.h"

#include "base/CommandLine.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace velk {

namespace {

void printLine(FILE* to, const QString& text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

bool hasName(const QCommandLineOption& option, const char* argument)
{
    const QString a = QString::fromLocal8Bit(argument);
    for (const QString& n : option.names())
        if (a == (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n)
            return true;
    return false;
}

// The platform plugin's complaints while the application is made, held back until it is known
// whether they are worth showing; its fatal one ends the program with the single line instead.
struct HeldMessage
{
    QtMsgType type;
    QString text;
};
// A message handler takes no context of its own, so these two point into application() while it runs.
QList<HeldMessage>* heldMessages = nullptr;
const QString* noDisplay = nullptr;

bool namesPlatform(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

void holdMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtFatalMsg) {
        printLine(stderr, *noDisplay);
        std::_Exit(1);
    }
    heldMessages->append({type, text});
}

} // namespace

GraphicalStart::GraphicalStart(QString program, QString summary, QList<QCommandLineOption> own)
    : m_program(std::move(program)), m_summary(std::move(summary)), m_own(std::move(own))
{
}

QString GraphicalStart::helpText() const
{
    QStringList lines{QStringLiteral("用法: ") + m_program + QStringLiteral(" [选项]"), m_summary, QString(),
                      QStringLiteral("选项:")};
    for (const QCommandLineOption& o : m_own)
        lines << CommandLine::optionLine(o);
    lines << CommandLine::optionLine(CommandLine::helpOption())
          << CommandLine::optionLine(CommandLine::versionOption());
    return lines.join(QLatin1Char('\n'));
}

QString GraphicalStart::noDisplayLine() const
{
    return m_program +
           QStringLiteral(": 需要图形会话才能打开窗口，但没有可用的显示（DISPLAY 或 WAYLAND_DISPLAY）");
}

std::optional<int> GraphicalStart::answerOptions(int argc, char** argv) const
{
    for (int i = 1; i < argc; ++i) {
        if (hasName(CommandLine::helpOption(), argv[i])) {
            printLine(stdout, helpText());
            return 0;
        }
        if (hasName(CommandLine::versionOption(), argv[i])) {
            printLine(stdout, CommandLine::versionLine(m_program));
            return 0;
        }
    }
    return std::nullopt;
}

std::unique_ptr<QApplication> GraphicalStart::application(int& argc, char** argv) const
{
    const QString line = noDisplayLine();
    // Nothing names a display or a platform: no need to let Qt try.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !namesPlatform(argc, argv)) {
        printLine(stderr, line);
        std::exit(1);
    }
    QList<HeldMessage> held;
    heldMessages = &held;
    noDisplay = &line;
    const QtMessageHandler previous = qInstallMessageHandler(holdMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    heldMessages = nullptr;
    noDisplay = nullptr;
    for (const HeldMessage& m : held)
        qt_message_output(m.type, QMessageLogContext(), m.text);
    return app;
}

} // namespace velk
