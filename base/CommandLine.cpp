/*
 * Builds the command-line options and help text that programs share; optionLine() lays out an
 * option through padded(), so descriptions line up even after Chinese text.
 */
#include "base/CommandLine.h"

#include <QStringList>

namespace velk::CommandLine {

QCommandLineOption helpOption()
{
    return {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助，然后结束")};
}

QCommandLineOption versionOption()
{
    return {{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("显示版本，然后结束")};
}

QCommandLineOption verboseOption()
{
    return {QStringLiteral("verbose"), QStringLiteral("把每一步和失败的原因写到标准错误（日志）")};
}

QString versionLine(const QString& program)
{
    return program + QLatin1Char(' ') + QStringLiteral(VELK_VERSION);
}

QString padded(const QString& text, int width)
{
    int shown = 0;
    // Counts whole code points, since a character beyond 16 bits is two QChars; from 0x2E80 up
    // each takes two columns, so "日志a" counts 5.
    for (const char32_t c : text.toUcs4())
        shown += c >= 0x2E80 ? 2 : 1;
    // Text already wider than the column comes back whole, never cut.
    return text + QString(qMax(0, width - shown), QLatin1Char(' '));
}

QString optionLine(const QCommandLineOption& option)
{
    QStringList names;
    for (const QString& n : option.names())
        names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    QString line = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        line += QLatin1Char(' ') + option.valueName();
    return QStringLiteral("  ") + padded(line, 22) + QStringLiteral("  ") + option.description();
}

} // namespace velk::CommandLine
