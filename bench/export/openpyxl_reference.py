"""Writes the same statement as exportXLSX with openpyxl's write-only mode.

Reads the invoice rows (a JSON array) from the file named on the command
line, then times building the workbook and saving it to memory, and prints
the seconds it took. Reading the rows is not timed.
"""
import io
import json
import sys
import time

from openpyxl import Workbook
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Font, PatternFill

HEADERS = ["Ngày lập", "Loại", "Mẫu số", "Ký hiệu", "Số hóa đơn", "Mã CQT", "MST đối tác",
           "Tên đối tác", "Trạng thái", "Chưa thuế", "Tiền thuế", "Tổng thanh toán",
           "Loại tiền", "XML trên máy"]


def amount(field):
    if field and len(field.strip("0-.")) < 16:
        try:
            return float(field)
        except ValueError:
            pass
    return field


def day_month_year(date):
    y, m, d = date.split("-")
    return f"{d}/{m}/{y}"


def write_statement(rows):
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("Bảng kê")
    for col in "ABCDEFG":
        ws.column_dimensions[col].width = 17
    ws.column_dimensions["H"].width = 45
    for col in "IJKLMN":
        ws.column_dimensions[col].width = 20
    ws.freeze_panes = "A2"
    ws.auto_filter.ref = f"A1:N{len(rows) + 1}"
    font = Font(bold=True, color="FFFFFF")
    fill = PatternFill(fill_type="solid", fgColor="164C53")
    header = []
    for text in HEADERS:
        cell = WriteOnlyCell(ws, value=text)
        cell.font = font
        cell.fill = fill
        header.append(cell)
    ws.append(header)
    for r in rows:
        ws.append([
            day_month_year(r["Date"]),
            "Bán ra" if r["Kind"] == "sold" else "Mua vào",
            r["Template"], r["Series"], r["Number"], r["Code"], r["PartyTax"],
            r["Partner"], r["Status"],
            amount(r["Before"]), amount(r["Tax"]), amount(r["Total"]),
            r["Currency"], "Đã lưu" if r["HasXML"] else "Còn thiếu",
        ])
    out = io.BytesIO()
    wb.save(out)
    return out.getbuffer().nbytes


def main(path):
    with open(path, encoding="utf-8") as f:
        rows = json.load(f)
    start = time.perf_counter()
    size = write_statement(rows)
    elapsed = time.perf_counter() - start
    print(f"{elapsed:.6f} {size}")


if __name__ == "__main__":
    main(sys.argv[1])
