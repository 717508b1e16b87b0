// Saving an opened .ods workbook back into its own file: content.xml is
// patched as text, cell by written cell, inside the first table only, and
// every other byte of it and every other zip entry is copied as it was.

#include <zip.h>

#include <cstring>
#include <map>
#include <set>

#include "AtomicFile.h"
#include "Ods.h"
#include "OdsElements.h"
#include "ZipPackage.h"

namespace xl::ods {
namespace {

// Thrown inside the patch when the text is not what we can patch safely:
// WriteOver then declines.
struct Decline {};

// One tag of the XML text: [begin, end) from "<" to ">".
struct Tag {
    std::size_t begin = 0, end = 0;
    std::string_view name;   // qualified name; empty for comments, PIs, CDATA
    bool closing = false, selfClosing = false;
};

// The next tag at or after pos; comments, processing instructions and CDATA
// come back without a name.  Attribute values may hold ">".
Tag NextTag(std::string_view xml, std::size_t pos)
{
    Tag t;
    t.begin = xml.find('<', pos);
    if (t.begin == std::string_view::npos) throw Decline{};
    auto skipTo = [&](std::string_view terminator) {
        std::size_t e = xml.find(terminator, t.begin + 1);
        if (e == std::string_view::npos) throw Decline{};
        t.end = e + terminator.size();
        return t;
    };
    std::string_view rest = xml.substr(t.begin);
    if (rest.starts_with("<!--")) return skipTo("-->");
    if (rest.starts_with("<![CDATA[")) return skipTo("]]>");
    if (rest.starts_with("<?")) return skipTo("?>");
    if (rest.starts_with("<!")) throw Decline{};   // a DTD has no place in content.xml
    std::size_t i = t.begin + 1;
    if (i < xml.size() && xml[i] == '/') {
        t.closing = true;
        ++i;
    }
    std::size_t nameFrom = i;
    while (i < xml.size() && !std::strchr(" \t\r\n/>", xml[i])) ++i;
    t.name = xml.substr(nameFrom, i - nameFrom);
    if (t.name.empty()) throw Decline{};
    char quote = 0;
    for (; i < xml.size(); ++i) {
        char ch = xml[i];
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == '>') {
            t.end = i + 1;
            t.selfClosing = xml[i - 1] == '/';
            return t;
        }
    }
    throw Decline{};
}

// The end of the element whose start tag is start: after its end tag.
std::size_t ElementEnd(std::string_view xml, const Tag& start)
{
    if (start.selfClosing) return start.end;
    int depth = 1;
    std::size_t pos = start.end;
    while (true) {
        Tag t = NextTag(xml, pos);
        pos = t.end;
        if (t.name.empty() || t.selfClosing) continue;
        depth += t.closing ? -1 : 1;
        if (depth == 0) return pos;
    }
}

struct Attribute {
    std::string_view name, value;   // value without its quotes, not unescaped
    std::size_t begin, end;         // the whole attribute with its leading space
};

std::vector<Attribute> AttributesOf(std::string_view xml, const Tag& t)
{
    std::vector<Attribute> out;
    std::size_t i = t.begin + 1 + t.name.size();
    std::size_t stop = t.end - (t.selfClosing ? 2 : 1);
    while (i < stop) {
        std::size_t from = i;
        while (i < stop && std::strchr(" \t\r\n", xml[i])) ++i;
        if (i >= stop) break;
        std::size_t nameFrom = i;
        while (i < stop && !std::strchr(" \t\r\n=", xml[i])) ++i;
        std::string_view name = xml.substr(nameFrom, i - nameFrom);
        while (i < stop && std::strchr(" \t\r\n", xml[i])) ++i;
        if (i >= stop || xml[i] != '=') throw Decline{};
        ++i;
        while (i < stop && std::strchr(" \t\r\n", xml[i])) ++i;
        if (i >= stop || (xml[i] != '"' && xml[i] != '\'')) throw Decline{};
        char quote = xml[i++];
        std::size_t valueFrom = i;
        while (i < stop && xml[i] != quote) ++i;
        if (i >= stop) throw Decline{};
        out.push_back({name, xml.substr(valueFrom, i - valueFrom), from, i + 1});
        ++i;
    }
    return out;
}

std::int64_t RepeatOf(std::string_view xml, const Tag& t, std::string_view attribute)
{
    for (const auto& a : AttributesOf(xml, t))
        if (a.name == attribute) {
            std::int64_t n = 0;
            for (char ch : a.value) {
                if (ch < '0' || ch > '9') throw Decline{};
                n = n * 10 + (ch - '0');
                if (n > kMaxRows) throw Decline{};
            }
            return n < 1 ? 1 : n;
        }
    return 1;
}

// The start tag with its repeat attribute set to n (dropped for 1) and,
// when dropValue, without the attributes that carry its value or formula.
std::string StartTagWith(std::string_view xml, const Tag& t, std::string_view repeatAttribute, std::int64_t n,
                         bool dropValue, bool selfClosing)
{
    static const std::set<std::string_view> kValueAttributes = {
        "office:value-type", "office:value",        "office:date-value", "office:time-value",
        "office:boolean-value", "office:string-value", "office:currency",   "calcext:value-type",
        "table:formula"};
    std::string out = "<" + std::string(t.name);
    for (const auto& a : AttributesOf(xml, t)) {
        if (a.name == repeatAttribute) continue;
        if (dropValue && kValueAttributes.count(a.name)) continue;
        out += ' ';
        out += xml.substr(a.begin, a.end - a.begin).substr(xml.substr(a.begin).find_first_not_of(" \t\r\n"));
    }
    if (n > 1) out += " " + std::string(repeatAttribute) + "=\"" + std::to_string(n) + "\"";
    out += selfClosing ? "/>" : ">";
    return out;
}

// The element [start, end) again with its repeat attribute set to n.
void CopyRepeated(std::string& out, std::string_view xml, const Tag& start, std::size_t end,
                  std::string_view repeatAttribute, std::int64_t n)
{
    out += StartTagWith(xml, start, repeatAttribute, n, false, start.selfClosing);
    out += xml.substr(start.end, end - start.end);
}

class TablePatch {
public:
    TablePatch(std::string_view xml, const CellChanges& changes, bool calcext)
        : xml_(xml), calcext_(calcext)
    {
        for (const auto& [pos, value] : changes) rows_[pos.first][pos.second] = &value;
    }

    // Patches the table element starting at tag; appends the result to out.
    void Table(std::string& out, const Tag& table)
    {
        out += xml_.substr(table.begin, table.end - table.begin);
        if (table.selfClosing) throw Decline{};
        std::size_t lastRowEnd = std::string::npos;
        std::size_t pos = table.end;
        Children(out, pos, lastRowEnd);   // leaves pos on the table's end tag
        // Rows below the last one the table has: new rows after it.
        std::string added;
        for (auto it = rows_.lower_bound(std::int32_t(std::min<std::int64_t>(row_, kMaxRows))); it != rows_.end(); ++it) {
            if (it->first > row_) WriteBlankRows(added, it->first - row_);
            NewRow(added, it->second);
            row_ = std::int64_t(it->first) + 1;
        }
        if (lastRowEnd == std::string::npos) lastRowEnd = out.size();
        out.insert(lastRowEnd, added);
    }

private:
    using RowChanges = std::map<std::int32_t, const Value*>;

    // The children of a table or row group up to its end tag.
    void Children(std::string& out, std::size_t& pos, std::size_t& lastRowEnd)
    {
        while (true) {
            Tag t = NextTag(xml_, pos);
            out += xml_.substr(pos, t.begin - pos);
            if (t.closing) {
                out += xml_.substr(t.begin, t.end - t.begin);
                pos = t.end;
                return;
            }
            std::size_t end = t.name.empty() ? t.end : ElementEnd(xml_, t);
            if (t.name == "table:table-row") {
                Row(out, t, end);
                lastRowEnd = out.size();
            } else if ((t.name == "table:table-row-group" || t.name == "table:table-header-rows" ||
                        t.name == "table:table-rows") && !t.selfClosing) {
                out += xml_.substr(t.begin, t.end - t.begin);
                pos = t.end;
                Children(out, pos, lastRowEnd);
                continue;
            } else {
                out += xml_.substr(t.begin, end - t.begin);
            }
            pos = end;
        }
    }

    void Row(std::string& out, const Tag& t, std::size_t end)
    {
        const std::int64_t first = row_, n = RepeatOf(xml_, t, "table:number-rows-repeated");
        row_ += n;
        auto it = rows_.lower_bound(std::int32_t(std::min<std::int64_t>(first, kMaxRows)));
        std::int64_t at = first;
        for (; it != rows_.end() && it->first < first + n; ++it) {
            if (it->first > at) CopyRepeated(out, xml_, t, end, "table:number-rows-repeated", it->first - at);
            PatchRow(out, t, it->second);
            at = std::int64_t(it->first) + 1;
        }
        if (at == first) {
            out += xml_.substr(t.begin, end - t.begin);   // untouched
        } else if (at < first + n) {
            CopyRepeated(out, xml_, t, end, "table:number-rows-repeated", first + n - at);
        }
        rows_.erase(rows_.lower_bound(std::int32_t(std::min<std::int64_t>(first, kMaxRows))), it);
    }

    // One row of a (possibly repeated) row element, its cells patched.
    void PatchRow(std::string& out, const Tag& row, const RowChanges& changes)
    {
        if (row.selfClosing) {
            out += StartTagWith(xml_, row, "table:number-rows-repeated", 1, false, false);
            std::int64_t col = 0;
            NewCells(out, changes, col);
            out += "</" + std::string(row.name) + ">";
            return;
        }
        out += StartTagWith(xml_, row, "table:number-rows-repeated", 1, false, false);
        std::int64_t col = 0;
        std::size_t pos = row.end;
        RowChanges left = changes;
        while (true) {
            Tag t = NextTag(xml_, pos);
            if (t.closing) {
                NewCells(out, left, col);   // cells right of the row's last one
                out += xml_.substr(pos, t.end - pos);
                return;
            }
            out += xml_.substr(pos, t.begin - pos);
            std::size_t cellEnd = t.name.empty() ? t.end : ElementEnd(xml_, t);
            if (t.name == "table:table-cell" || t.name == "table:covered-table-cell") {
                const std::int64_t first = col, n = RepeatOf(xml_, t, "table:number-columns-repeated");
                col += n;
                std::int64_t at = first;
                auto c = left.lower_bound(std::int32_t(std::min<std::int64_t>(first, kMaxCols)));
                auto from = c;
                for (; c != left.end() && c->first < first + n; ++c) {
                    if (c->first > at) CopyRepeated(out, xml_, t, cellEnd, "table:number-columns-repeated", c->first - at);
                    PatchCell(out, t, *c->second);
                    at = std::int64_t(c->first) + 1;
                }
                if (at == first) out += xml_.substr(t.begin, cellEnd - t.begin);
                else if (at < first + n) CopyRepeated(out, xml_, t, cellEnd, "table:number-columns-repeated", first + n - at);
                left.erase(from, c);
            } else {
                out += xml_.substr(t.begin, cellEnd - t.begin);
            }
            pos = cellEnd;
        }
    }

    // A cell written anew inside its old element: its style, span and
    // annotation stay; its value, formula and paragraphs go.
    void PatchCell(std::string& out, const Tag& cell, const Value& value)
    {
        std::string annotation;
        if (!cell.selfClosing) {
            std::size_t pos = cell.end;
            while (true) {
                Tag t = NextTag(xml_, pos);
                if (t.closing) break;   // the cell's own end tag
                std::size_t childEnd = t.name.empty() ? t.end : ElementEnd(xml_, t);
                if (t.name == "office:annotation") annotation += xml_.substr(t.begin, childEnd - t.begin);
                pos = childEnd;
            }
        }
        std::string start = StartTagWith(xml_, cell, "table:number-columns-repeated", 1, true, false);
        start.pop_back();   // the value's attributes follow
        out += start;
        AppendCellBody(out, value, cell.name, calcext_, annotation);
    }

    void NewCells(std::string& out, const RowChanges& changes, std::int64_t& col)
    {
        for (const auto& [c, value] : changes) {
            if (c < col) continue;
            if (c > col) WriteCell(out, nullptr, c - col);
            out += "<table:table-cell";
            AppendCellBody(out, *value, "table:table-cell", calcext_);
            col = std::int64_t(c) + 1;
        }
    }

    void NewRow(std::string& out, const RowChanges& changes)
    {
        out += "<table:table-row>";
        std::int64_t col = 0;
        NewCells(out, changes, col);
        out += "</table:table-row>";
    }

    std::string_view xml_;
    bool calcext_;
    std::map<std::int32_t, RowChanges> rows_;
    std::int64_t row_ = 0;
};

// The prefixes the document element declares, by namespace URI.
std::map<std::string, std::string, std::less<>> RootPrefixes(std::string_view xml, Tag& root)
{
    std::size_t pos = 0;
    do {
        root = NextTag(xml, pos);
        pos = root.end;
    } while (root.name.empty());
    std::map<std::string, std::string, std::less<>> prefixes;
    for (const auto& a : AttributesOf(xml, root))
        if (a.name.starts_with("xmlns:")) prefixes[std::string(a.value)] = std::string(a.name.substr(6));
    return prefixes;
}

// content.xml with the first table patched.
std::string PatchContent(std::string_view xml, const CellChanges& changes)
{
    Tag root;
    auto prefixes = RootPrefixes(xml, root);
    auto prefixOf = [&](std::string_view uri) {
        auto it = prefixes.find(uri);
        return it == prefixes.end() ? std::string() : it->second;
    };
    // Cells are written with the usual prefixes; a file that binds them
    // otherwise is left alone.
    if (prefixOf("urn:oasis:names:tc:opendocument:xmlns:office:1.0") != "office" ||
        prefixOf("urn:oasis:names:tc:opendocument:xmlns:table:1.0") != "table" ||
        prefixOf("urn:oasis:names:tc:opendocument:xmlns:text:1.0") != "text")
        throw Decline{};
    std::string calcext = prefixOf(kCalcextNamespace);
    if (!calcext.empty() && calcext != "calcext") throw Decline{};
    if (prefixOf("urn:oasis:names:tc:opendocument:xmlns:of:1.2") != "of" &&
        !prefixOf("urn:oasis:names:tc:opendocument:xmlns:of:1.2").empty())
        throw Decline{};

    // The first table:table inside office:spreadsheet.
    std::size_t pos = root.end;
    bool inSpreadsheet = false;
    while (true) {
        Tag t = NextTag(xml, pos);
        if (t.name == "office:spreadsheet" && !t.closing) {
            inSpreadsheet = true;
        } else if (inSpreadsheet && t.name == "table:table" && !t.closing) {
            std::string out(xml.substr(0, t.begin));
            out.reserve(xml.size() + changes.size() * 120);
            TablePatch patch(xml, changes, !calcext.empty());
            patch.Table(out, t);
            std::size_t end = ElementEnd(xml, t);
            out += xml.substr(end);
            return out;
        } else if (t.name == "office:spreadsheet" && t.closing) {
            throw Decline{};
        }
        pos = t.end;
    }
}

bool SameValue(const Value& a, const Value& b) { return a == b; }

}  // namespace

bool PatchFirstTable(std::string_view xml, const CellChanges& changes, std::string& out)
{
    try {
        out = PatchContent(xml, changes);
        return true;
    } catch (const Decline&) {
        return false;
    }
}

bool WriteOver(const Original& original, const Workbook& wb, const std::string& path)
{
    const Workbook& was = original.read;
    if (was.sheets.size() != wb.sheets.size() || wb.sheets.empty()) return false;
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        if (wb.sheets[i].name != was.sheets[i].name) return false;
        if (i > 0 && wb.sheets[i].cells != was.sheets[i].cells) return false;
    }
    // The cells of the first sheet that were written since it was read.
    CellChanges changes;
    const auto& now = wb.sheets[0].cells;
    const auto& before = was.sheets[0].cells;
    for (const auto& [pos, cell] : now) {
        const Cell* old = was.sheets[0].find(pos.first, pos.second);
        if (!old || !SameValue(old->value, cell.value)) changes[pos] = cell.value;
    }
    for (const auto& [pos, cell] : before)
        if (!now.count(pos)) changes[pos] = Value{};
    for (const auto& [pos, value] : changes)
        if (value.kind == ValueKind::Date || value.kind == ValueKind::Error) return false;   // no style of ours to give it

    std::string content;
    zip_int64_t contentIndex = -1;
    try {
        zip::Package package(original.bytes, ".ods");
        zip_int64_t index = package.Find("content.xml");
        if (index < 0) return false;
        contentIndex = index;
        if (!PatchFirstTable(package.ReadAll(index, "content.xml"), changes, content)) return false;
    } catch (const Error&) {
        return false;
    }

    std::string bytes;
    {
        zip::Package source(original.bytes, ".ods");
        zip::Builder zip(path);
        zip_int64_t n = zip_get_num_entries(source.Zip(), 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            if (i == contentIndex) zip.Add("content.xml", content, false);
            else zip.Copy(source, i);
        }
        bytes = zip.Finish();
    }
    // What we write must read back as the workbook we were given;
    // otherwise the caller writes it anew.
    try {
        Workbook back = Read(bytes);
        if (back.sheets.size() != wb.sheets.size() || back.sheets[0].cells.size() != now.size()) return false;
        for (const auto& [pos, cell] : now) {
            const Cell* got = back.sheets[0].find(pos.first, pos.second);
            if (!got || !SameValue(got->value, cell.value)) return false;
        }
    } catch (const Error&) {
        return false;
    }
    WriteFileAtomically(path, bytes);
    return true;
}

}  // namespace xl::ods
