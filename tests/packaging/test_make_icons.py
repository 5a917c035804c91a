"""The icon script: the PNG sizes it renders and the Windows icon it packs,
read back with a reader of our own that follows the ICO layout."""

import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

SOURCE = pathlib.Path(os.environ["ZOVA_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE / "packaging" / "icon"))

import make_icons  # noqa: E402


def png(width, height):
    """A minimal PNG file of the given size (one grey pixel row repeated)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"\x80" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def read_ico(data):
    """The (width, height, image bytes) of each directory entry."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    assert (reserved, kind) == (0, 1), "not an icon file"
    images = []
    for i in range(count):
        w, h, colours, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        assert (colours, planes, bits) == (0, 1, 32)
        images.append((w or 256, h or 256, data[offset:offset + size]))
    return images


class IcoBytes(unittest.TestCase):
    def test_every_entry_points_at_its_own_image(self):
        cases = [
            ("one small", [(16, 16)]),
            ("the largest size is written as 0", [(256, 256)]),
            ("several, not square", [(16, 16), (48, 32), (256, 256), (128, 128)]),
        ]
        for what, sizes in cases:
            with self.subTest(what):
                images = [png(w, h) for w, h in sizes]
                got = read_ico(make_icons.ico_bytes(images))
                self.assertEqual([(w, h) for w, h, _ in got], sizes)
                self.assertEqual([data for _, _, data in got], images)

    def test_refuses_what_an_icon_cannot_hold(self):
        for what, data in [("not a PNG", b"GIF89a" + b"\0" * 40), ("wider than 256", png(257, 1))]:
            with self.subTest(what), self.assertRaises(ValueError):
                make_icons.ico_bytes([data])


class MakeIcons(unittest.TestCase):
    def test_renders_every_size_and_packs_them_all_into_the_icon(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, str(SOURCE / "packaging" / "icon" / "make_icons.py"),
                            str(SOURCE / "packaging" / "icon" / "zova-hoadon.svg"), out], check=True)
            out = pathlib.Path(out)
            for size in (16, 32, 48, 64, 128, 256):
                data = (out / f"{size}x{size}" / "zova-hoadon.png").read_bytes()
                self.assertEqual(make_icons.png_size(data), (size, size))
            icons = read_ico((out / "zova-hoadon.ico").read_bytes())
            self.assertEqual([(w, h) for w, h, _ in icons], [(s, s) for s in (16, 32, 48, 64, 128, 256)])
            for w, h, data in icons:
                self.assertEqual(data, (out / f"{w}x{h}" / "zova-hoadon.png").read_bytes())


if __name__ == "__main__":
    unittest.main()
