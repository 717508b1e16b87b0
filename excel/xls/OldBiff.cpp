#include "OldBiff.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

#include "FormatUtil.h"

namespace xl::xls::biff {

// ---- BOF -------------------------------------------------------------------

std::optional<Bof> ReadBof(const Record& r)
{
    Bof bof;
    switch (r.id) {
    case kBof2:
        bof.version = Version::Biff2;
        break;
    case kBof3:
        bof.version = Version::Biff3;
        break;
    case kBof4:
        bof.version = Version::Biff4;
        break;
    case kBof:
        break;
    default:
        return std::nullopt;
    }
    Fields f(r.body);
    const std::uint16_t version = f.u16();
    bof.type = f.u16();
    if (r.id == kBof) {
        // The high byte is the version; some writers fill the low one.
        if (version >> 8 == 0x05)
            bof.version = Version::Biff5;
        else if (version >> 8 != 0x06)
            throw xl::Error(xl::ErrorKind::UnsupportedVersion,
                            "unknown BIFF version " + std::to_string(version));
    }
    return bof;
}

// ---- Code pages ------------------------------------------------------------

namespace {

// The iconv name of a code page number as the CODEPAGE record gives it;
// Windows-1252 for a number that names no byte code page.
std::string IconvName(std::uint16_t number)
{
    switch (number) {
    case 367:     // US-ASCII: Windows-1252 reads it and more
    case 32769:   // Excel's own number for Windows-1252
        return "CP1252";
    case 10000:
    case 32768:   // Excel's own number for Mac Roman
        return "MACINTOSH";
    case 10007:
        return "MAC-CYRILLIC";
    case 10029:
        return "MAC-CENTRALEUROPE";
    case 10079:
        return "MAC-IS";
    default:
        break;
    }
    if (number >= 300 && number <= 1999 && number != 1200)
        return "CP" + std::to_string(number);
    return "CP1252";
}

}  // namespace

struct CodePage::Converter {
    explicit Converter(const std::string& name) : cd(iconv_open("UTF-8", name.c_str())) {}
    ~Converter()
    {
        if (ok())
            iconv_close(cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }

    iconv_t cd;
};

CodePage::CodePage() : conv_(std::make_unique<Converter>("CP1252")) {}
CodePage::~CodePage() = default;
CodePage::CodePage(CodePage&&) noexcept = default;
CodePage& CodePage::operator=(CodePage&&) noexcept = default;

void CodePage::set(std::uint16_t number)
{
    auto conv = std::make_unique<Converter>(IconvName(number));
    if (conv->ok())
        conv_ = std::move(conv);
}

std::string CodePage::decode(std::string_view bytes) const
{
    // Every code page a CODEPAGE record names keeps ASCII as it is.
    bool ascii = true;
    for (char c : bytes)
        ascii = ascii && std::uint8_t(c) < 0x80;
    if (ascii || !conv_->ok())
        return std::string(bytes);

    iconv(conv_->cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    std::vector<char> buf(bytes.size() * 4 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* o = buf.data();
        std::size_t oLeft = buf.size();
        const std::size_t rc = iconv(conv_->cd, &in, &inLeft, &o, &oLeft);
        out.append(buf.data(), buf.size() - oLeft);
        if (rc != std::size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // A byte the code page does not map, or a double-byte character cut
        // off at the end of the string.
        out += "\xEF\xBF\xBD";
        ++in;
        --inLeft;
        iconv(conv_->cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

namespace {

// What is left of a record body after the fields read so far.
std::string_view Rest(std::string_view body, const Fields& f)
{
    return body.substr(body.size() - f.remaining());
}

std::string TakeBytes(std::string_view body, Fields& f, std::size_t count, const CodePage& cp)
{
    const std::size_t n = std::min(count, f.remaining());
    const std::string_view bytes = Rest(body, f).substr(0, n);
    f.skip(n);
    return cp.decode(bytes);
}

}  // namespace

std::string ByteString8(std::string_view body, Fields& f, const CodePage& cp)
{
    const std::uint8_t count = f.u8();
    return TakeBytes(body, f, count, cp);
}

std::string ByteString16(std::string_view body, Fields& f, const CodePage& cp)
{
    const std::uint16_t count = f.u16();
    return TakeBytes(body, f, count, cp);
}

// ---- Globals ---------------------------------------------------------------

FormatRecord ReadFormat(const Record& r, Version v, const CodePage& cp, std::uint16_t ordinal)
{
    Fields f(r.body);
    FormatRecord fmt;
    switch (v) {
    case Version::Biff2:
    case Version::Biff3:
        fmt.id = ordinal;
        fmt.code = ByteString8(r.body, f, cp);
        break;
    case Version::Biff4:
        f.skip(2);
        fmt.id = ordinal;
        fmt.code = ByteString8(r.body, f, cp);
        break;
    case Version::Biff5:
        fmt.id = f.u16();
        fmt.code = ByteString8(r.body, f, cp);
        break;
    case Version::Biff8: {
        fmt.id = f.u16();
        const std::uint16_t count = f.u16();
        if (f.remaining() == 0)
            break;
        // Some writers count one character more than they store, or store a
        // zero count with stray option bits: take the characters that are
        // there.  A format code has no rich-text runs or phonetic text.
        const std::uint8_t flags = f.u8() & 0x01;
        const std::size_t n = std::min<std::size_t>(count, f.remaining() / (flags ? 2 : 1));
        const std::string chars = char(flags) + std::string(Rest(r.body, f).substr(0, n * (flags ? 2 : 1)));
        fmt.code = Continued({chars}).string(n);
        break;
    }
    }
    return fmt;
}

std::uint16_t ReadXfFormat(const Record& r, Version v)
{
    Fields f(r.body);
    switch (v) {
    case Version::Biff2:
        f.skip(2);
        return f.u8() & 0x3F;
    case Version::Biff3:
    case Version::Biff4:
        f.skip(1);
        return f.u8();
    case Version::Biff5:
    case Version::Biff8:
        f.skip(2);
        return f.u16();
    }
    return 0;
}

SheetRecord ReadBoundSheet5(const Record& r, const CodePage& cp)
{
    Fields f(r.body);
    SheetRecord s;
    s.offset = f.u32();
    f.u8();   // visibility
    s.type = f.u8();
    s.name = ByteString8(r.body, f, cp);
    return s;
}

// ---- Cells -----------------------------------------------------------------

xl::Value ErrorValue(std::uint8_t code)
{
    return xl::Value::ErrorCode(code, xl::ErrorTextOf(code));
}

void ReadCellHeader(Fields& f, Version v, const Biff2Cells& b2, CellRecord& c)
{
    c.row = f.u16();
    c.col = f.u16();
    if (v != Version::Biff2) {
        c.xf = f.u16();
        return;
    }
    const std::uint8_t a0 = f.u8(), a1 = f.u8();
    f.u8();   // alignment and borders
    if (b2.byFormat)
        c.xf = a1 & 0x3F;
    else
        c.xf = (a0 & 0x3F) == 63 ? b2.ixfe : (a0 & 0x3F);
}

CellRecord ReadInteger2(const Record& r, const Biff2Cells& b2)
{
    Fields f(r.body);
    CellRecord c;
    ReadCellHeader(f, Version::Biff2, b2, c);
    c.value = xl::Value::Number(f.u16());
    c.isNumber = true;
    return c;
}

CellRecord ReadNumber(const Record& r, Version v, const Biff2Cells& b2)
{
    Fields f(r.body);
    CellRecord c;
    ReadCellHeader(f, v, b2, c);
    c.value = xl::Value::Number(f.f64());
    c.isNumber = true;
    return c;
}

CellRecord ReadBoolErr(const Record& r, Version v, const Biff2Cells& b2)
{
    Fields f(r.body);
    CellRecord c;
    ReadCellHeader(f, v, b2, c);
    const std::uint8_t value = f.u8();
    const bool isError = f.u8() != 0;
    c.value = isError ? ErrorValue(value) : xl::Value::Bool(value != 0);
    return c;
}

CellRecord ReadLabel(const Record& r, Version v, const CodePage& cp, const Biff2Cells& b2)
{
    Fields f(r.body);
    CellRecord c;
    ReadCellHeader(f, v, b2, c);
    if (v == Version::Biff2) {
        c.value = xl::Value::Text(ByteString8(r.body, f, cp));
    } else if (v != Version::Biff8) {
        c.value = xl::Value::Text(ByteString16(r.body, f, cp));   // RSTRING's formatting runs follow: not needed
    } else {
        const std::uint16_t count = f.u16();
        // An empty text may come without its options byte.
        if (count == 0 && f.remaining() == 0)
            c.value = xl::Value::Text({});
        else
            c.value = xl::Value::Text(Continued({Rest(r.body, f)}).string(count));
    }
    return c;
}

CellRecord ReadFormula(const Record& r, Version v, const Biff2Cells& b2)
{
    Fields f(r.body);
    CellRecord c;
    ReadCellHeader(f, v, b2, c);
    f.need(8);
    const std::string_view result = Rest(r.body, f);
    const auto b = [&](std::size_t i) { return std::uint8_t(result[i]); };
    if (b(6) != 0xFF || b(7) != 0xFF) {
        c.value = xl::Value::Number(f.f64());
        c.isNumber = true;
        return c;
    }
    switch (b(0)) {
    case 0:   // the text follows in a STRING record
        c.value = xl::Value::Text({});
        c.stringFollows = true;
        break;
    case 1:
        c.value = xl::Value::Bool(b(2) != 0);
        break;
    case 2:
        c.value = ErrorValue(b(2));
        break;
    case 3:
        c.value = xl::Value::Text({});
        break;
    default:
        c.value = xl::Value::Empty();
        break;
    }
    return c;
}

std::string ReadByteStringRecord(const Record& r, Version v, const CodePage& cp)
{
    Fields f(r.body);
    return v == Version::Biff2 ? ByteString8(r.body, f, cp) : ByteString16(r.body, f, cp);
}

}  // namespace xl::xls::biff
