#pragma once
// The table of workbook file formats: the one place that says which formats
// the program reads and writes, how each is recognised, and what a sheet of
// it holds.  Opening, saving, the row and column limits, the save name, the
// file dialogs' filters and kalvero-batch's usage text all read it.  Adding a
// format is one entry in Formats.cpp and one folder (see SpreadsheetLayer.md).

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "Workbook.h"

namespace xl {

// What a format's reader keeps of the file a workbook came from, so that its
// update can write the workbook back keeping what the model does not hold
// (styles, widths, other sheets' parts...).  Each format derives its own.
struct KeptFile {
    virtual ~KeptFile() = default;
};

// The file a workbook came from, whatever its format: null `kept` when the
// format has no update or the workbook is new.
struct SourceFile {
    xl::Format format = xl::Format::Xlsx;
    std::shared_ptr<const KeptFile> kept;
};

struct FileFormat {
    xl::Format id;
    std::string_view nameRu;   // "Книга Excel 97-2003", for the windows
    std::string_view nameEn;   // "Excel 97-2003 workbook", for kalvero-batch and logs
    // Lower case, with the dot; the first one is given to new files.
    std::span<const std::string_view> extensions;

    // True when the bytes carry the format's signature (the compound-file or
    // zip magic and the names of the entries, never more), so that a damaged
    // file still reaches its own reader.  Null for a format that has none
    // (CSV): such a format is chosen by the file's extension, after every
    // signature test has failed.
    bool (*signature)(std::string_view bytes);

    // The whole workbook; `file` is the path it came from (a format without
    // sheet names takes the sheet's name from it).  When `kept` is not null
    // and the format has an update, *kept receives what the update needs.
    // Throws xl::Error with the failure's kind; the caller adds the file.
    xl::Workbook (*read)(std::string_view bytes, const std::string& file, std::shared_ptr<const KeptFile>* kept);

    // Writes the workbook as a new file, atomically.  Throws xl::Error,
    // leaving path untouched.
    void (*write)(const xl::Workbook& wb, const std::string& path);

    // Optional (null when the format has none): writes wb into a copy of the
    // file it was read from, atomically, keeping what the model does not
    // hold.  Returns false, having touched nothing, when it declines; the
    // caller then writes anew with write.
    bool (*update)(const KeptFile& kept, const xl::Workbook& wb, const std::string& path);

    // Rows and columns a sheet of this format holds.
    std::int32_t maxRows, maxCols;
};

// Every format, in the order their signature tests run.
std::span<const FileFormat> Formats();

const FileFormat& FormatOf(xl::Format id);

// The format of a file's content: the first format whose signature matches,
// else a format without signature whose extension the name has; null when
// neither (the file is not a workbook we read).
const FileFormat* FormatOfContent(std::string_view bytes, const std::string& file);

// The format a save under this name writes: the format whose extension the
// name ends in (any letter case), else .xls, the program's own default.
const FileFormat& FormatForName(const std::string& file);

// "*.xls;*.xlsx;...": every extension of the given formats (of every format
// when none is given), for a file dialog's filter.
std::string FilePatterns(std::initializer_list<xl::Format> only = {});

// "Excel 97-2003 workbook (.xls), Excel workbook (.xlsx)": for usage texts.
std::string FormatList();

}  // namespace xl
