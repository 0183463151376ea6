// SPDX-License-Identifier: MIT
// orvalisctl ports: the ports the window offers, one a line, with what the
// system knows of each. The device's own texts are escaped, so that a tab or
// line feed in them cannot split a line.

#include "cli/commands.h"

#include "device/port_identity.h"
#include "device/port_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

namespace {

// Lists the ports and prints them as a JSON array with --json, or else as tab-separated lines.
// Both forms come from the same listing, but the remembered keyboard is marked only in the JSON. A
// missing value is null there and an empty field in the lines. Only the lines need escaped_field,
// since QJsonDocument escapes its own strings.
QJsonValue text_or_null(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Pads with zeros to four lower-case digits, so 0x5ac gives "05ac".
QString hex(quint16 value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QChar(u'0'));
}

} // namespace

QString escaped_field(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        // Other control characters keep a fixed width: U+0007 becomes the four characters \x07.
        const char16_t u = c.unicode();
        if (u == u'\t')
            escaped += QStringLiteral("\\t");
        else if (u == u'\n')
            escaped += QStringLiteral("\\n");
        else if (u == u'\r')
            escaped += QStringLiteral("\\r");
        else if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            escaped += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QChar(u'0'));
        else
            escaped += c;
    }
    return escaped;
}

int run_ports(const Invocation& invocation)
{
    const QList<PortInfo> ports = list_ports();
    const qsizetype keyboard = find_keyboard(ports, remembered_keyboard::load());
    if (invocation.json) {
        QJsonArray array;
        // The loop counts because find_keyboard answers with an index into this same list; a
        // negative one, for no match, marks no port.
        for (qsizetype i = 0; i < ports.size(); ++i) {
            const PortInfo& port = ports[i];
            array.append(QJsonObject{{QStringLiteral("name"), port.name},
                {QStringLiteral("product"), text_or_null(port.product)},
                {QStringLiteral("maker"), text_or_null(port.maker)},
                {QStringLiteral("vendor_id"), port.has_usb_ids ? QJsonValue(hex(port.vendor_id)) : QJsonValue()},
                {QStringLiteral("product_id"), port.has_usb_ids ? QJsonValue(hex(port.product_id)) : QJsonValue()},
                {QStringLiteral("serial_number"), text_or_null(port.serial_number)},
                {QStringLiteral("remembered_keyboard"), i == keyboard}});
        }
        print_out(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
        return exit_code::DONE;
    }
    for (const PortInfo& port : ports) {
        QStringList fields{port.name, port.product, port.maker,
            port.has_usb_ids ? remembered_keyboard::usb_id_text(port.vendor_id, port.product_id) : QString(),
            port.serial_number};
        // Empty fields go from the end only, so those in the middle still hold their columns: a
        // port with just a name and a serial number keeps three empty fields between them. The
        // name stays even when it stands alone.
        while (fields.size() > 1 && fields.last().isEmpty())
            fields.removeLast();
        for (QString& field : fields)
            field = escaped_field(field);
        print_out(fields.join(u'\t') + u'\n');
    }
    return exit_code::DONE;
}

} // namespace cli
