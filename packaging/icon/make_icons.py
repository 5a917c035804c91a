#!/usr/bin/env python3
"""Makes the program's icons from its SVG source.

Writes <out>/<N>x<N>/zova-hoadon.png for each size (rendered by rsvg-convert)
and <out>/zova-hoadon.ico, a Windows icon holding every size as PNG.

Usage: make_icons.py SOURCE.svg OUTPUT_FOLDER
"""

import pathlib
import shutil
import struct
import subprocess
import sys

SIZES = (16, 32, 48, 64, 128, 256)
NAME = "zova-hoadon"


def render(source, size, target):
    target.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(
        ["rsvg-convert", "--width", str(size), "--height", str(size), "--output", str(target), str(source)],
        check=True,
    )


def png_size(data):
    """The width and height in a PNG's header chunk."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError("not a PNG file")
    return struct.unpack(">II", data[16:24])


def ico_bytes(pngs):
    """An ICO file whose images are the given PNG files' bytes.

    The directory's width and height byte is 0 for 256 pixels; each image's
    data follows the directory in the order of its entries.
    """
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(header) + 16 * len(pngs)
    entries, images = b"", b""
    for data in pngs:
        width, height = png_size(data)
        if width > 256 or height > 256:
            raise ValueError("an icon image is at most 256 pixels wide")
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        images += data
        offset += len(data)
    return header + entries + images


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    source, out = pathlib.Path(argv[1]), pathlib.Path(argv[2])
    if shutil.which("rsvg-convert") is None:
        sys.exit("rsvg-convert is missing (Debian package librsvg2-bin)")
    pngs = []
    for size in SIZES:
        target = out / f"{size}x{size}" / f"{NAME}.png"
        render(source, size, target)
        data = target.read_bytes()
        if png_size(data) != (size, size):
            sys.exit(f"{target}: rendered at {png_size(data)}, not {size}x{size}")
        pngs.append(data)
    (out / f"{NAME}.ico").write_bytes(ico_bytes(pngs))


if __name__ == "__main__":
    main(sys.argv)
