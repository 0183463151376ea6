#!/usr/bin/env python3
"""Pack square RGBA PNG images into a Windows .ico container (stdlib only).

Usage: pack_ico.py [--bmp-max N] OUT.ico IN.png [IN.png ...]

Every input is decoded and re-encoded here, so the output depends only on
the pixels (no timestamps or encoder metadata), which keeps it byte-for-byte
reproducible.  Images larger than N pixels (default: 0, i.e. all) are stored
as PNG entries; images of N pixels or smaller are stored as classic 32-bit
BGRA DIB entries with a 1-bit AND mask.
"""

import argparse
import struct
import sys
import zlib

PNG_SIG = b"\x89PNG\r\n\x1a\n"


def read_png(path):
    """Return (width, height, rgba_bytes) for an 8-bit RGB/RGBA PNG."""
    data = open(path, "rb").read()
    if not data.startswith(PNG_SIG):
        sys.exit(f"{path}: not a PNG file")
    pos, idat, hdr = 8, [], None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        ctype = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if ctype == b"IHDR":
            hdr = struct.unpack(">IIBBBBB", body)
        elif ctype == b"IDAT":
            idat.append(body)
        elif ctype == b"IEND":
            break
    if hdr is None:
        sys.exit(f"{path}: missing IHDR")
    width, height, depth, colour, _, _, interlace = hdr
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit(f"{path}: need 8-bit non-interlaced RGB or RGBA "
                 f"(got depth {depth}, colour type {colour}, interlace {interlace})")
    bpp = 4 if colour == 6 else 3
    stride = width * bpp
    raw = zlib.decompress(b"".join(idat))
    if len(raw) != height * (stride + 1):
        sys.exit(f"{path}: truncated image data")
    out = bytearray()
    prev = bytearray(stride)
    i = 0
    for _ in range(height):
        ftype = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += stride + 1
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if ftype == 1:
                line[x] = (line[x] + a) & 0xFF
            elif ftype == 2:
                line[x] = (line[x] + b) & 0xFF
            elif ftype == 3:
                line[x] = (line[x] + ((a + b) >> 1)) & 0xFF
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if (pa <= pb and pa <= pc) else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 0xFF
            elif ftype != 0:
                sys.exit(f"{path}: bad PNG filter type {ftype}")
        if bpp == 4:
            out += line
        else:
            for x in range(width):
                out += line[x * 3:x * 3 + 3] + b"\xff"
        prev = line
    return width, height, bytes(out)


def encode_png(width, height, rgba):
    """Minimal RGBA PNG: IHDR, one IDAT, IEND; no ancillary chunks."""
    def chunk(ctype, body):
        return (struct.pack(">I", len(body)) + ctype + body
                + struct.pack(">I", zlib.crc32(ctype + body) & 0xFFFFFFFF))

    stride = width * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    return (PNG_SIG
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def encode_dib(width, height, rgba):
    """32-bit BGRA DIB as used inside .ico: doubled height, bottom-up rows,
    followed by a 1-bit AND mask (1 = transparent) padded to 32-bit rows."""
    stride = width * 4
    mask_stride = ((width + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for y in range(height - 1, -1, -1):
        row = rgba[y * stride:(y + 1) * stride]
        bits = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = row[x * 4:x * 4 + 4]
            xor += bytes((b, g, r, a))
            if a == 0:
                bits[x >> 3] |= 0x80 >> (x & 7)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bmp-max", type=int, default=0, metavar="N",
                    help="store images of N px or smaller as DIB instead of PNG")
    ap.add_argument("output")
    ap.add_argument("inputs", nargs="+")
    args = ap.parse_args()

    images = []
    for path in args.inputs:
        w, h, rgba = read_png(path)
        if w != h or not 1 <= w <= 256:
            sys.exit(f"{path}: icon images must be square, 1..256 px (got {w}x{h})")
        images.append((w, rgba))
    images.sort(key=lambda item: item[0])
    sizes = [w for w, _ in images]
    if len(set(sizes)) != len(sizes):
        sys.exit("duplicate image sizes")

    blobs = []
    for w, rgba in images:
        blobs.append(encode_dib(w, w, rgba) if w <= args.bmp_max
                     else encode_png(w, w, rgba))

    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for (w, _), blob in zip(images, blobs):
        dim = 0 if w == 256 else w
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    with open(args.output, "wb") as fh:
        fh.write(out)


if __name__ == "__main__":
    main()
