// Writes new .ods files: the four parts LibreOffice needs to open a
// spreadsheet without asking to repair it, zipped with libzip.  Each XML
// element the file holds is written by its own function, in file order.

#include <charconv>
#include <cmath>
#include <vector>

#include "AtomicFile.h"
#include "FormatUtil.h"
#include "Ods.h"
#include "OdsElements.h"
#include "ZipPackage.h"

namespace xl::ods {
namespace {

constexpr const char* kNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\""
    " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\""
    " office:version=\"1.2\"";

// Cell styles of a new file: dates, date-times and times show as such.
constexpr const char* kDateStyle = "ce1";
constexpr const char* kDateTimeStyle = "ce2";
constexpr const char* kTimeStyle = "ce3";

void AppendNumber(std::string& out, double v)
{
    if (!std::isfinite(v)) v = 0;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendInt(std::string& out, std::int64_t v)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// A date serial as ISO 8601 ("2024-03-15" or "2024-03-15T10:30:00").
std::string IsoDate(double serial)
{
    long long whole = (long long)std::floor(serial);
    long long seconds = std::llround((serial - double(whole)) * 86400.0);
    if (seconds >= 86400) {
        ++whole;
        seconds -= 86400;
    }
    // Civil date from days since 1970-01-01.
    long long z = whole - 25569 + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = (long long)yoe + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", y, m, d);
    if (seconds != 0)
        n += std::snprintf(buf + n, sizeof buf - std::size_t(n), "T%02lld:%02lld:%02lld", seconds / 3600,
                           seconds / 60 % 60, seconds % 60);
    return std::string(buf, std::size_t(n));
}

std::string IsoDuration(double days)
{
    long long seconds = std::llround(days * 86400.0);
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "PT%02lldH%02lldM%02lldS", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return std::string(buf, std::size_t(n));
}

// A paragraph's text with the spaces, tabs and line feeds that XML would
// collapse written as elements; a line feed starts a new paragraph, as
// LibreOffice writes a cell of several lines.
void AppendParagraphs(std::string& out, std::string_view text)
{
    out += "<text:p>";
    bool atStart = true;
    for (std::size_t i = 0; i < text.size();) {
        char ch = text[i];
        if (ch == ' ') {
            std::size_t run = 1;
            while (i + run < text.size() && text[i + run] == ' ') ++run;
            std::size_t literal = atStart ? 0 : 1;   // one space between words stays a space
            if (literal) out += ' ';
            if (run > literal) {
                out += "<text:s";
                if (run - literal > 1) {
                    out += " text:c=\"";
                    AppendInt(out, std::int64_t(run - literal));
                    out += '"';
                }
                out += "/>";
            }
            i += run;
            atStart = false;
            continue;
        }
        if (ch == '\t') {
            out += "<text:tab/>";
        } else if (ch == '\n' || ch == '\r') {
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "</text:p><text:p>";
            ++i;
            atStart = true;
            continue;
        } else if (ch == '&') {
            out += "&amp;";
        } else if (ch == '<') {
            out += "&lt;";
        } else if (ch == '>') {
            out += "&gt;";
        } else if (static_cast<unsigned char>(ch) >= 0x20) {
            out += ch;
        }   // other control characters cannot stand in XML
        atStart = false;
        ++i;
    }
    out += "</text:p>";
}

// The formula that gives an error value, so that LibreOffice shows it too.
const char* ErrorFormula(std::string_view text)
{
    if (text == "#DIV/0!") return "of:=1/0";
    if (text == "#N/A") return "of:=NA()";
    if (text == "#VALUE!") return "of:=&quot;a&quot;+1";
    if (text == "#NUM!") return "of:=SQRT(-1)";
    if (text == "#REF!") return "of:=#REF!";
    if (text == "#NAME?") return "of:=NAME.UNKNOWN()";
    return nullptr;
}

void WriteColumns(std::string& out, std::int64_t columns)
{
    out += "<table:table-column";
    if (columns > 1) {
        out += " table:number-columns-repeated=\"";
        AppendInt(out, columns);
        out += '"';
    }
    out += "/>";
}

}  // namespace

void WriteBlankRows(std::string& out, std::int64_t rows)
{
    out += "<table:table-row";
    if (rows > 1) {
        out += " table:number-rows-repeated=\"";
        AppendInt(out, rows);
        out += '"';
    }
    out += "><table:table-cell/></table:table-row>";
}

void WriteRow(std::string& out, const std::vector<std::pair<std::int32_t, const Cell*>>& cells)
{
    out += "<table:table-row>";
    std::int64_t col = 0;
    for (const auto& [c, cell] : cells) {
        if (c > col) WriteCell(out, nullptr, c - col);
        WriteCell(out, cell, 1);
        col = std::int64_t(c) + 1;
    }
    out += "</table:table-row>";
}

std::string Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r') out += ch;
        }
    }
    return out;
}

void AppendCellBody(std::string& out, const Value& value, std::string_view element, bool calcext, std::string_view inner)
{
    auto type = [&](const char* t) {
        if (!calcext) return;
        out += " calcext:value-type=\"";
        out += t;
        out += '"';
    };
    switch (value.kind) {
    case ValueKind::Empty:
        if (inner.empty()) {
            out += "/>";
            return;
        }
        out += '>';
        out += inner;
        break;
    case ValueKind::Number:
        out += " office:value-type=\"float\" office:value=\"";
        AppendNumber(out, value.number);
        out += '"';
        type("float");
        out += '>';
        out += inner;
        out += "<text:p>";
        AppendNumber(out, value.number);
        out += "</text:p>";
        break;
    case ValueKind::Text:
        out += " office:value-type=\"string\"";
        type("string");
        out += '>';
        out += inner;
        AppendParagraphs(out, value.text);
        break;
    case ValueKind::Bool:
        out += value.number != 0 ? " office:value-type=\"boolean\" office:boolean-value=\"true\""
                                 : " office:value-type=\"boolean\" office:boolean-value=\"false\"";
        type("boolean");
        out += '>';
        out += inner;
        out += value.number != 0 ? "<text:p>TRUE</text:p>" : "<text:p>FALSE</text:p>";
        break;
    case ValueKind::Date: {
        bool time = value.number >= 0 && value.number < 1;
        std::string iso = time ? IsoDuration(value.number) : IsoDate(value.number);
        out += time ? " office:value-type=\"time\" office:time-value=\"" : " office:value-type=\"date\" office:date-value=\"";
        out += iso + '"';
        type(time ? "time" : "date");
        out += '>';
        out += inner;
        out += "<text:p>" + iso + "</text:p>";
        break;
    }
    case ValueKind::Error: {
        std::string text = value.text.empty() ? ErrorTextOf(std::uint8_t(value.number)) : value.text;
        if (const char* formula = ErrorFormula(text)) out += std::string(" table:formula=\"") + formula + "\"";
        out += " office:value-type=\"string\" office:string-value=\"\"";
        type("error");
        out += '>';
        out += inner;
        out += "<text:p>" + Escape(text) + "</text:p>";
        break;
    }
    }
    out += "</";
    out += element;
    out += '>';
}

void WriteCell(std::string& out, const Cell* cell, std::int64_t repeat)
{
    out += "<table:table-cell";
    if (repeat > 1) {
        out += " table:number-columns-repeated=\"";
        AppendInt(out, repeat);
        out += '"';
    }
    if (!cell) {
        out += "/>";
        return;
    }
    const Value& v = cell->value;
    if (v.kind == ValueKind::Date) {
        const char* style = v.number >= 0 && v.number < 1 ? kTimeStyle
                            : v.number == std::floor(v.number) ? kDateStyle
                                                                : kDateTimeStyle;
        out += " table:style-name=\"";
        out += style;
        out += '"';
    }
    AppendCellBody(out, v);
}

void WriteTable(std::string& out, const Sheet& sheet)
{
    out += "<table:table table:name=\"" + Escape(sheet.name) + "\">";
    std::int64_t columns = 1;
    for (const auto& [pos, cell] : sheet.cells) columns = std::max<std::int64_t>(columns, std::int64_t(pos.second) + 1);
    WriteColumns(out, columns);
    std::int64_t row = 0;
    std::vector<std::pair<std::int32_t, const Cell*>> cells;
    for (auto it = sheet.cells.begin(); it != sheet.cells.end();) {
        std::int32_t r = it->first.first;
        cells.clear();
        for (; it != sheet.cells.end() && it->first.first == r; ++it) cells.emplace_back(it->first.second, &it->second);
        if (r > row) WriteBlankRows(out, r - row);
        WriteRow(out, cells);
        row = std::int64_t(r) + 1;
    }
    if (sheet.cells.empty()) WriteBlankRows(out, 1);   // a table needs a row
    out += "</table:table>";
}

std::string ContentXml(const Workbook& wb)
{
    std::string out;
    std::size_t cells = 0;
    for (const auto& sheet : wb.sheets) cells += sheet.cells.size();
    out.reserve(1024 + cells * 120);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content";
    out += kNamespaces;
    out += "><office:automatic-styles>"
           "<number:date-style style:name=\"N1\"><number:day number:style=\"long\"/><number:text>.</number:text>"
           "<number:month number:style=\"long\"/><number:text>.</number:text><number:year number:style=\"long\"/>"
           "</number:date-style>"
           "<number:date-style style:name=\"N2\"><number:day number:style=\"long\"/><number:text>.</number:text>"
           "<number:month number:style=\"long\"/><number:text>.</number:text><number:year number:style=\"long\"/>"
           "<number:text> </number:text><number:hours number:style=\"long\"/><number:text>:</number:text>"
           "<number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/>"
           "</number:date-style>"
           "<number:time-style style:name=\"N3\"><number:hours number:style=\"long\"/><number:text>:</number:text>"
           "<number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/>"
           "</number:time-style>"
           "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:parent-style-name=\"Default\" "
           "style:data-style-name=\"N1\"/>"
           "<style:style style:name=\"ce2\" style:family=\"table-cell\" style:parent-style-name=\"Default\" "
           "style:data-style-name=\"N2\"/>"
           "<style:style style:name=\"ce3\" style:family=\"table-cell\" style:parent-style-name=\"Default\" "
           "style:data-style-name=\"N3\"/>"
           "</office:automatic-styles><office:body><office:spreadsheet>";
    if (wb.sheets.empty()) WriteTable(out, Sheet{"Лист1", {}});
    for (const auto& sheet : wb.sheets) WriteTable(out, sheet);
    out += "</office:spreadsheet></office:body></office:document-content>\n";
    return out;
}

std::string StylesXml()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles") + kNamespaces +
           "><office:styles><style:default-style style:family=\"table-cell\"/>"
           "<style:style style:name=\"Default\" style:family=\"table-cell\"/></office:styles>"
           "</office:document-styles>\n";
}

std::string ManifestXml()
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                       "manifest:version=\"1.2\">"
                       "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\"") +
           std::string(kMimetype) +
           "\"/>"
           "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
           "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
           "</manifest:manifest>\n";
}

void Write(const Workbook& wb, const std::string& path)
{
    const std::string mimetype(kMimetype);
    const std::string manifest = ManifestXml();
    const std::string content = ContentXml(wb);
    const std::string styles = StylesXml();
    // The mimetype comes first and stored, so that a reader can tell the
    // format from a fixed offset.
    zip::Builder zip(path);
    zip.Add("mimetype", mimetype, true);
    zip.Add("META-INF/manifest.xml", manifest, false);
    zip.Add("content.xml", content, false);
    zip.Add("styles.xml", styles, false);
    WriteFileAtomically(path, zip.Finish());
}

}  // namespace xl::ods
