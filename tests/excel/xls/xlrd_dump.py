# Dumps an .xls workbook as xlrd (an independent reader) sees it, one line
# per sheet and per non-empty cell, tab-separated, so that a C++ test can
# compare it with what it wrote:
#   S <name>
#   C <row> <col> <kind> <value>     kind: text number date bool error
# Text has backslash, tab and newline escaped; numbers use repr().
#
# Usage: /usr/bin/python3 xlrd_dump.py FILE.xls
import sys

import xlrd

KINDS = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_DATE: "date",
         xlrd.XL_CELL_BOOLEAN: "bool", xlrd.XL_CELL_ERROR: "error"}


def esc(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def main():
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True, ragged_rows=True)
    out = []
    for sheet in book.sheets():
        out.append("S\t" + esc(sheet.name))
        for r in range(sheet.nrows):
            for c in range(sheet.row_len(r)):
                cell = sheet.cell(r, c)
                kind = KINDS.get(cell.ctype)
                if kind is None:
                    continue
                if kind == "text":
                    value = esc(cell.value)
                elif kind == "error":
                    value = xlrd.error_text_from_code.get(cell.value, "?")
                elif kind == "bool":
                    value = str(int(cell.value))
                else:
                    value = repr(float(cell.value))
                out.append("C\t%d\t%d\t%s\t%s" % (r, c, kind, value))
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


main()
