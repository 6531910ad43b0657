#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QApplication;

namespace velk {

// What a window program does before it needs a display: --help and --version answered on
// standard output, and one line on standard error, with status 1, where no display can be had.
class GraphicalStart final
{
public:
    // The program's name, the one line its help gives of it, and the options of its own.
    GraphicalStart(QString program, QString summary, QList<QCommandLineOption> own = {});

    // The exit status when the arguments ask for the help or the version (printed); else none.
    std::optional<int> answerOptions(int argc, char** argv) const;

    // The application, or the end of the process with status 1 when no display can be reached:
    // Qt would abort there with a text about reinstalling.
    std::unique_ptr<QApplication> application(int& argc, char** argv) const;

    QString helpText() const;
    QString noDisplayLine() const;

private:
    QString m_program;
    QString m_summary;
    QList<QCommandLineOption> m_own;
};

} // namespace velk
