"""Prints every entry of a zip archive as read by Python's zipfile.

Usage: read_zip.py <file.zip>; prints one line per entry, in the central
directory's order: name, the SHA-256 of its bytes in hex, whether the
UTF-8 flag is set (1 or 0) and the method, separated by tabs. Reading each
entry checks its CRC-32.
"""
import hashlib
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    out = []
    for info in z.infolist():
        digest = hashlib.sha256(z.read(info)).hexdigest()
        utf8 = 1 if info.flag_bits & 0x800 else 0
        out.append(f"{info.filename}\t{digest}\t{utf8}\t{info.compress_type}\n")
    sys.stdout.write("".join(out))
