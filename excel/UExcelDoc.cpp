// The workbook snapshot and the small rules shared by import and save.

#include "UExcelDoc.h"

#include <array>
#include <string_view>
#include <utility>

#include "CellText.h"
#include "Formats.h"
#include "FormatUtil.h"
#include "Session.h"
#include "UExcelUtil.h"

std::shared_ptr<TExcelDoc> CurrentDoc = std::make_shared<TExcelDoc>();

// ---------------------------------------------------------------------------
// Event hooks

namespace ExcelEvents {
namespace {
std::function<void()>& YieldHook()
{
    static std::function<void()> hook;
    return hook;
}
std::function<void(bool)>& BusyHook()
{
    static std::function<void(bool)> hook;
    return hook;
}
}  // namespace

void SetYield(std::function<void()> yield) { YieldHook() = std::move(yield); }
void SetBusyCursor(std::function<void(bool busy)> f) { BusyHook() = std::move(f); }

void Yield()
{
    if (auto& hook = YieldHook())
        hook();
}

void BusyCursor(bool busy)
{
    if (auto& hook = BusyHook())
        hook(busy);
}
}  // namespace ExcelEvents

// ---------------------------------------------------------------------------
// Small rules

std::string ColumnLetters(int column)
{
    static constexpr std::array<const char*, 12> kLetters = {"A", "B", "C", "D", "E", "F",
                                                             "G", "H", "I", "J", "K", "L"};
    if (column < 1 || column > int(kLetters.size()))
        return {};
    return kLetters[std::size_t(column - 1)];
}

std::string SaveFileName(const std::string& name)
{
    // The .xls family keeps the original program's rule (".xls" anywhere in
    // the name, letter case as typed); a name ending in any other format's
    // extension says which format the user wants.
    if (name.find(".xls") != std::string::npos)
        return name;
    const xl::FileFormat& chosen = xl::FormatForName(name);
    if (std::string_view(chosen.extensions.front()).find(".xls") == std::string_view::npos)
        return name;
    return name + std::string(xl::FormatOf(xl::Format::Xls).extensions.front());
}

std::string SaveResultText(const TPhone& phone)
{
    std::string text = phone.Federal.empty() ? std::string(kNoMatchText) : phone.Federal;
    if (!text.empty() && text.front() == '9')
        text.insert(text.begin(), '8');
    return text;
}

std::int32_t IntOrZero(const std::string& text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == n)
        return 0;  // no digits at all

    // Accumulate the magnitude in 64 bits and stop as soon as it can no longer
    // fit, so a long run of digits cannot overflow the accumulator.
    constexpr std::int64_t kLimitPositive = 2147483647LL;
    constexpr std::int64_t kLimitNegative = 2147483648LL;
    const std::int64_t limit = negative ? kLimitNegative : kLimitPositive;
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        value = value * base + digit;
        if (value > limit)
            return 0;
    }
    return std::int32_t(negative ? -value : value);
}

// ---------------------------------------------------------------------------
// Snapshot

namespace {
constexpr int kBlockSize = 10;   // the snapshot shows A1:J10
}

void ReadSheetColumns(TExcelTab& tab, const xl::app::Range& range)
{
    for (int c = 1; c <= kBlockSize; ++c) {
        TExcelColumn* column = nullptr;
        for (int r = 1; r <= kBlockSize; ++r) {
            ExcelEvents::Yield();
            if (r == 1) {
                auto fresh = std::make_unique<TExcelColumn>();
                fresh->Heading = std::to_string(c);
                column = fresh.get();
                tab.SheetColumns.push_back(std::move(fresh));
            }
            column->Texts.push_back(xl::CellText(range.Cells(r, c).Value()));
        }
    }
}

void TExcelDoc::LoadWorkbook(const std::string& name)
{
    WorkbookFile = name;
    Failure.reset();
    try {
        if (!CurrentRange)
            CurrentRange = std::make_shared<TExcelUClass>();
        ExcelConnected = CurrentRange->ConnectExcel("Excel.Application");
        // Keep the handle Open gives: the events processed between cell reads
        // must not be able to point the walk at some other workbook.
        const xl::app::Workbook book = ExcelApp->Workbooks().Open(name, 0, true);
        CurrentRange->RangeAddress = "A1:A10";
        CurrentRange->RangeColumns = 1;
        CurrentRange->RangeRows = kBlockSize;
        const int n = book.WorkSheets().Count();
        for (int i = 1; i <= n; ++i) {
            try {
                auto tab = std::make_unique<TExcelTab>();
                ExcelEvents::Yield();
                const xl::app::Worksheet sheet = book.WorkSheets(i);
                ReadSheetColumns(*tab, sheet.Range(CurrentRange->RangeAddress));
                tab->SheetName = sheet.Name();
                Sheets.push_back(std::move(tab));
            } catch (...) {
                // A sheet we cannot show ends the snapshot: the user picks a
                // sheet by its position, so no later sheet may move up.
                KeepFailure(name);
                break;
            }
        }
    } catch (...) {
        // The window that shows the snapshot tells the user why it is empty.
        KeepFailure(name);
    }
}

void TExcelDoc::KeepFailure(const std::string& name)
{
    try {
        throw;
    } catch (const xl::Error& e) {
        Failure = e.WithFile(name);
    } catch (const std::exception& e) {
        Failure = xl::Error(xl::ErrorKind::Other, e.what(), name);
    } catch (...) {
        Failure = xl::Error(xl::ErrorKind::Other, "unknown failure", name);
    }
}
