// SPDX-License-Identifier: MIT
// When the switcher writes: stories of focus changes, timer expiries and
// write outcomes, played on a clock of their own against the policy, with
// the timer and the keyboard played by a small runtime that does what the
// policy's actions say.

#include "app/profile_bindings.h"
#include "support/config_fixtures.h"
#include "switcher/switch_policy.h"

#include <QtTest>

#include <map>

using namespace switch_policy;
using test_support::make_config;

namespace {

// The three configurations differ from each other, so comparing configurations is enough to tell
// which profile the keyboard holds.
const std::map<QString, KeyboardConfig> profiles = {
    {QStringLiteral("Editing"), make_config({"Ctrl+s", "Ctrl+z", "", ""}, 1)},
    {QStringLiteral("Video"), make_config({"SPACE", "LEFT", "RIGHT", "F"}, 1)},
    {QStringLiteral("Calls"), make_config({"Ctrl+d", "", "", ""}, -1)},
};

// A name outside the table makes at() throw, so a misspelt profile in a story ends the test
// instead of passing unnoticed.
Target target(const QString& profile)
{
    return Target{profile, profiles.at(profile)};
}

// Plays a story: "TIME COMMAND [ARGUMENT]; ..." with the commands
//   read PROFILE|none  the keyboard's configuration read at the start
//   focus PROGRAM      PROGRAM comes to the front (kate and vlc are bound)
//   default PROFILE    the default profile from now on
//   choose PROFILE     chosen from the menu
//   fail / refuse      the next write is not acknowledged / kept back by the
//                      window (the keyboard then cannot have changed)
//   end                the clock runs on to TIME
// The timer fires at its time, before anything else that happens then. Each
// write is answered at once.
struct Runtime {
    // Replaced as a whole after each event by the state the policy hands back.
    State state;
    qint64 now = 0;
    // A point on the story's clock, not a duration. There is one timer at most: starting it again
    // replaces the earlier time.
    std::optional<qint64> timer_at;
    profile_bindings::Bindings bindings{
        {{QStringLiteral("kate"), QStringLiteral("Editing")}, {QStringLiteral("vlc"), QStringLiteral("Video")}},
        QString()};
    // Empty means the next write is acknowledged. It holds for one write only, as feed() clears it
    // when it uses it.
    QString next_outcome;
    QStringList log;
    QList<qint64> policy_writes; // when the writes not chosen by hand began

    // Gives one event to the policy and carries out the actions it returns. A write is answered by
    // calling feed() again from within, so when the outer call returns the policy has already seen
    // the outcome.
    void feed(const Event& event)
    {
        Step step = next(std::move(state), event, now);
        state = std::move(step.state);
        std::optional<Target> written;
        for (const Action& action : step.actions) {
            if (const auto* start = std::get_if<StartTimer>(&action)) {
                // A timer in the future also keeps run_to() moving: with a delay of zero the
                // policy could start it again and again at the same time, and the loop would not
                // end.
                QVERIFY2(start->ms > 0, "a timer for now or the past");
                timer_at = now + start->ms;
            } else if (std::holds_alternative<StopTimer>(action)) {
                timer_at.reset();
            } else {
                // Whatever is neither a timer start nor a stop must be a write; std::get throws
                // otherwise. The write is only noted here and answered after the loop, once all
                // the actions of this step are done.
                QVERIFY2(!written, "two writes at once");
                written = std::get<Write>(action).target;
            }
        }
        if (!written)
            return;
        // The policy must already regard itself as writing before the outcome arrives.
        QVERIFY(state.writing);
        QString entry = QStringLiteral("%1 write %2").arg(now).arg(written->profile);
        const QString outcome = std::exchange(next_outcome, QString());
        // Writes chosen from the menu go out at once, even inside the interval, so they are kept
        // out of the list whose gaps are checked.
        if (!std::holds_alternative<Chosen>(event))
            policy_writes.append(now);
        if (outcome.isEmpty()) {
            log.append(entry);
            feed(WriteAcknowledged{*written});
        } else {
            log.append(entry + u' ' + outcome);
            // The flag says whether the keyboard is known to be unchanged. It is true only for
            // "refused"; after "failed" the keyboard may hold either configuration.
            feed(WriteFailed{QStringLiteral("no keyboard"), outcome == QLatin1String("refused")});
        }
    }

    void run_to(qint64 time)
    {
        // The clock stops at each expiry on the way, so a write is logged at the timer's time and
        // not at that of the next command. In "0 focus kate; 9000 end" the timer fires at 1000 and
        // the write is logged there. A timer started by that expiry is handled by the same loop if
        // it is due by `time`.
        while (timer_at && *timer_at <= time) {
            // The timer is cleared before the event is fed, so that one started in answer to it is
            // not wiped out.
            now = *std::exchange(timer_at, std::nullopt);
            feed(TimerFired{});
        }
        now = time;
    }

    // The times have to be in ascending order, as the clock is simply set to each of them.
    // Arguments are single words, because the steps are split at blanks.
    void play(const QString& story)
    {
        for (const QString& step : story.split(u';', Qt::SkipEmptyParts)) {
            const QStringList words = step.split(u' ', Qt::SkipEmptyParts);
            QVERIFY2(words.size() >= 2, qPrintable(step));
            run_to(words[0].toLongLong());
            const QString& command = words[1];
            const QString argument = words.value(2);
            if (command == QLatin1String("read")) {
                feed(KeyboardRead{
                    argument == QLatin1String("none") ? std::nullopt : std::optional(profiles.at(argument))});
            } else if (command == QLatin1String("focus")) {
                // As in the switcher's bindings, an unbound program gives the default if there is
                // one. Without it the policy is told of a focus change with no target.
                const std::optional<QString> profile = bindings.profile_for({argument});
                feed(FocusChanged{profile ? std::optional(target(*profile)) : std::nullopt});
            } else if (command == QLatin1String("default")) {
                // No event is fed: the policy learns of the new default through the next focus
                // change.
                bindings.default_profile = argument;
            } else if (command == QLatin1String("choose")) {
                feed(Chosen{target(argument)});
            } else if (command == QLatin1String("fail")) {
                next_outcome = QStringLiteral("failed");
            } else if (command == QLatin1String("refuse")) {
                next_outcome = QStringLiteral("refused");
            } else {
                QCOMPARE(command, QStringLiteral("end"));
            }
        }
    }
};

// Focus moving between kate and vlc every `period` ms for `seconds`.
QString rapid_switching(int period, int seconds)
{
    // Calls is neither kate's nor vlc's profile, so the keyboard needs a write at the start
    // whichever program comes first.
    QString story = QStringLiteral("0 read Calls;");
    for (int t = 0, i = 0; t < seconds * 1000; t += period, ++i)
        story += QStringLiteral("%1 focus %2;").arg(t).arg(i % 2 == 0 ? "kate" : "vlc");
    // The quiet 20 seconds at the end leave time for the last focus change to settle and for a
    // running interval to end.
    return story + QStringLiteral("%1 end").arg(seconds * 1000 + 20000);
}

} // namespace

class TestSwitchPolicy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stories_data()
    {
        QTest::addColumn<QString>("story");
        QTest::addColumn<QStringList>("writes");
        // What the policy itself counts, which can differ from the number of log entries: a failed
        // write counts, a refused one does not.
        QTest::addColumn<int>("counted");

        QTest::newRow("the focus rests on a bound program: its profile, a second later")
            << "0 read Calls; 0 focus kate; 9000 end" << QStringList{"1000 write Editing"} << 1;
        QTest::newRow("focus on A, then B within a second: only B")
            << "0 read Calls; 0 focus kate; 400 focus vlc; 9000 end" << QStringList{"1400 write Video"} << 1;
        QTest::newRow("A, B and back to A within a second: nothing, the keyboard has A")
            << "0 read Editing; 0 focus kate; 300 focus vlc; 600 focus kate; 9000 end" << QStringList{} << 0;
        QTest::newRow("back to a profile written before: nothing new")
            << "0 read Calls; 0 focus kate; 2000 focus dolphin; 7000 focus kate; 20000 end"
            << QStringList{"1000 write Editing"} << 1;
        // vlc has rested long enough at 2500, but the write at 1000 holds the next one back until
        // 6000, 5000 ms later.
        QTest::newRow("a switch inside the interval is written when it ends")
            << "0 read Calls; 0 focus kate; 1500 focus vlc; 20000 end"
            << QStringList{"1000 write Editing", "6000 write Video"} << 2;
        QTest::newRow("a program with no profile and no default: nothing")
            << "0 read Calls; 0 focus gimp; 9000 end" << QStringList{} << 0;
        QTest::newRow("a program with no profile: the default")
            << "0 read Editing; 0 default Calls; 0 focus gimp; 9000 end" << QStringList{"1000 write Calls"} << 1;
        QTest::newRow("the keyboard unread at the start: the first profile is written")
            << "0 read none; 0 focus kate; 9000 end" << QStringList{"1000 write Editing"} << 1;
        QTest::newRow("a failed write is not retried until the focus moves")
            << "0 read Calls; 0 fail; 0 focus kate; 20000 focus vlc; 20500 focus kate; 40000 end"
            << QStringList{"1000 write Editing failed", "21500 write Editing"} << 2;
        // The keyboard was read as Calls at the start, so Calls would need no write had the
        // failure not made its contents unknown. skype comes to the front before there is a
        // default and so asks for nothing; gimp at 9200 leads to the write at 10200.
        QTest::newRow("after a failed write the keyboard's memory is unknown: the old profile is written")
            << "0 read Calls; 0 fail; 0 focus kate; 9000 focus skype; 9100 default Calls; 9200 focus gimp; 30000 end"
            << QStringList{"1000 write Editing failed", "10200 write Calls"} << 2;
        // Since the refused write left Editing on the keyboard, kate at 3000 needs nothing.
        QTest::newRow("a write the window kept back is not counted, and the keyboard kept its profile")
            << "0 read Editing; 0 refuse; 0 focus vlc; 3000 focus kate; 9000 end"
            << QStringList{"1000 write Video refused"} << 0;
        QTest::newRow("a choice from the menu is written at once, inside the interval too")
            << "0 read Calls; 0 focus kate; 2000 choose Video; 20000 end"
            << QStringList{"1000 write Editing", "2000 write Video"} << 2;
        // The interval also counts from a write chosen by hand: kate has settled at 4500, but the
        // choice at 2000 delays the write to 7000.
        QTest::newRow("a choice stands until the focus moves, then waits for the interval")
            << "0 read Calls; 0 focus kate; 2000 choose Video; 3000 focus vlc; 3500 focus kate; 20000 end"
            << QStringList{"1000 write Editing", "2000 write Video", "7000 write Editing"} << 3;
        QTest::newRow("a choice the keyboard already has: nothing")
            << "0 read Video; 100 choose Video; 9000 end" << QStringList{} << 0;
        // vlc is due at 6000, when the interval ends, but kate returns at 5900 and the keyboard
        // already has its profile. The write therefore waits for vlc at 7500 and comes a second
        // later.
        QTest::newRow("switching every 1.5 s: never faster than the interval")
            << "0 read Calls; 0 focus kate; 1500 focus vlc; 3000 focus kate; 4500 focus vlc; 5900 focus kate; "
               "7500 focus vlc; 30000 end"
            << QStringList{"1000 write Editing", "8500 write Video"} << 2;
    }

    void stories()
    {
        QFETCH(QString, story);
        QFETCH(QStringList, writes);
        QFETCH(int, counted);

        Runtime runtime;
        runtime.play(story);
        QCOMPARE(runtime.log, writes);
        QCOMPARE(runtime.state.writes, counted);
        // No story may end with a write still waiting for its outcome.
        QVERIFY(!runtime.state.writing);
    }

    // However fast the focus moves, the policy's writes keep the interval,
    // and the program last in front gets its profile in the end.
    void rapid_switching_data()
    {
        // The periods fall on both sides of the two delays seen in the stories: 200 ms is shorter
        // than the one-second rest, 1100 and 2500 ms lie between it and the interval, and 6000 ms
        // is longer than both.
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("seconds");
        QTest::newRow("every 200 ms for 30 s") << 200 << 30;
        QTest::newRow("every 1.1 s for 60 s") << 1100 << 60;
        QTest::newRow("every 2.5 s for 60 s") << 2500 << 60;
        QTest::newRow("every 6 s for 60 s") << 6000 << 60;
    }

    void rapid_switching()
    {
        QFETCH(int, period);
        QFETCH(int, seconds);

        Runtime runtime;
        // The leading :: is needed: inside the class the plain name means this slot and not the
        // function that builds the story.
        runtime.play(::rapid_switching(period, seconds));
        // Starts at the second write, so a run with one write or none has no gap to check.
        for (qsizetype i = 1; i < runtime.policy_writes.size(); ++i)
            QVERIFY2(runtime.policy_writes[i] - runtime.policy_writes[i - 1] >= WRITE_INTERVAL_MS,
                qPrintable(runtime.log.join(u'\n')));
        // Checked first because the next line looks inside it.
        QVERIFY(runtime.state.wanted);
        QCOMPARE(runtime.state.keyboard, std::optional(runtime.state.wanted->config));
        // No write fails or is refused in these stories, so the policy's count has to equal the
        // number of log entries.
        QCOMPARE(runtime.state.writes, int(runtime.log.size()));
    }
};

QTEST_GUILESS_MAIN(TestSwitchPolicy)
#include "test_switch_policy.moc"
