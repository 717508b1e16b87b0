# Reference timings for bench/xls_bench.cpp: xlrd reading the 5000-row column
# and xlwt writing 100,000 rows of two text cells, the same work as there.
#
# Usage: /usr/bin/python3 bench/xls_python_reference.py
import os
import tempfile
import time

import xlrd
import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))


def best_of(n, fn):
    best = None
    for _ in range(n):
        t = time.perf_counter()
        fn()
        d = time.perf_counter() - t
        best = d if best is None or d < best else best
    return best


def read_column(path):
    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_index(0)
    return sum(sheet.cell_value(r, 0) for r in range(5000))


def write_rows(path):
    wb = xlwt.Workbook(encoding="utf-8")
    sheets = [wb.add_sheet("Результат"), wb.add_sheet("Результат 2")]
    for r in range(100000):
        ws = sheets[r // 65536]
        ws.write(r % 65536, 0, "8916%d" % (1000000 + r))
        ws.write(r % 65536, 1, "Абонент номер %d" % r)
    wb.save(path)


for name in ("column5000_lo.xls", "column5000_xlwt.xls"):
    path = os.path.join(HERE, "..", "tests", "fixtures", name)
    print("xlrd read %-22s %8.1f ms" % (name, 1000 * best_of(5, lambda: read_column(path))))

with tempfile.TemporaryDirectory() as d:
    out = os.path.join(d, "rows.xls")
    print("xlwt write 100000 rows x 2 text (2 sheets) %8.1f ms" % (1000 * best_of(3, lambda: write_rows(out))))
