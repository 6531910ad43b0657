#pragma once

#include "core/RunValues.h"
#include "ui/Seams.h"

#include <QGroupBox>

#include <array>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace velk {

// The send panel (`Frame4`): recipient, file, type, urgency and note, and "发送".
class SendPanel final : public QGroupBox
{
    Q_OBJECT

public:
    SendPanel(RunValues& run, Seams seams, QWidget* parent);

    // What the menu command does once the panel is shown: empty boxes, 其它 and 一般, the recipients.
    void prepare();
    void chooseFile();
    void send();

    // What the member is told when a send fails for any reason but an empty file or note.
    static Message sendFailed();
    // The refusal of a file beyond what the backend holds, naming the ceiling ("1023 MB").
    static Message tooLarge(const QString& ceiling);

    std::array<QRadioButton*, 12> option1{}; // 1..11, the document types
    std::array<QRadioButton*, 5> option2{};  // 1..4, the urgencies

private:
    RunValues& m_run;
    Seams m_seams;
    QComboBox* m_combo2;
    QLineEdit* m_text1;
    QPlainTextEdit* m_text3;
};

} // namespace velk
