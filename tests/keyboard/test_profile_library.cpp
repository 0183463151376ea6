// SPDX-License-Identifier: MIT
// The profile library: which names are refused and why, and the profiles'
// files in a folder of the test's own (ORVALIS_PROFILES_DIR): saved, listed
// in order, loaded, renamed and deleted, with names that differ only in case
// being one profile.

#include "keyboard/config_file.h"
#include "keyboard/profile_library.h"
#include "support/config_fixtures.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using test_support::make_config;

namespace {

QStringList names_of(const QList<profile_library::Profile>& profiles)
{
    QStringList result;
    for (const profile_library::Profile& profile : profiles)
        result.append(profile.name);
    return result;
}

// QDir::Files without QDir::Hidden leaves out folders and dot files, so an empty result means no
// visible files. A folder that does not exist also gives an empty list.
QStringList files(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each one and around
// each data row, so no test sees another's files. The library functions checked here report by
// text: an empty string means success, anything else is the message for the user, which the tests
// compare word for word or in part.
class TestProfileLibrary : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    // Just a path inside the temporary folder; nothing is created here. Several tests depend on
    // the folder being absent until the first save makes it.
    QString folder() const { return dir_->filePath(QStringLiteral("profiles")); }

private Q_SLOTS:
    void init()
    {
        // Assigning a new QTemporaryDir destroys the one before it, which deletes that folder with
        // all its contents.
        dir_ = std::make_unique<QTemporaryDir>();
        // Must be set before the first library call of a test, or the user's own profiles would be
        // read and changed.
        qputenv("ORVALIS_PROFILES_DIR", folder().toUtf8());
    }

    // Runs after a failed test too, so the variable cannot leak into the next one. After
    // the_folder() it is already unset, which does no harm.
    void cleanup() { qunsetenv("ORVALIS_PROFILES_DIR"); }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem"); // a part of the message; empty for a valid name

        QTest::newRow("plain") << "Work"
                               << "";
        QTest::newRow("blanks and dots inside") << "Video 2.0 final"
                                                << "";
        QTest::newRow("accents") << QStringLiteral("Café crème") << "";
        QTest::newRow("Japanese") << QStringLiteral("動画編集") << "";
        // U+1F4DE takes two UTF-16 units, a proper surrogate pair. It must pass while the lone
        // surrogate further down is refused.
        QTest::newRow("emoji (outside the BMP)") << QStringLiteral("Calls \U0001F4DE") << "";
        QTest::newRow("device name inside a word") << "Console"
                                                   << "";
        QTest::newRow("COM0 is no device") << "COM0"
                                           << "";
        // The longest name allowed; the last row, with 65 characters, is the other side of the
        // limit.
        QTest::newRow("64 characters") << QString(64, u'x') << "";

        QTest::newRow("empty") << ""
                               << "needs a name";
        // This name also begins with a blank and holds a tab, a control character. The expected
        // text fixes which complaint wins: a name of blanks counts as empty.
        QTest::newRow("blanks only") << " \t "
                                     << "needs a name";
        QTest::newRow("leading blank") << " Work"
                                       << "begin or end with a blank";
        QTest::newRow("trailing blank") << "Work "
                                        << "begin or end with a blank";
        QTest::newRow("leading dot (hidden)") << ".work"
                                              << "begin or end with a dot";
        QTest::newRow("trailing dot (dropped by Windows)") << "work."
                                                           << "begin or end with a dot";
        QTest::newRow("dot dot") << ".."
                                 << "begin or end with a dot";
        QTest::newRow("slash") << "a/b"
                               << "contain '/'";
        // Breaks two rules, the leading dot and the slash. The message is expected to tell of the
        // dot.
        QTest::newRow("path climbing") << "../../etc/passwd"
                                       << "begin or end with a dot";
        QTest::newRow("backslash") << "a\\b"
                                   << "contain '\\'";
        QTest::newRow("colon") << "C:work"
                               << "contain ':'";
        QTest::newRow("star") << "a*"
                              << "contain '*'";
        QTest::newRow("question mark") << "why?"
                                       << "contain '?'";
        QTest::newRow("double quote") << "\"q\""
                                      << "contain '\"'";
        QTest::newRow("angle brackets") << "<b>"
                                        << "contain '<'";
        QTest::newRow("bar") << "a|b"
                             << "contain '|'";
        QTest::newRow("line feed") << "a\nb"
                                   << "control characters";
        // Built from pieces because a plain C string would end at the NUL. The result has three
        // characters: a, NUL, b.
        QTest::newRow("NUL character") << QString(QStringLiteral("a") + QChar(0) + u'b') << "control characters";
        // DEL is 0x7F, above the blank at 0x20, so a check for codes below the blank would miss
        // it.
        QTest::newRow("DEL") << "a\x7f"
                             << "control characters";
        // 0xD800 is the first half of a surrogate pair with no second half, which has no valid
        // UTF-8 form.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << "valid text";
        QTest::newRow("CON") << "CON"
                             << "keeps it for a device";
        QTest::newRow("con, lower case") << "con"
                                         << "keeps it for a device";
        // The device name counts even with an extension: what stands before the dot, in any case,
        // is what matters.
        QTest::newRow("Nul with an extension") << "Nul.txt"
                                               << "keeps it for a device";
        // The part before the dot is "aux " with a blank, so the blank has to be dropped before
        // comparing with the device names.
        QTest::newRow("aux, blank before the extension") << "aux .x"
                                                         << "keeps it for a device";
        QTest::newRow("COM1") << "COM1"
                              << "keeps it for a device";
        QTest::newRow("lpt9") << "lpt9"
                              << "keeps it for a device";
        QTest::newRow("PRN") << "PRN"
                             << "keeps it for a device";
        QTest::newRow("65 characters") << QString(65, u'x') << "at most 64 characters; this one has 65";
    }

    // An empty problem marks a valid name, which goes through a whole round of check, save, list
    // and load. Any other row must be refused with the same message by each function tried.
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        const QString message = profile_library::check_name(name);
        if (problem.isEmpty()) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            QVERIFY(profile_library::save(name, make_config({"A"}, 1), false).isEmpty());
            // The folder is new for each row, so the list holds just this profile. The name must
            // come back unchanged from its file, accents and emoji included.
            QCOMPARE(names_of(profile_library::list()), QStringList{name});
            QCOMPARE(profile_library::load(name).config, make_config({"A"}, 1));
        } else {
            QVERIFY2(message.contains(problem), qPrintable(message));
            // Matters for the line feed row: the message may not repeat the raw character and so
            // break into two lines.
            QVERIFY(!message.contains(u'\n'));
            // Refused everywhere, before any file is touched.
            QCOMPARE(profile_library::save(name, make_config({"A"}, 1), true), message);
            QCOMPARE(profile_library::load(name).error, message);
            // Accepts a folder that was never made as well as an empty one. The save above asked
            // to replace, so even that does not get round the name check.
            QVERIFY(!QDir(folder()).exists() || files(folder()).isEmpty());
        }
    }

    void the_folder()
    {
        QCOMPARE(profile_library::folder(), folder());
        // The library has to read the variable at each call; a value kept from the first call
        // would fail the comparison below.
        qunsetenv("ORVALIS_PROFILES_DIR");
        // Whatever program asks, the window's folder: the test runs under
        // its own application name.
        const QString test_location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Guards the next step, which cuts the application name off by its length. With a path of
        // /data/app, cutting three characters leaves /data/ with its slash.
        QVERIFY(test_location.endsWith(u'/' + QCoreApplication::applicationName()));
        QCOMPARE(profile_library::folder(),
            test_location.chopped(QCoreApplication::applicationName().size()) + QStringLiteral("Orvalis/profiles"));
    }

    void saved_profiles_are_configuration_files()
    {
        QVERIFY(!QDir(folder()).exists());
        // A folder that does not exist yet is an empty library, not an error.
        QCOMPARE(profile_library::list().size(), 0);
        const KeyboardConfig config = make_config({"ESC", "Ctrl+c", "STR:Hi there", ""}, -1);
        QCOMPARE(profile_library::save(QStringLiteral("Editor"), config, false), QString());
        QCOMPARE(files(folder()), QStringList{"Editor.orvalis"});
        QFile file(QDir(folder()).filePath(QStringLiteral("Editor.orvalis")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Opened without QIODevice::Text, so the bytes are compared as they are on disk, line
        // endings included.
        QCOMPARE(file.readAll(), test_support::EXAMPLE_FILE);
        QCOMPARE(profile_library::list().first().path, file.fileName());
    }

    void listed_in_order_and_only_profiles()
    {
        // Saved out of order. In the expected list Émile comes after zeta, where a sort by
        // language rules would put it among the E names.
        for (const char* name : {"zeta", "Alpha", "beta", "Émile"})
            QVERIFY(profile_library::save(QString::fromUtf8(name), make_config({}, 1), false).isEmpty());
        // Not profiles: another extension, a hidden file, a folder.
        QFile(QDir(folder()).filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);
        // Has the right extension, as does the folder below, so the extension alone does not make
        // a profile.
        QFile(QDir(folder()).filePath(QStringLiteral(".hidden.orvalis"))).open(QIODevice::WriteOnly);
        QVERIFY(QDir(folder()).mkdir(QStringLiteral("folder.orvalis")));
        QCOMPARE(names_of(profile_library::list()), (QStringList{"Alpha", "beta", "zeta", QStringLiteral("Émile")}));
    }

    void duplicates_differing_in_case_are_one_profile()
    {
        QCOMPARE(profile_library::save(QStringLiteral("Work"), make_config({"A"}, 1), false), QString());
        // The message must give the stored spelling, Work, whichever spelling was asked for.
        for (const QString& same : {QStringLiteral("Work"), QStringLiteral("work"), QStringLiteral("WORK")})
            QCOMPARE(profile_library::save(same, make_config({"B"}, 1), false),
                QStringLiteral("a profile named 'Work' exists already"));
        // The three refused saves carried B; finding A shows that none of them wrote anything.
        QCOMPARE(profile_library::load(QStringLiteral("Work")).config, make_config({"A"}, 1));

        // Composed and decomposed accents are one name, as on macOS.
        QVERIFY(profile_library::save(QStringLiteral("Caf\u00e9"), make_config({}, 1), false).isEmpty());
        // Differs from the saved name twice: by case, and by the accent as a separate U+0301 after
        // the E. The comparison must ignore both at once.
        QCOMPARE(profile_library::save(QStringLiteral("CAFE\u0301"), make_config({}, 1), false),
            QStringLiteral("a profile named 'Caf\u00e9' exists already"));

        // Replacing keeps the file and its name; any case finds it.
        QCOMPARE(profile_library::save(QStringLiteral("wORK"), make_config({"B"}, 1), true), QString());
        // Saved as wORK, still listed as Work. The extra parentheses keep the comma inside the
        // braces from splitting the macro's arguments.
        QCOMPARE(names_of(profile_library::list()), (QStringList{QStringLiteral("Caf\u00e9"), "Work"}));
        QCOMPARE(profile_library::load(QStringLiteral("work")).config, make_config({"B"}, 1));
    }

    void loading_names_the_profile()
    {
        QCOMPARE(profile_library::load(QStringLiteral("Gone")).error,
            QStringLiteral("there is no profile named 'Gone' in %1").arg(folder()));
        // Nothing was saved in this test, so the folder must be made by hand before a file can be
        // put there.
        QVERIFY(QDir().mkpath(folder()));
        const QString path = QDir(folder()).filePath(QStringLiteral("Broken.orvalis"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# Orvalis configuration 1\nButton7|A\n");
        // Closing flushes the text to disk; load() opens the file by itself and must find it
        // complete.
        file.close();
        QCOMPARE(profile_library::load(QStringLiteral("Broken")).error,
            QStringLiteral("profile 'Broken' cannot be used: %1:2: there is no Button7; the keyboard has Button1 to "
                           "Button4")
                .arg(path));
    }

    void renaming()
    {
        QVERIFY(profile_library::save(QStringLiteral("Games"), make_config({"G"}, 1), false).isEmpty());
        QVERIFY(profile_library::save(QStringLiteral("Video"), make_config({"V"}, 1), false).isEmpty());

        QCOMPARE(profile_library::rename(QStringLiteral("Games"), QStringLiteral("video")),
            QStringLiteral("a profile named 'Video' exists already"));
        // The new name goes through the same check as in save(), so the text is taken from
        // check_name() rather than repeated.
        QCOMPARE(profile_library::rename(QStringLiteral("Games"), QStringLiteral("a:b")),
            profile_library::check_name(QStringLiteral("a:b")));
        QCOMPARE(profile_library::rename(QStringLiteral("Nothing"), QStringLiteral("Else")),
            QStringLiteral("there is no profile named 'Nothing' in %1").arg(folder()));
        // After three refused renamings both profiles are still there under their old names.
        QCOMPARE(names_of(profile_library::list()), (QStringList{"Games", "Video"}));

        QCOMPARE(profile_library::rename(QStringLiteral("games"), QStringLiteral("Spiele \u2605")), QString());
        // The new name matches an existing profile, but that is the one being renamed, so it must
        // not count as a clash.
        QCOMPARE(profile_library::rename(QStringLiteral("Video"), QStringLiteral("VIDEO")), QString());
        QCOMPARE(names_of(profile_library::list()), (QStringList{QStringLiteral("Spiele \u2605"), "VIDEO"}));
        QCOMPARE(profile_library::load(QStringLiteral("Spiele \u2605")).config, make_config({"G"}, 1));
        // Reads the folder itself, so the new spelling has to be on disk and the old files gone.
        QCOMPARE(files(folder()), (QStringList{QStringLiteral("Spiele \u2605.orvalis"), "VIDEO.orvalis"}));
    }

    void removing()
    {
        QVERIFY(profile_library::save(QStringLiteral("Calls"), make_config({}, 1), false).isEmpty());
        QCOMPARE(profile_library::remove(QStringLiteral("calls")), QString());
        QVERIFY(profile_library::list().isEmpty());
        QCOMPARE(profile_library::remove(QStringLiteral("Calls")),
            QStringLiteral("there is no profile named 'Calls' in %1").arg(folder()));
        // A name that is not a file name never reaches the folder.
        QCOMPARE(profile_library::remove(QStringLiteral("../profiles")),
            QStringLiteral("there is no profile named '../profiles' in %1").arg(folder()));
    }

    void a_folder_that_cannot_be_made()
    {
        QFile blocker(dir_->filePath(QStringLiteral("profiles")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        // With a plain file at the path the folder cannot be created, and save() must say so
        // instead of failing silently.
        QCOMPARE(profile_library::save(QStringLiteral("Work"), make_config({}, 1), false),
            QStringLiteral("the profiles folder %1 cannot be made").arg(folder()));
        QVERIFY(profile_library::list().isEmpty());
    }
};

// Makes a QCoreApplication, so no display is needed; the_folder() takes the application name from
// it. The .moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestProfileLibrary)
#include "test_profile_library.moc"
