// The main window's import and save commands: both go through the spreadsheet
// application layer and the import window of excel/.

#include "ListCommands.h"
#include "UForm1.h"

#include "ExcelEventHooks.h"
#include "FailureBox.h"
#include "Formats.h"
#include "MessageBox.h"
#include "UExcelDoc.h"
#include "UExcelImportForm.h"

#include <QDir>
#include <QFile>
#include <optional>

namespace {

const QString kApplicationTitle = QStringLiteral("Kalvero");
// The spreadsheet program's own dialog listed .xlsx files under "*.xls" too,
// so the first filter offers both; the next adds every other format we read
// without hiding the Excel workbooks.
const QString kWorkbookFilter =
    QStringLiteral("Excel files |") + QString::fromStdString(xl::FilePatterns({xl::Format::Xls, xl::Format::Xlsx})) +
    QStringLiteral("|Таблицы |") + QString::fromStdString(xl::FilePatterns()) + QStringLiteral("|Все файлы |*");

QString DataDirectory() { return QDir::currentPath() + QStringLiteral("/Data"); }

std::string FileSystemName(const QString& name) { return QFile::encodeName(name).toStdString(); }

// The workbook walks yield to the event loop, so a command could be started
// again, or the other one started, while one is still talking to the
// spreadsheet application.  Both use its one active workbook: the second must
// wait until the first is done.
bool g_excelCommandRunning = false;

class ExcelCommandScope {
public:
    ExcelCommandScope() { g_excelCommandRunning = true; }
    ~ExcelCommandScope() { g_excelCommandRunning = false; }
    ExcelCommandScope(const ExcelCommandScope&) = delete;
    ExcelCommandScope& operator=(const ExcelCommandScope&) = delete;
};

class WaitCursor {
public:
    explicit WaitCursor(QWidget* w) : w_(w) { w_->setCursor(Qt::WaitCursor); }
    ~WaitCursor() { w_->unsetCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    QWidget* w_;
};

}  // namespace

void TForm1::RzPanel20Click()
{
    // An import appends to the list and rebuilds the view: not while a
    // conversion walks that list.
    if (g_excelCommandRunning || IsConversionRunning(this))
        return;
    RzOpenDialog1.Save = false;
    RzOpenDialog1.Title = kApplicationTitle;
    RzOpenDialog1.Filter = kWorkbookFilter;
    RzOpenDialog1.InitialDir = DataDirectory();
    if (!RzOpenDialog1.Execute(this))
        return;
    ImportWorkbook(RzOpenDialog1.FileName);
}

void TForm1::ImportWorkbook(const QString& file)
{
    if (g_excelCommandRunning || IsConversionRunning(this))
        return;
    const ExcelCommandScope running;
    InstallExcelEventHooks();
    TExcelImportForm form(*Session, this);
    // Held here: the load yields, and the snapshot must outlive it.
    const std::shared_ptr<TExcelDoc> doc = CurrentDoc;
    {
        const WaitCursor hourglass(this);
        doc->LoadWorkbook(FileSystemName(file));
    }
    if (doc->Sheets.empty() && doc->Failure) {
        // An empty window would pass the failure off as an empty workbook.
        // Rejecting the unshown window runs its clean-up (the instance the
        // load started ends).
        form.reject();
        ShowFailure(this, *doc->Failure);
        return;
    }
    form.exec();
    Session->FillListView(*RzListView1);
}

void TForm1::RzButton2Click()
{
    if (g_excelCommandRunning)
        return;
    RzSaveDialog1.Save = true;
    RzSaveDialog1.Title = kApplicationTitle;
    RzSaveDialog1.Filter = kWorkbookFilter;
    RzSaveDialog1.InitialDir = DataDirectory();
    if (!RzSaveDialog1.Execute(this))
        return;

    const ExcelCommandScope running;
    InstallExcelEventHooks();
    const QString name = QString::fromStdString(SaveFileName(RzSaveDialog1.FileName.toStdString()));
    std::optional<xl::Error> failure;
    const int saved = SaveToExcel(*Session, FileSystemName(name), &failure);
    // Put together, not through arg(): the file name is the user's text and
    // may hold "%1" itself.
    MessageBox::Show(this,
                     QStringLiteral("В файл: \"") + name + QStringLiteral("\"\nсохранено номеров: ") +
                         QString::number(saved) + u'.',
                     QStringLiteral("Сохранение данных ..."));
    // The count alone would pass a failed save off as an ordinary result.
    if (failure)
        ShowFailure(this, *failure);
}
