/*
 * Builds the send form and carries one document from the member's entries to Documents::send. The
 * constructor lays out the fields and wires the buttons; prepare() then has to fill in the
 * defaults and the recipients, because a new panel has no recipient to choose and no option
 * checked. chooseFile() only writes a path into the read-only file box, and send() reads all
 * fields back, validates the two required ones and turns the result into a message. Success hides
 * the panel; a refusal or failure leaves it open with its entries intact.
 */
#include "velk/documents/SendPanel.h"

#include "core/Documents.h"
#include "ui/Controls.h"
#include "ui/TransferProgress.h"
#include "ui/WindowLook.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace velk {

namespace {

// The element number becomes part of the object name, so it has to differ between the captions of
// this panel: element 4 is found as "Label3_4".
QLabel* label(QWidget* parent, int element, const QString& text, int l, int t, int w, int h)
{
    QLabel* caption = Controls::label(parent, QStringLiteral("Label3_%1").arg(element), text, l, t, w, h);
    WindowLook::fitOneLine(caption);
    return caption;
}

// Option buttons of one frame, in index order; the upper row takes `perRow` of them.
template <std::size_t N>
void options(QWidget* frame, std::array<QRadioButton*, N>& into, const char* name,
             const QStringList& captions, int perRow)
{
    auto* group = new QButtonGroup(frame);
    // Numbering starts at 1 for the array slot, the object name and the group id alike, so slot 0
    // stays null. The array therefore needs one slot more than there are captions; the write below
    // is not bounds-checked.
    for (int i = 1; i <= captions.size(); ++i) {
        auto* option = new QRadioButton(captions.at(i - 1), frame);
        option->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i));
        // Zero-based position in the grid. With perRow 6, option 11 has offset 10, so column 4 and
        // row 1: left 120 + 4 * 1080 = 4440, top 120 + 420 = 540.
        const int column = (i - 1) % perRow;
        const int row = (i - 1) / perRow;
        WindowLook::setGeometry(option, 120 + column * 1080, 120 + row * 420, 1050, 330);
        group->addButton(option, i);
        into[i] = option;
    }
}

} // namespace

SendPanel::SendPanel(RunValues& run, Seams seams, QWidget* parent)
    : QGroupBox(QStringLiteral("发送公文:"), parent), m_run(run), m_seams(seams)
{
    setObjectName(QStringLiteral("Frame4"));
    resize(WindowLook::px(8055), WindowLook::px(5535));
    WindowLook::setBackground(this, WindowLook::bgr(0x00FFFFC0));
    WindowLook::framePanel(this);

    QLabel* recipientCaption = label(this, 0, QStringLiteral("收件人："), 390, 480, 1065, 240);
    m_combo2 = new QComboBox(this);
    m_combo2->setObjectName(QStringLiteral("Combo2"));
    m_combo2->setEditable(false);
    WindowLook::setGeometry(m_combo2, 1440, 360, 2655, 420);

    Controls::nameBy(recipientCaption, m_combo2);

    QLabel* fileCaption = label(this, 1, QStringLiteral("添加文件："), 150, 1080, 1305, 240);
    m_text1 = new QLineEdit(this);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setReadOnly(true);
    WindowLook::setGeometry(m_text1, 1320, 1000, 6015, 375);
    Controls::nameBy(fileCaption, m_text1);
    QPushButton* command7 =
        Controls::button(this, QStringLiteral("Command7"), QStringLiteral("选择"), 7380, 1000, 600, 375);

    QLabel* typeCaption = label(this, 2, QStringLiteral("文件类型："), 150, 1920, 1305, 240);
    auto* frame5 = new QFrame(this);
    frame5->setObjectName(QStringLiteral("Frame5"));
    WindowLook::setGeometry(frame5, 1320, 1560, 6615, 975);
    WindowLook::frameBorder(frame5);
    Controls::nameBy(typeCaption, frame5);
    // The list has to supply eleven captions: prepare() checks option1[11] and send() reads slots
    // 1 to 11 without a null test.
    options(frame5, option1, "Option1", DocumentTypes, 6);

    QLabel* urgencyCaption = label(this, 3, QStringLiteral("缓急程度："), 150, 3000, 1305, 240);
    auto* frame6 = new QFrame(this);
    frame6->setObjectName(QStringLiteral("Frame6"));
    WindowLook::setGeometry(frame6, 1320, 2760, 6615, 615);
    WindowLook::frameBorder(frame6);
    Controls::nameBy(urgencyCaption, frame6);
    options(frame6, option2, "Option2", Urgencies, 4);

    QLabel* noteCaption = label(this, 4, QStringLiteral("给收件人留言："), 120, 3720, 1065, 600);
    label(this, 5, QStringLiteral("（选填）"), 120, 4320, 1065, 360);
    m_text3 = new QPlainTextEdit(this);
    m_text3->setObjectName(QStringLiteral("Text3"));
    m_text3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to "发送", as in every other box; a note has no use for tab characters.
    m_text3->setTabChangesFocus(true);
    WindowLook::setGeometry(m_text3, 1320, 3600, 6600, 1335);
    // The buddy and the accessible name are set separately here, so the box is announced with a
    // shorter name than its caption shows.
    noteCaption->setBuddy(m_text3);
    m_text3->setAccessibleName(QStringLiteral("留言"));

    QPushButton* command5 = Controls::button(this, QStringLiteral("Command5"), QStringLiteral("发送"), 2760,
                                             5040, 915, 400, 0x0080FF80);
    QPushButton* command6 = Controls::button(this, QStringLiteral("Command6"), QStringLiteral("取消"), 4080,
                                             5040, 915, 400, 0x008080FF);

    connect(command7, &QPushButton::clicked, this, &SendPanel::chooseFile);
    connect(command5, &QPushButton::clicked, this, &SendPanel::send);
    // Cancelling just hides the panel. What was typed stays in the fields until the next prepare()
    // clears it.
    connect(command6, &QPushButton::clicked, this, &QWidget::hide);
}

void SendPanel::prepare()
{
    m_text1->clear();
    m_text3->clear();
    // Both option groups are exclusive, so checking the default also unchecks whatever was chosen
    // for the previous document.
    option1[11]->setChecked(true);
    option2[1]->setChecked(true);
    m_combo2->clear();
    const Result<QStringList> names = Documents::recipients(m_run);
    if (names)
        m_combo2->addItems(names.value());
    // Qt selects the first item when an empty combo box is filled. Resetting the index makes the
    // member choose a recipient deliberately, and send() relies on the empty text to notice that
    // nobody was chosen.
    m_combo2->setCurrentIndex(-1);
    // Reported last, when the form is already in its reset state. The recipient box is then empty,
    // so send() stops at its first check until a later prepare() succeeds.
    if (!names)
        m_seams.messages.show(window(), listConnectionFailed());
}

void SendPanel::chooseFile()
{
    const QString path = m_seams.files.openFile(window(), QStringLiteral("所有文件|*.*"));
    // An empty path means no file was picked; the earlier choice is kept.
    if (!path.isEmpty())
        m_text1->setText(path);
}

Message SendPanel::sendFailed()
{
    return {QStringLiteral("发送的文件正在被别的程序使用或网络出错 ！ "), Titles::Notice,
            MessageStyle::Information};
}

Message SendPanel::tooLarge(const QString& ceiling)
{
    return {QStringLiteral("文件太大，数据库只能保存 %1 以内的文件 ！ ").arg(ceiling), Titles::Error,
            MessageStyle::Stop};
}

void SendPanel::send()
{
    // The required fields are checked before any request is built, recipient first, so one message
    // appears at a time and the focus lands on the field it concerns. The note is optional and is
    // not checked here.
    if (m_combo2->currentText().isEmpty()) {
        m_seams.messages.show(window(),
                              {QStringLiteral("请选择收件人 ！ "), Titles::Error, MessageStyle::Stop});
        m_combo2->setFocus();
        return;
    }
    if (m_text1->text().isEmpty()) {
        m_seams.messages.show(window(),
                              {QStringLiteral("请选择发送文件 ！ "), Titles::Error, MessageStyle::Stop});
        m_text1->setFocus();
        return;
    }
    Documents::SendRequest request;
    request.recipient = m_combo2->currentText();
    request.path = m_text1->text();
    request.note = m_text3->toPlainText();
    // The request carries the caption of the checked button, not its number, with surrounding
    // blanks removed. Changing a caption in the list therefore changes the text that is sent.
    for (int i = 1; i <= 11; ++i)
        if (option1[i]->isChecked()) {
            request.type = option1[i]->text().trimmed();
            break;
        }
    for (int i = 1; i <= 4; ++i)
        if (option2[i]->isChecked()) {
            request.urgency = option2[i]->text().trimmed();
            break;
        }

    // A local of this method, so it outlives the call to Documents::send that reports through its
    // callback.
    TransferProgress progress(window(), QStringLiteral("正在发送公文"));
    const Result<int> sent = Documents::send(m_run, request, progress.callback());
    // Finished before the result is examined, so that each message box below comes after the
    // progress display has ended.
    progress.finish();
    // Only NoError leaves the switch by break and reaches the success message and hide(). All
    // other kinds return, which keeps the panel and its entries for another try; where one field
    // is to blame, the focus moves to it.
    switch (sent.kind()) {
    case ErrorKind::ZeroLength:
        // No icon and the program's own title: the message of a plain OK box.
        m_seams.messages.show(window(), {QStringLiteral("文件大小为零！"), QString(), MessageStyle::Plain});
        return;
    case ErrorKind::NoteNotStorable:
        m_seams.messages.show(
            window(), {QStringLiteral("留言含有不能保存的字符 ！ "), Titles::Error, MessageStyle::Stop});
        m_text3->setFocus();
        return;
    case ErrorKind::BadName:
        m_seams.messages.show(
            window(), {QStringLiteral("文件名含有不能保存的字符 ！ "), Titles::Error, MessageStyle::Stop});
        m_text1->setFocus();
        return;
    case ErrorKind::TooLarge:
        // For this kind the error text is the size ceiling itself, which tooLarge() inserts into
        // its sentence.
        m_seams.messages.show(window(), tooLarge(sent.error()));
        m_text1->setFocus();
        return;
    case ErrorKind::NoError:
        break;
    case ErrorKind::DiskFull:
        m_seams.messages.show(window(), diskFull());
        return;
    default:
        m_seams.messages.show(window(), sendFailed());
        return;
    }
    m_seams.messages.show(window(),
                          {QStringLiteral("发送成功 ！ "), Titles::Notice, MessageStyle::Information});
    hide();
}

} // namespace velk
