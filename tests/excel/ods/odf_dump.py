# Prints what python3-odf reads from an .ods file, one line per non-empty
# cell: sheet name, row and column (from 1), value type and value, tab
# separated.  Repeated rows and cells are expanded.  Usage:
#   /usr/bin/python3 odf_dump.py FILE
import sys

from odf.opendocument import load
from odf.table import Table, TableRow, TableCell, CoveredTableCell
from odf.namespaces import OFFICENS, TABLENS


def text_of(cell):
    paragraphs = []
    for p in cell.childNodes:
        if p.qname[1] == 'p':
            paragraphs.append(plain(p))
    return '\n'.join(paragraphs)


def plain(node):
    out = ''
    for n in node.childNodes:
        if n.nodeType == n.TEXT_NODE:
            out += n.data
        elif n.qname[1] == 's':
            out += ' ' * int(n.attributes.get(('urn:oasis:names:tc:opendocument:xmlns:text:1.0', 'c'), 1))
        elif n.qname[1] == 'tab':
            out += '\t'
        elif n.qname[1] == 'line-break':
            out += '\n'
        else:
            out += plain(n)
    return out


doc = load(sys.argv[1])
for table in doc.spreadsheet.getElementsByType(Table):
    name = table.getAttribute('name')
    r = 0
    for row in table.getElementsByType(TableRow):
        rows = int(row.attributes.get((TABLENS, 'number-rows-repeated'), 1))
        c = 0
        for cell in row.childNodes:
            if cell.qname[1] not in ('table-cell', 'covered-table-cell'):
                continue
            cols = int(cell.attributes.get((TABLENS, 'number-columns-repeated'), 1))
            kind = cell.attributes.get((OFFICENS, 'value-type'))
            if kind:
                if kind in ('float', 'percentage', 'currency'):
                    value = cell.attributes.get((OFFICENS, 'value'))
                elif kind == 'date':
                    value = cell.attributes.get((OFFICENS, 'date-value'))
                elif kind == 'boolean':
                    value = cell.attributes.get((OFFICENS, 'boolean-value'))
                else:
                    value = text_of(cell)
                for dr in range(min(rows, 5)):
                    for dc in range(min(cols, 5)):
                        print('%s\t%d\t%d\t%s\t%s' % (name, r + dr + 1, c + dc + 1, kind,
                                                      value.replace('\n', '\\n').replace('\t', '\\t')))
            c += cols
        r += rows
