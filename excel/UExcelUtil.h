#pragma once
// The spreadsheet application: an in-process stand-in for the spreadsheet
// program the import and save commands drive, with the same object model
// (application, workbooks, active workbook, worksheets, range, cells, value,
// save, close, quit).  It reads and writes real workbook files in every
// format of the format table (Formats.h).
//
// Typical use:
//
//     CurrentRange->ConnectExcel("Excel.Application");      // sets ExcelApp
//     ExcelApp->Workbooks().Open(name, 0, true);             // now the ActiveWorkbook
//     auto book = ExcelApp->ActiveWorkbook();
//     for (int i = 1; i <= book.WorkSheets().Count(); ++i) {
//         auto range = book.WorkSheets(i).Range("A1:A10");
//         std::string text = xl::CellText(range.Cells(r, c).Value());
//         ...
//     }
//     book.WorkSheets(1).Cells(row, 1).SetValue("4951234567");
//     book.Save();            // or book.SaveAs(name) for a workbook made by Add()
//     book.Close();           // never asks; unsaved changes are dropped
//     if (ExcelStarted) ExcelApp->Quit();
//
// The handles (Workbooks, Workbook, Worksheets, Worksheet, Range) are small
// values that refer to the application's state, like automation proxies:
// copy them freely.  Every failure throws xl::Error with a message fit to show
// to a user.  Once a workbook is closed its handles throw; once the
// application has quit everything but Quit() throws.
//
// Nothing here is thread-safe; it all runs on the user-interface thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CellText.h"
#include "Workbook.h"

namespace xl::app {

class Application;
struct BookState;

// A rectangle of cells of one sheet.  A single cell is a one-by-one range.
class Range {
public:
    // The cell row-1 rows below and col-1 columns right of this range's top
    // left cell (both count from 1), also outside the range.  Throws when
    // that cell lies outside the sheet (row or column below 1 or beyond the
    // workbook format's limit).
    Range Cells(std::int32_t row, std::int32_t col) const;

    // The value of a single cell: empty, number, text, date, truth value or
    // error.  A formula cell gives its last computed result.  Throws for a
    // range of more than one cell.
    xl::Value Value() const;

    // Stores a text in a single cell; the empty text empties the cell.  Any
    // formula in the cell is replaced; its number format stays.
    void SetValue(const std::string& text) const;
    void SetValue(const char* text) const { SetValue(std::string(text)); }
    // Stores a typed value (number, date, truth value, ...) in a single cell.
    void SetValue(const xl::Value& value) const;

    // Position and size; rows and columns count from 1.
    std::int32_t Row() const { return row_ + 1; }
    std::int32_t Column() const { return col_ + 1; }
    std::int32_t RowsCount() const { return rows_; }
    std::int32_t ColumnsCount() const { return cols_; }
    std::string Address() const;   // "A1" or "A1:B10"

private:
    friend class Worksheet;
    Range(std::shared_ptr<BookState> book, int sheet, std::int32_t row, std::int32_t col,
          std::int32_t rows, std::int32_t cols);
    Cell* CellForWrite() const;
    std::shared_ptr<BookState> book_;
    int sheet_;                       // index into the workbook's sheets, from 0
    std::int32_t row_, col_;          // top-left, from 0
    std::int32_t rows_, cols_;
};

class Worksheet {
public:
    std::string Name() const;
    // An A1-style address: "A1", "A1:A10", "$C$3:C5000", letters in either
    // case; the corners may come in any order.  Throws on a malformed address,
    // a row below 1 or a row or column beyond the workbook format's limit.
    xl::app::Range Range(const std::string& address) const;
    // The cell at row, column of the sheet (both from 1).
    xl::app::Range Cells(std::int32_t row, std::int32_t col) const;
    // Its place among the workbook's worksheets, from 1.
    int Index() const;

private:
    friend class Worksheets;
    Worksheet(std::shared_ptr<BookState> book, int sheet) : book_(std::move(book)), sheet_(sheet) {}
    std::shared_ptr<BookState> book_;
    int sheet_;
};

class Worksheets {
public:
    // Worksheets only: chart, dialog and macro sheets are not counted.
    int Count() const;
    // Worksheet i in workbook order, i from 1; throws when there is no such worksheet.
    Worksheet Item(int i) const;
    Worksheet operator()(int i) const { return Item(i); }

private:
    friend class Workbook;
    explicit Worksheets(std::shared_ptr<BookState> book) : book_(std::move(book)) {}
    std::shared_ptr<BookState> book_;
};

class Workbook {
public:
    xl::app::Worksheets WorkSheets() const;
    Worksheet WorkSheets(int i) const { return WorkSheets().Item(i); }

    // The file name without its folder ("Книга1" for a workbook made by Add
    // and not yet saved), and with it (empty until saved).
    std::string Name() const;
    std::string FullName() const;
    // The format the workbook was read from or last saved in; a new workbook
    // counts as .xlsx until it is saved.
    xl::Format FileFormat() const;
    bool ReadOnly() const;

    // Writes the workbook to file, replacing whatever is there, in the format
    // the name's extension names (any letter case), .xls for any other name.  The workbook
    // then belongs to that file and is writable.  Atomic: a failed write
    // leaves the old file as it was.
    void SaveAs(const std::string& file) const;
    // Writes the workbook back to its own file in its own format, keeping
    // every sheet and cell.  Throws for a workbook opened read-only and for
    // one that has never been saved.
    void Save() const;
    // Closes the workbook without asking anything; unsaved changes are lost.
    void Close() const;

    // The in-memory workbook itself (for tests and tools).
    const xl::Workbook& Data() const;

private:
    friend class Workbooks;
    friend class Application;
    explicit Workbook(std::shared_ptr<BookState> book) : book_(std::move(book)) {}
    std::shared_ptr<BookState> book_;
};

class Workbooks {
public:
    // Opens a workbook file; it becomes the ActiveWorkbook.  The format is
    // told by the content, not by the name.  Throws when the file is missing,
    // unreadable, a folder, not a workbook or damaged.
    Workbook Open(const std::string& file) const;
    // updateLinks is accepted and ignored (workbooks here have no links);
    // readOnly makes Save fail.
    Workbook Open(const std::string& file, int updateLinks, bool readOnly) const;
    // A new workbook with one empty sheet "Лист1"; it becomes the ActiveWorkbook.
    Workbook Add() const;
    int Count() const;
    // Open workbook i in opening order, i from 1.
    Workbook Item(int i) const;
    Workbook operator()(int i) const { return Item(i); }

private:
    friend class Application;
    explicit Workbooks(std::shared_ptr<Application> app) : app_(std::move(app)) {}
    std::shared_ptr<Application> app_;
};

// One application instance.  Create it through TExcelUClass::ConnectExcel.
class Application : public std::enable_shared_from_this<Application> {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    xl::app::Workbooks Workbooks();
    // The workbook opened or added last that is still open; throws when none is.
    Workbook ActiveWorkbook();
    // Kept for callers that send it after a save; writes nothing.
    void Save();
    // Closes every workbook without saving and ends the instance.  A second
    // Quit does nothing; everything else throws afterwards.
    void Quit();
    bool HasQuit() const { return quit_; }

    // Questions are never asked here; the flag is kept for callers that set it.
    bool DisplayAlerts = true;

private:
    friend class xl::app::Workbooks;
    friend class Workbook;
    void CheckAlive() const;
    void Activate(const std::shared_ptr<BookState>& book);
    void Forget(const BookState* book);
    std::vector<std::shared_ptr<BookState>> books_;   // in opening order
    std::shared_ptr<BookState> active_;
    int added_ = 0;                                   // for the names of new workbooks
    bool quit_ = false;
};

// The running instance, if any: the one most recently started that has not
// quit and is still referred to.
std::shared_ptr<Application> RunningApplication();

}  // namespace xl::app

// The one shared handle on the application instance; replaced by each
// ConnectExcel, cleared by the import window's clean-up and at program end.
extern std::shared_ptr<xl::app::Application> ExcelApp;
// True when the instance in ExcelApp was started by the program (only then is
// Quit sent).
extern bool ExcelStarted;
// The result of the last ConnectExcel made by the snapshot load or the save.
extern bool ExcelConnected;

// The range being read, and the connection to the application.
class TExcelUClass {
public:
    virtual ~TExcelUClass() = default;
    std::string RangeAddress;   // A1-style, e.g. "A1:A10"
    int RangeColumns = 0;
    int RangeRows = 0;

    // Attaches ExcelApp to the running application instance, or when none is
    // running starts one; ExcelStarted tells which (true when started).  Sets
    // DisplayAlerts to false and returns true.  Throws xl::Error for any
    // program identifier other than "Excel.Application".
    bool ConnectExcel(const std::string& progId);
};

// The range description in use (an empty one from the start); each new
// import window makes a fresh one.
extern std::shared_ptr<TExcelUClass> CurrentRange;
