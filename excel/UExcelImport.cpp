// Importing one column of the open workbook into the phone list.

#include "UExcelDoc.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "CellText.h"
#include "Session.h"
#include "UExcelUtil.h"

namespace {

constexpr std::int64_t kLastRow = 5000;   // the read range always ends here
constexpr int kEmptiesToStop = 10;        // empty cells met before the reading stops

// Shows the hourglass while the column is read and takes it away again on
// every way out, a failure to close the workbook included.
class BusyCursorGuard {
public:
    void On()
    {
        if (!on_) {
            ExcelEvents::BusyCursor(true);
            on_ = true;
        }
    }
    ~BusyCursorGuard()
    {
        if (on_)
            ExcelEvents::BusyCursor(false);
    }

private:
    bool on_ = false;
};

xl::app::Application& App()
{
    if (!ExcelApp)
        throw xl::Error("The spreadsheet application is not running");
    return *ExcelApp;
}

int ClampToInt(std::int64_t v)
{
    return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The values of the column that lie below the last row the import reads (and
// below the rows skipped): the import never reaches them, so the user is told
// how many there are.  Read from the workbook's cells directly, which are
// kept sparse, instead of asking for every cell down to the format's last row.
int CountPastLastRow(int sheet, int column, int skip)
{
    const xl::Workbook& book = App().ActiveWorkbook().Data();
    const xl::Sheet* data = nullptr;
    int seen = 0;
    for (const xl::Sheet& s : book.sheets) {
        // Numbered the way the object model numbers worksheets.
        if (s.kind == xl::SheetKind::Worksheet && ++seen == sheet) {
            data = &s;
            break;
        }
    }
    if (!data)
        return 0;
    const std::int32_t first = std::int32_t(std::max<std::int64_t>(kLastRow, skip));   // 0-based row
    int count = 0;
    for (auto it = data->cells.lower_bound({first, 0}); it != data->cells.end(); ++it) {
        if (it->first.second == column - 1 && !xl::CellText(it->second.value).empty())
            ++count;
    }
    return count;
}

}  // namespace

int LoadFromExcel(TSession& session, int sheet, int column, int skip)
{
    return LoadFromExcel(session, sheet, column, skip, nullptr);
}

int LoadFromExcel(TSession& session, int sheet, int column, int skip, int* pastLastRow)
{
    if (pastLastRow)
        *pastLastRow = 0;
    int added = 0;
    BusyCursorGuard busy;
    if (!CurrentRange)
        CurrentRange = std::make_shared<TExcelUClass>();
    try {
        ExcelEvents::Yield();
        const std::string letter = ColumnLetters(column);
        // 64-bit arithmetic: a skip near the ends of the int range must give an
        // address the layer refuses, not a wrapped-around valid one.
        CurrentRange->RangeAddress = letter + std::to_string(std::int64_t(skip) + 1) + ":" + letter +
                                     std::to_string(kLastRow);
        CurrentRange->RangeColumns = 1;
        CurrentRange->RangeRows = ClampToInt(kLastRow - skip);
        const xl::app::Range range = App().ActiveWorkbook().WorkSheets(sheet).Range(CurrentRange->RangeAddress);
        if (pastLastRow)
            *pastLastRow = CountPastLastRow(sheet, column, skip);
        busy.On();
        int empties = 0;
        for (int row = 1; row <= CurrentRange->RangeRows; ++row) {
            if (xl::CellText(range.Cells(row, 1).Value()).empty()) {
                ++empties;
            } else {
                ExcelEvents::Yield();
                // Read again: the events just processed may have changed the cell.
                const std::int32_t v = IntOrZero(xl::CellText(range.Cells(row, 1).Value()));
                if (v > 0) {
                    session.Phones.push_back(std::make_unique<TPhone>(v));
                    ++added;
                }
            }
            if (empties == kEmptiesToStop)
                break;
        }
    } catch (...) {
        // The phones read so far stay; the count tells the user the rest.
    }
    App().ActiveWorkbook().Close();
    if (ExcelStarted)
        App().Quit();
    return added;
}
