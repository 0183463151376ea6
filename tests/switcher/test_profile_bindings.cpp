// SPDX-License-Identifier: MIT
// Which profile goes with which program: the matching of names, what may
// name a program, the settings store, orvalisctl bind, unbind and bindings,
// and the autostart entry.

#include "app/profile_bindings.h"
#include "support/build_paths.h"
#include "support/test_support.h"
#include "switcher/autostart.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using profile_bindings::Binding;
using profile_bindings::Bindings;

namespace {

// The exit code starts at -1 and stays there when the program does not end normally, so a timeout
// or a crash cannot pass for the 0 or 2 that the tests expect.
struct Run {
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs the built orvalisctl to its end and collects what it printed. The child gets a copy of this
// process's environment plus one variable that points it at `profiles`, so whatever the test set
// up in the environment reaches it too.
Run orvalisctl(const QStringList& arguments, const QString& profiles)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVALIS_PROFILES_DIR"), profiles);
    process.setProcessEnvironment(environment);
    process.start(test_support::built_program("orvalisctl"), arguments);
    Run run;
    // False on a timeout, and also when the program could not be started. The second wait lets the
    // killed child end before the QProcess goes out of scope; the caller then gets the untouched
    // Run with -1 and empty texts.
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Windows' C library ends each line with a carriage return as well.
    run.out = QString::fromUtf8(process.readAllStandardOutput()).remove(u'\r');
    run.err = QString::fromUtf8(process.readAllStandardError()).remove(u'\r');
    return run;
}

// Covers a name with .exe, a plain one and an application id with capitals, plus a default. Rows
// that must show a miss as "no profile" drop the default, as otherwise Calls would be the answer.
const Bindings sample{{{"Code.exe", "Coding"}, {"kate", "Editing"}, {"org.videolan.VLC", "Video"}}, "Calls"};

} // namespace

// The slots share one settings store and one profile folder. Each slot that uses the bindings
// store fills or empties it first, so none depends on what an earlier one left behind.
class TestProfileBindings : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::IsolatedSettings> settings;
    QTemporaryDir profiles;

private Q_SLOTS:
    // Runs once before the other slots, so the isolated settings are in place before anything is
    // stored. There is deliberately no file for "Coding" or "Gaming": the first is only a name in
    // `sample`, the second is the profile that bind has to refuse.
    void initTestCase()
    {
        settings = std::make_unique<test_support::IsolatedSettings>();
        for (const char* name : {"Editing", "Video", "Calls", "Ünïcode & more"}) {
            QFile file(profiles.filePath(QString::fromUtf8(name) + QStringLiteral(".orvalis")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("# Orvalis configuration 1\nButton1|A\nButton2|\nButton3|\nButton4|\nSCROLL_DIR=1\n");
        }
    }

    void profile_for_data()
    {
        QTest::addColumn<Bindings>("bindings");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("profile"); // empty: none

        QTest::newRow("the executable") << sample << QStringList{"kate"} << "Editing";
        QTest::newRow("in another case") << sample << QStringList{"KATE"} << "Editing";
        QTest::newRow(".exe left out of the program") << sample << QStringList{"code"} << "Coding";
        // Case and suffix are ignored together here: "kate.EXE" has to meet a binding written as
        // "kate".
        QTest::newRow(".exe left out of the binding")
            << Bindings{{{"kate", "Editing"}}, {}} << QStringList{"kate.EXE"} << "Editing";
        // The names are tried in turn and the default comes only after all of them. "vlc" is
        // unbound, and stopping there would give Calls instead of Video.
        QTest::newRow("the application id, after an unbound executable")
            << sample << QStringList{"vlc", "org.videolan.VLC"} << "Video";
        // Both names are bound, so their order in the list decides: "kate" comes first and gives
        // Editing.
        QTest::newRow("the executable wins over the application id")
            << sample << QStringList{"kate", "org.videolan.VLC"} << "Editing";
        QTest::newRow("no binding: the default") << sample << QStringList{"gimp"} << "Calls";
        QTest::newRow("no binding and no default") << Bindings{sample.programs, {}} << QStringList{"gimp"} << "";
        // The whole name has to match: "kated" must not be taken for "kate".
        QTest::newRow("a name that only begins like one")
            << Bindings{sample.programs, {}} << QStringList{"kated"} << "";
        QTest::newRow("nothing known of the program") << Bindings{sample.programs, {}} << QStringList{""} << "";
    }

    void profile_for()
    {
        QFETCH(Bindings, bindings);
        QFETCH(QStringList, names);
        QFETCH(QString, profile);
        // No profile is turned into an empty string, which is how the data rows write "none".
        QCOMPARE(bindings.profile_for(names).value_or(QString()), profile);
    }

    void check_program_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("valid");
        QTest::newRow("an executable") << "kate" << true;
        QTest::newRow("a Windows executable") << "Code.exe" << true;
        QTest::newRow("an application id") << "org.kde.kate" << true;
        QTest::newRow("unicode") << "редактор" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "  " << false;
        // Surrounding blanks are refused, not trimmed away.
        QTest::newRow("a blank around it") << "kate " << false;
        QTest::newRow("a path") << "/usr/bin/kate" << false;
        QTest::newRow("a Windows path") << "C:\\Program Files\\Code.exe" << false;
        QTest::newRow("a line feed") << "kate\nvlc" << false;
    }

    void check_program()
    {
        QFETCH(QString, program);
        QFETCH(bool, valid);
        // check_program answers with a complaint, or with an empty string when the name will do.
        // Only the emptiness is compared here.
        QCOMPARE(profile_bindings::check_program(program).isEmpty(), valid);
    }

    void bind_replaces_and_unbind_removes()
    {
        Bindings bindings = sample;
        // "KATE" meets the existing "kate" entry, so the entry takes the new spelling and the new
        // profile and the count stays at three.
        profile_bindings::bind(bindings, "KATE", "Video");
        QCOMPARE(bindings.profile_for({"kate"}), std::optional<QString>("Video"));
        QCOMPARE(bindings.programs.size(), sample.programs.size());
        QVERIFY(profile_bindings::unbind(bindings, "code"));
        // The first call removed Code.exe, so the second finds nothing and has to say so by
        // returning false.
        QVERIFY(!profile_bindings::unbind(bindings, "code"));
        QCOMPARE(bindings.programs, (QList<Binding>{{"KATE", "Video"}, {"org.videolan.VLC", "Video"}}));
    }

    void kept_in_the_settings_store()
    {
        profile_bindings::store(sample);
        QCOMPARE(profile_bindings::load(), sample);
        // Storing empty bindings has to clear the three earlier entries and the default as well,
        // not merely write nothing.
        profile_bindings::store(Bindings{});
        QCOMPARE(profile_bindings::load(), Bindings{});

        // Entries edited by hand into something unusable are left out.
        {
            // The inner scope matters: QSettings writes its pending changes when it is destroyed,
            // which has to happen before load() reads them.
            QSettings store(QStringLiteral("Taskeln"), QStringLiteral("Orvalis"));
            store.beginGroup(QStringLiteral("profile_bindings"));
            store.beginWriteArray(QStringLiteral("programs"), 3);
            // Of the three entries only the first is usable: the second names a path as its
            // program and the third has an empty profile.
            const QStringList programs{"kate", "/bin/sh", "vlc"};
            const QStringList names{"Editing", "Video", ""};
            for (int i = 0; i < 3; ++i) {
                store.setArrayIndex(i);
                store.setValue(QStringLiteral("program"), programs[i]);
                store.setValue(QStringLiteral("profile"), names[i]);
            }
            store.endArray();
        }
        QCOMPARE(profile_bindings::load(), (Bindings{{{"kate", "Editing"}}, {}}));
    }

    // orvalisctl bind, unbind and bindings, through the real program.
    void from_the_command_line()
    {
        profile_bindings::store(Bindings{});
        const QString folder = profiles.path();
        // Success means exit code 0 and nothing on standard error. The warning shows the arguments
        // and the message, which a failed QVERIFY on the call would not.
        const auto done = [&](const QStringList& arguments) {
            const Run run = orvalisctl(arguments, folder);
            if (run.exit_code != 0 || !run.err.isEmpty())
                qWarning().noquote() << arguments << run.exit_code << run.err;
            return run.exit_code == 0 && run.err.isEmpty();
        };
        QVERIFY(done({"bind", "Editing", "kate"}));
        QVERIFY(done({"bind", "Ünïcode & more", "Code.exe"}));
        // Replaces the binding to Editing made two lines earlier, so the listing has one line for
        // kate.
        QVERIFY(done({"bind", "Video", "kate"}));
        QVERIFY(done({"bind", "--default", "Calls"}));
        Run listed = orvalisctl({"bindings"}, folder);
        // Code.exe comes first although kate was bound first. The default has a line of its own at
        // the end, and that line is gone once the default is unbound.
        QCOMPARE(listed.out, "Code.exe\tÜnïcode & more\nkate\tVideo\n(any other program)\tCalls\n");
        listed = orvalisctl({"bindings", "--json"}, folder);
        const QJsonObject json = QJsonDocument::fromJson(listed.out.toUtf8()).object();
        QCOMPARE(json.value("default_profile").toString(), "Calls");
        // The default is a separate value in the JSON and does not count among the programs.
        QCOMPARE(json.value("programs").toArray().size(), 2);
        QCOMPARE(json.value("programs").toArray().at(0).toObject().value("profile").toString(), "Ünïcode & more");

        QVERIFY(done({"unbind", "code"}));
        QVERIFY(done({"unbind", "--default"}));
        QCOMPARE(orvalisctl({"bindings"}, folder).out, "kate\tVideo\n");
    }

    void refused_on_the_command_line_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such profile") << QStringList{"bind", "Gaming", "steam"}
                                         << "there is no profile 'Gaming'; 'orvalisctl profiles' lists them";
        QTest::newRow("a path as program") << QStringList{"bind", "Video",
            "/usr/bin/vlc"} << "give the program's executable name or application id, not a path ('/usr/bin/vlc')";
        QTest::newRow("no program") << QStringList{"bind", "Video"}
                                    << "bind needs a PROFILE and a PROGRAM, or --default PROFILE";
        QTest::newRow("a default and a program")
            << QStringList{"bind", "--default", "Video", "vlc"} << "bind --default needs one PROFILE";
        // `sample` has a default that covers gimp, yet unbind looks only for a binding of its own.
        QTest::newRow("unbinding what is not bound")
            << QStringList{"unbind", "gimp"} << "no profile is bound to 'gimp'";
    }

    void refused_on_the_command_line()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // Stored afresh for each row, so the comparison at the end shows that the refused command
        // changed nothing.
        profile_bindings::store(sample);
        const Run run = orvalisctl(arguments, profiles.path());
        QCOMPARE(run.exit_code, 2);
        QCOMPARE(run.err, QStringLiteral("orvalisctl: ") + message + u'\n');
        QCOMPARE(run.out, QString());
        QCOMPARE(profile_bindings::load(), sample);
    }

#ifndef Q_OS_WIN
    // Start at Login: the desktop's autostart entry, written and removed,
    // starting the program even from a folder with awkward characters.
    void autostart_entry()
    {
        QVERIFY(!autostart::enabled());
        // The blank, the quotes, the dollar sign and the percent sign each have a meaning in an
        // Exec line and need quoting or escaping.
        const QString program = QStringLiteral("/opt/My \"Apps\" $HOME 100%/orvalis-switcher");
        QCOMPARE(autostart::set_enabled(true, program), QString());
        QVERIFY(autostart::enabled());
        QCOMPARE(autostart::entry_path(),
            qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/orvalis-switcher.desktop"));
        QFile entry(autostart::entry_path());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // Two layers of escaping meet here. Quoting the argument turns " into \" and $ into \$,
        // then the desktop file's own string rules double each backslash, giving \\" and \\$. A
        // percent sign is doubled because a single one starts a field code. The line feeds at both
        // ends make sure the whole line matches.
        QVERIFY2(
            text.contains(QStringLiteral("\nExec=\"/opt/My \\\\\"Apps\\\\\" \\\\$HOME 100%%/orvalis-switcher\"\n")),
            qPrintable(text));
        // The validator is an optional tool: where it is not installed, only the text comparison
        // above counts.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {autostart::entry_path()});
            QVERIFY(validate.waitForFinished(10000));
            QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        }
        QCOMPARE(autostart::set_enabled(false, program), QString());
        QVERIFY(!autostart::enabled());
        QVERIFY(!QFile::exists(autostart::entry_path()));
        // Switching off what is already off is no error.
        QCOMPARE(autostart::set_enabled(false, program), QString());
    }
#endif
};

// No window is needed, so the test runs on a QCoreApplication without a display.
QTEST_GUILESS_MAIN(TestProfileBindings)
#include "test_profile_bindings.moc"
