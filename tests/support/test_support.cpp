#include "support/test_support.h"

#include "device/port_list.h"
#include "gui/keyboard_window.h"

#include <QLabel>

#include <QSettings>
#include <QtGlobal>

namespace test_support {

IsolatedSettings::IsolatedSettings()
{
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
}

BoxRecorder::BoxRecorder()
    : boxes_(std::make_shared<QList<message_box::Shown>>())
{
    message_box::set_interceptor([boxes = boxes_](const message_box::Shown& shown) { boxes->append(shown); });
}

BoxRecorder::~BoxRecorder()
{
    message_box::set_interceptor({});
}

void hide_system_ports()
{
    set_system_port_source([] { return QStringList(); });
}

std::unique_ptr<OrvalisWindow> window_listing(const QString& ports, AnalyticsTracker* tracker)
{
    qputenv("ORVALIS_EXTRA_PORTS", ports.toUtf8());
    auto window = std::make_unique<OrvalisWindow>(tracker);
    qputenv("ORVALIS_EXTRA_PORTS", "");
    return window;
}

QString status(const OrvalisWindow& window)
{
    return window.status_label->text();
}

void refresh_ports_listing(OrvalisWindow& window, const QString& ports)
{
    qputenv("ORVALIS_EXTRA_PORTS", ports.toUtf8());
    window.refresh_ports();
    qputenv("ORVALIS_EXTRA_PORTS", "");
}

} // namespace test_support
