#!/usr/bin/python3
"""Compares two flat OpenDocument spreadsheets that LibreOffice made from a
workbook before and after an update in place: everything must be equal
except the values of the cells A1:B<rows> of the sheet <sheet>, which the
update wrote (their comments and merges must stay; their XF is checked on
the records).  Automatic styles are compared by what they say, not by
their numbered names; new ones may come with the written cells.

usage: fods_compare.py before.fods after.fods sheet rows
Prints the first difference and exits 1, or exits 0."""
import sys
import xml.etree.ElementTree as ET

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "calcext": "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0",
}
T = "{%s}" % NS["table"]
VALUE_ATTRS = {
    "{%s}%s" % (NS[p], n)
    for p, n in [("office", "value"), ("office", "value-type"), ("calcext", "value-type"),
                 ("office", "string-value"), ("office", "date-value"), ("office", "boolean-value"),
                 ("office", "time-value"), ("office", "currency"), ("table", "formula")]
}


def canon(elem):
    return ET.tostring(elem, encoding="unicode")


def rows_of(table, sheet_is_written, rows_written):
    """Segments (first row, last row + 1, row text), written rows one by one
    with their written cells' values blanked."""
    segs = []
    r = 0
    for row in table.iter(T + "table-row"):
        count = int(row.get(T + "number-rows-repeated", "1"))
        if sheet_is_written and r < rows_written:
            for k in range(count):
                if r + k < rows_written:
                    segs.append((r + k, r + k + 1, blank_row(row)))
                else:
                    segs.append((r + k, r + count, plain_row(row)))
                    break
        else:
            segs.append((r, r + count, plain_row(row)))
        r += count
    merged = []
    for s in segs:
        if merged and merged[-1][2] == s[2] and merged[-1][1] == s[0] and s[0] >= rows_written:
            merged[-1] = (merged[-1][0], s[1], s[2])
        else:
            merged.append(s)
    return merged


def formula_only(cell):
    """A formula cell as its formula: LibreOffice may recalculate what it
    shows, and the written cells may be among its arguments."""
    if T + "formula" not in cell.attrib:
        return cell
    copy = ET.Element(cell.tag, {k: v for k, v in cell.attrib.items() if k not in VALUE_ATTRS or k == T + "formula"})
    for child in cell:
        if child.tag != "{%s}p" % NS["text"]:
            copy.append(child)
    return copy


def plain_row(row):
    r = ET.Element(row.tag, {k: v for k, v in row.attrib.items() if k != T + "number-rows-repeated"})
    for cell in row:
        r.append(formula_only(cell))
    return canon(r)


def blank_row(row):
    cells = []
    for cell in row:
        n = int(cell.get(T + "number-columns-repeated", "1"))
        for _ in range(n):
            cells.append(cell)
    out = []
    for c, cell in enumerate(cells):
        if c < 2:
            # Its value is new; its format is checked on the records (the XF
            # stays), since LibreOffice words one XF differently for a text
            # and a number.
            copy = ET.Element(cell.tag, {k: v for k, v in cell.attrib.items()
                                         if k not in VALUE_ATTRS and k not in (T + "number-columns-repeated", T + "style-name")})
            copy.set("written", "1")
            for child in cell:
                if child.tag != "{%s}p" % NS["text"]:
                    copy.append(child)
            out.append(canon(copy))
        else:
            copy = ET.Element(cell.tag, {k: v for k, v in cell.attrib.items() if k != T + "number-columns-repeated"})
            copy.text = cell.text
            for child in cell:
                copy.append(child)
            out.append(canon(formula_only(copy)))
    return row.get(T + "style-name", "") + "|" + "".join(out)


STYLE = "{urn:oasis:names:tc:opendocument:xmlns:style:1.0}"


def resolve_styles(doc):
    """Automatic style names are numbered in order of use: replace each
    reference by what the style says, so that numbering does not count."""
    styles = doc.find("office:automatic-styles", NS)
    if styles is None:
        return set()
    defs = {}
    for st in styles:
        name = st.get(STYLE + "name")
        body = ET.Element(st.tag, {k: v for k, v in st.attrib.items() if k != STYLE + "name"})
        for child in st:
            body.append(child)
        defs[name] = canon(body)
    for e in doc.iter():
        for attr in (T + "style-name", T + "default-cell-style-name"):
            if e.get(attr) in defs:
                e.set(attr, "{" + defs[e.get(attr)] + "}")
    doc.remove(styles)
    return set(defs.values())


def main():
    before_path, after_path, sheet, rows_written = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    docs = [ET.parse(p).getroot() for p in (before_path, after_path)]
    for d in docs:
        for meta in d.findall("office:meta", NS):
            d.remove(meta)
        # The visible area follows the used range, which the written cells may extend.
        for parent in d.iter():
            for item in list(parent):
                if item.get("{urn:oasis:names:tc:opendocument:xmlns:config:1.0}name", "").startswith("VisibleArea"):
                    parent.remove(item)
    # A chart keeps a copy of its source cells' values, which may be among
    # the written ones; its ranges and formatting are compared.
    for d in docs:
        for chart in d.iter("{urn:oasis:names:tc:opendocument:xmlns:chart:1.0}chart"):
            for local in chart.findall("table:table", NS):
                chart.remove(local)
        # ... and a preview picture drawn from them.
        draw = "{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}"
        for frame in d.iter(draw + "frame"):
            if frame.find(draw + "object") is not None:
                for image in frame.findall(draw + "image"):
                    frame.remove(image)
    defs = [resolve_styles(d) for d in docs]
    # New cells may bring new automatic styles; the old ones all stay.
    if not defs[0] <= defs[1]:
        print("automatic styles changed:", sorted(defs[0] - defs[1])[:3])
        return 1
    body = [d.find("office:body/office:spreadsheet", NS) for d in docs]
    tables = [b.findall("table:table", NS) for b in body]
    if [t.get(T + "name") for t in tables[0]] != [t.get(T + "name") for t in tables[1]]:
        print("sheets differ:", [t.get(T + "name") for t in tables[0]], [t.get(T + "name") for t in tables[1]])
        return 1
    for a, b in zip(*tables):
        written = a.get(T + "name") == sheet
        ra, rb = rows_of(a, written, rows_written), rows_of(b, written, rows_written)
        if ra != rb:
            for x, y in zip(ra, rb):
                if x != y:
                    print("sheet", a.get(T + "name"), "differs at rows", x[:2], y[:2])
                    print("before:", x[2][:600])
                    print("after: ", y[2][:600])
                    return 1
            print("sheet", a.get(T + "name"), "row count differs", len(ra), len(rb))
            return 1
        # Everything of the sheet but its rows: columns, shapes, named ranges, ...
        sa = [canon(e) for e in a if e.tag not in (T + "table-row", T + "table-rows", T + "table-row-group", T + "table-header-rows")]
        sb = [canon(e) for e in b if e.tag not in (T + "table-row", T + "table-rows", T + "table-row-group", T + "table-header-rows")]
        if sa != sb:
            print("sheet", a.get(T + "name"), "differs outside its rows")
            return 1
        body[0].remove(a)
        body[1].remove(b)
    if canon(docs[0]) != canon(docs[1]):
        print("documents differ outside their sheets (styles, names, settings)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
