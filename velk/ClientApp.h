#pragma once

#include "ui/Seams.h"
#include "core/RunValues.h"
#include "base/Constants.h"

#include <QObject>

#include <memory>

namespace velk {

class LoginWindow;
class MainWindow;

// One run of the client: the login window, then the main window, and the run-wide values both read.
class ClientApp final : public QObject
{
    Q_OBJECT

public:
    explicit ClientApp(Seams seams, QString catalog = DefaultCatalog);
    ~ClientApp() override;

    // Loads and shows the login window.
    void start();

    RunValues& run() { return m_run; }
    LoginWindow* loginWindow() const { return m_login.get(); }
    MainWindow* mainWindow() const { return m_main.get(); }

Q_SIGNALS:
    void quit();

private:
    void openMainWindow();

    Seams m_seams;
    RunValues m_run;
    std::unique_ptr<LoginWindow> m_login;
    std::unique_ptr<MainWindow> m_main;
};

} // namespace velk
