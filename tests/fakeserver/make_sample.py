#!/usr/bin/env python3
"""Writes a fixture for the fake accounting server with a few businesses and
invoices over recent months, originals as XML and zip, some of them broken.

  python3 make_sample.py --invoices 400 > /tmp/demo.json      # a demo
  python3 make_sample.py --invoices 24 --today 2025-04-20 > sample.json

Sign in as "demo" / "demo" (accounting group: download accounts and
companies) or "ketoan" / "ketoan" (download account only).
The output is the same for the same arguments.
"""

import argparse
import datetime
import json
import random
import sys

DOWNLOAD_ACCOUNTS = [
    {"id": 1, "name": "Công ty TNHH Thương mại Minh An", "tax_code": "0101234567"},
    {"id": 2, "name": "Công ty CP Xây dựng Hòa Bình", "tax_code": "0309876543-001"},
    {"id": 3, "name": "Hộ kinh doanh Lan Anh", "tax_code": "8012345678"},
]
COMPANIES = [
    {"id": 1, "name": "Công ty TNHH Thương mại Minh An", "vat": "0101234567"},
    {"id": 2, "name": "Công ty TNHH Dịch vụ Sao Việt", "vat": "0312345678"},
    {"id": 3, "name": "Chi nhánh chưa đăng ký thuế", "vat": None},
]
USERS = [
    {"id": 7, "login": "demo", "password": "demo", "name": "Nguyễn Văn Demo",
     "accounting": True, "company_ids": [1, 2, 3], "download_account_ids": [1, 2]},
    {"id": 8, "login": "ketoan", "password": "ketoan", "name": "Trần Thị Kế Toán",
     "accounting": False, "company_ids": [], "download_account_ids": [3]},
]
PARTNERS = [
    ("Công ty TNHH Điện máy Phương Nam", "0301111111"),
    ("Công ty CP Văn phòng phẩm Hồng Hà", "0100222222"),
    ("Công ty TNHH Vận tải Bắc Trung Nam", "0400333333-002"),
    ("Cửa hàng Vật liệu Xây dựng Thành Công", "3600444444"),
    ("Công ty CP Phần mềm Ánh Dương", "0105555555"),
    ("Nhà hàng Hương Sen", "0306666666"),
]
GOODS = [
    ("Giấy in A4 Double A", "Ram", 65000),
    ("Mực in HP 12A", "Hộp", 420000),
    ("Xi măng PCB40", "Bao", 95000),
    ("Thép cuộn D8", "Kg", 16500),
    ("Dịch vụ vận chuyển", "Chuyến", 1800000),
    ("Phí bảo trì phần mềm", "Tháng", 2500000),
    ("Suất ăn trưa", "Suất", 45000),
    ("Máy tính xách tay Dell", "Chiếc", 18990000),
]
RATES = ["8%", "10%", "5%", "KCT"]


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def invoice_xml(inv, lines, encoding="UTF-8"):
    items = "".join(
        "<HHDVu><TChat>1</TChat><STT>%d</STT><THHDVu>%s</THHDVu><DVTinh>%s</DVTinh>"
        "<SLuong>%s</SLuong><DGia>%s</DGia><ThTien>%s</ThTien><TSuat>%s</TSuat></HHDVu>"
        % (i + 1, esc(name), esc(unit), qty, price, qty * price, rate)
        for i, (name, unit, qty, price, rate) in enumerate(lines))
    return (
        '<?xml version="1.0" encoding="%s"?>\n'
        "<HDon><DLHDon Id=\"data\"><TTChung><PBan>2.0.0</PBan><THDon>Hóa đơn giá trị gia tăng</THDon>"
        "<KHMSHDon>%s</KHMSHDon><KHHDon>%s</KHHDon><SHDon>%s</SHDon><NLap>%s</NLap><DVTTe>%s</DVTTe>"
        "</TTChung><NDHDon><NBan><Ten>%s</Ten><MST>%s</MST></NBan><NMua><Ten>%s</Ten><MST>%s</MST></NMua>"
        "<DSHHDVu>%s</DSHHDVu><TToan><TgTCThue>%s</TgTCThue><TgTThue>%s</TgTThue><TgTTTBSo>%s</TgTTTBSo>"
        "</TToan></NDHDon></DLHDon><MCCQT>%s</MCCQT></HDon>\n"
        % (encoding, inv["khmshdon"], inv["khhdon"], inv["shdon"].zfill(7), inv["date"], inv["dvtte"],
           esc(inv["nbten"]), inv["nbmst"], esc(inv["nmten"]), inv["nmmst"], items,
           inv["tgtcthue"], inv["tgtthue"], inv["tgtttbso"], inv["mhdon"]))


def original_for(rng, inv, lines):
    """The original as the fixture holds it; about one in eight is broken."""
    xml = invoice_xml(inv, lines)
    roll = rng.random()
    if roll < 0.55:
        return xml
    if roll < 0.875:
        return {"zip": {"readme.txt": "Hóa đơn điện tử %s" % inv["shdon"],
                        "%s_%s.xml" % (inv["khhdon"], inv["shdon"]): xml}}
    broken = rng.choice(["missing", "other-number", "truncated", "zip-without-xml"])
    if broken == "missing":
        return None
    if broken == "other-number":
        return xml.replace("<SHDon>%s</SHDon>" % inv["shdon"].zfill(7),
                           "<SHDon>%s</SHDon>" % (int(inv["shdon"]) + 1))
    if broken == "truncated":
        return xml[: len(xml) // 2]
    return {"zip": {"readme.txt": "Thiếu tệp XML"}}


def make_invoice(rng, own, kind, date, number):
    partner_name, partner_tax = rng.choice(PARTNERS)
    seller = (partner_name, partner_tax) if kind == "purchase" else (own["name"], own["tax"])
    buyer = (own["name"], own["tax"]) if kind == "purchase" else (partner_name, partner_tax)
    lines = []
    for _ in range(rng.randint(1, 4)):
        name, unit, price = rng.choice(GOODS)
        lines.append((name, unit, rng.randint(1, 20), price, rng.choice(RATES)))
    before = sum(q * p for _, _, q, p, _ in lines)
    tax = before // 10
    series = "%s%sT%s" % (rng.choice("CK"), str(date.year)[2:], rng.choice(["AA", "AB", "TM", "HD"]))
    inv = {
        "khmshdon": "1", "khhdon": series, "shdon": str(number), "date": date.isoformat(),
        "nbten": seller[0], "nbmst": seller[1], "nmten": buyer[0], "nmmst": buyer[1],
        "dvtte": rng.choice(["VND"] * 9 + ["usd"]),
        "tgtcthue": before, "tgtthue": tax, "tgtttbso": before + tax,
        "mhdon": "00" + "".join(rng.choice("0123456789ABCDEF") for _ in range(30)),
    }
    raw = {
        "nbmst": inv["nbmst"], "nbten": inv["nbten"], "nmmst": inv["nmmst"], "nmten": inv["nmten"],
        "khmshdon": 1, "khhdon": series, "shdon": number, "tdlap": date.isoformat() + "T00:00:00",
        "dvtte": inv["dvtte"], "tgtcthue": before, "tgtthue": tax, "tgtttbso": before + tax,
        "tthai": rng.choice([1] * 12 + [2, 3, 4, 5, 6]), "mhdon": inv["mhdon"],
        "gdt_source": rng.choice(["portal", "sco"]),
    }
    return inv, raw, lines


def dates(rng, today, months, count):
    start = (today.replace(day=1) - datetime.timedelta(days=31 * (months - 1))).replace(day=1)
    span = (today - start).days
    return sorted(start + datetime.timedelta(days=rng.randint(0, span)) for _ in range(count))


def build(invoices, today, months, seed):
    rng = random.Random(seed)
    documents, company_invoices = [], []
    next_id = 1001
    owners = [("doc", a["id"], {"name": a["name"], "tax": a["tax_code"]}) for a in DOWNLOAD_ACCOUNTS]
    owners += [("inv", c["id"], {"name": c["name"], "tax": c["vat"]}) for c in COMPANIES if c["vat"]]
    per_owner = max(1, invoices // len(owners))
    for where, owner_id, own in owners:
        for number, date in enumerate(dates(rng, today, months, per_owner), start=1):
            kind = rng.choice(["purchase", "sold"])
            inv, raw, lines = make_invoice(rng, own, kind, date, number)
            original = original_for(rng, inv, lines)
            if where == "doc":
                record = {
                    "id": next_id, "account_id": owner_id, "kind": kind, "document_date": inv["date"],
                    "name": "%s/%s" % (inv["khhdon"], inv["shdon"]), "raw_data": raw,
                    "party_name": inv["nbten"] if kind == "purchase" else inv["nmten"],
                    "party_tax_code": inv["nbmst"] if kind == "purchase" else inv["nmmst"],
                    "currency_code": inv["dvtte"].upper(), "status": "",
                }
                if rng.random() < 0.15:
                    record["portal_only"] = True  # appears after a tax-portal pull
                documents.append(record)
            else:
                record = {
                    "id": next_id, "company_id": owner_id, "invoice_date": inv["date"], "direction": kind,
                    "raw_data": raw, "seller_vat": inv["nbmst"], "buyer_vat": inv["nmmst"],
                    "seller_name": inv["nbten"], "buyer_name": inv["nmten"], "template_code": "1",
                    "series": inv["khhdon"], "invoice_number": inv["shdon"], "currency_code": inv["dvtte"],
                    "invoice_code": inv["mhdon"], "gdt_status": str(raw["tthai"]),
                }
                company_invoices.append(record)
            if original is not None:
                record["original"] = original
            next_id += 1
    return {
        "users": USERS,
        "download_accounts": DOWNLOAD_ACCOUNTS,
        "companies": COMPANIES,
        "documents": documents,
        "invoices": company_invoices,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--invoices", type=int, default=400, help="about how many invoices in all")
    parser.add_argument("--months", type=int, default=4, help="how many recent months they spread over")
    parser.add_argument("--today", default=datetime.date.today().isoformat(), help="the last day (YYYY-MM-DD)")
    parser.add_argument("--seed", type=int, default=2025)
    args = parser.parse_args()
    today = datetime.date.fromisoformat(args.today)
    fixture = build(args.invoices, today, args.months, args.seed)
    json.dump(fixture, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
