#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What a Windows program carries as resources, read from its file.

    pe_resources.py PROGRAM.exe [ICON.ico]

Prints one line a fact: "icon images: N" (with ICON.ico given, "icon: same
as ICON.ico" when the program's icon group holds exactly that file's
images), then "version: X.Y.Z.W" and one "NAME=VALUE" line for each string
of the version information. Exits 1 when the file is not a PE program."""

import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    found = []
    for i in range(count):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + i * 40 + 8)
        found.append((rva, max(size, raw_size), raw))
    return resource_rva, found


def resources(data):
    """{type: {name: bytes}} of the first language of each resource."""
    root_rva, found = sections(data)
    if not root_rva:
        return {}

    def offset(rva):
        for start, size, raw in found:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address outside the sections")

    base = offset(root_rva)

    def entries(at):
        names, ids = struct.unpack_from("<12xHH", data, base + at)
        for i in range(names + ids):
            name, target = struct.unpack_from("<II", data, base + at + 16 + i * 8)
            if name & 0x80000000:
                length = struct.unpack_from("<H", data, base + (name & 0x7FFFFFFF))[0]
                start = base + (name & 0x7FFFFFFF) + 2
                name = data[start:start + 2 * length].decode("utf-16-le")
            yield name, target

    result = {}
    for kind, names in entries(0):
        for name, languages in entries(names & 0x7FFFFFFF):
            _, leaf = next(entries(languages & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", data, base + leaf)
            result.setdefault(kind, {})[name] = data[offset(rva):offset(rva) + size]
    return result


def version_strings(blob):
    """The fixed version and the strings of a VS_VERSIONINFO block."""
    strings = {}

    def block(at, end):
        length, value_length, kind = struct.unpack_from("<HHH", blob, at)
        key_end = at + 6
        while blob[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = blob[at + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        if kind == 1 and value_length:
            strings[key] = blob[value:value + 2 * value_length].decode("utf-16-le").rstrip("\0")
            value += 2 * value_length
        else:
            value += value_length
        child = (value + 3) & ~3
        while child < min(at + length, end):
            child = (block(child, at + length) + 3) & ~3
        return at + length

    fixed = blob.find(struct.pack("<I", 0xFEEF04BD))
    ms, ls = struct.unpack_from("<II", blob, fixed + 8)
    block(0, len(blob))
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), strings


def ico_images(path):
    data = open(path, "rb").read()
    count = struct.unpack_from("<H", data, 4)[0]
    images = []
    for i in range(count):
        size, start = struct.unpack_from("<II", data, 6 + i * 16 + 8)
        images.append(data[start:start + size])
    return images


def main():
    try:
        found = resources(open(sys.argv[1], "rb").read())
    except (ValueError, struct.error, OSError, StopIteration) as error:
        print("pe_resources: %s: %s" % (sys.argv[1], error), file=sys.stderr)
        return 1
    icons = found.get(RT_ICON, {})
    for group in found.get(RT_GROUP_ICON, {}).values():
        count = struct.unpack_from("<H", group, 4)[0]
        images = [icons.get(struct.unpack_from("<H", group, 6 + i * 14 + 12)[0]) for i in range(count)]
        print("icon images: %d" % count)
        if len(sys.argv) > 2 and images == ico_images(sys.argv[2]):
            print("icon: same as %s" % sys.argv[2].rsplit("/", 1)[-1])
        break
    for blob in found.get(RT_VERSION, {}).values():
        version, strings = version_strings(blob)
        print("version: %s" % version)
        for key, value in strings.items():
            print("%s=%s" % (key, value))
    return 0


if __name__ == "__main__":
    sys.exit(main())
