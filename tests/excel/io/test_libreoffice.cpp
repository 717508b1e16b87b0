// What we save, read back by LibreOffice (skipped where it is not installed).

#include <algorithm>

#include "Books.h"
#include "Session.h"

namespace {

class SaveReadByLibreOffice : public books::ExcelTest {};

TEST_F(SaveReadByLibreOffice, BothFormatsOpenWithTheRowsWeWrote)
{
    if (!books::HaveSoffice())
        GTEST_SKIP() << "soffice is not installed";
    TSession session;
    const std::pair<std::int32_t, const char*> phones[] = {
        {2222222, "9131222222"}, {3333333, "3833333333"}, {5555555, ""}, {7777777, "3832777777"}};
    for (const auto& [number, federal] : phones) {
        session.Phones.push_back(std::make_unique<TPhone>(number));
        session.Phones.back()->Federal = federal;
        session.Phones.back()->Checked = number != 3333333;
    }
    books::TempDir dir;
    const std::string expected = std::string("\"2222222\",\"89131222222\"\n") + "\"5555555\",\"" + kNoMatchText +
                                 "\"\n" + "\"7777777\",\"3832777777\"\n";
    for (const char* name : {"result.xls", "result.xlsx"}) {
        ASSERT_EQ(SaveToExcel(session, dir.File(name)), 3);
        const std::string outdir = dir.File(std::string(name) + "-csv");
        books::Run("soffice -env:UserInstallation=file://" + dir.File("lo-profile") +
                   " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir " +
                   books::Quote(outdir) + " " + books::Quote(dir.File(name)) + " >/dev/null 2>&1");
        std::string csv = books::ReadAll(outdir + "/result.csv");
        csv.erase(std::remove(csv.begin(), csv.end(), '\r'), csv.end());
        EXPECT_EQ(csv, expected) << name;
    }
}

}  // namespace
