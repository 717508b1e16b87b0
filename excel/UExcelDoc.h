#pragma once
// The workbook snapshot shown by the import window (sheet names and the cell
// texts of A1:J10 of every sheet), and the two session operations that move
// numbers between the phone list and a workbook.  No widgets here: the import
// window (excel/ui) and the main window call these.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Workbook.h"

class TSession;
class TPhone;
namespace xl::app {
class Range;
}

// One column of the ten by ten block.
class TExcelColumn {
public:
    std::string Heading;             // "1" .. "10"
    std::vector<std::string> Texts;  // rows 1..10, empty cells as empty texts
};

// One worksheet of the snapshot.
class TExcelTab {
public:
    std::string SheetName;
    std::vector<std::unique_ptr<TExcelColumn>> SheetColumns;  // exactly ten once read
};

// The workbook snapshot.
class TExcelDoc {
public:
    virtual ~TExcelDoc() = default;
    std::string WorkbookFile;
    std::vector<std::unique_ptr<TExcelTab>> Sheets;

    // The failure that ended the load early, naming the file: the workbook
    // could not be opened, or a sheet could not be read.  Empty after a
    // complete load.
    std::optional<xl::Error> Failure;

    // Opens the workbook read-only through the spreadsheet application and reads
    // every sheet's name and A1:J10.  Throws nothing: a failure is kept in
    // Failure; a sheet that fails drops itself and every later sheet; the
    // workbook stays open.
    void LoadWorkbook(const std::string& name);

private:
    // Keeps the failure being handled (called inside a catch block).
    void KeepFailure(const std::string& name);
};

// Fills an empty tab with the cell texts of the ten by ten block whose top-left
// cell is the range's, column by column.  Failures (a cell with no text form,
// the application gone) reach the caller; the tab is then partly filled.
void ReadSheetColumns(TExcelTab& tab, const xl::app::Range& range);

// The snapshot in use; each new import window makes a fresh one (together
// with a fresh CurrentRange, declared with the spreadsheet layer).
extern std::shared_ptr<TExcelDoc> CurrentDoc;

// Appends the positive whole numbers of one column (1-based sheet and column,
// rows to skip) of the open active workbook to the session's phone list; then
// closes the workbook and quits an application instance the program started.
// Returns how many phones were appended.  Reads rows skip+1 to 5000 at most
// and stops at the tenth empty cell; CurrentRange describes the range read.
// Failures while reading end the reading silently; a failure to close the
// workbook afterwards (none open, no application) is thrown.
// `pastLastRow`, when given, receives the number of values of the column
// below row 5000 (and below the rows skipped), which the import never reads.
int LoadFromExcel(TSession& session, int sheet, int column, int skip);
int LoadFromExcel(TSession& session, int sheet, int column, int skip, int* pastLastRow);

// Writes the ticked phones (A = number as text, B = result text) into the first
// sheet of a new or existing workbook: an existing file is opened and updated
// in place, otherwise a new workbook is saved under the name.  Returns the
// number of rows written.  A failure before the workbook reached the disk
// returns 0, since nothing was saved: it leaves no workbook open, quits an
// instance this save started, and leaves the file on disk as it was (writes
// are atomic).  A failure after the write (closing, quitting) keeps the count.
// `failure`, when given, receives the failure naming the file (or its text),
// or is cleared.
int SaveToExcel(TSession& session, const std::string& name);
int SaveToExcel(TSession& session, const std::string& name, std::optional<xl::Error>* failure);
int SaveToExcel(TSession& session, const std::string& name, std::string* failure);

// The column letter of a 1-based column number, 1..12 -> "A".."L"; any other
// number gives the empty letter (and with it an address the layer refuses).
std::string ColumnLetters(int column);

// The file name a save writes to: a name ending in ".ods" or ".csv" (any
// letter case) as it is; otherwise ".xls" is appended unless the text ".xls"
// already occurs somewhere in the name (case-sensitive, so "a.XLS" gets it
// too, while "a.xlsx" and "a.xls.bak" stay as they are).
std::string SaveFileName(const std::string& name);

// Column B of a saved row: the federal number, or the no-match text for a phone
// without one; an "8" goes in front when the text begins with "9".
std::string SaveResultText(const TPhone& phone);

// The runtime's integer reading: the value when the whole text is a 32-bit
// signed integer (decimal, or hexadecimal after "$", "x", "X", "0x", "0X"), else 0.
std::int32_t IntOrZero(const std::string& text);

// Long walks over a workbook let the windows stay painted: the user interface
// installs these hooks; without them the walks just run.
namespace ExcelEvents {
void SetYield(std::function<void()> yield);            // process pending events
void SetBusyCursor(std::function<void(bool busy)> f);  // hourglass on / off
void Yield();
void BusyCursor(bool busy);
}  // namespace ExcelEvents
