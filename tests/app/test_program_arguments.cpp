// SPDX-License-Identifier: MIT
// The program's command line: how each argument is read, then the real
// program answering --help, --version and a mistaken option before anything
// starts (no display is needed, and no consent dialog appears).

#include "app/program_arguments.h"
#include "support/build_paths.h"

#include <QProcess>
#include <QtTest>

using program_arguments::Mistake;
using program_arguments::Reading;
using program_arguments::ShowUsage;
using program_arguments::ShowVersion;
using program_arguments::Start;

namespace {

// A reading as one line of text, for comparing and for failure messages.
QString describe(const Reading& reading)
{
    // The file is optional inside Start, so a start without one has its own wording.
    if (const auto* start = std::get_if<Start>(&reading))
        return start->file ? QStringLiteral("start with %1").arg(*start->file) : QStringLiteral("start");
    if (std::holds_alternative<ShowUsage>(reading))
        return QStringLiteral("usage");
    if (std::holds_alternative<ShowVersion>(reading))
        return QStringLiteral("version");
    // Mistake is the alternative left after the three checks; std::get would throw if the variant
    // held anything else.
    return QStringLiteral("mistake: ") + std::get<Mistake>(reading).message;
}

// An exit_code of -1 stands for a run that gave no exit code of its own, because it crashed or was
// stopped.
struct Run {
    int exit_code = -1;
    QString out;
    QString err;
};

// The real program with `arguments`, given 10 seconds: a consent dialog
// that appeared would keep it running.
Run orvalis(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Text mode: lines end in a line feed alone on every platform.
    process.start(test_support::built_program("orvalis"), arguments, QIODevice::ReadWrite | QIODevice::Text);
    Run run;
    if (!process.waitForFinished(10000)) {
        process.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while it
        // still runs.
        process.waitForFinished();
        run.err = QStringLiteral("(still running after 10 s)");
        return run;
    }
    // After a crash exitCode() is not meaningful, so -1 is reported, which matches no expected
    // row.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// No display at all: whatever needs one fails.
QProcessEnvironment without_display()
{
    // Starts from the full environment so that library paths and the like still apply; only the
    // display settings change.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Names the X11 platform explicitly, so Qt does not pick another one that would work without a
    // display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

} // namespace

// Covers the command line at two levels: read(), usage() and version() are called directly, then
// the built program is run to check its output streams and exit code.
class TestProgramArguments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs an argument list with the text that describe() should give for its reading.
    void reading_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reading");
        QTest::newRow("nothing") << QStringList{} << "start";
        QTest::newRow("a file") << QStringList{"mine.orvalis"} << "start with mine.orvalis";
        QTest::newRow("help") << QStringList{"--help"} << "usage";
        QTest::newRow("version") << QStringList{"--version"} << "version";
        // Help is honoured even when it follows a file name.
        QTest::newRow("help wins over a file") << QStringList{"mine.orvalis", "--help"} << "usage";
        QTest::newRow("unknown long option") << QStringList{"--verbose"} << "mistake: unknown option '--verbose'";
        // Help has no short form, so -h is an unknown option like any other.
        QTest::newRow("unknown short option") << QStringList{"-h"} << "mistake: unknown option '-h'";
        QTest::newRow("a lone dash") << QStringList{"-"} << "mistake: unknown option '-'";
        // The unknown option is reported, and the file after it does not turn the reading into a
        // start.
        QTest::newRow("an option before a file") << QStringList{"-x", "mine.orvalis"} << "mistake: unknown option '-x'";
        QTest::newRow("two files") << QStringList{"a.orvalis", "b.orvalis"}
                                   << "mistake: one FILE at most, not 'a.orvalis' and 'b.orvalis'";
        // Qt's own options and their values are Qt's, never a file.
        QTest::newRow("Qt's platform and style")
            << QStringList{"-platform", "offscreen", "-style", "Fusion", "mine.orvalis"} << "start with mine.orvalis";
        // --style takes the next argument as its value, while --reverse takes none; without that
        // distinction "Fusion" would be read as the file.
        QTest::newRow("Qt's options with two dashes") << QStringList{"--style", "Fusion", "--reverse"} << "start";
        // A value attached with "=" is already complete, so the argument after it must not be
        // swallowed as well.
        QTest::newRow("Qt's attached values")
            << QStringList{"-style=fusion", "--stylesheet=look.qss", "-qmljsdebugger=port:1234"} << "start";
        // Every option here but -nograb is followed by its value; a value not recognised as such
        // would be read as a file.
        QTest::newRow("X11's options") << QStringList{"-display", ":1", "-name", "kb", "-geometry", "600x500", "-title",
            "KB", "-icon", "kb.png", "-visual", "0x21", "-nograb"}
                                       << "start";
        // "--help" is the window title here and does not ask for usage, so reading goes on to the
        // file.
        QTest::newRow("a value that looks like an option")
            << QStringList{"-qwindowtitle", "--help", "mine.orvalis"} << "start with mine.orvalis";
        QTest::newRow("help after Qt's options") << QStringList{"-platform", "offscreen", "--help"} << "usage";
    }

    void reading()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reading);
        QCOMPARE(describe(program_arguments::read(arguments)), reading);
    }

    void usage_says_what_the_program_is()
    {
        const QString usage = program_arguments::usage();
        QVERIFY(usage.startsWith(QStringLiteral("Usage: orvalis [FILE]\n")));
        // These mentions are required on every platform; those that differ follow in the two lists
        // below.
        for (const char* mention : {"four programmable buttons", "--help", "--version", "GOOGLE_ANALYTICS_ID",
                 "GOOGLE_ANALYTICS_API_SECRET", "orvalisctl"})
            QVERIFY2(usage.contains(QLatin1String(mention)), mention);
            // What is true on this system: where the settings are, the list
            // separator, and what else comes with the program.
#if defined(Q_OS_WIN)
        const QStringList here{"HKCU\\Software\\Taskeln\\Orvalis", "names ports that Windows does not list",
            "separated by ';'", "orvalisctl --help"};
        const QStringList not_here{"Orvalis.conf", "':'", "man ", "orvalis-devsim"};
#else
        const QStringList here{"Orvalis.conf", "ORVALIS_EXTRA_PORTS", "separated by ':'", "man orvalis'",
            "orvalis-devsim --help", "man orvalisctl"};
        // Wording that belongs to Windows must not show up in the usage text elsewhere; the
        // Windows branch checks the reverse.
        const QStringList not_here{"HKCU", "';'"};
#endif
        for (const QString& mention : here)
            QVERIFY2(usage.contains(mention), qPrintable(mention));
        for (const QString& mention : not_here)
            QVERIFY2(!usage.contains(mention), qPrintable(mention));
        QVERIFY(usage.endsWith(u'\n'));
        QCOMPARE(program_arguments::version(), QStringLiteral("Orvalis 1.0.0\n"));
    }

    void the_program_answers_before_it_starts_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // Taken from the linked code, so these rows check which stream the text goes to; its
        // content is checked in usage_says_what_the_program_is.
        const QString usage = program_arguments::usage();
        // Requested output goes to standard output with exit code 0, and standard error stays
        // empty.
        QTest::newRow("help") << QStringList{"--help"} << 0 << usage << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "Orvalis 1.0.0\n"
                                 << "";
        QTest::newRow("version after Qt's options")
            << QStringList{"-platform", "offscreen", "-style", "Fusion", "--version"} << 0 << "Orvalis 1.0.0\n"
            << "";
        // A mistake exits with 2 and leaves standard output empty; the message, a blank line and
        // the usage go to standard error.
        QTest::newRow("unknown option") << QStringList{"--helpp"} << 2 << ""
                                        << "orvalis: unknown option '--helpp'\n\n" + usage;
        // The leading dash decides: this is an option even though it ends like a file name.
        QTest::newRow("an option where a file would be") << QStringList{"-mine.orvalis"} << 2 << ""
                                                         << "orvalis: unknown option '-mine.orvalis'\n\n" + usage;
        // Read as given and written back as UTF-8, on Windows too, where
        // the ANSI code page holds neither script.
        QTest::newRow("an option outside the ANSI code page")
            << QStringList{"-Клавиатура-日本.orvalis"} << 2 << ""
            << "orvalis: unknown option '-Клавиатура-日本.orvalis'\n\n" + usage;
    }

    void the_program_answers_before_it_starts()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exit_code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // With no display, creating a GUI application would fail, so the expected output also
        // shows that the answer comes before that step.
        const Run run = orvalis(arguments, without_display());
        // Compared first because QCOMPARE ends the test on a mismatch: after a timeout, the note
        // that orvalis() puts in err is what gets reported.
        QCOMPARE(run.err, err);
        QCOMPARE(run.out, out);
        QCOMPARE(run.exit_code, exit_code);
    }
};

// The guiless main creates a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestProgramArguments)
#include "test_program_arguments.moc"
