// SPDX-License-Identifier: MIT
#pragma once

// What a port is, in words and as the identity of the device behind it.

#include "device/port_list.h"
#include "device/remembered_keyboard.h"
#include "keyboard/protocol.h"

#include <optional>

// The list's entry: the name, then what the system reports
// ("/dev/ttyACM0 - Four-Key Pad (Taskeln)"); the bare name when it reports
// nothing.
QString port_label(const PortInfo& port);

// The tooltip's facts: "USB ID 1209:a1b2, serial number ORV-0001"; empty
// when the system knows neither.
QString port_details(const PortInfo& port);

// The identity a port's device is remembered by: VID:PID and serial number,
// or VID:PID and USB location when it has no serial number. None for a port
// without USB IDs (a built-in port, a pseudo-terminal).
std::optional<KeyboardIdentity> identity_of(const PortInfo& port);

// The index in `ports` of the one port whose device has `identity`, or -1.
qsizetype find_keyboard(const QList<PortInfo>& ports, const std::optional<KeyboardIdentity>& identity);

// A device is taken for the keyboard once it answered GET_CONFIG with at
// least one entry the reply reader takes (a button or the scroll direction):
// any other device that answers (a modem saying "OK") is not remembered.
// Remembers the device on `port` then; true when it did.
bool remember_if_keyboard(const std::optional<PortInfo>& port, const protocol::ConfigReply& reply);
