// What a Wayland session shows: the real programs and windows under a headless sway, read back
// from the compositor (titles, focus, urgency, tiling), with Qt's own Wayland platform.
#include "base/ProtectedPassword.h"
#include "base/QtChinese.h"
#include "tests/support/TestSupport.h"
#include "ui/MessageBoxes.h"
#include "ui/WindowLook.h"
#include "velk/main_window/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>

using namespace velk;
using test::TestSite;
using test::TestWindow;

namespace {

// Milliseconds. This is an upper bound, since the waiting macros go on as soon as their condition
// holds.
constexpr int WaitMs = 15000;

// Runs one swaymsg command and returns its standard output, or nothing when it does not finish
// within ten seconds. Empty output parses to an empty JSON object, so views() then reports no
// windows and a polling caller simply asks again.
QByteArray swaymsg(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("swaymsg"), arguments);
    if (!p.waitForFinished(10000)) {
        p.kill();
        // Waits for the killed process to end before the QProcess is destroyed.
        p.waitForFinished();
        return {};
    }
    return p.readAllStandardOutput();
}

// The compositor's windows of one process: each one's title, focus, urgency, floating, size.
struct View
{
    QString title;
    bool focused = false;
    bool urgent = false;
    // False while the window sits on a workspace that is not being shown, which lets
    // announcementBringsItBack see it go out of sight.
    bool visible = false;
    bool floating = false;
    QSize size;
};

// Walks the layout tree depth first and appends the nodes that belong to the process. Outputs,
// workspaces and containers are passed through: a node without a pid reads as 0 and does not
// match.
void collect(const QJsonObject& node, qint64 pid, bool floating, QList<View>& into)
{
    if (node.value(QStringLiteral("pid")).toInteger() == pid) {
        const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
        into.append({node.value(QStringLiteral("name")).toString(),
                     node.value(QStringLiteral("focused")).toBool(),
                     node.value(QStringLiteral("urgent")).toBool(),
                     node.value(QStringLiteral("visible")).toBool(), floating,
                     QSize(rect.value(QStringLiteral("width")).toInt(),
                           rect.value(QStringLiteral("height")).toInt())});
    }
    // Tiled children inherit the flag, so a window nested in a floating container still counts as
    // floating.
    for (const QJsonValue& child : node.value(QStringLiteral("nodes")).toArray())
        collect(child.toObject(), pid, floating, into);
    for (const QJsonValue& child : node.value(QStringLiteral("floating_nodes")).toArray())
        collect(child.toObject(), pid, true, into);
}

QList<View> views(qint64 pid)
{
    QList<View> found;
    collect(QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})).object(),
            pid, false, found);
    return found;
}

// The first window with exactly this title, or nothing. Every call asks the compositor afresh,
// which is what makes it fit for polling inside the QTRY macros.
std::optional<View> view(qint64 pid, const QString& title)
{
    for (const View& v : views(pid))
        if (v.title == title)
            return v;
    return std::nullopt;
}

// Used for failure messages, to show which titles the process had instead of the expected one.
QStringList titles(qint64 pid)
{
    QStringList all;
    for (const View& v : views(pid))
        all << v.title;
    return all;
}

} // namespace

class TestWayland final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_site;

private Q_SLOTS:
    void initTestCase()
    {
        // On another platform plugin the windows would not reach the compositor and the later
        // tests would wait in vain.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        // Any answer at all proves that swaymsg can reach a running compositor.
        QVERIFY(!swaymsg({QStringLiteral("-t"), QStringLiteral("get_outputs")}).isEmpty());
        QVERIFY(test::makeProgramSite(m_site.path()));
    }

    // The real client's login window, as the compositor shows it.
    void loginWindowTitle()
    {
        // The path of the client comes from the VELK environment variable.
        test::RunningProgram velk(qEnvironmentVariable("VELK"));
        QTRY_VERIFY2_WITH_TIMEOUT(view(velk.process.processId(), QStringLiteral("登录窗口")),
                                  qPrintable(titles(velk.process.processId()).join(QLatin1Char('|'))),
                                  WaitMs);
    }

    // Here the window lives in the test's own process, so the compositor is asked about this
    // process's id.
    void mainWindowTitle()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        TestWindow w(site.run(QStringLiteral("张三")));
        QTRY_VERIFY2_WITH_TIMEOUT(
            view(QCoreApplication::applicationPid(), QStringLiteral("内部公文交换系统")),
            qPrintable(titles(QCoreApplication::applicationPid()).join(QLatin1Char('|'))), WaitMs);
    }

    // A tiling compositor gives the window what it gives: every control stays reachable.
    void tiledWindowKeepsItsLayout()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        TestWindow w(site.run(QStringLiteral("张三")));
        // A second window beside it halves its room, as the tiling does on a member's desktop.
        QWidget beside;
        // The title is what view() searches for, so the wait below depends on it.
        beside.setWindowTitle(QStringLiteral("beside"));
        beside.show();
        QTRY_VERIFY_WITH_TIMEOUT(view(QCoreApplication::applicationPid(), QStringLiteral("beside")), WaitMs);
        // 12000 twips is the full width of the inner area; only a narrower window forces the
        // scroller to work.
        QTRY_VERIFY_WITH_TIMEOUT(w.main.width() < WindowLook::px(12000), WaitMs);
        QVERIFY(w.trigger(QStringLiteral("sjxls")));
        auto* scroller = w.main.findChild<QScrollArea*>(QStringLiteral("areaScroller"));
        auto* area = w.main.findChild<QWidget*>(QStringLiteral("area"));
        QCOMPARE(area->width(), WindowLook::px(12000));
        // The far edge can be reached only if the bar covers the hidden part: an area of 800
        // pixels in a viewport of 600 needs a maximum of at least 200.
        QTRY_VERIFY(scroller->horizontalScrollBar()->maximum() >=
                    area->width() - scroller->viewport()->width());
        auto* clear = w.main.findChild<QWidget*>(QStringLiteral("Command14"));
        scroller->ensureWidgetVisible(clear);
        // The control's rectangle in viewport coordinates, taken after scrolling; it must lie
        // wholly inside.
        const QRect shown(clear->mapTo(scroller->viewport(), QPoint(0, 0)), clear->size());
        QVERIFY(scroller->viewport()->rect().contains(shown));
    }

    void messageBoxes_data() { test::addMessageBoxRows(); }
    void messageBoxes()
    {
        QFETCH(Message, message);
        QFETCH(QString, title);
        QFETCH(QStringList, buttons);
        QtMessageBoxes boxes(QStringLiteral("内部velk系统"));
        bool shown = false;
        QStringList seenButtons;
        // Showing the box blocks until it is closed, so it is inspected from the second callback
        // while it is up.
        test::watchModalBox([&] { boxes.show(nullptr, message); },
                            [&](QMessageBox* box, bool late) {
                                shown = view(QCoreApplication::applicationPid(), title).has_value();
                                // Until the compositor lists the title the callback declines,
                                // unless it is late. Then it goes on with shown still false, and
                                // the check after the box reports the failure.
                                if (!shown && !late)
                                    return false;
                                seenButtons = test::buttonCaptions(box);
                                return true;
                            },
                            WaitMs);
        QVERIFY(shown);
        QCOMPARE(seenButtons, buttons);
    }

    // Put away on one workspace while the member works on another: the announcement asks the
    // compositor to activate the window (xdg-activation), and the compositor shows it or, where
    // it does not move a member's focus on its own, marks it urgent.
    void announcementBringsItBack()
    {
        // A failed check returns from the test at once; the guard still switches back to workspace
        // 1 for whatever runs next.
        const auto back = qScopeGuard([] { swaymsg({QStringLiteral("workspace"), QStringLiteral("1")}); });
        swaymsg({QStringLiteral("workspace"), QStringLiteral("1")});
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        TestWindow w(site.run(QStringLiteral("张三")));
        const qint64 pid = QCoreApplication::applicationPid();
        const QString title = QStringLiteral("内部公文交换系统");
        // The window must have had the focus first, or its return later would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(view(pid, title) && view(pid, title)->focused, WaitMs);
        QVERIFY(w.trigger(QStringLiteral("gbls")));
        swaymsg({QStringLiteral("workspace"), QStringLiteral("2")});
        // Either outcome counts as away: no longer listed by the compositor, or listed but not
        // visible.
        QTRY_VERIFY_WITH_TIMEOUT(!view(pid, title) || !view(pid, title)->visible, WaitMs);
        QVERIFY(site.addDocument(1, QStringLiteral("李四"), QStringLiteral("张三")));
        std::optional<View> during;
        // Set before checkNewDocuments(), because the compositor has to be observed while the
        // message is up.
        w.messages.whileShown = [&] {
            // The compositor answers in its own time, while the box is up.
            QDeadlineTimer deadline(WaitMs);
            do {
                // qWait keeps Qt's event loop running, so the window can go on talking to the
                // compositor between two looks.
                QTest::qWait(200);
                during = view(pid, title);
            } while (!deadline.hasExpired() &&
                     !(during && (during->urgent || (during->visible && during->focused))));
        };
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.size(), 1);
        QVERIFY(w.main.isVisible());
        QVERIFY(!w.main.isMinimized());
        // Makes sure a view was found before the next check reads its fields.
        QVERIFY(during);
        QVERIFY2(during->urgent || (during->visible && during->focused),
                 qPrintable(QStringLiteral("urgent %1 visible %2 focused %3")
                                .arg(during->urgent)
                                .arg(during->visible)
                                .arg(during->focused)));
    }
};

VELK_DESKTOP_TEST_MAIN(TestWayland, "wayland")

#include "test_wayland.moc"
