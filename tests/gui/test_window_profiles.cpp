// SPDX-License-Identifier: MIT
// Profiles in the window: the Profiles menu, made anew as it opens; saving
// what the window shows as a profile, choosing one (one undo step, written
// to a connected keyboard as Save to KB writes), renaming and deleting; and
// the hand-over of a profile to the window through its local socket, by a
// real QLocalSocket client, with and without unsaved changes.

#include "analytics/tracker.h"
#include "app/profile_handover.h"
#include "gui/input_dialog.h"
#include "gui/keyboard_window.h"
#include "keyboard/config_file.h"
#include "keyboard/profile_library.h"
#include "support/config_fixtures.h"
#include "support/devsim_process.h"
#include "support/test_support.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

#include <memory>

using message_box::Kind;
using profile_handover::Answer;
using test_support::action_fields;
using test_support::make_config;
using test_support::status;

namespace {

// The two configurations differ in each button and in the scroll direction, so a profile applied
// in part equals neither of them.
const KeyboardConfig editor = make_config({"ESC", "Ctrl+c", "STR:Hi there", ""}, -1);
const KeyboardConfig video = make_config({"F5", "", "Ctrl+z", "STR:cut"}, 1);

// Answers the input dialogs and the confirmations in turn, and records what
// they asked; a dialog with no answer left is cancelled, a confirmation
// without one says no.
class Answers {
public:
    // The interceptors are set through free functions and hold a pointer to this object. Make it
    // before the step that opens a dialog, and keep one alive at a time, as its destructor clears
    // both.
    Answers()
    {
        input_dialog::set_interceptor([this](const input_dialog::Asked& asked) {
            // Recorded before an answer is looked for, so a cancelled dialog is counted as well.
            inputs_asked.append(asked);
            return inputs.isEmpty() ? std::nullopt : std::optional(inputs.takeFirst());
        });
        message_box::set_confirm_interceptor([this](const message_box::Shown& shown) {
            confirmations_asked.append(shown);
            // The check for an empty list comes first because takeFirst must not be called on one.
            return !confirmations.isEmpty() && confirmations.takeFirst();
        });
    }
    // Without this the interceptors would go on pointing to a destroyed object, and the next
    // dialog in a later test would call into it.
    ~Answers()
    {
        input_dialog::set_interceptor({});
        message_box::set_confirm_interceptor({});
    }
    // A copy would not be the object the interceptors point to, and its destructor would take them
    // away from the original.
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    // Used from the front, one per dialog. Renaming opens two dialogs and so needs two entries:
    // the profile, then its new name.
    QStringList inputs;
    QList<bool> confirmations;
    // Grows as long as the object lives. Tests with several steps therefore look at last() or
    // count from the start.
    QList<input_dialog::Asked> inputs_asked;
    QList<message_box::Shown> confirmations_asked;
};

// Found by object name, not by title. The result is null if there is no such menu, and the helpers
// below use it unchecked.
QMenu* profiles_menu(OrvalisWindow& window)
{
    return window.findChild<QMenu*>(QStringLiteral("profiles_menu"));
}

// The menu's entries as it shows them when opened ("-" for a separator,
// "(off)" after a disabled one).
QStringList open_menu(OrvalisWindow& window)
{
    QMenu* menu = profiles_menu(window);
    // Emitting the signal by hand makes the window fill the menu without a popup on the screen,
    // which would take the input and have to be closed again.
    Q_EMIT menu->aboutToShow();
    QStringList entries;
    for (const QAction* action : menu->actions())
        entries.append(
            action->isSeparator() ? QStringLiteral("-") : action->text() + (action->isEnabled() ? "" : " (off)"));
    return entries;
}

// Opens the menu first, since its entries are made anew each time and a profile saved a moment ago
// would be missing otherwise. The text must match as the action holds it: "Rock & Roll" is found
// as "Rock && Roll".
void choose(OrvalisWindow& window, const QString& text)
{
    open_menu(window);
    for (QAction* action : profiles_menu(window)->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    // Returns from this helper alone; the test goes on with its next line.
    QFAIL(qPrintable(QStringLiteral("no entry '%1' in the Profiles menu").arg(text)));
}

// The expected bytes come from the program's own writer, given no names. Comparisons with it show
// that the right configuration reached the file, not that the format itself is right.
QByteArray file_text(const KeyboardConfig& config)
{
    return config_format::write(config).text;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // "<missing>" keeps an absent profile apart from an empty file in the output of a failed
    // comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Sends `request` as the switcher does and returns the reply line, while the
// window goes on handling its events.
QByteArray hand_over(const QByteArray& request)
{
    QLocalSocket client;
    // Up to five seconds for connecting; the reply has a deadline of its own further down.
    QDeadlineTimer listening(5000);
    // The window listens a moment after it is made.
    while (client.state() != QLocalSocket::ConnectedState && !listening.hasExpired()) {
        client.connectToServer(profile_handover::server_name());
        // The window lives in this same thread. qWait runs the event loop, which lets the window
        // start to listen; a plain sleep would hold it up until the deadline.
        if (!client.waitForConnected(100))
            QTest::qWait(50);
    }
    // A text that is no reply, so the caller's comparison fails and says why.
    if (client.state() != QLocalSocket::ConnectedState)
        return "<not listening>";
    client.write(request);
    client.flush();
    QByteArray reply;
    QDeadlineTimer deadline(5000);
    // The loop ends when the window closes the connection. If that takes over five seconds, what
    // has come so far is returned and the comparison fails on it.
    while (client.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
        // The request is read and answered by the window in this thread, so its events must be
        // handled here. Blocking on the socket instead would wait for a reply that nobody is free
        // to send.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        reply += client.readAll();
    }
    // Picks up bytes that arrived together with the disconnect, after the last readAll in the
    // loop.
    return reply + client.readAll();
}

} // namespace

class TestWindowProfiles : public QObject {
    Q_OBJECT

    AnalyticsTracker tracker_;
    // One folder for the whole run; as a member it outlives the windows that listen in it.
    QTemporaryDir runtime_;
    // Held by pointer because init() puts a new folder in its place before each test.
    std::unique_ptr<QTemporaryDir> profiles_;

    // The name goes into the path as given, so it needs the spelling under which the profile was
    // saved, even where the library finds it in another case.
    QString profile_path(const QString& name) const
    {
        return QDir(profiles_->path()).filePath(name + QStringLiteral(".orvalis"));
    }

    std::unique_ptr<OrvalisWindow> make_window(const QString& ports = QString())
    {
        return test_support::window_listing(ports, &tracker_);
    }

    // A window connected to `sim` that has loaded the keyboard's configuration.
    std::unique_ptr<OrvalisWindow> connected_window(DevsimProcess& sim)
    {
        // The simulator has to be running already and to outlive the window; the tests declare it
        // first for that reason.
        auto window = make_window(sim.port_path());
        test_support::connect_button(*window)->click();
        // A timeout gives a warning and no failure: QFAIL contains a plain return, which does not
        // compile in a function with a result. The test's own comparisons fail afterwards. On
        // success the simulator has received GET_CONFIG, so a first write is message 2.
        if (!QTest::qWaitFor(
                [&] { return status(*window) == QStringLiteral("Configuration loaded successfully"); }, 5000))
            qWarning("the window did not load: %s", qPrintable(status(*window)));
        return window;
    }

private Q_SLOTS:
    // Runs once, ahead of the windows. The variable has to be set before one of them listens, and
    // hand_over asks for the server name in the same process, so both ends get the same one.
    void initTestCase()
    {
        test_support::hide_system_ports();
        // The hand-over's socket, in a folder of the test's own.
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    }

    // Runs before each test, so none sees the profiles of another. The new folder is made before
    // the assignment removes the old one, and the variable is then pointed at it for the library
    // and the window alike.
    void init()
    {
        profiles_ = std::make_unique<QTemporaryDir>();
        qputenv("ORVALIS_PROFILES_DIR", profiles_->path().toUtf8());
    }

    void the_menu_lists_the_profiles_as_it_opens()
    {
        auto window = make_window();
        QStringList menus;
        for (const QAction* action : window->menuBar()->actions())
            menus.append(action->text());
        QCOMPARE(menus, (QStringList{"File", "Edit", "View", "Profiles", "Keyboard", "Help"}));
        // With no profiles a disabled line takes their place, and renaming and deleting are off
        // because there is nothing to choose from.
        QCOMPARE(open_menu(*window),
            (QStringList{"Save as Profile...", "-", "No profiles yet (off)", "-", "Rename Profile... (off)",
                "Delete Profile... (off)"}));

        // Saved elsewhere meanwhile: there the next time the menu opens.
        QVERIFY(profile_library::save(QStringLiteral("video"), video, false).isEmpty());
        // save() returns an error text, and an empty one means that the profile was written.
        QVERIFY(profile_library::save(QStringLiteral("Editor"), editor, false).isEmpty());
        QVERIFY(profile_library::save(QStringLiteral("Rock & Roll"), editor, false).isEmpty());
        // Sorted by name: "video" was saved first and comes last. The ampersand is doubled because
        // a single one in a Qt menu text marks the shortcut letter.
        QCOMPARE(open_menu(*window),
            (QStringList{"Save as Profile...", "-", "Editor", "Rock && Roll", "video", "-", "Rename Profile...",
                "Delete Profile..."}));
    }

    void saving_as_a_profile()
    {
        test_support::BoxRecorder boxes;
        Answers answers;
        auto window = make_window();
        window->show_configuration(editor);

        answers.inputs = QStringList{QStringLiteral("Éditeur")};
        choose(*window, QStringLiteral("Save as Profile..."));
        // One dialog for a new name. A wrongly raised confirmation would be answered with no, and
        // the file compared below would be missing.
        QCOMPARE(answers.inputs_asked.size(), 1);
        QCOMPARE(answers.inputs_asked[0].title, QStringLiteral("Save as Profile"));
        QCOMPARE(contents(profile_path(QStringLiteral("Éditeur"))), file_text(editor));
        QCOMPARE(status(*window), QStringLiteral("Configuration saved as profile 'Éditeur'"));
        QVERIFY(boxes.boxes().isEmpty());

        // The same name in another case: asked first; no keeps the profile.
        window->show_configuration(video);
        answers.inputs = QStringList{QStringLiteral("ÉDITEUR")};
        answers.confirmations = {false};
        choose(*window, QStringLiteral("Save as Profile..."));
        QCOMPARE(answers.confirmations_asked.size(), 1);
        // The question names the profile as it is stored, not as it was typed; the match across
        // cases covers the accented letter too.
        QCOMPARE(answers.confirmations_asked[0].text,
            QStringLiteral("A profile named 'Éditeur' exists already. Replace it with what the window shows?"));
        QCOMPARE(answers.confirmations_asked[0].details, QStringLiteral("Replace"));
        // The window shows the video configuration by now, so the editor's text shows that nothing
        // was written.
        QCOMPARE(contents(profile_path(QStringLiteral("Éditeur"))), file_text(editor));

        answers.inputs = QStringList{QStringLiteral("ÉDITEUR")};
        answers.confirmations = {true};
        choose(*window, QStringLiteral("Save as Profile..."));
        QCOMPARE(contents(profile_path(QStringLiteral("Éditeur"))), file_text(video));
        // Still one file, under its first spelling. Writing to the typed name would leave a second
        // file where the file system tells cases apart.
        QCOMPARE(QDir(profiles_->path()).entryList(QDir::Files), QStringList{QStringLiteral("Éditeur.orvalis")});

        // A name that is no file name somewhere: refused, saying why.
        answers.inputs = QStringList{QStringLiteral("Work/Play")};
        choose(*window, QStringLiteral("Save as Profile..."));
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes()[0].kind, Kind::Warning);
        // The expected text is taken from check_name, so the test checks that the reason reaches
        // the box and does not fix its wording.
        QCOMPARE(boxes.boxes()[0].text, profile_library::check_name(QStringLiteral("Work/Play")));
        QCOMPARE(QDir(profiles_->path()).entryList(QDir::Files).size(), 1);

        // Cancelled: nothing.
        const QString before = status(*window);
        // No inputs are left by now, so the dialog counts as cancelled.
        choose(*window, QStringLiteral("Save as Profile..."));
        QCOMPARE(status(*window), before);
    }

    void choosing_a_profile_shows_it_in_one_step()
    {
        test_support::BoxRecorder boxes;
        QVERIFY(profile_library::save(QStringLiteral("Video"), video, false).isEmpty());
        auto window = make_window();
        window->show_configuration(editor);
        // Filling the window may have added steps of its own, so the test counts from here.
        const int steps = window->undo_stack()->count();

        choose(*window, QStringLiteral("Video"));
        QCOMPARE(window->current_configuration(), video);
        QCOMPARE(action_fields(*window)[0]->text(), QStringLiteral("F5"));
        QCOMPARE(status(*window), QStringLiteral("Profile 'Video' shown"));
        // A single step covers the four actions and the scroll direction, and the one undo below
        // brings all of them back.
        QCOMPARE(window->undo_stack()->count(), steps + 1);
        QCOMPARE(window->undo_stack()->undoText(), QStringLiteral("Profile 'Video'"));
        QVERIFY(boxes.boxes().isEmpty()); // no keyboard, and nobody asked to write one

        window->undo_stack()->undo();
        QCOMPARE(window->current_configuration(), editor);
    }

    // The buttons' names go into the profile, and come back with it, in the
    // same step as its actions.
    void a_profile_keeps_the_names()
    {
        test_support::BoxRecorder boxes;
        Answers answers;
        auto window = make_window();
        window->show_configuration(editor);
        // Two names set and two empty, so a name that moved to another button would be noticed.
        const protocol::ButtonNames named{QStringLiteral("Mute"), QString(), QStringLiteral("Greet"), QString()};
        window->show_names(named);
        answers.inputs = QStringList{QStringLiteral("Call")};
        choose(*window, QStringLiteral("Save as Profile..."));
        const config_format::ReadResult saved = config_file::load(profile_path(QStringLiteral("Call")));
        // Must pass before the configuration is dereferenced on the next line; on a failure it
        // prints the reader's error.
        QVERIFY2(saved.config, qPrintable(saved.error));
        QCOMPARE(*saved.config, editor);
        QCOMPARE(saved.names, named);
        // Names make the file format 2. The line end is part of the check, so a longer version
        // number would not pass.
        QVERIFY(contents(profile_path(QStringLiteral("Call"))).startsWith("# Orvalis configuration 2\n"));

        window->show_configuration(video);
        // Cleared along with the actions, so the names compared below can have come from the
        // profile alone.
        window->show_names(protocol::ButtonNames{});
        const int steps = window->undo_stack()->count();
        choose(*window, QStringLiteral("Call"));
        QCOMPARE(window->current_configuration(), editor);
        QCOMPARE(window->button_names(), named);
        // Separate steps for actions and names would give steps + 2, and the single undo below
        // would restore just one of the two.
        QCOMPARE(window->undo_stack()->count(), steps + 1);
        window->undo_stack()->undo();
        QCOMPARE(window->current_configuration(), video);
        QCOMPARE(window->button_names(), protocol::ButtonNames{});
        QVERIFY(boxes.boxes().isEmpty());
    }

    void choosing_a_profile_writes_it_to_the_keyboard()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        QVERIFY(profile_library::save(QStringLiteral("Video"), video, false).isEmpty());
        test_support::BoxRecorder boxes;
        auto window = connected_window(sim);

        choose(*window, QStringLiteral("Video"));
        // No wait is needed, as the write is over when choose returns. Save to KB was not pressed.
        QCOMPARE(status(*window), QStringLiteral("Configuration saved successfully"));
        QVERIFY(sim.wait_for_received(2));
        // Here the video configuration is seen as it is sent: an action left empty keeps its
        // entry, "Button2|", and the direction comes last.
        QCOMPARE(sim.received(),
            (QStringList{"GET_CONFIG", "SET_CONFIG Button1|F5;Button2|;Button3|Ctrl+z;Button4|STR:cut;SCROLL_DIR=1"}));
        QVERIFY(!window->has_unsaved_changes());
        QCOMPARE(boxes.boxes().size(), 1); // as Save to KB says it
        QCOMPARE(boxes.boxes()[0].text, QStringLiteral("Configuration saved successfully."));
    }

    void a_broken_profile_changes_nothing()
    {
        test_support::BoxRecorder boxes;
        QFile file(profile_path(QStringLiteral("Broken")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written directly, since saving through the library would give a complete file. Buttons 2
        // to 4 and the direction are missing, and a file like that must be refused.
        file.write("# Orvalis configuration 1\nButton1|A\n");
        // Closing writes out the buffered bytes; the QFile stays in scope to the end of the test,
        // so its destructor would be too late.
        file.close();
        auto window = make_window();
        window->show_configuration(editor);
        choose(*window, QStringLiteral("Broken"));
        QCOMPARE(boxes.boxes().size(), 1);
        // Compared with what the library reports for the same file, so the box has to pass that
        // reason on unchanged.
        QCOMPARE(boxes.boxes()[0].text, profile_library::load(QStringLiteral("Broken")).error);
        QCOMPARE(window->current_configuration(), editor);
    }

    void renaming_and_deleting()
    {
        test_support::BoxRecorder boxes;
        Answers answers;
        QVERIFY(profile_library::save(QStringLiteral("Games"), video, false).isEmpty());
        QVERIFY(profile_library::save(QStringLiteral("Calls"), editor, false).isEmpty());
        auto window = make_window();

        // Two dialogs in turn: a list to choose the profile from, then a text field for the new
        // name.
        answers.inputs = QStringList{QStringLiteral("Games"), QStringLiteral("Spiele")};
        choose(*window, QStringLiteral("Rename Profile..."));
        QCOMPARE(answers.inputs_asked.size(), 2);
        QCOMPARE(answers.inputs_asked[0].kind, input_dialog::Kind::Item);
        QCOMPARE(answers.inputs_asked[0].items, (QStringList{"Calls", "Games"}));
        QCOMPARE(answers.inputs_asked[1].kind, input_dialog::Kind::Text);
        // The field starts with the old name, so a small correction needs no retyping.
        QCOMPARE(answers.inputs_asked[1].text, QStringLiteral("Games"));
        QCOMPARE(status(*window), QStringLiteral("Profile 'Games' renamed to 'Spiele'"));
        // The entries before index 2 are "Save as Profile..." and a separator; the profiles start
        // after them.
        QCOMPARE(open_menu(*window).mid(2, 2), (QStringList{"Calls", "Spiele"}));

        // Onto another profile's name: refused.
        answers.inputs = QStringList{QStringLiteral("Spiele"), QStringLiteral("CALLS")};
        choose(*window, QStringLiteral("Rename Profile..."));
        QCOMPARE(boxes.boxes().size(), 1);
        // "CALLS" differs from the existing "Calls" in case alone and still counts as taken.
        QCOMPARE(boxes.boxes()[0].text, QStringLiteral("a profile named 'Calls' exists already"));

        // Deleting asks first.
        answers.inputs = QStringList{QStringLiteral("Calls")};
        answers.confirmations = {false};
        choose(*window, QStringLiteral("Delete Profile..."));
        QVERIFY(QFile::exists(profile_path(QStringLiteral("Calls"))));
        // Confirmations pile up in the list, so last() is the one just asked.
        QCOMPARE(answers.confirmations_asked.last().text,
            QStringLiteral("Delete the profile 'Calls'? Its file is removed from the profiles folder."));
        answers.inputs = QStringList{QStringLiteral("Calls")};
        answers.confirmations = {true};
        choose(*window, QStringLiteral("Delete Profile..."));
        QVERIFY(!QFile::exists(profile_path(QStringLiteral("Calls"))));
        QCOMPARE(status(*window), QStringLiteral("Profile 'Calls' deleted"));
        // Had the deletion failed, "Calls" would sort before "Spiele" and stand in this place.
        QCOMPARE(open_menu(*window).mid(2, 1), QStringList{"Spiele"});
    }

    void a_handover_is_applied_and_written()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        QVERIFY(profile_library::save(QStringLiteral("Vidéo"), video, false).isEmpty());
        test_support::BoxRecorder boxes;
        auto window = connected_window(sim);
        const int steps = window->undo_stack()->count();

        // The reply arrives when the switch is done, so the window can be compared directly
        // afterwards.
        QCOMPARE(hand_over(profile_handover::request_line(QStringLiteral("Vidéo"))), QByteArray("APPLIED\n"));
        QCOMPARE(window->current_configuration(), video);
        QCOMPARE(window->undo_stack()->count(), steps + 1);
        // The configuration was also written to the keyboard, so the window and the device agree,
        // and a later hand-over is not held up by it.
        QVERIFY(!window->has_unsaved_changes());
        QCOMPARE(status(*window), QStringLiteral("Switched to profile 'Vidéo'"));
        QVERIFY(sim.wait_for_received(2));
        QCOMPARE(sim.received().last(),
            QStringLiteral("SET_CONFIG Button1|F5;Button2|;Button3|Ctrl+z;Button4|STR:cut;SCROLL_DIR=1"));
        QVERIFY(boxes.boxes().isEmpty()); // nobody at the window asked for it

        // Again: the keyboard has it, and nothing is written.
        QCOMPARE(hand_over(profile_handover::request_line(QStringLiteral("vidéo"))), QByteArray("APPLIED\n"));
        // Asked for as "vidéo", the profile is found across cases, and the status gives its stored
        // spelling.
        QCOMPARE(status(*window), QStringLiteral("Switched to profile 'Vidéo', which the keyboard had already"));
        // No second undo step, as the window showed this configuration already.
        QCOMPARE(window->undo_stack()->count(), steps + 1);
        // That a message stays away cannot be waited for; this pause gives a mistaken write time
        // to reach the simulator before the count.
        QTest::qWait(100);
        QCOMPARE(sim.received().size(), 2);

        // A profile that is not there: the reply says so, nothing is sent.
        QCOMPARE(hand_over(profile_handover::request_line(QStringLiteral("Gone"))),
            profile_handover::reply_line(
                {Answer::Failed, QStringLiteral("there is no profile named 'Gone' in %1").arg(profiles_->path())}));
        // The window tells the same reason as the reply, so a user who did not see the other side
        // learns why nothing changed.
        QCOMPARE(status(*window),
            QStringLiteral("The switch to profile 'Gone' failed: there is no profile named 'Gone' in %1")
                .arg(profiles_->path()));
        QCOMPARE(sim.received().size(), 2);
        QVERIFY(boxes.boxes().isEmpty());
    }

    void a_handover_waits_for_unsaved_changes()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        QVERIFY(profile_library::save(QStringLiteral("Video"), video, false).isEmpty());
        test_support::BoxRecorder boxes;
        auto window = connected_window(sim);
        // This edit makes the window differ from what the keyboard holds, which counts as unsaved.
        window->set_preset(1, QStringLiteral("Ctrl+v"));
        const KeyboardConfig changed = window->current_configuration();

        QCOMPARE(hand_over(profile_handover::request_line(QStringLiteral("Video"))),
            QByteArray("WAITING the Orvalis window has unsaved changes\n"));
        // The user's edit survives: the profile is neither shown nor written over it.
        QCOMPARE(window->current_configuration(), changed);
        QCOMPARE(status(*window), QStringLiteral("The switch to profile 'Video' waits until your changes are saved"));
        QTest::qWait(100);
        // GET_CONFIG from connecting is still the one message, so the waiting switch wrote
        // nothing.
        QCOMPARE(sim.received(), QStringList{"GET_CONFIG"});

        // Saved: the next hand-over goes through.
        window->save_config();
        // The first request ended with its WAITING reply and a closed connection, so the client
        // asks again on a new one.
        QCOMPARE(hand_over(profile_handover::request_line(QStringLiteral("Video"))), QByteArray("APPLIED\n"));
        QCOMPARE(window->current_configuration(), video);
    }

    void a_handover_waits_for_a_capture()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        QVERIFY(profile_library::save(QStringLiteral("Video"), video, false).isEmpty());
        test_support::BoxRecorder boxes;
        auto window = connected_window(sim);
        // Nothing is unsaved here; the capture for Button 1 is enough by itself to hold the switch
        // back, and the reply gives that as the reason.
        window->start_capture_combo(0);
        QCOMPARE(hand_over(profile_handover::request_line(QStringLiteral("Video"))),
            QByteArray("WAITING the Orvalis window is capturing a key\n"));
        // Ends the capture before the window is destroyed at the end of the test.
        window->cancel_capture();
        QCOMPARE(sim.received(), QStringList{"GET_CONFIG"});
    }

    void a_handover_without_a_keyboard_fails()
    {
        // The profile does exist, so the failure below can be put down to the missing keyboard.
        QVERIFY(profile_library::save(QStringLiteral("Video"), video, false).isEmpty());
        test_support::BoxRecorder boxes;
        auto window = make_window();
        QCOMPARE(hand_over(profile_handover::request_line(QStringLiteral("Video"))),
            QByteArray("FAILED no keyboard connected\n"));
        // The window still has the configuration it was made with: a profile that cannot be
        // written is not shown either.
        QCOMPARE(window->current_configuration(), KeyboardConfig{});
        QCOMPARE(status(*window), QStringLiteral("The switch to profile 'Video' failed: no keyboard connected"));
        QVERIFY(boxes.boxes().isEmpty());
    }

    void only_one_window_takes_handovers()
    {
        test_support::BoxRecorder boxes;
        QVERIFY(profile_library::save(QStringLiteral("Video"), video, false).isEmpty());
        auto first = make_window();
        // Getting a reply proves that the first window is listening before the second one is made.
        QCOMPARE(hand_over(profile_handover::request_line(QStringLiteral("Video"))),
            QByteArray("FAILED no keyboard connected\n"));
        auto second = make_window();
        QTest::qWait(700); // the second has tried to listen by now
        // Either window would give this same reply, so it does not tell which one answered; the
        // two status lines below do.
        QCOMPARE(hand_over(profile_handover::request_line(QStringLiteral("Video"))),
            QByteArray("FAILED no keyboard connected\n"));
        QCOMPARE(status(*first), QStringLiteral("The switch to profile 'Video' failed: no keyboard connected"));
        // The second window shows nothing of the switch, so the request did not reach it.
        QVERIFY(status(*second) != status(*first));
        // The first one gone, its socket goes with it.
        first.reset();
        // Checked directly after the reset, with no events handled in between and the second
        // window still alive. The server name is a file path here, which is why QFile can look for
        // it.
        QVERIFY(!QFile::exists(profile_handover::server_name()));
    }
};

// Creates the application object before the tests run; the menus, the widgets and the local
// socket's events depend on it.
QTEST_MAIN(TestWindowProfiles)
#include "test_window_profiles.moc"
