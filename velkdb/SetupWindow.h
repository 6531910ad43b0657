#pragma once

#include "base/ConnectionSettings.h"
#include "core/DatabaseSetup.h"

#include <QWidget>

namespace velk {

class MessageBoxes;

// The setup tool's window (`frmHwbm`): one visible button that runs every step, then ends.
class SetupWindow final : public QWidget
{
    Q_OBJECT

public:
    // The catalog is a parameter so that tests can work in one of their own.
    explicit SetupWindow(MessageBoxes& messages, QString catalog = DefaultCatalog, QWidget* parent = nullptr);

    // One step, as its hidden button runs it; a fatal failure ends the program.
    bool runStep(DatabaseSetup::Step step);
    void runAll();

private:
    MessageBoxes& m_messages;
    ConnectionSettings m_settings;
    QString m_catalog;
};

} // namespace velk
