// SPDX-License-Identifier: MIT
#include "gui/footer.h"

#include <QLabel>

namespace footer {

// Puts the site address twice into one link, with the query only in its target, and shows it in a
// grey label.
QString copyright_text()
{
    const QString site = QString::fromLatin1(SITE_ADDRESS);
    return QStringLiteral("&copy; 2026 Taskeln \u2022 <a href=\"%1?utm_source=w_app\">%1</a>").arg(site);
}

QLabel* make_copyright_label(int font_size_px)
{
    // No parent yet: the caller must give it one or delete it.
    auto* label = new QLabel(copyright_text());
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignCenter);
    label->setOpenExternalLinks(true);
    label->setStyleSheet(QStringLiteral("color: #888888; font-size: %1px; padding: 5px;").arg(font_size_px));
    return label;
}

} // namespace footer
