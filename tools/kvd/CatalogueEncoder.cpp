#include "CatalogueEncoder.h"

#include "Scrambled.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

enum class TUnitKind : std::uint8_t { Byte, LineBreak, Equals };

// One piece of the plain text as the scrambled body will carry it.
struct TUnit {
    std::uint32_t pos = 0;    // where it starts in the plain text
    TUnitKind kind = TUnitKind::Byte;
    unsigned char ch = 0;     // the plain byte (Byte and Equals)
    bool escapable = false;   // a character reference may stand here
    bool escaped = false;

    std::string Body() const   // what goes into the body before shifting
    {
        switch (kind) {
        case TUnitKind::LineBreak:
            return "%k";
        case TUnitKind::Equals:
            return "^7";
        case TUnitKind::Byte:
            break;
        }
        if (escaped)
            return "&#" + std::to_string(ch) + ";";
        return std::string(1, static_cast<char>(ch));
    }
    std::string Decoded() const   // what decoding yields for it
    {
        switch (kind) {
        case TUnitKind::LineBreak:
            return "\r\n";
        case TUnitKind::Equals:
            return "=";
        case TUnitKind::Byte:
            break;
        }
        return Body();
    }
};

// Marks the bytes where XML allows a character reference: character data
// inside the document element and attribute values of start tags, outside
// existing references.  Comments, CDATA, processing instructions (the XML
// declaration too), declarations, names and the prolog do not allow one.
std::vector<bool> ReferencePlaces(std::string_view t)
{
    enum class S { Content, Tag, Attr, Comment, CData, PI, Decl };
    std::vector<bool> ok(t.size(), false);
    S s = S::Content;
    char quote = 0;
    bool endTag = false;
    bool inReference = false;
    long depth = 0;
    int declBrackets = 0;
    auto at = [&](std::size_t i, std::string_view w) { return t.substr(i, w.size()) == w; };

    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        switch (s) {
        case S::Content:
            if (c == '<') {
                inReference = false;
                if (at(i, "<!--")) {
                    s = S::Comment;
                    i += 3;
                } else if (at(i, "<![CDATA[")) {
                    s = S::CData;
                    i += 8;
                } else if (at(i, "<?")) {
                    s = S::PI;
                    ++i;
                } else if (at(i, "<!")) {
                    s = S::Decl;
                    declBrackets = 0;
                    ++i;
                } else {
                    s = S::Tag;
                    endTag = at(i, "</");
                }
            } else if (inReference) {
                if (c == ';')
                    inReference = false;
            } else if (c == '&') {
                inReference = true;
            } else {
                ok[i] = depth > 0;
            }
            break;
        case S::Tag:
            if (c == '"' || c == '\'') {
                quote = c;
                s = S::Attr;
                inReference = false;
            } else if (c == '>') {
                if (endTag)
                    --depth;
                else if (i == 0 || t[i - 1] != '/')
                    ++depth;
                s = S::Content;
            }
            break;
        case S::Attr:
            if (c == quote) {
                s = S::Tag;
            } else if (inReference) {
                if (c == ';')
                    inReference = false;
            } else if (c == '&') {
                inReference = true;
            } else if (c != '<') {
                ok[i] = true;
            }
            break;
        case S::Comment:
            if (at(i, "-->")) {
                s = S::Content;
                i += 2;
            }
            break;
        case S::CData:
            if (at(i, "]]>")) {
                s = S::Content;
                i += 2;
            }
            break;
        case S::PI:
            if (at(i, "?>")) {
                s = S::Content;
                ++i;
            }
            break;
        case S::Decl:
            if (c == '[')
                ++declBrackets;
            else if (c == ']')
                --declBrackets;
            else if (c == '>' && declBrackets <= 0)
                s = S::Content;
            break;
        }
    }
    return ok;
}

std::string Describe(std::string_view plain, const TUnit& u)
{
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < u.pos; ++i) {
        if (plain[i] == '\n' || (plain[i] == '\r' && (i + 1 >= plain.size() || plain[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (plain[i] != '\r') {
            ++column;
        }
    }
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", u.ch);
    std::string what = (u.ch > 32 && u.ch < 127) ? "'" + std::string(1, static_cast<char>(u.ch)) + "' (" + code + ")"
                                                : std::string("byte ") + code;
    return what + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

} // namespace

std::string EncodeCatalogueText(std::string_view plain, std::string_view key)
{
    const auto shift = static_cast<unsigned char>(ShiftFromKey(key));
    // The reader stops at the first NUL, so nothing after one can be carried.
    if (plain.find('\0') != std::string_view::npos)
        throw EEncodeError("the text holds a NUL byte, which ends a catalogue file when it is read");

    const std::vector<bool> places = ReferencePlaces(plain);
    std::vector<TUnit> units;
    units.reserve(plain.size());
    if (plain.size() > UINT32_MAX)
        throw EEncodeError("the text is too large");
    for (std::size_t i = 0; i < plain.size(); ++i) {
        TUnit u;
        u.pos = static_cast<std::uint32_t>(i);
        u.ch = static_cast<unsigned char>(plain[i]);
        if (plain[i] == '\r' || plain[i] == '\n') {
            u.kind = TUnitKind::LineBreak;
            if (plain[i] == '\r' && i + 1 < plain.size() && plain[i + 1] == '\n')
                ++i;
        } else {
            u.kind = plain[i] == '=' ? TUnitKind::Equals : TUnitKind::Byte;
            u.escapable = places[i];
        }
        units.push_back(u);
    }

    auto escape = [&](std::size_t k, const std::string& why) {
        TUnit& u = units[k];
        if (u.kind != TUnitKind::Byte || u.escaped || !u.escapable)
            throw EEncodeError("cannot encode " + Describe(plain, u) + ": " + why +
                               ", and a character reference cannot stand there");
        u.escaped = true;
    };

    // Literal "%k" and "^7" would turn into a line break and "=" when read.
    for (std::size_t k = 0; k + 1 < units.size(); ++k) {
        const TUnit& a = units[k];
        const TUnit& b = units[k + 1];
        if (a.kind != TUnitKind::Byte || b.kind != TUnitKind::Byte || b.escaped)
            continue;
        if ((a.ch == '%' && b.ch == 'k') || (a.ch == '^' && b.ch == '7'))
            escape(k, std::string("it begins \"") + static_cast<char>(a.ch) + static_cast<char>(b.ch) +
                          "\", which the reader would replace");
    }

    // Shifted bytes must not be line breaks or NUL (the reader splits and stops
    // there), and the body must not hold "E12" (the reader drops every one).
    // Escaping only ever turns a byte into "&#N;", so this settles.
    std::string body;
    std::vector<std::size_t> owner;
    for (;;) {
        body.clear();
        owner.clear();
        for (std::size_t k = 0; k < units.size(); ++k) {
            for (const char c : units[k].Body()) {
                body += static_cast<char>(static_cast<unsigned char>(c) - shift);
                owner.push_back(k);
            }
        }
        bool changed = false;
        for (std::size_t j = 0; j < body.size() && !changed; ++j) {
            const char c = body[j];
            if (c == '\0' || c == '\r' || c == '\n') {
                escape(owner[j], "it would be scrambled into a line break or a NUL byte");
                changed = true;
            } else if (body.compare(j, 3, "E12") == 0) {
                // Break the triple at the first of its characters that can be escaped.
                std::size_t pick = owner[j];
                for (std::size_t d = 0; d < 3; ++d) {
                    const TUnit& u = units[owner[j + d]];
                    if (u.kind == TUnitKind::Byte && !u.escaped && u.escapable) {
                        pick = owner[j + d];
                        break;
                    }
                }
                escape(pick, "it would be scrambled into \"E12\", which the reader removes");
                changed = true;
            }
        }
        if (!changed)
            break;
    }

    std::string out = "E12" + body;

    // The reader must give back exactly the plain text (line breaks as CR LF, trimmed).
    std::string expected;
    expected.reserve(plain.size());
    for (const auto& u : units)
        expected += u.Decoded();
    std::size_t b = 0, e = expected.size();
    while (b < e && static_cast<unsigned char>(expected[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(expected[e - 1]) <= 32)
        --e;
    TStringList read;
    read.SetText(out);
    if (DecodeText(key, read.Text()) != expected.substr(b, e - b))
        throw EEncodeError("the scrambled text would not read back as the original; the key's shift does not allow it");
    return out;
}
