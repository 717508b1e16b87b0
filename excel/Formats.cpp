#include "Formats.h"

#include <algorithm>
#include <optional>

#include "AtomicFile.h"
#include "FormatUtil.h"
#include "csv/Csv.h"
#include "ods/Ods.h"
#include "xls/Xls.h"
#include "xlsx/Xlsx.h"

namespace xl {
namespace {

// A format's own Original behind the format-neutral handle.
template <class Original>
struct Kept : KeptFile {
    Original original;
};

// ------------------------------------------------------------------ .xls --

constexpr std::string_view kXlsExtensions[] = {".xls"};

// The update works on the original file's bytes.
xl::Workbook ReadXls(std::string_view bytes, const std::string&, std::shared_ptr<const KeptFile>* kept)
{
    xl::Workbook wb = xls::Read(bytes);
    if (kept) {
        auto k = std::make_shared<Kept<std::string>>();
        k->original = std::string(bytes);
        *kept = std::move(k);
    }
    return wb;
}

bool UpdateXls(const KeptFile& kept, const xl::Workbook& wb, const std::string& path)
{
    std::optional<std::string> bytes = xls::Update(static_cast<const Kept<std::string>&>(kept).original, wb);
    if (!bytes)
        return false;
    WriteFileAtomically(path, *bytes);
    return true;
}

void WriteXls(const xl::Workbook& wb, const std::string& path)
{
    std::string bytes = xls::Write(wb);   // fails before the file is touched
    WriteFileAtomically(path, bytes);
}

// ----------------------------------------------------------------- .xlsx --

constexpr std::string_view kXlsxExtensions[] = {".xlsx"};

xl::Workbook ReadXlsx(std::string_view bytes, const std::string&, std::shared_ptr<const KeptFile>* kept)
{
    if (!kept) return xlsx::Read(bytes);
    auto k = std::make_shared<Kept<xlsx::Original>>();
    xl::Workbook wb = xlsx::Read(bytes, &k->original);
    *kept = std::move(k);
    return wb;
}

bool UpdateXlsx(const KeptFile& kept, const xl::Workbook& wb, const std::string& path)
{
    return xlsx::WriteOver(static_cast<const Kept<xlsx::Original>&>(kept).original, wb, path);
}

// ------------------------------------------------------------------ .ods --

constexpr std::string_view kOdsExtensions[] = {".ods"};

xl::Workbook ReadOds(std::string_view bytes, const std::string&, std::shared_ptr<const KeptFile>* kept)
{
    if (!kept) return ods::Read(bytes);
    auto k = std::make_shared<Kept<ods::Original>>();
    xl::Workbook wb = ods::Read(bytes, &k->original);
    *kept = std::move(k);
    return wb;
}

bool UpdateOds(const KeptFile& kept, const xl::Workbook& wb, const std::string& path)
{
    return ods::WriteOver(static_cast<const Kept<ods::Original>&>(kept).original, wb, path);
}

// ------------------------------------------------------------------ .csv --

constexpr std::string_view kCsvExtensions[] = {".csv"};

// The one sheet is named after the file, as spreadsheet programs do.
xl::Workbook ReadCsv(std::string_view bytes, const std::string& file, std::shared_ptr<const KeptFile>* kept)
{
    std::string sheet = file.substr(file.find_last_of('/') + 1);
    sheet = sheet.substr(0, sheet.size() >= 4 ? sheet.size() - 4 : 0);
    if (!kept) return csv::Read(bytes, sheet);
    auto k = std::make_shared<Kept<csv::Original>>();
    xl::Workbook wb = csv::Read(bytes, sheet, &k->original);
    *kept = std::move(k);
    return wb;
}

bool UpdateCsv(const KeptFile& kept, const xl::Workbook& wb, const std::string& path)
{
    return csv::WriteOver(static_cast<const Kept<csv::Original>&>(kept).original, wb, path);
}

// ----------------------------------------------------------------- table --

// Signature tests run in this order.  The compound-file and zip signatures
// cannot both match; among zip formats each looks for its own entries.
constexpr FileFormat kFormats[] = {
    {
        .id = Format::Xls,
        .nameRu = "Книга Excel 97-2003",
        .nameEn = "Excel 97-2003 workbook",
        .extensions = kXlsExtensions,
        .signature = &xls::LooksLikeXls,
        .read = &ReadXls,
        .write = &WriteXls,
        .update = &UpdateXls,
        .maxRows = kXlsMaxRows,
        .maxCols = kXlsMaxCols,
    },
    {
        .id = Format::Xlsx,
        .nameRu = "Книга Excel",
        .nameEn = "Excel workbook",
        .extensions = kXlsxExtensions,
        .signature = &xlsx::LooksLikeXlsx,
        .read = &ReadXlsx,
        .write = &xlsx::Write,
        .update = &UpdateXlsx,
        .maxRows = kXlsxMaxRows,
        .maxCols = kXlsxMaxCols,
    },
    {
        .id = Format::Ods,
        .nameRu = "Таблица OpenDocument",
        .nameEn = "OpenDocument spreadsheet",
        .extensions = kOdsExtensions,
        .signature = &ods::LooksLikeOds,
        .read = &ReadOds,
        .write = &ods::Write,
        .update = &UpdateOds,
        .maxRows = ods::kMaxRows,
        .maxCols = ods::kMaxCols,
    },
    {
        .id = Format::Csv,
        .nameRu = "Текст CSV",
        .nameEn = "CSV text",
        .extensions = kCsvExtensions,
        .signature = nullptr,   // any text may be CSV: chosen by the name alone
        .read = &ReadCsv,
        .write = &csv::Write,
        .update = &UpdateCsv,
        .maxRows = csv::kMaxRows,
        .maxCols = csv::kMaxCols,
    },
};

bool HasExtension(const std::string& file, const FileFormat& f)
{
    for (std::string_view ext : f.extensions)
        if (file.size() >= ext.size() && EqualsNoCase(std::string_view(file).substr(file.size() - ext.size()), ext))
            return true;
    return false;
}

}  // namespace

std::span<const FileFormat> Formats()
{
    return kFormats;
}

const FileFormat& FormatOf(xl::Format id)
{
    for (const FileFormat& f : kFormats)
        if (f.id == id) return f;
    return kFormats[0];
}

const FileFormat* FormatOfContent(std::string_view bytes, const std::string& file)
{
    for (const FileFormat& f : kFormats)
        if (f.signature && f.signature(bytes)) return &f;
    for (const FileFormat& f : kFormats)
        if (!f.signature && HasExtension(file, f)) return &f;
    return nullptr;
}

const FileFormat& FormatForName(const std::string& file)
{
    for (const FileFormat& f : kFormats)
        if (HasExtension(file, f)) return f;
    return FormatOf(Format::Xls);
}

std::string FilePatterns(std::initializer_list<xl::Format> only)
{
    std::string patterns;
    for (const FileFormat& f : kFormats)
        if (only.size() == 0 || std::find(only.begin(), only.end(), f.id) != only.end())
            for (std::string_view ext : f.extensions) patterns += (patterns.empty() ? "*" : ";*") + std::string(ext);
    return patterns;
}

std::string FormatList()
{
    std::string list;
    for (const FileFormat& f : kFormats) {
        if (!list.empty()) list += ", ";
        list += std::string(f.nameEn) + " (";
        for (std::size_t i = 0; i < f.extensions.size(); ++i) list += (i ? ", " : "") + std::string(f.extensions[i]);
        list += ")";
    }
    return list;
}

}  // namespace xl
