#pragma once

#include <QCommandLineOption>
#include <QString>

namespace velk::CommandLine {

// The two options every program answers, velkadm and the window programs alike.
QCommandLineOption helpOption();
QCommandLineOption versionOption();
// The log of every step on standard error, for the programs that keep one.
QCommandLineOption verboseOption();

// "velkadm 1.02": what --version prints.
QString versionLine(const QString& program);

// Pads to a column as a terminal shows it: a Chinese character takes two places.
QString padded(const QString& text, int width);

// One option as a help text lists it: its names, its value and what it does.
QString optionLine(const QCommandLineOption& option);

} // namespace velk::CommandLine
