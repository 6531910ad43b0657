/*
 * Works the outbox, inbox and administration lists through the controls of a real main window and
 * checks the result in the panel, in the recorded messages and opened files, and in the zjsys
 * table. A TestSite supplies the catalog and the folder documents are saved to; a List opens a
 * member's window on one list, which loads its first page. Documents are added before the List is
 * built, since a panel shows later changes in the table only after it reloads, and some tests use
 * that gap on purpose. Rows count from 1 with the newest first, 15 to a page: of documents 1 to
 * 20, page one starts at 20 and page two at 5.
 */
#include "core/Documents.h"
#include "store/Connection.h"
#include "tests/support/TestSupport.h"
#include "velk/documents/DocumentLists.h"
#include "velk/documents/ListPanel.h"
#include "velk/documents/SendPanel.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

using namespace velk;
using test::TestSite;
using test::TestWindow;

namespace {

// Gives the command that opens a list. The switch has no default, so compilers that check
// enumerations can warn when a kind is added; All leaves the switch and gets the last return.
const char* showCommand(ListKind kind)
{
    switch (kind) {
    case ListKind::Outbox:
        return "fjxls";
    case ListKind::Inbox:
        return "sjxls";
    case ListKind::All:
        break;
    }
    return "wjglsjkgl";
}

// One list of a member's main window, driven through its controls.
struct List : TestWindow
{
    // The base opens the member's window first, then the command shows the list, so a finished
    // List already stands on page 1.
    List(const TestSite& site, const QString& member, ListKind k) : TestWindow(site.run(member)), kind(k)
    {
        trigger(showCommand(kind));
    }
    ListPanel* panel() const { return main.lists().panel(kind); }
    QString label() const { return panel()->count->text(); }
    // Counts the rows on display and returns -1 when a row is only partly shown, a value that no
    // expected count matches.
    int visibleRows() const
    {
        int n = 0;
        // The panel's arrays are used from index 1 to Rows, so row numbers in the tests are the
        // ones a member would count.
        for (int i = 1; i <= ListPanel::Rows; ++i) {
            const bool shown = panel()->rowBox[i]->isVisible();
            // The whole row shows or hides together.
            for (QWidget* cell : std::initializer_list<QWidget*>{panel()->flowNumber[i], panel()->title[i],
                                                                 panel()->icon[i], panel()->last[i]})
                if (cell->isVisible() != shown)
                    return -1;
            // A bool adds 1 for a visible row and 0 for a hidden one.
            n += shown;
        }
        return n;
    }
    // Hidden rows are counted as well, so a tick left behind on a row that is no longer shown does
    // not go unnoticed.
    int checkedRows() const
    {
        int n = 0;
        for (int i = 1; i <= ListPanel::Rows; ++i)
            n += panel()->rowBox[i]->isChecked();
        return n;
    }
    // Reads the flow number off the label; a label without a number gives 0.
    int lch(int row) const { return panel()->flowNumber[row]->text().toInt(); }
    void click(QWidget* w) const { QTest::mouseClick(w, Qt::LeftButton); }
    void clickTitle(int row) const { click(panel()->title[row]); }
    // Compares the pixels with the picture for a read document. False means any other picture, in
    // practice the unread one.
    bool readIcon(int row) const
    {
        return panel()->icon[row]->pixmap().toImage() == main.lists().readPicture(true).toImage();
    }
    // Opening the list again by its command loads it anew, which is how a test brings in changes
    // made behind the window's back.
    void reload() const { trigger(showCommand(kind)); }

    ListKind kind;
};

// Builds the expected line under a list: 31 documents on page 2 give "共 31 条消息 第2页，共3页".
QString pageLabel(int count, int page, int pages)
{
    return QStringLiteral("共 %1 条消息 第%2页，共%3页").arg(count).arg(page).arg(pages);
}

// The marker for an unreadable file keeps it distinct from a document that is really empty.
QByteArray fileContent(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Reads the flag from the table over a connection of its own, so it shows what was stored and not
// what the window believes.
QString yd(const TestSite& site, int lch)
{
    return site.catalog.connect()->query("SELECT yd FROM zjsys WHERE lch = ?", {lch})->text(0, "yd");
}

// The confirmation the lists ask before deleting, with the given text and the common title.
Message question(const QString& text)
{
    return {text, "注意", MessageStyle::YesNo};
}

// The two withdrawal questions differ only in their closing words, selected files or the whole
// outbox. The blank at the end is part of the text.
const QString WithdrawSome =
    "发件箱中的文件收件人阅读后会自动删除,发件箱中的未读文件表示收件人还未阅读,确定要删除选中的文件吗？ ";
const QString WithdrawAll = "发件箱中的文件收件人阅读后会自动删除,发件箱中的未读文件表示收件人还未阅读,"
                            "确定要删除发件箱中的全部文件吗？ ";

} // namespace

// Tests run on each backend where SQL or limits may differ, and on SQLite alone where only the
// window's behaviour counts. Each builds its own site, so none relies on what another left behind.
class TestLists final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paging_data()
    {
        test::addBackendColumn();
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("pages"); // rows shown on each page
        for (const Backend b : test::allBackends()) {
            const char* tag = test::backendTag(b);
            // The sizes sit at the page borders: nothing, exactly one full page, one row more, and
            // one row past two pages. An empty list still has one page to look at, with no rows on
            // it.
            QTest::addRow("%s: empty", tag) << b << 0 << QList<int>{0};
            QTest::addRow("%s: 15", tag) << b << 15 << QList<int>{15};
            QTest::addRow("%s: 16", tag) << b << 16 << QList<int>{15, 1};
            QTest::addRow("%s: 31", tag) << b << 31 << QList<int>{15, 15, 1};
        }
    }
    void paging()
    {
        VELK_FETCH_BACKEND();
        QFETCH(int, rows);
        QFETCH(QList<int>, pages);
        TestSite site(backend);
        QVERIFY(site.ready);
        QVERIFY(site.addDocuments(rows, "张三"));
        List l(site, "张三", ListKind::Inbox);
        // An empty list is labelled page 1 of 0, although the loop below still visits that one
        // page.
        const int pageCount = rows == 0 ? 0 : int(pages.size());
        for (int page = 1; page <= pages.size(); ++page) {
            QCOMPARE(l.label(), pageLabel(rows, page, pageCount));
            QCOMPARE(l.visibleRows(), pages.at(page - 1));
            // Documents are numbered from 1, so the first row's number follows from the page: with
            // 31 rows, page 3 starts at 31 - 2 * 15 = 1.
            if (pages.at(page - 1) > 0)
                QCOMPARE(l.lch(1), rows - (page - 1) * 15); // newest first
            // Next is not pressed on the last page here; that press is tested on its own after the
            // loop.
            if (page < pages.size())
                l.click(l.panel()->next);
        }
        // Next on the last page and previous on the first change nothing.
        const QString last = l.label();
        l.click(l.panel()->next);
        QCOMPARE(l.label(), last);
        // Steps back as many times as the loop went forward, which is no times at all for a single
        // page.
        for (int page = int(pages.size()); page > 1; --page)
            l.click(l.panel()->previous);
        QCOMPARE(l.label(), pageLabel(rows, 1, pageCount));
        l.click(l.panel()->previous);
        QCOMPARE(l.label(), pageLabel(rows, 1, pageCount));
        QCOMPARE(l.visibleRows(), pages.first());
        QVERIFY(l.messages.shown.isEmpty());
    }

    void rowsOfEachList_data() { test::addBackends(); }
    void rowsOfEachList()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        // Four documents cover the cases: unread with a note, read with a note of blanks only, one
        // in the opposite direction, and one from a third member.
        QVERIFY(site.addDocument(1, "张三", "李四", "n", "请阅"));
        QVERIFY(site.addDocument(2, "张三", "李四", "y", "  "));
        QVERIFY(site.addDocument(3, "李四", "张三", "n", QString()));
        QVERIFY(site.addDocument(4, "管理员", "李四", "n", QString()));

        List outbox(site, "张三", ListKind::Outbox);
        QCOMPARE(outbox.panel()->header->text(),
                 QStringLiteral(" 选中 流程号   公文类型                  文件标题                  收件人   "
                                "缓急       发件日期       已读  留言"));
        // The outbox keeps what the recipient has not opened yet, so document 2 is missing
        // although 张三 sent it.
        QCOMPARE(outbox.visibleRows(), 1); // the read one has left the outbox
        QCOMPARE(outbox.lch(1), 1);
        QCOMPARE(outbox.panel()->type[1]->text(), QStringLiteral("通知1"));
        QCOMPARE(outbox.panel()->title[1]->text(), QStringLiteral("1_文件1.txt"));
        QCOMPARE(outbox.panel()->person[1]->text(), QStringLiteral("李四"));
        QCOMPARE(outbox.panel()->urgency[1]->text(), QStringLiteral("一般"));
        QCOMPARE(outbox.panel()->date[1]->text(), QStringLiteral("2026-12-01 08:01:00"));
        QCOMPARE(outbox.panel()->last[1]->text(), QStringLiteral("有"));
        // The note marker stands out in red, a colour the member relies on to spot it.
        QCOMPARE(outbox.panel()->last[1]->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QVERIFY(!outbox.readIcon(1));

        List inbox(site, "李四", ListKind::Inbox);
        QCOMPARE(inbox.visibleRows(), 3);
        // The inbox keeps read documents, unlike the outbox, and puts the highest flow number
        // first.
        QCOMPARE((QList<int>{inbox.lch(1), inbox.lch(2), inbox.lch(3)}), (QList<int>{4, 2, 1}));
        QCOMPARE(inbox.panel()->person[1]->text(), QStringLiteral("管理员")); // the sender
        QVERIFY(!inbox.readIcon(1));
        QVERIFY(inbox.readIcon(2));
        QCOMPARE(inbox.panel()->last[2]->text(), QString()); // a note of blanks is no note
        QCOMPARE(inbox.panel()->last[3]->text(), QStringLiteral("有"));
        QCOMPARE(inbox.label(), pageLabel(3, 1, 1));

        List all(site, "管理员", ListKind::All);
        QCOMPARE(all.visibleRows(), 4);
        // Row 2 is document 3. In the administration list the last column holds the recipient,
        // where the other lists have the note marker.
        QCOMPARE(all.panel()->person[2]->text(), QStringLiteral("李四")); // sender of 3
        QCOMPARE(all.panel()->last[2]->text(), QStringLiteral("张三"));   // recipient of 3
        QCOMPARE(all.panel()->header->text(),
                 QStringLiteral(" 选中 流程号   公文类型                  文件标题                  发件人   "
                                "  收件人    缓急     发件日期   已读"));
    }

    void selectAllOnAShortLastPage()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        // 19 documents leave 4 on the second page, so 11 rows of the panel are hidden and must
        // stay out of the selection.
        QVERIFY(site.addDocuments(19, "张三"));
        List l(site, "张三", ListKind::Inbox);
        l.click(l.panel()->next);
        QCOMPARE(l.visibleRows(), 4);
        l.click(l.panel()->selectAll);
        QCOMPARE(l.checkedRows(), 4);
        // The window's state follows the box: set when all are selected, cleared when the box is
        // clicked again.
        QVERIFY(l.main.lists().state().tfyn);
        l.click(l.panel()->selectAll);
        QCOMPARE(l.checkedRows(), 0);
        QVERIFY(!l.main.lists().state().tfyn);
        // Select all, then page back: nothing checked, the box clear, the state false.
        l.click(l.panel()->selectAll);
        // Changing the page must clear the ticks, or they would apply to other documents that now
        // stand in the same rows.
        l.click(l.panel()->previous);
        QCOMPARE(l.visibleRows(), 15);
        QCOMPARE(l.checkedRows(), 0);
        QVERIFY(!l.panel()->selectAll->isChecked());
        QVERIFY(!l.main.lists().state().tfyn);
        // A single row box is the member's own business.
        l.click(l.panel()->rowBox[3]);
        QCOMPARE(l.checkedRows(), 1);
    }

    // Both lists share one selection state, so switching lists has to reset it along with the box.
    void selectAllStartsAfreshInAnotherList()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(site.addDocument(1, "张三", "李四"));
        QVERIFY(site.addDocument(2, "李四", "张三"));
        QVERIFY(site.addDocument(3, "李四", "张三"));
        List l(site, "张三", ListKind::Outbox);
        l.click(l.panel()->selectAll);
        QVERIFY(l.main.lists().state().tfyn);
        QVERIFY(l.trigger("sjxls"));
        ListPanel* inbox = l.main.lists().panel(ListKind::Inbox);
        QVERIFY(!inbox->selectAll->isChecked());
        QVERIFY(!l.main.lists().state().tfyn);
        l.click(inbox->selectAll);
        QVERIFY(inbox->rowBox[1]->isChecked() && inbox->rowBox[2]->isChecked());
        // The inbox holds two documents; row 3 is hidden and must not be ticked by selecting all.
        QVERIFY(!inbox->rowBox[3]->isChecked());
    }

    // Moving from three pages to an empty list must not carry over the old count or page number.
    // 40 documents make two pages of 15 and one of 10.
    void emptyListAfterALongOne()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(site.addDocuments(40, "张三"));
        List l(site, "李四", ListKind::All);
        QCOMPARE(l.label(), pageLabel(40, 1, 3));
        QVERIFY(l.trigger("sjxls"));
        QCOMPARE(l.main.lists().panel(ListKind::Inbox)->count->text(), pageLabel(0, 1, 0));
    }

    void tooManyRowsFail_data() { test::addBackends(); }
    void tooManyRowsFail()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        // One document more than 32767, the largest count the list accepts. Beyond it the member
        // sees the connection error and no rows.
        QVERIFY(site.addDocuments(32768, "张三"));
        List l(site, "管理员", ListKind::All);
        QCOMPARE(l.messages.shown, QList<Message>{listConnectionFailed()});
        QCOMPARE(l.visibleRows(), 0);
        // One row fewer loads, and quickly enough: only the page is read.
        site.catalog.connect()->execute("DELETE FROM zjsys WHERE lch = 1");
        // Clears the failure recorded above, so the check after the reload sees new messages only.
        l.messages.shown.clear();
        l.reload();
        QVERIFY(l.messages.shown.isEmpty());
        // 32767 / 15 is a little over 2184, so the remainder takes one page more: 2185.
        QCOMPARE(l.label(), pageLabel(32767, 1, 2185));
        // The deleted document was number 1, so the newest keeps its number and still stands
        // first.
        QCOMPARE(l.lch(1), 32768);
    }

    void hoverHighlightsTitles()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(site.addDocuments(2, "张三"));
        List l(site, "张三", ListKind::Inbox);
        const QColor plain = l.panel()->title[1]->palette().color(QPalette::WindowText);
        QTest::mouseMove(l.panel()->title[1]);
        // The event is sent straight to the label, so the check does not hang on the platform
        // delivering a pointer move. Row 2 must keep its plain colour.
        QMouseEvent over(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(l.panel()->title[1], &over);
        QCOMPARE(l.panel()->title[1]->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QCOMPARE(l.panel()->title[2]->palette().color(QPalette::WindowText), plain);
        // A move over the panel itself, outside the titles, is what takes the highlight away
        // again.
        QMouseEvent background(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton,
                               Qt::NoModifier);
        QApplication::sendEvent(l.panel(), &background);
        QCOMPARE(l.panel()->title[1]->palette().color(QPalette::WindowText), plain);
    }

    void openingAReceivedDocument_data() { test::addBackends(); }
    void openingAReceivedDocument()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        // The length is given because the content holds a zero byte, where a plain string would
        // end. The two characters take 6 bytes in UTF-8, and the three bytes after them make 9.
        const QByteArray bytes("内容\0\xff\x01", 9);
        QVERIFY(site.addDocument(7, "张三", "李四", "n", QString(), bytes));
        List l(site, "李四", ListKind::Inbox);
        // One click saves the file to the member's folder, hands it to the shell, switches the
        // icon and stores the document as read; the checks below take these in turn.
        l.clickTitle(1);
        const QString path = QDir(site.folder()).filePath("7_文件7.txt");
        QCOMPARE(l.shell.openedFiles, QStringList{path});
        QCOMPARE(fileContent(path), bytes);
        QVERIFY(l.readIcon(1));
        QCOMPARE(yd(site, 7), QStringLiteral("y"));
        QCOMPARE(l.label(), pageLabel(1, 1, 1)); // not reloaded
        QVERIFY(l.messages.shown.isEmpty());

        // The member changed the file: opening again keeps the changes.
        {
            // The inner block closes the file, so its content is on disk before the title is
            // clicked again.
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("mine");
        }
        l.clickTitle(1);
        QCOMPARE(fileContent(path), QByteArray("mine"));
        // The second click opens the kept file once more, so the shell has been asked twice.
        QCOMPARE(l.shell.openedFiles.size(), 2);

        // The sender's outbox no longer lists it.
        List sender(site, "张三", ListKind::Outbox);
        QCOMPARE(sender.visibleRows(), 0);
    }

    void titlesNeverLeaveTheFolder_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("file"); // empty: refused
        // Of a title that holds a path, only the part after the last separator is used, and both
        // kinds of slash count as one. "../x" therefore becomes "x".
        QTest::addRow("parent") << "../x"
                                << "x";
        QTest::addRow("absolute") << "/etc/x"
                                  << "x";
        QTest::addRow("drive") << "C:\\x"
                               << "x";
        QTest::addRow("climbing") << "a/../../x"
                                  << "x";
        // A drive prefix is cut off even without a separator behind it.
        QTest::addRow("drive letter only") << "C:y.txt"
                                           << "y.txt";
        // From here on nothing usable is left as a file name, so opening must fail instead of
        // falling back to some other name.
        QTest::addRow("empty") << ""
                               << "";
        QTest::addRow("dot") << "."
                             << "";
        QTest::addRow("dot dot") << ".."
                                 << "";
        QTest::addRow("ends in a slash") << "a/"
                                         << "";
        QTest::addRow("dot dot after folders") << "a\\.."
                                               << "";
    }
    void titlesNeverLeaveTheFolder()
    {
        QFETCH(QString, title);
        QFETCH(QString, file);
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(site.addDocument(1, "张三", "李四"));
        // A title the catalog's checks refuse, as a catalog made before them, or one on a server
        // without them, may hold it.
        {
            // The block ends the connection's use before the window opens. Both triggers have to
            // go first, or the update would be refused.
            auto db = site.catalog.connect();
            for (const char* check : {"zjsys_title", "zjsys_title_kept"})
                QVERIFY(db->execute(QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(check))));
            QVERIFY(db->execute("UPDATE zjsys SET bt = ?", {title}));
        }
        List l(site, "李四", ListKind::Inbox);
        // Lists the folder above the member's folder, so a file that escaped by one level would
        // show as a new entry.
        const QStringList before =
            QDir(site.filePath(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        l.clickTitle(1);
        const QStringList inFolder =
            QDir(site.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (file.isEmpty()) {
            QCOMPARE(l.messages.shown, QList<Message>{DocumentLists::openFailed(ErrorKind::BadName)});
            QVERIFY(inFolder.isEmpty());
            // A refused document stays unread, as the member has not seen its content.
            QCOMPARE(yd(site, 1), QStringLiteral("n"));
            QVERIFY(l.shell.openedFiles.isEmpty());
        } else {
            QCOMPARE(inFolder, QStringList{file});
            QCOMPARE(l.shell.openedFiles, QStringList{QDir(site.folder()).filePath(file)});
        }
        // Holds in both cases: whether saved or refused, nothing new may appear beside the folder.
        QCOMPARE(QDir(site.filePath(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QVERIFY(!QFileInfo::exists("/etc/x"));
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<Message>("message");
        // Each failure has its own message, so a member can tell a folder problem from a vanished
        // document or a lost connection.
        QTest::addRow("folder gone") << "folder" << DocumentLists::openFailed(ErrorKind::CannotWrite);
        QTest::addRow("row gone") << "row" << DocumentLists::openFailed(ErrorKind::DocumentMissing);
        QTest::addRow("database gone") << "database" << listConnectionFailed();
    }
    void openFailures()
    {
        QFETCH(QString, what);
        QFETCH(Message, message);
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(site.addDocument(1, "张三", "李四"));
        // The list is loaded while everything is still in order, so the failure strikes on the
        // click and not while loading.
        List l(site, "李四", ListKind::Inbox);
        if (what == "folder")
            QVERIFY(QDir(site.folder()).removeRecursively());
        else if (what == "row")
            site.catalog.connect()->execute("DELETE FROM zjsys");
        // Only the database case points the window's settings at a file that cannot be opened; the
        // other cases keep their value.
        l.run.settings.ss = what == "database" ? QStringLiteral("sqlite:/nonexistent") : l.run.settings.ss;
        l.clickTitle(1);
        QCOMPARE(l.messages.shown, QList<Message>{message});
        // A failed opening must leave no trace: the icon stays unread, and the table below agrees.
        QVERIFY(!l.readIcon(1));
        QVERIFY(l.shell.openedFiles.isEmpty());
        l.run.settings = site.catalog.settings();
        // With the row deleted there is no flag left to look up.
        if (what != "row")
            QCOMPARE(yd(site, 1), QStringLiteral("n"));
    }

    void notes_data()
    {
        QTest::addColumn<ListKind>("kind");
        QTest::addColumn<QString>("member");
        QTest::addRow("inbox") << ListKind::Inbox << "李四";
        QTest::addRow("outbox") << ListKind::Outbox << "张三";
    }
    void notes()
    {
        QFETCH(ListKind, kind);
        QFETCH(QString, member);
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        // The blanks around the note are there to show that the message appears without them.
        QVERIFY(site.addDocument(1, "张三", "李四", "n", "  请在周五前回复  "));
        QVERIFY(site.addDocument(2, "张三", "李四", "n", QString()));
        List l(site, member, kind);
        // The newest document comes first, so row 1 is document 2 and row 2 is document 1 with the
        // note.
        l.click(l.panel()->last[1]); // lch 2: no note
        QVERIFY(l.messages.shown.isEmpty());
        l.click(l.panel()->last[2]);
        QCOMPARE(l.messages.shown, (QList<Message>{{"请在周五前回复", "留言", MessageStyle::Information}}));
        // Reading the note does not count as reading the document.
        QCOMPARE(yd(site, 1), QStringLiteral("n"));
    }

    void deleteSelectedInTheInbox()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(site.addDocuments(20, "张三"));
        // Sent by 张三 and not received, this document must survive whatever is deleted from the
        // inbox.
        QVERIFY(site.addDocument(100, "张三", "李四"));
        List l(site, "张三", ListKind::Inbox);
        l.click(l.panel()->deleteSelected); // nothing checked: only the reload
        QCOMPARE(l.label(), pageLabel(20, 1, 2));
        l.click(l.panel()->next);
        l.click(l.panel()->rowBox[2]);
        l.click(l.panel()->rowBox[4]);
        // Page two shows 5, 4, 3, 2, 1, so rows 2 and 4 are documents 4 and 2. The numbers come
        // back in row order.
        QCOMPARE(l.panel()->checkedFlowNumbers(), (QList<int>{4, 2}));
        l.click(l.panel()->deleteSelected);
        QVERIFY(l.messages.shown.isEmpty()); // no question for the inbox
        // After deleting, the list starts again at page 1; 18 documents still need two pages.
        QCOMPARE(l.label(), pageLabel(18, 1, 2));
        QVERIFY(!site.flowNumbers().contains(2));
        QVERIFY(!site.flowNumbers().contains(4));
        QVERIFY(site.flowNumbers().contains(100));
        // The 18 left in the inbox and the one sent to 李四.
        QCOMPARE(site.flowNumbers().size(), 19);
    }

    void clearTheInbox()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(site.addDocuments(20, "张三"));
        QVERIFY(site.addDocument(100, "张三", "李四"));
        List l(site, "张三", ListKind::Inbox);
        l.click(l.panel()->next);
        // Answers are taken from a queue. The second click below has none waiting and goes through
        // as a Yes.
        l.messages.answers.enqueue(MessageBoxes::Answer::No);
        l.click(l.panel()->clearAll);
        QCOMPARE(l.messages.shown, QList<Message>{question("确定要删除收件箱中的全部文件吗？ ")});
        // Even a No reloads the list, which brings it back from page 2 to page 1.
        QCOMPARE(l.label(), pageLabel(20, 1, 2)); // back on page 1, nothing gone
        l.click(l.panel()->clearAll);
        QCOMPARE(l.label(), pageLabel(0, 1, 0));
        QCOMPARE(site.flowNumbers(), QList<int>{100});
    }

    // The sender may look at what was sent, but that must not mark it read: the document would
    // leave the outbox although the recipient never opened it.
    void openingASentDocumentMarksNothing()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(site.addDocument(3, "张三", "李四", "n", QString(), "sent bytes"));
        List l(site, "张三", ListKind::Outbox);
        l.clickTitle(1);
        const QString path = QDir(site.folder()).filePath("3_文件3.txt");
        QCOMPARE(fileContent(path), QByteArray("sent bytes"));
        QCOMPARE(l.shell.openedFiles, QStringList{path});
        QCOMPARE(yd(site, 3), QStringLiteral("n"));
        QVERIFY(!l.readIcon(1));
    }

    void withdrawSelected()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        for (int i = 1; i <= 4; ++i)
            QVERIFY(site.addDocument(i, "张三", "李四"));
        List l(site, "张三", ListKind::Outbox);
        // Nothing checked: no question, no reload.
        site.catalog.connect()->execute("DELETE FROM zjsys WHERE lch = 4");
        // Document 4 is already gone from the table, so the four rows still shown prove that the
        // list was not reloaded.
        l.click(l.panel()->deleteSelected);
        QVERIFY(l.messages.shown.isEmpty());
        QCOMPARE(l.visibleRows(), 4);
        // Checked and answered No: nothing happens.
        l.click(l.panel()->rowBox[2]);
        // With 4 at the top, rows 2 and 3 stand for documents 3 and 2. They stay ticked after the
        // No and are used again below.
        l.click(l.panel()->rowBox[3]);
        l.messages.answers.enqueue(MessageBoxes::Answer::No);
        l.click(l.panel()->deleteSelected);
        QCOMPARE(l.messages.shown, QList<Message>{question(WithdrawSome)});
        QCOMPARE(l.visibleRows(), 4);
        QCOMPARE(site.flowNumbers(), (QList<int>{1, 2, 3}));
        // Yes, while the recipient opens one of them: that one stays with the recipient.
        l.messages.whileShown = [&site] {
            // Runs while the question is on screen, so document 2 turns read between the member's
            // choice and the deletion. The deletion must look at the flag again and not trust the
            // list.
            site.catalog.connect()->execute("UPDATE zjsys SET yd = 'y' WHERE lch = 2");
        };
        l.click(l.panel()->deleteSelected);
        QCOMPARE(site.flowNumbers(), (QList<int>{1, 2}));
        // Document 2 still exists but counts as read, so the outbox shows document 1 alone.
        QCOMPARE(l.label(), pageLabel(1, 1, 1));
    }

    void withdrawAll()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        // Document 5 is already read and so no longer the sender's to withdraw; number 30 runs the
        // other way and belongs to another outbox.
        for (int i = 1; i <= 17; ++i)
            QVERIFY(site.addDocument(i, "张三", "李四", i == 5 ? "y" : "n"));
        QVERIFY(site.addDocument(30, "李四", "张三"));
        List l(site, "张三", ListKind::Outbox);
        l.messages.answers.enqueue(MessageBoxes::Answer::No);
        l.click(l.panel()->clearAll);
        QCOMPARE(l.messages.shown, QList<Message>{question(WithdrawAll)});
        QCOMPARE(site.flowNumbers().size(), 18);
        l.click(l.panel()->clearAll);
        // Withdrawing goes past the visible page: 16 unread documents go, although a page shows
        // 15.
        QCOMPARE(site.flowNumbers(), (QList<int>{5, 30}));
        QCOMPARE(l.label(), pageLabel(0, 1, 0));
        // The question comes even for an empty outbox.
        l.click(l.panel()->clearAll);
        // One question for the No, one for the Yes and one for the empty outbox.
        QCOMPARE(l.messages.shown.size(), 3);
    }

    void purgeOnPageTwo_data() { test::addBackends(); }
    void purgeOnPageTwo()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        QVERIFY(site.addDocuments(20, "张三"));
        List l(site, "管理员", ListKind::All);
        // The administration list is for purging only: a click on a title or in the last column
        // neither opens a file nor shows a message.
        l.clickTitle(1); // opens nothing here
        l.click(l.panel()->last[1]);
        QVERIFY(l.shell.openedFiles.isEmpty());
        QVERIFY(l.messages.shown.isEmpty());
        l.click(l.panel()->next);
        // Page two holds documents 5 to 1, so these rows are 5, 3 and 1. Gaps between them show
        // that each ticked row is taken by its own number.
        for (const int row : {1, 3, 5})
            l.click(l.panel()->rowBox[row]);
        l.click(l.panel()->deleteSelected);
        QVERIFY(l.messages.shown.isEmpty());
        QCOMPARE(l.label(), pageLabel(17, 1, 2));
        // The stored page number must go back to 1 with the label, or the next page change would
        // start from the wrong place.
        QCOMPARE(l.main.lists().state().zjaaa, 1);
        for (const int gone : {5, 3, 1})
            QVERIFY(!site.flowNumbers().contains(gone));
        QCOMPARE(site.flowNumbers().size(), 17);
    }

    void readIconStandsUnderItsHeading_data()
    {
        QTest::addColumn<ListKind>("kind");
        QTest::addRow("outbox") << ListKind::Outbox;
        QTest::addRow("inbox") << ListKind::Inbox;
        QTest::addRow("administration") << ListKind::All;
    }
    void readIconStandsUnderItsHeading()
    {
        QFETCH(ListKind, kind);
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        // Sent by 张三 to 李四: in 张三's outbox, 李四's inbox and the administrator's list.
        QVERIFY(site.addDocument(1, "张三", "李四"));
        // The same document appears in each of the three lists, provided the right member opens
        // it.
        const QString member = kind == ListKind::Outbox  ? "张三"
                               : kind == ListKind::Inbox ? "李四"
                                                         : "管理员";
        List l(site, member, kind);
        ListPanel* p = l.panel();
        QVERIFY(p->icon[1]->isVisible());
        const QString header = p->header->text();
        const QFontMetrics metrics(p->header->font());
        // Finds where a heading begins and ends on screen by measuring the header text in front of
        // it in the header's own font. The header is one line of text padded with blanks, so a
        // change of font or spacing moves its headings.
        const auto span = [&](const QString& heading) {
            const int left = p->header->x() + metrics.horizontalAdvance(header.left(header.indexOf(heading)));
            return std::pair{left, left + metrics.horizontalAdvance(heading)};
        };
        const auto [readLeft, readRight] = span("已读");
        // The centre of the icon is compared, which leaves room for it to be narrower or wider
        // than the heading.
        const int iconCentre = p->icon[1]->geometry().center().x();
        QVERIFY2(
            iconCentre >= readLeft && iconCentre <= readRight,
            qPrintable(QString("icon at %1, heading %2..%3").arg(iconCentre).arg(readLeft).arg(readRight)));
        // The date shows whole and stays left of the read column.
        QLabel* date = p->date[1];
        QVERIFY(date->geometry().right() < p->icon[1]->x());
        // The text must fit the label's width, or the end of the time would be cut off.
        QVERIFY(date->fontMetrics().horizontalAdvance(date->text()) <= date->width());
        QVERIFY(date->x() > p->urgency[1]->x());
        // The administration list has no note column, so it has no such heading to measure.
        if (kind != ListKind::All)
            QVERIFY(p->last[1]->x() >= span("留言").first);
    }

    // ---- By keyboard ----

    void titleOpensByKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addRow("Enter") << int(Qt::Key_Return);
        QTest::addRow("Space") << int(Qt::Key_Space);
    }
    void titleOpensByKeys()
    {
        QFETCH(int, key);
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(site.addDocument(1, "张三", "李四"));
        QVERIFY(site.addDocument(2, "张三", "李四", "n", "请阅"));
        List l(site, "李四", ListKind::Inbox);
        // Focus and key presses reach a widget reliably only in the active window, so the test
        // waits for that first.
        QVERIFY(QTest::qWaitForWindowActive(&l.main));
        // Tab from the row's box reaches its title: the keys open it as a click does.
        l.panel()->rowBox[1]->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Tab passes over the other cells of the row, which have nothing to open.
        QCOMPARE(QApplication::focusWidget(), l.panel()->title[1]);
        QTest::keyClick(l.panel()->title[1], Qt::Key(key));
        QCOMPARE(l.shell.openedFiles, QStringList{QDir(site.folder()).filePath("2_文件2.txt")});
        QVERIFY(l.readIcon(1));
        // Row 1 is document 2, the newest, and opening it by key marks that one alone.
        QCOMPARE(site.flowNumbers(" WHERE yd = 'y'"), QList<int>{2});
        // Tab goes on to the note marker, which shows the note the same way.
        QTest::keyClick(l.panel()->title[1], Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), l.panel()->last[1]);
        QTest::keyClick(l.panel()->last[1], Qt::Key(key));
        QCOMPARE(l.messages.shown, (QList<Message>{{"请阅", "留言", MessageStyle::Information}}));
        // A row without a note has no marker to stop at; Down keeps to the titles' column.
        QCOMPARE(l.panel()->last[2]->focusPolicy(), Qt::NoFocus);
        l.panel()->title[1]->setFocus();
        QTest::keyClick(l.panel()->title[1], Qt::Key_Down);
        // Down moves one row and stays in the column the keyboard was in, so titles can be walked
        // through one after another.
        QCOMPARE(QApplication::focusWidget(), l.panel()->title[2]);
    }

    void aClickOpensOnRelease()
    {
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(site.addDocument(1, "张三", "李四"));
        List l(site, "李四", ListKind::Inbox);
        // Acting on release lets a member change their mind by dragging off the title before
        // letting go.
        CellLabel* title = l.panel()->title[1];
        // Pressed, dragged away and let go elsewhere: nothing opens, nothing is marked.
        QTest::mousePress(title, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(l.shell.openedFiles.isEmpty());
        // The point lies 40 pixels beyond the right edge, clearly outside the label.
        QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(title->width() + 40, 2));
        QVERIFY(l.shell.openedFiles.isEmpty());
        QCOMPARE(site.flowNumbers(" WHERE yd = 'y'"), QList<int>{});
        QVERIFY(!l.readIcon(1));
        // Pressed and released on it: opened.
        QTest::mousePress(title, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(l.shell.openedFiles.isEmpty());
        // A slip of one pixel between press and release is still a click.
        QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(l.shell.openedFiles.size(), 1);
    }

    void deleteKeyOnARow_data()
    {
        QTest::addColumn<ListKind>("kind");
        QTest::addColumn<QString>("member");
        // Only the outbox asks first, because deleting there takes a document away from somebody
        // who has not read it.
        QTest::addColumn<bool>("asks");
        QTest::addRow("inbox") << ListKind::Inbox << "李四" << false;
        QTest::addRow("outbox") << ListKind::Outbox << "张三" << true;
        QTest::addRow("administration") << ListKind::All << "管理员" << false;
    }
    void deleteKeyOnARow()
    {
        QFETCH(ListKind, kind);
        QFETCH(QString, member);
        QFETCH(bool, asks);
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        for (int lch = 1; lch <= 3; ++lch)
            QVERIFY(site.addDocument(lch, "张三", "李四"));
        List l(site, member, kind);
        QVERIFY(QTest::qWaitForWindowActive(&l.main));
        // The checked rows are not what Delete takes: only the row the keyboard stands on.
        l.click(l.panel()->rowBox[3]);
        QCOMPARE(l.lch(2), 2);
        const Message question{"发件箱中的文件收件人阅读后会自动删除,发件箱中的未读文件表示收件人还未阅读,"
                               "确定要删除选中的文件吗？ ",
                               "注意", MessageStyle::YesNo};
        if (asks) {
            l.messages.answers.enqueue(MessageBoxes::Answer::No);
            // The No is tried from the row's box and the Yes from its title, so the key is seen to
            // work from both cells.
            l.panel()->rowBox[2]->setFocus();
            QTest::keyClick(l.panel()->rowBox[2], Qt::Key_Delete);
            QCOMPARE(l.messages.shown, QList<Message>{question});
            QCOMPARE(site.flowNumbers(), (QList<int>{1, 2, 3}));
            l.messages.shown.clear();
        }
        // Titles in the administration list open nothing, so there the row's box takes the key.
        QWidget* on =
            kind == ListKind::All ? static_cast<QWidget*>(l.panel()->rowBox[2]) : l.panel()->title[2];
        on->setFocus();
        QTest::keyClick(on, Qt::Key_Delete);
        // With no answer waiting the outbox question passes as Yes; the other lists delete without
        // a message.
        QCOMPARE(l.messages.shown, asks ? QList<Message>{question} : QList<Message>{});
        QCOMPARE(site.flowNumbers(), (QList<int>{1, 3}));
        // Reloaded at page 1, the keyboard on the row that took the deleted one's place.
        QCOMPARE(l.label(), pageLabel(2, 1, 1));
        // The first part of the place is the row. It stays at 2, now showing document 1, so Delete
        // can be pressed again without finding the place anew.
        QVERIFY(l.panel()->placeOf(QApplication::focusWidget()).first == 2);
    }

    // ---- For a screen reader ----

    void listsReadAsTables_data()
    {
        QTest::addColumn<ListKind>("kind");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QStringList>("row");
        // The first cell of each row is the tick box, which reads out the document's title, so a
        // listener knows what is being ticked. The title therefore appears twice in a row's texts.
        QTest::addRow("inbox") << ListKind::Inbox << "李四"
                               << QStringList{"选中", "流程号",   "公文类型", "文件标题", "发件人",
                                              "缓急", "发件日期", "已读",     "留言"}
                               << QStringList{"2_文件2.txt",         "2",    "通知2",
                                              "2_文件2.txt",         "张三", "一般",
                                              "2026-12-01 08:02:00", "未读", "有"};
        QTest::addRow("outbox") << ListKind::Outbox << "张三"
                                << QStringList{"选中", "流程号",   "公文类型", "文件标题", "收件人",
                                               "缓急", "发件日期", "已读",     "留言"}
                                << QStringList{"2_文件2.txt",         "2",    "通知2",
                                               "2_文件2.txt",         "李四", "一般",
                                               "2026-12-01 08:02:00", "未读", "有"};
        QTest::addRow("administration")
            << ListKind::All << "管理员" << QStringList{"选中",   "流程号", "公文类型", "文件标题", "发件人",
                                                        "收件人", "缓急",   "发件日期", "已读"}
            << QStringList{"2_文件2.txt",         "2",   "通知2", "2_文件2.txt", "张三", "李四", "一般",
                           "2026-12-01 08:02:00", "未读"};
    }
    void listsReadAsTables()
    {
        QFETCH(ListKind, kind);
        QFETCH(QString, member);
        QFETCH(QStringList, headings);
        QFETCH(QStringList, row);
        TestSite site(Backend::Sqlite);
        QVERIFY(site.ready);
        QVERIFY(site.addDocument(1, "张三", "李四", "y"));
        QVERIFY(site.addDocument(2, "张三", "李四", "n", "请阅"));
        List l(site, member, kind);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(l.panel()->rows());
        QVERIFY(table);
        QCOMPARE(table->role(), QAccessible::Table);
        QAccessibleTableInterface* t = table->tableInterface();
        QVERIFY(t);
        // Document 1 is already read, so it counts in the inbox and the administration list alone.
        const int rows = kind == ListKind::Outbox ? 1 : 2; // a read document has left the outbox
        QCOMPARE(t->rowCount(), rows);
        QCOMPARE(t->columnCount(), headings.size());
        QStringList cells, described;
        // Compares names and headings cell by cell along the first row, the way a screen reader
        // walks through it.
        for (int c = 0; c < t->columnCount(); ++c) {
            described << t->columnDescription(c);
            QAccessibleInterface* cell = t->cellAt(0, c);
            QVERIFY(cell);
            cells << cell->text(QAccessible::Name);
            // Each cell knows its place and its heading.
            QAccessibleTableCellInterface* place = cell->tableCellInterface();
            QVERIFY(place);
            QCOMPARE(place->rowIndex(), 0);
            QCOMPARE(place->columnIndex(), c);
            QCOMPARE(place->columnHeaderCells().value(0)->text(QAccessible::Name), headings.at(c));
            QCOMPARE(cell->parent(), table);
        }
        QCOMPARE(described, headings);
        QCOMPARE(cells, row);
        QCOMPARE(t->cellAt(0, 0)->role(), QAccessible::CheckBox);
        QVERIFY(t->cellAt(0, 0)->state().checkable);
        QVERIFY(!t->cellAt(0, 0)->state().checked);
        // Toggled through the accessibility interface, the real box on the panel has to follow,
        // and the cell must report its new state.
        t->cellAt(0, 0)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(l.panel()->rowBox[1]->isChecked());
        QVERIFY(t->cellAt(0, 0)->state().checked);
        // Where the read document is listed, its icon is spoken as a word, since a picture says
        // nothing to a listener.
        if (rows == 2)
            QCOMPARE(t->cellAt(1, headings.indexOf("已读"))->text(QAccessible::Name), QString("已读"));
        // The table's children: the headings, then the cells row by row.
        QCOMPARE(table->childCount(), headings.size() * (1 + rows));
        // The headings take indexes 0 to 8, so the title in the first row, column 3, stands at 9 +
        // 3 = 12.
        QCOMPARE(table->indexOfChild(t->cellAt(0, 3)), headings.size() + 3);
        // Where a title opens its document, the screen reader can press it.
        QAccessibleInterface* title = t->cellAt(0, 3);
        const bool opens = kind != ListKind::All;
        // The press action is offered only where it does something, so the administration list's
        // titles do not announce one.
        QCOMPARE(title->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()),
                 opens);
        if (opens) {
            title->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QCOMPARE(l.shell.openedFiles.size(), 1);
        }
    }

    void readPicturesSharpAtTwiceTheScale_data()
    {
        QTest::addColumn<bool>("read");
        QTest::addRow("read") << true;
        QTest::addRow("unread") << false;
    }
    void readPicturesSharpAtTwiceTheScale()
    {
        QFETCH(bool, read);
        // The second argument is the scale: twice the pixels in each direction, while the size in
        // layout units stays 14 by 14.
        const QPixmap single = DocumentLists::drawPicture(read, 1);
        const QPixmap twice = DocumentLists::drawPicture(read, 2);
        QCOMPARE(single.size(), QSize(14, 14));
        QCOMPARE(twice.size(), QSize(28, 28));
        QCOMPARE(twice.deviceIndependentSize(), QSizeF(14, 14));
        // Drawn anew at the scale, not a 14 × 14 picture blown up.
        const QImage blownUp = single.toImage().scaled(28, 28, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // Fast scaling just repeats pixels, so an enlarged copy would be identical to this image.
        // Both are brought to one format first, because a mere difference in format could also
        // make them unequal.
        QVERIFY(twice.toImage().convertToFormat(blownUp.format()) != blownUp);
    }

    // More new documents than one marking statement lists on SQLite: all are announced at once,
    // all marked, none announced again, and the next one alone.
    void aTickAnnouncesManyAtOnce_data() { test::addBackends(); }
    void aTickAnnouncesManyAtOnce()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        QVERIFY(site.addDocuments(1203, "张三"));
        TestWindow w(site.run("张三"));
        // Calls the check directly instead of waiting for a timer, so each call is exactly one
        // tick.
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.size(), 1);
        QCOMPARE(w.messages.shown.last().text, QStringLiteral("你有 1203条新消息 ！ "));
        // zd holds 'n' until a document has been announced. One left behind here would be
        // announced again at the next tick.
        QCOMPARE(site.flowNumbers(" WHERE zd = 'n'"), QList<int>{});
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.size(), 1);
        auto db = site.catalog.connect();
        // Resets a single document from the middle, so the following tick must report one and not
        // the whole number again.
        QVERIFY(db->execute("UPDATE zjsys SET zd = 'n' WHERE lch = 600"));
        w.main.checkNewDocuments();
        QCOMPARE(w.messages.shown.size(), 2);
        QCOMPARE(w.messages.shown.last().text, QStringLiteral("你有 1条新消息 ！ "));
    }

    void roadOfOneDocument_data() { test::addBackends(); }
    void roadOfOneDocument()
    {
        VELK_FETCH_BACKEND();
        TestSite site(backend);
        QVERIFY(site.ready);
        // Two members' windows work on one site at the same time, so what one sends reaches the
        // other through the catalog alone.
        TestWindow sender(site.run("张三"));
        TestWindow recipient(site.run("李四"));
        recipient.trigger("gbls"); // put away to the tray

        const QString file = site.filePath("会议纪要.doc");
        // Keeps the hash of random content to compare with the file the recipient finally opens.
        const QByteArray hash = test::writeRandomFile(file, 300000, 9);
        QVERIFY(sender.trigger("fsgwls"));
        auto* combo = sender.find<QComboBox>("Combo2");
        // Matches on the beginning, so an entry may carry more text after the member's name.
        combo->setCurrentIndex(combo->findText("李四", Qt::MatchStartsWith));
        // The file dialog's answer has to be waiting before the button that asks for it is
        // clicked.
        sender.files.answers.enqueue(file);
        QTest::mouseClick(sender.find<QPushButton>("Command7"), Qt::LeftButton);
        QTest::mouseClick(sender.find<QPushButton>("Command5"), Qt::LeftButton);
        QCOMPARE(sender.messages.shown.last().text, QStringLiteral("发送成功 ！ "));
        sender.trigger("fjxls");
        QCOMPARE(sender.main.lists().panel(ListKind::Outbox)->count->text(), pageLabel(1, 1, 1));

        // Announcing a new document also brings the window back from the tray and puts the inbox
        // in front.
        recipient.main.checkNewDocuments();
        QCOMPARE(recipient.messages.shown,
                 (QList<Message>{{"你有 1条新消息 ！ ", "内部velk系统", MessageStyle::Information}}));
        QVERIFY(recipient.main.isVisible());
        QCOMPARE(recipient.visiblePanels(), QStringList{"Fsjx"});
        ListPanel* inbox = recipient.main.lists().panel(ListKind::Inbox);
        QCOMPARE(inbox->title[1]->text(), QStringLiteral("1_会议纪要.doc"));
        QTest::mouseClick(inbox->title[1], Qt::LeftButton);
        const QString opened = QDir(site.folder()).filePath("1_会议纪要.doc");
        QCOMPARE(recipient.shell.openedFiles, QStringList{opened});
        // Equal hashes show that the content survived sending, storing and saving unchanged.
        QCOMPARE(test::fileHash(opened), hash);

        // The recipient has opened the document, so on reloading the outbox is empty.
        sender.trigger("fjxls");
        QCOMPARE(sender.main.lists().panel(ListKind::Outbox)->count->text(), pageLabel(0, 1, 0));
        // A further tick stays silent, as the document was announced before and reading it does
        // not make it new.
        recipient.main.checkNewDocuments();
        QCOMPARE(recipient.messages.shown.size(), 1);
    }
};

// As with any Q_OBJECT class defined in a source file, the generated moc code must be compiled
// into this same unit, so its include follows here.
VELK_TEST_MAIN(TestLists)
#include "test_lists.moc"
