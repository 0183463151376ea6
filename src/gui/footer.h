// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QLabel;

namespace footer {

// The maker's web site; the footer links to it.
inline constexpr char SITE_ADDRESS[] = "https://taskeln.example/";

// "© 2026 Taskeln • <link>" as rich text.
QString copyright_text();

// A centred footer label that opens its link in the desktop's browser.
QLabel* make_copyright_label(int font_size_px);

} // namespace footer
