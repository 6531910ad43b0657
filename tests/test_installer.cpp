/*
 * Runs the installer window against a throwaway root folder and checks the files left behind, the
 * messages shown and the program launched. Setup fills one temporary directory with a distribution
 * and another with a nearly empty machine; Window joins an Installer for that layout to a
 * recording message box and a launcher that just notes paths. The window's load() does the copying
 * and reports whether it may go on, and a press on the button then adds the autostart entry and
 * starts the settings program. A test arranges files and layout first and builds its Window
 * afterwards, because the Installer is constructed from the layout at that moment.
 */
#include "tests/support/TestSupport.h"
#include "velkinst/InstallerWindow.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace velk;

namespace {

// These texts are matched against what the installer shows, so the blanks around the exclamation
// marks belong to the expectation.
const Message Done{"安装成功!", QString(), MessageStyle::Plain};
const Message Missing{"未找到程序或原程序正在运行，安装失败 ! ", "错误", MessageStyle::Stop};
const Message LibraryFailed{"安装未成功,可能无法运行 !", "错误", MessageStyle::Stop};

// Makes the parent folders first, so a test can plant a file anywhere under an empty root. Opening
// with WriteOnly truncates a file that is already there.
void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
}

// The marker stands for a file that cannot be opened, which keeps a missing file apart from an
// empty one in a failed comparison.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// QFile::permissions also reports the User bits, which describe the rights of the account running
// the test. Masking them out leaves three hex digits that depend on the file alone.
int mode(const QString& path)
{
    return int(QFile::permissions(path) &
               (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
}

// The digits from the left are owner, user, group and other, with read 4, write 2 and execute 1.
// The owner has 4+2+1 = 7, group and other 4+1 = 5, and the user digit is 0 because mode() drops
// it.
constexpr int Mode755 = 0x7055; // rwxr-xr-x in QFileDevice's owner, group and other bits
// Here the owner has 4+2 = 6 and group and other just read, 4: rw-r--r--.
constexpr int Mode644 = 0x6044;

// A distribution folder and an empty machine to install it on.
struct Setup
{
    // Leaving out a program lets a test see how far the installation gets before it misses that
    // file.
    explicit Setup(int libraries = 3, bool withVelk = true, bool withVelkcfg = true)
    {
        if (withVelk)
            write(dist.filePath("velk"), "client program");
        if (withVelkcfg)
            write(dist.filePath("velkcfg"), "settings program");
        // Made even for zero libraries, because QFile::copy creates no folders and the linker
        // cache test copies its own library in here.
        QDir().mkpath(dist.filePath("dll"));
        // Each library holds its own number, so libsupport1.so contains "1" and a copy can be told
        // from a file that was there before.
        for (int i = 0; i < libraries; ++i)
            write(dist.filePath(QStringLiteral("dll/libsupport%1.so").arg(i)), QByteArray::number(i));
        layout.root = root.path();
        // The desktop is set as a full path under the root, matching what at("/home/desktop") is
        // used for below.
        layout.desktop = root.filePath("home/desktop");
        // The user's desktop folder is the user's; the installer never makes it.
        QDir().mkpath(layout.desktop);
    }
    // Lets tests name paths as the installed machine would see them, such as /opt/velk, while the
    // files stay in the temporary root.
    QString at(const QString& absolute) const { return layout.path(absolute); }
    // Builds a new Installer from the layout as it is now; a layout changed later calls for a new
    // Window.
    Installer installer() const { return Installer(layout, dist.path()); }
    // Hidden files are listed too, so a leftover temporary file breaks an exact comparison.
    // Sorting by name gives the fixed order the expected lists are written in.
    QStringList files(const QString& absolute) const
    {
        return QDir(at(absolute)).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Snapshot of all entries below the root, used to prove that a refused installation changed
    // nothing or that a failed one left just certain folders.
    QStringList everything() const
    {
        QStringList all;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        // Cutting off the length of the root keeps the leading slash, so an entry reads
        // "/opt/velk".
        while (it.hasNext())
            all << it.next().mid(root.path().size());
        // QDirIterator promises no order, so two snapshots compare equal only after sorting.
        all.sort();
        return all;
    }

    // Both directories delete themselves with the Setup, so it has to outlive the Window that
    // works in them.
    QTemporaryDir dist;
    QTemporaryDir root;
    InstallLayout layout;
};

struct Window
{
    explicit Window(const Setup& s)
        : window(s.installer(), messages, [this](const QString& p) {
              // Notes the path and reports success without starting a process, so no real program
              // runs during the tests.
              launched << p;
              return true;
          })
    {
    }
    // The button is found by its object name; renaming it in the window makes findChild return
    // null here.
    void press() { QTest::mouseClick(window.findChild<QPushButton*>("Command1"), Qt::LeftButton); }

    // Members are constructed in this order and destroyed in reverse. The window is handed the
    // message boxes and a callback that writes to launched, so both must stand before it.
    test::RecordingMessageBoxes messages;
    QStringList launched;
    InstallerWindow window;
};

} // namespace

// Each private slot is one test, fed by the slot of the same name ending in _data where there is
// one. The tests build their own Setup and share no state, so they can run alone or in any order.
class TestInstaller final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks the window before load() has run, so nothing is installed here.
    void window()
    {
        Setup s;
        Window w(s);
        QCOMPARE(w.window.objectName(), QStringLiteral("frmMain"));
        QCOMPARE(w.window.windowTitle(), QStringLiteral("velkinst"));
        QCOMPARE(w.window.findChild<QPushButton*>("Command1")->text(), QStringLiteral("安装velk系统"));
        // A child of a hidden window is never visible, so the label's check means something only
        // once the window is shown.
        w.window.show();
        QVERIFY(!w.window.findChild<QLabel*>("Label1")->isVisible());
    }

    // Follows a complete run: load() installs everything except the autostart entry, and the press
    // adds that and launches the settings program.
    void wholeInstallation()
    {
        Setup s;
        Window w(s);
        QVERIFY(w.window.load());
        QVERIFY(w.messages.shown.isEmpty());
        QCOMPARE(read(s.at("/opt/velk/velk")), QByteArray("client program"));
        QCOMPARE(read(s.at("/opt/velk/velkcfg")), QByteArray("settings program"));
        QCOMPARE(mode(s.at("/opt/velk/velk")), Mode755);
        QCOMPARE(mode(s.at("/opt/velk/velkcfg")), Mode755);
        QVERIFY(
            read(s.at("/usr/share/desktop-directories/velk-system.directory")).contains("Name=内部velk系统"));
        QVERIFY(read(s.at("/etc/xdg/menus/applications-merged/velk-system.menu"))
                    .contains("<Name>内部velk系统</Name>"));
        // Two missing files would also compare equal; the check just above has already shown that
        // the second one exists.
        QCOMPARE(read(s.at("/etc/xdg/menus/xfce-applications-merged/velk-system.menu")),
                 read(s.at("/etc/xdg/menus/applications-merged/velk-system.menu")));
        // The entries name the icon; the theme holds it.
        QVERIFY(read(s.at("/usr/share/applications/velk.desktop")).contains("\nIcon=velk\n"));
        QCOMPARE(read(s.at("/usr/share/icons/hicolor/scalable/apps/velk.svg")), read(":/installer/velk.svg"));
        QVERIFY(read(s.at("/usr/share/applications/velk.desktop")).contains("Exec=/opt/velk/velk\n"));
        QVERIFY(read(s.at("/usr/share/applications/velkcfg.desktop")).contains("Exec=/opt/velk/velkcfg\n"));
        QVERIFY(read(s.at("/usr/share/applications/velk.desktop")).contains("Categories=X-Velk-System;"));
        QCOMPARE(mode(s.at("/usr/share/applications/velk.desktop")), Mode644);
        QCOMPARE(s.files("/home/desktop"),
                 (QStringList{"velk.desktop", "velkcfg.desktop", "内部velk系统.desktop"}));
        // The desktop's shortcut is the client's entry, shown under the group's name.
        QByteArray named = read(s.at("/usr/share/applications/velk.desktop"));
        // The line breaks on both sides limit the replacement to the whole Name line, leaving
        // lines such as Exec and Icon untouched.
        named.replace("\nName=velk\n", "\nName=内部velk系统\n");
        named.replace("\nName[zh_CN]=velk\n", "\nName[zh_CN]=内部velk系统\n");
        // Fails if neither name line was found, since the comparison below would then expect a
        // shortcut identical to the client's entry.
        QVERIFY(named != read(s.at("/usr/share/applications/velk.desktop")));
        QCOMPARE(read(s.at("/home/desktop/内部velk系统.desktop")), named);
        for (const QString& dir : s.layout.libraryDirs())
            QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name),
                     (QStringList{"libsupport0.so", "libsupport1.so", "libsupport2.so"}));
        // Loading alone must not register the client to start at login; that waits for the button.
        QVERIFY(!QFileInfo::exists(s.at("/etc/xdg/autostart/velk.desktop")));

        w.press();
        QCOMPARE(w.messages.shown, QList<Message>{Done});
        QCOMPARE(w.launched, QStringList{s.at("/opt/velk/velkcfg")});
        QVERIFY(read(s.at("/etc/xdg/autostart/velk.desktop")).contains("Exec=/opt/velk/velk\n"));
        QCOMPARE(mode(s.at("/etc/xdg/autostart/velk.desktop")), Mode644);
        // Pressing twice repeats the message but rewrites the same entry, so the folder still
        // holds one file.
        w.press();
        QCOMPARE(w.messages.shown.size(), 2);
        QCOMPARE(s.files("/etc/xdg/autostart"), QStringList{"velk.desktop"});
    }

    // The client is the first thing copied, so without it the run stops right after making its
    // folder.
    void missingClient()
    {
        Setup s(3, false, true);
        Window w(s);
        QVERIFY(!w.window.load());
        QCOMPARE(w.messages.shown, QList<Message>{Missing});
        // The home entries come from Setup itself; only /opt and /opt/velk are the installer's
        // doing.
        QCOMPARE(s.everything(), (QStringList{"/home", "/home/desktop", "/opt", "/opt/velk"}));
    }

    // Pins the order of work: client with its entries and shortcut, then the settings program,
    // then the libraries. What was installed before the failure stays; nothing is rolled back.
    void missingSettingsTool()
    {
        Setup s(3, true, false);
        Window w(s);
        QVERIFY(!w.window.load());
        QCOMPARE(w.messages.shown, QList<Message>{Missing});
        QVERIFY(QFileInfo::exists(s.at("/opt/velk/velk")));
        QVERIFY(QFileInfo::exists(s.at("/usr/share/applications/velk.desktop")));
        QVERIFY(QFileInfo::exists(s.at("/home/desktop/内部velk系统.desktop")));
        QVERIFY(!QFileInfo::exists(s.at("/usr/share/applications/velkcfg.desktop")));
        QVERIFY(!QFileInfo::exists(s.at("/usr/local/lib/libsupport0.so")));
    }

    // A machine where the Debian package holds the programs: apt replaces them, never the installer.
    void packagedInstallationIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("refused");
        // The third word of the status is the package's state. In this and the next two rows the
        // package's files are on the machine, so the installer must refuse.
        QTest::addRow("installed") << QByteArray("velk") << QByteArray("install ok installed") << true;
        QTest::addRow("unpacked") << QByteArray("velk") << QByteArray("install ok unpacked") << true;
        QTest::addRow("half-configured")
            << QByteArray("velk") << QByteArray("install ok half-configured") << true;
        // In this state dpkg keeps just the configuration files, so the programs are no longer the
        // package's and may be installed.
        QTest::addRow("removed, conffiles left")
            << QByteArray("velk") << QByteArray("deinstall ok config-files") << false;
        // The name has to match as a whole: velkadm begins with velk but is another package.
        QTest::addRow("only velkadm") << QByteArray("velkadm") << QByteArray("install ok installed") << false;
    }
    void packagedInstallationIsLeftAlone()
    {
        if (QStandardPaths::findExecutable("dpkg-query").isEmpty())
            QSKIP("no dpkg-query on this machine");
        QFETCH(QByteArray, package);
        QFETCH(QByteArray, status);
        QFETCH(bool, refused);
        Setup s;
        // The database lies under the temporary root, so the machine's real package list plays no
        // part. The empty line at the end closes the record.
        write(s.at("/var/lib/dpkg/status"),
              "Package: " + package + "\nStatus: " + status +
                  "\nVersion: 1.02\nArchitecture: amd64\nMaintainer: m <m@example.org>"
                  "\nDescription: d\n\n");
        write(s.at("/opt/velk/velk"), "packaged client");
        // Taken after the packaged files are planted and before the window loads, so any
        // difference is the installer's.
        const QStringList before = s.everything();
        Window w(s);
        QCOMPARE(w.window.load(), !refused);
        if (refused) {
            QCOMPARE(w.messages.shown, QList<Message>{Installer::packagedMessage()});
            QCOMPARE(read(s.at("/opt/velk/velk")), QByteArray("packaged client"));
            QCOMPARE(s.everything(), before);
        } else {
            QVERIFY(w.messages.shown.isEmpty());
            QCOMPARE(read(s.at("/opt/velk/velk")), QByteArray("client program"));
        }
    }

    // With no package record, a client already in place is simply overwritten.
    void replacesAnOlderInstallation()
    {
        Setup s;
        write(s.at("/opt/velk/velk"), "old client");
        Window w(s);
        QVERIFY(w.window.load());
        QCOMPARE(read(s.at("/opt/velk/velk")), QByteArray("client program"));
    }

    void atMost51Libraries()
    {
        // Sixty libraries are nine more than the limit, so the cut is certain to show.
        Setup s(60);
        Window w(s);
        QVERIFY(w.window.load());
        // Which 51 are taken depends on the directory's own order, so the expectation is read with
        // an unsorted listing instead of being built from names.
        const QStringList listed = QDir(s.dist.filePath("dll"))
                                       .entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted)
                                       .mid(0, 51);
        for (const QString& dir : s.layout.libraryDirs()) {
            // Both lists are sorted because only the set of copied files matters, not the order
            // the target folder returns them in.
            QStringList copied = QDir(dir).entryList(QDir::Files);
            QStringList expected = listed;
            copied.sort();
            expected.sort();
            QCOMPARE(copied, expected);
        }
    }

    // An existing library is kept folder by folder: the first folder keeps its own file while the
    // last still receives the copy.
    void librariesAlreadyThereStay()
    {
        Setup s;
        write(s.layout.libraryDirs().first() + "/libsupport1.so", "the machine's own");
        Window w(s);
        QVERIFY(w.window.load());
        QCOMPARE(read(s.layout.libraryDirs().first() + "/libsupport1.so"), QByteArray("the machine's own"));
        QCOMPARE(read(s.layout.libraryDirs().last() + "/libsupport1.so"), QByteArray("1"));
        QVERIFY(w.messages.shown.isEmpty());
    }

    void libraryFailureGoesOn()
    {
        Setup s;
        // A plain file at the folder's path makes the copy fail whatever account runs the test.
        // load() still returns true, as the programs themselves are installed.
        write(s.layout.libraryDirs().last(), "a file where the folder belongs");
        Window w(s);
        QVERIFY(w.window.load());
        QCOMPARE(w.messages.shown, QList<Message>{LibraryFailed});
        // The first library reached the first folder; nothing after the failure was copied.
        QCOMPARE(QDir(s.layout.libraryDirs().first()).entryList({"libsupport*"}, QDir::Files).size(), 1);
        w.press();
        QCOMPARE(w.messages.shown.last(), Done);
    }

    // The press checks for the settings program again: with it gone nothing is launched, yet the
    // autostart entry is written and success is reported.
    void settingsToolGoneBeforeThePress()
    {
        Setup s;
        Window w(s);
        QVERIFY(w.window.load());
        QVERIFY(QFile::remove(s.at("/opt/velk/velkcfg")));
        w.press();
        QVERIFY(w.launched.isEmpty());
        QVERIFY(QFileInfo::exists(s.at("/etc/xdg/autostart/velk.desktop")));
        QCOMPARE(w.messages.shown, QList<Message>{Done});
    }

    void noRightToCreateTheFolder()
    {
        Setup s;
        // A file in place of /opt blocks creating /opt/velk even for root, whom permission bits
        // would not stop.
        write(s.at("/opt"), "not a folder");
        Window w(s);
        QVERIFY(!w.window.load());
        QCOMPARE(w.messages.shown.size(), 1);
        QCOMPARE(w.messages.shown.first().style, MessageStyle::Stop);
        QCOMPARE(w.messages.shown.first().title, QStringLiteral("错误"));
        QVERIFY(w.messages.shown.first().text.contains("/opt/velk"));
        QCOMPARE(s.everything(), (QStringList{"/home", "/home/desktop", "/opt"}));
    }

    void autostartThatCannotBeWritten()
    {
        Setup s;
        // The same trick makes only the autostart step fail, so load() succeeds and the error
        // appears at the press.
        write(s.at("/etc/xdg/autostart"), "not a folder");
        Window w(s);
        QVERIFY(w.window.load());
        w.press();
        QCOMPARE(w.messages.shown.size(), 1);
        QCOMPARE(w.messages.shown.first().style, MessageStyle::Stop);
        QVERIFY(w.messages.shown.first() != Done);
        // The settings are still entered: the client can be started by hand until then.
        QCOMPARE(w.launched, QStringList{s.at("/opt/velk/velkcfg")});
    }

    void missingDesktopFolderIsNotMade()
    {
        Setup s;
        // Changed before the Window is built, so the installer sees a desktop folder that does not
        // exist.
        s.layout.desktop = s.root.filePath("home/someone/Desktop");
        Window w(s);
        QVERIFY(w.window.load());
        QVERIFY(w.messages.shown.isEmpty());
        QVERIFY(!QFileInfo::exists(s.at("/home/someone")));
        QVERIFY(QFileInfo::exists(s.at("/usr/share/applications/velk.desktop")));
        QVERIFY(QFileInfo::exists(s.at("/opt/velk/velkcfg")));
    }

    // Run as root for a user: what lands in the user's desktop folder is the user's.
    void desktopFilesBelongToTheFoldersOwner()
    {
        if (::geteuid() != 0)
            QSKIP("giving files to another account needs root");
        Setup s;
        // Gives the desktop folder an owner other than the root account running the test, so
        // inherited and default ownership can be told apart.
        QCOMPARE(::chown(QFile::encodeName(s.layout.desktop).constData(), 65534, 65534), 0);
        Window w(s);
        QVERIFY(w.window.load());
        for (const QString& name : s.files("/home/desktop")) {
            struct stat st
            {
            };
            // lstat describes the entry itself, so a symlink would show up here instead of its
            // target.
            QCOMPARE(::lstat(QFile::encodeName(s.at("/home/desktop/" + name)).constData(), &st), 0);
            QVERIFY(S_ISREG(st.st_mode));
            QCOMPARE(st.st_uid, uid_t(65534));
            QCOMPARE(st.st_gid, gid_t(65534));
            // The mask keeps the setuid, setgid and sticky bits, so 0644 also means that none of
            // them is set.
            QCOMPARE(int(st.st_mode & 07777), 0644);
        }
        // Without this count the loop above would pass on an empty folder.
        QCOMPARE(s.files("/home/desktop").size(), 3);
        struct stat program
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(s.at("/opt/velk/velk")).constData(), &program), 0);
        // The change of owner is confined to the desktop; programs stay with the account that
        // installs them.
        QCOMPARE(program.st_uid, ::geteuid());
    }

    // Symlinks at the names the installer writes, planted before it runs or raced into place while
    // it runs, are replaced, never written through nor given other rights.
    void symlinksAtTheTargetsAreNotFollowed_data()
    {
        QTest::addColumn<bool>("raced");
        QTest::addRow("planted") << false;
        QTest::addRow("raced") << true;
    }
    void symlinksAtTheTargetsAreNotFollowed()
    {
        QFETCH(bool, raced);
        Setup s;
        const QString secret = s.root.filePath("secret");
        write(secret, "root only");
        // Rights of 0600 make it visible if the installer applies its own 0644 or 0755 through a
        // link.
        QVERIFY(QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QStringList targets{s.at("/home/desktop/velk.desktop"),
                                  s.at("/home/desktop/内部velk系统.desktop"),
                                  s.at("/usr/share/applications/velk.desktop"), s.at("/opt/velk/velkcfg")};
        // A link can be planted only in a folder that exists, so the installer's target folders
        // are made beforehand.
        QDir().mkpath(s.at("/usr/share/applications"));
        QDir().mkpath(s.at("/opt/velk"));
        // Shared with the racing thread, hence atomic; it is the only signal that ends its loop.
        std::atomic<bool> stop{false};
        std::thread racer;
        if (raced) {
            racer = std::thread([&] {
                while (!stop.load())
                    for (const QString& t : targets) {
                        const QByteArray path = QFile::encodeName(t);
                        ::unlink(path.constData());
                        // The installer may have put its file there first: then this round races nothing.
                        if (::symlink(QFile::encodeName(secret).constData(), path.constData()) != 0)
                            continue;
                    }
            });
        } else {
            for (const QString& t : targets)
                QVERIFY(QFile::link(secret, t));
        }
        // A race needs many tries to hit the gap between two steps, while a planted link needs
        // one. The result of load() is not checked, as the thread may spoil any single round.
        for (int round = 0; round < (raced ? 40 : 1); ++round) {
            Window w(s);
            w.window.load();
        }
        // The thread has to end before the results are read, and it must be joined before the
        // locals it captures go out of scope.
        stop = true;
        if (racer.joinable())
            racer.join();
        QCOMPARE(read(secret), QByteArray("root only"));
        QCOMPARE(mode(secret), int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // In the raced case the thread may have placed the last link after the installer finished,
        // so a link there proves nothing.
        if (!raced)
            for (const QString& t : targets)
                QVERIFY2(!QFileInfo(t).isSymLink(), qPrintable(t));
        // Temporary files with this prefix must not be left on the desktop, not even after a
        // disturbed round.
        QCOMPARE(QDir(s.at("/home/desktop")).entryList({".velkinst-*"}, QDir::Hidden | QDir::Files),
                 QStringList());
    }

    // Libraries copied into the linker's folders reach its cache.
    void librariesReachTheLinkersCache()
    {
        if (::geteuid() != 0)
            QSKIP("the linker's cache of another root needs root");
        // Resolves the link to the real library file and gives an empty string when there is none,
        // which leads to the skip.
        const QString library =
            QFileInfo(QStringLiteral("/usr/lib/x86_64-linux-gnu/libz.so.1")).canonicalFilePath();
        if (library.isEmpty())
            QSKIP("no zlib to copy");
        // No sample libraries: they are plain text, and only the real one copied in next matters
        // to the linker.
        Setup s(0);
        QVERIFY(QFile::copy(library, s.dist.filePath("dll/libz.so.1")));
        // The linker configuration of the test root names the folders ldconfig is to scan there.
        write(s.at("/etc/ld.so.conf"), "/usr/local/lib\n/usr/local/lib/x86_64-linux-gnu\n");
        Window w(s);
        QVERIFY(w.window.load());
        QProcess cache;
        // Prints the cache file of the test root instead of the machine's own.
        cache.start(QStringLiteral("/sbin/ldconfig"),
                    {QStringLiteral("-p"), QStringLiteral("-C"), s.at("/etc/ld.so.cache")});
        QVERIFY(cache.waitForFinished(30000));
        const QByteArray listed = cache.readAllStandardOutput();
        QVERIFY2(listed.contains("libz.so.1") && listed.contains("/usr/local/lib/libz.so.1"),
                 listed.constData());
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its generated
// moc code is included right after.
VELK_TEST_MAIN(TestInstaller)
#include "test_installer.moc"
