#include "UExcelUtil.h"

#include <algorithm>
#include <charconv>

#include "AtomicFile.h"
#include "FormatUtil.h"
#include "Formats.h"

std::shared_ptr<xl::app::Application> ExcelApp;
bool ExcelStarted = false;
bool ExcelConnected = false;
std::shared_ptr<TExcelUClass> CurrentRange = std::make_shared<TExcelUClass>();

namespace xl::app {

// A workbook file larger than this is not something the program could show or
// convert anyway; refusing it early keeps a stray disk image out of memory.
constexpr std::size_t kMaxWorkbookFileBytes = 512u << 20;

struct BookState {
    std::weak_ptr<Application> app;
    xl::Workbook data;
    std::string fullName;        // empty until the workbook belongs to a file
    std::string name;
    xl::Format format = xl::Format::Xlsx;
    bool readOnly = false;
    bool open = true;
    // The file the workbook was read from, so that saving it in the same
    // format keeps everything we do not model (styles, widths, merged cells...).
    xl::SourceFile original;

    std::int32_t MaxRows() const { return FormatOf(format).maxRows; }
    std::int32_t MaxCols() const { return FormatOf(format).maxCols; }
};

namespace {

std::string BaseName(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The state behind a handle, once it is known to be usable.
BookState& Live(const std::shared_ptr<BookState>& book)
{
    if (!book) throw Error("the workbook handle refers to no workbook");
    auto app = book->app.lock();
    if (!app || app->HasQuit()) throw Error("the spreadsheet application has quit");
    if (!book->open) throw Error("the workbook \"" + book->name + "\" is closed");
    return *book;
}

Sheet& SheetOf(BookState& book, int sheet)
{
    if (sheet < 0 || std::size_t(sheet) >= book.data.sheets.size())
        throw Error("the workbook \"" + book.name + "\" no longer has sheet " + std::to_string(sheet + 1));
    return book.data.sheets[std::size_t(sheet)];
}

// More rows or columns than an .xls sheet holds: the way out is the larger
// format, so the text names the .xlsx file to save to instead.
Error BeyondXlsLimits(const std::string& file, const std::string& what)
{
    const bool xlsName = file.size() >= 4 && EqualsNoCase(std::string_view(file).substr(file.size() - 4), ".xls");
    return Error(ErrorKind::BeyondLimits,
                 what + "; save under an .xlsx name such as \"" + file + (xlsName ? "x" : ".xlsx") + "\"", file);
}

void CheckCell(const BookState& book, std::int64_t row, std::int64_t col)
{
    if (row < 0 || col < 0)
        throw Error("the cell lies before the first row or column of the sheet");
    if (book.format == xl::Format::Xls && (row >= kXlsMaxRows || col >= kXlsMaxCols))
        throw BeyondXlsLimits(book.fullName.empty() ? book.name : book.fullName,
                              row >= kXlsMaxRows ? "row " + std::to_string(row + 1) + " lies beyond the last row of an .xls sheet (" +
                                                       std::to_string(kXlsMaxRows) + ")"
                                                 : "column " + std::to_string(col + 1) +
                                                       " lies beyond the last column of an .xls sheet (IV)");
    if (row >= book.MaxRows())
        throw Error(ErrorKind::BeyondLimits, "row " + std::to_string(row + 1) + " lies beyond the last row (" + std::to_string(book.MaxRows()) +
                    ") of the workbook \"" + book.name + "\"");
    if (col >= book.MaxCols())
        throw Error(ErrorKind::BeyondLimits, "column " + std::to_string(col + 1) + " lies beyond the last column (" +
                    ColumnName(book.MaxCols() - 1) + ") of the workbook \"" + book.name + "\"");
}

// One corner of an A1-style address: "$AB$12" -> row 11, column 27 (from 0).
void ParseCorner(std::string_view s, const std::string& address, const BookState& book, std::int32_t& row,
                 std::int32_t& col)
{
    auto bad = [&](const std::string& why, ErrorKind kind = ErrorKind::Other) {
        return Error(kind, "invalid range address \"" + address + "\"" + (why.empty() ? std::string() : ": " + why));
    };
    std::size_t i = 0;
    if (i < s.size() && s[i] == '$') ++i;
    std::size_t lettersFrom = i;
    std::int64_t c = 0;
    while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) {
        if (c <= kXlsxMaxCols) c = c * 26 + ((s[i] | 0x20) - 'a' + 1);
        ++i;
    }
    std::string letters(s.substr(lettersFrom, i - lettersFrom));
    if (letters.empty()) throw bad("");
    if (i < s.size() && s[i] == '$') ++i;
    std::size_t digitsFrom = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (digitsFrom == i || i != s.size()) throw bad("");
    std::string_view digits = s.substr(digitsFrom);
    std::uint64_t r = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), r);
    if (res.ec == std::errc::result_out_of_range || r > std::uint64_t(book.MaxRows()))
        throw bad("row " + std::string(digits) + " lies beyond the last row (" + std::to_string(book.MaxRows()) +
                      ") of the workbook",
                  ErrorKind::BeyondLimits);
    if (r == 0) throw bad("rows count from 1");
    if (c > book.MaxCols())
        throw bad("column " + letters + " lies beyond the last column (" + ColumnName(book.MaxCols() - 1) +
                      ") of the workbook",
                  ErrorKind::BeyondLimits);
    row = std::int32_t(r - 1);
    col = std::int32_t(c - 1);
}

// Checked before any writer runs, whatever the format, so that no writer
// gets half way.
void CheckLimits(const xl::Workbook& data, const FileFormat& format, const std::string& file)
{
    std::int64_t rows = 0, cols = 0;
    for (const auto& sheet : data.sheets)
        for (const auto& cell : sheet.cells) {
            rows = std::max<std::int64_t>(rows, cell.first.first + 1);
            cols = std::max<std::int64_t>(cols, cell.first.second + 1);
        }
    const bool xls = format.id == xl::Format::Xls;
    const std::int32_t maxRows = format.maxRows, maxCols = format.maxCols;
    const std::string sheet = " a sheet of an " + std::string(format.extensions.front()) + " file";
    std::string what;
    if (rows > maxRows)
        what = std::to_string(rows) + " rows are more than" + sheet + " holds (" + std::to_string(maxRows) + ")";
    else if (cols > maxCols)
        what = std::to_string(cols) + " columns are more than" + sheet + " holds (" + std::to_string(maxCols) + ")";
    else
        return;
    throw xls ? BeyondXlsLimits(file, what) : Error(ErrorKind::BeyondLimits, what, file);
}

void WriteBook(const BookState& book, const std::string& file, xl::Format format)
{
    const xl::Workbook& data = book.data;
    const FileFormat& f = FormatOf(format);
    CheckLimits(data, f, file);
    try {
        const bool updated = f.update && book.original.kept && book.original.format == format &&
                             f.update(*book.original.kept, data, file);
        if (!updated) f.write(data, file);
    } catch (const Error& e) {
        // A writer's own refusal (a sheet name, a text too long) is still a
        // failure to write this file.
        throw e.kind() == ErrorKind::Other ? Error(ErrorKind::CannotWrite, e.detail(), file) : e.WithFile(file);
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::CannotWrite, "not enough memory", file);
    } catch (const std::exception& e) {
        throw Error(ErrorKind::CannotWrite, e.what(), file);
    }
}

std::weak_ptr<Application>& Running()
{
    static std::weak_ptr<Application> running;
    return running;
}

}  // namespace

std::shared_ptr<Application> RunningApplication()
{
    auto app = Running().lock();
    return app && !app->HasQuit() ? app : nullptr;
}

// ------------------------------------------------------------------ Range --

Range::Range(std::shared_ptr<BookState> book, int sheet, std::int32_t row, std::int32_t col, std::int32_t rows,
             std::int32_t cols)
    : book_(std::move(book)), sheet_(sheet), row_(row), col_(col), rows_(rows), cols_(cols)
{
}

Range Range::Cells(std::int32_t row, std::int32_t col) const
{
    BookState& b = Live(book_);
    std::int64_t r = std::int64_t(row_) + row - 1, c = std::int64_t(col_) + col - 1;
    CheckCell(b, r, c);
    return Range(book_, sheet_, std::int32_t(r), std::int32_t(c), 1, 1);
}

std::string Range::Address() const
{
    std::string a = CellName(row_, col_);
    if (rows_ != 1 || cols_ != 1) a += ":" + CellName(row_ + rows_ - 1, col_ + cols_ - 1);
    return a;
}

xl::Value Range::Value() const
{
    BookState& b = Live(book_);
    if (rows_ != 1 || cols_ != 1)
        throw Error("the value of the range " + Address() + " is asked for, but only a single cell has one");
    const Cell* cell = SheetOf(b, sheet_).find(row_, col_);
    return cell ? cell->value : xl::Value{};
}

Cell* Range::CellForWrite() const
{
    BookState& b = Live(book_);
    if (rows_ != 1 || cols_ != 1)
        throw Error("a value is written to the range " + Address() + ", but only a single cell takes one");
    return &SheetOf(b, sheet_).cells[{row_, col_}];
}

void Range::SetValue(const std::string& text) const
{
    SetValue(text.empty() ? xl::Value{} : xl::Value::Text(text));
}

void Range::SetValue(const xl::Value& value) const
{
    Cell* cell = CellForWrite();
    cell->value = value;
    cell->formula.clear();
    // An emptied cell without a format of its own is no cell at all.
    if (value.kind == ValueKind::Empty && cell->numFormat.empty())
        SheetOf(*book_, sheet_).cells.erase({row_, col_});
}

// -------------------------------------------------------------- Worksheet --

std::string Worksheet::Name() const
{
    return SheetOf(Live(book_), sheet_).name;
}

int Worksheet::Index() const
{
    const auto& sheets = Live(book_).data.sheets;
    return int(std::count_if(sheets.begin(), sheets.begin() + std::min<std::ptrdiff_t>(sheet_ + 1, std::ptrdiff_t(sheets.size())),
                             [](const Sheet& s) { return s.kind == SheetKind::Worksheet; }));
}

Range Worksheet::Range(const std::string& address) const
{
    BookState& b = Live(book_);
    SheetOf(b, sheet_);
    std::string_view a = address;
    auto colon = a.find(':');
    std::int32_t r1, c1, r2, c2;
    ParseCorner(a.substr(0, colon), address, b, r1, c1);
    if (colon == std::string_view::npos) {
        r2 = r1;
        c2 = c1;
    } else {
        ParseCorner(a.substr(colon + 1), address, b, r2, c2);
    }
    return xl::app::Range(book_, sheet_, std::min(r1, r2), std::min(c1, c2), std::abs(r2 - r1) + 1,
                          std::abs(c2 - c1) + 1);
}

Range Worksheet::Cells(std::int32_t row, std::int32_t col) const
{
    BookState& b = Live(book_);
    SheetOf(b, sheet_);
    std::int64_t r = std::int64_t(row) - 1, c = std::int64_t(col) - 1;
    CheckCell(b, r, c);
    return xl::app::Range(book_, sheet_, std::int32_t(r), std::int32_t(c), 1, 1);
}

// ------------------------------------------------------------- Worksheets --

// Chart, dialog and macro sheets are not worksheets: as in Excel, the
// collection counts worksheets only, in workbook order.
int Worksheets::Count() const
{
    const auto& sheets = Live(book_).data.sheets;
    return int(std::count_if(sheets.begin(), sheets.end(),
                             [](const Sheet& s) { return s.kind == SheetKind::Worksheet; }));
}

Worksheet Worksheets::Item(int i) const
{
    BookState& b = Live(book_);
    int seen = 0;
    for (std::size_t k = 0; k < b.data.sheets.size(); ++k)
        if (b.data.sheets[k].kind == SheetKind::Worksheet && ++seen == i && i >= 1) return Worksheet(book_, int(k));
    int n = Count();
    throw Error("the workbook \"" + b.name + "\" has no worksheet " + std::to_string(i) + "; it has " +
                std::to_string(n) + (n == 1 ? " worksheet" : " worksheets"));
}

// --------------------------------------------------------------- Workbook --

Worksheets Workbook::WorkSheets() const
{
    Live(book_);
    return xl::app::Worksheets(book_);
}

std::string Workbook::Name() const { return Live(book_).name; }
std::string Workbook::FullName() const { return Live(book_).fullName; }
xl::Format Workbook::FileFormat() const { return Live(book_).format; }
bool Workbook::ReadOnly() const { return Live(book_).readOnly; }
const xl::Workbook& Workbook::Data() const { return Live(book_).data; }

void Workbook::SaveAs(const std::string& file) const
{
    BookState& b = Live(book_);
    if (file.empty()) throw Error("the workbook \"" + b.name + "\" cannot be saved without a file name");
    // A read-only workbook may be saved under another name, never over its own file.
    if (b.readOnly && file == b.fullName)
        throw Error(ErrorKind::CannotWrite, "the workbook was opened read-only", file);
    xl::Format format = FormatForName(file).id;
    WriteBook(b, file, format);
    b.fullName = file;
    b.name = BaseName(file);
    b.format = format;
    b.readOnly = false;
}

void Workbook::Save() const
{
    BookState& b = Live(book_);
    if (b.readOnly) throw Error(ErrorKind::CannotWrite, "the workbook was opened read-only", b.fullName);
    if (b.fullName.empty())
        throw Error("the workbook \"" + b.name + "\" has never been saved; it needs a file name first");
    WriteBook(b, b.fullName, b.format);
}

void Workbook::Close() const
{
    BookState& b = Live(book_);
    b.open = false;
    if (auto app = b.app.lock()) app->Forget(&b);
}

// -------------------------------------------------------------- Workbooks --

Workbook Workbooks::Open(const std::string& file) const
{
    return Open(file, 0, false);
}

Workbook Workbooks::Open(const std::string& file, int /*updateLinks*/, bool readOnly) const
{
    app_->CheckAlive();
    if (file.empty()) throw Error(ErrorKind::CannotRead, "no file name given");
    std::string bytes = ReadWholeFile(file, kMaxWorkbookFileBytes);
    auto book = std::make_shared<BookState>();
    book->app = app_;
    book->fullName = file;
    book->name = BaseName(file);
    book->readOnly = readOnly;
    try {
        const FileFormat* f = FormatOfContent(bytes, file);
        if (!f) throw Error(ErrorKind::NotAWorkbook, "it is none of the formats read here: " + FormatList());
        book->data = f->read(bytes, file, f->update ? &book->original.kept : nullptr);
        book->format = book->original.format = f->id;
    } catch (const Error& e) {
        throw e.WithFile(file);
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::TooLarge, "not enough memory to read it", file);
    } catch (const std::exception& e) {
        throw Error(ErrorKind::Damaged, e.what(), file);
    }
    if (book->data.sheets.empty()) throw Error(ErrorKind::Damaged, "the workbook has no sheets", file);
    app_->Activate(book);
    return Workbook(book);
}

Workbook Workbooks::Add() const
{
    app_->CheckAlive();
    auto book = std::make_shared<BookState>();
    book->app = app_;
    book->name = "Книга" + std::to_string(++app_->added_);
    book->format = xl::Format::Xlsx;
    book->data.sheets.push_back(Sheet{"Лист1", {}});
    app_->Activate(book);
    return Workbook(book);
}

int Workbooks::Count() const
{
    app_->CheckAlive();
    return int(app_->books_.size());
}

Workbook Workbooks::Item(int i) const
{
    app_->CheckAlive();
    int n = int(app_->books_.size());
    if (i < 1 || i > n)
        throw Error("there is no open workbook " + std::to_string(i) + "; " + std::to_string(n) + " are open");
    return Workbook(app_->books_[std::size_t(i - 1)]);
}

// ------------------------------------------------------------ Application --

Application::Application() = default;

Application::~Application()
{
    for (auto& b : books_) b->open = false;
}

void Application::CheckAlive() const
{
    if (quit_) throw Error("the spreadsheet application has quit");
}

xl::app::Workbooks Application::Workbooks()
{
    CheckAlive();
    return xl::app::Workbooks(shared_from_this());
}

Workbook Application::ActiveWorkbook()
{
    CheckAlive();
    if (!active_) throw Error("no workbook is open");
    return Workbook(active_);
}

void Application::Save()
{
    CheckAlive();
}

void Application::Quit()
{
    if (quit_) return;
    for (auto& b : books_) b->open = false;
    books_.clear();
    active_.reset();
    quit_ = true;
}

void Application::Activate(const std::shared_ptr<BookState>& book)
{
    books_.push_back(book);
    active_ = book;
}

void Application::Forget(const BookState* book)
{
    std::erase_if(books_, [&](const std::shared_ptr<BookState>& b) { return b.get() == book; });
    if (active_.get() == book) active_ = books_.empty() ? nullptr : books_.back();
}

}  // namespace xl::app

// ----------------------------------------------------------- TExcelUClass --

bool TExcelUClass::ConnectExcel(const std::string& progId)
{
    if (progId != "Excel.Application")
        throw xl::Error("no spreadsheet application is registered as \"" + progId + "\"");
    auto app = xl::app::RunningApplication();
    if (app) {
        ExcelStarted = false;
    } else {
        app = std::make_shared<xl::app::Application>();
        xl::app::Running() = app;
        ExcelStarted = true;
    }
    app->DisplayAlerts = false;
    ExcelApp = app;
    return true;
}
