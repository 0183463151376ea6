// SPDX-License-Identifier: MIT
// The keyboard picture as a widget: its buttons and scroll control as
// elements a screen reader reaches and hears change, the keys that move
// between them, tooltips for cut texts; View > Keyboard Picture in the
// window, remembered; the sheet exported and the print dialog from the File
// menu; and the tester lighting up what arrives.

#include "analytics/tracker.h"
#include "gui/button_tester_dialog.h"
#include "gui/keyboard_picture.h"
#include "gui/keyboard_window.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QUndoStack>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Runs the keyboard picture first as a widget of its own, then inside OrvalisWindow and
// ButtonTesterDialog, and checks its model, its geometry and the text given to screen readers. A
// global update handler copies accessibility events into a list that is emptied before each test,
// so a test sees what its own steps caused. The window tests drive actions and dialogs the way a
// user would and look for the result in the picture, the status text, the message boxes or the
// written file.
struct Heard {
    QAccessible::Event type;
    QString name;
};

// What the widget tells screen readers, instead of the platform's bridge.
QList<Heard>* heard = nullptr;

// Reads the name at the moment of the event, so an entry keeps the text as it was when told even
// if the part changes again later.
void record_update(QAccessibleEvent* event)
{
    if (!heard)
        return;
    QAccessibleInterface* iface = event->accessibleInterface();
    // An event whose object has no interface is still recorded, with an empty name, so it counts
    // in the size checks.
    heard->append({event->type(), iface ? iface->text(QAccessible::Name) : QString()});
}

// One button for each kind of reading: an action alone, a name with its action, a typed text, and
// nothing set. The scroll direction keeps its default, which reads as "Normal".
picture::PictureModel example_model()
{
    picture::PictureModel model;
    model.actions = {QStringLiteral("ESC"), QStringLiteral("Ctrl+c"), QStringLiteral("STR:Hi there"), QString()};
    model.names = {QString(), QStringLiteral("Copy"), QString(), QString()};
    return model;
}

// Null when the window has no action of that object name, so renaming an action in the window
// breaks the tests that use it.
QAction* action_named(OrvalisWindow& window, const QString& object_name)
{
    return window.findChild<QAction*>(object_name);
}

} // namespace

// Qt Test runs each private slot as a test, except initTestCase() and init(), which prepare, and
// the slots ending in _data, which supply rows to the test of the same name.
class TestKeyboardPicture : public QObject {
    Q_OBJECT

    test_support::IsolatedSettings settings_;
    // Reached through the global pointer, because the update handler is a plain function and gets
    // no object passed to it.
    QList<Heard> heard_;

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the handler goes in, so that no event arrives while there is nowhere to put
        // it.
        heard = &heard_;
        QAccessible::installUpdateHandler(&record_update);
        // Qt tells nothing while no screen reader listens: on the offscreen
        // platform never, on a display once the accessibility bus is up
        // (test_keyboard_picture_on_screen).
        if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
            QTRY_VERIFY(QAccessible::isActive());
    }

    void init() { heard_.clear(); }

    void each_part_is_an_element()
    {
        KeyboardPicture picture;
        picture.set_model(example_model());
        picture.resize(480, 120);
        picture.show();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&picture);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Keyboard picture"));
        QCOMPARE(iface->childCount(), picture::PART_COUNT);
        // Indexed by part in the loop below, so it needs one text per part, in part order. A
        // button's own name comes before its action, as in "Copy, Ctrl+c".
        const QStringList names{QStringLiteral("Button 1, ESC"), QStringLiteral("Button 2, Copy, Ctrl+c"),
            QStringLiteral("Button 3, types \u201CHi there\u201D"), QStringLiteral("Button 4, No action set"),
            QStringLiteral("Scroll control, Normal")};
        for (int i = 0; i < picture::PART_COUNT; ++i) {
            QAccessibleInterface* part = iface->child(i);
            QVERIFY(part && part->isValid());
            QCOMPARE(part->text(QAccessible::Name), names[i]);
            // Parts 0 to 3 are the buttons and part 4 is the scroll control, which is read out but
            // is not offered as something to press.
            QCOMPARE(part->role(), i < protocol::BUTTON_COUNT ? QAccessible::Button : QAccessible::StaticText);
            // These comparisons are between pointers, so child() must hand out the same interface
            // object each time it is asked for an index.
            QCOMPARE(part->parent(), iface);
            QCOMPARE(iface->indexOfChild(part), i);
            // Where it is drawn, so that a screen reader's pointer finds it.
            QCOMPARE(iface->childAt(part->rect().center().x(), part->rect().center().y()), part);
            QVERIFY(iface->rect().contains(part->rect()));
        }
        // One past the last part gives null.
        QCOMPARE(iface->child(picture::PART_COUNT), nullptr);
    }

    // Only the parts whose reading changed are told, with their new text.
    void a_change_is_told()
    {
        if (!QAccessible::isActive())
            QSKIP("told only where a screen reader can listen: see test_keyboard_picture_on_screen");
        KeyboardPicture picture;
        picture.set_model(example_model());
        picture.show();
        // The first model and the showing may be told as well; only what the second set_model()
        // causes is to be counted.
        heard_.clear();
        picture::PictureModel model = example_model();
        // Button 1 goes from "Button 1, ESC" to "Button 1, Leave, ESC" and the scroll control from
        // Normal to Reversed. The other three read as before, which makes two events, in part
        // order.
        model.names[0] = QStringLiteral("Leave");
        model.scroll_direction = protocol::REVERSED_SCROLL;
        picture.set_model(model);
        QCOMPARE(heard_.size(), 2);
        QCOMPARE(heard_[0].type, QAccessible::NameChanged);
        QCOMPARE(heard_[0].name, QStringLiteral("Button 1, Leave, ESC"));
        QCOMPARE(heard_[1].name, QStringLiteral("Scroll control, Reversed"));
        // Asking must give the new text too, since a screen reader may query the element instead
        // of using the event.
        QCOMPARE(QAccessible::queryAccessibleInterface(&picture)->child(0)->text(QAccessible::Name),
            QStringLiteral("Button 1, Leave, ESC"));
        heard_.clear();
        // The same model again changes no reading and so must stay silent.
        picture.set_model(model);
        QVERIFY(heard_.isEmpty());
    }

    void arrow_keys_move_between_parts()
    {
        KeyboardPicture picture;
        picture.set_model(example_model());
        picture.set_interactive(true);
        picture.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picture));
        // Without a window manager to activate it, on a bare display.
        QApplication::setActiveWindow(&picture);
        // Needs the active window set above: in an inactive window Qt only remembers which widget
        // is to get the focus, and hasFocus() stays false.
        picture.setFocus();
        QVERIFY(picture.hasFocus());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&picture);
        QCOMPARE(iface->focusChild(), iface->child(0));
        QVERIFY(iface->child(0)->state().focused);
        QVERIFY(iface->child(0)->state().focusable);

        // Drops the events of gaining the focus, so that the count of one below belongs to the
        // Right key alone.
        heard_.clear();
        QTest::keyClick(&picture, Qt::Key_Right);
        QCOMPARE(picture.current_part(), 1);
        QCOMPARE(iface->focusChild(), iface->child(1));
        QVERIFY(!iface->child(0)->state().focused);
        // The movement itself is checked on any platform; only the telling depends on a listener.
        // One event is expected, for the part entered, and none for the part left.
        if (QAccessible::isActive()) {
            QCOMPARE(heard_.size(), 1);
            QCOMPARE(heard_[0].type, QAccessible::Focus);
            QCOMPARE(heard_[0].name, QStringLiteral("Button 2, Copy, Ctrl+c"));
        }

        // End goes from part 1 straight to the last part and Home back to part 0. Right at the end
        // and Left at the start leave the current part alone and do not wrap round.
        QTest::keyClick(&picture, Qt::Key_End);
        QCOMPARE(picture.current_part(), picture::SCROLL_PART);
        QTest::keyClick(&picture, Qt::Key_Right); // the last part stays
        QCOMPARE(picture.current_part(), picture::SCROLL_PART);
        QTest::keyClick(&picture, Qt::Key_Home);
        QCOMPARE(picture.current_part(), 0);
        QTest::keyClick(&picture, Qt::Key_Left);
        QCOMPARE(picture.current_part(), 0);

        // Not interactive, it takes no focus: the tester's keys are the tester's.
        KeyboardPicture still;
        QCOMPARE(still.focusPolicy(), Qt::NoFocus);
        QVERIFY(!QAccessible::queryAccessibleInterface(&still)->child(0)->state().focusable);
    }

    void a_cut_text_has_a_tooltip()
    {
        KeyboardPicture picture;
        picture::PictureModel model = example_model();
        model.names[1] = QStringLiteral("A name much too long for its button");
        picture.set_model(model);
        picture.resize(360, 100);
        picture.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picture));
        // Paints the widget at once, so the cut texts are asked for after a drawing at 360 by 100
        // has been made.
        picture.grab();
        QCOMPARE(picture.cut_texts(1), QStringLiteral("A name much too long for its button"));
        // A text that fits gives an empty string, so there is nothing to show as a tooltip.
        QCOMPARE(picture.cut_texts(0), QString());

        const QPoint centre = picture.part_rect(1).center().toPoint();
        // A help event carries the position twice, in widget and in screen coordinates, and both
        // must mean the same point.
        QHelpEvent help(QEvent::ToolTip, centre, picture.mapToGlobal(centre));
        QApplication::sendEvent(&picture, &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("A name much too long for its button"));
        // The tooltip belongs to the whole application and would otherwise stay up into the next
        // test.
        QToolTip::hideText();
    }

    void the_window_shows_it_when_asked()
    {
        // Declared before the windows that hold its address, so it is destroyed after them.
        AnalyticsTracker tracker;
        {
            OrvalisWindow window(&tracker);
            window.show();
            QVERIFY(!window.keyboard_picture_shown());
            // Until it is asked for, the picture is not merely hidden: no such widget exists in
            // the window.
            QVERIFY(!window.findChild<KeyboardPicture*>());
            QAction* view = action_named(window, QStringLiteral("keyboard_picture_action"));
            QVERIFY(view && !view->isChecked());
            view->trigger();
            QVERIFY(window.keyboard_picture_shown());
            auto* picture = window.findChild<KeyboardPicture*>();
            QVERIFY(picture && picture->isVisible());
            QVERIFY(picture->interactive());
            // Above the rows, and reached by Tab just before them.
            auto* first_row = window.findChild<QLineEdit*>(QStringLiteral("button_entry_1"));
            // Both points are mapped into the window's coordinates, which makes the picture's
            // bottom edge and the row's top edge comparable.
            QVERIFY(
                picture->mapTo(&window, QPoint(0, picture->height())).y() <= first_row->mapTo(&window, QPoint()).y());
            QCOMPARE(picture->nextInFocusChain(), first_row);

            // It follows what the window shows.
            window.set_preset(2, QStringLiteral("Ctrl+v"));
            QCOMPARE(picture->model().actions[2], QStringLiteral("Ctrl+v"));
            window.show_scroll_direction(protocol::REVERSED_SCROLL);
            QCOMPARE(picture->model().scroll_direction, protocol::REVERSED_SCROLL);
            // A single undo takes back the preset although the scroll direction was shown after
            // it, so showing a direction must not add an undo step of its own.
            window.undo_stack()->undo();
            QCOMPARE(picture->model().actions[2], QString());
            window.show_names({QStringLiteral("Mute"), QString(), QString(), QString()});
            QCOMPARE(picture->model().names[0], QStringLiteral("Mute"));
            QCOMPARE(QAccessible::queryAccessibleInterface(picture)->child(0)->text(QAccessible::Name),
                QStringLiteral("Button 1, Mute, No action set"));
        }
        {
            // Remembered for the next start, off again once unticked.
            OrvalisWindow window(&tracker);
            // This window is never shown on screen, so the answer must not depend on the window
            // being visible.
            QVERIFY(window.keyboard_picture_shown());
            QAction* view = action_named(window, QStringLiteral("keyboard_picture_action"));
            QVERIFY(view->isChecked());
            view->trigger();
            QVERIFY(!window.keyboard_picture_shown());
        }
        // A third window shows that switching off is remembered as well as switching on.
        OrvalisWindow window(&tracker);
        QVERIFY(!window.keyboard_picture_shown());
    }

    // The suffix of the file name selects the format, and each row pairs it with the bytes a file
    // of that format begins with.
    void the_sheet_is_exported_from_the_window_data()
    {
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("PDF") << "sheet.pdf" << QByteArray("%PDF-");
        QTest::newRow("SVG, through the sheet module") << "sheet.svg" << QByteArray("<?xml");
        // The hex escape ends at the P, which is no hex digit, so this is the byte 0x89 followed
        // by "PNG", four bytes in all.
        QTest::newRow("PNG") << "sheet.png" << QByteArray("\x89PNG");
    }

    void the_sheet_is_exported_from_the_window()
    {
        QFETCH(QString, file_name);
        QFETCH(QByteArray, start);
        QTemporaryDir dir;
        const QString path = dir.filePath(file_name);
        test_support::FileDialogAnswers answers({path});
        test_support::BoxRecorder boxes;
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.set_preset(0, QStringLiteral("Ctrl+c"));
        action_named(window, QStringLiteral("export_sheet_action"))->trigger();
        QCOMPARE(answers.asked().size(), 1);
        QCOMPARE(answers.asked()[0].caption, QStringLiteral("Export Sheet"));
        // value(0) gives a default entry for an empty list, where an index would be out of range;
        // the list is empty whenever the check passes.
        QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxes.boxes().value(0).text));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(start.size()), start);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("status_label"))->text(),
            QStringLiteral("Sheet saved to ") + file_name);
    }

    void a_sheet_that_cannot_be_written_is_explained()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("no/such/folder/sheet.pdf"));
        // One answer for each export below, in order: first a folder that does not exist, then a
        // suffix that is not offered.
        test_support::FileDialogAnswers answers({path, dir.filePath(QStringLiteral("sheet.doc"))});
        test_support::BoxRecorder boxes;
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.export_sheet();
        window.export_sheet();
        QCOMPARE(boxes.boxes().size(), 2);
        QCOMPARE(boxes.boxes()[0].title, QStringLiteral("Export Sheet"));
        QVERIFY2(boxes.boxes()[0].text.contains(path), qPrintable(boxes.boxes()[0].text));
        QVERIFY2(
            boxes.boxes()[1].text.contains(QStringLiteral(".pdf, .svg or .png")), qPrintable(boxes.boxes()[1].text));
    }

    // The system's print dialog comes from the print module; cancelled, nothing happens.
    void the_print_dialog()
    {
        test_support::BoxRecorder boxes;
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.show();
        QString title;
        // trigger() does not return while the dialog is open. The timer is queued beforehand and
        // fires inside the dialog's own event loop, where it can reach the dialog and close it.
        QTimer::singleShot(0, &window, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            // A failed check in here leaves only the lambda, not the test. The title then stays
            // empty and the comparison after trigger() fails too.
            QVERIFY(dialog);
            title = dialog->windowTitle();
            // Checked by class name, which needs no print support header here.
            QVERIFY(dialog->inherits("QPrintDialog"));
            static_cast<QDialog*>(dialog)->reject();
        });
        action_named(window, QStringLiteral("print_sheet_action"))->trigger();
        QCOMPARE(title, QStringLiteral("Print Sheet"));
        QVERIFY(boxes.boxes().isEmpty());
    }

    // Printed to a file, the one printer of a machine without a print
    // server: an A4 page with the sheet's texts.
    void printing_to_a_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("printed.pdf"));
        test_support::BoxRecorder boxes;
        AnalyticsTracker tracker;
        OrvalisWindow window(&tracker);
        window.set_preset(1, QStringLiteral("Ctrl+v"));
        window.show();
        QTimer::singleShot(0, &window, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            // The field is part of Qt's own print dialog, so the test relies on an object name
            // that Qt chose.
            auto* file_name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
            QVERIFY(file_name);
            file_name->setText(path);
            static_cast<QDialog*>(dialog)->accept();
        });
        window.print_sheet();
        QVERIFY(boxes.boxes().isEmpty());
        QProcess pdfinfo;
        pdfinfo.start(QStringLiteral("pdfinfo"), {path});
        // Also false when the program cannot be started, so a machine without pdfinfo fails this
        // test and does not skip it.
        QVERIFY(pdfinfo.waitForFinished(30000));
        const QString info = QString::fromUtf8(pdfinfo.readAllStandardOutput());
        // A4 is 210 by 297 mm; at 72 points to 25.4 mm that is 595 by 842 after rounding.
        QVERIFY2(info.contains(QStringLiteral("595 x 842 pts (A4)")), qPrintable(info));
        QProcess pdftotext;
        // The dash sends the text to standard output, where it is read below.
        pdftotext.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(30000));
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        QVERIFY2(text.contains(QStringLiteral("Legends: 18 mm squares")), qPrintable(text));
        // Set as "Ctrl+v" but printed with a capital letter, as on a key.
        QVERIFY2(text.contains(QStringLiteral("Ctrl+V")), qPrintable(text));
    }

    void the_tester_lights_up_what_arrives()
    {
        // Only three actions for four buttons: the last one has none and must never light up here.
        // The true arrives in the picture as the reversed scroll direction.
        ButtonTesterDialog dialog({QStringLiteral("F5"), QStringLiteral("Ctrl+c"), QStringLiteral("F5")}, true, nullptr,
            {QStringLiteral("Reload"), QString(), QString(), QString()});
        dialog.show();
        auto* picture = dialog.findChild<KeyboardPicture*>(QStringLiteral("tester_picture"));
        QVERIFY(picture && picture->isVisible());
        QCOMPARE(picture->focusPolicy(), Qt::NoFocus);
        QCOMPARE(picture->model().names[0], QStringLiteral("Reload"));
        QCOMPARE(picture->model().scroll_direction, protocol::REVERSED_SCROLL);
        using Lit = std::array<bool, protocol::BUTTON_COUNT>;
        QCOMPARE(picture->model().lit, Lit{});

        // Both buttons that send F5.
        QTest::keyClick(&dialog, Qt::Key_F5);
        QCOMPARE(picture->model().lit, (Lit{true, false, true, false}));
        QVERIFY(!picture->model().unmatched_lit);

        // Pressed and released in the order a hand would do it. Button 2 is still lit after both
        // keys are up, and the two F5 buttons have gone dark, since each match replaces the one
        // before.
        QTest::keyPress(&dialog, Qt::Key_Control);
        QTest::keyPress(&dialog, Qt::Key_C, Qt::ControlModifier);
        QTest::keyRelease(&dialog, Qt::Key_C, Qt::ControlModifier);
        QTest::keyRelease(&dialog, Qt::Key_Control);
        QCOMPARE(picture->model().lit, (Lit{false, true, false, false}));

        // Something no button is set to: the picture shows that instead.
        QTest::keyClick(&dialog, Qt::Key_F6);
        QCOMPARE(picture->model().lit, Lit{});
        QVERIFY(picture->model().unmatched_lit);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(picture);
        // Lighting up is not part of a button's reading; the text stays name and action.
        QCOMPARE(iface->child(0)->text(QAccessible::Name), QStringLiteral("Button 1, Reload, F5"));

        // The scroll control counts its turns, and says them.
        for (const int delta : {120, 120, -120}) {
            // An angle delta of 120 is one notch of a common wheel, positive for up, so the three
            // events make two turns up and one down.
            QWheelEvent event(QPointF(5, 5), dialog.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // Sent to the dialog and not to the picture, so it is the dialog that has to pass the
            // turns on.
            QApplication::sendEvent(&dialog, &event);
        }
        QCOMPARE(picture->model().turns_up, 2);
        QCOMPARE(picture->model().turns_down, 1);
        QCOMPARE(iface->child(picture::SCROLL_PART)->text(QAccessible::Name),
            QStringLiteral("Scroll control, Reversed, turned 2 up, 1 down"));
    }
};

QTEST_MAIN(TestKeyboardPicture)
#include "test_keyboard_picture.moc"
