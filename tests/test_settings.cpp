/*
 * Checks how connection settings survive a trip through the settings file, how passwords are
 * sealed or hashed, how wide a text is in the database, and how settings turn into PostgreSQL
 * connection parameters. The settings tests share one file on disk: it is deleted before each test
 * and each data row, then filled either by SettingsKey::write() or by planting a single raw value,
 * and read back with SettingsKey::read(). The key that seals the password is a separate file that
 * stays between tests. The hash, width and parameter tests touch no file and compare return values
 * alone. Functions ending in _data supply the rows for the test of the same name.
 */
#include "base/ConnectionSettings.h"
#include "base/DbText.h"
#include "base/PasswordHash.h"
#include "base/ProtectedPassword.h"
#include "store/PgConnection.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <sodium.h>
#include <sys/stat.h>

using namespace velk;

class TestSettings final : public QObject
{
    Q_OBJECT

private:
    // Deletes the settings file but not the key that seals passwords. The result of remove() is
    // ignored because a file that is not there is the state wanted.
    static void removeKey() { QFile::remove(SettingsKey::filePath()); }

    // Plants one value without going through SettingsKey::write(), so it is neither trimmed nor
    // sealed on the way in. Other values already in the file stay, which lets a test spoil one
    // field of a complete record. The QSettings object writes to disk when it goes out of scope,
    // so the value is there for the next read().
    static void writeRaw(const QString& name, const QVariant& value)
    {
        QDir().mkpath(QFileInfo(SettingsKey::filePath()).absolutePath());
        QSettings key(SettingsKey::filePath(), QSettings::IniFormat);
        key.setValue(name, value);
    }

private Q_SLOTS:
    // QtTest calls this before each test function and each data row, so no row sees the settings
    // of the one before.
    void init() { removeKey(); }

    void missingKeyReadsEmpty()
    {
        // Makes sure the file really is absent; otherwise the next check could be reading
        // leftovers.
        QVERIFY(!QFileInfo::exists(SettingsKey::filePath()));
        QCOMPARE(SettingsKey::read(), ConnectionSettings());
    }

    void textValueRules_data()
    {
        // A QVariant column lets a row store either a string or raw bytes, since both forms have
        // to be read.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addRow("plain") << QVariant(QStringLiteral("dbhost")) << QStringLiteral("dbhost");
        // Only the outer blanks go; the one between the words stays.
        QTest::addRow("blanks around")
            << QVariant(QStringLiteral("  db host  ")) << QStringLiteral("db host");
        QTest::addRow("single blank") << QVariant(QStringLiteral(" ")) << QString();
        QTest::addRow("empty") << QVariant(QString()) << QString();
        // The length is passed explicitly because a QByteArray built from a bare literal would end
        // at the NUL itself.
        QTest::addRow("NUL inside") << QVariant(QByteArray("srv\0tail", 8)) << QStringLiteral("srv");
        // This row fixes the order: cut at the NUL first, giving " srv ", then trim. Trimming
        // first would leave a blank after "srv".
        QTest::addRow("NUL then blank") << QVariant(QByteArray(" srv \0more", 10)) << QStringLiteral("srv");
        QTest::addRow("terminating NUL") << QVariant(QByteArray("srv\0", 4)) << QStringLiteral("srv");
        // The limit itself: 100 bytes pass whole, while the next row loses the three bytes beyond.
        QTest::addRow("100 bytes kept") << QVariant(QByteArray(100, 'a')) << QString(100, QLatin1Char('a'));
        QTest::addRow("cut after 100 bytes")
            << QVariant(QByteArray(100, 'a') + "bcd") << QString(100, QLatin1Char('a'));
        // The NUL sits at offset 101, past the limit, so the length cut alone decides the result.
        QTest::addRow("NUL after 100 bytes")
            << QVariant(QByteArray(101, 'a') + QByteArray("\0x", 2)) << QString(100, QLatin1Char('a'));
        // 33 Chinese characters are 99 bytes; the 34th is cut in half at byte 100 and dropped whole.
        QTest::addRow("cut inside a character")
            << QVariant(QString(34, QChar(0x4E2D))) << QString(33, QChar(0x4E2D));
    }

    void textValueRules()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        // Server and login obey the same rules, so each row runs once for each. The field not
        // written must stay empty, which would expose a mix-up of the two names.
        for (const QString& name : {QStringLiteral("sql"), QStringLiteral("sa")}) {
            // init() runs once per row, not once per pass. Without this the second pass would
            // still find the "sql" value of the first, and the check for an empty s.ss would fail.
            removeKey();
            writeRaw(name, stored);
            const ConnectionSettings s = SettingsKey::read();
            QCOMPARE(name == QLatin1String("sql") ? s.ss : s.cc, expected);
            QCOMPARE(name == QLatin1String("sql") ? s.cc : s.ss, QString());
        }
    }

    void missingValuesReadEmpty()
    {
        // A file with one value out of three is still read field by field: the login arrives, and
        // the absent server and password become empty strings.
        writeRaw(QStringLiteral("sa"), QStringLiteral("login"));
        const ConnectionSettings s = SettingsKey::read();
        QCOMPARE(s.ss, QString());
        QCOMPARE(s.cc, QStringLiteral("login"));
        QCOMPARE(s.mm, QString());
    }

    void writeTrimsAndRoundTrips()
    {
        // Each field carries outer blanks, and the password an inner one that must survive. The
        // login is not ASCII, so the round trip also covers the text encoding.
        QVERIFY(SettingsKey::write(
            {QStringLiteral(" host:5432 "), QStringLiteral(" 登录 "), QStringLiteral("  p w  ")}));
        QCOMPARE(SettingsKey::read(), (ConnectionSettings{QStringLiteral("host:5432"), QStringLiteral("登录"),
                                                          QStringLiteral("p w")}));
    }

    void passwordNeverInTheClear()
    {
        const QString secret = QStringLiteral("Very-Secret-Pa55");
        QVERIFY(SettingsKey::write({QStringLiteral("h"), QStringLiteral("u"), secret}));
        QFile file(SettingsKey::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // The raw bytes are searched, not the parsed values, so the password would be found
        // wherever it stood in the file. Base64 and hex are tried too, because an encoding alone
        // would hide nothing.
        QVERIFY(!content.contains(secret.toUtf8()));
        QVERIFY(!content.contains(secret.toUtf8().toBase64()));
        QVERIFY(!content.contains(secret.toUtf8().toHex()));
        // Each save seals afresh: the same password does not give the same stored bytes twice.
        const QByteArray first = QSettings(SettingsKey::filePath(), QSettings::IniFormat)
                                     .value(QStringLiteral("mm"))
                                     .toByteArray();
        QVERIFY(SettingsKey::write({QStringLiteral("h"), QStringLiteral("u"), secret}));
        const QByteArray second = QSettings(SettingsKey::filePath(), QSettings::IniFormat)
                                      .value(QStringLiteral("mm"))
                                      .toByteArray();
        QVERIFY(first != second);
        // Different bytes must still open to the same password.
        QCOMPARE(SettingsKey::read().mm, secret);
    }

    void passwordInNoFileOfTheUser()
    {
        // The punctuation and the blank are characters that an INI file or a connection string
        // treats specially, so the read below also shows that they come back unchanged.
        const QByteArray secret("Zq-7;=' pass");
        QVERIFY(SettingsKey::write({QStringLiteral("h"), QStringLiteral("u"), QString::fromUtf8(secret)}));
        QCOMPARE(SettingsKey::read().mm, QString::fromUtf8(secret));
        const QStringList roots = {qEnvironmentVariable("XDG_CONFIG_HOME"),
                                   qEnvironmentVariable("XDG_RUNTIME_DIR")};
        int files = 0;
        for (const QString& root : roots) {
            // QDir::Hidden is needed because names starting with a dot are otherwise skipped, and
            // a leak there would go unnoticed.
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QByteArray content = f.readAll();
                QVERIFY2(!content.contains(secret) && !content.contains(secret.toBase64()) &&
                             !content.contains(secret.toHex()),
                         qPrintable(f.fileName()));
                ++files;
            }
        }
        // Without a minimum count the loop would also pass when it found no file at all.
        QVERIFY(files >= 2); // the settings and the key at least
        // The environment is searched as well, since child processes inherit it. Splitting at line
        // breaks cannot hide the password, which contains none.
        for (const QByteArray& variable : QProcess::systemEnvironment().join('\n').toUtf8().split('\n'))
            QVERIFY(!variable.contains(secret));
    }

    void settingsCopiedToAnotherAccount()
    {
        QVERIFY(SettingsKey::write({QStringLiteral("db"), QStringLiteral("sa"), QStringLiteral("secret")}));
        // Another account: its own config folder, hence its own key, and a copy of this settings file.
        QTemporaryDir other;
        const QByteArray mine = qgetenv("XDG_CONFIG_HOME");
        // The copy has to come before the variable changes, because filePath() is asked here for
        // the original file.
        QVERIFY(QFile::copy(SettingsKey::filePath(), other.filePath(QStringLiteral("tolbernsys.conf"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(other.path()));
        const ConnectionSettings seen = SettingsKey::read();
        // Put back before the first check: a failing QCOMPARE leaves the function at once, and
        // later tests would then look for their settings in a temporary folder that no longer
        // exists.
        qputenv("XDG_CONFIG_HOME", mine);
        QCOMPARE(seen.ss, QStringLiteral("db"));
        // The server is stored readably and travels with the file; the password needs the key left
        // behind in the first account, so it reads as empty instead of failing the whole read.
        QCOMPARE(seen.mm, QString());
        QCOMPARE(SettingsKey::read().mm, QStringLiteral("secret"));
    }

    void keyFileIsPrivate()
    {
        // Saving a password needs the key, so after this call the key file and its folder exist.
        QVERIFY(SettingsKey::write({QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p")}));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(ProtectedPassword::keyFilePath()).constData(), &st), 0);
        // The mask strips the file type bits from st_mode and leaves the permissions: 0600 is read
        // and write for the owner alone. The folder below needs 0700, as its owner must also be
        // able to enter it.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(
            ::stat(QFile::encodeName(QFileInfo(ProtectedPassword::keyFilePath()).absolutePath()).constData(),
                   &st),
            0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    // The settings file holds the sealed password: its owner's alone, whatever the umask, a file
    // made readable by others before included.
    void settingsFileIsPrivate()
    {
        // With this umask a file created with mode 0666 would end up as 0644, so finding 0600
        // below shows that the mode does not come from the umask.
        const mode_t before = ::umask(022);
        QVERIFY(SettingsKey::write({QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p")}));
        struct stat st
        {
        };
        const QByteArray path = QFile::encodeName(SettingsKey::filePath());
        QCOMPARE(::stat(path.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // Opens the existing file to everyone. The second write() must narrow it again, not merely
        // keep the mode it finds.
        QVERIFY(::chmod(path.constData(), 0644) == 0);
        QVERIFY(SettingsKey::write({QStringLiteral("h2"), QStringLiteral("u"), QStringLiteral("p")}));
        ::umask(before);
        QCOMPARE(::stat(path.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // The new server name shows that the second save really replaced the contents and did not
        // just change the mode.
        QCOMPARE(SettingsKey::read(), (ConnectionSettings{"h2", "u", "p"}));
    }

    void keyFileReadableByOthersIsNotTrusted()
    {
        QVERIFY(SettingsKey::write({QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p")}));
        // Turns 0600 into 0604. One read bit for others is enough for the key to be refused, and
        // the password then reads as empty.
        QFile::setPermissions(ProtectedPassword::keyFilePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        QCOMPARE(SettingsKey::read().mm, QString());
        QFile::setPermissions(ProtectedPassword::keyFilePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The same stored password opens again once the mode is back, so the refusal replaced
        // neither the key nor the settings.
        QCOMPARE(SettingsKey::read().mm, QStringLiteral("p"));
    }

    void unreadablePasswordReadsEmpty_data()
    {
        QTest::addColumn<QByteArray>("mm");
        // Sealed the same way, but under a key that is not this user's.
        unsigned char otherKey[crypto_secretbox_KEYBYTES];
        randombytes_buf(otherKey, sizeof otherKey);
        const QByteArray plain("secret");
        // Room for one leading byte, the nonce, the authentication tag and the text: 1 + 24 + 16 +
        // 6 = 47 bytes.
        QByteArray foreign(1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
        auto* out = reinterpret_cast<unsigned char*>(foreign.data());
        out[0] = 1;
        randombytes_buf(out + 1, crypto_secretbox_NONCEBYTES);
        // Writes the tag and then the encrypted text right behind the nonce, so it fills the
        // remaining 16 + 6 = 22 bytes exactly.
        crypto_secretbox_easy(out + 1 + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out + 1,
                              otherKey);
        QTest::addRow("another user's key") << foreign;
        QTest::addRow("plain text") << QByteArray("secret");
        QTest::addRow("empty") << QByteArray();
        // 20 bytes end inside the nonce, so the reader has to check the length before it takes the
        // value apart.
        QTest::addRow("truncated") << foreign.left(20);
    }

    void unreadablePasswordReadsEmpty()
    {
        QFETCH(QByteArray, mm);
        // This user's key exists, so only the value itself is at fault.
        QVERIFY(SettingsKey::write({QStringLiteral("srv"), QStringLiteral("u"), QStringLiteral("mine")}));
        // Replaces the sealed password only; server and login from the write above stay in place.
        writeRaw(QStringLiteral("mm"), mm);
        const ConnectionSettings s = SettingsKey::read();
        QCOMPARE(s.mm, QString());
        // A password that cannot be opened must not cost the user the other fields.
        QCOMPARE(s.ss, QStringLiteral("srv"));
    }

    void tamperedPasswordReadsEmpty()
    {
        QVERIFY(SettingsKey::write({QStringLiteral("srv"), QStringLiteral("u"), QStringLiteral("mine")}));
        QByteArray mm = QSettings(SettingsKey::filePath(), QSettings::IniFormat)
                            .value(QStringLiteral("mm"))
                            .toByteArray();
        // Flips one bit and keeps the length, so a length check cannot notice it; the
        // authentication tag has to.
        mm[mm.size() - 1] = char(mm.at(mm.size() - 1) ^ 1);
        writeRaw(QStringLiteral("mm"), mm);
        QCOMPARE(SettingsKey::read().mm, QString());
    }

    void passwordHashes()
    {
        const QString h1 = PasswordHash::hash(QStringLiteral("abc"));
        const QString h2 = PasswordHash::hash(QStringLiteral("abc"));
        // The prefix names the algorithm. The hash string carries its salt and costs with it,
        // which is why verify() needs nothing but the password and that string.
        QVERIFY(h1.startsWith(QLatin1String("$argon2id$")));
        QVERIFY(h1 != h2); // salted
        QVERIFY(PasswordHash::verify(QStringLiteral("abc"), h1));
        QVERIFY(PasswordHash::verify(QStringLiteral("abc"), h2 + QStringLiteral("   "))); // a padded read
        QVERIFY(!PasswordHash::verify(QStringLiteral("abd"), h1));
        QVERIFY(!PasswordHash::verify(QStringLiteral("ABC"), h1));
        QVERIFY(!PasswordHash::verify(QString(), h1));
        // A stored value that is not a hash never matches, even when it equals the password typed.
        // Two empty strings do not match either, so an account with no hash cannot be entered with
        // an empty password.
        QVERIFY(!PasswordHash::verify(QStringLiteral("abc"), QStringLiteral("abc")));
        QVERIFY(!PasswordHash::verify(QString(), QString()));
    }

    void hashOfInsaneCostIsRefused()
    {
        // A stored hash asking for 4 GiB and a thousand passes is refused without being computed.
        QString h = PasswordHash::hash(QStringLiteral("abc"));
        // The m value counts KiB, so 65536 is 64 MiB and 4194304 is 4 GiB. The search text must
        // match the costs that hash() uses: if those change, nothing is replaced, verify() accepts
        // the hash and this test fails.
        h.replace(QStringLiteral("m=65536,t=2"), QStringLiteral("m=4194304,t=1000"));
        QVERIFY(!PasswordHash::verify(QStringLiteral("abc"), h));
    }

    void byteWidths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width"); // -1: cannot be stored
        // ASCII counts one byte and a Chinese character or full-width sign two, not the three of
        // UTF-8. "管理员ab" is therefore 3 * 2 + 2 = 8.
        QTest::addRow("ascii") << QStringLiteral("abc") << 3;
        QTest::addRow("five Chinese") << QStringLiteral("张三李四王") << 10;
        QTest::addRow("six Chinese") << QStringLiteral("张三李四王五") << 12;
        QTest::addRow("mixed") << QStringLiteral("管理员ab") << 8;
        QTest::addRow("full-width sign") << QStringLiteral("！") << 2;
        // An emoji or a NUL makes the whole text impossible to store, whatever stands beside it.
        QTest::addRow("emoji") << QStringLiteral("a😀") << -1;
        QTest::addRow("NUL") << QStringLiteral("a") + QChar(0) << -1;
        QTest::addRow("empty") << QString() << 0;
    }

    void byteWidths()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        const std::optional<int> w = DbText::byteWidth(text);
        // A width that does not exist arrives as an empty optional and is mapped to -1 to match
        // the data column.
        QCOMPARE(w.value_or(-1), width);
        // The limit is in bytes and inclusive: five Chinese characters take exactly 10 and fit,
        // six take 12 and do not. Text that cannot be stored never fits, and empty text does.
        QCOMPARE(DbText::fits(text, 10), width >= 0 && width <= 10);
    }

    void pgParametersPassValuesAsTheyStand_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addRow("plain") << "db1"
                               << "sa"
                               << "pw"
                               << "db1"
                               << "";
        QTest::addRow("host and port") << "db1:6543"
                                       << "sa"
                                       << "pw"
                                       << "db1"
                                       << "6543";
        // A server list is split into two parallel lists, hosts and ports, in the same order,
        // which is the form libpq expects.
        QTest::addRow("fail-over") << "a:1,b:2"
                                   << "sa"
                                   << "pw"
                                   << "a,b"
                                   << "1,2";
        // The brackets only keep the colons of the address apart from the one before the port, so
        // they are dropped from the host.
        QTest::addRow("bracketed v6") << "[::1]:5433"
                                      << "sa"
                                      << "pw"
                                      << "::1"
                                      << "5433";
        QTest::addRow("semicolon and equals") << "h;dbname=x"
                                              << "u;password=x"
                                              << "p;host=evil"
                                              << "h;dbname=x"
                                              << "";
        // Text that looks like connection keywords must stay a plain value: the whole string is
        // taken as the host name and sets no other parameter.
        QTest::addRow("keyword string") << "host=evil port=1"
                                        << "user=postgres"
                                        << "x' dbname='y"
                                        << "host=evil port=1"
                                        << "";
        QTest::addRow("quotes and blanks") << "my host"
                                           << "o'neil \"x\""
                                           << " a b "
                                           << "my host"
                                           << "";
    }

    void pgParametersPassValuesAsTheyStand()
    {
        QFETCH(QString, server);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, host);
        QFETCH(QString, port);
        const PgConnection::Parameters p =
            PgConnection::parameters({server, login, password}, QStringLiteral("lbvelk"));
        // Must be off for plain servers, so that libpq does not interpret the database name as a
        // connection string.
        QVERIFY(!p.expandUri);
        // Collects every value given for a keyword, not just the first. A keyword set twice yields
        // a list of two and fails the comparison below. Keywords and values are parallel lists,
        // matched by index.
        const auto value = [&p](const char* key) {
            QStringList found;
            for (qsizetype i = 0; i < p.keywords.size(); ++i)
                if (p.keywords.at(i) == key)
                    found << QString::fromUtf8(p.values.at(i));
            return found;
        };
        QCOMPARE(value("host"), QStringList{host});
        // With no port in the setting the keyword must be absent, not present with an empty value.
        QCOMPARE(value("port"), port.isEmpty() ? QStringList() : QStringList{port});
        QCOMPARE(value("user"), QStringList{login});
        QCOMPARE(value("password"), QStringList{password});
        QCOMPARE(value("dbname"), QStringList{QStringLiteral("lbvelk")});
    }

    // Several servers: only one that takes changes is used; a dead server is noticed in seconds.
    void pgParametersForFailOver_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("sessions");
        // An empty expectation means that target_session_attrs is not set: with a single host
        // there is nothing to choose between.
        QTest::addRow("one host") << "db.lan:5432"
                                  << "";
        QTest::addRow("two hosts") << "h1:5432,h2:5433"
                                   << "read-write";
        // The hosts inside a URI have to be counted too, not only those of a plain server list.
        QTest::addRow("uri with two hosts") << "postgresql://h1:5432,h2:5433/x"
                                            << "read-write";
    }
    void pgParametersForFailOver()
    {
        QFETCH(QString, server);
        QFETCH(QString, sessions);
        const PgConnection::Parameters p = PgConnection::parameters(
            {server, QStringLiteral("u"), QStringLiteral("p")}, QStringLiteral("lbvelk"));
        const auto value = [&p](const char* key) {
            // Takes the last entry because libpq lets a later value override an earlier one. An
            // absent keyword gives an empty string, which toInt() turns into 0, so the lower
            // bounds below also catch a missing setting.
            const qsizetype i = p.keywords.lastIndexOf(key);
            return i < 0 ? QString() : QString::fromUtf8(p.values.at(i));
        };
        QCOMPARE(value("target_session_attrs"), sessions);
        QCOMPARE(value("keepalives"), QStringLiteral("1"));
        QVERIFY(value("keepalives_idle").toInt() > 0 && value("keepalives_idle").toInt() <= 10);
        // This one is in milliseconds, so the bound is 30 seconds, while keepalives_idle above
        // counts seconds.
        QVERIFY(value("tcp_user_timeout").toInt() > 0 && value("tcp_user_timeout").toInt() <= 30000);
    }

    void pgUriKeepsTheCatalog()
    {
        const PgConnection::Parameters p = PgConnection::parameters(
            {QStringLiteral("postgresql://h:5/other"), QStringLiteral("u"), QString()},
            QStringLiteral("lbvelk"));
        QVERIFY(p.expandUri);
        // The URI is expanded first; the catalog named after it decides the database.
        QCOMPARE(p.keywords.first(), QByteArray("dbname"));
        // An index above 0 proves that a second dbname follows the one holding the URI; it
        // overrides the "other" in the URI's path.
        QCOMPARE(p.keywords.lastIndexOf("dbname") > 0, true);
        QCOMPARE(p.values.at(p.keywords.lastIndexOf("dbname")), QByteArray("lbvelk"));
    }

    void placeholdersAreNumbered()
    {
        // The question mark inside quotes is text: it stays as it is and uses up no number, so z
        // gets $2 and not $3.
        QCOMPARE(PgConnection::numberPlaceholders(
                     QStringLiteral("SELECT a FROM t WHERE x = ? AND y = '?' AND z = ?")),
                 QStringLiteral("SELECT a FROM t WHERE x = $1 AND y = '?' AND z = $2"));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in a .cpp file, and its
// meta-object code needs that definition in view.
VELK_TEST_MAIN(TestSettings)
#include "test_settings.moc"
