// SPDX-License-Identifier: MIT
// The switcher's writer and a real Orvalis window, connected to the
// simulator: a profile handed over is applied and written by the window;
// with unsaved changes in the window it waits, and nothing reaches the
// keyboard; once the window has closed, the switcher writes directly again.

#include "analytics/tracker.h"
#include "gui/keyboard_window.h"
#include "keyboard/profile_library.h"
#include "support/config_fixtures.h"
#include "support/devsim_process.h"
#include "support/test_support.h"
#include "switcher/keyboard_writer.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(WriteOutcome)

namespace {

const KeyboardConfig video = test_support::make_config({"SPACE", "LEFT", "RIGHT", "F"}, 1);
const QString video_line = QStringLiteral("SET_CONFIG Button1|SPACE;Button2|LEFT;Button3|RIGHT;Button4|F;SCROLL_DIR=1");

WriteOutcome write_and_wait(KeyboardWriter& writer, const QString& profile, const KeyboardConfig& config)
{
    QSignalSpy finished(&writer, &KeyboardWriter::finished);
    writer.write(profile, config);
    if (!finished.wait(KeyboardWriter::HANDOVER_ANSWER_MS + 2000))
        return {WriteOutcome::Kind::Failed, QStringLiteral("<no outcome>"), false};
    return finished.first().first().value<WriteOutcome>();
}

} // namespace

class TestSwitcherHandover : public QObject {
    Q_OBJECT

    AnalyticsTracker tracker;
    QTemporaryDir runtime;
    QTemporaryDir profiles;

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<WriteOutcome>();
        test_support::hide_system_ports();
        // The hand-over's socket and the profiles, in folders of the test's own.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qputenv("ORVALIS_PROFILES_DIR", profiles.path().toUtf8());
        QVERIFY(profile_library::save(QStringLiteral("Video"), video, false).isEmpty());
    }

    void through_an_open_window()
    {
        DevsimProcess sim({"--baud", "0"});
        QVERIFY(sim.started());
        test_support::BoxRecorder boxes;
        auto window = test_support::window_listing(sim.port_path(), &tracker);
        test_support::connect_button(*window)->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            test_support::status(*window), QStringLiteral("Configuration loaded successfully"), 5000);
        KeyboardWriter writer(sim.port_path());

        // Unsaved changes in the window: the switch waits, nothing is sent.
        window->set_preset(1, QStringLiteral("Ctrl+v"));
        WriteOutcome outcome = write_and_wait(writer, QStringLiteral("Video"), video);
        QCOMPARE(outcome.kind, WriteOutcome::Kind::Waiting);
        QCOMPARE(outcome.text, QStringLiteral("the Orvalis window has unsaved changes"));
        QVERIFY(outcome.keyboard_unchanged);
        QTest::qWait(100);
        QCOMPARE(sim.received(), QStringList{"GET_CONFIG"});

        // Saved: handed over, applied and written by the window.
        window->save_config();
        QTRY_COMPARE(sim.received().size(), 2);
        outcome = write_and_wait(writer, QStringLiteral("Video"), video);
        QCOMPARE(outcome.kind, WriteOutcome::Kind::Written);
        QCOMPARE(window->current_configuration(), video);
        QTRY_COMPARE(sim.received().size(), 3);
        QCOMPARE(sim.received().last(), video_line);

        // The window gone, the switcher opens the keyboard itself.
        window.reset();
        outcome = write_and_wait(writer, QStringLiteral("Video"), video);
        QCOMPARE(outcome.kind, WriteOutcome::Kind::Written);
        QCOMPARE(sim.received().size(), 4);
        QCOMPARE(sim.received().last(), video_line);
    }
};

QTEST_MAIN(TestSwitcherHandover)
#include "test_switcher_handover.moc"
