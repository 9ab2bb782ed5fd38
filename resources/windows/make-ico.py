#!/usr/bin/env python3
"""Packs the program's PNG icons into one Windows icon file (PNG entries, as Windows Vista and
later read them): make-ico.py OUTPUT PNG..."""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG")
    return struct.unpack(">II", data[16:24])


def main(output, *pngs):
    images = [open(path, "rb").read() for path in pngs]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, bodies = b"", b""
    for data in images:
        width, height = png_size(data)
        # 256 is written as 0: the entry's byte holds 0 to 255.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data),
                               offset)
        bodies += data
        offset += len(data)
    with open(output, "wb") as f:
        f.write(header + entries + bodies)


if __name__ == "__main__":
    main(*sys.argv[1:])
