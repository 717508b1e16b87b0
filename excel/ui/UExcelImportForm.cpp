#include "UExcelImportForm.h"

#include "MessageBox.h"
#include "UExcelDoc.h"
#include "UExcelUtil.h"
#include "WindowLook.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace {

const QString kImportCaption = QStringLiteral("Импорт данных ...");
const QString kProgramCaption = QStringLiteral("Программа конвертации ...");
const QString kApplicationTitle = QStringLiteral("Kalvero");
constexpr int kColumnWidth = 100;
constexpr int kAnswerWidth = 90;    // Готово and Отмена, at least
constexpr int kAnswerHeight = 25;

// The spreadsheet application may be gone or never reached; every step that
// talks to it raises then, as any other failure of the application does.
xl::app::Application& App()
{
    if (!ExcelApp)
        throw std::runtime_error("no spreadsheet application");
    return *ExcelApp;
}

void CloseEveryWorkbook()
{
    const auto books = App().Workbooks();
    // Closing renumbers the rest, so close from the last one down.
    for (int i = books.Count(); i >= 1; --i)
        books.Item(i).Close();
}

QString Utf8(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

bool FillTabControl(const TExcelDoc& doc, QTabBar& tabControl)
{
    const QSignalBlocker quiet(&tabControl);
    while (tabControl.count() > 0)
        tabControl.removeTab(tabControl.count() - 1);
    for (const auto& tab : doc.Sheets)
        tabControl.addTab(Utf8(tab->SheetName));
    if (tabControl.count() == 0)
        return false;
    tabControl.setCurrentIndex(0);
    return true;
}

// ---------------------------------------------------------------------------

TTabControl::TTabControl(QWidget* parent) : QWidget(parent), tabs_(new QTabBar(this))
{
    tabs_->setShape(QTabBar::RoundedSouth);
    tabs_->setExpanding(false);
    tabs_->setDrawBase(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs_);
}

void TTabControl::SetPage(QWidget* page)
{
    page->setParent(this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, page, 1);
}

// ---------------------------------------------------------------------------

TImportListView::TImportListView(QWidget* parent) : QTableWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

void TImportListView::DrawOutlineOnce(const QPolygon& points)
{
    // An outline for a view that cannot paint now would show up stale later.
    if (!viewport()->isVisible())
        return;
    pendingOutline_ = points;
    viewport()->repaint();
}

void TImportListView::paintEvent(QPaintEvent* event)
{
    QTableWidget::paintEvent(event);
    if (!pendingOutline_)
        return;
    QPainter painter(viewport());
    // The outline is given in the view's own coordinates; the cells are
    // painted in the viewport, which sits below the header.
    painter.translate(-viewport()->pos());
    painter.setPen(QPen(QColor(255, 0, 0), 2));
    painter.drawPolyline(*pendingOutline_);
    lastOutline_ = *pendingOutline_;
    ++outlinesPainted_;
    pendingOutline_.reset();
}

// ---------------------------------------------------------------------------

TSkipEdit::TSkipEdit(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(6);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+-]?[0-9]*")), this));
    setAlignment(Qt::AlignCenter);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    setText(QStringLiteral("0"));
}

QString TSkipEdit::FormatDisplay(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return QString::number(ok ? v : 0);
}

void TSkipEdit::focusOutEvent(QFocusEvent* event)
{
    setText(FormatDisplay(text()));
    QLineEdit::focusOutEvent(event);
}

// ---------------------------------------------------------------------------

TExcelImportForm::TExcelImportForm(TSession& session, QWidget* parent) : QDialog(parent), session_(session)
{
    setObjectName(QStringLiteral("ExcelImportForm"));
    setWindowTitle(QStringLiteral("Импорт данных из Excel"));
    resize(488, 441);

    RzPanel19 = new QWidget(this);
    RzPanel19->setObjectName(QStringLiteral("RzPanel19"));
    RzPanel19->setFixedHeight(81);
    RzLabel1 = new QLabel(QStringLiteral("Импорт данных из Excel"), RzPanel19);
    RzLabel1->setObjectName(QStringLiteral("RzLabel1"));
    RzLabel2 = new QLabel(QStringLiteral("Просмотрите структуру указанного файла и отметте: диапазон - один столбец "
                                         "(колонку) и возможные ограничения (отступ строк с начала столбца) для импорта."),
                          RzPanel19);
    RzLabel2->setObjectName(QStringLiteral("RzLabel2"));
    RzLabel2->setWordWrap(true);
    RzLabel2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* top = new QVBoxLayout(RzPanel19);
    top->addWidget(RzLabel1);
    top->addWidget(RzLabel2, 1);

    RzPanel18 = new QWidget(this);
    RzPanel18->setObjectName(QStringLiteral("RzPanel18"));
    RzGroupBox1 = new QGroupBox(QStringLiteral(" Шаг 1: Выбор столбца (колонки): "), RzPanel18);
    RzGroupBox1->setObjectName(QStringLiteral("RzGroupBox1"));
    RzTabControl1 = new TTabControl(RzGroupBox1);
    RzTabControl1->setObjectName(QStringLiteral("RzTabControl1"));
    RzListView1 = new TImportListView(RzTabControl1);
    RzListView1->setObjectName(QStringLiteral("RzListView1"));
    RzListView1->setToolTip(QStringLiteral("Чтобы выбрать стобец (колонку), нажмите на его заголовок"));
    RzTabControl1->SetPage(RzListView1);
    auto* step1 = new QVBoxLayout(RzGroupBox1);
    step1->addWidget(RzTabControl1);

    RzGroupBox2 = new QGroupBox(QStringLiteral(" Шаг 2: Определение ограничений: "), RzPanel18);
    RzGroupBox2->setObjectName(QStringLiteral("RzGroupBox2"));
    RzGroupBox2->setFixedHeight(41);
    RzLabel3 = new QLabel(QStringLiteral(" Отступить "), RzGroupBox2);
    RzLabel3->setObjectName(QStringLiteral("RzLabel3"));
    RzNumericEdit1 = new TSkipEdit(RzGroupBox2);
    RzNumericEdit1->setObjectName(QStringLiteral("RzNumericEdit1"));
    RzNumericEdit1->setFixedWidth(65);
    RzLabel4 = new QLabel(QStringLiteral(" строк с начала столбца"), RzGroupBox2);
    RzLabel4->setObjectName(QStringLiteral("RzLabel4"));
    auto* step2 = new QHBoxLayout(RzGroupBox2);
    step2->setContentsMargins(6, 0, 6, 2);
    step2->addWidget(RzLabel3);
    step2->addWidget(RzNumericEdit1);
    step2->addWidget(RzLabel4);
    step2->addStretch(1);

    auto* middle = new QVBoxLayout(RzPanel18);
    middle->setContentsMargins(4, 0, 4, 0);
    middle->addWidget(RzGroupBox1, 1);
    middle->addWidget(RzGroupBox2);

    RzPanel3 = new QWidget(this);
    RzPanel3->setObjectName(QStringLiteral("RzPanel3"));
    RzPanel3->setFixedHeight(33);
    RzButton1 = new QPushButton(QStringLiteral("Готово"), RzPanel3);
    RzButton1->setObjectName(QStringLiteral("RzButton1"));
    RzButton1->setToolTip(QStringLiteral("Импортировать выбранный столбец"));
    RzButton2 = new QPushButton(QStringLiteral("Отмена"), RzPanel3);
    RzButton2->setObjectName(QStringLiteral("RzButton2"));
    RzButton2->setToolTip(QStringLiteral("Отменить операцию и вернуться к главному экрану"));
    // Enter in the rows field must not confirm behind the user's back.
    RzButton1->setAutoDefault(false);
    RzButton2->setAutoDefault(false);
    Look::StyleButton(RzButton1, true);
    Look::StyleButton(RzButton2);
    // A pair of answers reads as a pair: one size for both, wide enough for
    // the wider caption.
    const int answerWidth = std::max({kAnswerWidth, RzButton1->sizeHint().width(), RzButton2->sizeHint().width()});
    for (QPushButton* b : {RzButton1, RzButton2})
        b->setFixedSize(answerWidth, kAnswerHeight);
    auto* bottom = new QHBoxLayout(RzPanel3);
    bottom->setContentsMargins(4, 3, 4, 3);
    bottom->addStretch(1);
    bottom->addWidget(RzButton1);
    bottom->addWidget(RzButton2);

    // The main window's faces: money green around cream panels.
    Look::SetFace(this, Look::kMoneyGreen);
    for (QWidget* panel : {RzPanel19, RzPanel18, RzPanel3})
        Look::SetFace(panel, Look::kCream);
    Look::StyleGroupCaption(RzGroupBox1);
    Look::StyleGroupCaption(RzGroupBox2);
    RzLabel1->setFont(Look::Verdana(11, true));
    RzLabel2->setFont(Look::Verdana(8));
    for (QLabel* label : {RzLabel3, RzLabel4})
        label->setFont(Look::Verdana(8));
    RzListView1->setFont(Look::Verdana(8));

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(2, 2, 2, 2);
    form->setSpacing(2);
    form->addWidget(RzPanel19);
    form->addWidget(RzPanel18, 1);
    form->addWidget(RzPanel3);

    connect(RzButton1, &QPushButton::clicked, this, &TExcelImportForm::RzButton1Click);
    connect(RzButton2, &QPushButton::clicked, this, &TExcelImportForm::RzButton2Click);

    FormCreate();
}

TExcelImportForm::~TExcelImportForm() = default;

void TExcelImportForm::FormCreate()
{
    CurrentRange = std::make_shared<TExcelUClass>();
    CurrentDoc = std::make_shared<TExcelDoc>();
    ExcelConnected = false;
    ExcelStarted = false;
    connect(RzTabControl1->TabBar(), &QTabBar::currentChanged, this, &TExcelImportForm::ShowSheet,
            Qt::UniqueConnection);
    activateHooked_ = true;
}

void TExcelImportForm::FormShow() { ShowSheet(); }

void TExcelImportForm::FormActivate()
{
    // Unhooked first: a message box from ShowSheet would activate us again.
    activateHooked_ = false;
    if (CurrentDoc && FillTabControl(*CurrentDoc, *RzTabControl1->TabBar()))
        ShowSheet();
}

void TExcelImportForm::ShowSheet()
{
    const int index = RzTabControl1->TabBar()->currentIndex();
    if (index < 0)
        return;
    try {
        if (!CurrentDoc || index >= int(CurrentDoc->Sheets.size()))
            throw std::out_of_range("Лист " + std::to_string(index + 1) + " отсутствует в книге");
        const TExcelTab& tab = *CurrentDoc->Sheets[std::size_t(index)];
        RzListView1->hide();
        RzListView1->clear();
        RzListView1->setRowCount(0);
        RzListView1->setColumnCount(0);
        connect(RzListView1->horizontalHeader(), &QHeaderView::sectionClicked, this,
                &TExcelImportForm::SelectColumn, Qt::UniqueConnection);

        const int columns = int(tab.SheetColumns.size());
        int rows = 0;
        for (const auto& column : tab.SheetColumns)
            rows = std::max(rows, int(column->Texts.size()));
        RzListView1->setColumnCount(columns);
        RzListView1->setRowCount(rows);
        for (int c = 0; c < columns; ++c) {
            const TExcelColumn& column = *tab.SheetColumns[std::size_t(c)];
            RzListView1->setColumnWidth(c, kColumnWidth);
            for (int r = 0; r < int(column.Texts.size()); ++r) {
                auto* item = new QTableWidgetItem(Utf8(column.Texts[std::size_t(r)]));
                item->setTextAlignment(Qt::AlignCenter);
                RzListView1->setItem(r, c, item);
            }
            RzListView1->setHorizontalHeaderItem(c, new QTableWidgetItem(Utf8(column.Heading)));
        }
        RzListView1->show();
    } catch (const std::exception& e) {
        MessageBox::Show(this, QString::fromUtf8(e.what()), kApplicationTitle);
    }
}

void TExcelImportForm::SelectColumn(int column)
{
    const int columns = RzListView1->columnCount();
    if (column < 0 || column >= columns)
        return;
    for (int c = 0; c < columns; ++c) {
        QString caption = QString::number(c + 1);
        if (c == column)
            caption += u'*';
        if (auto* item = RzListView1->horizontalHeaderItem(c))
            item->setText(caption);
        else
            RzListView1->setHorizontalHeaderItem(c, new QTableWidgetItem(caption));
    }
    RzListView1->Tag = column;

    // The column's left edge as it is on screen now (the block is wider than
    // the window, so the view may be scrolled sideways).  The top edge runs
    // just under the column captions.
    const QHeaderView* header = RzListView1->horizontalHeader();
    const int x = RzListView1->viewport()->x() + header->sectionViewportPosition(column);
    const int w = header->sectionSize(column);
    const int top = std::max(18, RzListView1->viewport()->y() + 1);
    const int bottom = RzListView1->height() - 5;
    RzListView1->DrawOutlineOnce(QPolygon({QPoint(x, top), QPoint(x + w, top), QPoint(x + w, bottom),
                                           QPoint(x, bottom), QPoint(x, top)}));
}

void TExcelImportForm::RzButton1Click()
{
    if (importing_)
        return;
    QTabBar* tabs = RzTabControl1->TabBar();
    const int sheetIndex = tabs->currentIndex();
    const QString skipText = RzNumericEdit1->text();
    const QString question = QStringLiteral("Для импортирования отмечены:\n  лист: ")
                             + (sheetIndex >= 0 ? tabs->tabText(sheetIndex) : QString())
                             + QStringLiteral("\n  столбец: ") + QString::number(RzListView1->Tag + 1)
                             + QStringLiteral("\n  отступ: ") + skipText
                             + QStringLiteral(".\nВыполнить импортирование?");
    if (MessageBox::Show(this, question, kImportCaption, QMessageBox::Ok | QMessageBox::Cancel,
                         QMessageBox::NoIcon, QMessageBox::Ok)
        != QMessageBox::Ok)
        return;

    bool ok = false;
    const int skip = skipText.toInt(&ok);
    if (!ok) {
        MessageBox::ShowError(this, QStringLiteral("'%1' is not a valid integer value").arg(skipText));
        return;
    }

    // Without a sheet there is nothing to read from.
    int loaded = 0;
    int pastLastRow = 0;
    if (sheetIndex >= 0) {
        importing_ = true;
        try {
            loaded = LoadFromExcel(session_, sheetIndex + 1, RzListView1->Tag + 1, skip, &pastLastRow);
        } catch (...) {
            importing_ = false;
            throw;
        }
        importing_ = false;
    }
    QString told = QStringLiteral("Количество загруженных номеров: ") + QString::number(loaded);
    // The import stops at row 5000; numbers left below it must not go unnoticed.
    if (pastLastRow > 0)
        told += QStringLiteral("\nНе загружено значений ниже строки 5000: ") + QString::number(pastLastRow) +
                u'.';
    MessageBox::Show(this, told, kProgramCaption);
    close();
}

void TExcelImportForm::RzButton2Click()
{
    if (importing_)
        return;
    try {
        App().ActiveWorkbook().Close();
        if (ExcelStarted)
            App().Quit();
    } catch (...) {
    }
    close();
}

void TExcelImportForm::FormClose()
{
    if (!(ExcelConnected && ExcelStarted))
        return;
    try {
        CloseEveryWorkbook();
    } catch (...) {
    }
    try {
        App().Quit();
    } catch (...) {
    }
    ExcelApp.reset();
}

void TExcelImportForm::RunFormClose()
{
    if (formCloseDone_)
        return;
    formCloseDone_ = true;
    FormClose();
}

bool TExcelImportForm::event(QEvent* e)
{
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate && activateHooked_)
        FormActivate();
    return handled;
}

void TExcelImportForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    formCloseDone_ = false;
    FormShow();
}

void TExcelImportForm::closeEvent(QCloseEvent* e)
{
    // The import yields to the event loop; closing underneath it would pull
    // the workbook away while it is being read.
    if (importing_) {
        e->ignore();
        return;
    }
    RunFormClose();
    QDialog::closeEvent(e);
}

void TExcelImportForm::done(int r)
{
    if (importing_)
        return;
    RunFormClose();
    QDialog::done(r);
}
