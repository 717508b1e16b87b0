// Writes .xlsx workbooks through libxlsxwriter.  Rows leave the sparse model
// already sorted, so libxlsxwriter's constant-memory mode can stream them out
// one row at a time.

#include <sys/mman.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>

#include <cmath>
#include <string>
#include <unordered_map>

#include "AtomicFile.h"
#include "FormatUtil.h"
#include "Xlsx.h"

namespace xl::xlsx {
namespace {

// Dates written without a format of their own still have to look like dates.
constexpr const char* kDefaultDateFormat = "dd.mm.yyyy";

// libxlsxwriter prints "[ERROR]" lines on stderr besides returning its error
// code.  The failure reaches the user as our own message, once; so while the
// library works its stderr goes into a memory file, whose text still gives the
// system's reason ("System error = No space left on device") that the error
// code alone does not.  The program has one thread, so nobody else's output
// is swallowed meanwhile.
class LibraryMessages {
public:
    LibraryMessages()
    {
        std::fflush(stderr);
        capture_ = ::memfd_create("libxlsxwriter-messages", MFD_CLOEXEC);
        saved_ = capture_ >= 0 ? ::dup(STDERR_FILENO) : -1;
        if (saved_ >= 0 && ::dup2(capture_, STDERR_FILENO) < 0)
            Restore();
    }
    ~LibraryMessages()
    {
        Restore();
        if (capture_ >= 0) ::close(capture_);
    }
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

    // The system's reason from the library's messages so far, or "".
    std::string SystemReason() const
    {
        std::fflush(stderr);
        if (capture_ < 0) return {};
        std::string text;
        char buf[512];
        ssize_t got;
        for (off_t at = 0; (got = ::pread(capture_, buf, sizeof buf, at)) > 0; at += got) text.append(buf, std::size_t(got));
        const std::string marker = "System error = ";
        const auto from = text.rfind(marker);
        if (from == std::string::npos) return {};
        const auto begin = from + marker.size();
        return text.substr(begin, text.find_first_of("\r\n", begin) - begin);
    }

private:
    void Restore()
    {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    int capture_ = -1;
    int saved_ = -1;
};

class Writer {
public:
    explicit Writer(const std::string& file, const std::string& shownName) : shownName_(shownName)
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        book_ = workbook_new_opt(file.c_str(), &options);
        if (!book_) throw Error(ErrorKind::CannotWrite, "out of memory or no temporary folder", shownName_);
    }
    ~Writer()
    {
        // workbook_close both writes and frees; an abandoned workbook still has
        // to be freed, and the temporary file it writes is removed by our caller.
        if (book_) workbook_close(book_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void WriteSheet(const Sheet& sheet)
    {
        // Checked first so that libxlsxwriter does not complain on stderr.
        if (!sheet.name.empty()) {
            lxw_error err = workbook_validate_sheet_name(book_, sheet.name.c_str());
            if (err != LXW_NO_ERROR)
                throw Error(ErrorKind::CannotWrite,
                            "the sheet name \"" + sheet.name + "\" is not allowed (" + lxw_strerror(err) + ")", shownName_);
        }
        lxw_worksheet* ws = workbook_add_worksheet(book_, sheet.name.empty() ? nullptr : sheet.name.c_str());
        if (!ws) throw Error(ErrorKind::CannotWrite, "out of memory", shownName_);
        for (const auto& [pos, cell] : sheet.cells) WriteCell(ws, pos.first, pos.second, cell);
    }

    void Close()
    {
        lxw_error err = workbook_close(book_);
        book_ = nullptr;
        if (err != LXW_NO_ERROR) {
            const std::string reason = messages_.SystemReason();
            throw Error(ErrorKind::CannotWrite, reason.empty() ? lxw_strerror(err) : reason, shownName_);
        }
    }

private:
    lxw_format* FormatFor(const std::string& code)
    {
        if (code.empty()) return nullptr;
        auto it = formats_.find(code);
        if (it != formats_.end()) return it->second;
        lxw_format* f = workbook_add_format(book_);
        if (!f) throw Error(ErrorKind::CannotWrite, "out of memory", shownName_);
        format_set_num_format(f, code.c_str());
        formats_.emplace(code, f);
        return f;
    }

    void Check(lxw_error err, std::int32_t row, std::int32_t col)
    {
        if (err == LXW_NO_ERROR) return;
        throw Error(ErrorKind::CannotWrite, "cannot write cell " + CellName(row, col) + ": " + lxw_strerror(err), shownName_);
    }

    void WriteCell(lxw_worksheet* ws, std::int32_t row, std::int32_t col, const Cell& cell)
    {
        if (row < 0 || col < 0 || row >= kXlsxMaxRows || col >= kXlsxMaxCols)
            throw Error(ErrorKind::BeyondLimits, "cell " + CellName(row, col) + " lies beyond the limits of an .xlsx sheet", shownName_);
        auto r = lxw_row_t(row);
        auto c = lxw_col_t(col);
        const Value& v = cell.value;
        std::string code = cell.numFormat;
        if (v.kind == ValueKind::Date && (code.empty() || !IsDateFormatCode(code))) code = kDefaultDateFormat;
        lxw_format* fmt = FormatFor(code);
        const bool formula = !cell.formula.empty();
        switch (v.kind) {
        case ValueKind::Empty:
            if (formula) Check(worksheet_write_formula(ws, r, c, cell.formula.c_str(), fmt), row, col);
            else if (fmt) Check(worksheet_write_blank(ws, r, c, fmt), row, col);
            break;
        case ValueKind::Number:
        case ValueKind::Date:
            if (!std::isfinite(v.number)) {
                Check(worksheet_write_formula(ws, r, c, "#NUM!", fmt), row, col);
            } else if (formula) {
                Check(worksheet_write_formula_num(ws, r, c, cell.formula.c_str(), fmt, v.number), row, col);
            } else {
                Check(worksheet_write_number(ws, r, c, v.number, fmt), row, col);
            }
            break;
        case ValueKind::Text:
            if (formula) Check(worksheet_write_formula_str(ws, r, c, cell.formula.c_str(), fmt, v.text.c_str()), row, col);
            else if (v.text.empty()) Check(worksheet_write_blank(ws, r, c, fmt), row, col);
            else Check(worksheet_write_string(ws, r, c, v.text.c_str(), fmt), row, col);
            break;
        case ValueKind::Bool:
            // libxlsxwriter caches formula results as numbers or texts only; the
            // truth value itself matters more than the formula that made it.
            Check(worksheet_write_boolean(ws, r, c, v.number != 0, fmt), row, col);
            break;
        case ValueKind::Error: {
            // libxlsxwriter has no error cells.  A formula that gives the error
            // (the original one when there was one) shows it again wherever the
            // workbook is recalculated, and our reader takes an error literal
            // with itself as result back as that error.
            std::string shown = v.text.empty() ? ErrorTextOf(std::uint8_t(v.number)) : v.text;
            std::string f = formula ? cell.formula : shown;
            Check(worksheet_write_formula_str(ws, r, c, f.c_str(), fmt, shown.c_str()), row, col);
            break;
        }
        }
    }

    LibraryMessages messages_;   // first: outlives the library's work in ~Writer
    lxw_workbook* book_ = nullptr;
    std::string shownName_;
    std::unordered_map<std::string, lxw_format*> formats_;
};

}  // namespace

void Write(const Workbook& wb, const std::string& path)
{
    ReplaceFileAtomically(path, [&](const std::string& temp) {
        Writer w(temp, path);
        if (wb.sheets.empty()) {
            w.WriteSheet(Sheet{"Лист1", {}});
        } else {
            for (const auto& sheet : wb.sheets) w.WriteSheet(sheet);
        }
        w.Close();
    });
}

}  // namespace xl::xlsx
