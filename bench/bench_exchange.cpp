// SPDX-License-Identifier: MIT
// Load from KB and Save to KB against the simulated keyboard at 115200 baud:
// the time from the click until the final status text, next to the time the
// bytes themselves need on the wire (10 bits a byte). The difference is what
// Orvalis adds. Prints its figures as key=value lines (the medians in ms).

#include "analytics/tracker.h"
#include "device/port_list.h"
#include "gui/keyboard_window.h"
#include "gui/message_box.h"
#include "support/devsim_process.h"
#include "support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int RUNS = 25;
constexpr double BITS_PER_BYTE = 10.0;
constexpr double BAUD = 115200.0;

double wire_ms(qsizetype bytes)
{
    return double(bytes) * BITS_PER_BYTE / BAUD * 1000.0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

QPushButton* button(QWidget& window, const QString& text)
{
    for (QPushButton* b : window.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    set_system_port_source([] { return QList<PortInfo>(); });
    message_box::set_interceptor([](const message_box::Shown&) {});

    const QString config = QStringLiteral("Button1|ESC;Button2|Ctrl+c;Button3|STR:Hi there;Button4|F5;SCROLL_DIR=-1");
    DevsimProcess sim({QStringLiteral("--config"), config});
    if (!sim.started()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    qputenv("ORVALIS_EXTRA_PORTS", sim.port_path().toUtf8());
    AnalyticsTracker tracker;
    OrvalisWindow window(&tracker);
    test_support::connect_button(window)->click();
    if (!QTest::qWaitFor(
            [&] {
                return test_support::status_line(window)->text() == QStringLiteral("Configuration loaded successfully");
            },
            5000)) {
        std::fprintf(stderr, "could not connect: %s\n", qPrintable(test_support::status_line(window)->text()));
        return 1;
    }

    QPushButton* load = button(window, QStringLiteral("Load from KB"));
    QPushButton* save = button(window, QStringLiteral("Save to KB"));
    const qsizetype load_bytes = protocol::get_config_request().size() + config.size() + 1;
    protocol::ButtonActions actions;
    for (int i = 0; i < protocol::BUTTON_COUNT; ++i)
        actions[std::size_t(i)] = window.state().button_configs[i];
    const qsizetype save_bytes = protocol::set_config_request(actions, -1).size() + 3; // "OK\n"

    std::vector<double> load_ms;
    std::vector<double> save_ms;
    for (int run = 0; run < RUNS; ++run) {
        // Alternate the two, so that drift of the machine touches both alike.
        QElapsedTimer timer;
        timer.start();
        load->click();
        load_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (test_support::status_line(window)->text() != QStringLiteral("Configuration loaded successfully"))
            return 1;
        QTest::qWait(20);

        timer.restart();
        save->click();
        save_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (test_support::status_line(window)->text() != QStringLiteral("Configuration saved successfully"))
            return 1;
        QTest::qWait(20);
    }

    // One figure a line, as key=value, for bench_suite to read.
    const auto figures = [](const char* name, double median_ms, double wire, qsizetype bytes) {
        std::printf("%s_ms=%.3f\n", name, median_ms);
        std::printf("%s_wire_ms=%.3f\n", name, wire);
        std::printf("%s_bytes=%lld\n", name, static_cast<long long>(bytes));
        std::printf("%s_overhead_ms=%.3f\n", name, median_ms - wire);
    };
    std::printf("runs=%d\n", RUNS);
    std::printf("baud=%.0f\n", BAUD);
    figures("load", median(load_ms), wire_ms(load_bytes), load_bytes);
    figures("save", median(save_ms), wire_ms(save_bytes), save_bytes);
    return 0;
}
