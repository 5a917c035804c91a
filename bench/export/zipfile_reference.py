"""Writes the same zip as the zip writer benchmark with Python's zipfile.

Usage: zipfile_reference.py <originals> <names> <out.zip> <level>
<originals> holds the originals one after another; <names> has one line per
original: its size in bytes, a tab, its name in the zip. The originals are
mapped, not read ahead; each entry is deflated at the given zlib level.
Prints the seconds the writing took (opening the inputs is not timed), the
processor seconds it used, and the zip's size.
"""
import mmap
import os
import sys
import time
import zipfile


def main():
    originals, names, out, level = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    entries = []
    with open(names, encoding="utf-8") as f:
        for line in f:
            size, name = line.rstrip("\n").split("\t", 1)
            entries.append((int(size), name))
    with open(originals, "rb") as f:
        data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        start, start_cpu = time.perf_counter(), time.process_time()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=level) as z:
            offset = 0
            for size, name in entries:
                info = zipfile.ZipInfo(name, date_time=(2025, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data[offset:offset + size], compress_type=zipfile.ZIP_DEFLATED,
                           compresslevel=level)
                offset += size
        seconds, cpu = time.perf_counter() - start, time.process_time() - start_cpu
    print(f"{seconds:.6f} {cpu:.6f} {os.path.getsize(out)}")


main()
