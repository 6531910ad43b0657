#pragma once

#include "base/ConnectionSettings.h"
#include "base/Result.h"
#include "store/Connection.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace velk {

// The one connection a running client keeps after its login, for every operation of its window:
// opened on first use, replaced once and silently when it is found broken before an operation,
// and let go when an operation left it broken, so that the next one starts on a fresh one. No
// operation is ever run a second time: whatever may have committed stays as it is. Once it
// watches for a member it also hears of that member's new documents: the server's notifications
// on PostgreSQL, the catalog's change counter on SQLite (elsewhere nothing: the window's timer
// asks).
class ClientSession final : public QObject
{
    Q_OBJECT

public:
    // How long an operation of the window waits for a server that sends nothing before it fails.
    static constexpr qint64 AnswerLimitMs = 10000;
    // How often the change counter of an embedded catalog is looked at.
    static constexpr int ChangeLookMs = 250;

    // With no answer limit (-1) an operation waits as long as the server takes (velkadm).
    explicit ClientSession(qint64 answerLimitMs = AnswerLimitMs, QObject* parent = nullptr);
    ~ClientSession() override;

    // Runs the work on the session's connection. With a deadline the work is the window's own
    // background work (the tick): bounded by it, and never noted to the member.
    template <typename Work>
    auto run(const ConnectionSettings& settings, const QString& catalog, const QDeadlineTimer& deadline,
             Work&& work) -> decltype(work(std::declval<Connection&>()));
    // Runs the work on a connection of its own beside the session, closed after it (a password
    // checked by the server letting its role in), waiting as the session's operations do. The
    // flag tells whether that connection could be opened.
    template <typename Work>
    auto aside(const ConnectionSettings& settings, const QString& catalog, bool& opened, Work&& work)
        -> decltype(work(std::declval<Connection&>()));

    // An operation is under way: no other starts on the session until it ends.
    bool busy() const { return m_busy; }
    // Told while an operation waits for the database, with how long it has taken so far and
    // whether it is the member's own (background work is never noted to the member), and once
    // when an operation that waited ends.
    void setWaits(std::function<void(qint64, bool)> waiting, std::function<void()> finished);
    // From now on the session listens for the member's new documents, and `changed` tells of them.
    void watchFor(const QString& member);

Q_SIGNALS:
    // Something may have arrived for the member: a notification, another client's commit, or a
    // lost connection whose notifications may have gone unheard.
    void changed();

private:
    // Starts an operation; false when one is under way already.
    bool enter(bool background);
    void leave();
    Result<Connection*> connection(const ConnectionSettings& settings, const QString& catalog,
                                   const QDeadlineTimer& deadline);
    Patience patience(const QDeadlineTimer& deadline);
    void drop();
    void listen();
    void heardSocket();
    void lookAtChanges();
    // Runs a look of the session's own between operations: quick, and told to no window.
    template <typename Look> void quietly(Look&& look);

    const qint64 m_answerLimitMs;
    std::unique_ptr<Connection> m_connection;
    ConnectionSettings m_openedWith;
    QString m_catalog;
    bool m_busy = false;
    bool m_background = false;
    bool m_told = false;
    QElapsedTimer m_operation;
    std::function<void(qint64, bool)> m_waiting;
    std::function<void()> m_finished;
    QString m_member;
    bool m_listening = false;
    bool m_news = false;
    QSocketNotifier* m_socket = nullptr;
    QTimer* m_changes = nullptr;
    std::optional<qint64> m_changeCount;
};

// Runs the work on the session where there is one, else on a connection of its own.
template <typename Work>
auto onCatalog(ClientSession* session, const ConnectionSettings& settings, const QString& catalog,
               Work&& work) -> decltype(work(std::declval<Connection&>()))
{
    if (session)
        return session->run(settings, catalog, QDeadlineTimer(QDeadlineTimer::Forever),
                            std::forward<Work>(work));
    return Connection::withCatalog(settings, catalog, std::forward<Work>(work));
}

namespace detail {
QString sessionBusy();
} // namespace detail

template <typename Work>
auto ClientSession::run(const ConnectionSettings& settings, const QString& catalog,
                        const QDeadlineTimer& deadline, Work&& work)
    -> decltype(work(std::declval<Connection&>()))
{
    using R = decltype(work(std::declval<Connection&>()));
    if (!enter(!deadline.isForever()))
        return R::failure(detail::sessionBusy());
    const Result<Connection*> c = connection(settings, catalog, deadline);
    if (!c) {
        leave();
        return R::failure(c);
    }
    R done = work(*c.value());
    leave();
    return done;
}

template <typename Work>
auto ClientSession::aside(const ConnectionSettings& settings, const QString& catalog, bool& opened,
                          Work&& work) -> decltype(work(std::declval<Connection&>()))
{
    using R = decltype(work(std::declval<Connection&>()));
    opened = false;
    if (!enter(false))
        return R::failure(detail::sessionBusy());
    // Closed before the operation ends, so that its wait for the server's goodbye is the operation's.
    R done = [&]() -> R {
        const Result<std::unique_ptr<Connection>> c =
            Connection::open(settings, catalog, patience(QDeadlineTimer(QDeadlineTimer::Forever)));
        opened = c.ok();
        return opened ? work(*c.value()) : R::failure(c);
    }();
    leave();
    return done;
}

} // namespace velk
