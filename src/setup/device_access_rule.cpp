// SPDX-License-Identifier: MIT
#include "setup/device_access_rule.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace device_access_rule {
namespace {

bool is_hex(char c)
{
    // Plain ASCII ranges, so the locale has no say; a byte outside ASCII fails all three whether
    // char is signed or not.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Changes ASCII letters only. Both the requested IDs and those read from sysfs go through here, so
// the two sides compare equal whatever their case.
std::string lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

// The first line of a sysfs attribute, without its line feed; empty when
// there is none.
std::string attribute(const std::filesystem::path& device, const char* name)
{
    std::ifstream file(device / name);
    std::string line;
    // A missing file, an unreadable one and an empty one all give the same empty text, which never
    // equals a checked four-digit ID.
    if (!file || !std::getline(file, line))
        return {};
    return line;
}

const char* const USAGE = "usage: orvalis-allow-device [--remove] --vendor VVVV --product PPPP [--serial SERIAL]";

} // namespace

// Returns the end of a sentence, which parse_arguments completes: "the value of --vendor is not
// four hexadecimal digits".
std::string usb_id_problem(const std::string& id)
{
    if (id.size() != 4 || !std::all_of(id.begin(), id.end(), is_hex))
        return "is not four hexadecimal digits";
    return {};
}

std::string serial_problem(const std::string& serial)
{
    // Must come first: front() and back() below are undefined on an empty string.
    if (serial.empty())
        return "is empty";
    if (serial.size() > MAX_SERIAL_LENGTH)
        return "is longer than " + std::to_string(MAX_SERIAL_LENGTH) + " characters";
    if (serial.front() == ' ' || serial.back() == ' ')
        return "begins or ends with a blank";
    // Quotes and the backslash would end or escape the rule's value; udev
    // reads * ? [ ] as patterns and | as "or" in a match, $ and % as
    // substitutions.
    static const std::string special = "\"'\\*?[]|$%";
    for (char c : serial) {
        // Where char is signed, bytes from 0x80 up are negative and fall under the first test;
        // where it is unsigned, the second catches them. Line feeds are refused too, so a serial
        // number cannot start a new line in the rule file.
        if (c < 0x20 || c > 0x7e)
            return "holds a character that is not printable ASCII";
        if (special.find(c) != std::string::npos)
            return std::string("holds the character ") + c + ", which udev rules treat as special";
    }
    return {};
}

// Stops at the first problem. Options may come in any order, so the check for missing IDs has to
// wait until the loop ends.
std::variant<Request, Refusal> parse_arguments(const std::vector<std::string>& arguments)
{
    Request request;
    bool vendor = false;
    bool product = false;
    bool serial = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--remove") {
            if (request.remove)
                return Refusal{"--remove is given twice"};
            request.remove = true;
            continue;
        }
        const bool takes_value = option == "--vendor" || option == "--product" || option == "--serial";
        if (!takes_value)
            return Refusal{"unknown argument '" + option + "'; " + USAGE};
        if (i + 1 >= arguments.size())
            return Refusal{option + " needs a value"};
        // Takes the next argument whatever it looks like: in "--vendor --remove", "--remove" is
        // the value and is refused as an ID.
        const std::string& value = arguments[++i];
        bool& given = option == "--vendor" ? vendor : option == "--product" ? product : serial;
        if (given)
            return Refusal{option + " is given twice"};
        given = true;
        const std::string problem = option == "--serial" ? serial_problem(value) : usb_id_problem(value);
        if (!problem.empty())
            return Refusal{"the value of " + option + " " + problem};
        if (option == "--vendor")
            request.vendor = lower(value);
        else if (option == "--product")
            request.product = lower(value);
        else
            request.serial = value;
    }
    if (!vendor || !product)
        return Refusal{std::string("--vendor and --product are both needed; ") + USAGE};
    return request;
}

// Adding and removing must arrive at the same name, so a rule made with a serial number is only
// found again when the same one is given.
std::string file_name(const Request& request)
{
    static const char digits[] = "0123456789abcdef";
    std::string name = FILE_PREFIX + request.vendor + '-' + request.product;
    if (!request.serial.empty()) {
        name += '-';
        for (char c : request.serial) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (plain) {
                name += c;
            } else {
                // '_' is itself escaped, which keeps the names distinct: "A_1" becomes "A_5f1". A
                // '/' becomes "_2f", so the name cannot lead out of the rules folder.
                const auto byte = static_cast<unsigned char>(c);
                name += '_';
                name += digits[byte >> 4];
                name += digits[byte & 0xf];
            }
        }
    }
    return name + ".rules";
}

// Inserts the fields without any escaping, so the request must have passed parse_arguments. That
// holds for the single quotes around the serial number in the removal command as well.
std::string rule_text(const Request& request)
{
    const std::string id = request.vendor + ':' + request.product;
    const std::string which = request.serial.empty() ? "" : " with the serial number " + request.serial;
    const std::string serial_argument = request.serial.empty() ? "" : " --serial '" + request.serial + "'";
    std::string text = "# Written by orvalis-allow-device: the person at this computer's seat may use\n"
                       "# the keyboard with USB ID "
        + id + which
        + ",\n"
          "# without joining a group. Remove it with\n"
          "# /usr/libexec/orvalis/orvalis-allow-device --remove --vendor "
        + request.vendor + " --product " + request.product + serial_argument + "\n";
    // ATTRS looks at the device and its parents, since the IDs belong to the USB device above the
    // serial port; all ATTRS of one rule must match on the same parent.
    text += "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"" + request.vendor + "\", ATTRS{idProduct}==\"" + request.product
        + "\"";
    if (!request.serial.empty())
        text += ", ATTRS{serial}==\"" + request.serial + "\"";
    text += ", TAG+=\"uaccess\"\n";
    return text;
}

std::vector<std::string> matching_devices(const std::string& sysfs, const Request& request)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code error;
    // Resolved first, so that the prefix test below also holds when `sysfs` is itself reached
    // through a link.
    const fs::path root = fs::canonical(sysfs, error);
    if (error)
        return found;
    // The error_code forms do not throw: a folder that cannot be opened gives an empty list, and a
    // failure midway ends the loop with what was found so far.
    for (fs::directory_iterator it(root / "bus/usb/devices", error), end; !error && it != end; it.increment(error)) {
        const fs::path device = it->path();
        if (lower(attribute(device, "idVendor")) != request.vendor
            || lower(attribute(device, "idProduct")) != request.product)
            continue;
        if (!request.serial.empty() && attribute(device, "serial") != request.serial)
            continue;
        std::error_code resolve_error;
        // The entries here are links into the device tree, while udev knows a device by its real
        // path.
        const fs::path real = fs::canonical(device, resolve_error);
        if (resolve_error)
            continue;
        const std::string real_text = real.string();
        const std::string root_text = root.string();
        // The added '/' keeps a sibling such as /sysother from passing as being below /sys.
        if (real_text.compare(0, root_text.size() + 1, root_text + '/') != 0)
            continue;
        // With the root /tmp/sys, /tmp/sys/devices/usb1/1-2 loses its first 8 characters and
        // becomes /sys/devices/usb1/1-2.
        found.push_back("/sys" + real_text.substr(root_text.size()));
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// Has to run before any trigger, or the change events could be handled with the old rules.
std::vector<std::string> reload_arguments()
{
    return {"control", "--reload"};
}

std::vector<std::string> trigger_arguments(const std::string& device)
{
    // --settle: the person's rights are in place when the helper ends, and
    // the program that asked can open the port at once.
    return {"trigger", "--settle", "--action=change", "--subsystem-match=tty", "--parent-match=" + device};
}

} // namespace device_access_rule
