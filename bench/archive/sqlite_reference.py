"""Lists a scope's invoices the way the archive does, with Python and SQLite.

Arguments: a file of stored rows (one JSON row a line), a file of the stored
originals' digests (hex, one a line), the kind ("" for both), the first and
the last date, and the number of runs. Loads both into an SQLite database
(not timed), then times the listing: read every stored row, decode it, keep
the kind and period, look each kept row's digest up among the originals,
sort newest first and encode the answer. Prints the best run's seconds and
the number of rows listed.
"""
import hashlib
import json
import sqlite3
import sys
import time


def vat(tax):
    return tax.strip().replace("-", "").upper()


def identity(row):
    return "|".join([row["Kind"], row["Date"], vat(row["Seller"]), vat(row["Buyer"]),
                     row["Template"], row["Series"], row["Number"]])


def load(rows_path, files_path):
    db = sqlite3.connect(":memory:")
    db.execute("CREATE TABLE rows (key TEXT PRIMARY KEY, value BLOB)")
    db.execute("CREATE TABLE files (key BLOB PRIMARY KEY, value BLOB)")
    with open(rows_path, encoding="utf-8") as f:
        rows = [line.rstrip("\n") for line in f if line.strip()]
    db.executemany("INSERT INTO rows VALUES (?, ?)",
                   ((str(json.loads(r)["ID"]), r.encode()) for r in rows))
    with open(files_path, encoding="ascii") as f:
        db.executemany("INSERT INTO files VALUES (?, ?)",
                       ((bytes.fromhex(line.strip()), b"<HDon/>") for line in f if line.strip()))
    db.commit()
    return db


def listing(db, kind, first, last):
    kept = []
    for (value,) in db.execute("SELECT value FROM rows ORDER BY key"):
        row = json.loads(value)
        if (kind and row["Kind"] != kind) or not first <= row["Date"] <= last:
            continue
        digest = hashlib.sha256(identity(row).encode()).digest()
        row["HasXML"] = db.execute("SELECT 1 FROM files WHERE key = ?", (digest,)).fetchone() is not None
        kept.append(row)
    kept.sort(key=lambda r: (r["Date"], r["ID"]), reverse=True)
    answer = json.dumps({"rows": kept}, ensure_ascii=False, separators=(",", ":"))
    return len(kept), len(answer)


def main(rows_path, files_path, kind, first, last, runs):
    db = load(rows_path, files_path)
    best = None
    count = 0
    for _ in range(int(runs)):
        start = time.perf_counter()
        count, _ = listing(db, kind, first, last)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"{best:.6f} {count}")


if __name__ == "__main__":
    main(*sys.argv[1:7])
