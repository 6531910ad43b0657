/*
 * Works the administration panels of the main window as a user would, with menu commands, typed
 * text and mouse clicks, and compares what is shown with what the catalog holds. A test builds its
 * own TestSite, checks ready, and opens a window on it, so no test depends on another's data.
 * Stored values are read back over separate connections, not through the window under test. Tests
 * with a backend column run on SQLite and, where the test server is running, on PostgreSQL
 * directly and through ODBC; the others use SQLite alone.
 */
#include "base/PasswordHash.h"
#include "core/Documents.h"
#include "core/LoginData.h"
#include "store/Connection.h"
#include "tests/support/TestSupport.h"
#include "ui/WindowLook.h"
#include "velk/admin/AdminPanels.h"
#include "velk/admin/FolderPanels.h"
#include "velk/documents/DocumentLists.h"
#include "velk/documents/ListPanel.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTreeView>

using namespace velk;
using test::notice;
using test::stop;
using test::TestSite;
using test::TestWindow;

namespace {

// A main window with shortcuts to the widgets these tests use, found by their Qt object names,
// which have to exist. Declare the site before it: locals are destroyed in reverse, so the window
// is gone before its catalog is.
struct Admin : TestWindow
{
    explicit Admin(const TestSite& site, const QString& member = "管理员") : TestWindow(site.run(member)) {}
    QTableWidget* grid() const { return find<QTableWidget>("MSF1"); }
    QStringList headers() const
    {
        QStringList h;
        for (int c = 0; c < grid()->columnCount(); ++c)
            h << grid()->horizontalHeaderItem(c)->text();
        return h;
    }
    QStringList column(int c) const
    {
        QStringList cells;
        for (int r = 0; r < grid()->rowCount(); ++r)
            cells << grid()->item(r, c)->text().trimmed();
        return cells;
    }
    QLineEdit* edit(const char* name) const { return find<QLineEdit>(name); }
    void press(const char* name) const { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    // Clears the box and then goes through typeText(), so the box handles real key and input
    // method events, which setText() would bypass.
    void type(const char* box, const QString& text) const
    {
        edit(box)->clear();
        test::typeText(edit(box), text);
    }
    // The box is looked for inside Frame3, so a Combo1 elsewhere in the window cannot be picked
    // up. Its entries are trimmed, as they may carry padding.
    QStringList comboNames() const
    {
        QStringList names;
        auto* combo = find<QGroupBox>("Frame3")->findChild<QComboBox*>("Combo1");
        for (int i = 0; i < combo->count(); ++i)
            names << combo->itemText(i).trimmed();
        return names;
    }
    // Matching by the beginning finds an entry with trailing blanks. A name that is not listed
    // gives index -1, which leaves nothing selected.
    void chooseToDelete(const QString& name) const
    {
        auto* combo = find<QGroupBox>("Frame3")->findChild<QComboBox*>("Combo1");
        combo->setCurrentIndex(combo->findText(name, Qt::MatchStartsWith));
    }
};

// The result is sorted by character code, so expected lists have to be written that way: 张三
// (U+5F20), 李四 (U+674E), 管理员 (U+7BA1).
QStringList members(const TestSite& site)
{
    QStringList names;
    const Result<QueryResult> q = site.catalog.connect()->query("SELECT yfname FROM yfk");
    for (const QVariantList& row : q->rows)
        names << row.first().toString().trimmed();
    // The server's own order changes as rows are rewritten; compare the names as a set.
    names.sort();
    return names;
}

// Rows are joined with a bar, so two of them read "a|b"; a comparison with a single folder
// therefore also proves that there is one row. No rows give an empty text.
QString storedFolder(const TestSite& site)
{
    const Result<QueryResult> q = site.catalog.connect()->query("SELECT cfml FROM zjzj");
    QStringList all;
    for (qsizetype i = 0; i < q->rowCount(); ++i)
        all << q->text(i, "cfml");
    return all.join('|');
}

} // namespace

// The private slots are the tests. QTest calls the slot with the suffix _data first and then runs
// its partner once for each row that it added.
class TestAdmin final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- The grid ----

    void typeList_data() { test::addBackends(); }
    void typeList()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        Admin a(site);
        QVERIFY(a.trigger("lxqd"));
        QVERIFY(a.grid()->isVisible());
        QCOMPARE(a.headers(), (QStringList{"序号", "文件类型", "当前编号"}));
        QCOMPARE(a.column(0), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
        QCOMPARE(a.column(1), SeededCounterKeys);
        QCOMPARE(a.column(2), QStringList(12, "0"));
        // Column widths are given in the units that WindowLook::px() converts to pixels, not in
        // pixels.
        for (int c = 0; c < 3; ++c)
            QCOMPARE(a.grid()->columnWidth(c), WindowLook::px(2000));
        QCOMPARE(a.grid()->item(0, 1)->textAlignment(), int(Qt::AlignCenter));
        QVERIFY(!(a.grid()->item(0, 1)->flags() & Qt::ItemIsEditable));
        // The grid follows the outer size of the window, frame included. The margins of 300 and
        // 1000 are in twips, so the size is converted to twips, reduced, and converted back in the
        // same order as expected here.
        const QSize outer = a.main.frameGeometry().size();
        QCOMPARE(a.grid()->geometry(), QRect(WindowLook::px(50), WindowLook::px(50),
                                             WindowLook::px(WindowLook::twips(outer.width()) - 300),
                                             WindowLook::px(WindowLook::twips(outer.height()) - 1000)));
        // The grid is not one of the panels, so the list is empty although the grid is up.
        QCOMPARE(a.visiblePanels(), QStringList());

        // After the first send of 通知, its line and the flow number's show 1.
        const QString file = site.filePath("x.txt");
        test::writeRandomFile(file, 10);
        // The document is sent through Documents directly; the window contributes just its run
        // values, with 张三 as the receiver.
        QCOMPARE(Documents::send(a.run, {"张三", file, "通知", "一般", QString()}).kind(),
                 ErrorKind::NoError);
        // The command is given again so that the counters are read anew.
        QVERIFY(a.trigger("lxqd"));
        // Updated rows may come back in another order (PostgreSQL rewrites them); look them up by key.
        QMap<QString, QString> numbers;
        for (int r = 0; r < a.grid()->rowCount(); ++r)
            numbers.insert(a.grid()->item(r, 1)->text().trimmed(), a.grid()->item(r, 2)->text());
        // Keys that occurred twice would merge in the map, so twelve entries also mean twelve
        // different keys.
        QCOMPARE(numbers.size(), 12);
        // One send moves two counters, that of its type and the overall flow number; the other ten
        // stay at 0.
        for (const QString& key : SeededCounterKeys)
            QCOMPARE(numbers.value(key),
                     key == "通知" || key == FlowNumberKey ? QStringLiteral("1") : QStringLiteral("0"));
    }

    // Both lists use the same grid, so switching from five columns to three has to replace
    // headings, widths and rows without leaving any of the first list behind.
    void memberListThenTypeList()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Admin a(site);
        QVERIFY(a.trigger("syscyqd"));
        QCOMPARE(a.headers(), (QStringList{"序号", "用户名", "登录次数", "最后登录时间", "最后登录主机"}));
        QCOMPARE(a.column(1), (QStringList{"管理员", "张三", "李四"}));
        QCOMPARE(a.column(2), (QStringList{"1", "0", "0"})); // the administrator's window is up
        // A member who has not logged in yet shows the date and the blank host stored when the
        // name was added. The host is compared untrimmed, so the two blanks count.
        QCOMPARE(a.grid()->item(1, 3)->text(), QStringLiteral("2009-01-01"));
        QCOMPARE(a.grid()->item(1, 4)->text(), QStringLiteral("  "));
        // The name comes from RecordingShell, which shows that opening the window recorded the
        // administrator's login with it.
        QCOMPARE(a.grid()->item(0, 4)->text(), QStringLiteral("WS-TEST"));
        const QList<int> widths = {500, 1300, 1200, 2500, 2500};
        for (int c = 0; c < 5; ++c)
            QCOMPARE(a.grid()->columnWidth(c), WindowLook::px(widths.at(c)));
        QVERIFY(a.trigger("lxqd"));
        QCOMPARE(a.grid()->columnCount(), 3);
        QCOMPARE(a.headers(), (QStringList{"序号", "文件类型", "当前编号"}));
        QCOMPARE(a.grid()->rowCount(), 12);
        QCOMPARE(a.grid()->columnWidth(1), WindowLook::px(2000));
    }

    // With no counters to list, the command brings the grid back with its former contents and says
    // nothing.
    void emptyCountersLeaveTheGridAlone()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Admin a(site);
        QVERIFY(a.trigger("syscyqd"));
        // Hidden first, so that being visible later is the work of the second command and not left
        // over from the first.
        a.grid()->hide();
        site.catalog.connect()->execute("DELETE FROM zjszk");
        QVERIFY(a.trigger("lxqd"));
        QVERIFY(a.grid()->isVisible());
        QCOMPARE(a.column(1), (QStringList{"管理员", "张三", "李四"}));
        QVERIFY(a.messages.shown.isEmpty());
    }

    void gridGoesAwayOnlyWhenClicked()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Admin a(site);
        QVERIFY(a.trigger("lxqd"));
        // Opening a panel leaves the grid up, so both are visible until the grid itself is
        // clicked.
        QVERIFY(a.trigger("fsgwls"));
        QVERIFY(a.grid()->isVisible());
        QCOMPARE(a.visiblePanels(), QStringList{"Frame4"});
        // A table receives its mouse events through its viewport, so the click goes there and not
        // to the table widget.
        QTest::mouseClick(a.grid()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!a.grid()->isVisible());
        QVERIFY(a.find<QGroupBox>("Frame4")->isVisible());
    }

    // ---- Password ----

    void passwordChecks_data()
    {
        // The last column holds the object name of the box that should have the focus after the
        // refusal, so the user can correct the right entry.
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // Blanks alone count as no entry, for the old password here and for the new one in the
        // next row.
        QTest::addRow("no old") << "  "
                                << "new"
                                << "new"
                                << "请输入旧密码 ！ "
                                << "Textj";
        QTest::addRow("no new") << "secret"
                                << "  "
                                << ""
                                << "请输入新密码 ！ "
                                << "Textx";
        // Differs from the stored password in the first letter's case alone, so the comparison has
        // to be case-sensitive.
        QTest::addRow("wrong old") << "Secret"
                                   << "new"
                                   << "new"
                                   << "旧密码不正确，请重新输入 ！ "
                                   << "Textj";
        // Two things are wrong at once; the message shows that the old password is checked before
        // the confirmation.
        QTest::addRow("wrong old and mismatch") << "wrong"
                                                << "new"
                                                << "other"
                                                << "旧密码不正确，请重新输入 ！ "
                                                << "Textj";
        QTest::addRow("case differs") << "secret"
                                      << "NewPass"
                                      << "newpass"
                                      << "新密码不一致，请重新输入 ！ "
                                      << "Textqr";
        QTest::addRow("no confirmation") << "secret"
                                         << "new"
                                         << ""
                                         << "新密码不一致，请重新输入 ！ "
                                         << "Textqr";
    }
    void passwordChecks()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Admin a(site, "李四");
        // The focus widget is null as long as no window of the program is active, so the focus
        // check below needs this wait.
        QVERIFY(QTest::qWaitForWindowActive(&a.main));
        QVERIFY(a.trigger("ggmmls"));
        a.type("Textj", oldPassword);
        a.type("Textx", newPassword);
        a.type("Textqr", confirmation);
        a.press("Command19");
        // Comparing the whole list also proves that one refusal gives one message.
        QCOMPARE(a.messages.shown, QList<Message>{stop(message)});
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QCOMPARE(a.edit("Textx")->text(), newPassword); // what was typed stays
        QVERIFY(a.find<QGroupBox>("Frame16")->isVisible());
        // The old password still matches, so the refused change wrote nothing.
        QVERIFY(LoginData::verify(a.run, "李四", "secret") == LoginData::Verdict::Match);
    }

    void passwordChanges_data() { test::addBackends(); }
    void passwordChanges()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        Admin a(site, "李四");
        QVERIFY(a.trigger("ggmmls"));
        for (const char* box : {"Textj", "Textx", "Textqr"}) {
            QCOMPARE(a.edit(box)->echoMode(), QLineEdit::Password);
            QVERIFY(a.edit(box)->styleSheet().contains("lineedit-password-character: 42"));
            QVERIFY(!a.edit(box)->testAttribute(Qt::WA_InputMethodEnabled));
        }
        // Blanks around an entry are dropped, those inside are kept: "  n3w pass " agrees with the
        // confirmation "n3w pass" and is stored in that form.
        a.type("Textj", " secret ");
        a.type("Textx", "  n3w pass ");
        a.type("Textqr", "n3w pass");
        a.press("Command19");
        QCOMPARE(a.messages.shown, QList<Message>{notice("密码修改成功 ！ ")});
        QVERIFY(!a.find<QGroupBox>("Frame16")->isVisible());
        QVERIFY(LoginData::verify(a.run, "李四", "n3w pass") == LoginData::Verdict::Match);
        // Checking that the old password fails proves it was replaced, not merely joined by the
        // new one.
        QVERIFY(LoginData::verify(a.run, "李四", "secret") == LoginData::Verdict::Mismatch);
        // Opened again the boxes are empty; the same password again renews the hash.
        QVERIFY(a.trigger("ggmmls"));
        QCOMPARE(a.edit("Textj")->text(), QString());
        // The stored hash is kept for comparison: had the second change been skipped because the
        // password is the same, the text would not differ.
        const QString before = site.catalog.connect()
                                   ->query("SELECT yfmm FROM yfk WHERE yfname = ?", {QStringLiteral("李四")})
                                   ->text(0, "yfmm");
        a.type("Textj", "n3w pass");
        a.type("Textx", "n3w pass");
        a.type("Textqr", "n3w pass");
        a.press("Command19");
        QCOMPARE(a.messages.shown.last(), notice("密码修改成功 ！ "));
        const QString after = site.catalog.connect()
                                  ->query("SELECT yfmm FROM yfk WHERE yfname = ?", {QStringLiteral("李四")})
                                  ->text(0, "yfmm");
        QVERIFY(before != after);
        // The new text has to be more than different: it must still be a valid hash of the same
        // password.
        QVERIFY(PasswordHash::verify("n3w pass", after));
    }

    void passwordOfAMemberDeletedMeanwhile()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Admin a(site, "李四");
        QVERIFY(a.trigger("ggmmls"));
        // The row disappears while the form is open, so the program learns of it when the button
        // is pressed.
        site.catalog.connect()->execute("DELETE FROM yfk WHERE yfname = ?", {QStringLiteral("李四")});
        a.type("Textj", "secret");
        a.type("Textx", "x");
        a.type("Textqr", "x");
        a.press("Command19");
        QCOMPARE(a.messages.shown, QList<Message>{stop("该用户已被删除，无法修改密码 ！ ")});
        // The refused change must not bring the deleted member back.
        QCOMPARE(members(site), (QStringList{"张三", "管理员"}));
        // The run now points at a folder that does not exist. The window uses these settings at
        // the next press, so this reports the failed connection and not a deleted member.
        a.run.settings.ss = "sqlite:/nonexistent";
        a.press("Command19");
        QCOMPARE(a.messages.shown.last(), listConnectionFailed());
    }

    // ---- Members ----

    void addMembers_data()
    {
        test::addBackendColumn();
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Message>("message");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("stored");
        // The backend's tag starts the row name, as in "sqlite: blank name", so the rows of
        // different backends can be told apart in the output.
        for (const Backend b : test::allBackends()) {
            const char* tag = test::backendTag(b);
            QTest::addRow("%s: blanks around", tag) << b << " 王五 "
                                                    << " pw " << notice("加入成功 ！ ") << ""
                                                    << "王五";
            // The limit is ten letters, and a Chinese character counts as two: five fill it
            // exactly, while the six of the next row would need twelve.
            QTest::addRow("%s: five Chinese", tag) << b << "一二三四五"
                                                   << "pw" << notice("加入成功 ！ ") << ""
                                                   << "一二三四五";
            QTest::addRow("%s: six Chinese", tag)
                << b << "一二三四五六"
                << "pw" << stop("用户名不能超过5个汉字或10个字母 ！ ") << "Textn"
                << "";
            QTest::addRow("%s: outside the character set", tag)
                << b << "王😀"
                << "pw" << stop("用户名含有不能保存的字符 ！ ") << "Textn"
                << "";
            QTest::addRow("%s: blank name", tag) << b << "   "
                                                 << "pw" << stop("请输入用户名 ！ ") << "Textn"
                                                 << "";
            QTest::addRow("%s: blank password", tag) << b << "王五"
                                                     << "   " << stop("请输入密码 ！ ") << "Textm"
                                                     << "";
            // The blanks are dropped before the names are compared, so this is the 张三 that the
            // site already has.
            QTest::addRow("%s: duplicate with blanks", tag)
                << b << "  张三 "
                << "pw" << stop("该用户名已存在，请重新输入 ！ ") << "Textn"
                << "";
        }
    }
    // An empty stored column marks a refusal; otherwise it holds the name as it should be found in
    // the catalog.
    void addMembers()
    {
        VELK_FETCH_BACKEND();
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(Message, message);
        QFETCH(QString, focus);
        QFETCH(QString, stored);
        TestSite site(backend);
        QVERIFY(site.ready);
        Admin a(site);
        QVERIFY(QTest::qWaitForWindowActive(&a.main));
        QVERIFY(a.trigger("tjcy"));
        QCOMPARE(a.edit("Textm")->echoMode(), QLineEdit::Normal); // the initial password shows in clear
        a.type("Textn", name);
        a.type("Textm", password);
        a.press("Command2");
        QCOMPARE(a.messages.shown, QList<Message>{message});
        // The panel stays open after success as well as refusal, so another name can follow.
        QVERIFY(a.find<QGroupBox>("Frame2")->isVisible());
        const QStringList now = members(site);
        if (stored.isEmpty()) {
            // Sorted because members() returns its names sorted; an unchanged list proves that
            // nothing was added.
            QStringList before{"管理员", "张三", "李四"};
            before.sort();
            QCOMPARE(now, before);
            QCOMPARE(QApplication::focusWidget()->objectName(), focus);
            // What was typed is left in the box untouched, blanks included, for correction.
            QCOMPARE(a.edit("Textn")->text(), name);
        } else {
            QVERIFY(now.contains(stored));
            // The administrator, the two members of the site and the new one.
            QCOMPARE(now.size(), 4);
            QCOMPARE(a.edit("Textn")->text(), QString());
            QCOMPARE(a.edit("Textm")->text(), QString());
            // The password is stored without the blanks around it: " pw " is checked as "pw".
            QVERIFY(LoginData::verify(a.run, stored, password.trimmed()) == LoginData::Verdict::Match);
        }
    }

    // A name stored by another tool with the blanks of its column is the same name.
    void paddedStoredNameIsADuplicate_data() { test::addBackends(); }
    void paddedStoredNameIsADuplicate()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        // Written straight into the table, as adding the name through the program would drop the
        // trailing blanks.
        QVERIFY(site.catalog.connect()->execute(
            "INSERT INTO yfk (yfname, yfmm, yfcs, yftime, yfjsj) VALUES (?, 'x', 0, ?, ' ')",
            {QString("钱七      "), QDateTime(QDate(2009, 1, 1), QTime(0, 0))}));
        Admin a(site);
        QVERIFY(a.trigger("tjcy"));
        a.type("Textn", "钱七");
        a.type("Textm", "pw");
        a.press("Command2");
        QCOMPARE(a.messages.shown, QList<Message>{stop("该用户名已存在，请重新输入 ！ ")});
        // members() trims, so a second row would show up here as a count of 2, whatever its
        // padding.
        QCOMPARE(members(site).count("钱七"), 1);
    }

    void deleteMembers_data() { test::addBackends(); }
    void deleteMembers()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        QVERIFY(site.addDocument(1, "李四", "张三"));
        Admin a(site);
        QVERIFY(a.trigger("sccy"));
        // The administrator is not offered, so that name cannot be chosen for deletion.
        QCOMPARE(a.comboNames(), (QStringList{"张三", "李四"}));
        a.press("Command4");
        QCOMPARE(a.messages.shown, QList<Message>{stop("请选择用户名 ！ ")});

        a.chooseToDelete("张三");
        // The queue holds this one answer. The next press finds it empty and gets the default for
        // questions, Yes, which is why nothing is queued before it.
        a.messages.answers.enqueue(MessageBoxes::Answer::No);
        a.press("Command4");
        QCOMPARE(a.messages.shown.last(), (Message{"确定要删除张三 吗？ ", "注意", MessageStyle::YesNo}));
        // All three names are still there after the No.
        QCOMPARE(members(site).size(), 3);

        // The choice survived the refusal, so the name is not picked again. The question comes
        // first and the notice after it, hence the look at the last message.
        a.press("Command4");
        QCOMPARE(a.messages.shown.last(), notice("删除张三成功 ！ "));
        QCOMPARE(members(site), (QStringList{"李四", "管理员"}));
        QCOMPARE(a.comboNames(), QStringList{"李四"});
        // Nothing is selected after the list is refreshed, so another press cannot delete the next
        // member by accident.
        QCOMPARE(a.find<QGroupBox>("Frame3")->findChild<QComboBox*>("Combo1")->currentText(), QString());
        QCOMPARE(site.flowNumbers(), QList<int>{1}); // the documents stay

        // The same name added again sees the documents still addressed to it.
        QVERIFY(site.catalog.addMember("张三", "again"));
        // The password has to be given, because the site's own table still pairs this name with
        // "1".
        TestWindow back(site.run("张三", "again"));
        back.trigger("sjxls");
        QCOMPARE(back.main.lists().panel(ListKind::Inbox)->flowNumber[1]->text(), QStringLiteral("1"));
    }

    // Another administrator deleted the name first: it is gone all the same, and the list refreshes.
    void deleteOfAMemberDeletedMeanwhile()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Admin a(site);
        QVERIFY(a.trigger("sccy"));
        a.chooseToDelete("张三");
        // Deleted after the list was filled, so the box still offers a name that the catalog no
        // longer has.
        site.catalog.connect()->execute("DELETE FROM yfk WHERE yfname = ?", {QStringLiteral("张三")});
        a.press("Command4");
        QCOMPARE(a.messages.shown.last(), notice("删除张三成功 ！ "));
        QCOMPARE(a.comboNames(), QStringList{"李四"});
        // A failed connection has to be told apart from a name that is already gone: the first is
        // an error, the second counts as success.
        a.run.settings.ss = "sqlite:/nonexistent";
        a.chooseToDelete("李四");
        a.press("Command4");
        QCOMPARE(a.messages.shown.last(), listConnectionFailed());
    }

    void administratorAlone()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        // Done before the window opens, so the list is empty from the start and the button has
        // nothing to act on.
        site.catalog.connect()->execute("DELETE FROM yfk WHERE yfname <> ?", {AdministratorName});
        Admin a(site);
        QVERIFY(a.trigger("sccy"));
        QCOMPARE(a.comboNames(), QStringList());
        a.press("Command4");
        QCOMPARE(a.messages.shown, QList<Message>{stop("请选择用户名 ！ ")});
    }

    // ---- Storage folder ----

    void emptyFolderIsRefused()
    {
        TestSite site(Backend::Sqlite, false);
        QVERIFY(site.ready);
        RunValues run = site.run("管理员");
        // run() fills in the path even for a site without a saved folder, so it is cleared by
        // hand. The plain TestWindow takes these changed values, which Admin would build itself.
        run.wjjpath.clear();
        TestWindow a(run);
        QVERIFY(QTest::qWaitForWindowActive(&a.main));
        QVERIFY(a.trigger("jbszsjk"));
        auto* text2 = a.find<QLineEdit>("Text2");
        // Read-only stops typing, not setText(), which is how other tests put a path in without
        // the chooser.
        QVERIFY(text2->isReadOnly());
        QCOMPARE(text2->text(), QString());
        QTest::mouseClick(a.find<QPushButton>("Command24"), Qt::LeftButton);
        QCOMPARE(a.messages.shown, QList<Message>{stop("输入存储目录 ！ ")});
        QCOMPARE(QApplication::focusWidget(), text2);
        QCOMPARE(storedFolder(site), QString());
    }

    void saveFolders_data() { test::addBackends(); }
    void saveFolders()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        // Two rows left by hand: a save leaves exactly one.
        site.catalog.connect()->execute("INSERT INTO zjzj (cfml) VALUES (?)", {QStringLiteral("/elsewhere")});
        // The receiver is the administrator, so the document appears in this window's inbox
        // further down.
        QVERIFY(site.addDocument(5, "张三", "管理员", "n", QString(), "doc five"));
        Admin a(site);
        QVERIFY(a.trigger("jbszsjk"));
        auto* text2 = a.find<QLineEdit>("Text2");
        QCOMPARE(text2->text(), site.folder());

        // Saving the folder already set keeps its files.
        {
            // The file serves as a witness that saving does not empty or remake the folder. The
            // block closes it before the save.
            QFile f(QDir(site.folder()).filePath("keep.txt"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("k");
        }
        QTest::mouseClick(a.find<QPushButton>("Command24"), Qt::LeftButton);
        QCOMPARE(a.messages.shown, QList<Message>{notice("设置成功 ！ ")});
        QVERIFY(QFileInfo::exists(QDir(site.folder()).filePath("keep.txt")));
        // With both rows still there the text would contain a bar and differ.
        QCOMPARE(storedFolder(site), site.folder());
        QVERIFY(!a.find<QGroupBox>("Frame7")->isVisible());

        // A missing folder whose parent exists is made; the next document opened lands there.
        const QString fresh = site.filePath("新目录");
        QVERIFY(a.trigger("jbszsjk"));
        // The blanks around the path are dropped before it is saved and made, as the checks below
        // show.
        text2->setText("  " + fresh + " ");
        QTest::mouseClick(a.find<QPushButton>("Command24"), Qt::LeftButton);
        QCOMPARE(a.messages.shown.last(), notice("设置成功 ！ "));
        QVERIFY(QFileInfo(fresh).isDir());
        QCOMPARE(a.run.wjjpath, fresh);
        QCOMPARE(storedFolder(site), fresh);
        a.trigger("sjxls");
        QTest::mouseClick(a.main.lists().panel(ListKind::Inbox)->title[1], Qt::LeftButton);
        // The path combines the new folder with the title that addDocument() gave to number 5, so
        // the open uses the changed run and not the folder from start-up.
        QCOMPARE(a.shell.openedFiles, QStringList{QDir(fresh).filePath("5_文件5.txt")});
    }

    void folderThatCannotBeMade()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Admin a(site);
        QVERIFY(a.trigger("jbszsjk"));
        // More than the last level is missing, so the folder is not made, unlike the one with an
        // existing parent in saveFolders().
        const QString unreachable = site.filePath("no/such/parent");
        a.find<QLineEdit>("Text2")->setText(unreachable);
        QTest::mouseClick(a.find<QPushButton>("Command24"), Qt::LeftButton);
        QCOMPARE(a.messages.shown, QList<Message>{stop("存储目录已保存，但本机无法创建该文件夹 ！ ")});
        // Saving and making are separate steps: the catalog and the run keep the path although the
        // folder could not be made on this computer.
        QCOMPARE(storedFolder(site), unreachable);
        QCOMPARE(a.run.wjjpath, unreachable);
        QVERIFY(!QFileInfo::exists(unreachable));
    }

    void folderTooLong()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Admin a(site);
        QVERIFY(a.trigger("jbszsjk"));
        // The slash is one byte and each of the 100 characters counts as two, one byte over the
        // limit of 200. Counting characters would give 101 and let it pass.
        a.find<QLineEdit>("Text2")->setText("/" + QString(100, QChar(0x76EE))); // 201 bytes
        QTest::mouseClick(a.find<QPushButton>("Command24"), Qt::LeftButton);
        QCOMPARE(a.messages.shown, QList<Message>{stop("存储目录不能超过200个字节 ！ ")});
        // The refusal comes before any change, so catalog and run both keep the former folder.
        QCOMPARE(storedFolder(site), site.folder());
        QCOMPARE(a.run.wjjpath, site.folder());
    }

    void chooserWithoutAFolderStartsInTheWorkingFolder()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Admin a(site);
        // Cleared after the window was built; the panel reads the path when it is opened.
        a.run.wjjpath.clear();
        QVERIFY(a.trigger("jbszsjk"));
        QTest::mouseClick(a.find<QPushButton>("Command22"), Qt::LeftButton);
        auto* frame9 = a.find<FolderChooser>("Frame9");
        QCOMPARE(frame9->currentFolder(), QDir::toNativeSeparators(QDir::currentPath()));
        // Starting in the working folder is no choice by the user, so it must not reach the path
        // box.
        QCOMPARE(a.find<QLineEdit>("Text2")->text(), QString());
        // The tree is opened down to that folder, not left at the top of the drive.
        auto* dir1 = frame9->findChild<QTreeView*>("Dir1");
        QVERIFY(dir1->currentIndex().isValid());
        QVERIFY(dir1->isExpanded(dir1->currentIndex().parent()));
    }

    void aFolderThatDisappearsIsNobodysChoice()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Admin a(site);
        // Two siblings, so that when one disappears the tree still has a neighbour to move its
        // current line to.
        QVERIFY(QDir().mkpath(site.filePath("甲")) && QDir().mkpath(site.filePath("乙")));
        QVERIFY(a.trigger("jbszsjk"));
        QTest::mouseClick(a.find<QPushButton>("Command22"), Qt::LeftButton);
        auto* frame9 = a.find<FolderChooser>("Frame9");
        frame9->chooseFolder(site.filePath("甲"));
        auto* text2 = a.find<QLineEdit>("Text2");
        QCOMPARE(text2->text(), site.filePath("甲"));
        auto* dir1 = frame9->findChild<QTreeView*>("Dir1");
        auto* model = qobject_cast<QFileSystemModel*>(dir1->model());
        // The model loads folders in the background. The removal has to wait until it knows both,
        // or there would be no line to take away.
        QTRY_VERIFY(model->rowCount(model->index(site.filePath(QString()))) >= 2);
        QVERIFY(QDir().rmdir(site.filePath("甲")));
        // The model notices through its file-system watcher, in its own time.
        QTRY_VERIFY_WITH_TIMEOUT(model->filePath(dir1->currentIndex()) != site.filePath("甲"), 10000);
        // The tree moved its current line by itself when the folder went; that move must not be
        // taken for a choice and written into the path box.
        QCOMPARE(text2->text(), site.filePath("甲"));
        QCOMPARE(frame9->currentFolder(), site.filePath("甲"));
    }

    // The chooser shows the set folder, not the top of its drive: deep, after many folders.
    void chooserScrolledToTheSetFolder()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QDir base(site.filePath(QString()));
        // Names a00 to a59 sort ahead of z and push the set folder far down the tree.
        for (int i = 0; i < 60; ++i)
            QVERIFY(base.mkpath(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(base.mkpath("z/深/层"));
        for (int i = 0; i < 40; ++i)
            QVERIFY(base.mkpath(QStringLiteral("z/深/b%1").arg(i, 2, 10, QLatin1Char('0'))));
        const QString deep = base.filePath("z/深/层");
        QVERIFY(site.catalog.setStorageFolder(deep));
        Admin a(site);
        // run() puts in the site's usual folder, so the window's copy has to be changed along with
        // the catalog.
        a.run.wjjpath = deep;
        QVERIFY(a.trigger("jbszsjk"));
        QTest::mouseClick(a.find<QPushButton>("Command22"), Qt::LeftButton);
        auto* dir1 = a.find<FolderChooser>("Frame9")->findChild<QTreeView*>("Dir1");
        auto* model = qobject_cast<QFileSystemModel*>(dir1->model());
        QCOMPARE(model->filePath(dir1->currentIndex()), deep);
        // The folders are read in the background; once they are in, the set folder is in sight.
        QTRY_VERIFY_WITH_TIMEOUT(model->rowCount(model->index(base.filePath("z/深"))) == 41, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(dir1->viewport()->rect().contains(dir1->visualRect(dir1->currentIndex())),
                                 10000);
        // Proves that the tree really scrolled: a value of 0 would mean that the folder was in
        // sight from the top.
        QVERIFY(dir1->verticalScrollBar()->value() > 0);
    }

    void chooserAndCancel()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        Admin a(site);
        QVERIFY(a.trigger("jbszsjk"));
        QTest::mouseClick(a.find<QPushButton>("Command22"), Qt::LeftButton);
        auto* frame9 = a.find<FolderChooser>("Frame9");
        QVERIFY(frame9->isVisible());
        // At the height given, beside the panel's "保存" and "取消", never over them.
        QCOMPARE(frame9->y(), WindowLook::px(960));
        QVERIFY(frame9->x() >= WindowLook::px(3300));
        for (const char* name : {"Command24", "Command23"}) {
            auto* button = a.find<QPushButton>(name);
            // The button may sit in another parent, so its corner is mapped into the parent of
            // Frame9; both rectangles then use the same coordinates.
            const QRect at(button->mapTo(frame9->parentWidget(), QPoint(0, 0)), button->size());
            QVERIFY2(!frame9->geometry().intersects(at), name);
        }
        QVERIFY(frame9->geometry().right() < frame9->parentWidget()->width());
        // The chooser opens in addition to its panel instead of replacing it.
        QCOMPARE(a.visiblePanels(), (QStringList{"Frame7", "Frame9"}));
        auto* text2 = a.find<QLineEdit>("Text2");
        // The first time the chooser stands in the folder already set, and writes nothing.
        QCOMPARE(text2->text(), site.folder());
        QCOMPARE(frame9->currentFolder(), QDir::toNativeSeparators(site.folder()));
        // Nothing of Frame7 shows through: the chooser paints its own background.
        const QImage drawn = frame9->grab().toImage();
        QCOMPARE(drawn.pixelColor(WindowLook::px(60), frame9->height() - WindowLook::px(60)),
                 frame9->palette().color(QPalette::Window));
        QVERIFY(frame9->drives()->count() >= 1);
        // Every move in the folder list writes into the path box at once.
        frame9->chooseFolder(site.folder());
        QCOMPARE(text2->text(), site.folder());
        // Closes the chooser and leaves the panel behind it open.
        QTest::mouseClick(a.find<QPushButton>("Command16"), Qt::LeftButton);
        QVERIFY(!frame9->isVisible());
        QVERIFY(a.find<QGroupBox>("Frame7")->isVisible());
        // Picked, then cancelled: nothing kept; the chooser stays where it was left.
        QTest::mouseClick(a.find<QPushButton>("Command22"), Qt::LeftButton);
        frame9->chooseFolder(site.filePath(QString()));
        // A click where "取消" shows reaches it, the chooser being open.
        auto* cancel = a.find<QPushButton>("Command23");
        // The click goes to the window, not to the button, so Qt decides what lies under that
        // point. Had the chooser covered the button, it would have received the click, which a
        // click sent straight to the button would hide.
        QTest::mouseClick(a.main.windowHandle(), Qt::LeftButton, {},
                          cancel->mapTo(&a.main, cancel->rect().center()));
        QVERIFY(!a.find<QGroupBox>("Frame7")->isVisible());
        QVERIFY(frame9->isVisible());
        QCOMPARE(storedFolder(site), site.folder());
        QCOMPARE(a.run.wjjpath, site.folder());
        QVERIFY(a.trigger("jbszsjk"));
        // Opened again, the path box is filled from the run, while the chooser still stands in the
        // folder picked before the cancel.
        QCOMPARE(text2->text(), site.folder());
        QCOMPARE(frame9->currentFolder(), QDir::toNativeSeparators(site.filePath(QString())));
    }
};

// Supplies main(), which isolates the process before QApplication is made. The class is declared
// in a source file, so the moc output is included right after it.
VELK_TEST_MAIN(TestAdmin)
#include "test_admin.moc"
