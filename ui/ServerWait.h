#pragma once

#include <QtGlobal>

#include <memory>

class QProgressDialog;
class QWidget;

namespace velk {

// Keeps a window alive while one of its operations waits for the database: the window's events
// run meanwhile (the member's input waits for the operation's end), and after a moment a modal
// note says what it waits for, so that no second operation can start under the first.
class ServerWait final
{
public:
    explicit ServerWait(QWidget* window);
    ~ServerWait();
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

    // Told now and then while the operation waits, with how long it has taken so far; only an
    // operation of the member's own is ever noted.
    void waiting(qint64 waitedMs, bool noted);
    // The operation is over: the note goes before any result message is shown.
    void finished();

private:
    QWidget* m_window;
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace velk
