// Drives a real velk from inside its own process, as a member would. velk_client_bench loads it
// with LD_PRELOAD; it starts with the application and works only through Qt's public API and the
// windows' object names, linking nothing of velk. It reads the process's own high-water mark at
// each step and prints "name value unit" lines on standard output; what it saw goes to standard
// error. The VELK_DRIVE_* variables say who it is and what to do:
//   ROLE      sender or recipient
//   MEMBER, PASSWORD  the login
//   RECIPIENT the sender's recipient
//   FILE      the file the sender sends
//   OPENED    the file the desktop's opener writes the opened path into
//   BYTES     the document's size, which bounds the waits of the transfers
//   PREFIX    the start of every figure's name
//   SENDS     for the announcements' latency: the sender sends the file this many times, a few
//             seconds apart, and the recipient only answers the announcements (no open); each
//             side prints the steady clock's time of each box ("sent_at", "announced_at"), the
//             sender also that of each click on "发送" ("clicked_at")

#include "bench/PeakMemory.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

namespace {

QWidget* visibleWindow(const QString& name)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// The row whose text is the name: a catalog may keep names blank-padded.
bool choose(QComboBox* names, const QString& name)
{
    for (int i = 0; i < names->count(); ++i)
        if (names->itemText(i).trimmed() == name) {
            names->setCurrentIndex(i);
            return true;
        }
    return false;
}

// The steady clock, the same for every process of the machine: milliseconds.
double steadyMs()
{
    return double(QDeadlineTimer::current().deadlineNSecs()) / 1e6;
}

// Between two sends of the latency runs: more than the window's one tick a second, so that each
// document is announced on its own.
constexpr qint64 SendGapMs = 2500;
// After the last announcement the recipient waits out a whole timer's interval and more, so that a
// document announced twice would show.
constexpr qint64 AfterLastMs = 11000;

template <typename T> T* visibleChild(QWidget* parent, const QString& name)
{
    T* child = parent ? parent->findChild<T*>(name) : nullptr;
    return child && child->isVisible() ? child : nullptr;
}

class Driver final : public QObject
{
    Q_OBJECT

public:
    Driver()
        : m_role(qEnvironmentVariable("VELK_DRIVE_ROLE")),
          m_prefix(qEnvironmentVariable("VELK_DRIVE_PREFIX") + m_role + QLatin1Char('_')),
          m_transferBound(60000 + qEnvironmentVariable("VELK_DRIVE_BYTES").toLongLong() / 2000),
          m_sends(qEnvironmentVariableIntValue("VELK_DRIVE_SENDS"))
    {
        qApp->installEventFilter(this);
        m_poll.setInterval(50);
        connect(&m_poll, &QTimer::timeout, this, &Driver::poll);
        m_poll.start();
        m_stepClock.start();
        m_since.start();
        logIn();
        if (m_role == QLatin1String("sender")) {
            for (int i = 0; i < qMax(1, m_sends); ++i)
                sendSteps(i);
        } else if (m_sends > 0) {
            announcementSteps();
        } else {
            openSteps();
        }
        step(
            QStringLiteral("the tray's exit"), 60000, [] { return true; },
            [this] {
                say(QStringLiteral("done"));
                QAction* exit = m_main->findChild<QAction*>(QStringLiteral("zjtcxt"));
                if (!exit)
                    fail(QStringLiteral("no exit in the tray's menu"));
                exit->trigger();
            });
    }

private:
    struct Step
    {
        QString name;
        qint64 bound;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    void step(const QString& name, qint64 bound, std::function<bool()> ready, std::function<void()> act)
    {
        m_steps.push_back({name, bound, std::move(ready), std::move(act)});
    }

    void logIn()
    {
        step(
            QStringLiteral("the login window"), 60000,
            [this] {
                m_login = visibleWindow(QStringLiteral("Form2"));
                auto* names = visibleChild<QComboBox>(m_login, QStringLiteral("Combo1"));
                return names && names->count() > 0;
            },
            [this] {
                auto* names = m_login->findChild<QComboBox*>(QStringLiteral("Combo1"));
                if (!choose(names, qEnvironmentVariable("VELK_DRIVE_MEMBER")))
                    fail(QStringLiteral("the member is not in the login window's list"));
                QTest::keyClicks(m_login->findChild<QLineEdit*>(QStringLiteral("Text1")),
                                 qEnvironmentVariable("VELK_DRIVE_PASSWORD"));
                // The click returns once the main window is up (the reminder of the initial
                // password answered on the way).
                click(m_login, "Command1");
            });
        step(
            QStringLiteral("the main window"), 60000,
            [this] {
                m_main = visibleWindow(QStringLiteral("Form1"));
                return m_main && m_main->findChild<QTimer*>(QStringLiteral("Tr1"));
            },
            [this] {
                // The login's password hash took far more than the client will: the high-water
                // mark starts again from here.
                if (!velk::bench::resetPeak())
                    fail(QStringLiteral("cannot reset the high-water mark"));
                say(QStringLiteral("high-water mark reset with the main window up"));
                // Every tick, the timer's and those a new document brings about, once it is done.
                connect(m_main, SIGNAL(newDocumentsChecked()), this, SLOT(tickDone()));
            });
        step(
            QStringLiteral("the first tick"), 60000, [this] { return m_ticksDone > 0; },
            [this] {
                m_idle = velk::bench::peakKiB();
                figure(QStringLiteral("idle_peak"), m_idle / 1024.0, "MiB");
            });
    }

    void sendSteps(int i)
    {
        step(
            QStringLiteral("the send panel"), 60000,
            [this, i] { return i == 0 || steadyMs() - m_sentAt >= SendGapMs; },
            [this] {
                QAction* send = m_main->findChild<QAction*>(QStringLiteral("fsgwls"));
                if (!send)
                    fail(QStringLiteral("no send command"));
                send->trigger();
            });
        step(
            QStringLiteral("the recipient and the file dialog"), 60000,
            [this] {
                auto* names = visibleChild<QComboBox>(m_main, QStringLiteral("Combo2"));
                return names && names->count() > 0;
            },
            [this] {
                auto* names = m_main->findChild<QComboBox*>(QStringLiteral("Combo2"));
                if (!choose(names, qEnvironmentVariable("VELK_DRIVE_RECIPIENT")))
                    fail(QStringLiteral("the recipient is not in the send panel's list"));
                // The real file dialog comes up inside the click; poll() fills it in.
                click(m_main->findChild<QWidget*>(QStringLiteral("Frame4")), "Command7");
            });
        step(
            QStringLiteral("the send"), m_transferBound,
            [this] {
                auto* file = visibleChild<QLineEdit>(visibleChild<QWidget>(m_main, QStringLiteral("Frame4")),
                                                     QStringLiteral("Text1"));
                return file && file->text() == qEnvironmentVariable("VELK_DRIVE_FILE");
            },
            [this] {
                // Qt's file dialog has its own cost, apart from the send's.
                if (m_sends == 0)
                    figure(QStringLiteral("after_file_dialog_peak"), velk::bench::peakKiB() / 1024.0, "MiB");
                const double clicked = now();
                figure(QStringLiteral("clicked_at"), steadyMs(), "ms", false);
                click(m_main->findChild<QWidget*>(QStringLiteral("Frame4")), "Command5");
                if (m_answered != QStringLiteral("发送成功 ！ "))
                    fail(QStringLiteral("the send did not succeed"));
                m_sentAt = m_answeredShownAt;
                figure(QStringLiteral("sent_at"), m_sentAt, "ms", false);
                if (m_sends > 0)
                    return;
                // Until the member is told: the answer to the box is the member's time.
                figure(QStringLiteral("send_ms"), m_answeredAt - clicked, "ms", false);
                const long peak = velk::bench::peakKiB();
                figure(QStringLiteral("after_send_peak"), peak / 1024.0, "MiB");
                figure(QStringLiteral("peak_over_idle"), (peak - m_idle) / 1024.0, "MiB");
            });
    }

    void openSteps()
    {
        // The sender starts once this one idles, then logs in, idles and sends.
        step(
            QStringLiteral("the announcement"), 120000 + m_transferBound,
            [this] { return m_announcedAt >= 0 && m_ticksDone > m_ticksAtAnnouncement; },
            [this] {
                figure(QStringLiteral("after_announce_peak"), velk::bench::peakKiB() / 1024.0, "MiB");
            });
        step(
            QStringLiteral("the title in the inbox"), 60000,
            [this] {
                auto* title = visibleChild<QLabel>(visibleChild<QWidget>(m_main, QStringLiteral("Fsjx")),
                                                   QStringLiteral("Lwjbty_1"));
                return title && !title->text().isEmpty();
            },
            [this] {
                say(QStringLiteral("opening ") + m_main->findChild<QWidget*>(QStringLiteral("Fsjx"))
                                                     ->findChild<QLabel*>(QStringLiteral("Lwjbty_1"))
                                                     ->text());
                m_openClickedAt = now();
                click(m_main->findChild<QWidget*>(QStringLiteral("Fsjx")), "Lwjbty_1");
            });
        step(
            QStringLiteral("the open"), m_transferBound,
            [] {
                QFile opened(qEnvironmentVariable("VELK_DRIVE_OPENED"));
                return opened.open(QIODevice::ReadOnly) && opened.readAll().endsWith('\n');
            },
            [this] {
                figure(QStringLiteral("open_ms"), now() - m_openClickedAt, "ms", false);
                const long peak = velk::bench::peakKiB();
                figure(QStringLiteral("after_open_peak"), peak / 1024.0, "MiB");
                figure(QStringLiteral("peak_over_idle"), (peak - m_idle) / 1024.0, "MiB");
            });
    }

    // The announcements only: each is answered as it comes; the recipient ends a while after the
    // last, having seen any that came twice.
    void announcementSteps()
    {
        step(
            QStringLiteral("the announcements"), 120000 + m_sends * (SendGapMs + 60000),
            [this] { return m_announcements >= m_sends && steadyMs() - m_announcedShownAt >= AfterLastMs; },
            [this] { figure(QStringLiteral("announcements"), m_announcements, "boxes"); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The time a box comes up, not the time the poll below finds it.
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched))
            m_shownAt[watched] = steadyMs();
        return false;
    }

private Q_SLOTS:
    void tickDone() { ++m_ticksDone; }

private:
    void click(QWidget* parent, const char* name)
    {
        auto* target = parent ? parent->findChild<QWidget*>(QLatin1String(name)) : nullptr;
        if (!target)
            fail(QStringLiteral("no control ") + QLatin1String(name));
        QTest::mouseClick(target, Qt::LeftButton);
    }

    // Runs in nested event loops too: a message box or the file dialog is answered whatever step
    // is under way, and a step that takes too long ends the process.
    double now() const { return m_since.nsecsElapsed() / 1e6; }

    void poll()
    {
        answerWindows();
        if (m_next >= m_steps.size())
            return;
        if (m_stepClock.elapsed() > m_steps.at(m_next).bound)
            fail(QStringLiteral("waited %1 s").arg(m_stepClock.elapsed() / 1000));
        if (m_acting || !m_steps.at(m_next).ready())
            return;
        m_acting = true;
        // Acting from a timer of its own keeps the poll running while the action's click waits in
        // a nested event loop.
        QTimer::singleShot(0, this, [this] {
            say(QStringLiteral("step: ") + m_steps.at(m_next).name);
            m_steps.at(m_next).act();
            ++m_next;
            m_stepClock.restart();
            m_acting = false;
        });
    }

    void answerWindows()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows) {
            if (!w->isVisible())
                continue;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                answer(box);
                return;
            }
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog != m_filled) {
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!name)
                    fail(QStringLiteral("the file dialog has no file name line"));
                m_filled = dialog;
                say(QStringLiteral("file dialog: typing the file's name and Enter"));
                name->setText(qEnvironmentVariable("VELK_DRIVE_FILE"));
                QTest::keyClick(name, Qt::Key_Return);
                return;
            }
        }
    }

    void answer(QMessageBox* box)
    {
        const QString text = box->text();
        m_seen << text;
        m_answered = text;
        m_answeredAt = now();
        const auto shown = m_shownAt.find(box);
        m_answeredShownAt = shown != m_shownAt.end() ? shown->second : steadyMs();
        m_shownAt.clear();
        say(QStringLiteral("message box: ") + text);
        if (text.startsWith(QStringLiteral("你有 "))) {
            m_announcedAt = m_answeredAt;
            m_announcedShownAt = m_answeredShownAt;
            m_ticksAtAnnouncement = m_ticksDone;
            ++m_announcements;
            figure(QStringLiteral("announced_at"), m_announcedShownAt, "ms", false);
            if (text != QStringLiteral("你有 1条新消息 ！ "))
                say(QStringLiteral("an announcement of more than one document"));
        }
        QAbstractButton* button = box->defaultButton();
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        if (!button)
            fail(QStringLiteral("a message box without a button"));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void figure(const QString& name, double value, const char* unit, bool ofRole = true)
    {
        const QString prefix = ofRole ? m_prefix : qEnvironmentVariable("VELK_DRIVE_PREFIX");
        std::printf("%s %.3f %s\n", (prefix + name).toUtf8().constData(), value, unit);
        std::fflush(stdout);
    }

    void say(const QString& text) const
    {
        std::fprintf(stderr, "velk_drive %s: %s\n", m_role.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stderr);
    }

    [[noreturn]] void fail(const QString& why) const
    {
        QStringList windows;
        const QWidgetList all = QApplication::topLevelWidgets();
        for (QWidget* w : all)
            if (w->isVisible())
                windows << w->objectName() + QLatin1Char('/') + QLatin1String(w->metaObject()->className());
        say(QStringLiteral("stuck at %1: %2; message boxes: %3; windows: %4")
                .arg(m_next < m_steps.size() ? m_steps.at(m_next).name : QStringLiteral("the end"), why,
                     m_seen.join(QStringLiteral(" | ")), windows.join(QStringLiteral(", "))));
        std::fflush(stdout);
        std::_Exit(3);
    }

    const QString m_role;
    const QString m_prefix;
    const qint64 m_transferBound;
    const int m_sends;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    bool m_acting = false;
    QTimer m_poll;
    QElapsedTimer m_stepClock;
    QElapsedTimer m_since;
    double m_openClickedAt = 0;
    QPointer<QWidget> m_login;
    QPointer<QWidget> m_main;
    QPointer<QFileDialog> m_filled;
    int m_ticksDone = 0;
    int m_ticksAtAnnouncement = 0;
    int m_announcements = 0;
    double m_announcedAt = -1;
    double m_announcedShownAt = 0;
    double m_answeredAt = 0;
    double m_answeredShownAt = 0;
    double m_sentAt = 0;
    std::map<QObject*, double> m_shownAt;
    QString m_answered;
    QStringList m_seen;
    long m_idle = 0;
};

void startDriver()
{
    // The programs velk starts (the desktop's opener) run without the driver.
    qunsetenv("LD_PRELOAD");
    if (qEnvironmentVariableIsEmpty("VELK_DRIVE_ROLE"))
        return;
    // Started once the event loop runs: the application is whole by then.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [] { (new Driver)->setParent(QCoreApplication::instance()); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)

#include "velk_drive.moc"
