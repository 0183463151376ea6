// SPDX-License-Identifier: MIT
// Configuration files in the window: File > Open Configuration... fills it
// as a load from the device does, File > Save Configuration As... writes the
// file; the file dialogs are answered as the message boxes are recorded.

#include "analytics/tracker.h"
#include "gui/keyboard_window.h"
#include "support/config_fixtures.h"
#include "support/devsim_process.h"
#include "support/test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using message_box::Kind;
using test_support::action_fields;
using test_support::scroll_box;
using test_support::status;

namespace {

// From what the tests expect of it, the example holds ESC, Ctrl+c, STR:Hi there, an empty Button 4
// and SCROLL_DIR=-1 under a format 1 header. QByteArray::replace edits in place, so a test that
// needs a variant copies this first.
const QByteArray& example = test_support::EXAMPLE_FILE;

// Searches the window's descendants and triggers the first action with exactly this text. QFAIL
// records the failure and returns from this helper alone; the calling test runs on, and its next
// comparisons may fail as well.
void trigger(OrvalisWindow& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no action '%1'").arg(text)));
}

// Gives null when no text matches, and the caller uses the result at once, so the text has to be
// the button's label to the letter.
QPushButton* find_button(OrvalisWindow& window, const QString& text)
{
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Keeps the order of action_fields, which the tests read as Button 1 to Button 4.
QStringList field_texts(const OrvalisWindow& window)
{
    QStringList texts;
    for (QLineEdit* field : action_fields(window))
        texts.append(field->text());
    return texts;
}

// A file that cannot be opened gives "<missing>", so a failed comparison tells it apart from an
// empty file.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestWindowFiles : public QObject {
    Q_OBJECT

    AnalyticsTracker tracker_;
    // One folder for the whole run, removed with the test object. Files outlive the test that
    // wrote them, so each test picks names of its own; refused.orvalis and gone.orvalis must not
    // be created by another test.
    QTemporaryDir dir_;

    std::unique_ptr<OrvalisWindow> make_window(const QString& ports = QString())
    {
        // The tracker is lent by pointer. It is a member of the test object and so outlives the
        // windows, which are locals of the tests.
        return test_support::window_listing(ports, &tracker_);
    }

    // Returns the full path, or an empty string if the file cannot be opened. Opening with
    // WriteOnly empties an existing file, which lets the data rows reuse layout.orvalis; the QFile
    // closes on return, so the bytes are written before the window reads them.
    QString write(const QString& name, const QByteArray& text)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(text);
        return path;
    }

private Q_SLOTS:
    void initTestCase() { test_support::hide_system_ports(); }

    // The scroll box takes a file's value as it takes the device's.
    void opening_fills_the_window_data()
    {
        // Qt Test pairs this function with opening_fills_the_window by the _data suffix and runs
        // that test once per row. The column names and types must match its QFETCH lines.
        QTest::addColumn<int>("in_file");
        QTest::addColumn<bool>("ticked_before");
        QTest::addColumn<bool>("ticked_after");
        QTest::addColumn<int>("direction_after");
        QTest::newRow("-1, unticked") << -1 << false << true << -1;
        QTest::newRow("1, ticked") << 1 << true << false << 1;
        // With 5 in the file the outcome depends on the box beforehand: an unticked box does not
        // change and the state keeps 5, while a ticked one becomes unticked and the state ends at
        // 1.
        QTest::newRow("5, unticked") << 5 << false << false << 5;
        QTest::newRow("5, ticked") << 5 << true << false << 1;
    }

    void opening_fills_the_window()
    {
        QFETCH(int, in_file);
        QFETCH(bool, ticked_before);
        QFETCH(bool, ticked_after);
        QFETCH(int, direction_after);
        // In the row for 5 the line becomes SCROLL_DIR=5; in the row for -1 the text stays as it
        // was.
        const QString path = write(QStringLiteral("layout.orvalis"),
            QByteArray(example).replace("SCROLL_DIR=-1", "SCROLL_DIR=" + QByteArray::number(in_file)));
        // The recorder and the answers are declared before the window, so they are in place when
        // it is made and are destroyed after it.
        test_support::BoxRecorder boxes;
        test_support::FileDialogAnswers dialogs({path});
        auto window = make_window();
        window->set_preset(3, QStringLiteral("F5")); // the file's empty Button 4 clears it
        scroll_box(*window)->setChecked(ticked_before);

        trigger(*window, QStringLiteral("Open Configuration..."));
        // A failed QCOMPARE leaves the test function, so this size check also guards the index 0
        // in the lines below.
        QCOMPARE(dialogs.asked().size(), 1);
        QCOMPARE(dialogs.asked()[0].kind, file_dialog::Kind::Open);
        QCOMPARE(dialogs.asked()[0].caption, QStringLiteral("Open Configuration"));
        QCOMPARE(dialogs.asked()[0].filter, QStringLiteral("Orvalis configurations (*.orvalis)"));

        // The extra parentheses keep the commas of the braced list from being taken as separate
        // macro arguments.
        QCOMPARE(field_texts(*window), (QStringList{"ESC", "Ctrl+c", "STR:Hi there", ""}));
        // The fields and the state behind them are checked apart: text that was shown but not
        // stored would pass the line above and fail here.
        QCOMPARE(window->state().button_configs, field_texts(*window));
        QCOMPARE(scroll_box(*window)->isChecked(), ticked_after);
        QCOMPARE(window->state().scroll_direction, direction_after);
        QCOMPARE(status(*window), QStringLiteral("Configuration opened from layout.orvalis"));
        QVERIFY(boxes.boxes().isEmpty());
    }

    void an_opened_file_reaches_the_device_with_save()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        test_support::FileDialogAnswers dialogs({write(QStringLiteral("to-device.orvalis"), example)});
        auto window = make_window(sim.port_path());
        test_support::connect_button(*window)->click();
        // The load has to be over before the file is opened; a reply arriving later could put the
        // device's values over the file's.
        QTRY_COMPARE_WITH_TIMEOUT(status(*window), QStringLiteral("Configuration loaded successfully"), 5000);

        trigger(*window, QStringLiteral("Open Configuration..."));
        // Compared without waiting: opening is finished when trigger returns.
        QCOMPARE(status(*window), QStringLiteral("Configuration opened from to-device.orvalis"));
        find_button(*window, QStringLiteral("Save to KB"))->click();
        QCOMPARE(status(*window), QStringLiteral("Configuration saved successfully"));
        // Nothing went out between the load and the save.
        QVERIFY(sim.wait_for_received(2));
        // The whole list is compared, so a message sent by opening the file would show up between
        // these two. The empty Button 4 is still sent, as "Button4|;".
        QCOMPARE(sim.received(),
            (QStringList{
                "GET_CONFIG", "SET_CONFIG Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi there;Button4|;SCROLL_DIR=-1"}));
    }

    void a_bad_file_changes_nothing()
    {
        const QString good = write(QStringLiteral("good.orvalis"), example);
        const QString bad = write(QStringLiteral("bad.orvalis"), QByteArray(example).replace("Button3|", "Button7|"));
        const QString newer
            = write(QStringLiteral("newer.orvalis"), QByteArray(example).replace("configuration 1", "configuration 3"));
        test_support::BoxRecorder boxes;
        // The answers are used in this order. The good file comes first to give the window
        // contents that the three failures could damage.
        test_support::FileDialogAnswers dialogs({good, bad, newer, dir_.filePath(QStringLiteral("gone.orvalis"))});
        auto window = make_window();
        trigger(*window, QStringLiteral("Open Configuration..."));
        const QString opened = status(*window);

        // The expected errors stand in the order of the remaining answers: bad, newer, gone.
        for (const QString& error :
            {bad + QStringLiteral(":4: there is no Button7; the keyboard has Button1 to Button4"),
                newer
                    + QStringLiteral(":1: this file is in format version 3, which is newer than this program reads "
                                     "(versions 1 and 2); a newer Orvalis wrote it"),
                dir_.filePath(QStringLiteral("gone.orvalis"))
                    + QStringLiteral(": cannot read the file: No such file or directory")}) {
            // Emptied in each round, so that the size of 1 below counts this round's box alone.
            boxes.clear();
            trigger(*window, QStringLiteral("Open Configuration..."));
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.boxes()[0].kind, Kind::Warning);
            QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Open Configuration"));
            QCOMPARE(boxes.boxes()[0].text, error);
            QCOMPARE(field_texts(*window), (QStringList{"ESC", "Ctrl+c", "STR:Hi there", ""}));
            QVERIFY(scroll_box(*window)->isChecked());
            QCOMPARE(window->state().scroll_direction, -1);
            // The status still names the good file; the error is told in the box and not in the
            // status line.
            QCOMPARE(status(*window), opened);
        }
    }

    void saving_writes_the_file()
    {
        const QString path = dir_.filePath(QStringLiteral("saved.orvalis"));
        test_support::BoxRecorder boxes;
        test_support::FileDialogAnswers dialogs({path});
        auto window = make_window();
        // Builds the example's contents by hand. Button 4 is left as a new window has it, empty,
        // and the ticked box stands for -1.
        window->set_preset(0, QStringLiteral("ESC"));
        window->set_preset(1, QStringLiteral("Ctrl+c"));
        window->set_preset(2, QStringLiteral("STR:Hi there"));
        scroll_box(*window)->setChecked(true);

        trigger(*window, QStringLiteral("Save Configuration As..."));
        QCOMPARE(dialogs.asked().size(), 1);
        QCOMPARE(dialogs.asked()[0].kind, file_dialog::Kind::Save);
        QCOMPARE(dialogs.asked()[0].filter, QStringLiteral("Orvalis configurations (*.orvalis)"));
        // Byte for byte, so the header, the order of the entries and the line ends count too.
        QCOMPARE(contents(path), example);
        QCOMPARE(status(*window), QStringLiteral("Configuration saved to saved.orvalis"));
        QVERIFY(boxes.boxes().isEmpty());

        // Saving over it replaces it whole.
        dialogs.answer_next(path);
        window->set_preset(0, QString());
        trigger(*window, QStringLiteral("Save Configuration As..."));
        // The new text is three bytes shorter, for the missing "ESC". Writing over the old bytes
        // without cutting the file would leave a tail, and this comparison would fail.
        QCOMPARE(contents(path), QByteArray(example).replace("Button1|ESC", "Button1|"));
    }

    void saving_refuses_what_would_not_read_back()
    {
        const QString path = dir_.filePath(QStringLiteral("refused.orvalis"));
        test_support::BoxRecorder boxes;
        test_support::FileDialogAnswers dialogs({path});
        auto window = make_window();
        // Index 2 is Button 3. As ';' ends an entry, "STR:a;b" would be cut after "STR:a" when
        // read.
        window->set_preset(2, QStringLiteral("STR:a;b"));
        const QString before = status(*window);
        trigger(*window, QStringLiteral("Save Configuration As..."));
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, Kind::Warning);
        QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Save Configuration"));
        QCOMPARE(boxes.boxes()[0].text,
            path + QStringLiteral(": Button 3's action contains ';', which would end its entry early"));
        // The refusal leaves no file at the path, not even an empty one.
        QVERIFY(!QFile::exists(path));
        QCOMPARE(status(*window), before);
    }

    void cancelled_dialogs_change_nothing()
    {
        test_support::BoxRecorder boxes;
        test_support::FileDialogAnswers dialogs; // every dialog cancelled
        auto window = make_window();
        window->set_preset(0, QStringLiteral("A"));
        const QString before = status(*window);
        trigger(*window, QStringLiteral("Open Configuration..."));
        trigger(*window, QStringLiteral("Save Configuration As..."));
        // Shows that both dialogs did come up, so the unchanged window below is owed to the
        // cancelling and not to actions that did nothing.
        QCOMPARE(dialogs.asked().size(), 2);
        QCOMPARE(field_texts(*window), (QStringList{"A", "", "", ""}));
        QCOMPARE(status(*window), before);
        QVERIFY(boxes.boxes().isEmpty());
    }
};

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestWindowFiles)
#include "test_window_files.moc"
