// SPDX-License-Identifier: MIT
// orvalisctl sheet as a real process, with no display: the sheet of the
// simulator's configuration and of a file with names, in PDF (its text read
// back by pdftotext), SVG (parsed, its texts found) and PNG (its size in
// pixels at the stated 300 dots per inch); and the mistakes it refuses.

#include "support/build_paths.h"
#include "support/devsim_process.h"

#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The simulator serves this to the tool, and the keyboard rows of texts_of_the_sheet_data expect
// what it turns into: the empty Button4 becomes "No action set" and SCROLL_DIR=-1 becomes
// "Reversed". Change the two together.
const char* const simulated_config = "Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi there;Button4|;SCROLL_DIR=-1";
// Differs from simulated_config in every value, so a sheet drawn from the wrong source fails the
// file rows. PRIOR is expected as "Page UP" and SCROLL_DIR=1 as "Normal"; only two buttons carry
// names.
const QByteArray config_file = "# Orvalis configuration 2\n"
                               "Button1|F5\n"
                               "Button2|GUI+d\n"
                               "Button3|STR:Good morning\n"
                               "Button4|PRIOR\n"
                               "SCROLL_DIR=1\n"
                               "Name1|Reload\n"
                               "Name2|Desktop\n";

struct Run {
    // Stays -1 when the process timed out or crashed, a value no test expects, so CHECK_RUN then
    // fails and prints the run.
    int exit_code = -1;
    QString out;
    QString err;
};

// orvalisctl without a display or a platform named, as in a terminal
// reached over SSH.
Run orvalisctl(const QStringList& arguments, const QString& runtime_dir)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("ORVALIS_EXTRA_PORTS"), QString());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir);
    process.setProcessEnvironment(environment);
    process.start(test_support::built_program("orvalisctl"), arguments);
    Run run;
    // A process that never started ends up here too, since waitForFinished returns false for it.
    // After the kill, the second wait lets the child end before the QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("<orvalisctl did not finish>");
        return run;
    }
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString describe(const Run& run)
{
    // The two outputs go in through one arg call, which fills both places in one pass. With
    // chained calls, a "%3" printed by the tool would itself be replaced.
    return QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(run.exit_code).arg(run.out, run.err);
}

// The texts of the sheet, as a reader of its format gets them back.
QString texts_of(const QString& path)
{
    if (path.endsWith(QLatin1String(".pdf"))) {
        QProcess pdftotext;
        // The final "-" sends the text to standard output instead of a file beside the PDF. UTF-8
        // is named so that the curly quotes in the expected texts survive.
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, "-"});
        if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0)
            return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromUtf8(pdftotext.readAllStandardError()));
        return QString::fromUtf8(pdftotext.readAllStandardOutput());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    QStringList texts;
    while (!xml.atEnd()) {
        // readElementText moves on to the closing tag. By default it raises an error on a child
        // element, so a text element with nested markup ends the loop and is reported below as not
        // well-formed.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text"))
            texts.append(xml.readElementText());
    }
    if (xml.hasError())
        return QStringLiteral("<not well-formed: %1>").arg(xml.errorString());
    return texts.join(u'\n');
}

} // namespace

// A macro and not a function, because QVERIFY2 returns from the function it stands in: a wrong
// exit code has to end the test itself.
#define CHECK_RUN(run, code) QVERIFY2((run).exit_code == (code), qPrintable(describe(run)))

class TestOrvalisctlSheet : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString file(const QString& name) const { return dir_.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // The folder also serves as XDG_RUNTIME_DIR for each run, and that directory must belong
        // to its user alone.
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile config(file(QStringLiteral("buttons.orvalis")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(config_file);
    }

    void texts_of_the_sheet_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("from_keyboard");
        QTest::addColumn<QStringList>("expected");
        // Expected in the file rows too, although Button1 has the name Reload there: the name is
        // added to the number and does not replace it.
        const QStringList common{QStringLiteral("Button 1"), QStringLiteral("Button 4"),
            QStringLiteral("Scroll direction"), QStringLiteral("Legends: 18 mm squares")};
        for (const QString format : {"pdf", "svg"}) {
            QTest::addRow("%s of the keyboard", qPrintable(format))
                << format << true
                << common + QStringList{"Escape", "Ctrl+C", "\u201CHi there\u201D", "No action set", "Reversed"};
            QTest::addRow("%s of a file", qPrintable(format)) << format << false
                                                              << common
                    + QStringList{"F5", "GUI+D", "\u201CGood morning\u201D", "Page UP", "Normal", "Reload", "Desktop"};
        }
    }

    void texts_of_the_sheet()
    {
        QFETCH(QString, format);
        QFETCH(bool, from_keyboard);
        QFETCH(QStringList, expected);
        // Each row writes its own file, such as sheet-keyboard.pdf, so a sheet left by an earlier
        // row cannot pass for this one's.
        const QString output = file(QStringLiteral("sheet-%1.%2").arg(from_keyboard ? "keyboard" : "file", format));
        std::unique_ptr<DevsimProcess> sim;
        QStringList arguments{QStringLiteral("sheet")};
        if (from_keyboard) {
            sim = std::make_unique<DevsimProcess>(QStringList{"--baud", "0", "--config", simulated_config});
            QVERIFY(sim->started());
            arguments << QStringLiteral("--port") << sim->port_path();
        } else {
            arguments << file(QStringLiteral("buttons.orvalis"));
        }
        const Run run = orvalisctl(arguments << output, dir_.path());
        CHECK_RUN(run, 0);
        QVERIFY2(run.out.isEmpty() && run.err.isEmpty(), qPrintable(describe(run)));
        // One GET_CONFIG and nothing else: drawing a sheet must not write to the keyboard.
        if (sim)
            QCOMPARE(sim->received(), QStringList{"GET_CONFIG"});
        const QString texts = texts_of(output);
        for (const QString& text : expected)
            QVERIFY2(texts.contains(text), qPrintable(QStringLiteral("%1 not in:\n%2").arg(text, texts)));
    }

    void the_pdf_is_a4()
    {
        const QString output = file(QStringLiteral("page.pdf"));
        CHECK_RUN(orvalisctl({"sheet", file(QStringLiteral("buttons.orvalis")), output}, dir_.path()), 0);
        QProcess pdfinfo;
        pdfinfo.start(QStringLiteral("pdfinfo"), {output});
        QVERIFY(pdfinfo.waitForFinished(30000));
        const QString info = QString::fromUtf8(pdfinfo.readAllStandardOutput());
        // A4 is 210 x 297 mm, which at 72 points per inch gives 595.3 x 841.9.
        QVERIFY2(info.contains(QStringLiteral("595 x 842 pts (A4)")), qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
    }

    void the_png_has_the_stated_resolution()
    {
        const QString output = file(QStringLiteral("sheet.png"));
        CHECK_RUN(orvalisctl({"sheet", file(QStringLiteral("buttons.orvalis")), output}, dir_.path()), 0);
        QImageReader reader(output);
        // Asked before read(), because format() gives an empty answer once the image has been
        // read.
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage image = reader.read();
        // A4 at 300 dots per inch, as the help says; and said in the file.
        QCOMPARE(image.size(), QSize(2480, 3508));
        // 300 dots per inch over 0.0254 m per inch is 11811 dots per metre, the unit PNG stores.
        // The pixels agree: 210 / 25.4 x 300 is 2480.
        QCOMPARE(image.dotsPerMeterX(), 11811);
        QCOMPARE(image.dotsPerMeterY(), 11811);
    }

    void mistakes_are_refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no output") << QStringList{"sheet"} << "sheet needs [FILE] OUTPUT";
        QTest::newRow("an unknown format") << QStringList{"sheet", "buttons.orvalis", "sheet.docx"}
                                           << "OUTPUT must end in .pdf, .svg or .png, not 'sheet.docx'";
        QTest::newRow("a port and a file") << QStringList{"sheet", "--port", "/dev/null", "buttons.orvalis", "s.pdf"}
                                           << "sheet takes --port or FILE, not both";
        QTest::newRow("a file that is not there")
            << QStringList{"sheet", "missing.orvalis", "s.pdf"} << "missing.orvalis";
        QTest::newRow("a folder that is not there")
            << QStringList{"sheet", "buttons.orvalis", "no/such/s.pdf"} << "Cannot write the sheet to no/such/s.pdf";
    }

    void mistakes_are_refused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // Relative names, from the test's folder.
        const QString here = QDir::currentPath();
        // The child inherits the current directory. It is set back before the checks, since each
        // of them can leave the function.
        QDir::setCurrent(dir_.path());
        const Run run = orvalisctl(arguments, dir_.path());
        QDir::setCurrent(here);
        CHECK_RUN(run, 2);
        QVERIFY2(
            run.err.startsWith(QStringLiteral("orvalisctl: ")) && run.err.contains(message), qPrintable(describe(run)));
        QCOMPARE(run.err.count(u'\n'), 1);
        // The last argument is the output in all rows but "no output", where it is the word sheet.
        // A refused run must leave no file there.
        QVERIFY(!QFile::exists(dir_.filePath(arguments.last())));
    }
};

QTEST_GUILESS_MAIN(TestOrvalisctlSheet)
#include "test_orvalisctl_sheet.moc"
