// SPDX-License-Identifier: MIT
// orvalisctl run as a real process against the device simulator: every
// command, --verify against a keyboard that stores something else, a silent
// keyboard, missing and busy ports, usage errors and the exit codes.

#include "cli/commands.h"
#include "device/port_findings.h"
#include "device/port_list.h"
#include "device/port_opening.h"
#include "keyboard/config_file.h"
#include "keyboard/profile_library.h"
#include "support/build_paths.h"
#include "support/devsim_process.h"
#include "support/test_platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Starts the built orvalisctl as a child process and judges it from outside: by its exit code, its
// two output streams and the lines a simulated keyboard received. orvalisctl() does the running
// and returns a Run; a DevsimProcess supplies the port, and its options choose the stored
// configuration or a fault such as silence. Both are processes of their own, so a test can block
// on one while the other works. A few rules, such as the choice of a port, are tested by calling
// the cli functions directly, because the ports of the test machine are not under the test's
// control.
constexpr int DONE = 0;
// The keyboard did not answer, or does not hold what it should. diff also ends with this when file
// and keyboard differ.
constexpr int DEVICE = 1;
// The command line, a file or a profile is at fault, or several ports are listed and none was
// named.
constexpr int USAGE_OR_FILE = 2;
// No port was found, or one would not open. doctor gives this as soon as one of the ports it
// looked at fails.
constexpr int PORT = 3;

// The form used on the wire: entries separated by semicolons, a button's action after the bar.
// Button4 has an empty action, and -1 is reversed scrolling.
const char* const full_config = "Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi there;Button4|;SCROLL_DIR=-1";
// The same configuration as a file, one entry to a line. Tests make variants with replace(), which
// changes nothing when its text is not found, so the spelling here and in those calls must agree.
const QByteArray full_config_file = "# Orvalis configuration 1\n"
                                    "Button1|ESC\n"
                                    "Button2|Ctrl+c\n"
                                    "Button3|STR:Hi there\n"
                                    "Button4|\n"
                                    "SCROLL_DIR=-1\n";

// An exit code of -1 stands for a crash or a run that never finished; it matches none of the codes
// above.
struct Run {
    int exit_code = -1;
    QString out;
    QString err;
    qint64 elapsed_ms = 0;
};

// Runs orvalisctl with `arguments`; `extra_ports` becomes ORVALIS_EXTRA_PORTS.
Run orvalisctl(const QStringList& arguments, const QString& extra_ports = QString())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set even when empty, so that a value from the environment the tests are started in cannot
    // add ports to a run.
    environment.insert(QStringLiteral("ORVALIS_EXTRA_PORTS"), extra_ports);
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(test_support::built_program("orvalisctl"), arguments);
    Run run;
    // Also false when the program could not be started, so both cases end with the same text in
    // err.
    if (!process.waitForFinished(15000)) {
        // The process is killed and waited for, because a QProcess must not be destroyed while its
        // program still runs.
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("<orvalisctl did not finish>");
        return run;
    }
    run.elapsed_ms = timer.elapsed();
    // After a crash exitCode() means nothing, so it is not passed on.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Windows' C library ends each line with a carriage return as well.
    run.out = QString::fromUtf8(process.readAllStandardOutput()).remove(u'\r');
    run.err = QString::fromUtf8(process.readAllStandardError()).remove(u'\r');
    return run;
}

QString describe(const Run& run)
{
    // Both texts go into one arg() call, which fills the two places in a single pass. In separate
    // calls a "%3" in the program's output would be replaced as well.
    return QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(run.exit_code).arg(run.out, run.err);
}

// An error is one line on standard error, and nothing on standard output.
bool is_one_error_line(const Run& run)
{
    // One line feed, and that at the very end, means that standard error holds exactly one line.
    return run.out.isEmpty() && run.err.startsWith(QStringLiteral("orvalisctl: ")) && run.err.count(u'\n') == 1
        && run.err.endsWith(u'\n');
}

// A file that cannot be read gives an empty array; the callers compare with text that is not
// empty, so that shows as a failure.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns nothing because QVERIFY leaves the function with a bare return. A failure here marks the
// test as failed but does not stop the caller.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// True when nothing reached the keyboard before: a `get` then finds its
// GET_CONFIG to be the first line the keyboard has received.
bool nothing_reached(DevsimProcess& sim)
{
    // This sends a GET_CONFIG of its own, so it works once per simulator and belongs after the
    // runs under test. Had an earlier run sent anything, the list would hold more than this one
    // line.
    const Run run = orvalisctl({"get", "--port", sim.port_path()});
    return run.exit_code == DONE && sim.wait_for_received(1) && sim.received() == QStringList{"GET_CONFIG"};
}

bool system_lists_ports()
{
    return !system_port_names().isEmpty();
}

// `ports` in ORVALIS_EXTRA_PORTS form: separated as PATH is here.
QString port_list(const QStringList& ports)
{
    return ports.join(QDir::listSeparator());
}

} // namespace

// A macro, because QVERIFY2 has to return from the test itself; inside a helper function the test
// would run on. On failure it prints both output streams.
#define CHECK_RUN(run, code) QVERIFY2((run).exit_code == (code), qPrintable(describe(run)))

// The temporary folder is shared by all tests and not emptied between them, so tests use file
// names of their own. Keyboards are not shared: a test starts its own simulator, whose list of
// received lines begins empty.
class TestOrvalisctl : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString file(const QString& name) const { return dir_.filePath(name); }

private Q_SLOTS:
    void ports()
    {
        // One name is given twice. The expected text is built with merge_port_names from this
        // machine's own ports, so the test holds whether the machine has any or not.
        const QString extra = port_list({"/tmp/orvalis-a", "/tmp/orvalis-b", "/tmp/orvalis-a"});
        const Run run = orvalisctl({"ports"}, extra);
        CHECK_RUN(run, DONE);
        QCOMPARE(run.out, merge_port_names(system_port_names(), extra).join(u'\n') + u'\n');
        QVERIFY(run.err.isEmpty());
    }

    // A device's texts reach ports' lines escaped, so that no tab, line
    // feed or other control character splits or garbles a line.
    void escaped_fields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain, markup and backslashes kept") << "Pad <b>x</b> C:\\k"
                                                            << "Pad <b>x</b> C:\\k";
        QTest::newRow("tab, line feed, carriage return") << "a\tb\nc\rd"
                                                         << "a\\tb\\nc\\rd";
        // Three control characters have short escapes; the others become \x and two hexadecimal
        // digits. The "[31m" after the escape character is ordinary text and stays, harmless
        // without it.
        QTest::newRow("other C0 and DEL") << QStringLiteral("\x01\x1b[31m\x1f\x7f") << "\\x01\\x1b[31m\\x1f\\x7f";
        // U+009B lies in the C1 range, which ends at U+009F. U+00A0, the next character, is kept
        // as it is, as is the letter after it.
        QTest::newRow("C1, and the letters beside it") << QStringLiteral("\u0080\u009b\u00a0é") << "\\x80\\x9b\u00a0é";
    }

    void escaped_fields()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(cli::escaped_field(text), escaped);
    }

    void ports_escapes_its_fields()
    {
        const Run run = orvalisctl({"ports"}, QStringLiteral("/tmp/orvalis\tport\nname"));
        CHECK_RUN(run, DONE);
        // The extra port comes last, so it either follows the machine's own ports on a new line or
        // is the whole output.
        QVERIFY2(run.out.endsWith(QStringLiteral("\n/tmp/orvalis\\tport\\nname\n"))
                || run.out == QStringLiteral("/tmp/orvalis\\tport\\nname\n"),
            qPrintable(run.out));
        const Run json = orvalisctl({"ports", "--json"}, QStringLiteral("/tmp/orvalis\tport\nname"));
        CHECK_RUN(json, DONE);
        QJsonParseError error{};
        const QJsonArray ports = QJsonDocument::fromJson(json.out.toUtf8(), &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // JSON has its own escaping, so here the name comes back with its real tab and line feed,
        // and not with the escapes of the plain listing.
        QCOMPARE(ports.last().toObject().value(QStringLiteral("name")).toString(), "/tmp/orvalis\tport\nname");
    }

    void get()
    {
        DevsimProcess sim({"--baud", "0", "--config", full_config});
        QVERIFY(sim.started());
        Run run = orvalisctl({"get", "--port", sim.port_path()});
        CHECK_RUN(run, DONE);
        QCOMPARE(run.out.toUtf8(), full_config_file);
        QVERIFY(run.err.isEmpty());

        run = orvalisctl({"get", "--json", "--port", sim.port_path()});
        CHECK_RUN(run, DONE);
        const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8()).object();
        // The place in the array gives the button, so a button without an action keeps its place
        // as an empty string.
        QCOMPARE(json.value("buttons").toArray(), (QJsonArray{"ESC", "Ctrl+c", "STR:Hi there", ""}));
        QCOMPARE(json.value("scroll_direction").toInt(), -1);
        // The simulator's record may lag behind the end of the program, so wait for the expected
        // number of lines before comparing them.
        QVERIFY(sim.wait_for_received(2));
        QCOMPARE(sim.received(), (QStringList{"GET_CONFIG", "GET_CONFIG"}));
    }

    void get_without_a_scroll_entry()
    {
        DevsimProcess sim({"--baud", "0", "--config", "Button2|F5"});
        QVERIFY(sim.started());
        const Run run = orvalisctl({"get", "--port", sim.port_path()});
        CHECK_RUN(run, DONE);
        // Buttons the keyboard did not report appear with an empty action, and the scroll
        // direction falls back to 1. The warning goes to standard error, so standard output
        // remains a complete configuration file.
        QCOMPARE(run.out,
            QStringLiteral("# Orvalis configuration 1\nButton1|\nButton2|F5\nButton3|\nButton4|\n"
                           "SCROLL_DIR=1\n"));
        QCOMPARE(run.err,
            QStringLiteral("orvalisctl: warning: the keyboard on %1 did not report its scroll "
                           "direction; normal scrolling (1) is assumed\n")
                .arg(sim.port_path()));
    }

    void choosing_the_port_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("keyboard");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("error");
        // A null string means that --port was not given. A single port is taken even though it was
        // not recognised as the keyboard.
        QTest::newRow("the only port") << QString() << QStringList{"/dev/ttyACM0"} << ""
                                       << "/dev/ttyACM0" << DONE << "";
        QTest::newRow("given, among several") << "/dev/ttyB" << QStringList{"/dev/ttyA", "/dev/ttyB"} << ""
                                              << "/dev/ttyB" << DONE << "";
        // A named port is used without being looked up in the list; the simulator's ports can be
        // named this way.
        QTest::newRow("given, not listed") << "/tmp/kb" << QStringList{} << ""
                                           << "/tmp/kb" << DONE << "";
        // A port named by the user wins over the one recognised as the keyboard.
        QTest::newRow("given, not the keyboard")
            << "/dev/ttyA" << QStringList{"/dev/ttyA", "/dev/ttyACM1"} << "/dev/ttyACM1"
            << "/dev/ttyA" << DONE << "";
        QTest::newRow("the keyboard among several")
            << QString() << QStringList{"/dev/ttyS0", "/dev/ttyACM1"} << "/dev/ttyACM1"
            << "/dev/ttyACM1" << DONE << "";
        // Nothing to open is a port failure, while several candidates, in the next row, are a
        // question for the user: hence the different exit codes.
        QTest::newRow("none listed") << QString() << QStringList{} << ""
                                     << "" << PORT
                                     << "no serial port found; connect the keyboard, or name its port with --port";
        QTest::newRow("several listed") << QString() << QStringList{"/dev/ttyS0", "/dev/ttyACM0"} << ""
                                        << "" << USAGE_OR_FILE
                                        << "2 serial ports found (/dev/ttyS0, /dev/ttyACM0); choose one with --port";
    }

    void choosing_the_port()
    {
        QFETCH(QString, given);
        QFETCH(QStringList, listed);
        QFETCH(QString, keyboard);
        QFETCH(QString, chosen);
        QFETCH(int, exit_code);
        QFETCH(QString, error);
        // Both ways out are compared with the row. A row that expects an error fails on the port
        // or the code if nothing is thrown, and a row that expects a port fails on the code if
        // something is.
        try {
            // The two columns mark "none" differently: given by a null string, keyboard by an
            // empty one, because its rows hold "".
            const QString port = cli::choose_port(given.isNull() ? std::nullopt : std::optional(given), listed,
                keyboard.isEmpty() ? std::nullopt : std::optional(keyboard));
            QCOMPARE(port, chosen);
            QCOMPARE(exit_code, DONE);
        } catch (const cli::CommandError& failure) {
            QCOMPARE(failure.code, exit_code);
            QCOMPARE(failure.message, error);
        }
    }

    void the_only_port_needs_no_name()
    {
        // With other ports present the simulator would not be the only one, and the program would
        // have to ask for a name.
        if (system_lists_ports())
            QSKIP("this system lists serial ports of its own; choosing_the_port covers the choice");
        DevsimProcess sim({"--baud", "0", "--config", full_config});
        QVERIFY(sim.started());
        const Run run = orvalisctl({"get"}, sim.port_path());
        CHECK_RUN(run, DONE);
        QCOMPARE(run.out.toUtf8(), full_config_file);
    }

    void several_ports_need_a_name()
    {
        // Two extra names make at least two ports on any machine. Neither has to exist, since the
        // program stops before opening one.
        const Run run = orvalisctl({"get"}, port_list({"/tmp/orvalis-a", "/tmp/orvalis-b"}));
        CHECK_RUN(run, USAGE_OR_FILE);
        QVERIFY2(is_one_error_line(run), qPrintable(describe(run)));
        // The closing bracket is part of the text because the extra ports end the list; ports of
        // the machine may stand before them.
        QVERIFY2(run.err.contains(QStringLiteral("/tmp/orvalis-a, /tmp/orvalis-b)")) && run.err.contains("--port"),
            qPrintable(run.err));
    }

    void set_changes_only_what_it_is_told()
    {
        DevsimProcess sim({"--baud", "0", "--config", full_config});
        QVERIFY(sim.started());
        // set reads the configuration, changes the named parts and writes all of it back. The
        // action of button 4 contains an equals sign itself, so the option is split at the first
        // one: button 4 gets "STR:a = b".
        const Run run = orvalisctl({"set", "--port", sim.port_path(), "--button", "2=Ctrl+v", "--button", "4=STR:a = b",
            "--scroll", "normal"});
        CHECK_RUN(run, DONE);
        QVERIFY(run.out.isEmpty() && run.err.isEmpty());
        QVERIFY(sim.wait_for_received(2));
        // Buttons 1 and 3 were not named and go back as they were read. The scroll direction turns
        // from -1 to 1.
        QCOMPARE(sim.received(),
            (QStringList{"GET_CONFIG",
                "SET_CONFIG Button1|ESC;Button2|Ctrl+v;Button3|STR:Hi there;Button4|STR:a = b;"
                "SCROLL_DIR=1"}));

        // An empty action clears a button; --verify reads the result back.
        const Run verified = orvalisctl({"set", "--port", sim.port_path(), "--button=1=", "--verify"});
        CHECK_RUN(verified, DONE);
        // Two lines came from the first run. This run adds three: the read, the write and the read
        // that verifies it, which makes 5.
        QVERIFY(sim.wait_for_received(5));
        QCOMPARE(sim.received().mid(2),
            (QStringList{"GET_CONFIG",
                "SET_CONFIG Button1|;Button2|Ctrl+v;Button3|STR:Hi there;Button4|STR:a = b;SCROLL_DIR=1",
                "GET_CONFIG"}));
    }

    void verify_finds_what_the_keyboard_changed()
    {
        // This simulator acknowledges a write but stores Button1's action with a "~" added, so an
        // acknowledgement alone proves nothing about what is kept.
        DevsimProcess sim({"--baud", "0", "--corrupt-store", "--config", full_config});
        QVERIFY(sim.started());
        // Without --verify the acknowledgement is success, as in the window.
        Run run = orvalisctl({"set", "--port", sim.port_path(), "--scroll", "reversed"});
        CHECK_RUN(run, DONE);

        run = orvalisctl({"set", "--port", sim.port_path(), "--button", "3=F5", "--verify"});
        // Button3 was set and stored correctly; the run fails over Button1, which the command line
        // did not mention. --verify compares the whole configuration.
        CHECK_RUN(run, DEVICE);
        QVERIFY2(is_one_error_line(run), qPrintable(describe(run)));
        // The earlier set stored "ESC~"; this one sent that back and got "ESC~~".
        QCOMPARE(run.err,
            QStringLiteral("orvalisctl: the keyboard on %1 acknowledged, but holds something else: "
                           "Button1: sent 'ESC~', read back 'ESC~~'\n")
                .arg(sim.port_path()));

        const QString path = file("import-verify.orvalis");
        write_file(path, full_config_file);
        run = orvalisctl({"import", "--port", sim.port_path(), path, "--verify"});
        CHECK_RUN(run, DEVICE);
        // import sends the action from the file and not the one the keyboard held, so the "~"
        // marks do not add up as they did with set.
        QVERIFY2(run.err.contains(QStringLiteral("Button1: sent 'ESC', read back 'ESC~'")), qPrintable(run.err));
        // Entries that match are left out of the message.
        QVERIFY2(!run.err.contains(QStringLiteral("Button2")), qPrintable(run.err));
    }

    void export_import_and_diff()
    {
        DevsimProcess sim({"--baud", "0", "--config", full_config});
        QVERIFY(sim.started());
        const QString path = file("keyboard.orvalis");
        Run run = orvalisctl({"export", "--port", sim.port_path(), path});
        CHECK_RUN(run, DONE);
        // The exported file has the same bytes that get prints for this configuration.
        QCOMPARE(contents(path), full_config_file);

        run = orvalisctl({"diff", "--port", sim.port_path(), path});
        CHECK_RUN(run, DONE);
        QVERIFY(run.out.isEmpty() && run.err.isEmpty());

        // Edit the file: two buttons and the scroll direction differ.
        write_file(path,
            QByteArray(full_config_file)
                .replace("Button2|Ctrl+c", "Button2|Ctrl+v")
                .replace("Button4|\n", "# F5 now\nButton4|F5\n")
                .replace("SCROLL_DIR=-1", "SCROLL_DIR=1"));
        run = orvalisctl({"diff", "--port", sim.port_path(), path});
        // Differences are a result and not a failure of the program, so they go to standard
        // output, but the exit code still lets a script notice them. The comment line added to the
        // file is no difference.
        CHECK_RUN(run, DEVICE);
        QCOMPARE(run.out,
            QStringLiteral("Button2: keyboard 'Ctrl+c', file 'Ctrl+v'\n"
                           "Button4: keyboard '', file 'F5'\n"
                           "SCROLL_DIR: keyboard -1, file 1\n"));

        run = orvalisctl({"import", "--port", sim.port_path(), path, "--verify"});
        CHECK_RUN(run, DONE);
        // export, diff and diff read once each; import writes and reads back.
        QVERIFY(sim.wait_for_received(5));
        // The record runs: export reads (0), two diffs read (1 and 2), import writes (3) and
        // verifies (4). The file is a complete configuration, so import does not read the keyboard
        // before it writes.
        QCOMPARE(sim.received().at(3),
            QStringLiteral("SET_CONFIG Button1|ESC;Button2|Ctrl+v;Button3|STR:Hi there;Button4|F5;SCROLL_DIR=1"));
        // The same command that found three differences now finds none, as the import brought the
        // keyboard in line with the file.
        run = orvalisctl({"diff", "--port", sim.port_path(), path});
        CHECK_RUN(run, DONE);
    }

    // A file with button names (version 2) is read as the window reads it;
    // the names reach neither the wire nor the comparison. A keyboard on a
    // port without a USB identity has no names kept for it, so its export
    // stays version 1.
    void files_with_names()
    {
        DevsimProcess sim({"--baud", "0", "--config", full_config});
        QVERIFY(sim.started());
        const QString named = file("named.orvalis");
        // The second name contains ";" and "|", which separate entries and fields on the wire.
        // They do no harm in a name, because names are not sent.
        write_file(named,
            QByteArray(full_config_file)
                    .replace("configuration 1", "configuration 2")
                    .replace("Button2|Ctrl+c", "Button2|Ctrl+v")
                + "Name1|Quit\nName2|Paste; all | of it\n");
        Run run = orvalisctl({"diff", "--port", sim.port_path(), named});
        CHECK_RUN(run, DEVICE);
        // Two names are in the file and the keyboard has none, yet the changed action is the one
        // line reported.
        QCOMPARE(run.out, QStringLiteral("Button2: keyboard 'Ctrl+c', file 'Ctrl+v'\n"));

        run = orvalisctl({"import", "--port", sim.port_path(), named, "--verify"});
        CHECK_RUN(run, DONE);
        QVERIFY(sim.wait_for_received(3));
        // Index 0 is the read made by diff; this is the write made by import, with nothing of the
        // names in it.
        QCOMPARE(sim.received().at(1),
            QStringLiteral("SET_CONFIG Button1|ESC;Button2|Ctrl+v;Button3|STR:Hi there;Button4|;SCROLL_DIR=-1"));

        const QString exported = file("exported.orvalis");
        run = orvalisctl({"export", "--port", sim.port_path(), exported});
        CHECK_RUN(run, DONE);
        // The file just imported had names, and the export has none: import did not keep them for
        // this port.
        QCOMPARE(contents(exported), QByteArray(full_config_file).replace("Button2|Ctrl+c", "Button2|Ctrl+v"));

        // A name a file cannot carry is refused like an action, before the
        // keyboard is touched.
        const QString bad = file("bad-name.orvalis");
        write_file(bad, QByteArray(full_config_file).replace("configuration 1", "configuration 2") + "Name3| Hi\n");
        // A second simulator is needed, since the first has received lines already and
        // nothing_reached would fail on it.
        DevsimProcess fresh({"--baud", "0", "--config", full_config});
        QVERIFY(fresh.started());
        run = orvalisctl({"import", "--port", fresh.port_path(), bad});
        CHECK_RUN(run, USAGE_OR_FILE);
        QCOMPARE(run.err,
            QStringLiteral("orvalisctl: %1:7: Button 3's name begins or ends with white space, which a file does "
                           "not show and easily loses\n")
                .arg(bad));
        QVERIFY(nothing_reached(fresh));
    }

    void file_errors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        const QString bad = QStringLiteral("%1/bad.orvalis").arg(dir_.path());
        const QString missing = QStringLiteral("%1/missing.orvalis").arg(dir_.path());
        const QString nowhere = QStringLiteral("%1/no/such/dir.orvalis").arg(dir_.path());
        QTest::newRow("import, bad line")
            << QStringList{"import", bad} << bad + ":3: there is no Button7; the keyboard has Button1 to Button4";
        QTest::newRow("diff, bad line") << QStringList{"diff", bad}
                                        << bad + ":3: there is no Button7; the keyboard has Button1 to Button4";
        // The system's own words for a file that is not there.
        QFile absent(missing);
        QVERIFY(!absent.open(QIODevice::ReadOnly));
        QTest::newRow("import, missing file")
            << QStringList{"import", missing} << missing + ": cannot read the file: " + absent.errorString();
        // The system's reason would follow the colon. It is left open, which works because the
        // test compares the beginning of the message.
        QTest::newRow("export, no such folder")
            << QStringList{"export", nowhere} << nowhere + ": cannot write the file: ";
    }

    void file_errors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        // The constant is copied first, because replace() changes the array it is called on. Every
        // row writes the file anew, needed or not.
        write_file(file("bad.orvalis"), QByteArray(full_config_file).replace("Button2|", "Button7|"));
        DevsimProcess sim({"--baud", "0", "--config", full_config});
        QVERIFY(sim.started());
        const Run run = orvalisctl(arguments + QStringList{"--port", sim.port_path()});
        CHECK_RUN(run, USAGE_OR_FILE);
        QVERIFY2(is_one_error_line(run), qPrintable(describe(run)));
        QVERIFY2(run.err.startsWith(QStringLiteral("orvalisctl: ") + error), qPrintable(run.err));
        // A bad file is refused before the keyboard is touched.
        if (arguments.first() != QLatin1String("export"))
            QVERIFY(nothing_reached(sim));
    }

    void silent_keyboard()
    {
        DevsimProcess sim({"--silent"});
        QVERIFY(sim.started());
        Run run = orvalisctl({"get", "--port", sim.port_path()});
        CHECK_RUN(run, DEVICE);
        QVERIFY2(is_one_error_line(run), qPrintable(describe(run)));
        QCOMPARE(run.err, QStringLiteral("orvalisctl: no response from the keyboard on %1\n").arg(sim.port_path()));
        // The lower bound shows that the program waited for a reply and did not give up at once;
        // the upper one that it does give up. The time includes starting the process, hence the
        // wide margin.
        QVERIFY2(run.elapsed_ms >= 1900 && run.elapsed_ms < 5000, qPrintable(QString::number(run.elapsed_ms)));

        const QString path = file("silent.orvalis");
        write_file(path, full_config_file);
        run = orvalisctl({"import", "--port", sim.port_path(), path});
        CHECK_RUN(run, DEVICE);
        // import does not read first, so what it misses is the acknowledgement of its write, and
        // the message differs from the one get gives.
        QCOMPARE(
            run.err, QStringLiteral("orvalisctl: no acknowledgement from the keyboard on %1\n").arg(sim.port_path()));
        // The simulator records lines it does not answer: one from get and one from import.
        QVERIFY(sim.wait_for_received(2));
    }

    // A reply cut at the bound is no configuration: get prints none, and
    // says why.
    void endless_reply()
    {
        DevsimProcess sim({"--stream", "--baud", "0"});
        QVERIFY(sim.started());
        const Run run = orvalisctl({"get", "--port", sim.port_path()});
        CHECK_RUN(run, DEVICE);
        QCOMPARE(run.err,
            QStringLiteral("orvalisctl: reading the configuration from %1 failed: The reply ran past 1 MiB without a "
                           "line feed; nothing of it was taken\n")
                .arg(sim.port_path()));
        // None of the unfinished reply may show up as if it were a configuration.
        QVERIFY(run.out.isEmpty());
    }

    void ports_that_do_not_open()
    {
        Run run = orvalisctl({"get", "--port", test_support::missing_port()});
        CHECK_RUN(run, PORT);
        // Where the helper has no exact wording for this system, the beginning of the message and
        // its being a single line are all that is checked.
        if (test_support::missing_port_message().isEmpty())
            QVERIFY2(run.err.startsWith(QStringLiteral("orvalisctl: Serial error: ")) && is_one_error_line(run),
                qPrintable(describe(run)));
        else
            QCOMPARE(run.err, QStringLiteral("orvalisctl: %1\n").arg(test_support::missing_port_message()));
        QVERIFY(run.out.isEmpty());

        // A port held by another program gets the window's advice.
        if (!test_support::open_ports_are_exclusive())
            QSKIP("this system lets a second open of a held port through");
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        // The test itself holds the port. The result must stay alive until the run is over, or the
        // port would be free again.
        const ConnectionResult holder = open_device_port(sim.port_path());
        QVERIFY(holder.success());
        run = orvalisctl({"set", "--port", sim.port_path(), "--button", "1=A"});
        CHECK_RUN(run, PORT);
        const QString message
            = QStringLiteral("Permission denied: %1 is in use or requires admin rights").arg(sim.port_path());
        // This error has several lines, the message and then the advice after an empty line, so
        // is_one_error_line does not fit it.
        QCOMPARE(run.err,
            QStringLiteral("orvalisctl: ") + message + QStringLiteral("\n\n") + access_advice().join(u'\n') + u'\n');
        // The text above is built with access_advice() itself and would follow any change there;
        // this pins one line of the advice word for word.
        QVERIFY(run.err.contains(QStringLiteral("\u2022 Close other applications using this port")));
    }

    // doctor: a port that opens; every listed port when none is named, one
    // of them missing; a port another program holds, named in the diagnosis.
    // The exit status says whether every port opened.
    void doctor()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        Run run = orvalisctl({"doctor", sim.port_path()});
        CHECK_RUN(run, DONE);
        QCOMPARE(run.out, sim.port_path() + QStringLiteral(" can be opened.\n"));
        QVERIFY(run.err.isEmpty());

        const QString missing = test_support::missing_port();
        run = orvalisctl({"doctor"}, port_list({sim.port_path(), missing}));
        // One port opened and the other did not; a single failure decides the exit code.
        CHECK_RUN(run, PORT);
        QString missing_diagnosis = QStringLiteral("Why %1 will not open:\n"
                                                   "- %1 does not exist: the device is unplugged, or the name is "
                                                   "wrong.\n")
                                        .arg(missing);
#ifdef Q_OS_WIN
        // Windows cannot say more of a missing port than which ports it knows.
        missing_diagnosis
            += QStringLiteral("- The serial ports Windows knows: %1.\n").arg(system_port_names().join(u", "));
#endif
        // Ports of the machine may be reported before these two, so the end of the output is
        // compared. An empty line separates the reports.
        QVERIFY2(run.out.endsWith(sim.port_path() + QStringLiteral(" can be opened.\n\n") + missing_diagnosis),
            qPrintable(describe(run)));

        if (!test_support::open_ports_are_exclusive())
            QSKIP("this system lets a second open of a held port through");

        // Both systems name the process that holds the port: here this one.
        const ConnectionResult holder = open_device_port(sim.port_path());
        QVERIFY(holder.success());
        run = orvalisctl({"doctor", sim.port_path()});
        CHECK_RUN(run, PORT);
        QVERIFY2(run.out.startsWith(QStringLiteral("Why %1 will not open:\n").arg(sim.port_path())),
            qPrintable(describe(run)));
        // orvalisctl runs as another process, so the number it reports is that of this test
        // program, which holds the port.
        QVERIFY2(run.out.contains(QStringLiteral("\n- Process %1 (").arg(QCoreApplication::applicationPid())),
            qPrintable(describe(run)));
        QVERIFY(run.err.isEmpty());
        // Only opened, never written to.
        QVERIFY(sim.received().isEmpty());
    }

    // A port that opens, but that a second program has open as well without
    // exclusive use (a serial monitor left open, a script): the port opens,
    // and the second program, with its command line, is a warning. Windows
    // gives a port to one program at a time, so its build looks for no such
    // program: where a second open goes through all the same (Wine, with
    // this test holding the port), the port is said to open, and no more.
    void doctor_names_a_program_that_shares_the_port()
    {
#ifdef Q_OS_WIN
        // The Windows test needs a second open to succeed, the opposite of the condition the tests
        // of a held port ask for.
        if (test_support::open_ports_are_exclusive())
            QSKIP("this system gives a serial port to one program at a time: no other program can share it");
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        const ConnectionResult held = open_device_port(sim.port_path());
        QVERIFY(held.success());
        const Run run = orvalisctl({"doctor", sim.port_path()});
        CHECK_RUN(run, DONE);
        QCOMPARE(run.out, sim.port_path() + QStringLiteral(" can be opened.\n"));
        QVERIFY(run.err.isEmpty());
#else
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        QProcess holder;
        holder.start(test_support::built_program("port_holder"), {QStringLiteral("--shared"), sim.port_path()});
        // The holder prints "held" once it has the port. Without this wait doctor could look
        // before there is anything to find.
        QVERIFY(holder.waitForReadyRead(5000));
        QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));

        const Run run = orvalisctl({"doctor", sim.port_path()});
        // Taken while the holder still runs; after it has ended processId() returns 0.
        const qint64 holder_pid = holder.processId();
        // The end of its input is the holder's signal to finish. It is stopped before the checks,
        // so a failing check does not leave it running.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));
        // Sharing is a warning: the port did open, so the exit code is that of success.
        CHECK_RUN(run, DONE);
        // The holder by its whole command line, as long as the build folder's
        // path makes it.
        const QString command
            = QStringList{test_support::built_program("port_holder"), QStringLiteral("--shared"), sim.port_path()}.join(
                u' ');
        // The expected warning is built with the functions of port_findings. The test settles that
        // the right process number and command line are reported, and not how the warning is
        // worded.
        QCOMPARE(run.out,
            QStringLiteral("%1 can be opened.\n").arg(sim.port_path())
                + port_findings::render_shared(
                    sim.port_path(), {port_findings::shared_with(sim.port_path(), holder_pid, command)})
                + u'\n');
        QVERIFY(run.err.isEmpty());
#endif
    }

    void usage_errors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("no command") << QStringList{} << "no command given; see 'orvalisctl --help'";
        QTest::newRow("unknown command") << QStringList{"flash"} << "unknown command 'flash'; see 'orvalisctl --help'";
        QTest::newRow("option of another command")
            << QStringList{"ports", "--verify"} << "ports: Unknown option 'verify'. See 'orvalisctl ports --help'.";
        QTest::newRow("missing value") << QStringList{"get", "--port"}
                                       << "get: Missing value after '--port'. See 'orvalisctl get --help'.";
        // --verify changes nothing by itself, so the command has no work to do.
        QTest::newRow("nothing to set") << QStringList{"set", "--verify"}
                                        << "set: set needs --button N=ACTION or --scroll normal|reversed";
        // A number out of range and a missing equals sign, in the next row, get the same message,
        // which quotes what was given.
        QTest::newRow("button 5") << QStringList{"set", "--button", "5=A"}
                                  << "set: --button needs N=ACTION with N from 1 to 4, not '5=A'";
        QTest::newRow("button without '='")
            << QStringList{"set", "--button", "1"} << "set: --button needs N=ACTION with N from 1 to 4, not '1'";
        // The second value is refused and does not silently replace the first.
        QTest::newRow("button twice") << QStringList{"set", "--button", "2=A", "--button", "2=B"}
                                      << "set: --button gives Button 2 twice";
        // On the wire a semicolon ends an entry: "Button3|STR:a;b" would be read as the entry
        // "Button3|STR:a" followed by a stray "b".
        QTest::newRow("unsafe action") << QStringList{"set", "--button", "3=STR:a;b"}
                                       << "set: Button 3's action contains ';', which would end its entry early";
        QTest::newRow("unsafe blank") << QStringList{"set", "--button", "1= ESC"}
                                      << "set: Button 1's action begins or ends with white space, which is lost "
                                         "when it is read back";
        QTest::newRow("scroll sideways") << QStringList{"set", "--scroll", "sideways"}
                                         << "set: --scroll takes normal or reversed, not 'sideways'";
        QTest::newRow("export without a file") << QStringList{"export"} << "export: export needs one FILE";
        QTest::newRow("diff with two files") << QStringList{"diff", "a", "b"} << "diff: diff needs one FILE";
        QTest::newRow("get with a file") << QStringList{"get", "a"} << "get: get takes no argument 'a'";
        QTest::newRow("doctor with two ports")
            << QStringList{"doctor", "a", "b"} << "doctor: doctor takes at most one PORT";
        QTest::newRow("apply without a name") << QStringList{"apply"} << "apply: apply needs one profile NAME";
        QTest::newRow("apply with two names")
            << QStringList{"apply", "a", "b"} << "apply: apply needs one profile NAME";
        QTest::newRow("save-profile with a file and a port") << QStringList{"save-profile", "Work", "work.orvalis",
            "--port", "/dev/ttyACM0"} << "save-profile: save-profile takes --port or FILE, not both";
        QTest::newRow("save-profile with two files") << QStringList{"save-profile", "Work", "a", "b"}
                                                     << "save-profile: save-profile needs a profile's NAME, and at "
                                                        "most one FILE";
        // The leading dot is what the message names, although the name contains a slash too.
        QTest::newRow("a name climbing out of the folder") << QStringList{
            "save-profile", "../escape"} << "save-profile: a profile's name cannot begin or end with a dot";
        QTest::newRow("a name with a colon")
            << QStringList{"apply", "C:work"}
            << "apply: a profile's name cannot contain ':', which some systems do not allow in a file name (nor any "
               "of /\\:*?\"<>|)";
        // Refused on whatever system the test runs, not on Windows alone, and in lower case as
        // well.
        QTest::newRow("a device name") << QStringList{"save-profile", "com3"}
                                       << "save-profile: 'com3' cannot be a profile's name: Windows keeps it "
                                          "for a device";
    }

    void usage_errors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        // A keyboard is there, and never reached.
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        // The simulator is offered through the port list. A command that was wrongly accepted and
        // needed a keyboard would find this one, and nothing_reached would show it.
        const Run run = orvalisctl(arguments, sim.port_path());
        CHECK_RUN(run, USAGE_OR_FILE);
        QCOMPARE(run.err, QStringLiteral("orvalisctl: ") + error + u'\n');
        QVERIFY(run.out.isEmpty());
        QVERIFY(nothing_reached(sim));
    }

    // Profiles live in a folder of the test's own.
    void profiles_are_listed()
    {
        QTemporaryDir profiles;
        // Set in this process, the variable serves twice: for the profile_library calls made here
        // and, through the inherited environment, for orvalisctl.
        qputenv("ORVALIS_PROFILES_DIR", profiles.path().toUtf8());
        Run run = orvalisctl({"profiles"});
        CHECK_RUN(run, DONE);
        // A folder without profiles is no error and prints nothing, not even an empty line.
        QVERIFY(run.out.isEmpty() && run.err.isEmpty());

        for (const QString& name : {QStringLiteral("zoom"), QStringLiteral("Émile"), QStringLiteral("Editor")})
            QVERIFY(profile_library::save(name, KeyboardConfig{}, false).isEmpty());
        run = orvalisctl({"profiles"});
        CHECK_RUN(run, DONE);
        // The order is not the one they were saved in. "É" is U+00C9 and comes after "z", not next
        // to "E" as in a dictionary.
        QCOMPARE(run.out, QStringLiteral("Editor\nzoom\nÉmile\n"));

        run = orvalisctl({"profiles", "--json"});
        CHECK_RUN(run, DONE);
        const QJsonArray json = QJsonDocument::fromJson(run.out.toUtf8()).array();
        QCOMPARE(json.size(), 3);
        QCOMPARE(json[0].toObject().value("name").toString(), QStringLiteral("Editor"));
        QCOMPARE(json[2].toObject().value("name").toString(), QStringLiteral("Émile"));
        QCOMPARE(json[2].toObject().value("path").toString(),
            QDir(profiles.path()).filePath(QStringLiteral("Émile.orvalis")));

        // Removed by its name in any case; a name that is none is refused.
        CHECK_RUN(orvalisctl({"remove-profile", QStringLiteral("ZOOM")}), DONE);
        run = orvalisctl({"profiles"});
        QCOMPARE(run.out, QStringLiteral("Editor\nÉmile\n"));
        run = orvalisctl({"remove-profile", QStringLiteral("zoom")});
        CHECK_RUN(run, USAGE_OR_FILE);
        QVERIFY2(run.err.contains(QStringLiteral("no profile named")), qPrintable(run.err));
        // The refused removal took nothing with it: of the three files the first removal deleted
        // one.
        QCOMPARE(QDir(profiles.path()).entryList(QDir::Files).size(), 2);
        qunsetenv("ORVALIS_PROFILES_DIR");
    }

    void a_profile_is_applied()
    {
        QTemporaryDir profiles;
        qputenv("ORVALIS_PROFILES_DIR", profiles.path().toUtf8());
        // Reads the constant into a configuration, so that the profile saved below is known to be
        // the one the simulator should receive.
        const config_format::ReadResult full = config_format::read(QStringLiteral("full"), full_config_file);
        QVERIFY(profile_library::save(QStringLiteral("Vidéo"), *full.config, false).isEmpty());
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());

        // Any case finds it.
        Run run = orvalisctl({"apply", QStringLiteral("VIDÉO"), "--port", sim.port_path()});
        CHECK_RUN(run, DONE);
        QVERIFY(run.out.isEmpty() && run.err.isEmpty());
        run = orvalisctl({"apply", QStringLiteral("Vidéo"), "--verify", "--port", sim.port_path()});
        CHECK_RUN(run, DONE);
        QVERIFY(sim.wait_for_received(3));
        const QString set = QStringLiteral("SET_CONFIG ") + full_config;
        // apply writes without reading first. The first run sends one line, the second sends the
        // write and the read that verifies it. The text equals full_config, so nothing was lost on
        // the way through the profile's file.
        QCOMPARE(sim.received(), (QStringList{set, set, "GET_CONFIG"}));

        // A missing or broken profile never reaches the keyboard.
        DevsimProcess untouched({"--baud", "0"});
        QVERIFY(untouched.started());
        run = orvalisctl({"apply", "Games", "--port", untouched.port_path()});
        CHECK_RUN(run, USAGE_OR_FILE);
        QVERIFY(is_one_error_line(run));
        QCOMPARE(run.err, QStringLiteral("orvalisctl: there is no profile named 'Games' in %1\n").arg(profiles.path()));
        // The Button1 line has no bar, so the file has the right header but cannot be read to its
        // end.
        write_file(
            QDir(profiles.path()).filePath(QStringLiteral("Broken.orvalis")), "# Orvalis configuration 1\nButton1\n");
        run = orvalisctl({"apply", "Broken", "--port", untouched.port_path()});
        CHECK_RUN(run, USAGE_OR_FILE);
        QVERIFY2(is_one_error_line(run)
                && run.err.startsWith(QStringLiteral("orvalisctl: profile 'Broken' cannot be used: ")),
            qPrintable(run.err));
        // Checked once, after both refusals: this call sends a line itself, so it could not be
        // repeated.
        QVERIFY(nothing_reached(untouched));
        qunsetenv("ORVALIS_PROFILES_DIR");
    }

    void a_profile_is_saved()
    {
        QTemporaryDir profiles;
        qputenv("ORVALIS_PROFILES_DIR", profiles.path().toUtf8());
        // The profile's name becomes the file's name unchanged, with its blank and its symbol.
        const QString calls = QDir(profiles.path()).filePath(QStringLiteral("Calls ☎.orvalis"));
        DevsimProcess sim({"--baud", "0", "--config", full_config});
        QVERIFY(sim.started());

        // From the keyboard.
        Run run = orvalisctl({"save-profile", QStringLiteral("Calls ☎"), "--port", sim.port_path()});
        CHECK_RUN(run, DONE);
        QVERIFY(run.out.isEmpty() && run.err.isEmpty());
        QCOMPARE(contents(calls), full_config_file);

        // A name taken already, in any case, is refused before the keyboard is asked.
        run = orvalisctl({"save-profile", QStringLiteral("CALLS ☎"), "--port", sim.port_path()});
        CHECK_RUN(run, USAGE_OR_FILE);
        QCOMPARE(
            run.err, QStringLiteral("orvalisctl: a profile named 'Calls ☎' exists already; --replace replaces it\n"));
        QVERIFY(sim.wait_for_received(1));
        // The single read belongs to the first run. The refused one added nothing, so the name is
        // checked before the keyboard is asked.
        QCOMPARE(sim.received(), QStringList{"GET_CONFIG"});

        // From a file, replacing it.
        const QString source = file(QStringLiteral("plain.orvalis"));
        const QByteArray plain = "# Orvalis configuration 1\nButton1|F5\nButton2|\nButton3|\nButton4|\nSCROLL_DIR=1\n";
        write_file(source, plain);
        // No port is given, as a profile made from a file needs no keyboard.
        run = orvalisctl({"save-profile", QStringLiteral("calls ☎"), source, "--replace"});
        CHECK_RUN(run, DONE);
        QCOMPARE(contents(calls), plain);
        // Replacing under another spelling writes to the existing file and keeps its name, so
        // "calls ☎" does not appear beside "Calls ☎".
        QCOMPARE(QDir(profiles.path()).entryList(QDir::Files), QStringList{QStringLiteral("Calls ☎.orvalis")});

        // A file with an error is not kept.
        write_file(source, "# Orvalis configuration 1\nButton9|A\n");
        run = orvalisctl({"save-profile", "Other", source});
        CHECK_RUN(run, USAGE_OR_FILE);
        QVERIFY(is_one_error_line(run));
        // The error is found before anything is written, or at least nothing is left behind under
        // the new name.
        QVERIFY(!QFileInfo::exists(QDir(profiles.path()).filePath(QStringLiteral("Other.orvalis"))));
        qunsetenv("ORVALIS_PROFILES_DIR");
    }

    void help()
    {
        Run run = orvalisctl({"--help"});
        CHECK_RUN(run, DONE);
        QVERIFY(run.out.startsWith(QStringLiteral("Usage: orvalisctl COMMAND")));
        for (const char* command :
            {"ports", "get", "set", "export", "import", "diff", "doctor", "profiles", "apply", "save-profile"}) {
            // The line break and two blanks before the name make this match an entry at the start
            // of a line, not a mention inside other text.
            QVERIFY2(run.out.contains(QStringLiteral("\n  orvalisctl %1").arg(command)), command);
            // Help for a command works without the arguments it otherwise needs: set and apply are
            // among those asked here.
            const Run command_help = orvalisctl({command, "--help"});
            CHECK_RUN(command_help, DONE);
            QVERIFY2(command_help.out.startsWith(QStringLiteral("Usage: orvalisctl %1").arg(command)),
                qPrintable(command_help.out));
            QVERIFY(command_help.err.isEmpty());
        }
        run = orvalisctl({"set", "-h"});
        QVERIFY(run.out.contains(QStringLiteral("--button N=ACTION")) && run.out.contains(QStringLiteral("--verify")));
        run = orvalisctl({"--version"});
        CHECK_RUN(run, DONE);
        QCOMPARE(run.out, QStringLiteral("orvalisctl 1.0.0\n"));
    }
};

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestOrvalisctl)
#include "test_orvalisctl.moc"
