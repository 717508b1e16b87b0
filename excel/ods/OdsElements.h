#pragma once
// The element layer shared by the .ods reader, writer and patcher: the
// namespaces, a cell's value attributes, and one function per element the
// writer emits.  Internal to excel/ods and its tests.

#include <libxml/parser.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Workbook.h"

namespace xl::ods {

inline constexpr std::string_view kMimetype = "application/vnd.oasis.opendocument.spreadsheet";
inline constexpr const char* kCalcextNamespace = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
// Spaces one text:s may stand for: the most characters a cell shows.
inline constexpr std::int64_t kMaxCellText = 32767;
// A cell's text beyond this is a hostile file, not a spreadsheet.
inline constexpr std::size_t kMaxCellTextBytes = 16u << 20;

enum class Namespace { Other, Office, Table, Text, Calcext };
Namespace NamespaceOf(const xmlChar* uri);

// Each libxml2 attribute is five pointers: local name, prefix, URI, value
// begin, value end.  f(namespace, localName, value).
template <class F>
void ForAttributes(int count, const xmlChar** attrs, F&& f)
{
    for (int i = 0; i < count; ++i, attrs += 5) {
        const char* begin = reinterpret_cast<const char*>(attrs[3]);
        const char* end = reinterpret_cast<const char*>(attrs[4]);
        f(NamespaceOf(attrs[2]), reinterpret_cast<const char*>(attrs[0]),
          std::string_view(begin, std::size_t(end - begin)));
    }
}

// table:table-row-group, table:table-header-rows, table:table-rows: rows
// inside them are rows of the table.
bool IsRowGroup(const xmlChar* local);

// What a table:table-cell (or covered cell) says about its value.
struct CellAttributes {
    std::string valueType;      // office:value-type
    std::string calcType;       // calcext:value-type ("error" for an error result)
    std::string value, dateValue, timeValue, booleanValue, stringValue;
    bool hasStringValue = false;
    bool hasFormula = false;    // table:formula
    std::int64_t repeat = 1;    // table:number-columns-repeated, held to the sheet
};
void ReadCellAttributes(int nAttrs, const xmlChar** attrs, CellAttributes& a);

// ------------------------------------------------------------- writing --

// Text escaped for XML character data or an attribute value.
std::string Escape(std::string_view text);

// The rest of a cell element after its own attributes: the value's
// attributes, then "/>" for an empty value, else ">", the paragraphs and the
// end tag </element>:  ' office:value-type="float" office:value="42"
// calcext:value-type="float"><text:p>42</text:p></table:table-cell>'.
// Runs of spaces and tabs become text:s and text:tab, and a line feed a new
// paragraph, so that the text reads back as written.  calcext: whether to
// add LibreOffice's own value type (the file declares its namespace).
// inner is put first inside the element (a kept annotation).
void AppendCellBody(std::string& out, const Value& value, std::string_view element = "table:table-cell",
                    bool calcext = true, std::string_view inner = {});

// One <table:table-cell> for a cell (an empty one for nullptr), repeated.
void WriteCell(std::string& out, const Cell* cell, std::int64_t repeat);
// One <table:table-row> of the cells of one row, by column; gaps are blank cells.
void WriteRow(std::string& out, const std::vector<std::pair<std::int32_t, const Cell*>>& cells);
// A run of blank rows.
void WriteBlankRows(std::string& out, std::int64_t rows);
// One <table:table> for a sheet.
void WriteTable(std::string& out, const Sheet& sheet);
// The whole content.xml and styles.xml of a new file.
std::string ContentXml(const Workbook& wb);
std::string StylesXml();
std::string ManifestXml();

// ------------------------------------------------------------ patching --

// Cells to write, by (row, column) from 0; an empty value empties the cell.
using CellChanges = std::map<std::pair<std::int32_t, std::int32_t>, Value>;

// content.xml with the cells written into its first table, everything else
// kept byte for byte; false when the text is not one we can patch safely
// (unexpected namespace prefixes, no table, malformed tags).
bool PatchFirstTable(std::string_view xml, const CellChanges& changes, std::string& out);

}  // namespace xl::ods
