// From workbooks made elsewhere to saved results, through the real windows:
// import a LibreOffice .xlsx and an xlwt .xls with the import window, tick
// everything, convert for a city of the demo catalogue, save as .xls and as
// .xlsx, and read both results with xlrd and openpyxl (and LibreOffice where
// it is installed).

#include "FileDialog.h"
#include "ImportDriver.h"
#include "MessageBox.h"
#include "Session.h"
#include "UExcelUtil.h"
#include "UForm1.h"
#include "XmlDocument.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

QString Source(const QString& path) { return QStringLiteral(KALVERO_SOURCE_DIR "/") + path; }

// Runs a program; its standard output, or a failure naming what went wrong.
QString RunProgram(const QString& program, const QStringList& args, QString* error)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + " " + args.join(' ') + ": " + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The rows an independent reader finds on the first sheet of a saved workbook.
QStringList ReadBack(const QString& file)
{
    QString error;
    const QString out = RunProgram("/usr/bin/python3", {Source("tests/excel/ui/read_rows.py"), file}, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return out.split('\n', Qt::SkipEmptyParts);
}

// Both columns as text, row by row, in the list's order.
const QStringList kSavedRows = {
    // phones_lo.xlsx, "Абоненты", column 2 below the heading
    "text:2345678\ttext:89232345678",
    "text:2150000\ttext:89132150000",
    "text:2200001\ttext:89132200001",   // a text cell with leading blanks
    "text:1234567\ttext:соответствие не найдено",
    "text:415000\ttext:соответствие не найдено",   // another city's number
    "text:2399999\ttext:89522399999",
    // phones_xlwt.xls, "Номера", column 1
    "text:2100000\ttext:89132100000",
    "text:2299999\ttext:89132299999",
    "text:3000000\ttext:соответствие не найдено",
    "text:2345678\ttext:89232345678",   // a number already listed comes again
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MessageBox::SetScripted(true);
        FileDialog::SetScripted(true);
        TXMLDocument xml;
        session.LoadDataDirectory(KALVERO_SOURCE_DIR "/Data/", xml,
                                  [](const std::string& failure) { ADD_FAILURE() << failure; });
        ASSERT_FALSE(session.Intervals.empty());
        form = std::make_unique<TForm1>(&session);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override
    {
        form.reset();
        if (ExcelApp && !ExcelApp->HasQuit())
            ExcelApp->Quit();
        ExcelApp.reset();
        FileDialog::SetScripted(false);
        MessageBox::SetScripted(false);
    }

    void Import(const QString& fixture, int sheet, int column, const QString& skip, const QString& expectedCount)
    {
        TImportDriver driver(TImportDriver::Import(sheet, column, skip));
        FileDialog::SetNextAnswer(Source("tests/excel/ui/fixtures/") + fixture);
        QTest::mouseClick(form->RzButton7, Qt::LeftButton);
        ASSERT_EQ(driver.opened, 1) << fixture.toStdString();
        const auto told = MessageBox::TakeRequests();
        ASSERT_EQ(told.size(), 2) << fixture.toStdString();
        EXPECT_EQ(told[1].text, "Количество загруженных номеров: " + expectedCount);
    }
    QString Save(const QString& chosen)
    {
        FileDialog::SetNextAnswer(dir.filePath(chosen));
        QTest::mouseClick(form->RzButton2, Qt::LeftButton);
        const auto told = MessageBox::TakeRequests();
        EXPECT_EQ(told.size(), 1);
        return told.isEmpty() ? QString() : told[0].text;
    }

    TSession session;
    std::unique_ptr<TForm1> form;
    QTemporaryDir dir;
};

TEST_F(EndToEnd, ImportConvertAndSaveAsXlsAndXlsx)
{
    Import("phones_lo.xlsx", 0, 1, "1", "6");
    Import("phones_xlwt.xls", 1, 0, "0", "4");
    ASSERT_EQ(form->RzListView1->RowCount(), 10);

    QTest::mouseClick(form->RzButton10, Qt::LeftButton);   // tick all
    form->RzComboBox1->setCurrentIndex(form->RzComboBox1->findText("Новосибирск"));
    ASSERT_EQ(form->RzComboBox1->currentText(), "Новосибирск");
    MessageBox::SetNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(form->RzButton4, Qt::LeftButton);
    MessageBox::TakeRequests();
    EXPECT_EQ(session.Phones[0]->Federal, "9232345678");

    EXPECT_EQ(Save("result"), "В файл: \"" + dir.filePath("result.xls") + "\"\nсохранено номеров: 10.");
    EXPECT_EQ(Save("result.xlsx"), "В файл: \"" + dir.filePath("result.xlsx") + "\"\nсохранено номеров: 10.");

    EXPECT_EQ(ReadBack(dir.filePath("result.xls")), kSavedRows);
    EXPECT_EQ(ReadBack(dir.filePath("result.xlsx")), kSavedRows);

    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed; its read-back is left out";
    QStringList expectedCsv;
    for (QString row : kSavedRows)
        expectedCsv << row.remove("text:").replace('\t', ',');
    for (const QString name : {QString("result.xls"), QString("result.xlsx")}) {
        const QString out = dir.filePath("csv-" + name);
        QString error;
        RunProgram(soffice,
            {"-env:UserInstallation=file://" + dir.filePath("lo-profile"), "--headless", "--convert-to",
             "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", out, dir.filePath(name)},
            &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        QFile csv(out + "/" + QFileInfo(name).completeBaseName() + ".csv");
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << csv.fileName().toStdString();
        QStringList lines;
        for (const QString& line : QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts))
            lines << line.trimmed();
        EXPECT_EQ(lines, expectedCsv) << name.toStdString();
    }
}

}  // namespace
