# Reference timings for bench/xlsx_bench.cpp: openpyxl reading the 5000-row
# column and writing 100,000 rows of two text cells, the same work as there.
#
# Usage: /usr/bin/python3 bench/xlsx_python_reference.py
import os
import tempfile
import time

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))


def best_of(n, fn):
    best = None
    for _ in range(n):
        t = time.perf_counter()
        fn()
        d = time.perf_counter() - t
        best = d if best is None or d < best else best
    return best


def read_column(path, read_only):
    book = openpyxl.load_workbook(path, read_only=read_only)
    sheet = book.worksheets[0]
    total = sum(row[0].value for row in sheet.iter_rows(min_row=1, max_row=5000, max_col=1))
    book.close()
    return total


def write_rows(path):
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Результат")
    for r in range(100000):
        ws.append(["8916%d" % (1000000 + r), "Абонент номер %d" % r])
    wb.save(path)


for name in ("column5000_lo.xlsx", "column5000_openpyxl.xlsx"):
    path = os.path.join(HERE, "..", "tests", "fixtures", name)
    for ro in (False, True):
        print("openpyxl read %-26s read_only=%-5s %8.1f ms"
              % (name, ro, 1000 * best_of(5, lambda: read_column(path, ro))))

with tempfile.TemporaryDirectory() as d:
    out = os.path.join(d, "rows.xlsx")
    print("openpyxl write 100000 rows x 2 text (write_only) %8.1f ms" % (1000 * best_of(3, lambda: write_rows(out))))
