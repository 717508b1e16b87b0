"""Prints every row of a workbook's first sheet, one line per row, cells
separated by tabs, each cell as kind:value (kind "text", "number", "empty" or
the reader's own).  .xls is read with xlrd, .xlsx with openpyxl: readers that
share no code with the program."""
import sys


def xls_rows(path):
    import xlrd
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    kinds = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_EMPTY: "empty",
             xlrd.XL_CELL_BLANK: "empty"}
    for r in range(sheet.nrows):
        yield [f"{kinds.get(c.ctype, c.ctype)}:{c.value}" for c in sheet.row(r)]


def xlsx_rows(path):
    import openpyxl
    sheet = openpyxl.load_workbook(path).worksheets[0]
    for row in sheet.iter_rows(values_only=True):
        out = []
        for v in row:
            if v is None:
                out.append("empty:")
            elif isinstance(v, str):
                out.append(f"text:{v}")
            else:
                out.append(f"number:{v}")
        yield out


path = sys.argv[1]
rows = xlsx_rows(path) if path.lower().endswith(".xlsx") else xls_rows(path)
for row in rows:
    print("\t".join(row))
