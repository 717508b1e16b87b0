# Makes small workbooks for the tests with xlwt (.xls), openpyxl (.xlsx),
# python3-odf (.ods) or Python's csv module (.csv, the first sheet, UTF-8 with
# ";"), and reads workbooks back with xlrd, openpyxl, python3-odf or csv (every
# field a text), so that what
# our layer reads was written by someone else and what it writes is checked by
# someone else.  Run it with /usr/bin/python3 (the Debian packages live there).
#
#   books.py make OUT JSON   JSON: [{"name": ..., "cells": [[row, col, value], ...]}, ...]
#                            rows and columns from 0; a value is a number, a text,
#                            a truth value, or {"error": "#DIV/0!"}
#   books.py dump FILE       prints one line per sheet, "sheet<TAB>name", each followed
#                            by one line per non-empty cell, "row<TAB>col<TAB>value"
#                            (from 0), the value tagged by kind: "n:12" / "n:12.5",
#                            "s:text", "b:1", "e:#DIV/0!", "d:<date>"; an .xlsx formula
#                            cell as "f:=A1*2|<its cached value, tagged>" (nothing after
#                            the bar when the file holds no computed result)
import json
import sys

ERRORS = {"#NULL!": 0x00, "#DIV/0!": 0x07, "#VALUE!": 0x0F, "#REF!": 0x17,
          "#NAME?": 0x1D, "#NUM!": 0x24, "#N/A": 0x2A}


def make(out, sheets):
    if out.lower().endswith(".ods"):
        return make_ods(out, sheets)
    if out.lower().endswith(".csv"):
        return make_csv(out, sheets)
    if out.lower().endswith(".xlsx"):
        import openpyxl
        wb = openpyxl.Workbook()
        wb.remove(wb.active)
        for sheet in sheets:
            ws = wb.create_sheet(sheet["name"])
            for r, c, v in sheet["cells"]:
                cell = ws.cell(row=r + 1, column=c + 1)
                if isinstance(v, dict):
                    cell.value = v["error"]
                    cell.data_type = "e"
                else:
                    cell.value = v
        wb.save(out)
    else:
        import xlwt
        wb = xlwt.Workbook(encoding="utf-8")
        for sheet in sheets:
            ws = wb.add_sheet(sheet["name"])
            for r, c, v in sheet["cells"]:
                if isinstance(v, dict):
                    ws.row(r).insert_cell(c, _ErrorCell(r, c, ERRORS[v["error"]]))
                else:
                    ws.write(r, c, v)
        wb.save(out)


def make_ods(out, sheets):
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.table import Table, TableRow, TableCell
    from odf.text import P
    from odf import teletype
    doc = OpenDocumentSpreadsheet()
    for sheet in sheets:
        table = Table(name=sheet["name"])
        cells = {(r, c): v for r, c, v in sheet["cells"]}
        rows = max([r for r, c in cells] + [-1]) + 1
        for r in range(rows):
            row = TableRow()
            cols = max([c for rr, c in cells if rr == r] + [-1]) + 1
            for c in range(cols):
                v = cells.get((r, c))
                if v is None:
                    row.addElement(TableCell())
                    continue
                if isinstance(v, bool):
                    cell = TableCell(valuetype="boolean", booleanvalue="true" if v else "false")
                    text = "TRUE" if v else "FALSE"
                elif isinstance(v, (int, float)):
                    cell = TableCell(valuetype="float", value=repr(v))
                    text = repr(v)
                elif isinstance(v, dict):
                    # python3-odf has no error cells: a formula giving the error.
                    cell = TableCell(valuetype="string", stringvalue="", formula="of:=1/0")
                    text = v["error"]
                else:
                    cell = TableCell(valuetype="string")
                    text = v
                p = P()
                teletype.addTextToElement(p, text)
                cell.addElement(p)
                row.addElement(cell)
            table.addElement(row)
        doc.spreadsheet.addElement(table)
    doc.save(out)


def make_csv(out, sheets):
    import csv
    cells = {(r, c): v for r, c, v in sheets[0]["cells"]}
    rows = max([r for r, c in cells] + [-1]) + 1
    with open(out, "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f, delimiter=";", lineterminator="\r\n")
        for r in range(rows):
            cols = max([c for rr, c in cells if rr == r] + [-1]) + 1
            row = []
            for c in range(cols):
                v = cells.get((r, c))
                if v is None:
                    v = ""
                elif isinstance(v, bool):
                    v = "TRUE" if v else "FALSE"
                elif isinstance(v, dict):
                    v = v["error"]
                row.append(str(v))
            w.writerow(row)


def dump_ods(path):
    from odf.opendocument import load
    from odf.table import Table, TableRow
    from odf.namespaces import OFFICENS, TABLENS
    from odf import teletype
    result = []
    for table in load(path).spreadsheet.getElementsByType(Table):
        cells = []
        r = 0
        for row in table.getElementsByType(TableRow):
            rows = int(row.attributes.get((TABLENS, "number-rows-repeated"), 1))
            c = 0
            for cell in row.childNodes:
                if cell.qname[1] not in ("table-cell", "covered-table-cell"):
                    continue
                cols = int(cell.attributes.get((TABLENS, "number-columns-repeated"), 1))
                kind = cell.attributes.get((OFFICENS, "value-type"))
                if kind:
                    if kind in ("float", "percentage", "currency"):
                        v = float(cell.attributes.get((OFFICENS, "value")))
                    elif kind == "boolean":
                        v = cell.attributes.get((OFFICENS, "boolean-value")) == "true"
                    elif kind in ("date", "time"):
                        v = {"date": cell.attributes.get((OFFICENS, kind + "-value"))}
                    else:
                        v = "\n".join(teletype.extractText(p) for p in cell.childNodes if p.qname[1] == "p")
                    for dr in range(min(rows, 1000)):
                        for dc in range(min(cols, 1000)):
                            cells.append([r + dr, c + dc, v])
                c += cols
            r += rows
        result.append({"name": table.getAttribute("name"), "cells": cells})
    return result


def dump_csv(path):
    import csv
    import os
    cells = []
    raw = open(path, "rb").read()
    try:
        text = raw.decode("utf-8-sig")
    except UnicodeDecodeError:
        text = raw.decode("cp1251")
    import io
    with io.StringIO(text, newline="") as f:
        for r, row in enumerate(csv.reader(f, delimiter=";")):
            for c, v in enumerate(row):
                if v != "":
                    cells.append([r, c, v])
    return [{"name": os.path.splitext(os.path.basename(path))[0], "cells": cells}]


class _ErrorCell(object):
    """A BOOLERR record holding an error code; xlwt has no public way to write one."""

    def __init__(self, rowx, colx, code):
        self.rowx, self.colx, self.code = rowx, colx, code

    def get_biff_data(self):
        import struct
        return struct.pack("<HHHHHBB", 0x0205, 8, self.rowx, self.colx, 0x0F, self.code, 1)


def dump(path):
    result = []
    if path.lower().endswith(".ods"):
        result = dump_ods(path)
    elif path.lower().endswith(".csv"):
        result = dump_csv(path)
    elif path.lower().endswith(".xlsx"):
        import openpyxl
        values = openpyxl.load_workbook(path, data_only=True)
        formulas = openpyxl.load_workbook(path)
        for ws, wsf in zip(values.worksheets, formulas.worksheets):
            cells = []
            for row in wsf.iter_rows():
                for fcell in row:
                    cell = ws.cell(row=fcell.row, column=fcell.column)
                    v = cell.value
                    if fcell.data_type == "f":
                        v = {"formula": fcell.value, "cached": None if v is None else tagged(
                            {"error": v} if cell.data_type == "e" else v)}
                    elif v is None:
                        continue
                    elif cell.data_type == "e":
                        v = {"error": v}
                    elif hasattr(v, "isoformat"):
                        v = {"date": v.isoformat()}
                    cells.append([cell.row - 1, cell.column - 1, v])
            result.append({"name": ws.title, "cells": cells})
    else:
        import xlrd
        wb = xlrd.open_workbook(path)
        for ws in wb.sheets():
            cells = []
            for r in range(ws.nrows):
                for c in range(ws.ncols):
                    cell = ws.cell(r, c)
                    if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                        continue
                    v = cell.value
                    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
                        v = bool(v)
                    elif cell.ctype == xlrd.XL_CELL_ERROR:
                        v = {"error": xlrd.error_text_from_code.get(v, v)}
                    elif cell.ctype == xlrd.XL_CELL_DATE:
                        v = {"date": v}
                    cells.append([r, c, v])
            result.append({"name": ws.name, "cells": cells})
    out = []
    for sheet in result:
        out.append("sheet\t" + sheet["name"])
        for r, c, v in sheet["cells"]:
            out.append("%d\t%d\t%s" % (r, c, tagged(v)))
    sys.stdout.write("\n".join(out) + "\n")


def tagged(v):
    if isinstance(v, bool):
        return "b:%d" % v
    if isinstance(v, (int, float)):
        return "n:%d" % v if float(v).is_integer() and abs(v) < 1e15 else "n:%r" % v
    if isinstance(v, dict):
        if "formula" in v:
            return "f:%s|%s" % (v["formula"], v["cached"] or "")
        return "e:" + v["error"] if "error" in v else "d:%s" % v["date"]
    return "s:" + v.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], json.loads(sys.argv[3]))
    elif sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        sys.exit("usage: books.py make OUT JSON | dump FILE")
