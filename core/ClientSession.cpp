#include "core/ClientSession.h"

#include "base/Log.h"
#include "store/Roles.h"

#include <QSocketNotifier>
#include <QTimer>

namespace velk {

QString detail::sessionBusy()
{
    return QStringLiteral("会话正忙");
}

ClientSession::ClientSession(qint64 answerLimitMs, QObject* parent)
    : QObject(parent), m_answerLimitMs(answerLimitMs)
{
}

ClientSession::~ClientSession()
{
    drop();
}

void ClientSession::setWaits(std::function<void(qint64, bool)> waiting, std::function<void()> finished)
{
    m_waiting = std::move(waiting);
    m_finished = std::move(finished);
}

void ClientSession::watchFor(const QString& member)
{
    // The next operation's connection starts listening.
    m_member = member.trimmed();
}

bool ClientSession::enter(bool background)
{
    if (m_busy)
        return false;
    m_busy = true;
    m_background = background;
    m_told = false;
    m_operation.start();
    // What arrives meanwhile is read with the operation's own results and told when it ends.
    if (m_socket)
        m_socket->setEnabled(false);
    return true;
}

void ClientSession::leave()
{
    if (m_connection) {
        if (m_listening && m_connection->takeNotifications() > 0)
            m_news = true;
        // The operation's failure is its own to tell; here only that the connection goes with it.
        if (m_connection->broken()) {
            qCDebug(velkDb)
                << "the operation left the session's connection unusable: the next one opens anew";
            drop();
        }
    }
    m_busy = false;
    if (m_told) {
        m_told = false;
        if (m_finished)
            m_finished();
    }
    if (m_socket)
        m_socket->setEnabled(true);
    // Told once the caller has its result, never in the middle of its handler.
    if (std::exchange(m_news, false))
        QMetaObject::invokeMethod(this, &ClientSession::changed, Qt::QueuedConnection);
}

Patience ClientSession::patience(const QDeadlineTimer& deadline)
{
    Patience p{deadline, m_answerLimitMs, {}};
    // Only a window waits on its own events; a session without one (velkadm) waits as it always did.
    if (m_waiting) {
        p.meanwhile = [this] {
            m_told = true;
            if (m_waiting)
                m_waiting(m_operation.elapsed(), !m_background);
        };
    }
    return p;
}

Result<Connection*> ClientSession::connection(const ConnectionSettings& settings, const QString& catalog,
                                              const QDeadlineTimer& deadline)
{
    const Patience p = patience(deadline);
    // A password changed meanwhile does not end a session; another login or catalog does.
    if (m_connection && m_connection->broken()) {
        qCDebug(velkDb) << "the session's connection was closed or left unusable: a new one replaces it";
        drop();
    } else if (m_connection &&
               (settings.ss != m_openedWith.ss || settings.cc != m_openedWith.cc || catalog != m_catalog)) {
        qCDebug(velkDb).noquote() << "the session opens anew as" << settings.cc << "on catalog" << catalog;
        drop();
    }
    if (!m_connection) {
        Result<std::unique_ptr<Connection>> c = Connection::open(settings, catalog, p);
        if (!c)
            return Result<Connection*>::failure(c);
        m_connection = std::move(c.value());
        m_openedWith = settings;
        m_catalog = catalog;
        m_connection->deferCheckpoints();
    } else {
        m_connection->setPatience(p);
    }
    if (!m_member.isEmpty() && !m_listening)
        listen();
    return m_connection.get();
}

void ClientSession::listen()
{
    m_listening = true;
    if (const int socket = m_connection->notificationSocket(); socket >= 0) {
        // Without it the window's timer still asks; the connection's failure is the operation's.
        if (!m_connection->listen(Roles::member(m_catalog, m_member)))
            return;
        m_socket = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, this);
        m_socket->setEnabled(false);
        connect(m_socket, &QSocketNotifier::activated, this, &ClientSession::heardSocket);
    }
    if (const QString counter = m_connection->dialect().changeCounter(); !counter.isEmpty()) {
        const Result<QueryResult> count = m_connection->query(counter);
        if (count && count->rowCount() == 1)
            m_changeCount = count->rows.first().first().toLongLong();
        if (!m_changes) {
            m_changes = new QTimer(this);
            m_changes->setInterval(ChangeLookMs);
            connect(m_changes, &QTimer::timeout, this, &ClientSession::lookAtChanges);
        }
        m_changes->start();
    }
}

void ClientSession::drop()
{
    if (m_socket) {
        // It may be the notifier whose signal is being handled.
        m_socket->setEnabled(false);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (m_changes)
        m_changes->stop();
    // Whatever arrived while no connection listened was never heard: one look after the next opens.
    if (m_listening)
        m_news = true;
    m_listening = false;
    m_changeCount.reset();
    m_connection.reset();
}

template <typename Look> void ClientSession::quietly(Look&& look)
{
    // Never in the middle of an operation, nor without a connection to look on.
    if (!m_connection || !enter(true))
        return;
    m_connection->setPatience(patience(QDeadlineTimer(QDeadlineTimer::Forever)));
    look(*m_connection);
    leave();
}

void ClientSession::heardSocket()
{
    quietly([this](Connection& db) {
        if (db.takeNotifications() > 0)
            m_news = true;
    });
}

void ClientSession::lookAtChanges()
{
    quietly([this](Connection& db) {
        // Between operations, where folding the log back costs no operation anything.
        db.foldLogIfLong();
        const Result<QueryResult> count = db.query(db.dialect().changeCounter());
        if (!count || count->rowCount() != 1)
            return;
        const qint64 now = count->rows.first().first().toLongLong();
        if (m_changeCount && *m_changeCount != now)
            m_news = true;
        m_changeCount = now;
    });
}

} // namespace velk
