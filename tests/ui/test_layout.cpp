// What the user sees at the default window size: every tip and every column
// header whole in the fonts in use, buttons apart, and the import window in
// the main window's look.  Measured by font metrics, so that a font that runs
// wider than the one the design was drawn in shows up here.
//
// With KALVERO_SCREENSHOTS=<folder> the windows are also saved there as PNG
// files, one per tip, for a look by eye (run under Xvfb with
// QT_QPA_PLATFORM=xcb to get the real screen).

#include "Program.h"
#include "UExcelImportForm.h"
#include "UForm1.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

void SaveScreenshot(QWidget* w, const QString& name)
{
    const QString folder = qEnvironmentVariable("KALVERO_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QApplication::processEvents();
    const QRect frame = w->frameGeometry();
    QPixmap shot = w->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (shot.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen"))
        shot = w->grab();
    shot.save(QDir(folder).filePath(name));
}

// The space between two widgets in their window, along the row or column
// they stand in.
int Gap(const QWidget* first, const QWidget* second, Qt::Orientation orientation)
{
    const QRect a(first->mapTo(first->window(), QPoint(0, 0)), first->size());
    const QRect b(second->mapTo(second->window(), QPoint(0, 0)), second->size());
    return orientation == Qt::Horizontal ? b.left() - a.right() - 1 : b.top() - a.bottom() - 1;
}

class Layout : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program::Tips() = Program::MakeTips();
        form = std::make_unique<TForm1>(&session);
        form->Pause = [](int) {};
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::processEvents();
    }
    void TearDown() override
    {
        form.reset();
        Program::Tips().clear();
    }

    // How much of the tip on show does not fit its panel, in pixels (0 when
    // the tip shows whole), measured the way the panel lays out its text.
    std::pair<int, int> TipOverflow() const
    {
        const TPanel* panel = form->RzPanel2;
        const QRect area = panel->contentsRect();
        const QRect need = QFontMetrics(panel->font())
                               .boundingRect(QRect(0, 0, area.width(), 100000),
                                             int(panel->alignment() & Qt::AlignHorizontal_Mask) | Qt::TextWordWrap, panel->text());
        return {std::max(0, need.width() - area.width()), std::max(0, need.height() - area.height())};
    }

    TSession session;
    std::unique_ptr<TForm1> form;
};

TEST_F(Layout, EveryTipShowsWholeAndTheBandKeepsItsHeightWhileTheyRotate)
{
    for (const int width : {695, 560, 900}) {
        form->resize(width, 579);
        QApplication::processEvents();
        const int band = form->RzPanel5->height();
        EXPECT_GE(band, 86);
        for (int i = 0; i < Program::Tips().size(); ++i) {
            SCOPED_TRACE("width " + std::to_string(width) + ", tip " + std::to_string(form->TipIndex + 1));
            ASSERT_FALSE(form->RzPanel2->text().isEmpty());
            EXPECT_EQ(TipOverflow(), std::make_pair(0, 0)) << form->RzPanel2->text().toStdString();
            EXPECT_EQ(form->RzPanel5->height(), band);
            if (width == 695)
                SaveScreenshot(form.get(), QStringLiteral("main-tip%1.png").arg(form->TipIndex + 1));
            form->Timer4Timer();
            QApplication::processEvents();
        }
    }
}

TEST_F(Layout, EveryColumnHeaderReadsWhole)
{
    const QHeaderView* header = form->RzListView1->horizontalHeader();
    const QFontMetrics metrics(header->font());
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (const int width : {695, 1000}) {
        form->resize(width, 579);
        QApplication::processEvents();
        for (int c = 0; c < header->count(); ++c) {
            const QString title = form->RzListView1->model()->headerData(c, Qt::Horizontal).toString();
            SCOPED_TRACE(title.toStdString() + " at width " + std::to_string(width));
            EXPECT_GE(header->sectionSize(c), metrics.horizontalAdvance(title) + margins);
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c));
        }
        // The columns fill the view, no wider.
        EXPECT_LE(header->length(), form->RzListView1->viewport()->width() + 1);
    }
}

TEST_F(Layout, ButtonsStandApart)
{
    const struct {
        QPushButton* first;
        QPushButton* second;
        Qt::Orientation orientation;
    } pairs[] = {
        {form->RzButton10, form->RzButton9, Qt::Horizontal},
        {form->RzButton9, form->RzButton8, Qt::Horizontal},
        {form->RzButton3, form->RzButton1, Qt::Vertical},
        {form->RzButton1, form->RzButton5, Qt::Vertical},
        {form->RzButton5, form->RzButton6, Qt::Vertical},
        {form->RzButton4, form->RzButton2, Qt::Horizontal},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.first->text().toStdString() + " / " + p.second->text().toStdString());
        EXPECT_GE(Gap(p.first, p.second, p.orientation), 4);
        // Each caption still reads whole.
        for (const QPushButton* b : {p.first, p.second})
            EXPECT_GE(b->width(), QFontMetrics(b->font()).horizontalAdvance(b->text()) + 4);
    }
}

TEST(ImportWindowLook, AnswersShareOneSizeAndTheMainWindowsFaces)
{
    TSession session;
    TExcelImportForm form(session);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.RzButton1->size(), form.RzButton2->size());
    for (const QPushButton* b : {form.RzButton1, form.RzButton2})
        EXPECT_GE(b->width(), QFontMetrics(b->font()).horizontalAdvance(b->text()) + 4) << b->text().toStdString();
    EXPECT_GE(Gap(form.RzButton1, form.RzButton2, Qt::Horizontal), 4);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(192, 220, 192));
    for (const QWidget* panel : {form.RzPanel19, form.RzPanel18, form.RzPanel3})
        EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(255, 251, 240)) << panel->objectName().toStdString();
    // The instructions read whole in their panel.
    const QLabel* text = form.RzLabel2;
    const QRect need = QFontMetrics(text->font())
                           .boundingRect(QRect(0, 0, text->contentsRect().width(), 100000),
                                         int(text->alignment() & Qt::AlignHorizontal_Mask) | Qt::TextWordWrap, text->text());
    EXPECT_LE(need.height(), text->contentsRect().height());
    SaveScreenshot(&form, QStringLiteral("import-window.png"));
}

}  // namespace
