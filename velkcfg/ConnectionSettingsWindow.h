#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velk {

class MessageBoxes;

// The settings tool's one window (`Form1`): server, login and password of the settings key.
class ConnectionSettingsWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionSettingsWindow(MessageBoxes& messages, QWidget* parent = nullptr);

    void load();
    void save();

private:
    MessageBoxes& m_messages;
    QLineEdit* m_text1;
    QLineEdit* m_text2;
    QLineEdit* m_text3;
};

} // namespace velk
