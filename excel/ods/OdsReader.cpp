// Reads .ods workbooks: content.xml streamed through libxml2's SAX2 parser
// straight from the zip, one handler per element (table, row, cell,
// paragraph), so memory follows the cells held, never the repeat counts.

#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include "FormatUtil.h"
#include "Ods.h"
#include "OdsElements.h"
#include "ZipPackage.h"

namespace xl::ods {
namespace {

bool IsSpreadsheetMimetype(std::string_view type)
{
    return type == kMimetype || type == "application/vnd.oasis.opendocument.spreadsheet-template";
}

// A repeat count: at least 1; a count beyond any sheet is held to the sheet,
// so that arithmetic on it cannot overflow.
std::int64_t RepeatCount(std::string_view value)
{
    std::uint64_t n = 0;
    auto r = std::from_chars(value.data(), value.data() + value.size(), n);
    if (r.ec == std::errc::result_out_of_range) return kMaxRows;
    if (r.ec != std::errc() || r.ptr != value.data() + value.size() || n == 0) return 1;
    return std::int64_t(std::min<std::uint64_t>(n, kMaxRows));
}

bool ParseNumber(std::string_view s, double& out)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '+')) s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The value of a cell from its type attributes and its paragraphs' text.
Value CellValue(const CellAttributes& a, std::string&& text)
{
    double v = 0;
    // LibreOffice marks a formula's error result only in its own namespace;
    // other writers leave the error's text as the formula's string result.
    if (a.calcType == "error" || (a.hasFormula && a.valueType == "string" && IsErrorText(text))) {
        const std::uint8_t code = ErrorCodeOf(text);
        return Value::ErrorCode(code, std::move(text));
    }
    const std::string& type = a.valueType;
    if (type == "float" || type == "percentage" || type == "currency") {
        if (ParseNumber(a.value, v)) return Value::Number(v);
    } else if (type == "date") {
        if (ParseIsoDateTime(a.dateValue, v)) return Value::Date(v);
    } else if (type == "time") {
        if (ParseIsoDuration(a.timeValue, v)) return Value::Date(v);
    } else if (type == "boolean") {
        if (a.booleanValue == "true" || a.booleanValue == "1") return Value::Bool(true);
        if (a.booleanValue == "false" || a.booleanValue == "0") return Value::Bool(false);
    } else if (type == "string" && a.hasStringValue) {
        return a.stringValue.empty() ? Value{} : Value::Text(a.stringValue);
    }
    // A typed value that cannot be read shows what the file displays; so
    // does a cell with text but no type.
    return text.empty() ? Value{} : Value::Text(std::move(text));
}

std::string DateFormatFor(double serial)
{
    if (serial >= 0 && serial < 1) return "HH:MM:SS";
    return serial == double(std::int64_t(serial)) ? "YYYY-MM-DD" : "YYYY-MM-DD HH:MM:SS";
}

// The content.xml reader: tables, rows, cells and paragraphs.
class ContentReader : public zip::SaxPart {
public:
    explicit ContentReader(Workbook& wb) : wb_(wb) {}

private:
    void Start(const xmlChar* local, const xmlChar* uri, int nAttrs, const xmlChar** attrs) override
    {
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return;
        }
        const Namespace ns = NamespaceOf(uri);
        if (tableDepth_ == 0) {
            if (ns == Namespace::Office && Is(local, "spreadsheet")) inSpreadsheet_ = true;
            else if (inSpreadsheet_ && ns == Namespace::Table && Is(local, "table")) StartTable(nAttrs, attrs);
            return;
        }
        if (inCell_) {
            StartInCell(ns, local, nAttrs, attrs);
            return;
        }
        if (ns != Namespace::Table) {
            skipDepth_ = 1;   // shapes, forms, anything not rows and cells
            return;
        }
        if (Is(local, "table-row")) StartRow(nAttrs, attrs);
        else if (Is(local, "table-cell") || Is(local, "covered-table-cell")) StartCell(nAttrs, attrs);
        else if (Is(local, "table")) skipDepth_ = 1;   // a table inside a cell is no sheet
        else if (!IsRowGroup(local)) skipDepth_ = 1;   // columns, named ranges, ...
    }

    void End(const xmlChar* local, const xmlChar* uri) override
    {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return;
        }
        if (tableDepth_ == 0) {
            if (NamespaceOf(uri) == Namespace::Office && Is(local, "spreadsheet")) inSpreadsheet_ = false;
            return;
        }
        const Namespace ns = NamespaceOf(uri);
        if (inCell_) {
            if (ns == Namespace::Table && (Is(local, "table-cell") || Is(local, "covered-table-cell"))) EndCell();
            else EndInCell(ns, local);
            return;
        }
        if (ns != Namespace::Table) return;
        if (Is(local, "table-row")) EndRow();
        else if (Is(local, "table")) EndTable();
    }

    void Text(const char* text, std::size_t len) override
    {
        // Character data counts as written: LibreOffice keeps spaces, tabs
        // and line feeds of a cell's paragraph as they stand.
        if (skipDepth_ > 0 || !inCell_ || paragraphDepth_ == 0) return;
        if (text_.size() + len > kMaxCellTextBytes) {
            overlong_ = true;
            return;
        }
        text_.append(text, len);
    }

    // ------------------------------------------------------------ table --

    void StartTable(int nAttrs, const xmlChar** attrs)
    {
        tableDepth_ = 1;
        if (wb_.sheets.size() >= zip::kMaxEntries) throw Error(ErrorKind::TooLarge, "the .ods workbook holds too many tables");
        Sheet sheet;
        ForAttributes(nAttrs, attrs, [&](Namespace ns, const char* name, std::string_view value) {
            if (ns == Namespace::Table && std::strcmp(name, "name") == 0) sheet.name = value;
        });
        wb_.sheets.push_back(std::move(sheet));
        row_ = 0;
    }

    void EndTable() { tableDepth_ = 0; }

    // -------------------------------------------------------------- row --

    void StartRow(int nAttrs, const xmlChar** attrs)
    {
        rowRepeat_ = 1;
        ForAttributes(nAttrs, attrs, [&](Namespace ns, const char* name, std::string_view value) {
            if (ns == Namespace::Table && std::strcmp(name, "number-rows-repeated") == 0) rowRepeat_ = RepeatCount(value);
        });
        col_ = 0;
        rowCells_.clear();
    }

    void EndRow()
    {
        // A repeated row repeats its cells; a repeated blank row is only a
        // step down the sheet.
        std::int64_t rows = std::min<std::int64_t>(rowRepeat_, std::max<std::int64_t>(0, kMaxRows - row_));
        if (!rowCells_.empty() && rows > 0) {
            if (std::uint64_t(rowCells_.size()) * std::uint64_t(rows) > zip::kMaxCells - cells_)
                throw Error(ErrorKind::TooLarge, "the .ods workbook holds more cells than can be loaded");
            cells_ += rowCells_.size() * std::size_t(rows);
            auto& cells = wb_.sheets.back().cells;
            for (std::int64_t r = row_; r < row_ + rows; ++r)
                for (const auto& [col, cell] : rowCells_)
                    cells.insert_or_assign(cells.end(), {std::int32_t(r), col}, cell);
        }
        row_ += rowRepeat_;
    }

    // ------------------------------------------------------------- cell --

    void StartCell(int nAttrs, const xmlChar** attrs)
    {
        inCell_ = true;
        cell_ = CellAttributes{};
        ReadCellAttributes(nAttrs, attrs, cell_);
        text_.clear();
        paragraphs_ = 0;
        paragraphDepth_ = 0;
    }

    void EndCell()
    {
        inCell_ = false;
        if (overlong_) throw Error(ErrorKind::TooLarge, "a cell of the .ods workbook holds more text than a cell can");
        std::int64_t repeat = std::min<std::int64_t>(cell_.repeat, std::max<std::int64_t>(0, kMaxCols - col_));
        Value value = CellValue(cell_, std::move(text_));
        text_.clear();
        if (value.kind != ValueKind::Empty && repeat > 0 && row_ < kMaxRows) {
            if (std::uint64_t(rowCells_.size() + std::size_t(repeat)) > zip::kMaxCells)
                throw Error(ErrorKind::TooLarge, "the .ods workbook holds more cells than can be loaded");
            Cell cell;
            if (value.kind == ValueKind::Date) cell.numFormat = DateFormatFor(value.number);
            cell.value = std::move(value);
            for (std::int64_t c = col_; c < col_ + repeat; ++c) rowCells_.emplace_back(std::int32_t(c), cell);
        }
        col_ += cell_.repeat;
    }

    // -------------------------------------------------------- paragraph --

    void StartInCell(Namespace ns, const xmlChar* local, int nAttrs, const xmlChar** attrs)
    {
        if (ns == Namespace::Text) {
            if (paragraphDepth_ == 0 && (Is(local, "p") || Is(local, "h"))) {
                if (paragraphs_++ > 0) text_ += '\n';
                paragraphDepth_ = 1;
                return;
            }
            if (paragraphDepth_ > 0) {
                ++paragraphDepth_;   // left again at the element's end
                if (Is(local, "s")) {
                    std::int64_t n = 1;
                    ForAttributes(nAttrs, attrs, [&](Namespace attrNs, const char* name, std::string_view value) {
                        if (attrNs == Namespace::Text && std::strcmp(name, "c") == 0) n = RepeatCount(value);
                    });
                    // Held to the most a cell can show, against a hostile count.
                    if (text_.size() > kMaxCellTextBytes)
                        throw Error(ErrorKind::TooLarge, "a cell of the .ods workbook holds more text than a cell can");
                    text_.append(std::size_t(std::min<std::int64_t>(n, kMaxCellText)), ' ');
                } else if (Is(local, "tab")) {
                    text_ += '\t';
                } else if (Is(local, "line-break")) {
                    text_ += '\n';
                } else if (Is(local, "note") || Is(local, "ruby-text")) {
                    --paragraphDepth_;
                    skipDepth_ = 1;
                }   // spans, links, fields: their text counts
                return;
            }
        }
        // Comments, pictures and anything else inside a cell are not its text.
        skipDepth_ = 1;
    }

    void EndInCell(Namespace ns, const xmlChar*)
    {
        if (ns == Namespace::Text && paragraphDepth_ > 0) --paragraphDepth_;
    }

    Workbook& wb_;
    bool inSpreadsheet_ = false, inCell_ = false, overlong_ = false;
    int tableDepth_ = 0, skipDepth_ = 0, paragraphDepth_ = 0, paragraphs_ = 0;
    std::int64_t row_ = 0, col_ = 0, rowRepeat_ = 1;
    std::size_t cells_ = 0;
    CellAttributes cell_;
    std::string text_;
    std::vector<std::pair<std::int32_t, Cell>> rowCells_;
};

}  // namespace

Namespace NamespaceOf(const xmlChar* uri)
{
    if (!uri) return Namespace::Other;
    const char* u = reinterpret_cast<const char*>(uri);
    static constexpr std::string_view kPrefix = "urn:oasis:names:tc:opendocument:xmlns:";
    if (std::strncmp(u, kPrefix.data(), kPrefix.size()) == 0) {
        const char* rest = u + kPrefix.size();
        if (std::strcmp(rest, "table:1.0") == 0) return Namespace::Table;
        if (std::strcmp(rest, "text:1.0") == 0) return Namespace::Text;
        if (std::strcmp(rest, "office:1.0") == 0) return Namespace::Office;
        return Namespace::Other;
    }
    if (std::strcmp(u, kCalcextNamespace) == 0) return Namespace::Calcext;
    return Namespace::Other;
}

bool IsRowGroup(const xmlChar* local)
{
    const char* n = reinterpret_cast<const char*>(local);
    return std::strcmp(n, "table-row-group") == 0 || std::strcmp(n, "table-header-rows") == 0 ||
           std::strcmp(n, "table-rows") == 0;
}

void ReadCellAttributes(int nAttrs, const xmlChar** attrs, CellAttributes& a)
{
    ForAttributes(nAttrs, attrs, [&](Namespace ns, const char* name, std::string_view value) {
        if (ns == Namespace::Office) {
            if (std::strcmp(name, "value-type") == 0) a.valueType = value;
            else if (std::strcmp(name, "value") == 0) a.value = value;
            else if (std::strcmp(name, "date-value") == 0) a.dateValue = value;
            else if (std::strcmp(name, "time-value") == 0) a.timeValue = value;
            else if (std::strcmp(name, "boolean-value") == 0) a.booleanValue = value;
            else if (std::strcmp(name, "string-value") == 0) {
                a.stringValue = value;
                a.hasStringValue = true;
            }
        } else if (ns == Namespace::Table) {
            if (std::strcmp(name, "number-columns-repeated") == 0) a.repeat = RepeatCount(value);
            else if (std::strcmp(name, "formula") == 0) a.hasFormula = true;
        } else if (ns == Namespace::Calcext) {
            if (std::strcmp(name, "value-type") == 0) a.calcType = value;
        }
    });
}

bool LooksLikeOds(std::string_view bytes)
{
    if (bytes.size() < 4 || bytes.substr(0, 2) != "PK") return false;
    try {
        zip::Package package(bytes, ".ods");
        zip_int64_t mimetype = package.Find("mimetype");
        if (mimetype < 0) return package.Find("content.xml") >= 0;
        // The mimetype entry is a few dozen bytes; a larger one is no ODF's.
        std::string type;
        zip::Package::Entry entry(package, mimetype, "mimetype");
        char buffer[128];
        while (std::size_t n = entry.Read(buffer, sizeof buffer)) {
            type.append(buffer, n);
            if (type.size() > 256) return false;
        }
        return IsSpreadsheetMimetype(type);
    } catch (const Error&) {
        return false;
    }
}

Workbook Read(std::string_view bytes, Original* original)
{
    zip::QuietXml quiet;
    zip::Package package(bytes, ".ods");
    zip_int64_t content = package.Find("content.xml");
    if (content < 0) throw Error(ErrorKind::Damaged, "the .ods archive holds no content.xml");
    Workbook wb;
    ContentReader(wb).Run(package, content, "content.xml");
    if (wb.sheets.empty()) throw Error(ErrorKind::NotAWorkbook, "the .ods document holds no table");
    if (original) {
        original->bytes.assign(bytes.data(), bytes.size());
        original->read = wb;
    }
    return wb;
}

}  // namespace xl::ods
