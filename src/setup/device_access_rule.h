// SPDX-License-Identifier: MIT
#pragma once

// What orvalis-allow-device does, as plain values: it reads its arguments
// (USB vendor and product IDs, and a serial number, nothing else), checks
// each, and from them alone makes the name and the text of a udev rule that
// hands the keyboard to the person at the seat (TAG+="uaccess"), and the
// udevadm calls that make udev take the rule at once. No system calls but
// the listing of a sysfs folder, so that tests reach all of it without root.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace device_access_rule {

// Longer serial numbers are refused (USB string descriptors hold at most
// 126 characters).
constexpr std::size_t MAX_SERIAL_LENGTH = 126;

// The rule's file sorts before systemd's 73-seat-late.rules, which runs the
// uaccess builtin for devices tagged by then.
constexpr const char* FILE_PREFIX = "70-orvalis-";

struct Request {
    bool remove = false; // --remove
    std::string vendor; // four lower-case hex digits
    std::string product;
    std::string serial; // empty when none was given
    bool operator==(const Request&) const = default;
};

// A refusal, said in one line.
struct Refusal {
    std::string message;
};

// The arguments after the program's name.
std::variant<Request, Refusal> parse_arguments(const std::vector<std::string>& arguments);

// Why an ID (four hex digits) or a serial number (printable ASCII without
// quotes, a backslash or characters udev treats as patterns or
// substitutions, no blank at either end, at most MAX_SERIAL_LENGTH long) is
// refused; empty when it is accepted.
std::string usb_id_problem(const std::string& id);
std::string serial_problem(const std::string& serial);

// "70-orvalis-1209-a1b2.rules", or with the serial number after the IDs,
// each character but letters, digits and '-' written as '_' and two hex
// digits, so that two serial numbers never share a name.
std::string file_name(const Request& request);

// The rule file's whole text: a comment that says what it is for and how to
// remove it, then the rule.
std::string rule_text(const Request& request);

// The USB devices under `sysfs` (the folder that stands for /sys) that the
// request names: their sysfs paths as udev knows them (/sys/...), sorted.
std::vector<std::string> matching_devices(const std::string& sysfs, const Request& request);

// udevadm's arguments: reload the rules, then send a change event to the
// serial ports below each of `devices`.
std::vector<std::string> reload_arguments();
std::vector<std::string> trigger_arguments(const std::string& device);

} // namespace device_access_rule
