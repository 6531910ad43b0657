#include "ui/ServerWait.h"

#include <QApplication>
#include <QProgressDialog>

namespace velk {

namespace {

// How long an operation waits before the note appears.
constexpr qint64 NoteAfterMs = 500;

} // namespace

ServerWait::ServerWait(QWidget* window) : m_window(window) {}

ServerWait::~ServerWait() = default;

void ServerWait::waiting(qint64 waitedMs, bool noted)
{
    // Under another modal window (a transfer's progress) that one already keeps the member out.
    if (noted && !m_dialog && waitedMs >= NoteAfterMs && !QApplication::activeModalWidget()) {
        m_dialog = std::make_unique<QProgressDialog>(m_window);
        m_dialog->setObjectName(QStringLiteral("ServerWait"));
        m_dialog->setWindowTitle(QStringLiteral("内部velk系统"));
        m_dialog->setLabelText(QStringLiteral("正在等待数据库响应，请稍候……"));
        m_dialog->setCancelButton(nullptr);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setRange(0, 0); // no end to show: it waits
        m_dialog->show();
    }
    // Until a modal window is up, the member's clicks and keys wait for the operation's end, so
    // that none starts a second operation in the middle of this one.
    QCoreApplication::processEvents(QApplication::activeModalWidget() ? QEventLoop::AllEvents
                                                                      : QEventLoop::ExcludeUserInputEvents);
}

void ServerWait::finished()
{
    m_dialog.reset();
}

} // namespace velk
