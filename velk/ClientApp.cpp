#include "velk/ClientApp.h"

#include "base/Constants.h"
#include "velk/login/LoginWindow.h"
#include "velk/main_window/MainWindow.h"

#include <QGuiApplication>

namespace velk {

ClientApp::ClientApp(Seams seams, QString catalog) : m_seams(seams)
{
    m_run.catalog = std::move(catalog);
}

ClientApp::~ClientApp() = default;

void ClientApp::start()
{
    // The desktop entry the windows belong to: Wayland compositors take their icon from it.
    QGuiApplication::setDesktopFileName(QStringLiteral("velk"));
    m_login = std::make_unique<LoginWindow>(m_run, m_seams.messages);
    connect(m_login.get(), &LoginWindow::loggedIn, this, &ClientApp::openMainWindow);
    connect(m_login.get(), &LoginWindow::quitRequested, this, &ClientApp::quit);
    m_login->load();
    m_login->show();
}

void ClientApp::openMainWindow()
{
    m_main = std::make_unique<MainWindow>(m_run, m_seams);
    connect(m_main.get(), &MainWindow::exitRequested, this, &ClientApp::quit);
    m_main->startUp();
    m_main->setSettingsMenuVisible(m_run.yfnam == AdministratorName);
    m_main->placeBeside(*m_login);
    m_main->show();
    m_login->close();
}

} // namespace velk
