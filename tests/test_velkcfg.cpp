/*
 * Drives the connection settings window as a user would, by typing, clicking and tabbing, and
 * checks the outcome in three places: the boxes on screen, the recorded messages and what
 * SettingsKey reads back. The tests share one stored settings file, so init clears it before every
 * test, and a test that needs stored values writes them before it builds its Window. Building the
 * window is what loads the boxes, and the first button saves them.
 */
#include "base/ConnectionSettings.h"
#include "tests/support/TestSupport.h"
#include "ui/WindowLook.h"
#include "velkcfg/ConnectionSettingsWindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

using namespace velk;

class TestVelkcfg final : public QObject
{
    Q_OBJECT

private:
    // One settings window with its recorder, built anew inside each test so that no box text or
    // message carries over.
    struct Window
    {
        // Declared ahead of the window because members are built in order and the window's
        // constructor is given this object. Swapping the two would hand over an object that is not
        // built yet.
        test::RecordingMessageBoxes messages;
        ConnectionSettingsWindow window{messages};
        // Finds a box by its object name, so text(3) looks for "Text3". findChild gives null for
        // an unknown name, and the tests use the result unchecked.
        QLineEdit* text(int i) { return window.findChild<QLineEdit*>(QStringLiteral("Text%1").arg(i)); }
        QPushButton* button(int i)
        {
            return window.findChild<QPushButton*>(QStringLiteral("Command%1").arg(i));
        }
        // Empties the box first, so what the window loaded, such as the blanks in box 3, is gone
        // before the typing starts.
        void retype(int i, const QString& value)
        {
            text(i)->clear();
            test::typeText(text(i), value);
        }
    };

    // The one message a successful save is expected to show. The comparison covers text, title and
    // style, so the blanks around the exclamation mark count too.
    static Message done()
    {
        return {QStringLiteral("设置完成 ! "), QStringLiteral("提示"), MessageStyle::Information};
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so each starts without
    // stored settings.
    void init()
    {
        QFile::remove(SettingsKey::filePath());
        // QFile::remove does not delete a directory, and failedSaveIsReported leaves one at this
        // path, so both kinds of leftover need their own removal.
        QDir(SettingsKey::filePath()).removeRecursively();
    }

    void layout()
    {
        Window w;
        w.window.show();
        QCOMPARE(w.window.objectName(), QStringLiteral("Form1"));
        QCOMPARE(w.window.windowTitle(), QStringLiteral("SQL配置程序"));
        QCOMPARE(w.window.size(), QSize(WindowLook::px(5580), WindowLook::px(2325)));
        QCOMPARE(w.window.font().families().first(), QStringLiteral("宋体"));
        QCOMPARE(w.window.font().pointSize(), 12);
        const QList<QPair<QString, QString>> labels = {
            {"Label1", "SQL数据库服务器:"}, {"Label2", "登录名:"}, {"Label3", "密码:"}};
        for (const auto& [name, caption] : labels) {
            auto* label = w.window.findChild<QLabel*>(name);
            QCOMPARE(label->text(), caption);
            // Whole, colon included, in the faces this machine has, and clear of its box.
            QVERIFY2(label->fontMetrics().horizontalAdvance(caption) <= label->contentsRect().width(),
                     qPrintable(name));
            // The boxes begin at 2160 twips. By the places below, all three captions end at 2040
            // twips (120 + 1920, 1200 + 840, 1440 + 600), which leaves a gap of 120.
            QVERIFY(label->geometry().right() < WindowLook::px(2160));
        }
        // Each caption stands where the designer put it, whatever the faces here, and names its box.
        const QList<std::tuple<QString, QRect, int, QString>> places = {
            {"Label1", {120, 360, 1920, 240}, 1, "SQL数据库服务器"},
            {"Label2", {1200, 840, 840, 240}, 2, "登录名"},
            {"Label3", {1440, 1440, 600, 240}, 3, "密码"}};
        for (const auto& [name, twips, box, spoken] : places) {
            auto* label = w.window.findChild<QLabel*>(name);
            QCOMPARE(label->geometry(), QRect(WindowLook::px(twips.x()), WindowLook::px(twips.y()),
                                              WindowLook::px(twips.width()), WindowLook::px(twips.height())));
            QCOMPARE(label->buddy(), w.text(box));
            // The accessible name is the caption without its colon.
            QCOMPARE(w.text(box)->accessibleName(), spoken);
        }
        QCOMPARE(w.button(1)->text(), QStringLiteral("确定"));
        QCOMPARE(w.button(2)->text(), QStringLiteral("取消"));
        QCOMPARE(w.text(1)->echoMode(), QLineEdit::Normal);
        QCOMPARE(w.text(2)->echoMode(), QLineEdit::Normal);
        QCOMPARE(w.text(3)->echoMode(), QLineEdit::Password);
        // Echo mode says only that the text is masked; the mask character is set by the style
        // sheet, so the sheet itself is checked.
        QVERIFY(w.text(3)->styleSheet().contains(QStringLiteral("lineedit-password-character: 42")));
        QCOMPARE(w.text(1)->geometry(),
                 QRect(WindowLook::px(2160), WindowLook::px(240), WindowLook::px(2775), WindowLook::px(400)));
    }

    void tabOrder()
    {
        Window w;
        w.window.show();
        // Without an active window QApplication::focusWidget() can be null, and the Tab presses
        // below would have no target.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.text(1)->setFocus();
        // The list ends with the first box again, which proves that Tab wraps round after the last
        // button.
        const QList<QWidget*> expected = {w.text(2), w.text(3), w.button(1), w.button(2), w.text(1)};
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void noKeyStartsEmpty()
    {
        Window w;
        QCOMPARE(w.text(1)->text(), QString());
        QCOMPARE(w.text(2)->text(), QString());
        // The password box starts with four blanks even when nothing is stored; a stored password
        // is shown after them.
        QCOMPARE(w.text(3)->text(), QStringLiteral("    "));
        QVERIFY(w.messages.shown.isEmpty());
        // Opening the window must not create the settings file; only a save may.
        QVERIFY(!QFileInfo::exists(SettingsKey::filePath()));
    }

    void loadShowsStoredValues()
    {
        // Has to come before the Window is built, as the boxes are filled during construction.
        QVERIFY(SettingsKey::write({QStringLiteral("db1:5432"), QStringLiteral("sa"), QStringLiteral("pw")}));
        Window w;
        QCOMPARE(w.text(1)->text(), QStringLiteral("db1:5432"));
        QCOMPARE(w.text(2)->text(), QStringLiteral("sa"));
        QCOMPARE(w.text(3)->text(), QStringLiteral("    pw"));
    }

    void saveTrimsAndCreatesTheKey()
    {
        Window w;
        w.window.show();
        w.retype(1, QStringLiteral("  server one "));
        w.retype(2, QStringLiteral(" 登录 "));
        // Typed without clearing, so the box holds the four blanks, "secret" and two more blanks.
        // The save trims both ends and stores "secret".
        QTest::keyClicks(w.text(3), QStringLiteral("secret  "));
        QTest::mouseClick(w.button(1), Qt::LeftButton);
        QCOMPARE(w.messages.shown, QList<Message>{done()});
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(SettingsKey::read(), (ConnectionSettings{QStringLiteral("server one"),
                                                          QStringLiteral("登录"), QStringLiteral("secret")}));
        // The boxes stay as they are; a second save writes the same again.
        QCOMPARE(w.text(1)->text(), QStringLiteral("  server one "));
        QTest::mouseClick(w.button(1), Qt::LeftButton);
        QCOMPARE(w.messages.shown.size(), 2);
        QCOMPARE(SettingsKey::read().mm, QStringLiteral("secret"));
        QVERIFY(w.window.isVisible());
    }

    // Saving puts a single blank into each emptied box, while the filled login box stays as it
    // was. Reading the settings back still gives empty strings for the emptied ones.
    void emptyFieldsBecomeASingleBlank()
    {
        QVERIFY(SettingsKey::write({QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p")}));
        Window w;
        w.window.show();
        w.text(1)->clear();
        w.text(3)->clear();
        QTest::mouseClick(w.button(1), Qt::LeftButton);
        QCOMPARE(w.text(1)->text(), QStringLiteral(" "));
        QCOMPARE(w.text(2)->text(), QStringLiteral("u"));
        QCOMPARE(w.text(3)->text(), QStringLiteral(" "));
        QCOMPARE(SettingsKey::read(), (ConnectionSettings{QString(), QStringLiteral("u"), QString()}));
        QCOMPARE(w.messages.shown, QList<Message>{done()});
    }

    void unchangedSaveKeepsTheValues()
    {
        // The blank inside the password shows that only the ends are trimmed: it loads as four
        // blanks and "p w", and is saved as "p w" again.
        const ConnectionSettings stored{QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p w")};
        QVERIFY(SettingsKey::write(stored));
        Window w;
        QTest::mouseClick(w.button(1), Qt::LeftButton);
        QCOMPARE(SettingsKey::read(), stored);
    }

    void cancelWritesNothing()
    {
        Window w;
        w.window.show();
        // Changes a box first, so that a cancel which saved would leave a trace.
        w.retype(1, QStringLiteral("other"));
        QTest::mouseClick(w.button(2), Qt::LeftButton);
        QVERIFY(!w.window.isVisible());
        QVERIFY(w.messages.shown.isEmpty());
        QVERIFY(!QFileInfo::exists(SettingsKey::filePath()));
    }

    // A server or login that a read would cut is refused before anything is written; exactly 100
    // bytes still go in and come back whole.
    void valuesLongerThanARead_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::addRow("server of 101 bytes")
            << 1 << QString(101, u'h') << "数据库服务器不能超过100个字节 ！ ";
        // Each of these characters takes three bytes in UTF-8, so 34 of them make 102 bytes. A
        // limit counted in characters would let the value through.
        QTest::addRow("server of 34 Chinese characters")
            << 1 << QString(34, u'库') << "数据库服务器不能超过100个字节 ！ ";
        QTest::addRow("login of 101 bytes") << 2 << QString(101, u'u') << "登录名不能超过100个字节 ！ ";
        QTest::addRow("server of 100 bytes") << 1 << QString(100, u'h') << "";
        // 104 characters as typed but 100 once trimmed, so the limit has to be applied after
        // trimming.
        QTest::addRow("login of 100 bytes with blanks around")
            << 2 << QStringLiteral("  ") + QString(100, u'u') + QStringLiteral("  ") << "";
    }
    void valuesLongerThanARead()
    {
        QFETCH(int, box);
        QFETCH(QString, value);
        QFETCH(QString, message);
        // Known values are stored first, so a refused save can be shown to have left all three
        // alone.
        QVERIFY(SettingsKey::write({QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p")}));
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.text(box)->setText(value);
        // Puts the focus on a box that is never the one under test, so the last check proves that
        // the refusal moved it to the offending box.
        w.text(3)->setFocus();
        QTest::mouseClick(w.button(1), Qt::LeftButton);
        // An empty message marks the rows that must be accepted.
        if (message.isEmpty()) {
            QCOMPARE(w.messages.shown, QList<Message>{done()});
            const ConnectionSettings read = SettingsKey::read();
            QCOMPARE(box == 1 ? read.ss : read.cc, value.trimmed());
            return;
        }
        QCOMPARE(w.messages.shown, (QList<Message>{{message, QStringLiteral("错误"), MessageStyle::Stop}}));
        QCOMPARE(SettingsKey::read(),
                 (ConnectionSettings{QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p")}));
        // The refused text stays in the box untouched, ready to be corrected.
        QCOMPARE(w.text(box)->text(), value);
        QCOMPARE(QApplication::focusWidget(), w.text(box));
    }

    void failedSaveIsReported()
    {
        // A folder where the settings file belongs: nothing can be written there, even as root.
        QVERIFY(QDir().mkpath(SettingsKey::filePath()));
        Window w;
        w.retype(1, QStringLiteral("h"));
        QTest::mouseClick(w.button(1), Qt::LeftButton);
        const Message refused{QStringLiteral("设置保存失败 ！ "), QStringLiteral("错误"), MessageStyle::Stop};
        // The failure message must be the only one: a success message beside it would fail the
        // comparison.
        QCOMPARE(w.messages.shown, QList<Message>{refused});
    }
};

VELK_TEST_MAIN(TestVelkcfg)
#include "test_velkcfg.moc"
