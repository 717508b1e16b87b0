#pragma once
// The record forms of files older than Excel 97: Excel 2.x, 3.0 and 4.0
// worksheets (BIFF2, BIFF3, BIFF4: a bare record stream, one sheet) and
// Excel 5.0/95 workbooks (BIFF5/BIFF7 in a compound file).  Their texts are
// byte strings in the code page that the CODEPAGE record names; BIFF2 cells
// carry three attribute bytes where later versions have an XF index.
//
// One function per record: each decodes one record body and leaves what it
// means to the reader, which treats every version alike from there on.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "BiffRecords.h"
#include "Workbook.h"

namespace xl::xls::biff {

// BIFF5 and BIFF7 share every record form this reader needs: both are Biff5.
enum class Version : std::uint8_t { Biff2 = 2, Biff3 = 3, Biff4 = 4, Biff5 = 5, Biff8 = 8 };

// Record ids that only older versions use, or that changed their id.
enum OldRecordId : std::uint16_t {
    kDimensions2 = 0x0000,
    kBlank2 = 0x0001,
    kInteger2 = 0x0002,
    kNumber2 = 0x0003,
    kLabel2 = 0x0004,
    kBoolErr2 = 0x0005,
    kString2 = 0x0007,
    kBof2 = 0x0009,
    kFormat2 = 0x001E,   // BIFF2 and BIFF3; BIFF4 on uses kFormat
    kXf2 = 0x0043,
    kIxfe2 = 0x0044,
    kFormula3 = 0x0206,
    kBof3 = 0x0209,
    kXf3 = 0x0243,
    kFormula4 = 0x0406,   // also found in BIFF8 files of some writers
    kBof4 = 0x0409,
    kXf4 = 0x0443,
};

// BOF substream types.
inline constexpr std::uint16_t kBofGlobals = 0x0005, kBofWorksheet = 0x0010, kBofChart = 0x0020,
                               kBofMacroSheet = 0x0040, kBofWorkspace = 0x0100;

struct Bof {
    Version version = Version::Biff8;
    std::uint16_t type = 0;
};

// What a BOF record says, or nullopt when `r` is no BOF record of any
// version.  Throws xl::Error (UnsupportedVersion) for a 0x0809 BOF of a
// version that is neither BIFF5/7 nor BIFF8.
std::optional<Bof> ReadBof(const Record& r);

// Byte strings of BIFF2 to BIFF7 in the workbook's code page, as UTF-8.
// Until a CODEPAGE record says otherwise the code page is Windows-1252, the
// one Excel assumes for Western files.  Bytes the code page cannot map
// become U+FFFD.
class CodePage {
public:
    CodePage();
    ~CodePage();
    CodePage(CodePage&&) noexcept;
    CodePage& operator=(CodePage&&) noexcept;

    // The CODEPAGE record's number (1252, 1251, 10000, 32769, ...).  An
    // unknown number keeps Windows-1252.
    void set(std::uint16_t number);
    std::string decode(std::string_view bytes) const;

private:
    struct Converter;
    std::unique_ptr<Converter> conv_;
};

// A byte string whose length is a u8 or u16 field before it.  A length
// past the record's end takes what is there: writers that miscount by one
// character are common, and the text is all there is to keep.
// `f` reads `body`.
std::string ByteString8(std::string_view body, Fields& f, const CodePage& cp);
std::string ByteString16(std::string_view body, Fields& f, const CodePage& cp);

// ---- Globals ---------------------------------------------------------------

struct FormatRecord {
    std::uint16_t id = 0;
    std::string code;
};

// FORMAT in any version.  BIFF2 to BIFF4 number their formats by the order
// of the records (`ordinal`); BIFF5 on give the id.
FormatRecord ReadFormat(const Record& r, Version v, const CodePage& cp, std::uint16_t ordinal);

// The number format index an XF record refers to, in any version.
std::uint16_t ReadXfFormat(const Record& r, Version v);

struct SheetRecord {
    std::string name;
    std::uint32_t offset = 0;
    std::uint8_t type = 0;   // 0 worksheet (or dialog), 1 macro sheet, 2 chart, 6 VBA module
};

// BOUNDSHEET of BIFF5/7: the name is a byte string.
SheetRecord ReadBoundSheet5(const Record& r, const CodePage& cp);

// ---- Cells -----------------------------------------------------------------

// One cell record, decoded.  A number's meaning (number or date) follows
// from its XF, which the reader resolves.
struct CellRecord {
    std::uint16_t row = 0, col = 0, xf = 0;
    xl::Value value;
    bool isNumber = false;        // value.number is a number to format by the XF
    bool stringFollows = false;   // a formula whose text result comes in a STRING record
};

// How BIFF2 cells name their format: by XF index (Excel 2.1, which writes
// XF records; index 63 means "the last IXFE record"), or, in files without
// XF records, by the number format index in the second attribute byte.
struct Biff2Cells {
    bool byFormat = false;
    std::uint16_t ixfe = 0;
};

// Row, column and XF of a cell record: an XF index from BIFF3 on, three
// attribute bytes in BIFF2.
void ReadCellHeader(Fields& f, Version v, const Biff2Cells& b2, CellRecord& c);

CellRecord ReadInteger2(const Record& r, const Biff2Cells& b2);                        // INTEGER (BIFF2)
CellRecord ReadNumber(const Record& r, Version v, const Biff2Cells& b2);               // NUMBER
CellRecord ReadBoolErr(const Record& r, Version v, const Biff2Cells& b2);              // BOOLERR
CellRecord ReadLabel(const Record& r, Version v, const CodePage& cp, const Biff2Cells& b2);   // LABEL, RSTRING
CellRecord ReadFormula(const Record& r, Version v, const Biff2Cells& b2);              // FORMULA, all three ids

// STRING after a formula: a byte string in BIFF2 to BIFF7.
std::string ReadByteStringRecord(const Record& r, Version v, const CodePage& cp);

// The error value of a BIFF error code.
xl::Value ErrorValue(std::uint8_t code);

}  // namespace xl::xls::biff
