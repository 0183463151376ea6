// SPDX-License-Identifier: MIT
// Edit > Undo and Edit > Redo over every operation that changes what the
// window shows, the marks of what the keyboard does not have yet, and the
// question before a close would throw such changes away: each checked
// against the state record, the widgets, the simulated keyboard, the close
// record that reaches a local endpoint, and whether the window went.

#include "analytics/tracker.h"
#include "device/connection_life.h"
#include "gui/keyboard_window.h"
#include "keyboard/config_file.h"
#include "support/config_fixtures.h"
#include "support/devsim_process.h"
#include "support/test_support.h"

#include "../analytics/test_tracker_server.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QWindow>
#include <QtTest>

using test_support::make_config;
using test_support::status;
using Answer = message_box::Answer;
using Rows = QList<int>;
Q_DECLARE_METATYPE(KeyboardConfig)

namespace {

const QString CHANGED = QStringLiteral("Changed, not on the keyboard yet");
const QString LOADED_LINE = QStringLiteral("Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi there;Button4|;SCROLL_DIR=-1");
const KeyboardConfig LOADED = make_config({"ESC", "Ctrl+c", "STR:Hi there", ""}, -1);
constexpr int CONNECT_AND_LOAD_MS = 5000;

QAction* action(const OrvalisWindow& window, const char* object_name)
{
    auto* found = window.findChild<QAction*>(QLatin1String(object_name));
    if (!found)
        qFatal("no action %s", object_name);
    return found;
}

QAction* undo_action(const OrvalisWindow& window)
{
    return action(window, "undo_action");
}

QAction* redo_action(const OrvalisWindow& window)
{
    return action(window, "redo_action");
}

QLabel* change_mark(const OrvalisWindow& window, int index)
{
    return window.findChild<QLabel*>(QStringLiteral("change_mark_%1").arg(index + 1));
}

// The title as the window system shows it.
QString shown_title(OrvalisWindow& window)
{
    window.winId();
    return window.windowHandle()->title();
}

// The state record, the widgets and the marks tell the same: the fields and
// the box show `expected`, which is stored; exactly the rows in `marked`
// carry the mark, for the eye and in their accessible description; and the
// title has its mark exactly when something is unsaved.
void verify_shown(OrvalisWindow& window, const KeyboardConfig& expected, const Rows& marked)
{
    QCOMPARE(window.current_configuration(), expected);
    const QList<QLineEdit*> fields = test_support::action_fields(window);
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i) {
        QCOMPARE(fields[i]->text(), expected.actions[std::size_t(i)]);
        const bool changed = marked.contains(i);
        QVERIFY2(change_mark(window, i)->isHidden() == !changed, qPrintable(QStringLiteral("row %1").arg(i + 1)));
        QCOMPARE(fields[i]->accessibleDescription(), changed ? CHANGED : QString());
    }
    QCOMPARE(test_support::scroll_box(window)->isChecked(), expected.scroll_direction == -1);
    const bool unsaved = expected != window.keyboard_configuration().value_or(KeyboardConfig{});
    QCOMPARE(window.has_unsaved_changes(), unsaved);
    QCOMPARE(window.isWindowModified(), unsaved);
    QCOMPARE(shown_title(window),
        unsaved ? QStringLiteral("Orvalis - Configuration*") : QStringLiteral("Orvalis - Configuration"));
}

void press(QWidget* target, Qt::Key key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target ? target : QApplication::focusWidget(), &event);
}

bool connect_and_load(OrvalisWindow& window)
{
    test_support::connect_button(window)->click();
    return QTest::qWaitFor(
        [&] { return status(window) == QStringLiteral("Configuration loaded successfully"); }, CONNECT_AND_LOAD_MS);
}

bool is_close_record(const tracker_test::Request& request)
{
    return request.body.contains("\"app_close\"");
}

} // namespace

class TestEdits : public QObject {
    Q_OBJECT

    test_support::IsolatedSettings settings;
    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase() { test_support::hide_system_ports(); }

    // Each operation from an untouched window: the step it leaves, what
    // undo and redo show, and the marks of what the keyboard lacks. A load
    // changes what the keyboard has as well, so after its undo the window
    // shows what the keyboard does not have.
    void operations_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("undo_text");
        QTest::addColumn<KeyboardConfig>("after");
        QTest::addColumn<Rows>("marked_after");
        QTest::addColumn<Rows>("marked_after_undo");

        QTest::newRow("key capture") << "key"
                                     << "Undo Key for Button 2" << make_config({"", "F5"}, 1) << Rows{1} << Rows{};
        QTest::newRow("combo capture") << "combo"
                                       << "Undo Combo for Button 2" << make_config({"", "Ctrl+C"}, 1) << Rows{1}
                                       << Rows{};
        QTest::newRow("string capture") << "string"
                                        << "Undo String for Button 3" << make_config({"", "", "STR:hi"}, 1) << Rows{2}
                                        << Rows{};
        QTest::newRow("preset") << "preset"
                                << "Undo Preset for Button 4" << make_config({"", "", "", "ESC"}, 1) << Rows{3}
                                << Rows{};
        QTest::newRow("scroll box") << "scroll"
                                    << "Undo Reverse Scroll Direction" << make_config({}, -1) << Rows{} << Rows{};
        QTest::newRow("open") << "open"
                              << "Undo Open Configuration" << LOADED << Rows{0, 1, 2} << Rows{};
        QTest::newRow("load") << "load"
                              << "Undo Load from KB" << LOADED << Rows{} << Rows{0, 1, 2};
    }

    void operations()
    {
        QFETCH(QString, operation);
        QFETCH(QString, undo_text);
        QFETCH(KeyboardConfig, after);
        QFETCH(Rows, marked_after);
        QFETCH(Rows, marked_after_undo);

        test_support::BoxRecorder boxes;
        std::unique_ptr<DevsimProcess> sim;
        if (operation == QLatin1String("load")) {
            sim = std::make_unique<DevsimProcess>(QStringList{"--config", LOADED_LINE});
            QVERIFY(sim->started());
        }
        AnalyticsTracker tracker;
        auto window = test_support::window_listing(sim ? sim->port_path() : QString(), &tracker);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const KeyboardConfig before = window->current_configuration();
        verify_shown(*window, before, {});
        QVERIFY(!undo_action(*window)->isEnabled());
        QCOMPARE(undo_action(*window)->text(), QStringLiteral("Undo"));
        QVERIFY(!redo_action(*window)->isEnabled());

        if (operation == QLatin1String("key")) {
            window->start_capture_key(1);
            press(window.get(), Qt::Key_F5);
        } else if (operation == QLatin1String("combo")) {
            window->start_capture_combo(1);
            press(window.get(), Qt::Key_Control, {}, Qt::ControlModifier);
            press(window.get(), Qt::Key_C, QStringLiteral("\x03"), Qt::ControlModifier);
            press(window.get(), Qt::Key_Return, QStringLiteral("\r"), Qt::ControlModifier);
        } else if (operation == QLatin1String("string")) {
            window->start_capture_string(2);
            QLineEdit* field = test_support::action_fields(*window)[2];
            QTest::keyClicks(field, QStringLiteral("hi"));
            press(field, Qt::Key_Return, QStringLiteral("\r"));
        } else if (operation == QLatin1String("preset")) {
            window->set_preset(3, QStringLiteral("ESC"));
        } else if (operation == QLatin1String("scroll")) {
            test_support::scroll_box(*window)->click();
        } else if (operation == QLatin1String("open")) {
            const QString path = dir.filePath(QStringLiteral("example.orvalis"));
            QVERIFY(config_file::save(path, LOADED).isEmpty());
            window->open_configuration_file(path);
        } else {
            QVERIFY(connect_and_load(*window));
            QCOMPARE(window->keyboard_configuration(), std::optional(LOADED));
        }
        QVERIFY(boxes.boxes().isEmpty());
        QVERIFY(!window->state().capture_mode);

        QCOMPARE(window->undo_stack()->count(), 1);
        QVERIFY(undo_action(*window)->isEnabled());
        QCOMPARE(undo_action(*window)->text(), undo_text);
        verify_shown(*window, after, marked_after);

        undo_action(*window)->trigger();
        verify_shown(*window, before, marked_after_undo);
        QVERIFY(!undo_action(*window)->isEnabled());
        QVERIFY(redo_action(*window)->isEnabled());
        QCOMPARE(redo_action(*window)->text(), QStringLiteral("Redo") + undo_text.mid(4));

        redo_action(*window)->trigger();
        verify_shown(*window, after, marked_after);
        QCOMPARE(undo_action(*window)->text(), undo_text);
        QVERIFY(!redo_action(*window)->isEnabled());
        // Undo changes only the window: nothing more went to the keyboard.
        if (sim)
            QCOMPARE(sim->received(), QStringList{"GET_CONFIG"});
    }

    // What changes nothing leaves no step: a preset or a capture of the
    // action a row has, a load or a file that shows what is shown, a
    // cancelled capture.
    void no_step_without_a_change()
    {
        AnalyticsTracker tracker;
        test_support::BoxRecorder boxes;
        OrvalisWindow window(&tracker);
        window.set_preset(0, QStringLiteral("ESC"));
        QCOMPARE(window.undo_stack()->count(), 1);

        window.set_preset(0, QStringLiteral("ESC"));
        window.start_capture_key(0);
        press(&window, Qt::Key_Escape);
        window.start_capture_combo(1);
        press(&window, Qt::Key_Return, QStringLiteral("\r"));
        QCOMPARE(window.undo_stack()->count(), 1);
        QCOMPARE(window.state().button_configs[0], QStringLiteral("ESC"));

        // The same key captured again: the field, cleared at the start, shows
        // the action again.
        window.set_preset(0, QStringLiteral("F5"));
        window.start_capture_key(0);
        press(&window, Qt::Key_F5);
        QCOMPARE(window.undo_stack()->count(), 2);
        QCOMPARE(test_support::action_fields(window)[0]->text(), QStringLiteral("F5"));

        const QString path = dir.filePath(QStringLiteral("same.orvalis"));
        QVERIFY(config_file::save(path, window.current_configuration()).isEmpty());
        window.open_configuration_file(path);
        QCOMPARE(window.undo_stack()->count(), 2);
        QCOMPARE(undo_action(window)->text(), QStringLiteral("Undo Preset for Button 1"));
    }

    // What the keyboard has follows the last load and the last
    // acknowledged save, and only them; edits before connecting are changes
    // it does not have; undoing back to it clears the marks.
    void what_the_keyboard_has()
    {
        DevsimProcess sim({"--config", LOADED_LINE});
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        AnalyticsTracker tracker;
        auto window = test_support::window_listing(sim.port_path(), &tracker);
        QVERIFY(!window->keyboard_configuration());
        QVERIFY(!window->has_unsaved_changes());

        window->set_preset(1, QStringLiteral("TAB"));
        verify_shown(*window, make_config({"", "TAB"}, 1), {1});

        // The load after connecting keeps the edit and learns what the
        // keyboard has: the marks now compare with that.
        test_support::connect_button(*window)->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            status(*window), connection_life::baseline_status(sim.port_path(), false), CONNECT_AND_LOAD_MS);
        QCOMPARE(window->keyboard_configuration(), std::optional(LOADED));
        verify_shown(*window, make_config({"", "TAB"}, 1), {0, 1, 2});
        QCOMPARE(window->undo_stack()->count(), 1);

        // Load from KB replaces, as a step: undone, the edit made before is
        // back, and the keyboard does not have it.
        window->load_config();
        verify_shown(*window, LOADED, {});
        undo_action(*window)->trigger();
        verify_shown(*window, make_config({"", "TAB"}, 1), {0, 1, 2});
        redo_action(*window)->trigger();

        window->set_preset(1, QStringLiteral("F5"));
        verify_shown(*window, make_config({"ESC", "F5", "STR:Hi there", ""}, -1), {1});
        window->set_preset(1, QStringLiteral("Ctrl+c"));
        verify_shown(*window, LOADED, {});
        window->set_preset(1, QStringLiteral("F5"));

        window->save_config();
        QCOMPARE(status(*window), QStringLiteral("Configuration saved successfully"));
        QCOMPARE(window->keyboard_configuration(), std::optional(window->current_configuration()));
        verify_shown(*window, make_config({"ESC", "F5", "STR:Hi there", ""}, -1), {});

        // Undo changes only the window: the keyboard keeps F5.
        undo_action(*window)->trigger();
        verify_shown(*window, LOADED, {1});
        QCOMPARE(sim.received().size(), 3);

        // A disconnect forgets nothing of what the keyboard was seen to have.
        window->disconnect_serial();
        verify_shown(*window, LOADED, {1});
    }

    // A value other than 1 and -1 from the keyboard comes back exactly when
    // the box's tick is undone, and the box stays as it showed.
    void undoing_the_box_brings_back_the_keyboards_scroll_value()
    {
        DevsimProcess sim({"--config", "Button1|ESC;SCROLL_DIR=5"});
        QVERIFY(sim.started());
        AnalyticsTracker tracker;
        auto window = test_support::window_listing(sim.port_path(), &tracker);
        QVERIFY(connect_and_load(*window));
        const KeyboardConfig loaded = make_config({"ESC"}, 5);
        verify_shown(*window, loaded, {});

        test_support::scroll_box(*window)->click();
        verify_shown(*window, make_config({"ESC"}, -1), {});
        QVERIFY(window->has_unsaved_changes());
        test_support::scroll_box(*window)->click();
        verify_shown(*window, make_config({"ESC"}, 1), {});
        QVERIFY(window->has_unsaved_changes());

        undo_action(*window)->trigger();
        undo_action(*window)->trigger();
        verify_shown(*window, loaded, {});
        QVERIFY(!window->has_unsaved_changes());
    }

    // Every way a close goes with changes the keyboard lacks, and the
    // close with none, which asks nothing. `answer` is the question's;
    // `save_file` the file dialog's answer, empty for a cancel.
    void closing_data()
    {
        QTest::addColumn<QStringList>("device"); // the simulator's options; none: not connected
        QTest::addColumn<bool>("change"); // a preset on row 1 before the close
        QTest::addColumn<QString>("answer"); // "save", "discard", "back"; empty: no question may come
        QTest::addColumn<bool>("save_file");
        QTest::addColumn<bool>("closes");

        const QStringList keyboard{"--config", LOADED_LINE};
        QTest::newRow("nothing unsaved") << keyboard << false << QString() << false << true;
        QTest::newRow("nothing unsaved, not connected") << QStringList() << false << QString() << false << true;
        QTest::newRow("save, acknowledged") << keyboard << true << "save" << false << true;
        QTest::newRow("save, not acknowledged") << QStringList{"--silent"} << true << "save" << false << false;
        QTest::newRow("discard") << keyboard << true << "discard" << false << true;
        QTest::newRow("go back") << keyboard << true << "back" << false << false;
        QTest::newRow("not connected, save to a file") << QStringList() << true << "save" << true << true;
        QTest::newRow("not connected, file dialog cancelled") << QStringList() << true << "save" << false << false;
        QTest::newRow("not connected, discard") << QStringList() << true << "discard" << false << true;
        QTest::newRow("not connected, go back") << QStringList() << true << "back" << false << false;
    }

    void closing()
    {
        QFETCH(QStringList, device);
        QFETCH(bool, change);
        QFETCH(QString, answer);
        QFETCH(bool, save_file);
        QFETCH(bool, closes);

        tracker_test::HttpServer endpoint;
        QVERIFY(endpoint.listen());
        AnalyticsTracker tracker(QStringLiteral("G-EDITS00001"), QStringLiteral("edits-secret"), endpoint.base_url());
        tracker.enable_tracking();
        test_support::BoxRecorder boxes;
        const QString file = dir.filePath(QStringLiteral("closing-%1.orvalis").arg(QTest::currentDataTag()));
        test_support::FileDialogAnswers dialogs(save_file ? QStringList{file} : QStringList{});
        QList<message_box::Shown> questions;
        message_box::set_question_interceptor([&](const message_box::Shown& shown) {
            questions.append(shown);
            return answer == QLatin1String("save")   ? Answer::Save
                : answer == QLatin1String("discard") ? Answer::Discard
                                                     : Answer::Cancel;
        });
        const auto reset = qScopeGuard([] { message_box::set_question_interceptor({}); });

        std::unique_ptr<DevsimProcess> sim;
        if (!device.isEmpty()) {
            sim = std::make_unique<DevsimProcess>(device);
            QVERIFY(sim->started());
        }
        auto window = test_support::window_listing(sim ? sim->port_path() : QString(), &tracker);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (sim) {
            test_support::connect_button(*window)->click();
            // The load after connecting, answered or not.
            QTRY_VERIFY_WITH_TIMEOUT(status(*window) == QStringLiteral("Configuration loaded successfully")
                    || status(*window) == QStringLiteral("Error: No response from device"),
                CONNECT_AND_LOAD_MS);
        }
        if (change)
            window->set_preset(0, QStringLiteral("F5"));
        const KeyboardConfig shown = window->current_configuration();
        boxes.clear();

        QCOMPARE(window->close(), closes);

        QCOMPARE(questions.size(), answer.isEmpty() ? 0 : 1);
        if (!answer.isEmpty()) {
            QCOMPARE(questions[0].kind, message_box::Kind::Question);
            QCOMPARE(questions[0].title, QStringLiteral("Unsaved Changes"));
            QCOMPARE(questions[0].details, sim ? QStringLiteral("Save to KB") : QStringLiteral("Save to File..."));
            QVERIFY2(questions[0].text.contains(sim ? QStringLiteral("Save them to the keyboard")
                                                    : QStringLiteral("no keyboard is connected")),
                qPrintable(questions[0].text));
        }
        QCOMPARE(window->isVisible(), !closes);
        if (sim) {
            QCOMPARE(window->state().serial_port->is_open(), !closes);
            const bool saved = answer == QLatin1String("save");
            QCOMPARE(sim->received().size(), saved ? 2 : 1);
            if (saved)
                QVERIFY(sim->received().at(1).startsWith(QStringLiteral("SET_CONFIG Button1|F5;")));
            // An acknowledged save closes the window with no further box; one
            // that is not acknowledged keeps it and says why.
            QCOMPARE(boxes.boxes().size(), saved && !closes ? 1 : 0);
            if (saved && !closes)
                QCOMPARE(boxes.boxes()[0].text, QStringLiteral("No acknowledgement received."));
        } else {
            QCOMPARE(dialogs.asked().size(), answer == QLatin1String("save") ? 1 : 0);
            QCOMPARE(QFileInfo::exists(file), save_file);
            if (save_file)
                QCOMPARE(config_file::load(file).config, std::optional(shown));
        }
        // A window that stays keeps its changes.
        QCOMPARE(window->current_configuration(), shown);

        // The close is recorded once when the window goes, and not at all
        // when it stays.
        if (closes) {
            QVERIFY(endpoint.wait_for_requests(1));
            QVERIFY(is_close_record(endpoint.requests().at(0)));
        } else {
            QTest::qWait(300);
            QVERIFY(endpoint.requests().isEmpty());
        }
    }
};

QTEST_MAIN(TestEdits)
#include "test_edits.moc"
