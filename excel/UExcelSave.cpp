// Saving the ticked phones with their results into a workbook.

#include "UExcelDoc.h"

#include <cstdint>
#include <filesystem>
#include <optional>

#include "Session.h"
#include "UExcelUtil.h"

int SaveToExcel(TSession& session, const std::string& name)
{
    return SaveToExcel(session, name, static_cast<std::optional<xl::Error>*>(nullptr));
}

int SaveToExcel(TSession& session, const std::string& name, std::string* failure)
{
    std::optional<xl::Error> error;
    const int count = SaveToExcel(session, name, &error);
    if (failure)
        *failure = error ? error->what() : std::string();
    return count;
}

int SaveToExcel(TSession& session, const std::string& name, std::optional<xl::Error>* failure)
{
    if (failure)
        failure->reset();
    int count = 0;
    bool written = false;
    std::optional<xl::app::Workbook> book;
    // Leave nothing behind after a failure: the half-written workbook is
    // dropped unsaved (the file on disk is untouched, writes being atomic) and
    // an instance we started ends.
    const auto cleanUp = [&book] {
        try {
            if (book)
                book->Close();
        } catch (...) {
        }
        try {
            if (ExcelStarted && ExcelApp)
                ExcelApp->Quit();
        } catch (...) {
        }
    };
    try {
        if (!CurrentRange)
            CurrentRange = std::make_shared<TExcelUClass>();
        ExcelConnected = CurrentRange->ConnectExcel("Excel.Application");
        std::error_code ec;
        const bool exists = std::filesystem::exists(name, ec);
        book = exists ? ExcelApp->Workbooks().Open(name) : ExcelApp->Workbooks().Add();
        const xl::app::Worksheet sheet = book->WorkSheets(1);
        // By index, and nothing of the phone touched after the events are
        // processed: the main window stays live meanwhile and may change the list.
        for (std::size_t i = 0; i < session.Phones.size(); ++i) {
            const TPhone& phone = *session.Phones[i];
            if (!phone.Checked)
                continue;
            ++count;
            const std::string number = std::to_string(phone.Number);
            const std::string result = SaveResultText(phone);
            ExcelEvents::Yield();
            sheet.Cells(count, 1).SetValue(number);
            sheet.Cells(count, 2).SetValue(result);
        }
        if (exists)
            book->Save();
        else
            book->SaveAs(name);
        written = true;
        ExcelApp->Save();
        book->Close();
        if (ExcelStarted)
            ExcelApp->Quit();
    } catch (const xl::Error& e) {
        if (failure)
            *failure = e.WithFile(name);
        cleanUp();
    } catch (const std::exception& e) {
        // Out of memory and the like: the user is told all the same.
        if (failure)
            *failure = xl::Error(xl::ErrorKind::Other, e.what(), name);
        cleanUp();
    } catch (...) {
        if (failure)
            *failure = xl::Error(xl::ErrorKind::Other, "unknown failure", name);
        cleanUp();
    }
    // Rows set in a workbook that never reached the disk were not saved: the
    // user must not be told they were.
    return written ? count : 0;
}
