#include "base/Log.h"

#include <QRegularExpression>
#include <QStringList>

// Debug lines are off until asked for; warnings always go out.
Q_LOGGING_CATEGORY(velkDb, "velk.db", QtInfoMsg)
Q_LOGGING_CATEGORY(velkLogin, "velk.login", QtInfoMsg)
Q_LOGGING_CATEGORY(velkSend, "velk.send", QtInfoMsg)
Q_LOGGING_CATEGORY(velkOpen, "velk.open", QtInfoMsg)
Q_LOGGING_CATEGORY(velkAdmin, "velk.admin", QtInfoMsg)
Q_LOGGING_CATEGORY(velkSetup, "velk.setup", QtInfoMsg)
Q_LOGGING_CATEGORY(velkSettings, "velk.settings", QtInfoMsg)

namespace velk::Log {

QString statementHead(const QString& sql)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = sql.simplified().split(blanks, Qt::SkipEmptyParts);
    QStringList head;
    for (const QString& word : words) {
        // Anything quoted may be a value pasted in; a password clause ends the head at once.
        if (head.size() == 6 || word.contains(QLatin1Char('\'')) || word.contains(QLatin1Char('$')) ||
            word.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0)
            break;
        head << word;
    }
    return head.join(QLatin1Char(' '));
}

void beVerbose()
{
    QLoggingCategory::setFilterRules(QStringLiteral("velk.*=true"));
}

void beQuiet()
{
    QLoggingCategory::setFilterRules(QStringLiteral("velk.*=false"));
}

} // namespace velk::Log
