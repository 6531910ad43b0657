#include "velkdb/SetupWindow.h"

#include "ui/MessageBoxes.h"
#include "ui/WindowLook.h"

#include <QPushButton>

namespace velk {

SetupWindow::SetupWindow(MessageBoxes& messages, QString catalog, QWidget* parent)
    : QWidget(parent), m_messages(messages), m_settings(SettingsKey::read()), m_catalog(std::move(catalog))
{
    setObjectName(QStringLiteral("frmHwbm"));
    setWindowTitle(QStringLiteral("velkdb"));
    WindowLook::setClientSize(this, 2610, 945);

    auto* command3 = new QPushButton(QStringLiteral("velkdb"), this);
    command3->setObjectName(QStringLiteral("Command3"));
    WindowLook::setGeometry(command3, 360, 240, 1815, 480);
    connect(command3, &QPushButton::clicked, this, &SetupWindow::runAll);

    // Each step keeps a button of its own, never shown, so that only Command3 starts them.
    for (const DatabaseSetup::StepInfo& s : DatabaseSetup::steps()) {
        auto* hidden = new QPushButton(s.caption, this);
        hidden->setObjectName(s.button);
        hidden->hide();
        connect(hidden, &QPushButton::clicked, this, [this, step = s.step] { runStep(step); });
    }
}

bool SetupWindow::runStep(DatabaseSetup::Step step)
{
    if (DatabaseSetup(m_settings, m_catalog).run(step))
        return true;
    m_messages.show(this, DatabaseSetup::failureMessage(step));
    if (DatabaseSetup::info(step).fatal)
        close();
    return false;
}

void SetupWindow::runAll()
{
    // Whether it completes or a fatal step stops it, the program ends after the run.
    DatabaseSetup(m_settings, m_catalog).runAll([this](const Message& m) { m_messages.show(this, m); });
    close();
}

} // namespace velk
