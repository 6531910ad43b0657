#pragma once

#include "store/Connection.h"

#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

namespace velk {

// A modal window with the bytes done and in all, for documents large enough to take a while;
// small ones show nothing. It cannot be cancelled: a stream stopped halfway helps nobody.
class TransferProgress final
{
public:
    static constexpr qint64 Threshold = 8 * 1024 * 1024;
    // Shown while the catalog is busy with another member's document and this one waits for it.
    static const QString WaitingText;

    TransferProgress(QWidget* parent, QString caption);
    ~TransferProgress();

    Progress callback();
    // The window, once a large transfer made it appear.
    QProgressDialog* dialog() const { return m_dialog.get(); }
    void update(qint64 done, qint64 total);
    // The transfer is over: the window goes before any result message is shown.
    void finish();

private:
    QWidget* m_parent;
    QString m_caption;
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace velk
