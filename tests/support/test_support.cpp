// SPDX-License-Identifier: MIT
#include "support/test_support.h"

#include "device/port_list.h"
#include "gui/keyboard_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtGlobal>

namespace test_support {

// Replaces what a window under test would otherwise take from the system (settings folder, message
// boxes, file dialogs, port list) and finds its widgets by object name. The two interceptor
// classes install a lambda when constructed and remove it when destroyed, so they must be alive
// while the tested code runs. The port helpers hand their list over through ORVALIS_EXTRA_PORTS,
// set just around the one call it is meant for.
IsolatedSettings::IsolatedSettings()
{
    // The environment variable also reaches child processes that inherit it; the setPath() calls
    // act on QSettings in this process only.
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
}

BoxRecorder::BoxRecorder()
    : boxes_(std::make_shared<QList<message_box::Shown>>())
{
    // The lambda holds its own share of the list rather than a pointer to the recorder, so the
    // list lives as long as either of them.
    message_box::set_interceptor([boxes = boxes_](const message_box::Shown& shown) { boxes->append(shown); });
}

BoxRecorder::~BoxRecorder()
{
    message_box::set_interceptor({});
}

FileDialogAnswers::FileDialogAnswers(const QStringList& answers)
    : state_(std::make_shared<State>(State{answers, {}}))
{
    file_dialog::set_interceptor([state = state_](const file_dialog::Asked& asked) {
        // The request is recorded before an answer is chosen, so asked() also counts dialogs that
        // got none. With one answer given, the first dialog takes it and the second gets a null
        // string.
        state->asked.append(asked);
        return state->answers.isEmpty() ? QString() : state->answers.takeFirst();
    });
}

FileDialogAnswers::~FileDialogAnswers()
{
    file_dialog::set_interceptor({});
}

void hide_system_ports()
{
    set_system_port_source([] { return QList<PortInfo>(); });
}

std::unique_ptr<OrvalisWindow> window_listing(const QString& ports, AnalyticsTracker* tracker)
{
    qputenv("ORVALIS_EXTRA_PORTS", ports.toUtf8());
    // The list must be in the environment before the constructor runs. It is reset afterwards, so
    // a later listing needs refresh_ports_listing() to name its ports again.
    auto window = std::make_unique<OrvalisWindow>(tracker);
    qputenv("ORVALIS_EXTRA_PORTS", "");
    return window;
}

QString status(const OrvalisWindow& window)
{
    return status_line(window)->text();
}

namespace {

template <typename Widget> Widget* named(const OrvalisWindow& window, const QString& object_name)
{
    // The search covers all descendants and matches type as well as name, so a widget of another
    // class under the same name counts as missing. qFatal() does not return, hence no return after
    // it.
    if (auto* widget = window.findChild<Widget*>(object_name))
        return widget;
    qFatal("the window has no widget named \"%s\"", qPrintable(object_name));
}

} // namespace

QLabel* status_line(const OrvalisWindow& window)
{
    return named<QLabel>(window, QStringLiteral("status_label"));
}

QComboBox* port_list(const OrvalisWindow& window)
{
    return named<QComboBox>(window, QStringLiteral("port_combo"));
}

QPushButton* connect_button(const OrvalisWindow& window)
{
    return named<QPushButton>(window, QStringLiteral("connect_button"));
}

QList<QLineEdit*> action_fields(const OrvalisWindow& window)
{
    QList<QLineEdit*> fields;
    // Object names count from 1 but the list from 0: the field of button 1 is at index 0.
    for (int n = 1; n <= 4; ++n)
        fields.append(named<QLineEdit>(window, QStringLiteral("button_entry_%1").arg(n)));
    return fields;
}

QPushButton* row_button(const OrvalisWindow& window, const QString& text, int index)
{
    // The name is built from the caption and the row: "Key" with index 0 looks for "key_button_1".
    return named<QPushButton>(window, QStringLiteral("%1_button_%2").arg(text.toLower()).arg(index + 1));
}

QCheckBox* scroll_box(const OrvalisWindow& window)
{
    return named<QCheckBox>(window, QStringLiteral("scroll_checkbox"));
}

QLabel* footer(const OrvalisWindow& window)
{
    return named<QLabel>(window, QStringLiteral("copyright_label"));
}

void refresh_ports_listing(OrvalisWindow& window, const QString& ports)
{
    qputenv("ORVALIS_EXTRA_PORTS", ports.toUtf8());
    window.refresh_ports();
    qputenv("ORVALIS_EXTRA_PORTS", "");
}

} // namespace test_support
