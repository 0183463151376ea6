// SPDX-License-Identifier: MIT
#pragma once

// How a stored analytics consent answer reads back. The settings store may
// hand back a string (what the native store keeps), a bool, a number or
// something else that someone wrote there by hand.

#include <QVariant>

namespace consent {

// Whether `value`, as read from the store, means the user agreed:
// - nothing stored: no;
// - a string: only "true", in any letter case ("1" and "yes" do not count);
// - a bool: itself;
// - a number: when non-zero;
// - a list or a map: when non-empty;
// - anything else: QVariant::toBool().
bool consent_from_stored(const QVariant& value);

} // namespace consent
