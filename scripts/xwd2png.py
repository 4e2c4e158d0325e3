#!/usr/bin/env python3
"""Converts an X window dump (24/32-bit TrueColor ZPixmap, as Xvfb -fbdir writes
Xvfb_screen0) to PNG, with only the standard library:

    scripts/xwd2png.py DIR/Xvfb_screen0 out.png [X Y WIDTH HEIGHT]

The optional rectangle crops the screen (for one window)."""
import struct
import sys
import zlib


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    header = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, depth, width, height = header[:6]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    red_mask, green_mask, blue_mask = header[14:17]
    ncolors = header[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel != 32:
        raise SystemExit(f"{path}: only 32 bits per pixel ZPixmap dumps are read")
    masks = [red_mask, green_mask, blue_mask]
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    offset = header_size + ncolors * 12
    order = "<" if byte_order == 0 else ">"
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line : offset + y * bytes_per_line + width * 4]
        pixels = struct.unpack(f"{order}{width}I", line)
        row = bytearray(width * 3)
        for x, p in enumerate(pixels):
            row[3 * x] = (p & masks[0]) >> shifts[0]
            row[3 * x + 1] = (p & masks[1]) >> shifts[1]
            row[3 * x + 2] = (p & masks[2]) >> shifts[2]
        rows.append(row)
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main(argv):
    if len(argv) not in (3, 7):
        raise SystemExit(__doc__)
    width, height, rows = read_xwd(argv[1])
    if len(argv) == 7:
        x, y, w, h = (int(v) for v in argv[3:7])
        x, y = max(0, x), max(0, y)
        w, h = min(w, width - x), min(h, height - y)
        rows = [r[3 * x : 3 * (x + w)] for r in rows[y : y + h]]
        width, height = w, h
    write_png(argv[2], width, height, rows)


if __name__ == "__main__":
    main(sys.argv)
