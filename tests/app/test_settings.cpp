// SPDX-License-Identifier: MIT
// The .env reader, and how the analytics identifiers are loaded from the
// environment and a .env file.

#include "app/dotenv.h"
#include "app/settings.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Entries = QList<dotenv::Entry>;

// Checks dotenv::parse directly on byte strings, and the loading of identifiers from outside, by
// starting print_settings in a temporary directory and comparing what it prints.
class TestSettings : public QObject {
    Q_OBJECT

private:
    // Runs print_settings in `dir` with `env` added to a clean environment.
    static QString load_in(const QString& dir, const QStringList& env)
    {
        QProcess process;
        // Begins empty instead of copying the caller's variables, so identifiers set on the
        // developer's machine cannot leak into the result.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        // Splits at the first "=" only, so later ones stay in the value. "GOOGLE_ANALYTICS_ID="
        // yields an empty value, and the variable is still set.
        for (const QString& assignment : env)
            environment.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
        process.setProcessEnvironment(environment);
        // The tests put their .env in this directory, and the program picks it up from its working
        // directory.
        process.setWorkingDirectory(dir);
        // The helper program must have been built into the same directory as this test.
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/print_settings"), {},
            QIODevice::ReadWrite | QIODevice::Text);
        // The text returned on a timeout matches no expected output, so the calling test fails and
        // shows it.
        if (!process.waitForFinished(10000))
            return QStringLiteral("(did not finish)");
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private Q_SLOTS:
    void fixed_values()
    {
        QCOMPARE(QString::fromLatin1(config::APP_NAME), QStringLiteral("Orvalis"));
        QCOMPARE(QString::fromLatin1(config::APP_VERSION), QStringLiteral("1.0.0"));
        QCOMPARE(QString::fromLatin1(config::ANALYTICS_CONSENT_KEY), QStringLiteral("analytics_consent"));
        // Each event's name is its key.
        QCOMPARE(config::ANALYTICS_EVENTS.app_start, "app_start");
        QCOMPARE(config::ANALYTICS_EVENTS.app_close, "app_close");
        QCOMPARE(config::ANALYTICS_EVENTS.feature_used, "feature_used");
        QCOMPARE(config::ANALYTICS_EVENTS.error_occurred, "error_occurred");
        // The built-in measurement ID has the form of a real one.
        QVERIFY(QRegularExpression(QStringLiteral("^G-[A-Z0-9]{10}$"))
                    .match(QString::fromLatin1(config::BUILTIN_MEASUREMENT_ID))
                    .hasMatch());
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Entries>("expected");

        // Decodes as UTF-8, so expected values may contain letters outside ASCII.
        const auto e = [](const char* k, const char* v) {
            return dotenv::Entry{QString::fromUtf8(k), QString::fromUtf8(v)};
        };
        QTest::newRow("plain") << QByteArray("A=1\nB=two words\n") << Entries{e("A", "1"), e("B", "two words")};
        QTest::newRow("blank lines and comments")
            << QByteArray("\n# comment\n   # indented comment\nA=1\n\n") << Entries{e("A", "1")};
        // Blanks after "export" and around "=" are dropped: the second line gives the key B and
        // the value 2.
        QTest::newRow("export prefix") << QByteArray("export A=1\nexport  B = 2\n")
                                       << Entries{e("A", "1"), e("B", "2")};
        // "export" is a prefix only when a key follows it; directly before "=" it is the key
        // itself.
        QTest::newRow("a key named export") << QByteArray("export=1\n") << Entries{e("export", "1")};
        QTest::newRow("CRLF line ends") << QByteArray("A=1\r\nB='x'\r\n") << Entries{e("A", "1"), e("B", "x")};
        // The file holds a backslash and an n here, not a line feed; single quotes keep both,
        // along with the blanks, the # and the $X.
        QTest::newRow("single quotes keep everything")
            << QByteArray("A='  a # b \\n $X '\n") << Entries{e("A", "  a # b \\n $X ")};
        // In double quotes the escapes are resolved: the value holds a real line feed, a tab, two
        // quotation marks and one backslash.
        QTest::newRow("double quotes with escapes")
            << QByteArray("A=\"x\\ny\\t\\\"q\\\" \\\\\"\n") << Entries{e("A", "x\ny\t\"q\" \\")};
        QTest::newRow("comment after a quoted value") << QByteArray("A=\"v\" # note\n") << Entries{e("A", "v")};
        // "abc#def" stays whole, while "abc #def" is cut to "abc", with the blank before the #
        // dropped too.
        QTest::newRow("inline comment needs a blank before #")
            << QByteArray("A=abc#def\nB=abc #def\n") << Entries{e("A", "abc#def"), e("B", "abc")};
        QTest::newRow("empty values") << QByteArray("A=\nB=''\nC=\"\"\n")
                                      << Entries{e("A", ""), e("B", ""), e("C", "")};
        QTest::newRow("value keeps inner '='") << QByteArray("A=b=c\n") << Entries{e("A", "b=c")};
        // Seven bad lines: no "=", an empty key, a key starting with a digit, a key with a blank,
        // two unclosed quotes and text after a closing quote. An unclosed quote must not swallow
        // the lines below it, or D would be lost.
        QTest::newRow("malformed lines are skipped")
            << QByteArray("no equals sign\n=novalue\n1A=x\nA B=x\nA='unterminated\nB=\"open\nC='x' trailing\nD=ok\n")
            << Entries{e("D", "ok")};
        // The literal is split before the "e", which is a hex digit and would otherwise be read as
        // part of the \x9f escape.
        QTest::newRow("UTF-8 value") << QByteArray("A=Gr\xc3\xbc\xc3\x9f"
                                                   "e\n")
                                     << Entries{e("A", "Grüße")};
        // The length is given because the constructor would otherwise stop at the NUL: six bytes
        // for the first line and four for the second make 10.
        QTest::newRow("a NUL byte spoils only its line") << QByteArray("A=x\0y\nB=1\n", 10) << Entries{e("B", "1")};
        QTest::newRow("no final line feed") << QByteArray("A=1") << Entries{e("A", "1")};
        // The parser keeps both entries; choosing between them is left to the loading code, tested
        // below.
        QTest::newRow("duplicates listed in order") << QByteArray("A=1\nA=2\n") << Entries{e("A", "1"), e("A", "2")};
    }

    void parse()
    {
        QFETCH(QByteArray, content);
        QFETCH(Entries, expected);
        QCOMPARE(dotenv::parse(content), expected);
    }

    void loading_identifiers_data()
    {
        QTest::addColumn<QByteArray>("dotenv_file"); // empty: no file
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("expected");

        const QString builtin = QString::fromLatin1(config::BUILTIN_MEASUREMENT_ID);
        QTest::newRow("nothing configured")
            << QByteArray() << QStringList{} << QStringLiteral("id=[%1]\nsecret=[]\n").arg(builtin);
        QTest::newRow("environment only")
            << QByteArray() << QStringList{"GOOGLE_ANALYTICS_ID=G-ENV0000001", "GOOGLE_ANALYTICS_API_SECRET=s3cret"}
            << QStringLiteral("id=[G-ENV0000001]\nsecret=[s3cret]\n");
        // The built-in ID replaces only an absent variable, so an empty one gives an empty ID.
        QTest::newRow("present but empty is not absent")
            << QByteArray() << QStringList{"GOOGLE_ANALYTICS_ID="} << QStringLiteral("id=[]\nsecret=[]\n");
        QTest::newRow("blanks are kept") << QByteArray() << QStringList{"GOOGLE_ANALYTICS_ID= G-X "}
                                         << QStringLiteral("id=[ G-X ]\nsecret=[]\n");
        QTest::newRow(".env supplies both")
            << QByteArray("GOOGLE_ANALYTICS_ID=G-FILE000001\nexport GOOGLE_ANALYTICS_API_SECRET='abc_DEF-123'\n")
            << QStringList{} << QStringLiteral("id=[G-FILE000001]\nsecret=[abc_DEF-123]\n");
        // Precedence is settled for each variable separately: the ID comes from the file, while
        // the empty secret in the environment hides the one in the file.
        QTest::newRow("environment wins over .env")
            << QByteArray("GOOGLE_ANALYTICS_ID=G-FILE000001\nGOOGLE_ANALYTICS_API_SECRET=file\n")
            << QStringList{"GOOGLE_ANALYTICS_API_SECRET="} << QStringLiteral("id=[G-FILE000001]\nsecret=[]\n");
        QTest::newRow("last occurrence in .env wins")
            << QByteArray("GOOGLE_ANALYTICS_API_SECRET=first\nGOOGLE_ANALYTICS_API_SECRET=second\n") << QStringList{}
            << QStringLiteral("id=[%1]\nsecret=[second]\n").arg(builtin);
        // Bytes that are not valid UTF-8, a line without a key and a stray quote give no entries,
        // so the defaults apply.
        QTest::newRow("a garbage .env is harmless") << QByteArray("\xff\xfe garbage\n===\n'\n") << QStringList{}
                                                    << QStringLiteral("id=[%1]\nsecret=[]\n").arg(builtin);
    }

    void loading_identifiers()
    {
        QFETCH(QByteArray, dotenv_file);
        QFETCH(QStringList, environment);
        QFETCH(QString, expected);

        QTemporaryDir dir;
        if (!dotenv_file.isEmpty()) {
            // Scoped to this block, so the file is flushed and closed before print_settings starts
            // and reads it.
            QFile file(dir.filePath(QStringLiteral(".env")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(dotenv_file);
        }
        QCOMPARE(load_in(dir.path(), environment), expected);
    }

    void a_directory_named_dotenv_is_no_file()
    {
        QTemporaryDir dir;
        // The name exists but cannot be read as a file; the outcome must be the same as with
        // nothing configured.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".env")));
        QCOMPARE(load_in(dir.path(), {}),
            QStringLiteral("id=[%1]\nsecret=[]\n").arg(QString::fromLatin1(config::BUILTIN_MEASUREMENT_ID)));
    }
};

// Provides the QCoreApplication that applicationDirPath() in load_in depends on.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
