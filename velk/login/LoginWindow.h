#pragma once

#include "core/RunValues.h"

#include <QWidget>

class QComboBox;
class QLineEdit;

namespace velk {

class MessageBoxes;

// The login window (`Form2`): loads the run-wide values, lets a member choose a name and log in.
class LoginWindow final : public QWidget
{
    Q_OBJECT

public:
    LoginWindow(RunValues& run, MessageBoxes& messages, QWidget* parent = nullptr);

    // Loading: runs once, before the window is shown.
    void load();
    void login();

Q_SIGNALS:
    // The password matched; the main window takes over from here.
    void loggedIn();
    // "退出": the program ends.
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The close box and Alt+F4 end the program like "退出"; only a login closes it otherwise.
    void closeEvent(QCloseEvent* event) override;

private:
    RunValues& m_run;
    MessageBoxes& m_messages;
    QComboBox* m_combo1;
    QLineEdit* m_text1;
    bool m_loggedIn = false;
};

} // namespace velk
