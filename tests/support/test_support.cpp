#include "support/test_support.h"

#include "device/port_list.h"

#include <QSettings>
#include <QtGlobal>

namespace test_support {

IsolatedSettings::IsolatedSettings()
{
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
}

BoxRecorder::BoxRecorder() : boxes_(std::make_shared<QList<message_box::Shown>>())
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

}  // namespace test_support
