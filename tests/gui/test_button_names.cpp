// SPDX-License-Identifier: MIT
// The buttons' names in the window: Edit > Button Names... and its refusals,
// one undo step per change, names carried by File > Open and Save, kept on
// this computer for the remembered keyboard across a restart, brought back
// by a load from the keyboard, and never sent to it.

#include "analytics/tracker.h"
#include "app/remembered_keyboard.h"
#include "device/port_list.h"
#include "device/remembered_names.h"
#include "gui/button_names_dialog.h"
#include "gui/keyboard_window.h"
#include "support/config_fixtures.h"
#include "support/devsim_process.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include <functional>
#include <memory>

using test_support::action_fields;
using test_support::status;

namespace {

const KeyboardIdentity keyboard{
    .vendor_id = 0x1209, .product_id = 0xa1b2, .serial_number = "ORV-0001", .location = QString()};

// The port the system lists, with the keyboard's USB identity; set per test.
QString listed_port_path;

QList<PortInfo> keyboard_port()
{
    return {PortInfo{.name = listed_port_path,
        .product = QStringLiteral("Four-Key Pad"),
        .maker = QStringLiteral("Taskeln"),
        .vendor_id = keyboard.vendor_id,
        .product_id = keyboard.product_id,
        .has_usb_ids = true,
        .serial_number = keyboard.serial_number,
        .location = QString()}};
}

QStringList listed(const protocol::ButtonNames& names)
{
    return QStringList(names.cbegin(), names.cend());
}

const QStringList no_names = QStringList(protocol::BUTTON_COUNT);

QAction* names_action(OrvalisWindow& window)
{
    return window.findChild<QAction*>(QStringLiteral("button_names_action"));
}

QList<QLineEdit*> name_fields(ButtonNamesDialog& dialog)
{
    QList<QLineEdit*> fields;
    for (int n = 1; n <= protocol::BUTTON_COUNT; ++n)
        fields.append(dialog.findChild<QLineEdit*>(QStringLiteral("name_field_%1").arg(n)));
    return fields;
}

void press(ButtonNamesDialog& dialog, QDialogButtonBox::StandardButton which)
{
    dialog.findChild<QDialogButtonBox*>()->button(which)->click();
}

// Opens Edit > Button Names... and runs `act` on the dialog while it is up;
// `act` must end it. False when no such dialog came up.
bool with_names_dialog(OrvalisWindow& window, const std::function<void(ButtonNamesDialog&)>& act)
{
    bool seen = false;
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<ButtonNamesDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        act(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    names_action(window)->trigger();
    return seen;
}

// Sets the names through the dialog, as a person does.
bool rename(OrvalisWindow& window, const QStringList& names)
{
    return with_names_dialog(window, [&](ButtonNamesDialog& dialog) {
        const QList<QLineEdit*> fields = name_fields(dialog);
        for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
            fields[i]->setText(names.value(i));
        press(dialog, QDialogButtonBox::Ok);
    });
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QSettings store_settings()
{
    return QSettings(QStringLiteral("Taskeln"), QStringLiteral("Orvalis"));
}

} // namespace

class TestButtonNames : public QObject {
    Q_OBJECT

    test_support::IsolatedSettings settings_;
    AnalyticsTracker tracker_;
    QTemporaryDir dir_;

    std::unique_ptr<OrvalisWindow> make_window(const QString& ports = QString())
    {
        return test_support::window_listing(ports, &tracker_);
    }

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
    void init()
    {
        test_support::hide_system_ports();
        store_settings().clear();
    }

    void cleanup() { set_system_port_source(nullptr); }

    // The dialog shows the names, its fields named for a screen reader; OK
    // applies the change as one step, which undo and redo take back and
    // bring again; Cancel and an unchanged OK leave no step. Names are not
    // something the keyboard lacks.
    void dialog_and_undo()
    {
        auto window = make_window();
        QSignalSpy changes(window.get(), &OrvalisWindow::button_names_changed);
        QVERIFY(rename(*window, {"Mute", "", "Say hi", ""}));
        QCOMPARE(listed(window->button_names()), (QStringList{"Mute", "", "Say hi", ""}));
        QCOMPARE(listed(window->state().button_names), listed(window->button_names()));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(window->undo_stack()->count(), 1);
        QCOMPARE(window->undo_stack()->undoText(), QStringLiteral("Rename Buttons"));
        QVERIFY(!window->has_unsaved_changes());
        QVERIFY(!window->isWindowModified());
        const QList<QLabel*> labels = window->findChildren<QLabel*>();
        const auto row_label = [&](int n) {
            for (QLabel* label : labels) {
                if (label->text() == QStringLiteral("Button %1:").arg(n))
                    return label;
            }
            return static_cast<QLabel*>(nullptr);
        };
        QCOMPARE(row_label(1)->toolTip(), QStringLiteral("Mute"));
        QCOMPARE(row_label(2)->toolTip(), QString());

        QVERIFY(with_names_dialog(*window, [](ButtonNamesDialog& dialog) {
            const QList<QLineEdit*> fields = name_fields(dialog);
            for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
                QCOMPARE(fields[i]->accessibleName(), QStringLiteral("Name of Button %1").arg(i + 1));
            QCOMPARE(fields[0]->text(), QStringLiteral("Mute"));
            QCOMPARE(fields[2]->text(), QStringLiteral("Say hi"));
            fields[1]->setText(QStringLiteral("Not taken"));
            press(dialog, QDialogButtonBox::Cancel);
        }));
        QVERIFY(rename(*window, {"Mute", "", "Say hi", ""}));
        QCOMPARE(window->undo_stack()->count(), 1);

        // Four fields at once are one step.
        QVERIFY(rename(*window, {"A", "B", "C", "D"}));
        QCOMPARE(window->undo_stack()->count(), 2);
        window->undo_stack()->undo();
        QCOMPARE(listed(window->button_names()), (QStringList{"Mute", "", "Say hi", ""}));
        window->undo_stack()->undo();
        QCOMPARE(listed(window->button_names()), no_names);
        QCOMPARE(row_label(1)->toolTip(), QString());
        window->undo_stack()->redo();
        window->undo_stack()->redo();
        QCOMPARE(listed(window->button_names()), (QStringList{"A", "B", "C", "D"}));
        QCOMPARE(changes.size(), 6);
        QCOMPARE(changes.last().at(0).value<protocol::ButtonNames>(), window->button_names());
    }

    void refusals_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("line feed") << 2 << "Two\nlines"
                                   << "The name of Button 2 contains a line feed, which would end the line. A "
                                      "configuration file cannot keep it as it is.";
        QTest::newRow("tab") << 3 << "Tab\there"
                             << "The name of Button 3 contains a control character (U+0009), which a file does not "
                                "show. A configuration file cannot keep it as it is.";
        QTest::newRow("trailing blank") << 1 << "Mute "
                                        << "The name of Button 1 begins or ends with white space, which a file does "
                                           "not show and easily loses. A configuration file cannot keep it as it is.";
        QTest::newRow("too long") << 4 << QString(41, u'x')
                                  << "The name of Button 4 is longer than 40 characters. A configuration file "
                                     "cannot keep it as it is.";
    }

    // A name a file cannot carry keeps the dialog open, says why in a box
    // that names the button, and puts the focus on its field; nothing
    // changes until the names are right.
    void refusals()
    {
        QFETCH(int, button);
        QFETCH(QString, name);
        QFETCH(QString, text);
        test_support::BoxRecorder boxes;
        auto window = make_window();
        QVERIFY(with_names_dialog(*window, [&](ButtonNamesDialog& dialog) {
            const QList<QLineEdit*> fields = name_fields(dialog);
            fields[0]->setText(QStringLiteral("Kept"));
            fields[button - 1]->setText(name);
            press(dialog, QDialogButtonBox::Ok);
            QVERIFY(dialog.isVisible());
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.boxes()[0].kind, message_box::Kind::Warning);
            QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Button Names"));
            QCOMPARE(boxes.boxes()[0].text, text);
            QCOMPARE(dialog.focusWidget(), fields[button - 1]);
            QCOMPARE(listed(window->button_names()), no_names);

            fields[button - 1]->setText(QStringLiteral("Fixed"));
            press(dialog, QDialogButtonBox::Ok);
            QVERIFY(!dialog.isVisible());
        }));
        QCOMPARE(window->button_names()[std::size_t(button - 1)], QStringLiteral("Fixed"));
        QCOMPARE(window->undo_stack()->count(), 1);
    }

    // Open shows a file's names with its actions, as one step; Save writes
    // version 2 when there is a name, and version 1, as before, when none.
    void files_carry_the_names()
    {
        const QByteArray named = "# Orvalis configuration 2\nButton1|ESC\nButton2|Ctrl+c\nButton3|STR:Hi there\n"
                                 "Button4|\nSCROLL_DIR=-1\nName1|Quit\nName3|Greeting\n";
        const QString opened = write(QStringLiteral("named.orvalis"), named);
        const QString plain = write(QStringLiteral("plain.orvalis"), test_support::EXAMPLE_FILE);
        const QString saved_named = dir_.filePath(QStringLiteral("saved-named.orvalis"));
        const QString saved_plain = dir_.filePath(QStringLiteral("saved-plain.orvalis"));
        test_support::BoxRecorder boxes;
        test_support::FileDialogAnswers dialogs({opened, saved_named, plain, saved_plain});
        auto window = make_window();
        QVERIFY(rename(*window, {"", "Before"}));

        window->open_configuration();
        QCOMPARE(listed(window->button_names()), (QStringList{"Quit", "", "Greeting", ""}));
        QVERIFY(!window->names_keyboard());
        QCOMPARE(action_fields(*window)[0]->text(), QStringLiteral("ESC"));
        QCOMPARE(window->undo_stack()->count(), 2);
        QCOMPARE(window->undo_stack()->undoText(), QStringLiteral("Open Configuration"));
        window->save_configuration_as();
        QCOMPARE(contents(saved_named), named);

        // A version 1 file has no names: opening it clears them.
        window->open_configuration();
        QCOMPARE(listed(window->button_names()), no_names);
        window->save_configuration_as();
        QCOMPARE(contents(saved_plain), test_support::EXAMPLE_FILE);

        // Undo takes back each open whole: actions and names together.
        window->undo_stack()->undo();
        QCOMPARE(listed(window->button_names()), (QStringList{"Quit", "", "Greeting", ""}));
        window->undo_stack()->undo();
        QCOMPARE(listed(window->button_names()), (QStringList{"", "Before", "", ""}));
        QCOMPARE(action_fields(*window)[0]->text(), QString());
        QVERIFY(boxes.boxes().isEmpty());
    }

    // The remembered keyboard's names are shown at the next start; names
    // from a file are the file's, and do not replace them.
    void names_survive_a_restart()
    {
        remembered_keyboard::store(keyboard);
        {
            auto window = make_window();
            QCOMPARE(listed(window->button_names()), no_names);
            QVERIFY(rename(*window, {"Mute", "", "", "Grüße"}));
        }
        {
            auto window = make_window();
            QCOMPARE(listed(window->button_names()), (QStringList{"Mute", "", "", "Grüße"}));
            QCOMPARE(window->undo_stack()->count(), 0);
            test_support::FileDialogAnswers dialogs({write(QStringLiteral("other.orvalis"),
                "# Orvalis configuration 2\nButton1|\nButton2|\nButton3|\n"
                "Button4|\nSCROLL_DIR=1\nName2|From a file\n")});
            window->open_configuration();
            QCOMPARE(listed(window->button_names()), (QStringList{"", "From a file", "", ""}));
            QVERIFY(rename(*window, {"", "Renamed in the file"}));
        }
        auto window = make_window();
        QCOMPARE(listed(window->button_names()), (QStringList{"Mute", "", "", "Grüße"}));

        // A store that holds nonsense starts the window with no names.
        store_settings().setValue("button_names/1/name1", QStringList{"not", "a", "name"});
        store_settings().setValue("button_names/1/name4", "line\nfeed");
        QCOMPARE(listed(make_window()->button_names()), no_names);
    }

    // A load from the keyboard brings its own names back, after a file's;
    // a keyboard with none takes those shown. Nothing of them reaches it.
    void a_load_brings_the_keyboards_names()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        listed_port_path = sim.port_path();
        set_system_port_source(&keyboard_port);
        test_support::BoxRecorder boxes;

        // Named before it was ever connected: the keyboard takes the names.
        auto window = make_window();
        QVERIFY(rename(*window, {"Early", "", "", ""}));
        test_support::connect_button(*window)->click();
        QTRY_COMPARE_WITH_TIMEOUT(status(*window), QStringLiteral("Configuration loaded successfully"), 5000);
        QCOMPARE(listed(window->button_names()), (QStringList{"Early", "", "", ""}));
        QCOMPARE(listed(remembered_names::load(keyboard)), (QStringList{"Early", "", "", ""}));

        // A file's names, then a load: the keyboard's come back, as a step.
        test_support::FileDialogAnswers dialogs({write(QStringLiteral("f.orvalis"),
            "# Orvalis configuration 2\nButton1|\nButton2|\nButton3|\nButton4|\nSCROLL_DIR=1\nName3|File\n")});
        window->open_configuration();
        QCOMPARE(listed(window->button_names()), (QStringList{"", "", "File", ""}));
        QCOMPARE(listed(remembered_names::load(keyboard)), (QStringList{"Early", "", "", ""}));
        QVERIFY(!window->names_keyboard());
        const int steps = window->undo_stack()->count();
        window->load_config();
        QCOMPARE(status(*window), QStringLiteral("Configuration loaded successfully"));
        QCOMPARE(listed(window->button_names()), (QStringList{"Early", "", "", ""}));
        QCOMPARE(window->names_keyboard(), keyboard);
        QCOMPARE(window->undo_stack()->count(), steps + 1);
        QCOMPARE(window->undo_stack()->undoText(), QStringLiteral("Load from KB"));

        // Its undo brings back the file's names, which are not the keyboard's.
        window->undo_stack()->undo();
        QCOMPARE(listed(window->button_names()), (QStringList{"", "", "File", ""}));
        QVERIFY(!window->names_keyboard());
        QCOMPARE(listed(remembered_names::load(keyboard)), (QStringList{"Early", "", "", ""}));
        window->undo_stack()->redo();
        QCOMPARE(window->names_keyboard(), keyboard);

        // Following the keyboard again: a rename is kept for it.
        QVERIFY(rename(*window, {"Early", "Late", "", ""}));
        QCOMPARE(listed(remembered_names::load(keyboard)), (QStringList{"Early", "Late", "", ""}));

        window->save_config();
        QVERIFY(sim.wait_for_received(3));
        const QStringList received = sim.received();
        QCOMPARE(received.last(), QStringLiteral("SET_CONFIG Button1|;Button2|;Button3|;Button4|;SCROLL_DIR=1"));
        for (const QString& line : received)
            QVERIFY2(
                !line.contains(QStringLiteral("Early")) && !line.contains(QStringLiteral("Late")), qPrintable(line));
        QCOMPARE(boxes.boxes().size(), 1); // "Configuration saved successfully."
    }
};

QTEST_MAIN(TestButtonNames)
#include "test_button_names.moc"
