#include "Formats.h"

#include <array>

#include "AtomicFile.h"
#include "FormatUtil.h"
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

xl::Workbook ReadXls(std::string_view bytes, const std::string&, std::shared_ptr<const KeptFile>*)
{
    return xls::Read(bytes);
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
        .update = nullptr,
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

std::string FilePatterns()
{
    std::string patterns;
    for (const FileFormat& f : kFormats)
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
