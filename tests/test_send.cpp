/*
 * Drives the send panel of a real main window, and in places Documents::send directly, then checks
 * the messages shown, the rows in zjsys, the counters in zjszk and the stored bytes. A TestSite
 * supplies the database and a folder for files, and Sender opens a window on it with the panel up.
 * A send through the panel needs a recipient and a file chosen before "发送" is clicked; the helpers
 * rows, counter and storedBytes then read the result straight from the catalog. The later tests
 * also run timers while a send is in progress, to observe the progress window and the waiting for
 * a locked database.
 */
#include "core/Documents.h"
#include "store/Connection.h"
#include "tests/support/TestSupport.h"
#include "ui/TransferProgress.h"
#include "ui/WindowLook.h"
#include "velk/documents/SendPanel.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace velk;
using test::notice;
using test::stop;
using test::TestSite;
using test::TestWindow;

namespace {

// Expected messages are compared as whole values with what the window has shown, so the spaces
// around the exclamation mark count.
const Message Sent{"发送成功 ！ ", "提示", MessageStyle::Information};
const Message ZeroLength{"文件大小为零！", QString(), MessageStyle::Plain};

// The send panel as 张三 (or another member) meets it after "发送公文".
struct Sender : TestWindow
{
    // Opens the panel by its menu action as part of construction, so the other helpers can look up
    // its controls at once. The member decides both the sender's name and the recipients on offer.
    explicit Sender(const TestSite& site, const QString& member = "张三") : TestWindow(site.run(member))
    {
        trigger("fsgwls");
    }
    SendPanel* panel() const { return find<SendPanel>("Frame4"); }
    QComboBox* recipients() const { return find<QComboBox>("Combo2"); }
    // Looks below the panel only, so a Text1 elsewhere in the window can't be picked up by
    // mistake.
    QLineEdit* path() const { return panel()->findChild<QLineEdit*>("Text1"); }
    QPlainTextEdit* note() const { return find<QPlainTextEdit>("Text3"); }
    QRadioButton* option(const char* array, int i) const
    {
        // Control arrays are found by name and index joined with an underscore: "Option1" and 2
        // give "Option1_2".
        return find<QRadioButton>(QStringLiteral("%1_%2").arg(QLatin1String(array)).arg(i));
    }
    // Compares trimmed text, so padding around an item's name doesn't matter. A name that isn't in
    // the list leaves the selection as it was, and the test then fails at the recipient check of
    // the send.
    void chooseRecipient(const QString& name) const
    {
        for (int i = 0; i < recipients()->count(); ++i)
            if (recipients()->itemText(i).trimmed() == name)
                recipients()->setCurrentIndex(i);
    }
    void chooseFile(const QString& file)
    {
        // The answer has to be queued before the click, because the click asks for the file while
        // it is being handled. A null string plays the part of a cancelled dialog.
        files.answers.enqueue(file);
        QTest::mouseClick(find<QPushButton>("Command7"), Qt::LeftButton);
    }
    void pressSend() const { QTest::mouseClick(find<QPushButton>("Command5"), Qt::LeftButton); }
    QStringList recipientNames() const
    {
        QStringList names;
        for (int i = 0; i < recipients()->count(); ++i)
            names << recipients()->itemText(i).trimmed();
        return names;
    }
};

QString writeFile(const TestSite& site, const QString& name, const QByteArray& content)
{
    const QString path = site.filePath(name);
    // The name may contain folders, as in "a/b/通知.doc", and QFile doesn't create them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    // The file is closed, and its content flushed, when f goes out of scope here, so the caller
    // can send it straight away.
    return path;
}

// Gives the last number drawn for a document type, or for the flow number when the key is
// FlowNumberKey. In a fresh site the counters read 0.
int counter(const TestSite& site, const QString& key)
{
    return site.catalog.connect()
        ->query("SELECT wjbh FROM zjszk WHERE wjlx = ?", {key})
        ->value(0, "wjbh")
        .toInt();
}

// Sorted by flow number, so row 0 is the earliest successful send and the tests can address later
// ones by position.
QueryResult rows(const TestSite& site)
{
    return site.catalog.connect()
        ->query("SELECT lx, lch, bt, sm, fjr, sjr, wjlx, hj, rq, yd, zd FROM zjsys ORDER BY lch")
        .value();
}

QByteArray storedBytes(const TestSite& site, int lch)
{
    // The temporary connection lives until the end of this full expression, so it is still open
    // while the helper reads from it.
    return test::storedBytes(*site.catalog.connect(), lch);
}

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data fills the table for
// the test of the same name. Such a test runs once for each row and gets the columns through
// QFETCH.
class TestSend final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void panelLayout()
    {
        TestSite site(Backend::Sqlite);
        // QVERIFY leaves the test function on failure, so nothing below works on a site that
        // couldn't be set up.
        QVERIFY(site.ready);
        Sender s(site);
        SendPanel* p = s.panel();
        QVERIFY(p->isVisible());
        QCOMPARE(p->title(), QStringLiteral("发送公文:"));
        // The sizes are given in twips and go through the same conversion as the panel's own, so
        // the check doesn't depend on a fixed pixel size.
        QCOMPARE(p->size(), QSize(WindowLook::px(8055), WindowLook::px(5535)));
        QCOMPARE(p->palette().color(QPalette::Window), QColor(192, 255, 255));
        QVERIFY(s.path()->isReadOnly());
        QVERIFY(!s.recipients()->isEditable());
        QCOMPARE(s.note()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        const QStringList types = {"决定", "通知", "通报", "报告", "简报", "会议记录",
                                   "意见", "函",   "请示", "批复", "其它"};
        // The option indexes start at 1 and the list at 0, so option 11 is compared with
        // types.at(10), "其它".
        for (int i = 1; i <= 11; ++i) {
            QCOMPARE(s.option("Option1", i)->text(), types.at(i - 1));
            // Indexes 1 to 6 form the upper row, 7 to 11 the lower one, each left to right.
            QCOMPARE(s.option("Option1", i)->y() > s.option("Option1", 1)->y(), i > 6);
            // Options 1 and 7 begin a row and have no neighbour on their left to be compared with.
            if (i != 1 && i != 7)
                QVERIFY(s.option("Option1", i)->x() > s.option("Option1", i - 1)->x());
        }
        const QStringList urgencies = {"一般", "重要", "加急", "紧急"};
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(s.option("Option2", i)->text(), urgencies.at(i - 1));
        // The defaults matter to other tests: a send that touches no option is stored as "其它" and
        // "一般".
        QVERIFY(s.option("Option1", 11)->isChecked());
        QVERIFY(s.option("Option2", 1)->isChecked());
        QCOMPARE(s.find<QPushButton>("Command5")->text(), QStringLiteral("发送"));
        QCOMPARE(s.find<QPushButton>("Command6")->text(), QStringLiteral("取消"));
        QCOMPARE(s.find<QPushButton>("Command7")->text(), QStringLiteral("选择"));
        QTest::mouseClick(s.find<QPushButton>("Command6"), Qt::LeftButton);
        QVERIFY(!p->isVisible());
    }

    // A member is offered neither himself nor the administrator, while the administrator is
    // offered every ordinary member. The order of the names is checked too.
    void recipientList_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QStringList>("offered");
        QTest::addRow("member") << "张三" << QStringList{"李四"};
        QTest::addRow("administrator") << "管理员" << QStringList{"张三", "李四"};
    }
    void keyboardAndNames()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Sender w(site);
        // Until the window is active QApplication::focusWidget() can be null, and the focus checks
        // below would fail for no fault of the panel.
        QVERIFY(QTest::qWaitForWindowActive(&w.main));
        // Each input spoken by its own label, not by the panel's caption.
        QCOMPARE(w.recipients()->accessibleName(), QString("收件人"));
        QCOMPARE(w.path()->accessibleName(), QString("添加文件"));
        QCOMPARE(w.note()->accessibleName(), QString("留言"));
        QCOMPARE(w.find<QLabel>("Label3_0")->buddy(), w.recipients());
        QCOMPARE(w.find<QLabel>("Label3_4")->buddy(), w.note());
        QCOMPARE(w.find<QFrame>("Frame5")->accessibleName(), QString("文件类型"));
        QCOMPARE(w.find<QFrame>("Frame6")->accessibleName(), QString("缓急程度"));
        // Tab leaves the note box for "发送" and types nothing; Shift+Tab goes back.
        w.note()->setFocus();
        QTest::keyClicks(w.note(), "ab");
        QTest::keyClick(w.note(), Qt::Key_Tab);
        QCOMPARE(w.note()->toPlainText(), QString("ab"));
        QCOMPARE(QApplication::focusWidget(), w.find<QPushButton>("Command5"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), w.note());
    }

    void captionsOnOneLineAtTheirPlace()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Sender w(site);
        // Each entry holds the index of a Label3 and its x, y, width and height in twips.
        const QList<std::pair<int, QRect>> captions = {
            {0, {390, 480, 1065, 240}},  {1, {150, 1080, 1305, 240}}, {2, {150, 1920, 1305, 240}},
            {3, {150, 3000, 1305, 240}}, {4, {120, 3720, 1065, 600}}, {5, {120, 4320, 1065, 360}}};
        for (const auto& [element, twips] : captions) {
            auto* label = w.find<QLabel>(QStringLiteral("Label3_%1").arg(element));
            // Position and size are converted one by one, so each is rounded by itself; converting
            // the right and bottom edges instead could differ by a pixel.
            QCOMPARE(label->geometry(), QRect(WindowLook::px(twips.x()), WindowLook::px(twips.y()),
                                              WindowLook::px(twips.width()), WindowLook::px(twips.height())));
            QVERIFY(!label->wordWrap());
            // With word wrap off a caption wider than its label would be cut, so the text must fit
            // in the font really in use.
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->text()));
        }
        // The frames of the options have their borders.
        QVERIFY(w.find<QFrame>("Frame5")->frameShape() != QFrame::NoFrame);
        QVERIFY(w.find<QFrame>("Frame6")->frameShape() != QFrame::NoFrame);
    }

    void flatButtonFaces_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QColor>("face");
        QTest::addRow("发送") << "Command5" << QColor(128, 255, 128);
        QTest::addRow("取消") << "Command6" << QColor(255, 128, 128);
    }
    void flatButtonFaces()
    {
        QFETCH(QString, button);
        QFETCH(QColor, face);
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Sender w(site);
        // Drawn in the colour given from top to bottom, with no gradient of the platform's.
        auto* b = w.find<QPushButton>(button);
        const QImage drawn = b->grab().toImage();
        // Samples near the top, at a quarter and near the bottom: for a height of 40 these are
        // rows 4, 10 and 35. Staying 4 pixels in from the edges avoids the border, and column 4
        // stays left of the centred text.
        for (const int y : {4, b->height() / 4, b->height() - 5})
            QCOMPARE(drawn.pixelColor(4, y), face);
    }

    void recipientList()
    {
        QFETCH(QString, member);
        QFETCH(QStringList, offered);
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Sender s(site, member);
        QCOMPARE(s.recipientNames(), offered);
        // The list is filled but nobody is preselected, so the sender has to make a choice. A null
        // and an empty QString compare equal here.
        QCOMPARE(s.recipients()->currentText(), QString());
    }

    void recipientListWithoutDatabase()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        // Sender would take its run values unchanged from the site, so this test builds its own
        // window from a copy with a database path that doesn't exist.
        RunValues run = site.run("张三");
        run.settings.ss = "sqlite:/nonexistent";
        TestWindow w(run);
        QVERIFY(w.trigger("fsgwls"));
        // Failing to load the recipients gives exactly one message, and the panel opens all the
        // same.
        QCOMPARE(w.messages.shown, QList<Message>{listConnectionFailed()});
        QVERIFY(w.find<SendPanel>("Frame4")->isVisible());
    }

    void checksInOrder()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Sender s(site);
        QVERIFY(QTest::qWaitForWindowActive(&s.main));
        // Nothing chosen at all: the recipient comes first.
        s.pressSend();
        QCOMPARE(s.messages.shown, QList<Message>{stop("请选择收件人 ！ ")});
        QCOMPARE(QApplication::focusWidget(), s.recipients());
        s.chooseRecipient("李四");
        s.pressSend();
        // The list of messages keeps growing over the life of the window, so from the second
        // message on only the last one is looked at.
        QCOMPARE(s.messages.shown.last(), stop("请选择发送文件 ！ "));
        QCOMPARE(QApplication::focusWidget(), s.path());
        // The dialog offers every file, and a cancel keeps what was chosen.
        s.chooseFile(writeFile(site, "a.txt", "abc"));
        QCOMPARE(s.files.filters, QStringList{"所有文件|*.*"});
        s.chooseFile(QString());
        QCOMPARE(s.path()->text(), site.filePath("a.txt"));
        // Neither the refused sends nor the choosing of files may leave a row or use up a flow
        // number.
        QCOMPARE(rows(site).rowCount(), 0);
        QCOMPARE(counter(site, FlowNumberKey), 0);
    }

    // A file that doesn't exist is reported like an empty one, as both have size zero.
    void zeroLengthDrawsNoNumber_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addRow("empty file") << true;
        QTest::addRow("no such file") << false;
    }
    void zeroLengthDrawsNoNumber()
    {
        QFETCH(bool, exists);
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Sender s(site);
        s.chooseRecipient("李四");
        const QString path =
            exists ? writeFile(site, "empty.txt", QByteArray()) : site.filePath("missing.txt");
        s.chooseFile(path);
        s.pressSend();
        QCOMPARE(s.messages.shown, QList<Message>{ZeroLength});
        // "其它" is the preselected type, so this is the counter that would move if a number were
        // drawn before the size was checked.
        QCOMPARE(counter(site, "其它"), 0);
        QCOMPARE(counter(site, FlowNumberKey), 0);
        QCOMPARE(rows(site).rowCount(), 0);
        QCOMPARE(QFileInfo::exists(path), exists); // nothing is created
        QVERIFY(s.panel()->isVisible());
    }

    void sendStoresTheDocument_data() { test::addBackends(); }
    void sendStoresTheDocument()
    {
        // Declares the local variable backend from the current data row.
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        Sender s(site);
        s.chooseRecipient("李四");
        // The length is given because the content has a zero byte in it: four characters of three
        // UTF-8 bytes each plus three control bytes make 15. Without it the array would end at the
        // zero byte.
        const QByteArray content("报告内容\0\1\2", 15);
        s.chooseFile(writeFile(site, "a/b/通知.doc", content));
        QVERIFY(s.option("Option1", 2)->isChecked() == false);
        QTest::mouseClick(s.option("Option1", 2), Qt::LeftButton);
        QTest::mouseClick(s.option("Option2", 3), Qt::LeftButton);
        s.note()->setFocus();
        // Quotes, a semicolon and dashes must reach the database as plain text, while the blanks
        // at both ends are trimmed off before storing.
        test::typeText(s.note(), "  请审阅 'x'; --  ");
        s.pressSend();
        QCOMPARE(s.messages.shown, QList<Message>{Sent});
        QVERIFY(!s.panel()->isVisible());
        QCOMPARE(s.visiblePanels(), QStringList());

        const QueryResult r = rows(site);
        QCOMPARE(r.rowCount(), 1);
        QCOMPARE(r.text(0, "lx"), QStringLiteral("发件箱"));
        QCOMPARE(r.value(0, "lch").toInt(), 1);
        // The title is the flow number, an underscore and the file name without its folders.
        QCOMPARE(r.text(0, "bt"), QStringLiteral("1_通知.doc"));
        QCOMPARE(r.text(0, "sm"), QStringLiteral("请审阅 'x'; --"));
        QCOMPARE(r.text(0, "fjr"), QStringLiteral("张三"));
        QCOMPARE(r.text(0, "sjr"), QStringLiteral("李四"));
        // The type is stored with its own running number, which is separate from the flow number:
        // the second send below gets flow number 2 but "其它1".
        QCOMPARE(r.text(0, "wjlx"), QStringLiteral("通知1"));
        QCOMPARE(r.text(0, "hj"), QStringLiteral("加急"));
        QCOMPARE(r.text(0, "yd"), QStringLiteral("n"));
        QCOMPARE(r.text(0, "zd"), QStringLiteral("n"));
        const QDateTime sentAt = r.value(0, "rq").toDateTime();
        QVERIFY(sentAt.isValid());
        // The time is stored to the minute, so it can lie up to 59 seconds behind the clock; the
        // tolerance of 120 seconds below allows for that and for a slow run.
        QCOMPARE(sentAt.time().second(), 0);
        QVERIFY(qAbs(sentAt.secsTo(QDateTime::currentDateTime())) < 120);
        QCOMPARE(storedBytes(site, 1), content);

        // Opened again: empty boxes, 其它 and 一般, nobody chosen; the same file twice gives two rows.
        QVERIFY(s.trigger("fsgwls"));
        QCOMPARE(s.path()->text(), QString());
        QCOMPARE(s.note()->toPlainText(), QString());
        QVERIFY(s.option("Option1", 11)->isChecked());
        QVERIFY(s.option("Option2", 1)->isChecked());
        QCOMPARE(s.recipients()->currentText(), QString());
        s.chooseRecipient("李四");
        s.chooseFile(site.filePath("a/b/通知.doc"));
        s.pressSend();
        QCOMPARE(s.messages.shown.last(), Sent);
        const QueryResult both = rows(site);
        QCOMPARE(both.rowCount(), 2);
        QCOMPARE(both.text(1, "bt"), QStringLiteral("2_通知.doc"));
        QCOMPARE(both.text(1, "wjlx"), QStringLiteral("其它1"));
        QCOMPARE(both.text(1, "hj"), QStringLiteral("一般"));
        QCOMPARE(both.text(1, "sm"), QString());
    }

    void numbering_data() { test::addBackends(); }
    void numbering()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        const RunValues run = site.run("张三");
        const QString file = writeFile(site, "x.txt", "x");
        // Calls the send without a window. The result carries the flow number given to the
        // document; the type number shows only in the stored wjlx.
        const auto send = [&](const QString& type) {
            return Documents::send(run, {"李四", file, type, "一般", QString()});
        };
        Result<int> r = send("通知");
        QCOMPARE(r.kind(), ErrorKind::NoError);
        QCOMPARE(r.value(), 1);
        r = send("决定");
        QCOMPARE(r.value(), 2);
        QCOMPARE(rows(site).text(1, "wjlx"), QStringLiteral("决定1"));

        // A type one below the ceiling: one more send of it, then it is exhausted for good.
        auto db = site.catalog.connect();
        // A counter holds the last number given, so 32766 leaves room for exactly one more, 32767.
        db->execute("UPDATE zjszk SET wjbh = 32766 WHERE wjlx = ?", {QStringLiteral("函")});
        QCOMPARE(send("函").kind(), ErrorKind::NoError);
        QCOMPARE(rows(site).text(2, "wjlx"), QStringLiteral("函32767"));
        QVERIFY(!send("函").ok());
        QCOMPARE(counter(site, "函"), 32767);
        QCOMPARE(counter(site, FlowNumberKey), 3); // the flow number is not drawn for it

        // A full flow counter: every send fails, and each attempt still uses a type number.
        db->execute("UPDATE zjszk SET wjbh = 32767 WHERE wjlx = ?", {FlowNumberKey});
        // The type number is drawn first, so it is used up although the flow number then can't be
        // had. This is expected on every backend.
        QVERIFY(!send("通报").ok());
        QVERIFY(!send("通报").ok());
        QCOMPARE(counter(site, "通报"), 2);
        QCOMPARE(rows(site).rowCount(), 3);

        // A failure after both numbers were drawn keeps them used: the next send gets the following
        // ones. Where the server draws them in the step that stores the row they go back with it,
        // never having been given to any document.
        db->execute("UPDATE zjszk SET wjbh = 10 WHERE wjlx = ?", {FlowNumberKey});
        // With the table renamed the counters in zjszk still work, so the failure comes only when
        // the row is to be stored.
        db->execute("ALTER TABLE zjsys RENAME TO zjsys_away");
        QVERIFY(!send("通知").ok());
        db->execute("ALTER TABLE zjsys_away RENAME TO zjsys");
        r = send("通知");
        const bool keptUsed = backend != Backend::Postgres;
        // The flow counter stood at 10 and "通知" at 1. If the failed send keeps its numbers it used
        // 11 and 2, so the next gets 12 and 3; on Postgres both were rolled back and the next gets
        // 11 and 2.
        QCOMPARE(r.value(), keptUsed ? 12 : 11);
        QCOMPARE(rows(site).text(3, "wjlx"), keptUsed ? QStringLiteral("通知3") : QStringLiteral("通知2"));
    }

    void missingTypeCounterFails()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        site.catalog.connect()->execute("DELETE FROM zjszk WHERE wjlx = ?", {QStringLiteral("其它")});
        Sender s(site);
        s.chooseRecipient("李四");
        s.chooseFile(writeFile(site, "x.txt", "x"));
        s.pressSend();
        QCOMPARE(s.messages.shown, QList<Message>{SendPanel::sendFailed()});
        QCOMPARE(s.messages.shown.first().text, QStringLiteral("发送的文件正在被别的程序使用或网络出错 ！ "));
        // Without a type number no flow number is drawn, so a failed send leaves no gap in the
        // flow numbers here.
        QCOMPARE(counter(site, FlowNumberKey), 0);
        // The panel keeps every choice for another try.
        QVERIFY(s.panel()->isVisible());
        QCOMPARE(s.recipients()->currentText().trimmed(), QStringLiteral("李四"));
        QCOMPARE(s.path()->text(), site.filePath("x.txt"));
    }

    // These must all end in the failure message and not in ZeroLength, although a pipe and a
    // device report size 0. The size alone therefore can't decide which message is shown.
    void unsendableFilesFail_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("folder") << "folder";
        QTest::addRow("pipe") << "pipe";
        QTest::addRow("device") << "device";
        QTest::addRow("unreadable") << "unreadable";
    }
    void unsendableFilesFail()
    {
        QFETCH(QString, kind);
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Sender s(site);
        s.chooseRecipient("李四");
        QString path = site.filePath("special");
        if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (kind == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "unreadable") {
            // Permission bits don't stop root from reading, so the case can't be set up under that
            // account.
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            path = writeFile(site, "secret.txt", "secret");
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        } else
            path = "/dev/zero"; // never ends
        s.chooseFile(path);
        s.pressSend();
        QCOMPARE(s.messages.shown, QList<Message>{SendPanel::sendFailed()});
        QCOMPARE(rows(site).rowCount(), 0);
        QCOMPARE(counter(site, FlowNumberKey), 0);
    }

    void databaseGoneDuringTheSend()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Sender s(site);
        s.chooseRecipient("李四");
        s.chooseFile(writeFile(site, "x.txt", "x"));
        // Dropped only now, after the panel has loaded its recipients, so that the send is the
        // first step to meet the missing database.
        QVERIFY(Connection::dropCatalog(site.catalog.settings(), site.catalog.name()));
        s.pressSend();
        QCOMPARE(s.messages.shown, QList<Message>{SendPanel::sendFailed()});
        QVERIFY(s.panel()->isVisible());
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // Both separators count on every platform. QFileInfo alone wouldn't split at a backslash
        // on Unix and would return the whole path.
        QTest::addRow("windows folders") << "D:\\a\\b\\通知.doc"
                                         << "通知.doc";
        QTest::addRow("unix folders") << "/home/x/报告.doc"
                                      << "报告.doc";
        QTest::addRow("no folder") << "plain.txt"
                                   << "plain.txt";
    }
    void fileNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(Documents::fileNameOf(path), name);
    }

    void twoClientsAtOnceGetDifferentNumbers()
    {
        if (!test::postgresWanted())
            QSKIP("no PostgreSQL test server (run scripts/test)");
        TestSite site(Backend::Postgres);
        QVERIFY(site.ready);
        const QString file = writeFile(site, "x.txt", QByteArray(4096, 'q'));
        QList<int> first, second;
        // Each thread has its own run values and its own result list, so no lock is needed. A
        // failed send is just not recorded; the size checks after the joins notice it, since the
        // test macros belong to the main thread.
        const auto sender = [&](const QString& who, QList<int>& got) {
            const RunValues run = site.run(who);
            for (int i = 0; i < 25; ++i) {
                const Result<int> r = Documents::send(run, {"管理员", file, "通知", "一般", QString()});
                if (r.ok())
                    got << r.value();
            }
        };
        // std::thread copies its arguments, so std::ref is needed for the results to land in the
        // lists out here.
        std::thread a(sender, QStringLiteral("张三"), std::ref(first));
        std::thread b(sender, QStringLiteral("李四"), std::ref(second));
        a.join();
        b.join();
        QCOMPARE(first.size(), 25);
        QCOMPARE(second.size(), 25);
        QList<int> all = first + second;
        std::sort(all.begin(), all.end());
        // Sorted, the 50 numbers must be exactly 1 to 50. If 7 were given twice, position 7 would
        // hold 7 where 8 is expected; a gap shifts the values the other way.
        for (int i = 0; i < all.size(); ++i)
            QCOMPARE(all.at(i), i + 1);
        QCOMPARE(counter(site, "通知"), 50);
        const Result<QueryResult> types =
            site.catalog.connect()->query("SELECT COUNT(DISTINCT wjlx) FROM zjsys");
        // The type numbers must differ between the clients as well, so there are as many distinct
        // wjlx values as documents.
        QCOMPARE(types->rows.first().first().toInt(), 50);
    }

    void largeDocumentShowsProgress()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        const QString file = site.filePath("big.bin");
        // One MiB above the threshold, so the progress window is sure to appear. The "9.0 MB"
        // expected below follows from this size and changes with Threshold.
        const QByteArray hash = test::writeRandomFile(file, TransferProgress::Threshold + 1024 * 1024);
        Sender s(site);
        s.chooseRecipient("李四");
        s.chooseFile(file);
        // The progress window is up while the bytes stream; look at it from inside the stream.
        QString seen;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (auto* d = s.main.findChild<QProgressDialog*>("TransferProgress"); d && d->isVisible())
                seen = d->labelText();
        });
        // The click returns only when the send is over, so the watcher can fire during the send
        // only because the stream lets the event loop run. If it never did, seen would stay empty
        // and the check below would fail.
        watcher.start(0);
        s.pressSend();
        QCOMPARE(s.messages.shown, QList<Message>{Sent});
        QVERIFY2(seen.endsWith(" MB / 9.0 MB"), qPrintable(seen));
        QVERIFY(!s.main.findChild<QProgressDialog*>("TransferProgress"));
        const QString out = site.filePath("back.bin");
        // Number 1 is the first flow number of a fresh site. Comparing hashes proves the round
        // trip without holding both files in memory as a test value.
        QVERIFY(site.catalog.connect()->extractDocumentToFile(1, out).ok());
        QCOMPARE(test::fileHash(out), hash);
    }

    void noTickWhileADocumentStreams()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        // A document waits to be announced to the sender while the sender sends a large one.
        QVERIFY(site.addDocument(100, "李四", "张三"));
        const QString file = site.filePath("big.bin");
        test::writeRandomFile(file, TransferProgress::Threshold + 1024 * 1024);
        Sender s(site);
        s.chooseRecipient("李四");
        s.chooseFile(file);
        // Ticks as often as the stream lets the event loop run.
        auto* tr1 = s.main.findChild<QTimer*>("Tr1");
        tr1->setInterval(0);
        bool progressGone = false;
        // Runs while a message is up, which is the only moment to see whether the progress window
        // was already gone when the success was announced.
        s.messages.whileShown = [&] {
            if (s.messages.shown.last() == Sent)
                progressGone = !s.main.findChild<QProgressDialog*>("TransferProgress");
        };
        s.pressSend();
        // Only the success message may be here: a tick handled during the stream would have put
        // the announcement before it.
        QCOMPARE(s.messages.shown, QList<Message>{Sent});
        QVERIFY(progressGone);
        // Once the send is over the timer's next tick announces it.
        QTRY_COMPARE(s.messages.shown.size(), 2);
        QCOMPARE(s.messages.shown.last().text, QStringLiteral("你有 1条新消息 ！ "));
        tr1->stop();
    }

    // Another client holds the catalog with a long document of its own: the send says that it
    // waits, even for a small file, and goes through once the other is done.
    void sendWaitingForTheCatalogSaysSo()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        const QString file = site.filePath("small.txt");
        test::writeRandomFile(file, 1000);
        Sender s(site);
        s.chooseRecipient("李四");
        s.chooseFile(file);
        auto holder = site.catalog.connect();
        // Takes SQLite's write lock at once, so the send can't write until this connection ends
        // its transaction.
        QVERIFY(holder->execute("BEGIN IMMEDIATE"));
        QVERIFY(holder->execute("CREATE TABLE scratch (b BLOB)"));
        int waits = 0;
        QTimer other;
        connect(&other, &QTimer::timeout, this, [&] {
            auto* d = s.main.findChild<QProgressDialog*>("TransferProgress");
            // Does nothing until the waiting text is really on screen. The test for holder comes
            // first because the timer goes on firing after the connection has been released.
            if (!holder || !d || !d->isVisible() || d->labelText() != TransferProgress::WaitingText)
                return;
            // Still storing its document, then done with it.
            if (++waits < 5)
                holder->execute("INSERT INTO scratch VALUES (randomblob(1048576))");
            else
                holder.reset();
        });
        other.start(50);
        s.pressSend();
        QCOMPARE(s.messages.shown, QList<Message>{Sent});
        // Five shows that the send kept waiting until the release and didn't give up or get
        // through earlier.
        QCOMPARE(waits, 5);
        QCOMPARE(site.flowNumbers(), QList<int>{1});
    }

    void smallDocumentShowsNoProgress()
    {
        QWidget parent;
        TransferProgress progress(&parent, "x");
        progress.update(100, 1000);
        progress.update(1000, 1000);
        QVERIFY(!progress.dialog());
        // A total equal to the threshold is already enough for the window, even with nothing
        // transferred yet; the 1000 bytes above never create it.
        progress.update(0, TransferProgress::Threshold);
        QVERIFY(progress.dialog());
        QVERIFY(!progress.dialog()->findChild<QPushButton*>()); // no cancel
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a source file and
// not in a header.
VELK_TEST_MAIN(TestSend)
#include "test_send.moc"
