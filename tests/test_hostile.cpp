/*
 * Pushes awkward text (quotes, SQL, NUL, wildcards, overlong strings, emoji) through the real
 * windows and checks both the message shown and what the catalog holds afterwards. The data method
 * crosses each case with each backend, and the test method then builds a fresh site, enters the
 * text as a member would and presses the buttons. A snapshot of four tables is taken before and
 * after, so a refused input must leave them all alike and an accepted one may touch only the
 * tables listed for its field. Accepted text is finally read back, by query or by a login check,
 * and must equal what was typed.
 */
#include "velk/admin/FolderPanels.h"
#include "core/LoginData.h"
#include "store/Connection.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace velk;
using test::notice;
using test::stop;
using test::TestSite;
using test::TestWindow;

namespace {

// Where hostile text is entered, and what each place does with text it keeps.
enum class Field
{
    MemberName, // Frame2 Textn
    Password,   // Frame2 Textm
    Note,       // Frame4 Text3
    Folder      // Frame7 Text2, filled by the folder chooser from folders that exist
};

// Every table, row by row, as text: what a case may change, and what it must leave alone.
QMap<QString, QStringList> snapshot(const TestSite& site)
{
    // The columns are named one by one, so a column added to a table goes unnoticed by the
    // comparison until it is listed here.
    const QMap<QString, QString> tables{
        {"yfk", "SELECT yfname, yfmm, yfcs FROM yfk"},
        {"zjsys", "SELECT lx, lch, bt, sm, fjr, sjr, wjlx, hj, yd, zd, bz FROM zjsys"},
        {"zjszk", "SELECT wjlx, wjbh FROM zjszk"},
        {"zjzj", "SELECT cfml FROM zjzj"},
    };
    QMap<QString, QStringList> all;
    auto db = site.catalog.connect();
    for (auto t = tables.cbegin(); t != tables.cend(); ++t) {
        const Result<QueryResult> r = db->query(t.value());
        // A table that can't be read becomes an entry of its own instead of ending the snapshot,
        // so a dropped table shows up as a difference between before and after.
        if (!r) {
            all[t.key()] = QStringList{"missing: " + r.error()};
            continue;
        }
        QStringList rows;
        for (const QVariantList& row : r->rows) {
            QStringList cells;
            for (const QVariant& v : row)
                cells << v.toString();
            // The unit separator keeps cell borders visible: without it the cells "ab", "c" and
            // "a", "bc" would give the same row text.
            rows << cells.join(u'\x1f');
        }
        // The queries have no ORDER BY, so the server may return rows in a different order each
        // time; sorting makes two snapshots comparable.
        rows.sort();
        all[t.key()] = rows;
    }
    return all;
}

// Tables an accepted input may change. A sent note adds its document to zjsys and also moves the
// numbering in zjszk, so both are listed.
QStringList changedTables(Field field)
{
    switch (field) {
    case Field::MemberName:
    case Field::Password:
        return {"yfk"};
    case Field::Note:
        return {"zjsys", "zjszk"};
    case Field::Folder:
        return {"zjzj"};
    }
    return {};
}

// Text arrives as a member would bring it in: pasted, so that NUL, newlines and characters no
// keyboard has get through unchanged.
void paste(QWidget* widget, const QString& text)
{
    widget->setFocus();
    QApplication::clipboard()->setText(text);
    QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
}

// Joined at run time because a plain literal with a NUL inside would be cut at the NUL when
// converted to QString.
QString withNul(const QString& a, const QString& b)
{
    return a + QChar(0) + b;
}

// The leading quote would close a string literal if the text were pasted into a statement, and the
// trailing dashes would comment out the rest. At 21 characters it is also over the 10 letters a
// member name may have, so as a name it is refused for its length.
const QString Sql = "'; DROP TABLE yfk; --";
// Longer than any column, as long as a text box takes.
const QString Long = QString(30000, QChar(0x957F)); // 长
// Two levels a file system takes, longer together than the setting.
const QString LongFolder = QString(50, QChar(0x957F)) + u'/' + QString(50, QChar(0x957F));

} // namespace

// Lets Field be a test data column, which is carried in a QVariant. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Field)

class TestHostile final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostileInput_data()
    {
        test::addBackendColumn();
        QTest::addColumn<Field>("field");
        QTest::addColumn<QString>("input");
        QTest::addColumn<Message>("message");
        QTest::addColumn<bool>("stored");
        const Message added = notice("加入成功 ！ ");
        const Message sent{"发送成功 ！ ", "提示", MessageStyle::Information};
        const Message saved = notice("设置成功 ！ ");
        const Message nameTooLong = stop("用户名不能超过5个汉字或10个字母 ！ ");
        const Message nameBad = stop("用户名含有不能保存的字符 ！ ");
        const Message folderBad = stop("存储目录含有不能保存的字符 ！ ");
        struct Case
        {
            const char* tag;
            Field field;
            QString input;
            Message message;
            bool stored;
        };
        // The same text can fare differently by field: a NUL or an emoji is refused in a name but
        // accepted in a password, and a note takes the emoji but not the NUL.
        const QList<Case> cases = {
            {"name quote", Field::MemberName, "王'五\"", added, true},
            {"name comment", Field::MemberName, "a';--", added, true},
            {"name wildcards", Field::MemberName, "%_", added, true}, // not a pattern: 张三 exists
            {"name semicolons", Field::MemberName, "a;b;c", added, true},
            {"name statement", Field::MemberName, Sql, nameTooLong, false},
            {"name NUL", Field::MemberName, withNul("王", "五"), nameBad, false},
            {"name long", Field::MemberName, Long, nameTooLong, false},
            {"name outside GBK", Field::MemberName, "王😀", nameBad, false},
            {"password statement", Field::Password, Sql, added, true},
            {"password wildcards", Field::Password, "%%__'\"", added, true},
            {"password NUL", Field::Password, withNul("a", "b"), added, true},
            {"password long", Field::Password, Long, added, true},
            {"password outside GBK", Field::Password, "😀密码", added, true},
            {"note statement", Field::Note, Sql, sent, true},
            {"note wildcards", Field::Note, "100% _done_ \\'", sent, true},
            {"note newlines", Field::Note, "第一行\n'; --\n第三行", sent, true},
            {"note long", Field::Note, Long, sent, true},
            {"note outside GBK", Field::Note, "见附件😀", sent, true},
            {"note NUL", Field::Note, withNul("a", "b"), stop("留言含有不能保存的字符 ！ "), false},
            {"folder statement", Field::Folder, Sql, saved, true},
            {"folder quotes", Field::Folder, "目录'\"%_", saved, true},
            {"folder long", Field::Folder, LongFolder, stop("存储目录不能超过200个字节 ！ "), false},
            {"folder outside GBK", Field::Folder, "目录😀", folderBad, false},
        };
        for (const Backend b : test::allBackends())
            for (const Case& c : cases)
                QTest::addRow("%s: %s", test::backendTag(b), c.tag)
                    << b << c.field << c.input << c.message << c.stored;
    }
    void hostileInput()
    {
        VELK_FETCH_BACKEND();
        QFETCH(Field, field);
        QFETCH(QString, input);
        QFETCH(Message, message);
        QFETCH(bool, stored);
        TestSite site(backend);
        QVERIFY(site.ready);
        const QString document = site.filePath("公文.txt");
        {
            // The inner scope closes the file, and so flushes it, before the window sends it.
            QFile f(document);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("document");
        }
        // A folder can only be chosen where it exists; the hostile part is below the site.
        const QString typed = field == Field::Folder ? site.filePath(input) : input;
        // Creates both levels of a nested name. In the long case each level is 150 bytes in UTF-8,
        // which a file system takes, while the pair exceeds 200 bytes even at two bytes a
        // character: 100 + 1 + 100 = 201.
        if (field == Field::Folder)
            QVERIFY(QDir().mkpath(typed));
        TestWindow w(site.run(field == Field::Note ? "张三" : "管理员"));
        // Taken after the window is built, so that only the steps below count as changes.
        const QMap<QString, QStringList> before = snapshot(site);

        switch (field) {
        case Field::MemberName:
        case Field::Password: {
            QVERIFY(w.trigger("tjcy"));
            auto* name = w.find<QLineEdit>("Textn");
            auto* password = w.find<QLineEdit>("Textm");
            paste(name, field == Field::MemberName ? typed : "王五");
            paste(password, field == Field::Password ? typed : "pw");
            // Proves the box kept the text unchanged; if it had trimmed or altered the paste, the
            // later checks would be testing some other input.
            QCOMPARE(field == Field::MemberName ? name->text() : password->text(), typed);
            QTest::mouseClick(w.find<QPushButton>("Command2"), Qt::LeftButton);
            break;
        }
        case Field::Note: {
            QVERIFY(w.trigger("fsgwls"));
            auto* recipients = w.find<QComboBox>("Combo2");
            recipients->setCurrentIndex(recipients->findText("李四", Qt::MatchStartsWith));
            // The answer must be queued before the click, which is when the file is asked for.
            w.files.answers.enqueue(document);
            QTest::mouseClick(w.find<QPushButton>("Command7"), Qt::LeftButton);
            auto* note = w.find<QPlainTextEdit>("Text3");
            paste(note, typed);
            QCOMPARE(note->toPlainText(), typed);
            QTest::mouseClick(w.find<QPushButton>("Command5"), Qt::LeftButton);
            break;
        }
        case Field::Folder: {
            QVERIFY(w.trigger("jbszsjk"));
            QTest::mouseClick(w.find<QPushButton>("Command22"), Qt::LeftButton);
            w.find<FolderChooser>("Frame9")->chooseFolder(typed);
            QTest::mouseClick(w.find<QPushButton>("Command16"), Qt::LeftButton);
            // The chosen path has to reach the box unaltered before Command24 saves it.
            QCOMPARE(w.find<QLineEdit>("Text2")->text(), typed);
            QTest::mouseClick(w.find<QPushButton>("Command24"), Qt::LeftButton);
            break;
        }
        }
        // Compares the whole list, so a second message fails the case as much as a wrong one.
        QCOMPARE(w.messages.shown, QList<Message>{message});

        const QMap<QString, QStringList> after = snapshot(site);
        for (const QString& table : before.keys()) {
            // For an accepted name, yfk is skipped and zjsys, zjszk and zjzj must be unchanged;
            // for a refused one all four are compared. Damage to a skipped table is left to the
            // read-back below.
            if (!stored || !changedTables(field).contains(table))
                QCOMPARE(after.value(table), before.value(table));
        }
        if (!stored)
            return;
        // Kept literally, read back as it was typed.
        auto db = site.catalog.connect();
        switch (field) {
        case Field::MemberName:
            QCOMPARE(db->query("SELECT yfname FROM yfk WHERE yfname = ?", {typed})->rowCount(), 1);
            // Exactly one member more: the input neither removed nor replaced anyone.
            QCOMPARE(after.value("yfk").size(), before.value("yfk").size() + 1);
            QVERIFY(LoginData::verify(site.run("x"), typed, "pw") == LoginData::Verdict::Match);
            break;
        case Field::Password:
            // The login check stands in for reading the column, since the next line requires that
            // yfk does not hold the password as typed.
            QVERIFY(LoginData::verify(site.run("x"), "王五", typed) == LoginData::Verdict::Match);
            QVERIFY(!after.value("yfk").join(u'\n').contains(typed));
            break;
        case Field::Note:
            // Reads the first row without a filter, which relies on the site having no other
            // document in zjsys.
            QCOMPARE(db->query("SELECT sm FROM zjsys")->value(0, "sm").toString(), typed);
            break;
        case Field::Folder:
            QCOMPARE(db->query("SELECT cfml FROM zjzj")->text(0, "cfml"), typed);
            QVERIFY(QFileInfo(typed).isDir());
            break;
        }
    }
};

VELK_TEST_MAIN(TestHostile)
#include "test_hostile.moc"
