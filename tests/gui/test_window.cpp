// SPDX-License-Identifier: MIT
// The configuration window as built: its texts, fields, wiring, About box and
// the paths through the close handler.

#include "analytics/tracker.h"
#include "device/port_list.h"
#include "gui/keyboard_window.h"
#include "gui/live_label.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <QtTest>

namespace {

// Counts the close events that reach the window's own handler.
class RecordingWindow : public OrvalisWindow {
public:
    using OrvalisWindow::OrvalisWindow;
    int close_events = 0;

protected:
    // The event is passed on to the real handler, which still decides whether the window closes.
    // Dropping that call would test only Qt's default, which accepts every close.
    void closeEvent(QCloseEvent* event) override
    {
        // Counted before the handler runs, so a close that the handler refuses is counted too.
        ++close_events;
        OrvalisWindow::closeEvent(event);
    }
};

// The search covers all descendants and gives null when no button has that object name, so a
// caller checks the result before using it.
QPushButton* find_button(QWidget& window, const QString& object_name)
{
    return window.findChild<QPushButton*>(object_name);
}

// Walks every action owned by the window or its descendants, including menu entries, and returns
// the first whose text is exactly equal. An ampersand mnemonic in a label would prevent the match.
// The result is null when nothing matches.
QAction* find_action(QWidget& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// Tests that need a window build their own, with the tracker declared first: locals are destroyed
// in reverse order, so the window goes before the tracker it points to. A failed QVERIFY or
// QCOMPARE leaves the slot at once, which is why sizes and pointers are checked before they are
// used.
class TestWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the other slots, so the machine's own devices cannot change
    // the counts and status texts expected below. The two tests that replace a port source
    // themselves put it back.
    void initTestCase()
    {
        test_support::hide_system_ports();
        qputenv("ORVALIS_EXTRA_PORTS", "");
    }

    void construction_state()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);

        // As the window system shows it: the mark of unsaved changes has its
        // place in the title, and with none it takes no room.
        window.winId();
        // The native window has no handle until winId() has created it. Its title is the text
        // after Qt has resolved the "[*]" placeholder, whereas windowTitle() would still return
        // the placeholder.
        QCOMPARE(window.windowHandle()->title(), QStringLiteral("Orvalis - Configuration"));
        QVERIFY(!window.isWindowModified());
        QCOMPARE(window.minimumWidth(), 550);
        QCOMPARE(window.size(), QSize(550, 500));
        QCOMPARE(test_support::status_line(window)->text(), QStringLiteral("No COM ports found"));
        QCOMPARE(test_support::port_list(window)->count(), 0);
        QCOMPARE(test_support::connect_button(window)->text(), QStringLiteral("Connect"));
        QVERIFY(test_support::connect_button(window)->isEnabled());
        QCOMPARE(test_support::action_fields(window).size(), 4);
        for (int i = 0; i < 4; ++i) {
            QLineEdit* entry = test_support::action_fields(window)[i];
            QVERIFY(entry->text().isEmpty());
            QVERIFY(entry->isReadOnly());
            // Rows are counted from 0 in code and from 1 in what the user is told: index 0 gives
            // "Button 1 action", index 3 "Button 4 action".
            QCOMPARE(entry->accessibleName(), QStringLiteral("Button %1 action").arg(i + 1));
        }
        QCOMPARE(window.state().button_configs, QStringList(4, QString()));
        // With no capture running the mode is unset and the index is -1, which cannot be mistaken
        // for a row, since rows run from 0 to 3.
        QVERIFY(!window.state().capture_mode.has_value());
        QCOMPARE(window.state().capture_index, -1);
        QVERIFY(window.state().pressed_keys.isEmpty());
        QCOMPARE(window.state().scroll_direction, 1);
        QVERIFY(!test_support::scroll_box(window)->isChecked());
        QCOMPARE(test_support::scroll_box(window)->text(), QStringLiteral("Reverse Scroll Direction"));
        QVERIFY(!window.state().serial_port);
        // Compares addresses: the window must report the very tracker it was given, not one of its
        // own.
        QCOMPARE(window.tracker(), &tracker);
        QCOMPARE(window.focusPolicy(), Qt::StrongFocus);

        // Checked first so that a missing button fails here instead of being dereferenced on the
        // next line.
        QVERIFY(find_button(window, QStringLiteral("refresh_button")));
        QCOMPARE(find_button(window, QStringLiteral("refresh_button"))->text(), QStringLiteral("\u21BB"));

        // This is the label's markup, entity and link tag included. What a reader gets from it is
        // compared in accessible_names_are_what_the_window_shows.
        QCOMPARE(test_support::footer(window)->text(),
            QStringLiteral("&copy; 2026 Taskeln \u2022 <a href=\"https://taskeln.example/?utm_source=w_app\">"
                           "https://taskeln.example/</a>"));
        // With this set the label opens a clicked link itself; otherwise QLabel would only emit
        // linkActivated.
        QVERIFY(test_support::footer(window)->openExternalLinks());
        QCOMPARE(test_support::footer(window)->alignment(), Qt::AlignCenter);
    }

    // A screen reader hears what the window shows: the status line, the
    // connect button and the footer have no name of their own, so their
    // accessible name is their text (the footer's without its markup), and
    // follows it. Fixed names remain only for the symbol and the controls
    // that repeat on every row.
    void accessible_names_are_what_the_window_shows()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        // Asks the accessibility layer, as a screen reader does, rather than the widget's
        // property. A widget without an interface yields a marker text, so the comparison fails
        // readably instead of crashing.
        const auto name = [](QWidget* widget) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("<no interface>");
        };
        // Has no null check of its own: each use below comes after a name() comparison on the same
        // widget, which would already have ended the test.
        const auto description = [](QWidget* widget) {
            return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
        };
        QLabel* status = test_support::status_line(window);
        QPushButton* connect = test_support::connect_button(window);
        QLabel* footer = test_support::footer(window);
        // The casts give the braced list a single element type, which it needs before the loop can
        // deduce one. An empty accessibleName() property means that no fixed name was set, so the
        // names compared below must come from the displayed text.
        for (QWidget* widget : {static_cast<QWidget*>(status), static_cast<QWidget*>(connect),
                 static_cast<QWidget*>(footer), static_cast<QWidget*>(test_support::port_list(window)),
                 static_cast<QWidget*>(test_support::scroll_box(window))})
            QVERIFY2(widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));

        QCOMPARE(name(status), QStringLiteral("No COM ports found"));
        QCOMPARE(description(status), QStringLiteral("Status line"));
        // The text is set on the label directly, bypassing the window, so the new name can only
        // come from the label following its own text.
        status->setText(QStringLiteral("Connected to /dev/ttyACM0"));
        QCOMPARE(name(status), QStringLiteral("Connected to /dev/ttyACM0"));
        QCOMPARE(name(connect), QStringLiteral("Connect"));
        connect->setText(QStringLiteral("Disconnect"));
        QCOMPARE(name(connect), QStringLiteral("Disconnect"));
        QCOMPARE(name(footer), QStringLiteral("\u00A9 2026 Taskeln \u2022 https://taskeln.example/"));
        QCOMPARE(description(footer), QStringLiteral("Footer"));
        QCOMPARE(name(test_support::scroll_box(window)), QStringLiteral("Reverse Scroll Direction"));

        QCOMPARE(name(find_button(window, QStringLiteral("refresh_button"))), QStringLiteral("Refresh port list"));
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(name(test_support::action_fields(window)[row]), QStringLiteral("Button %1 action").arg(row + 1));
            // Each literal becomes a QString by value, used both to find the button and to build
            // its name: "Combo" on row 2 must be called "Combo for Button 3".
            for (const QString button : {"Key", "Combo", "String", "Presets"})
                QCOMPARE(name(test_support::row_button(window, button, row)),
                    QStringLiteral("%1 for Button %2").arg(button).arg(row + 1));
        }
    }

    // What a screen reader is told wherever the focus is: each status is
    // announced as a notification of its own, under the status bar (the walk
    // with Orca hears them), the selected port is the port list's
    // description and a new one chosen in the focused list is announced,
    // and Connect, disabled while the port opens, keeps the focus.
    void a_screen_reader_hears_changes()
    {
        AnalyticsTracker tracker;
        auto window = test_support::window_listing(QStringLiteral("/tmp/a:/tmp/b"), &tracker);
        window->show();
        // Focus can only be given reliably to a window that is on screen, and the rest of this
        // test depends on where the focus is.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        QLabel* status = test_support::status_line(*window);
        QAccessibleInterface* status_bar = QAccessible::queryAccessibleInterface(status);
        QCOMPARE(status_bar->role(), QAccessible::StatusBar);
        // The newest child, if it is a notification in its place.
        const auto last_announcement = [status_bar] {
            // Checks the link in both directions: the child must name the status bar as its
            // parent, and the status bar must find it at the last index. If either fails the list
            // is empty, so the comparison fails without reading a wrong object.
            QAccessibleInterface* last = status_bar->child(status_bar->childCount() - 1);
            if (!last || last->role() != QAccessible::Notification || last->parent() != status_bar
                || status_bar->indexOfChild(last) != status_bar->childCount() - 1)
                return QStringList();
            return QStringList{last->text(QAccessible::Name), last->text(QAccessible::Description)};
        };
        // Loading without a connection sets an error status at once, which gives this test an
        // announcement without a device.
        window->load_config();
        QCOMPARE(status_bar->text(QAccessible::Name), QStringLiteral("Error: Not connected to device"));
        QCOMPARE(last_announcement(), QStringList({"Error: Not connected to device", "Status line"}));

        // Chosen while the focus is elsewhere: shown, not announced.
        QComboBox* ports = test_support::port_list(*window);
        QCOMPARE(ports->accessibleDescription(), QStringLiteral("/tmp/a"));
        window->activateWindow();
        test_support::connect_button(*window)->setFocus();
        // Focus changes may arrive later through the event loop, so this waits. Changing the port
        // too early would count as a choice made in the focused list.
        QTRY_VERIFY(!ports->hasFocus());
        ports->setCurrentIndex(1);
        QCOMPARE(ports->accessibleDescription(), QStringLiteral("/tmp/b"));
        // The last announcement is still the earlier error, although the description has already
        // moved on to the second port.
        QCOMPARE(last_announcement(), QStringList({"Error: Not connected to device", "Status line"}));
        ports->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), ports);
        // Home selects the first entry, so the index goes from 1 back to 0 by a key press, as a
        // user would do it, and this time with the focus in the list.
        QTest::keyClick(ports, Qt::Key_Home);
        QCOMPARE(ports->accessibleDescription(), QStringLiteral("/tmp/a"));
        QCOMPARE(last_announcement(), QStringList({"/tmp/a", ""}));

        // The same status again is news again; the oldest are let go.
        for (int i = 0; i < LiveLabel::ANNOUNCEMENTS_KEPT + 2; ++i)
            window->load_config();
        // The loop adds two more than the limit, so the limit is passed whatever was there before,
        // and the count must stop exactly at it.
        QCOMPARE(status_bar->childCount(), LiveLabel::ANNOUNCEMENTS_KEPT);
        QCOMPARE(last_announcement(), QStringList({"Error: Not connected to device", "Status line"}));

        QPushButton* connect = test_support::connect_button(*window);
        window->activateWindow();
        connect->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), connect);
        connect->setEnabled(false);
        // Qt normally moves the focus on when the focused widget is disabled, so this holds only
        // if the button keeps it. There is no wait before the comparison, so even a brief loss
        // would show.
        QCOMPARE(QApplication::focusWidget(), connect);
        connect->setEnabled(true);
        QCOMPARE(QApplication::focusWidget(), connect);
    }

    // A device's own texts stay text: a serial number that looks like HTML
    // is shown as it is in the port list's tooltips and descriptions.
    void device_texts_are_shown_as_plain_text()
    {
        // The texts carry a tab, a line break, a tag and an entity. If the serial number were
        // taken as HTML, the tag would vanish and "&amp;" would shrink to "&", and either change
        // fails the comparisons.
        set_system_port_source([] {
            PortInfo port = bare_port(QStringLiteral("/dev/ttyACM0"));
            port.product = QStringLiteral("Pad\t<b>x</b>");
            port.maker = QStringLiteral("Odd\nMaker");
            port.has_usb_ids = true;
            port.vendor_id = 0x1209;
            port.product_id = 0xa1b2;
            port.serial_number = QStringLiteral("<b>x</b> &amp;");
            return QList<PortInfo>{port};
        });
        // Runs however the slot ends, including the early return of a failed comparison, so later
        // tests do not find this device.
        const auto restore = qScopeGuard([] { test_support::hide_system_ports(); });
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        QComboBox* ports = test_support::port_list(window);
        QCOMPARE(ports->count(), 1);
        // The numeric IDs appear as lower-case hexadecimal: 0x1209 and 0xa1b2 give "1209:a1b2".
        const QString details = QStringLiteral("USB ID 1209:a1b2, serial number <b>x</b> &amp;");
        // What a tooltip shows of its text.
        const auto shown = [](const QString& tooltip) {
            // Qt makes the same guess when it shows a tooltip, so a tooltip passes whether it is
            // left plain or escaped as HTML, provided the user ends up reading the same
            // characters.
            if (!Qt::mightBeRichText(tooltip))
                return tooltip;
            QTextDocument document;
            document.setHtml(tooltip);
            return document.toPlainText();
        };
        QCOMPARE(shown(ports->toolTip()), details);
        QCOMPARE(shown(ports->itemData(0, Qt::ToolTipRole).toString()), details);
        // Accessible descriptions are not rendered as HTML, so they are compared raw: escaping
        // that suits a tooltip would be wrong here.
        QCOMPARE(ports->itemData(0, Qt::AccessibleDescriptionRole).toString(), details);
        QCOMPARE(ports->accessibleDescription(),
            QStringLiteral("/dev/ttyACM0 - Pad\t<b>x</b> (Odd\nMaker), %1").arg(details));
    }

    void cannot_be_narrower_than_550()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.show();
        // The request is below the minimum width of 550, so Qt must raise it. The check allows a
        // larger width as well.
        window.resize(300, 500);
        QVERIFY(window.width() >= 550);
    }

    void ports_from_the_environment()
    {
        // Splitting at the colons gives five pieces: a, b, an empty one, a again and c. The empty
        // piece and the repeat are dropped, which leaves three ports.
        qputenv("ORVALIS_EXTRA_PORTS", "/tmp/a:/tmp/b::/tmp/a:/tmp/c");
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        // Put back before the first check, because a failed check would return and leave the
        // variable set for later tests. The window has read it by now, as the count of three
        // shows.
        qputenv("ORVALIS_EXTRA_PORTS", "");
        QCOMPARE(test_support::port_list(window)->count(), 3);
        QCOMPARE(test_support::port_list(window)->currentText(), QStringLiteral("/tmp/a"));
        QCOMPARE(test_support::status_line(window)->text(), QStringLiteral("Found 3 COM port(s)"));
    }

    void connect_without_port_warns()
    {
        // Takes the place of the modal box, which would otherwise block click() until someone
        // answered it.
        test_support::BoxRecorder boxes;
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        test_support::connect_button(window)->click();
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, message_box::Kind::Warning);
        QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Warning"));
        QCOMPARE(boxes.boxes()[0].text, QStringLiteral("Please select a COM port first."));
        // The click must end with the warning: the button is not left disabled as it is while a
        // port opens, and the status line keeps its text.
        QVERIFY(test_support::connect_button(window)->isEnabled());
        QCOMPARE(test_support::status_line(window)->text(), QStringLiteral("No COM ports found"));
    }

    void about_box()
    {
        test_support::BoxRecorder boxes;
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        find_action(window, QStringLiteral("About"))->trigger();
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, message_box::Kind::About);
        QCOMPARE(boxes.boxes()[0].title, QStringLiteral("About"));
        // The version is spelled out here, so a new version number needs this line changed with
        // it.
        QCOMPARE(boxes.boxes()[0].text, QStringLiteral("Orvalis v1.0.0\n\nOrvalis configuration tool."));
    }

    // Without the recorder: the real box keeps its text and OK button and
    // unfolds the detailed text under "Show Details...".
    void warning_with_details_has_show_details()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        QString text;
        QString details;
        QStringList buttons;
        bool unfolded = false;
        // The call to warning() blocks in the box's own event loop, so the box can only be
        // examined from a timer that was started beforehand and fires inside that loop.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, &window, [&] {
            // Null until the box is up; the timer then simply tries again 10 ms later.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            // Copied out now, because the checks run after warning() has returned and the box is
            // closed.
            text = box->text();
            details = box->detailedText();
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
            // The details button is the one with the action role. Its click comes after the labels
            // were collected, since unfolding changes its label to "Hide Details...".
            for (QAbstractButton* button : box->buttons()) {
                if (box->buttonRole(button) == QMessageBox::ActionRole)
                    button->click();
            }
            // The text must be found in an edit that is visible; a folded box holds the same text
            // in a hidden one.
            for (QTextEdit* edit : box->findChildren<QTextEdit*>())
                unfolded = unfolded || (edit->isVisible() && edit->toPlainText() == details);
            // Ends the box's event loop. Without it warning() would not return and the test would
            // hang.
            box->accept();
        });
        poll.start();
        message_box::warning(&window, QStringLiteral("Connection Error"), QStringLiteral("Serial error: gone"),
            QStringLiteral("Why COM9 will not open:\n- COM9 does not exist."));
        QCOMPARE(text, QStringLiteral("Serial error: gone"));
        QCOMPARE(details, QStringLiteral("Why COM9 will not open:\n- COM9 does not exist."));
        QCOMPARE(buttons.size(), 2);
        QVERIFY2(buttons.contains(QStringLiteral("Show Details...")), qPrintable(buttons.join(u',')));
        // Whether the label carries a mnemonic depends on the platform's style, so both spellings
        // are accepted.
        QVERIFY(buttons.contains(QStringLiteral("&OK")) || buttons.contains(QStringLiteral("OK")));
        QVERIFY(unfolded);
    }

    // A test that records boxes never meets a real one: a question goes the
    // same way, answered Cancel, which changes nothing. A real box, should
    // one come, is closed at once, so that the test fails rather than hangs.
    void questions_go_to_the_box_recorder()
    {
        test_support::BoxRecorder boxes;
        bool real_box = false;
        QTimer poll;
        poll.setInterval(10);
        // The timer can fire during the question only if a real box runs an event loop; a recorded
        // question returns without one, and the flag stays false.
        connect(&poll, &QTimer::timeout, &poll, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                real_box = true;
                box->close();
            }
        });
        poll.start();
        const message_box::Answer answer = message_box::ask_save_discard_cancel(nullptr,
            QStringLiteral("Unsaved Changes"), QStringLiteral("Save your changes?"), QStringLiteral("Save to KB"));
        QVERIFY(!real_box);
        QCOMPARE(answer, message_box::Answer::Cancel);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, message_box::Kind::Question);
        QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Unsaved Changes"));
        QCOMPARE(boxes.boxes()[0].text, QStringLiteral("Save your changes?"));
        QCOMPARE(boxes.boxes()[0].details, QStringLiteral("Save to KB"));
    }

    void menu_layout()
    {
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        const QList<QAction*> menus = window.menuBar()->actions();
        // The exact count comes before the indexing below, so a missing menu fails here and an
        // added one does not go unnoticed.
        QCOMPARE(menus.size(), 6);
        QCOMPARE(menus[0]->text(), QStringLiteral("File"));
        QCOMPARE(menus[1]->text(), QStringLiteral("Edit"));
        QCOMPARE(menus[2]->text(), QStringLiteral("View"));
        // Its entries are made as it opens (test_window_profiles).
        QCOMPARE(menus[3]->text(), QStringLiteral("Profiles"));
        QCOMPARE(menus[4]->text(), QStringLiteral("Keyboard"));
        QCOMPARE(menus[5]->text(), QStringLiteral("Help"));
        // The file entries, then the sheet's, come before Exit, each group
        // separated from the next.
        const QList<QAction*> file = menus[0]->menu()->actions();
        QCOMPARE(file.size(), 7);
        QCOMPARE(file[0]->text(), QStringLiteral("Open Configuration..."));
        QCOMPARE(file[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(file[1]->text(), QStringLiteral("Save Configuration As..."));
        QCOMPARE(file[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
        QVERIFY(file[2]->isSeparator());
        QCOMPARE(file[3]->text(), QStringLiteral("Print Sheet..."));
        QCOMPARE(file[4]->text(), QStringLiteral("Export Sheet..."));
        QVERIFY(file[5]->isSeparator());
        QCOMPARE(file[6]->text(), QStringLiteral("Exit"));
        QCOMPARE(file[6]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        // The picture is off until asked for.
        const QList<QAction*> view = menus[2]->menu()->actions();
        QCOMPARE(view.size(), 1);
        QCOMPARE(view[0]->text(), QStringLiteral("Keyboard Picture"));
        QVERIFY(view[0]->isCheckable());
        QVERIFY(!view[0]->isChecked());
        // Undo and Redo with the platform's keys, disabled with nothing to
        // do; then the buttons' names.
        const QList<QAction*> edit = menus[1]->menu()->actions();
        QCOMPARE(edit.size(), 4);
        QCOMPARE(edit[0]->text(), QStringLiteral("Undo"));
        // The undo keys differ between platforms and there may be several, so the whole list is
        // compared with Qt's own instead of a literal.
        QCOMPARE(edit[0]->shortcuts(), QKeySequence::keyBindings(QKeySequence::Undo));
        QVERIFY(!edit[0]->isEnabled());
        QCOMPARE(edit[1]->text(), QStringLiteral("Redo"));
        QCOMPARE(edit[1]->shortcuts(), QKeySequence::keyBindings(QKeySequence::Redo));
        QVERIFY(!edit[1]->isEnabled());
        QVERIFY(edit[2]->isSeparator());
        QCOMPARE(edit[3]->text(), QStringLiteral("Button Names..."));
        const QList<QAction*> keyboard = menus[4]->menu()->actions();
        QCOMPARE(keyboard.size(), 1);
        QCOMPARE(keyboard[0]->text(), QStringLiteral("Test Buttons..."));
        const QList<QAction*> help = menus[5]->menu()->actions();
        QCOMPARE(help.size(), 2);
        QCOMPARE(help[0]->text(), QStringLiteral("About"));
        QCOMPARE(help[1]->text(), QStringLiteral("Privacy Settings"));
    }

    // Each row gives a button's label and the capture mode its click must start. Presets has no
    // row here; the test itself only checks that its button exists.
    void row_buttons_pass_their_own_row_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<OrvalisWindow::CaptureMode>("mode");
        QTest::newRow("Key") << "Key" << OrvalisWindow::CaptureMode::Key;
        QTest::newRow("Combo") << "Combo" << OrvalisWindow::CaptureMode::Combo;
        QTest::newRow("String") << "String" << OrvalisWindow::CaptureMode::String;
    }

    void row_buttons_pass_their_own_row()
    {
        QFETCH(QString, button);
        QFETCH(OrvalisWindow::CaptureMode, mode);
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        // The same window is used for all four rows and no capture is ended in between, so each
        // click must also move a running capture: after row 0 the index has to go from 0 to 1.
        for (int row = 0; row < 4; ++row) {
            QPushButton* b = test_support::row_button(window, button, row);
            QCOMPARE(b->text(), button);
            b->click();
            // Wrapping the expected mode makes an unset capture mode compare as unequal instead of
            // being read.
            QCOMPARE(window.state().capture_mode, std::optional(mode));
            QCOMPARE(window.state().capture_index, row);
        }
        QVERIFY(test_support::row_button(window, QStringLiteral("Presets"), 3));
    }

    void every_close_path_goes_through_the_handler_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("File > Exit") << "exit";
        QTest::newRow("Ctrl+Q") << "shortcut";
        QTest::newRow("close control") << "close";
    }

    void every_close_path_goes_through_the_handler()
    {
        QFETCH(QString, path);
        AnalyticsTracker tracker;
        RecordingWindow window(&tracker);
        window.show();
        // A shortcut is only delivered in the active window, so Ctrl+Q sent earlier could be lost.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        if (path == QLatin1String("exit"))
            find_action(window, QStringLiteral("Exit"))->trigger();
        else if (path == QLatin1String("shortcut"))
            QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        else
            window.close();

        // Exactly one: zero would mean that a path went round the handler, two that it closed the
        // window twice.
        QCOMPARE(window.close_events, 1);
        // An ignored close event leaves the window open, so being hidden shows that the handler
        // accepted this one.
        QVERIFY(!window.isVisible());
    }
};

// Provides main() with the application object that widgets need and runs the private slots in the
// order they are declared.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
