// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

// The COM-port device interface, GUID_DEVINTERFACE_COMPORT: its header
// (ntddser.h) belongs to the driver kit and does not build with the user-mode
// headers alone.
inline constexpr GUID COM_PORT_INTERFACE{0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};
