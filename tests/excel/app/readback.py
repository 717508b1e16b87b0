# Independent reader for the tests: dumps every sheet and non-empty cell of a
# workbook as read by openpyxl (.xlsx) or xlrd (.xls), one line each:
#   S <tab> sheet <tab> name
#   C <tab> sheet <tab> row <tab> col <tab> kind <tab> value <tab> formula
# sheet, row and col count from 0; kind is n (number), s (text), b (truth
# value), d (date serial), e (error text), - (formula without a stored result).
# Tabs, newlines and backslashes in texts are escaped as \t, \n, \\.
# Usage: /usr/bin/python3 readback.py FILE
import sys


def esc(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def out(*fields):
    sys.stdout.write("\t".join(str(f) for f in fields) + "\n")


def dump_xlsx(path):
    import datetime
    import openpyxl
    from openpyxl.utils.datetime import to_excel
    values = openpyxl.load_workbook(path, data_only=True)
    formulas = openpyxl.load_workbook(path, data_only=False)
    for si, (ws, wf) in enumerate(zip(values.worksheets, formulas.worksheets)):
        out("S", si, esc(ws.title))
        # The cell dictionary, not iter_rows: a far-off cell must not make
        # openpyxl walk every empty cell before it.
        for (r, c), cell in sorted(ws._cells.items()):
            if True:
                v = cell.value
                fc = wf._cells.get((r, c))
                f = fc.value if fc is not None else None
                formula = f[1:] if isinstance(f, str) and f.startswith("=") else ""
                if v is None:
                    if formula:
                        out("C", si, cell.row - 1, cell.column - 1, "-", "", esc(formula))
                    continue
                if isinstance(v, bool):
                    kind, text = "b", "1" if v else "0"
                elif isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
                    kind, text = "d", repr(float(to_excel(v)))
                elif isinstance(v, (int, float)):
                    kind, text = "n", repr(float(v))
                elif cell.data_type == "e":
                    kind, text = "e", esc(v)
                else:
                    kind, text = "s", esc(str(v))
                out("C", si, cell.row - 1, cell.column - 1, kind, text, esc(formula))


def dump_xls(path):
    import xlrd
    book = xlrd.open_workbook(path)
    for si in range(book.nsheets):
        sh = book.sheet_by_index(si)
        out("S", si, esc(sh.name))
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                t = sh.cell_type(r, c)
                v = sh.cell_value(r, c)
                if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                if t == xlrd.XL_CELL_TEXT:
                    kind, text = "s", esc(v)
                elif t == xlrd.XL_CELL_NUMBER:
                    kind, text = "n", repr(float(v))
                elif t == xlrd.XL_CELL_DATE:
                    kind, text = "d", repr(float(v))
                elif t == xlrd.XL_CELL_BOOLEAN:
                    kind, text = "b", "1" if v else "0"
                else:
                    kind, text = "e", xlrd.error_text_from_code.get(v, "#N/A")
                out("C", si, r, c, kind, text, "")


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        head = f.read(8)
    if head.startswith(b"PK"):
        dump_xlsx(path)
    else:
        dump_xls(path)


if __name__ == "__main__":
    main()
