// Saving an opened .xlsx workbook back into its own package: only the cell
// data of each worksheet is written anew, so styles, column widths, merged
// cells, pictures and everything else we do not model stay as they were.

#include <zip.h>

#include <cctype>
#include <cstring>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <memory>
#include <regex>
#include <set>

#include "AtomicFile.h"
#include "FormatUtil.h"
#include "Xlsx.h"
#include "ZipPackage.h"

namespace xl::xlsx {
namespace {

struct Source {
    zip_t* zip = nullptr;
    explicit Source(const std::string& bytes)
    {
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
        if (src) {
            zip = zip_open_from_source(src, ZIP_RDONLY, &err);
            if (!zip) zip_source_free(src);
        }
        zip_error_fini(&err);
    }
    ~Source() { if (zip) zip_discard(zip); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
};

// The whole of one entry, or false when it is missing, damaged or too large.
bool ReadEntry(zip_t* zip, const std::string& name, std::string& out)
{
    zip_int64_t idx = zip_name_locate(zip, name.c_str(), ZIP_FL_NOCASE);
    if (idx < 0) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, zip_uint64_t(idx), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > zip::kMaxPartBytes)
        return false;
    zip_file_t* f = zip_fopen_index(zip, zip_uint64_t(idx), 0);
    if (!f) return false;
    out.assign(std::size_t(st.size), '\0');
    zip_int64_t got = zip_fread(f, out.data(), st.size);
    zip_fclose(f);
    return got == zip_int64_t(st.size);
}

// OOXML text may not hold most control characters, and a literal "_xHHHH_"
// would be read as an escape: both become _xHHHH_ escapes.
std::string EscapeCellText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    auto hex4 = [](unsigned v) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "_x%04X_", v);
        return std::string(buf);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) && std::isxdigit(static_cast<unsigned char>(text[i + 3])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 4])) && std::isxdigit(static_cast<unsigned char>(text[i + 5]))) {
            out += "_x005F_";
        } else if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') {
            out += hex4(ch);
        } else if (ch == '\r') {
            out += "_x000D_";   // XML would turn a bare CR into LF
        } else if (ch == '&') {
            out += "&amp;";
        } else if (ch == '<') {
            out += "&lt;";
        } else if (ch == '>') {
            out += "&gt;";
        } else {
            out += char(ch);
        }
    }
    return out;
}

std::string NumberXml(double v)
{
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The <sheetData> element for the cells of one sheet.
// An ISO 8601 date and time for a serial, for a package that has no styles
// to show a number as a date.
std::string IsoDateTime(double serial)
{
    if (!std::isfinite(serial) || serial < -693593 || serial >= 2958466) serial = 0;
    double whole = std::floor(serial);
    long long seconds = std::llround((serial - whole) * 86400.0);
    long long days = (long long)whole;
    if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
    }
    if (days >= 1 && days < 61) ++days;   // Excel's serials before March 1900 count a 29 February
    // Days since 1899-12-30 to a civil date (proleptic Gregorian).
    long long z = days - 25569 + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    long long y = (long long)yoe + era * 400 + (m <= 2);
    char buf[80];   // room for any long long, so that nothing is cut
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", y, m, d, seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buf;
}

// dateStyle: the cell style for a date written into a cell that has none, or
// -1 for none (the date is then written as an ISO 8601 date cell).
std::string SheetData(const Sheet& sheet, const Original::SheetPart& part, bool date1904, long long dateStyle)
{
    std::set<std::int32_t> rows;
    for (const auto& [row, attrs] : part.rowAttributes) rows.insert(row);
    for (const auto& [pos, cell] : sheet.cells) rows.insert(pos.first);
    // Styled cells without a value (borders of an empty table, say) stay styled.
    for (const auto& [pos, style] : part.styles) rows.insert(pos.first);

    static const Cell kBlank;
    std::string out = "<sheetData>";
    auto cellIt = sheet.cells.begin();
    auto styleIt = part.styles.begin();
    for (std::int32_t row : rows) {
        out += "<row r=\"" + std::to_string(std::int64_t(row) + 1) + "\"";
        if (auto a = part.rowAttributes.find(row); a != part.rowAttributes.end()) out += a->second;
        out += ">";
        while (true) {
            bool haveCell = cellIt != sheet.cells.end() && cellIt->first.first == row;
            bool haveStyle = styleIt != part.styles.end() && styleIt->first.first == row;
            if (!haveCell && !haveStyle) break;
            // The next column of this row among the cells and the styled blanks.
            std::pair<std::int32_t, std::int32_t> pos;
            if (haveCell && (!haveStyle || cellIt->first <= styleIt->first)) pos = cellIt->first;
            else pos = styleIt->first;
            const Cell& cell = haveCell && cellIt->first == pos ? cellIt->second : kBlank;
            if (haveCell && cellIt->first == pos) ++cellIt;
            std::string attrs = " r=\"" + CellName(pos.first, pos.second) + "\"";
            if (haveStyle && styleIt->first == pos) {
                attrs += " s=\"" + std::to_string(styleIt->second) + "\"";
                ++styleIt;
            }
            const Value& v = cell.value;
            std::string f = cell.formula.empty() ? std::string() : "<f>" + EscapeXml(cell.formula, false) + "</f>";
            switch (v.kind) {
            case ValueKind::Empty:
                if (!f.empty()) out += "<c" + attrs + ">" + f + "</c>";
                else if (attrs.find(" s=") != std::string::npos) out += "<c" + attrs + "/>";
                break;
            case ValueKind::Number:
                out += "<c" + attrs + ">" + f + "<v>" + NumberXml(v.number) + "</v></c>";
                break;
            case ValueKind::Date: {
                if (attrs.find(" s=") == std::string::npos) {
                    if (dateStyle < 0) {
                        out += "<c" + attrs + " t=\"d\">" + f + "<v>" + IsoDateTime(v.number) + "</v></c>";
                        break;
                    }
                    attrs += " s=\"" + std::to_string(dateStyle) + "\"";
                }
                // Elapsed time ([h]:mm) counts days from zero in either date system.
                bool shift = date1904 && !IsElapsedTimeFormatCode(cell.numFormat);
                out += "<c" + attrs + ">" + f + "<v>" + NumberXml(shift ? v.number - 1462 : v.number) + "</v></c>";
                break;
            }
            case ValueKind::Text:
                if (!f.empty())
                    out += "<c" + attrs + " t=\"str\">" + f + "<v>" + EscapeCellText(v.text) + "</v></c>";
                else
                    out += "<c" + attrs + " t=\"inlineStr\"><is><t xml:space=\"preserve\">" + EscapeCellText(v.text) +
                           "</t></is></c>";
                break;
            case ValueKind::Bool:
                out += "<c" + attrs + " t=\"b\">" + f + "<v>" + (v.number != 0 ? "1" : "0") + "</v></c>";
                break;
            case ValueKind::Error:
                out += "<c" + attrs + " t=\"e\">" + f + "<v>" +
                       EscapeXml(v.text.empty() ? ErrorTextOf(std::uint8_t(v.number)) : v.text, false) + "</v></c>";
                break;
            }
        }
        out += "</row>";
    }
    out += "</sheetData>";
    return out;
}

// The spreadsheet elements of our sheet data with the namespace prefix the
// part uses for them ("x:" in packages some libraries write).  Cell text is
// escaped, so every '<' starts one of our tags.
std::string WithPrefix(const std::string& data, const std::string& prefix)
{
    if (prefix.empty()) return data;
    std::string out;
    out.reserve(data.size() + data.size() / 8);
    for (std::size_t i = 0; i < data.size(); ++i) {
        out += data[i];
        if (data[i] != '<') continue;
        if (i + 1 < data.size() && data[i + 1] == '/') out += data[++i];
        out += prefix;
    }
    return out;
}

// The first start tag of an element by its local name, with or without a
// namespace prefix ("x:", returned in prefix); npos when there is none.
std::size_t FindStartTag(const std::string& xml, const std::string& local, std::string& prefix)
{
    auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || (c != 0 && std::strchr("_.-", c)); };
    std::size_t pos = std::string::npos, at = 0;
    prefix.clear();
    while (pos == std::string::npos && (at = xml.find(local, at)) != std::string::npos) {
        std::size_t after = at + local.size();
        bool nameEnds = after < xml.size() && xml[after] != 0 && std::strchr(" \t\r\n/>", xml[after]);
        if (nameEnds && at > 0 && xml[at - 1] == '<') {
            pos = at - 1;
        } else if (nameEnds && at > 1 && xml[at - 1] == ':') {
            std::size_t start = at - 1;
            while (start > 0 && isNameChar(xml[start - 1])) --start;
            if (start > 0 && start < at - 1 && xml[start - 1] == '<') {
                pos = start - 1;
                prefix = xml.substr(start, at - start);   // "x:"
            }
        }
        at = after;
    }
    return pos;
}

// Puts new sheet data in place of the old; false when the element cannot be
// found.  The element may carry a namespace prefix, which the new data takes.
bool ReplaceSheetData(std::string& xml, const std::string& data)
{
    std::string prefix;
    std::size_t pos = FindStartTag(xml, "sheetData", prefix);
    if (pos == std::string::npos) return false;
    std::string name = prefix + "sheetData";
    if (xml.find("<" + name, pos + 1 + name.size()) != std::string::npos) return false;
    std::size_t tagEnd = xml.find('>', pos);
    if (tagEnd == std::string::npos) return false;
    std::size_t end;
    if (xml[tagEnd - 1] == '/') {
        end = tagEnd + 1;
    } else {
        std::size_t close = xml.find("</" + name + ">", tagEnd);
        if (close == std::string::npos) return false;
        end = close + name.size() + 3;
    }
    xml.replace(pos, end - pos, WithPrefix(data, prefix));
    return true;
}

// Adds a cell style showing date and time (built-in format 22) to the end of
// the package's cell styles, and returns its index; -1 when the package has
// no styles part or no cell style list to add it to.
long long AddDateStyle(zip_t* zip, const std::string& stylesPart, std::map<std::string, std::string>& replaced)
{
    std::string xml;
    if (stylesPart.empty() || !ReadEntry(zip, stylesPart, xml)) return -1;
    std::string prefix;
    std::size_t open = FindStartTag(xml, "cellXfs", prefix);
    if (open == std::string::npos) return -1;
    std::size_t openEnd = xml.find('>', open);
    if (openEnd == std::string::npos || xml[openEnd - 1] == '/') return -1;   // no cell styles, not even the default
    std::size_t close = xml.find("</" + prefix + "cellXfs>", openEnd);
    if (close == std::string::npos) return -1;
    long long count = 0;
    std::string xf = "<" + prefix + "xf";
    for (std::size_t at = xml.find(xf, openEnd); at != std::string::npos && at < close; at = xml.find(xf, at + 1)) {
        char next = at + xf.size() < xml.size() ? xml[at + xf.size()] : 0;
        if (next == ' ' || next == '/' || next == '>' || next == '\t' || next == '\r' || next == '\n') ++count;
    }
    xml.insert(close, xf + " numFmtId=\"22\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>");
    // The count attribute, where there is one, follows.
    std::size_t attr = xml.find(" count=\"", open);
    if (attr != std::string::npos && attr < openEnd) {
        std::size_t from = attr + 8, to = xml.find('"', from);
        if (to != std::string::npos && to < openEnd) xml.replace(from, to - from, std::to_string(count + 1));
    }
    replaced[stylesPart] = std::move(xml);
    return count;
}

std::string RelsPathOf(const std::string& part)
{
    auto slash = part.find_last_of('/');
    if (slash == std::string::npos) return "_rels/" + part + ".rels";
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

bool IsCalcChain(std::string_view name)
{
    return name.size() >= 13 && EqualsNoCase(name.substr(name.size() - 13), "calcChain.xml");
}

}  // namespace

bool WriteOver(const Original& original, const Workbook& wb, const std::string& path)
{
    if (original.sheets.size() != wb.sheets.size()) return false;
    Source src(original.bytes);
    if (!src.zip) return false;

    std::map<std::string, std::string> replaced;   // entry name -> new content
    constexpr long long kNotYet = -2;
    long long dateStyle = kNotYet;
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        const auto& part = original.sheets[i];
        const Sheet& sheet = wb.sheets[i];
        if (part.part.empty()) {
            if (!sheet.cells.empty()) return false;
            continue;
        }
        bool needsDateStyle = false;
        for (const auto& [pos, cell] : sheet.cells)
            needsDateStyle = needsDateStyle || (cell.value.kind == ValueKind::Date && !part.styles.count(pos));
        if (needsDateStyle && dateStyle == kNotYet) dateStyle = AddDateStyle(src.zip, original.stylesPart, replaced);
        std::string xml;
        if (!ReadEntry(src.zip, part.part, xml)) return false;
        if (!ReplaceSheetData(xml, SheetData(sheet, part, original.date1904, dateStyle))) return false;
        replaced[part.part] = std::move(xml);
    }

    // Values changed, so the calculation chain is stale: drop it, and have
    // the spreadsheet program recalculate when it opens the file.
    bool dropCalcChain = false;
    std::string contentTypes, rels, workbook;
    std::string relsPath = RelsPathOf(original.workbookPart);
    if (ReadEntry(src.zip, "[Content_Types].xml", contentTypes) && ReadEntry(src.zip, relsPath, rels)) {
        std::string ct = std::regex_replace(contentTypes, std::regex("<Override[^>]*calcChain[^>]*/>"), "");
        std::string rl = std::regex_replace(rels, std::regex("<Relationship[^>]*calcChain[^>]*/>"), "");
        if (ct.find("calcChain") == std::string::npos && rl.find("calcChain") == std::string::npos) {
            dropCalcChain = true;
            replaced["[Content_Types].xml"] = std::move(ct);
            replaced[relsPath] = std::move(rl);
        }
    }
    if (ReadEntry(src.zip, original.workbookPart, workbook)) {
        std::size_t calc = workbook.find("<calcPr");
        if (calc != std::string::npos && workbook.find("fullCalcOnLoad", calc) == std::string::npos) {
            workbook.insert(calc + 7, " fullCalcOnLoad=\"1\"");
            replaced[original.workbookPart] = std::move(workbook);
        }
    }

    // The package is put together in memory and written in one piece: libzip
    // would otherwise rename a file of its own into place, beside the atomic
    // replacement and its clean-up.
    std::string package;
    {
        zip_error_t zerr;
        zip_error_init(&zerr);
        zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &zerr);
        zip_error_fini(&zerr);
        if (!memory) throw Error(ErrorKind::CannotWrite, "out of memory", path);
        zip_error_init(&zerr);
        zip_t* out = zip_open_from_source(memory, ZIP_TRUNCATE, &zerr);
        zip_error_fini(&zerr);
        if (!out) {
            zip_source_free(memory);
            throw Error(ErrorKind::CannotWrite, "cannot create the zip archive", path);
        }
        // Ours as well as the archive's, so that it outlives zip_close.
        zip_source_keep(memory);
        struct Release {
            zip_source_t* s;
            ~Release() { zip_source_free(s); }
        } releaseMemory{memory};
        auto fail = [&](const std::string& why) {
            zip_discard(out);
            throw Error(ErrorKind::CannotWrite, why, path);
        };
        zip_int64_t n = zip_get_num_entries(src.zip, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* raw = zip_get_name(src.zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            if (!raw) fail("damaged entry in the original workbook");
            std::string name = raw;
            if (dropCalcChain && IsCalcChain(name)) continue;
            zip_source_t* data = nullptr;
            // Entry names are matched as the reader found them: without letter case.
            auto it = replaced.end();
            for (auto r = replaced.begin(); r != replaced.end(); ++r)
                if (EqualsNoCase(r->first, name)) it = r;
            if (it != replaced.end()) data = zip_source_buffer(out, it->second.data(), it->second.size(), 0);
            else data = zip_source_zip(out, src.zip, zip_uint64_t(i), 0, 0, -1);
            if (!data) fail("out of memory");
            if (zip_file_add(out, name.c_str(), data, ZIP_FL_ENC_RAW) < 0) {
                zip_source_free(data);
                fail(std::string("cannot add ") + name + " (" + zip_strerror(out) + ")");
            }
        }
        if (zip_close(out) != 0) fail(zip_strerror(out));
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_source_stat(memory, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(memory) != 0)
            throw Error(ErrorKind::CannotWrite, "the new package cannot be read back", path);
        package.resize(std::size_t(st.size));
        zip_int64_t got = zip_source_read(memory, package.data(), st.size);
        zip_source_close(memory);
        if (got < 0 || zip_uint64_t(got) != st.size)
            throw Error(ErrorKind::CannotWrite, "the new package cannot be read back", path);
    }
    WriteFileAtomically(path, package);
    return true;
}

}  // namespace xl::xlsx
