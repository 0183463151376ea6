// SPDX-License-Identifier: MIT
#pragma once

// The entry points of the two sheet modules, loaded on first use so that
// neither the window's start nor orvalisctl's other commands map Qt Svg or
// Qt Print Support:
// - the sheet module (Qt Gui and Qt Svg) makes the application object that
//   drawing needs in a program without one, and writes sheets to files;
// - the print module (Qt Print Support) shows the system's print dialog and
//   prints a sheet.
// Plain C, so that loading them needs nothing but the symbols' names.

#include <stddef.h>

#define ORVALIS_SHEET_APPLICATION "orvalis_sheet_application"
#define ORVALIS_SHEET_WRITE "orvalis_sheet_write"
#define ORVALIS_SHEET_PRINT "orvalis_sheet_print"

extern "C" {

// A configuration and its names, as UTF-8 texts, for buttons 1 to 4.
struct OrvalisSheet {
    const char* actions[4];
    const char* names[4];
    int scroll_direction;
};

// A new QGuiApplication for the arguments (kept by reference, as Qt keeps
// them), on the offscreen platform unless QT_QPA_PLATFORM names one. The
// caller owns it, as a QCoreApplication*.
typedef void* (*orvalis_sheet_application_function)(int* argc, char** argv);

// Writes `sheet` to `path` (UTF-8) as PDF, SVG or PNG by its suffix. Returns
// 0 when written; otherwise the message, in UTF-8, goes into `error`
// (`error_size` bytes, always terminated).
typedef int (*orvalis_sheet_write_function)(
    const struct OrvalisSheet* sheet, const char* path, char* error, size_t error_size);

// Shows the print dialog over `parent` (a QWidget*, may be null) and prints
// `sheet`. Returns 0 when printed, 1 when the dialog was cancelled, and
// otherwise fills `error` as above.
typedef int (*orvalis_sheet_print_function)(
    const struct OrvalisSheet* sheet, void* parent, char* error, size_t error_size);

} // extern "C"
