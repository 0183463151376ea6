// SPDX-License-Identifier: MIT
// The consent dialog against an isolated settings store: what it shows for a
// stored answer, when and what it writes, how it switches the shared tracker,
// the start-up gate and Help > Privacy Settings on the window.

#include "analytics/tracker.h"
#include "app/settings.h"
#include "gui/footer.h"
#include "gui/keyboard_window.h"
#include "gui/privacy_dialog.h"
#include "gui/styles.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextList>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <optional>

namespace {

// Built from the application's own constant, so the tests and the application meet under one key
// even if its text changes.
const QString KEY = QString::fromLatin1(config::ANALYTICS_CONSENT_KEY);
// Stands for "the key is absent" in the tables and in what stored() returns. It must differ from
// every text that could really be stored, or an absent answer and a stored one would compare
// equal.
const QString NOTHING = QStringLiteral("<nothing stored>");

// What the user does in the dialog once it is up.
enum class Action { Ok, TickOk, UntickOk, Escape, TickEscape, UntickEscape, CloseWindow };

// Tick and Untick run the same code, because a click only toggles the box. The direction comes
// from the stored answer the row starts with: TickOk on a box that is already ticked would untick
// it. A new row must therefore pair its action with a fitting initial value.
void perform(Action action, PrivacyDialog* dialog)
{
    switch (action) {
    case Action::TickOk:
    case Action::UntickOk:
        dialog->consent_checkbox->click();
        [[fallthrough]];
    case Action::Ok:
        // The answer is given through the button itself, so the test also covers the button's
        // connection to the dialog and not just what accepting does.
        QTest::mouseClick(dialog->ok_button, Qt::LeftButton);
        break;
    case Action::TickEscape:
    case Action::UntickEscape:
        dialog->consent_checkbox->click();
        [[fallthrough]];
    case Action::Escape:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    case Action::CloseWindow:
        dialog->close();
        break;
    }
}

// Acts on the privacy dialog once it is the active modal widget, from inside
// its exec(). Gives up after about two seconds.
void when_dialog_up(QObject* context, std::function<void(PrivacyDialog*)> act, int attempts = 200)
{
    // The first try uses a 0 ms timer, which fires as soon as the dialog's own event loop runs;
    // each later try waits 10 ms, so 200 retries make about two seconds. The default of 200 is
    // also what marks the first try. Because context owns the timer, a pending try is dropped when
    // context is destroyed, and act can't run on locals that are gone.
    QTimer::singleShot(attempts == 200 ? 0 : 10, context, [context, act, attempts] {
        // The cast gives null both when no modal widget is up and when a different one is, so
        // either case leads to another try.
        if (auto* dialog = qobject_cast<PrivacyDialog*>(QApplication::activeModalWidget())) {
            act(dialog);
        } else if (attempts > 0) {
            // Once the attempts reach 0 nothing more is scheduled and act is never called. Callers
            // learn this from a flag that act sets, which is why they check it before anything
            // else.
            when_dialog_up(context, act, attempts - 1);
        }
    });
}

} // namespace

// All tests share two pieces of state that outlive a dialog: the settings store and the global
// tracker. init() resets the stored answer and the tracker's switch before each test and data row,
// so rows don't depend on their order. The tracker's start time is not reset.
class TestPrivacyDialog : public QObject {
    Q_OBJECT

private:
    // Sets the stored answer (an invalid value removes it) and writes it out.
    static void store(const QVariant& value)
    {
        QSettings settings(QStringLiteral("Taskeln"), QStringLiteral("Orvalis"));
        if (value.isValid())
            settings.setValue(KEY, value);
        else
            settings.remove(KEY);
        // The file is brought up to date before this returns, so bytes and modification time read
        // right afterwards are a settled baseline for "nothing was written".
        settings.sync();
    }

    // What another QSettings object sees, as text; NOTHING when nothing is stored.
    static QString stored()
    {
        // A boolean true and the text "true" both come back as "true", so tests may store either
        // form. Validity is checked first because an empty stored text is still an answer and must
        // not be reported as NOTHING.
        const QVariant value = QSettings(QStringLiteral("Taskeln"), QStringLiteral("Orvalis")).value(KEY);
        return value.isValid() ? value.toString() : NOTHING;
    }

    // Empty until initTestCase() has run; the two file readers below depend on it.
    QString store_file() const { return store_file_; }

    // The value as written in the store file on disk right now, or nullopt
    // when the file holds no such key. In-process QSettings objects share
    // unsynced changes (and a QSettings object going away writes them out),
    // so only the file, read without any QSettings, shows what has really
    // been written.
    std::optional<QByteArray> on_disk() const
    {
        QFile file(store_file());
        // A file that can't be opened counts as holding no key, since a store that has never been
        // written may have no file yet.
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // The '=' is part of the prefix so that a longer key that merely begins with KEY doesn't
        // match. The search expects the key at the start of a line, which in the INI format holds
        // only for a key without a group; a group would be written as a section header instead.
        const QByteArray prefix = KEY.toLatin1() + '=';
        // The value is trimmed because splitting at '\n' leaves a '\r' behind where lines end in
        // "\r\n".
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).trimmed();
        }
        return std::nullopt;
    }

    // Used only to compare the store before and after an action. A file that can't be read gives
    // the same empty result as an empty file, so this can't tell those two apart.
    QByteArray file_bytes() const
    {
        QFile file(store_file());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        test_support::hide_system_ports();
        // The path is asked of QSettings, using the same two names as store() and stored(), so
        // on_disk() reads the very file they work on.
        store_file_ = QSettings(QStringLiteral("Taskeln"), QStringLiteral("Orvalis")).fileName();
        // Guards the real settings: if the isolation didn't take hold, the tests would overwrite
        // the user's own answer. A failure here makes Qt Test skip all the test functions.
        QVERIFY(store_file_.startsWith(isolated_.path()));
    }

    void init()
    {
        // An invalid value removes the key, so each row starts as if the question had never been
        // answered.
        store(QVariant());
        // The tracker is one object for the whole process, and a row that ends with tracking on
        // would otherwise hand that state to the next.
        analytics.disable_tracking();
    }

    void built_as_described()
    {
        // The dialog is inspected without being shown, so this test needs no window system events
        // and waits for nothing.
        const PrivacyDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Privacy & Analytics"));
        QVERIFY(dialog.isModal());
        // Equal minimum and maximum sizes are what make the dialog a fixed 400 by 400.
        QCOMPARE(dialog.minimumSize(), QSize(400, 400));
        QCOMPARE(dialog.maximumSize(), QSize(400, 400));
        QVERIFY(dialog.parentWidget() == nullptr);

        auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout());
        QVERIFY(layout);
        // The checks below address the items by position: heading, text, check box, button row,
        // footer. Verifying the count first keeps itemAt() from returning null for a missing one.
        QCOMPARE(layout->count(), 5);

        auto* heading = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
        QVERIFY(heading);
        QCOMPARE(heading->text(), QStringLiteral("Privacy & Analytics Consent"));
        QCOMPARE(heading->font().pointSize(), 14);
        QVERIFY(heading->font().bold());
        // The heading changes size and weight only; its family must stay that of the application
        // font.
        QCOMPARE(heading->font().family(), QApplication::font().family());
        QCOMPARE(heading->alignment(), Qt::AlignCenter);

        auto* text = qobject_cast<QTextEdit*>(layout->itemAt(1)->widget());
        QVERIFY(text);
        QVERIFY(text->isReadOnly());
        QCOMPARE(text->maximumHeight(), 200);

        // Comparing pointers proves that the public member is the box the user sees in the layout,
        // which the other tests rely on when they click it.
        QCOMPARE(layout->itemAt(2)->widget(), dialog.consent_checkbox);
        QCOMPARE(dialog.consent_checkbox->text(), QStringLiteral("I agree to anonymous usage analytics"));
        QVERIFY(!dialog.consent_checkbox->isChecked());
        QVERIFY(!dialog.get_consent());

        // One stretchable item on each side of the button is what centres it in the row.
        auto* row = qobject_cast<QHBoxLayout*>(layout->itemAt(3)->layout());
        QVERIFY(row);
        QCOMPARE(row->count(), 3);
        QVERIFY(row->itemAt(0)->spacerItem());
        QCOMPARE(row->itemAt(1)->widget(), dialog.ok_button);
        QVERIFY(row->itemAt(2)->spacerItem());
        QCOMPARE(dialog.ok_button->text(), QStringLiteral("OK"));
        // Being the default button is what lets Enter reach OK from other widgets;
        // enter_presses_ok() tests the effect.
        QVERIFY(dialog.ok_button->isDefault());
        QCOMPARE(dialog.ok_button->minimumWidth(), 80);
        QCOMPARE(dialog.ok_button->styleSheet(), styles::action_button_style);

        auto* footer_label = qobject_cast<QLabel*>(layout->itemAt(4)->widget());
        QVERIFY(footer_label);
        QCOMPARE(footer_label->text(), footer::copyright_text());
    }

    // The text block by block: heading, paragraphs, the two lists, the bold line.
    void privacy_text()
    {
        const PrivacyDialog dialog;
        const QTextEdit* text = dialog.findChild<QTextEdit*>();
        QVERIFY(text);

        // One paragraph or list entry of the text document. A heading level of 0 means ordinary
        // text.
        struct Block {
            QString text;
            int heading;
            bool listed;
            bool bold;
        };
        QList<Block> blocks;
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
            // Bold can be recorded in the block's own character format or only in that of the text
            // fragments inside it, so both are looked at. An empty block has no fragment, hence
            // the begin() != end() test before the first one is read. Only that first fragment is
            // judged, so bold that starts later in a paragraph goes unnoticed.
            blocks.append({block.text(), block.blockFormat().headingLevel(), block.textList() != nullptr,
                block.charFormat().fontWeight() >= QFont::Bold
                    || (block.begin() != block.end()
                        && block.begin().fragment().charFormat().fontWeight() >= QFont::Bold)});
        }
        const QList<Block> expected{
            {QStringLiteral("Analytics & Privacy"), 3, false, true},
            {QStringLiteral("This application can collect minimal anonymous usage statistics to help improve the "
                            "software. The data collected includes:"),
                0, false, false},
            {QStringLiteral("Application start events"), 0, true, false},
            {QStringLiteral("Application close events"), 0, true, false},
            {QStringLiteral("We do NOT collect:"), 0, false, true},
            {QStringLiteral("Personal information"), 0, true, false},
            {QStringLiteral("File contents or names"), 0, true, false},
            {QStringLiteral("Keyboard configurations or captured keys"), 0, true, false},
            {QStringLiteral("Serial port data or device information"), 0, true, false},
            {QStringLiteral("System information"), 0, true, false},
            {QStringLiteral("Any other user data"), 0, true, false},
            {QStringLiteral("You can change this setting at any time in the application preferences."), 0, false,
                false},
        };
        // A failed QCOMPARE leaves the function, so the loop below can't index past the end of the
        // shorter list.
        QCOMPARE(blocks.size(), expected.size());
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            QCOMPARE(blocks[i].text, expected[i].text);
            QCOMPARE(blocks[i].heading, expected[i].heading);
            QCOMPARE(blocks[i].listed, expected[i].listed);
            QCOMPARE(blocks[i].bold, expected[i].bold);
        }
    }

    void shows_stored_answer_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("ticked");

        // The store keeps text; these are the texts as they would be read back.
        QTest::newRow("nothing") << QVariant() << false;
        QTest::newRow("true") << QVariant(QStringLiteral("true")) << true;
        // Case doesn't matter for "true", but nothing else counts as consent. QVariant's own
        // conversion to bool would also accept "1" and "yes", so the rows for those two guard
        // against reading the answer with a plain toBool().
        QTest::newRow("TRUE") << QVariant(QStringLiteral("TRUE")) << true;
        QTest::newRow("1") << QVariant(QStringLiteral("1")) << false;
        QTest::newRow("yes") << QVariant(QStringLiteral("yes")) << false;
        // A QVariant that holds a QString is valid even when the text is empty, so store() writes
        // the key here instead of removing it.
        QTest::newRow("empty text") << QVariant(QString()) << false;
        QTest::newRow("false") << QVariant(QStringLiteral("false")) << false;
    }

    // Loading shows the answer, writes nothing and leaves the tracker alone
    // (in either state).
    void shows_stored_answer()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, ticked);

        store(value);
        // Taken after store() has synced, so any later difference comes from the dialog.
        const QByteArray before = file_bytes();
        const QDateTime modified = QFileInfo(store_file()).lastModified();

        // Both states are tried because either one alone would hide a dialog that always switches
        // the tracker to that state.
        for (const bool tracking : {false, true}) {
            tracking ? analytics.enable_tracking() : analytics.disable_tracking();
            {
                // The inner block destroys the dialog before the tracker is checked again, so
                // closing down is covered as well as loading.
                const PrivacyDialog dialog;
                QCOMPARE(dialog.consent_checkbox->isChecked(), ticked);
                QCOMPARE(dialog.get_consent(), ticked);
                QCOMPARE(analytics.enabled(), tracking);
            }
            QCOMPARE(analytics.enabled(), tracking);
        }
        QCOMPARE(file_bytes(), before);
        // Rewriting the file with the same content would leave the bytes equal; the modification
        // time is there to reveal that.
        QCOMPARE(QFileInfo(store_file()).lastModified(), modified);
        QCOMPARE(stored(), value.isValid() ? value.toString() : NOTHING);
    }

    // A change is stored and synced at once, and switches the tracker, even
    // when the dialog is then dismissed.
    void change_then_escape_data()
    {
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<bool>("consent");

        QTest::newRow("tick") << QVariant() << true;
        // A boolean is stored here, unlike the texts in shows_stored_answer_data(); the dialog has
        // to read it as a tick all the same.
        QTest::newRow("untick") << QVariant(true) << false;
    }

    void change_then_escape()
    {
        QFETCH(QVariant, initial);
        QFETCH(bool, consent);

        store(initial);
        // The tracker starts in the opposite state to the one expected, so the check after the
        // click can pass only if the click really switched it.
        !consent ? analytics.enable_tracking() : analytics.disable_tracking();

        PrivacyDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.consent_checkbox->isChecked(), !consent);

        dialog.consent_checkbox->click();
        // The file must be read before stored() is called. stored() creates and destroys a
        // QSettings, which would itself write out a change that the dialog had left unsynced, and
        // the check would then prove nothing.
        QCOMPARE(on_disk(), std::optional<QByteArray>(consent ? "true" : "false"));
        QCOMPARE(stored(), consent ? QStringLiteral("true") : QStringLiteral("false"));
        QCOMPARE(analytics.enabled(), consent);
        QCOMPARE(dialog.get_consent(), consent);

        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Dismissing the dialog takes nothing back: the click had already taken effect, so tracker
        // and file keep the new answer although the result is Rejected.
        QCOMPARE(analytics.enabled(), consent);
        QCOMPARE(on_disk(), std::optional<QByteArray>(consent ? "true" : "false"));
    }

    void ok_stores_the_box_data()
    {
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<bool>("tracking_before");
        QTest::addColumn<bool>("click");
        QTest::addColumn<bool>("consent");

        // In all four rows tracking_before is the opposite of consent. Where the box isn't
        // clicked, only OK can have switched the tracker. This row also shows that accepting an
        // unticked box stores an explicit "false" and doesn't leave the key absent.
        QTest::newRow("nothing stored, left unticked") << QVariant() << true << false << false;
        QTest::newRow("nothing stored, ticked") << QVariant() << false << true << true;
        QTest::newRow("stored true, left ticked") << QVariant(true) << false << false << true;
        QTest::newRow("stored true, unticked") << QVariant(true) << true << true << false;
    }

    void ok_stores_the_box()
    {
        QFETCH(QVariant, initial);
        QFETCH(bool, tracking_before);
        QFETCH(bool, click);
        QFETCH(bool, consent);

        store(initial);
        tracking_before ? analytics.enable_tracking() : analytics.disable_tracking();
        {
            PrivacyDialog dialog;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            if (click)
                dialog.consent_checkbox->click();
            QTest::mouseClick(dialog.ok_button, Qt::LeftButton);

            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.get_consent(), consent);
            QCOMPARE(analytics.enabled(), consent);
            // Holds for the unclicked rows too: OK stores the state of the box even when it hasn't
            // changed.
            QCOMPARE(stored(), consent ? QStringLiteral("true") : QStringLiteral("false"));
        }
        QCOMPARE(on_disk(), std::optional<QByteArray>(consent ? "true" : "false"));
    }

    void every_change_is_written()
    {
        PrivacyDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Confirms the starting point, so the first "true" found in the file must come from the
        // first click.
        QCOMPARE(on_disk(), std::nullopt);

        // The box starts unticked and each click toggles it, so the expected answers alternate
        // beginning with true. Going round twice shows that a repeated answer is written again and
        // not only the first of its kind.
        for (const bool consent : {true, false, true, false}) {
            const QByteArray bytes_before = file_bytes();
            dialog.consent_checkbox->click();
            QCOMPARE(on_disk(), std::optional<QByteArray>(consent ? "true" : "false"));
            // The bytes are compared as well, so the file must really differ after each click.
            QVERIFY(file_bytes() != bytes_before);
            QCOMPARE(analytics.enabled(), consent);
        }
    }

    void enter_presses_ok_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focus");

        QTest::newRow("Return, focus as opened") << int(Qt::Key_Return) << QString();
        QTest::newRow("Enter, focus as opened") << int(Qt::Key_Enter) << QString();
        QTest::newRow("Return on the check box") << int(Qt::Key_Return) << QStringLiteral("box");
        // A text widget handles some keys itself, so this row checks that Return still gets from
        // it to the OK button.
        QTest::newRow("Return in the text, its caret moved") << int(Qt::Key_Return) << QStringLiteral("text");
    }

    void enter_presses_ok()
    {
        QFETCH(int, key);
        QFETCH(QString, focus);

        PrivacyDialog dialog;
        dialog.show();
        // Waits for an active window, not just an exposed one, because focusWidget() and
        // setFocus() depend on the window being active.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Ticks the box, which stores "true" and switches tracking on straight away; the next line
        // undoes the switching.
        dialog.consent_checkbox->click();
        analytics.disable_tracking(); // so that only OK can switch it back on
        if (focus == QLatin1String("box"))
            dialog.consent_checkbox->setFocus();
        if (focus == QLatin1String("text")) {
            auto* text = dialog.findChild<QTextEdit*>();
            text->setFocus();
            // Moves the caret before Return is pressed, so the text has already handled a key by
            // then.
            QTest::keyClick(text, Qt::Key_Down);
        }

        QSignalSpy clicked(dialog.ok_button, &QPushButton::clicked);
        // The key goes to whichever widget has the focus, as a real key press would, and climbs to
        // the dialog if that widget ignores it. Sending it straight to the dialog would bypass the
        // case under test.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, Qt::Key(key));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(analytics.enabled());
        QCOMPARE(stored(), QStringLiteral("true"));
    }

    void startup_gate_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("tracking_before");
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("tracking_after");
        QTest::addColumn<QString>("stored_after");

        const QString yes = QStringLiteral("true");
        const QString no = QStringLiteral("false");
        // Tracking is on beforehand, so accepting the unticked box has to switch it off as well as
        // store the refusal.
        QTest::newRow("nothing stored, OK") << NOTHING << true << Action::Ok << false << no;
        QTest::newRow("nothing stored, tick, OK") << NOTHING << false << Action::TickOk << true << yes;
        QTest::newRow("stored true, OK") << yes << false << Action::Ok << true << yes;
        QTest::newRow("stored true, untick, OK") << yes << true << Action::UntickOk << false << no;
        // A stored "true" isn't enough for this run: without OK tracking ends up off, yet the
        // stored answer stays for the next start.
        QTest::newRow("stored true, Escape") << yes << true << Action::Escape << false << yes;
        // The tick is stored and switches tracking on at once, so after Escape the gate has to
        // switch it off again while the stored "true" remains.
        QTest::newRow("nothing stored, tick, Escape") << NOTHING << false << Action::TickEscape << false << yes;
        QTest::newRow("stored true, untick, Escape") << yes << true << Action::UntickEscape << false << no;
        QTest::newRow("stored true, window closed") << yes << true << Action::CloseWindow << false << yes;
        // Leaving without an answer writes nothing, so the key stays absent and doesn't become
        // "false".
        QTest::newRow("nothing stored, Escape") << NOTHING << false << Action::Escape << false << NOTHING;
    }

    // The same steps as at start-up: only OK can leave tracking on, and the
    // start is noted in every case.
    void startup_gate()
    {
        QFETCH(QString, initial);
        QFETCH(bool, tracking_before);
        QFETCH(Action, action);
        QFETCH(bool, tracking_after);
        QFETCH(QString, stored_after);

        store(initial == NOTHING ? QVariant() : QVariant(initial));
        tracking_before ? analytics.enable_tracking() : analytics.disable_tracking();

        QObject context;
        bool acted = false;
        bool without_parent = false;
        // Must be set up before the gate is called: the gate blocks until the dialog closes, and
        // the timer fires inside that wait. Called afterwards, this would come too late and nobody
        // would answer the dialog.
        when_dialog_up(&context, [&](PrivacyDialog* dialog) {
            acted = true;
            without_parent = dialog->parentWidget() == nullptr;
            perform(action, dialog);
        });
        // Earlier rows leave a start time in the shared tracker, so having one proves nothing.
        // Only a time not before this reading shows that this run noted it.
        const QDateTime earliest = QDateTime::currentDateTime();
        run_startup_consent_gate();

        QVERIFY(acted);
        QVERIFY(without_parent);
        QCOMPARE(analytics.enabled(), tracking_after);
        QCOMPARE(stored(), stored_after);
        QVERIFY(analytics.start_time().has_value());
        QVERIFY(*analytics.start_time() >= earliest);
    }

    void menu_privacy_settings_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("tracking_before");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("status"); // empty: left as it was
        QTest::addColumn<bool>("tracking_after");
        QTest::addColumn<QString>("stored_after");

        const QString yes = QStringLiteral("true");
        const QString no = QStringLiteral("false");
        QTest::newRow("tick, OK") << NOTHING << false << Action::TickOk << QStringLiteral("Analytics enabled") << true
                                  << yes;
        QTest::newRow("OK, left ticked") << yes << false << Action::Ok << QStringLiteral("Analytics enabled") << true
                                         << yes;
        QTest::newRow("untick, OK") << yes << true << Action::UntickOk << QStringLiteral("Analytics disabled") << false
                                    << no;
        QTest::newRow("OK, left unticked")
            << NOTHING << true << Action::Ok << QStringLiteral("Analytics disabled") << false << no;
        // Unlike at start-up, Escape doesn't switch tracking off here. The tick took effect when
        // it was made and stays, and the status line isn't touched.
        QTest::newRow("tick, Escape") << NOTHING << false << Action::TickEscape << QString() << true << yes;
        QTest::newRow("untick, Escape") << yes << true << Action::UntickEscape << QString() << false << no;
        // A stored "true" with tracking off is what dismissing the start-up dialog leaves behind.
        // Opening the dialog from the menu and dismissing it must not switch tracking on.
        QTest::newRow("Escape, tracking off") << yes << false << Action::Escape << QString() << false << yes;
        QTest::newRow("Escape, tracking on") << NOTHING << true << Action::Escape << QString() << true << NOTHING;
    }

    void menu_privacy_settings()
    {
        QFETCH(QString, initial);
        QFETCH(bool, tracking_before);
        QFETCH(Action, action);
        QFETCH(QString, status);
        QFETCH(bool, tracking_after);
        QFETCH(QString, stored_after);

        store(initial == NOTHING ? QVariant() : QVariant(initial));
        tracking_before ? analytics.enable_tracking() : analytics.disable_tracking();

        OrvalisWindow window(&analytics);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Kept for the Escape rows, whose empty status column means that this text must still be
        // there afterwards.
        const QString status_before = test_support::status_line(window)->text();

        QAction* privacy = nullptr;
        // The action is looked up by its visible text among all the window's actions, so renaming
        // the menu entry makes the lookup fail.
        for (QAction* candidate : window.findChildren<QAction*>()) {
            if (candidate->text() == QLatin1String("Privacy Settings"))
                privacy = candidate;
        }
        QVERIFY(privacy);

        bool acted = false;
        QWidget* parent = nullptr;
        when_dialog_up(&window, [&](PrivacyDialog* dialog) {
            acted = true;
            parent = dialog->parentWidget();
            perform(action, dialog);
        });
        // Returns only after the dialog has been answered, so the checks below see the final
        // state. The timer set up just above acts while this call is still running.
        privacy->trigger();

        QVERIFY(acted);
        // Opened from the menu, the dialog belongs to the window, whereas the start-up gate shows
        // it without a parent.
        QCOMPARE(parent, &window);
        QCOMPARE(test_support::status_line(window)->text(), status.isEmpty() ? status_before : status);
        QCOMPARE(analytics.enabled(), tracking_after);
        QCOMPARE(stored(), stored_after);
    }

private:
    // Constructed together with the test object and therefore in force before any test function
    // opens the settings.
    test_support::IsolatedSettings isolated_;
    QString store_file_;
};

// Creates a QApplication, which widgets need, before the test object is constructed.
QTEST_MAIN(TestPrivacyDialog)
#include "test_privacy_dialog.moc"
