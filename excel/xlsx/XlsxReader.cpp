// Reads .xlsx workbooks: libzip for the archive, libxml2's streaming reader
// for the parts, so that memory follows the cells held and not the size of
// the XML.

#include <zip.h>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Xlsx.h"
#include "FormatUtil.h"
#include "ZipPackage.h"
#include "XmlDocument.h"   // AppendUtf8

namespace xl::xlsx {
namespace {

// The archive and its limits are shared with the other zip formats.
using Archive = zip::Package;

// ------------------------------------------------------------------ XML ---

// A pull reader over one part, with the few helpers the part readers need.
class Xml {
public:
    Xml(Archive& archive, zip_int64_t index, const std::string& name) : entry_(archive, index, name)
    {
        // No network, no DTD loading, no entity substitution: a part is plain data.
        reader_ = xmlReaderForIO(&Xml::ReadEntry, &Xml::CloseEntry, &entry_, name.c_str(), nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
        if (!reader_) throw Error(ErrorKind::Damaged, "cannot read " + name + " from the .xlsx archive");
        xmlTextReaderSetStructuredErrorHandler(reader_, &Xml::OnError, this);
    }
    ~Xml() { xmlFreeTextReader(reader_); }
    Xml(const Xml&) = delete;
    Xml& operator=(const Xml&) = delete;

    // Next node; false at the end of the part.
    bool Next()
    {
        int r = xmlTextReaderRead(reader_);
        if (r < 0) Fail();
        if (r == 0) return false;
        type_ = xmlTextReaderNodeType(reader_);
        if (type_ == XML_READER_TYPE_DOCUMENT_TYPE || type_ == XML_READER_TYPE_ENTITY_REFERENCE)
            throw Error(ErrorKind::Damaged, entry_.Name() + " in the .xlsx archive declares entities, which a workbook never does");
        return true;
    }
    bool IsStart() const { return type_ == XML_READER_TYPE_ELEMENT; }
    bool IsEnd() const { return type_ == XML_READER_TYPE_END_ELEMENT; }
    bool IsEmptyElement() { return xmlTextReaderIsEmptyElement(reader_) == 1; }
    bool IsText() const
    {
        return type_ == XML_READER_TYPE_TEXT || type_ == XML_READER_TYPE_CDATA ||
               type_ == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type_ == XML_READER_TYPE_WHITESPACE;
    }
    bool Named(const char* local) const
    {
        const xmlChar* n = xmlTextReaderConstLocalName(reader_);
        return n && std::strcmp(reinterpret_cast<const char*>(n), local) == 0;
    }
    int Depth() { return xmlTextReaderDepth(reader_); }
    std::string_view TextValue()
    {
        const xmlChar* v = xmlTextReaderConstValue(reader_);
        return v ? std::string_view(reinterpret_cast<const char*>(v)) : std::string_view();
    }

    // Walks the current element's attributes: f(localName, namespaceUri, value).
    template <class F>
    void Attributes(F&& f)
    {
        if (xmlTextReaderMoveToFirstAttribute(reader_) != 1) return;
        do {
            auto local = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader_));
            auto ns = reinterpret_cast<const char*>(xmlTextReaderConstNamespaceUri(reader_));
            auto value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader_));
            f(std::string_view(local ? local : ""), std::string_view(ns ? ns : ""),
              std::string_view(value ? value : ""));
        } while (xmlTextReaderMoveToNextAttribute(reader_) == 1);
        xmlTextReaderMoveToElement(reader_);
    }

    // The text content of the current element up to its end; the reader is
    // left on the end tag.  Elements nested inside contribute their text
    // unless skipNested says otherwise.
    std::string ReadText(bool (*skipNested)(Xml&) = nullptr)
    {
        std::string out;
        if (IsEmptyElement()) return out;
        int depth = Depth();
        while (Next()) {
            if (IsEnd() && Depth() == depth) break;
            if (IsStart() && skipNested && skipNested(*this)) {
                Skip();
                continue;
            }
            if (IsText()) out += TextValue();
        }
        return out;
    }

    // Skips the current element with everything inside it.
    void Skip()
    {
        if (IsEmptyElement()) return;
        int depth = Depth();
        while (Next())
            if (IsEnd() && Depth() == depth) return;
    }

    [[noreturn]] void Fail()
    {
        if (!entry_.Failure().empty())
            throw Error(entry_.Failure().find("more data") != std::string::npos ? ErrorKind::TooLarge : ErrorKind::Damaged,
                        entry_.Failure());
        throw Error(ErrorKind::Damaged, "damaged XML in " + entry_.Name() + " of the .xlsx archive" +
                    (error_.empty() ? std::string() : ": " + error_));
    }

private:
    static int ReadEntry(void* ctx, char* buffer, int len)
    {
        return static_cast<Archive::Entry*>(ctx)->ReadNoThrow(buffer, len);
    }
    static int CloseEntry(void*) { return 0; }

    static void OnError(void* ctx, xmlErrorPtr e)
    {
        auto* self = static_cast<Xml*>(ctx);
        if (e && self->error_.empty() && e->message) {
            self->error_ = e->message;
            while (!self->error_.empty() && (self->error_.back() == '\n' || self->error_.back() == ' '))
                self->error_.pop_back();
            self->error_ += " (line " + std::to_string(e->line) + ")";
        }
    }

    Archive::Entry entry_;
    xmlTextReaderPtr reader_ = nullptr;
    int type_ = 0;
    std::string error_;
};

// ------------------------------------------------------------- helpers ----


}  // namespace

std::string EscapeXml(std::string_view text, bool attribute)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': if (attribute) out += "&quot;"; else out += ch; break;
        default: out += ch;
        }
    }
    return out;
}

namespace {

// Four hex digits at s[at], as in _xHHHH_.
bool Hex4(const std::string& s, std::size_t at, unsigned& code)
{
    auto r = std::from_chars(s.data() + at, s.data() + at + 4, code, 16);
    return r.ec == std::errc() && r.ptr == s.data() + at + 4;
}

// OOXML writes characters XML cannot carry as _xHHHH_.
std::string DecodeEscapes(std::string s)
{
    if (s.find("_x") == std::string::npos) return s;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            unsigned code = 0;
            if (Hex4(s, i + 2, code)) {
                i += 7;
                // A character beyond the BMP comes as two escapes, its UTF-16 surrogates.
                unsigned low = 0;
                if (code >= 0xD800 && code < 0xDC00 && i + 6 < s.size() && s[i] == '_' && s[i + 1] == 'x' &&
                    s[i + 6] == '_' && Hex4(s, i + 2, low) && low >= 0xDC00 && low < 0xE000) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    i += 7;
                }
                AppendUtf8(out, code);
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// Resolves a relationship target against the folder of the part that names it.
std::string ResolveTarget(const std::string& base, std::string_view target)
{
    std::string path;
    if (!target.empty() && target[0] == '/') {
        path = std::string(target.substr(1));
    } else {
        auto slash = base.find_last_of('/');
        path = (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + std::string(target);
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string seg = path.substr(start, end - start);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string RelsPathOf(const std::string& part)
{
    auto slash = part.find_last_of('/');
    if (slash == std::string::npos) return "_rels/" + part + ".rels";
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

struct Relationship {
    std::string type;     // the last segment of the type URI: "worksheet", "sharedStrings", ...
    std::string target;   // resolved part name
};

std::map<std::string, Relationship> ReadRels(Archive& ar, const std::string& part)
{
    std::map<std::string, Relationship> rels;
    std::string relsPath = RelsPathOf(part);
    zip_int64_t idx = ar.Find(relsPath);
    if (idx < 0) return rels;
    Xml x(ar, idx, relsPath);
    while (x.Next()) {
        if (!x.IsStart() || !x.Named("Relationship")) continue;
        std::string id, type, target;
        bool external = false;
        x.Attributes([&](std::string_view name, std::string_view, std::string_view value) {
            if (name == "Id") id = value;
            else if (name == "Type") type = value.substr(value.find_last_of('/') + 1);
            else if (name == "Target") target = value;
            else if (name == "TargetMode") external = value == "External";
        });
        if (!external && !id.empty()) rels[id] = {type, ResolveTarget(part, target)};
    }
    return rels;
}

bool ParseUnsigned(std::string_view s, std::uint64_t& out)
{
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// "AB12" -> row 11, column 27 (from 0).  False when malformed or outside the sheet.
bool ParseCellRef(std::string_view ref, std::int32_t& row, std::int32_t& col)
{
    std::size_t i = 0;
    std::int64_t c = 0;
    while (i < ref.size() && i < 4 && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        c = c * 26 + ((ref[i] | 0x20) - 'a' + 1);
        ++i;
    }
    if (i == 0 || c > kXlsxMaxCols) return false;
    std::uint64_t r = 0;
    if (!ParseUnsigned(ref.substr(i), r) || r < 1 || r > std::uint64_t(kXlsxMaxRows)) return false;
    row = std::int32_t(r - 1);
    col = std::int32_t(c - 1);
    return true;
}

// ----------------------------------------------------------- the parts ----

struct Styles {
    std::vector<std::string> xfFormat;   // per cellXfs entry: format code, "" for General
    std::vector<bool> xfIsDate;
    std::vector<bool> xfIsElapsed;   // elapsed time: no date system to convert from
};

Styles ReadStyles(Archive& ar, const std::string& part)
{
    Styles s;
    zip_int64_t idx = part.empty() ? -1 : ar.Find(part);
    if (idx < 0) return s;
    Xml x(ar, idx, part);
    std::unordered_map<std::uint64_t, std::string> custom;
    bool inCellXfs = false;
    while (x.Next()) {
        if (x.IsStart() && x.Named("numFmt")) {
            std::uint64_t id = 0;
            std::string code;
            bool haveId = false;
            x.Attributes([&](std::string_view name, std::string_view, std::string_view value) {
                if (name == "numFmtId") haveId = ParseUnsigned(value, id);
                else if (name == "formatCode") code = value;
            });
            if (haveId) custom[id] = code;
        } else if (x.Named("cellXfs")) {
            if (x.IsStart() && !x.IsEmptyElement()) inCellXfs = true;
            else if (x.IsEnd()) inCellXfs = false;
        } else if (inCellXfs && x.IsStart() && x.Named("xf")) {
            std::uint64_t id = 0;
            x.Attributes([&](std::string_view name, std::string_view, std::string_view value) {
                if (name == "numFmtId") ParseUnsigned(value, id);
            });
            if (s.xfFormat.size() >= zip::kMaxCells) throw Error(ErrorKind::TooLarge, "the .xlsx styles hold too many entries");
            auto it = custom.find(id);
            std::string code = it != custom.end() ? it->second : BuiltinFormat(unsigned(std::min<std::uint64_t>(id, 1000)));
            bool isDate = it != custom.end() ? IsDateFormatCode(code) : IsBuiltinDateFormat(unsigned(std::min<std::uint64_t>(id, 1000)));
            bool isElapsed = isDate && IsElapsedTimeFormatCode(code);
            if (EqualsNoCase(code, "General")) code.clear();
            s.xfFormat.push_back(std::move(code));
            s.xfIsDate.push_back(isDate);
            s.xfIsElapsed.push_back(isElapsed);
        }
    }
    return s;
}

bool SkipPhonetic(Xml& x) { return x.Named("rPh") || x.Named("phoneticPr"); }

std::vector<std::string> ReadSharedStrings(Archive& ar, const std::string& part)
{
    std::vector<std::string> strings;
    zip_int64_t idx = part.empty() ? -1 : ar.Find(part);
    if (idx < 0) return strings;
    Xml x(ar, idx, part);
    while (x.Next()) {
        // <sstItem>: the same in the pre-release format of Excel 2007's beta.
        if (!x.IsStart() || !(x.Named("si") || x.Named("sstItem"))) continue;
        if (strings.size() >= zip::kMaxCells) throw Error(ErrorKind::TooLarge, "the .xlsx shared strings hold too many entries");
        // Only <t> elements carry the text; whitespace that indents the runs does not count.
        std::string text;
        if (!x.IsEmptyElement()) {
            int depth = x.Depth();
            while (x.Next()) {
                if (x.IsEnd() && x.Depth() == depth) break;
                if (!x.IsStart()) continue;
                if (SkipPhonetic(x)) x.Skip();
                else if (x.Named("t")) text += x.ReadText();
            }
        }
        strings.push_back(DecodeEscapes(std::move(text)));
    }
    return strings;
}

Value ErrorValue(std::string text)
{
    // The code first: in one call the order of the arguments is unspecified,
    // and a move of text evaluated first would leave ErrorCodeOf nothing.
    const std::uint8_t code = ErrorCodeOf(text);
    return Value::ErrorCode(code, std::move(text));
}

struct Context {
    std::vector<std::string> strings;
    Styles styles;
    std::size_t cells = 0;
};

// Sheets are the bulk of a workbook, so they are read with libxml2's SAX2
// push parser: no node objects, only callbacks, fed straight from the zip.
class SheetReader : public zip::SaxPart {
public:
    SheetReader(Sheet& sheet, Context& ctx, const std::string& part, bool date1904, Original::SheetPart* keep)
        : sheet_(sheet), ctx_(ctx), part_(part), date1904_(date1904), keep_(keep)
    {
    }

private:

    // Each libxml2 attribute is five pointers: local name, prefix, URI, value begin, value end.
    template <class F>
    static void ForAttributes(int count, const xmlChar** attrs, F&& f)
    {
        for (int i = 0; i < count; ++i, attrs += 5) {
            const char* begin = reinterpret_cast<const char*>(attrs[3]);
            const char* end = reinterpret_cast<const char*>(attrs[4]);
            f(reinterpret_cast<const char*>(attrs[0]), std::string_view(begin, std::size_t(end - begin)));
        }
    }

    void Text(const char* text, std::size_t len) override
    {
        if (skipDepth_ == 0 && (inV_ || inF_ || inT_)) text_.append(text, len);
    }

    void Start(const xmlChar* local, const xmlChar*, int nAttrs, const xmlChar** attrs) override
    {
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return;
        }
        if (!inSheetData_) {
            if (Is(local, "sheetData")) inSheetData_ = true;
            return;
        }
        if (inCell_) {
            if (Is(local, "v")) {
                inV_ = true;
                text_.clear();
            } else if (Is(local, "f")) {
                std::string_view ftype;
                ForAttributes(nAttrs, attrs, [&](const char* name, std::string_view value) {
                    if (std::strcmp(name, "t") == 0) ftype = value;
                });
                // Shared-formula followers have no text of their own; array
                // and table formulas cannot stand alone in one cell.
                formulaUsable_ = ftype.empty() || ftype == "normal" || ftype == "shared";
                inF_ = true;
                text_.clear();
            } else if (Is(local, "is")) {
                inIs_ = true;
                haveIs_ = true;
                isText_.clear();
            } else if (inIs_ && Is(local, "t")) {
                inT_ = true;
                text_.clear();
            } else if (inIs_ && (Is(local, "rPh") || Is(local, "phoneticPr"))) {
                skipDepth_ = 1;
            }
            return;
        }
        if (Is(local, "row")) {
            std::int32_t next = row_ + 1;
            std::string kept;
            if (keep_) {
                // Prefixed attributes (x14ac:dyDescent) keep their prefix, which
                // the part's root element declares.
                const xmlChar** a = attrs;
                for (int i = 0; i < nAttrs; ++i, a += 5) {
                    const char* name = reinterpret_cast<const char*>(a[0]);
                    const char* prefix = reinterpret_cast<const char*>(a[1]);
                    if (!prefix && (std::strcmp(name, "r") == 0 || std::strcmp(name, "spans") == 0)) continue;
                    std::string_view value(reinterpret_cast<const char*>(a[3]), std::size_t(a[4] - a[3]));
                    kept += std::string(" ") + (prefix ? std::string(prefix) + ":" : std::string()) + name + "=\"" +
                            EscapeXml(value, true) + "\"";
                }
            }
            ForAttributes(nAttrs, attrs, [&](const char* name, std::string_view value) {
                if (std::strcmp(name, "r") != 0) return;
                std::uint64_t r = 0;
                if (!ParseUnsigned(value, r) || r < 1 || r > std::uint64_t(kXlsxMaxRows))
                    throw Error(ErrorKind::Damaged, "row number " + std::string(value) + " in " + part_ + " lies outside the sheet");
                next = std::int32_t(r - 1);
            });
            if (next >= kXlsxMaxRows) throw Error(ErrorKind::Damaged, "a row in " + part_ + " lies outside the sheet");
            row_ = next;
            col_ = -1;
            if (keep_ && !kept.empty()) keep_->rowAttributes[row_] = std::move(kept);
        } else if (Is(local, "c")) {
            cellRow_ = row_ < 0 ? 0 : row_;
            cellCol_ = col_ + 1;
            type_.clear();
            style_ = 0;
            haveStyle_ = false;
            ForAttributes(nAttrs, attrs, [&](const char* name, std::string_view value) {
                if (name[0] == 'r' && name[1] == 0) {
                    if (!ParseCellRef(value, cellRow_, cellCol_))
                        throw Error(ErrorKind::Damaged, "cell reference " + std::string(value) + " in " + part_ + " lies outside the sheet");
                } else if (name[0] == 't' && name[1] == 0) {
                    type_ = value;
                } else if (name[0] == 's' && name[1] == 0) {
                    haveStyle_ = ParseUnsigned(value, style_) && style_ <= 0xFFFFFFFFu;
                }
            });
            if (cellCol_ >= kXlsxMaxCols) throw Error(ErrorKind::Damaged, "a cell in " + part_ + " lies outside the sheet");
            row_ = cellRow_;
            col_ = cellCol_;
            inCell_ = true;
            haveV_ = haveIs_ = false;
            v_.clear();
            formula_.clear();
        }
    }

    void End(const xmlChar* local, const xmlChar*) override
    {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return;
        }
        if (!inSheetData_) return;
        if (inCell_) {
            if (inV_ && Is(local, "v")) {
                inV_ = false;
                haveV_ = true;
                v_.swap(text_);
            } else if (inF_ && Is(local, "f")) {
                inF_ = false;
                if (formulaUsable_) formula_.swap(text_);
            } else if (inT_ && Is(local, "t")) {
                inT_ = false;
                isText_ += text_;
            } else if (inIs_ && Is(local, "is")) {
                inIs_ = false;
            } else if (Is(local, "c")) {
                inCell_ = false;
                FinishCell();
            }
            return;
        }
        if (Is(local, "sheetData")) inSheetData_ = false;
    }

    void FinishCell()
    {
        const std::int32_t r = cellRow_, c = cellCol_;
        if (keep_ && haveStyle_ && style_ != 0) keep_->styles[{r, c}] = std::uint32_t(style_);
        Cell cell;
        cell.formula = std::move(formula_);
        formula_.clear();
        bool isDate = false, isElapsed = false;
        if (style_ < ctx_.styles.xfFormat.size()) {
            cell.numFormat = ctx_.styles.xfFormat[style_];
            isDate = ctx_.styles.xfIsDate[style_];
            isElapsed = ctx_.styles.xfIsElapsed[style_];
        }
        std::string& v = v_;
        if (type_ == "s") {
            std::uint64_t i = 0;
            if (!haveV_ || v.empty()) return;   // <v/>: an empty cell, as every reader takes it
            if (!ParseUnsigned(v, i) || i >= ctx_.strings.size())
                throw Error(ErrorKind::Damaged, "cell " + CellName(r, c) + " in " + part_ + " refers to a missing shared string");
            cell.value = Value::Text(ctx_.strings[i]);
        } else if (type_ == "inlineStr") {
            if (haveIs_) cell.value = Value::Text(DecodeEscapes(std::move(isText_)));
            else if (haveV_) cell.value = Value::Text(DecodeEscapes(std::move(v)));
            else return;
        } else if (type_ == "str") {
            // A formula's error result stored as text is how a writer without
            // error cells keeps the error (our own writer does so).
            if (!cell.formula.empty() && IsErrorText(v)) {
                if (cell.formula == v) cell.formula.clear();
                cell.value = ErrorValue(std::move(v));
            } else {
                cell.value = Value::Text(DecodeEscapes(std::move(v)));
            }
        } else if (type_ == "b") {
            if (!haveV_) return;
            cell.value = Value::Bool(v == "1" || v == "true");
        } else if (type_ == "e") {
            if (!haveV_) return;
            cell.value = ErrorValue(std::move(v));
        } else if (type_ == "d") {
            if (!haveV_) return;
            double serial = 0;
            if (!ParseIsoDateTime(v, serial))
                throw Error(ErrorKind::Damaged, "cell " + CellName(r, c) + " in " + part_ + " holds a malformed date");
            cell.value = Value::Date(serial);
        } else if (haveV_ && !v.empty()) {   // "n" or none; openpyxl writes <v></v> for formulas never computed
            double d = 0;
            std::string_view sv = v;
            while (!sv.empty() && (sv.front() == ' ' || sv.front() == '+')) sv.remove_prefix(1);
            while (!sv.empty() && sv.back() == ' ') sv.remove_suffix(1);
            auto res = std::from_chars(sv.data(), sv.data() + sv.size(), d);
            if (res.ec != std::errc() || res.ptr != sv.data() + sv.size())
                throw Error(ErrorKind::Damaged, "cell " + CellName(r, c) + " in " + part_ + " holds a malformed number");
            // A 1904 serial is days since 1904-01-01; elapsed time is days since nothing.
            cell.value = isDate ? Value::Date(date1904_ && !isElapsed ? d + 1462 : d) : Value::Number(d);
        }
        // A formula waiting for its first computation still belongs to the sheet.
        if (cell.value.kind == ValueKind::Empty && cell.formula.empty()) return;
        if (++ctx_.cells > zip::kMaxCells) throw Error(ErrorKind::TooLarge, "the .xlsx workbook holds more cells than can be loaded");
        sheet_.cells.insert_or_assign(sheet_.cells.end(), {r, c}, std::move(cell));
    }

    Sheet& sheet_;
    Context& ctx_;
    const std::string& part_;
    bool date1904_;
    Original::SheetPart* keep_;
    bool haveStyle_ = false;
    bool inSheetData_ = false, inCell_ = false, inV_ = false, inF_ = false, inIs_ = false, inT_ = false;
    bool haveV_ = false, haveIs_ = false, formulaUsable_ = false;
    int skipDepth_ = 0;
    std::int32_t row_ = -1, col_ = -1, cellRow_ = 0, cellCol_ = 0;
    std::string type_;
    std::uint64_t style_ = 0;
    std::string text_, v_, formula_, isText_;
};

// The kind of sheet a workbook relationship points to, by its type's last
// segment (the same in transitional and strict packages).
SheetKind SheetKindOf(std::string_view relType)
{
    if (relType == "chartsheet") return SheetKind::Chart;
    if (relType == "dialogsheet") return SheetKind::Dialog;
    if (relType == "macrosheet" || relType == "xlMacrosheet" || relType == "xlIntlMacrosheet") return SheetKind::Macro;
    return SheetKind::Worksheet;
}

void ReadSheet(Archive& ar, const std::string& part, Sheet& sheet, Context& ctx, bool date1904,
               Original::SheetPart* keep)
{
    zip_int64_t idx = ar.Find(part);
    if (idx < 0) throw Error(ErrorKind::Damaged, "the .xlsx archive lacks the sheet part " + part);
    SheetReader(sheet, ctx, part, date1904, keep).Run(ar, idx, part);
}

}  // namespace

bool LooksLikeXlsx(std::string_view bytes)
{
    // Only the zip magic and the entry names, read from the local headers
    // (and the central directory where it is there): half a file still has
    // its first entries, and its damage is for the reader to report.
    if (bytes.size() < 4 || bytes.substr(0, 4) != std::string_view("PK\x03\x04", 4)) return false;
    auto isPackageEntry = [](std::string_view name) {
        std::string lower;
        for (char c : name.substr(0, 20)) lower += c == '\\' ? '/' : c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        return lower.starts_with("xl/") || lower == "[content_types].xml" || lower == "_rels/.rels";
    };
    struct Header {
        std::string_view magic;
        std::size_t lengthAt, nameAt;
    };
    for (const Header& h : {Header{{"PK\x03\x04", 4}, 26, 30}, Header{{"PK\x01\x02", 4}, 28, 46}}) {
        for (std::size_t at = bytes.find(h.magic); at != std::string_view::npos; at = bytes.find(h.magic, at + 4)) {
            if (at + h.nameAt > bytes.size()) break;
            std::size_t length = std::uint8_t(bytes[at + h.lengthAt]) | std::size_t(std::uint8_t(bytes[at + h.lengthAt + 1])) << 8;
            if (isPackageEntry(bytes.substr(at + h.nameAt, length))) return true;
        }
    }
    return false;
}

Workbook Read(std::string_view bytes)
{
    return Read(bytes, nullptr);
}

Workbook Read(std::string_view bytes, Original* original)
{
    zip::QuietXml quiet;
    Archive ar(bytes, ".xlsx");

    std::string workbookPart;
    try {
        for (auto& [id, rel] : ReadRels(ar, ""))   // "_rels/.rels"
            if (rel.type == "officeDocument") workbookPart = rel.target;
    } catch (const Error&) {
        // A damaged package relationship part only hides where the workbook
        // part is; the usual place is tried below.
    }
    if (workbookPart.empty() || ar.Find(workbookPart) < 0) workbookPart = "xl/workbook.xml";
    zip_int64_t wbIndex = ar.Find(workbookPart);
    if (wbIndex < 0) throw Error(ErrorKind::NotAWorkbook, "the zip archive holds no workbook part");

    struct SheetRef {
        std::string name, relId;
    };
    std::vector<SheetRef> refs;
    bool date1904 = false;
    {
        Xml x(ar, wbIndex, workbookPart);
        while (x.Next()) {
            if (!x.IsStart()) continue;
            if (x.Named("workbookPr")) {
                x.Attributes([&](std::string_view name, std::string_view, std::string_view value) {
                    if (name == "date1904") date1904 = value == "1" || value == "true";
                });
            } else if (x.Named("sheet")) {
                SheetRef ref;
                x.Attributes([&](std::string_view name, std::string_view ns, std::string_view value) {
                    if (name == "name") ref.name = value;
                    else if (name == "id" && ns.find("relationships") != std::string_view::npos) ref.relId = value;
                });
                if (refs.size() >= zip::kMaxEntries) throw Error(ErrorKind::TooLarge, "the .xlsx workbook lists too many sheets");
                refs.push_back(std::move(ref));
            }
        }
    }

    auto rels = ReadRels(ar, workbookPart);
    std::string sharedPart, stylesPart;
    for (auto& [id, rel] : rels) {
        if (rel.type == "sharedStrings") sharedPart = rel.target;
        else if (rel.type == "styles") stylesPart = rel.target;
    }
    Context ctx;
    ctx.strings = ReadSharedStrings(ar, sharedPart);
    ctx.styles = ReadStyles(ar, stylesPart);

    Workbook wb;
    wb.sheets.reserve(refs.size());
    Original kept;
    for (auto& ref : refs) {
        Sheet sheet;
        sheet.name = ref.name;
        Original::SheetPart part;
        auto it = rels.find(ref.relId);
        // Chart, dialog and macro sheets hold no cells we read; they keep their
        // place, name and kind, so that a save leaves them as they are.
        if (it != rels.end()) sheet.kind = SheetKindOf(it->second.type);
        if (it != rels.end() && sheet.kind == SheetKind::Worksheet) {
            part.part = it->second.target;
            ReadSheet(ar, it->second.target, sheet, ctx, date1904, original ? &part : nullptr);
        }
        wb.sheets.push_back(std::move(sheet));
        if (original) kept.sheets.push_back(std::move(part));
    }
    if (wb.sheets.empty()) throw Error(ErrorKind::Damaged, "the .xlsx workbook holds no sheets");
    if (original) {
        kept.bytes.assign(bytes.data(), bytes.size());
        kept.date1904 = date1904;
        kept.workbookPart = workbookPart;
        if (!stylesPart.empty() && ar.Find(stylesPart) >= 0) kept.stylesPart = stylesPart;
        *original = std::move(kept);
    }
    wb.date1904 = false;   // serials were moved into the 1900 system above
    return wb;
}

}  // namespace xl::xlsx
