#include "ui/TransferProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace velk {

namespace {

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

const QString TransferProgress::WaitingText = QStringLiteral("其他用户正在传送公文，请稍候……");

TransferProgress::TransferProgress(QWidget* parent, QString caption)
    : m_parent(parent), m_caption(std::move(caption))
{
}

TransferProgress::~TransferProgress() = default;

void TransferProgress::finish()
{
    m_dialog.reset();
}

Progress TransferProgress::callback()
{
    return [this](qint64 done, qint64 total) { update(done, total); };
}

void TransferProgress::update(qint64 done, qint64 total)
{
    // A wait for another member's long document is shown whatever the size of this one.
    const bool waiting = done == WaitingForCatalog;
    if (total < Threshold && !waiting && !m_dialog)
        return;
    if (!m_dialog) {
        m_dialog = std::make_unique<QProgressDialog>(m_parent);
        m_dialog->setObjectName(QStringLiteral("TransferProgress"));
        m_dialog->setWindowTitle(m_caption);
        m_dialog->setCancelButton(nullptr);
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setRange(0, 1000);
    }
    if (waiting) {
        m_dialog->setLabelText(WaitingText);
        m_dialog->show();
        // Nothing moves while it waits, so the window is given its turn to repaint here.
        QCoreApplication::processEvents();
        return;
    }
    m_dialog->setLabelText(QStringLiteral("%1 MB / %2 MB").arg(megabytes(done), megabytes(total)));
    // Setting the value on a modal dialog lets the window repaint between chunks.
    m_dialog->setValue(int(done * 1000 / total));
}

} // namespace velk
