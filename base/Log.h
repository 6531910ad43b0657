#pragma once

#include <QLoggingCategory>
#include <QString>

// What the windows leave out, for the administrator: the reason behind each failure, to stderr
// (which the desktop session hands to the journal). Debug lines come only with --verbose or
// QT_LOGGING_RULES. Never a password, a sealed value or a document's content.
Q_DECLARE_LOGGING_CATEGORY(velkDb)       // velk.db: connections and statements
Q_DECLARE_LOGGING_CATEGORY(velkLogin)    // velk.login: the login window's steps
Q_DECLARE_LOGGING_CATEGORY(velkSend)     // velk.send: sending a document
Q_DECLARE_LOGGING_CATEGORY(velkOpen)     // velk.open: opening a document into the storage folder
Q_DECLARE_LOGGING_CATEGORY(velkAdmin)    // velk.admin: members, the folder, purging
Q_DECLARE_LOGGING_CATEGORY(velkSetup)    // velk.setup: the setup, the layout's upgrade, backup, restore
Q_DECLARE_LOGGING_CATEGORY(velkSettings) // velk.settings: the settings files

namespace velk::Log {

// The opening words of a statement, for a log line: its verb and what it works on, never a value
// (values are parameters, but a role's password verifier is pasted into its statement).
QString statementHead(const QString& sql);

// Turns on every category's debug lines (velk --verbose, velkadm --verbose). QT_LOGGING_RULES
// still has the last word.
void beVerbose();
// velkadm prints each failure's reason itself: its log stays quiet unless asked for.
void beQuiet();

} // namespace velk::Log
