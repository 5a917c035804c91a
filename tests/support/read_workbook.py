"""Prints the facts of an XLSX workbook that the export tests check, as JSON.

Reads with openpyxl, independently of the writer that made the file.
Usage: read_workbook.py <file.xlsx>...; prints one JSON array, a member a file.
"""
import json
import sys

import openpyxl


def color(c):
    return c.rgb if c is not None and c.type == "rgb" else None


def cell_facts(cell, existing):
    return {
        "exists": (cell.row, cell.column) in existing,
        "v": cell.value,
        "t": cell.data_type,
        "styled": cell.has_style,
        "format": cell.number_format,
    }


def facts_of(path):
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    # Cells the file holds; reading a position below creates an empty one.
    existing = set(ws._cells.keys())
    pane = ws.sheet_view.pane
    facts = {
        "sheets": wb.sheetnames,
        "maxRow": ws.max_row,
        "maxColumn": ws.max_column,
        "rows": [
            [cell_facts(c, existing) for c in row]
            for row in ws.iter_rows(min_row=1, max_col=14)
        ],
        "header": [
            {
                "bold": bool(c.font.b),
                "fontColor": color(c.font.color),
                "fillType": c.fill.fill_type,
                "fillColor": color(c.fill.fgColor),
            }
            for c in next(ws.iter_rows(min_row=1, max_row=1, max_col=14))
        ],
        "widths": [
            [d.min, d.max, d.width]
            for d in sorted(ws.column_dimensions.values(), key=lambda d: d.min or 0)
            if d.customWidth
        ],
        "freeze": ws.freeze_panes,
        "pane": None
        if pane is None
        else {
            "xSplit": pane.xSplit,
            "ySplit": pane.ySplit,
            "topLeftCell": pane.topLeftCell,
            "activePane": pane.activePane,
            "state": pane.state,
        },
        "autoFilter": ws.auto_filter.ref,
    }
    return facts


if __name__ == "__main__":
    json.dump([facts_of(p) for p in sys.argv[1:]], sys.stdout, ensure_ascii=False)
