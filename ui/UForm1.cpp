#include "UForm1.h"

#include "BalloonHints.h"
#include "KalveroApplication.h"
#include "Program.h"
#include "WindowLook.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QColor kMoneyGreen = Look::kMoneyGreen;
const QColor kCream = Look::kCream;
const QColor kNavy(0, 0, 128);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kSkyBlue(166, 202, 240);
const QColor kButtonFace = Look::kButtonFace;

constexpr int kWindowWidth = 695;
constexpr int kWindowHeight = 579;
constexpr int kWindowLeft = 228;
constexpr int kWindowTop = 241;
constexpr int kTipBandHeight = 86;   // the top band's least height
constexpr int kTipsInterval = 20000;
constexpr int kTipPause = 500;

QFont Verdana(int pt, bool bold = false)
{
    QFont f(QStringLiteral("Verdana"), pt);
    f.setBold(bold);
    return f;
}

template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

TPanel* MakePanel(QWidget* parent, const char* name, const QColor& face)
{
    auto* p = Named(new TPanel(parent), name);
    p->SetFace(face);
    return p;
}

QVBoxLayout* VBox(QWidget* w, int margin)
{
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(0);
    return l;
}

QHBoxLayout* HBox(QWidget* w, int margin)
{
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(margin, margin, margin, margin);
    l->setSpacing(0);
    return l;
}

// Keeps the margins a panel's frame needs and adds the panel's own margin.
void AddMargin(QLayout* l, TPanel* panel, int margin)
{
    const QMargins m = panel->contentsMargins();
    l->setContentsMargins(m.left() + margin, m.top() + margin, m.right() + margin, m.bottom() + margin);
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QFont& font,
                        const QColor& text = QColor(), const QColor& face = kButtonFace)
{
    auto* b = Named(new QPushButton(caption, parent), name);
    Look::StyleButton(b, font.bold(), text, face);
    b->setAutoDefault(false);
    return b;
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption)
{
    auto* g = Named(new TGroupBox(caption, parent), name);
    Look::StyleGroupCaption(g);
    return g;
}

// The style's own gap between two push buttons side by side or stacked.
int ButtonSpacing(QWidget* w, Qt::Orientation orientation)
{
    const QStyle* style = w->style();
    int gap = style->combinedLayoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation, nullptr, w);
    if (gap < 0)
        gap = style->pixelMetric(orientation == Qt::Horizontal ? QStyle::PM_LayoutHorizontalSpacing
                                                               : QStyle::PM_LayoutVerticalSpacing,
                                 nullptr, w);
    return gap < 0 ? 6 : gap;
}

QLabel* MakePane(QWidget* parent, const char* name, int width)
{
    auto* l = Named(new QLabel(parent), name);
    l->setFrameStyle(QFrame::Box | QFrame::Sunken);
    l->setLineWidth(1);
    if (width > 0)
        l->setFixedWidth(width);
    return l;
}

QPixmap RenderIcon(const QString& svg, int size, bool grey)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, size, size));
    p.end();
    if (grey) {
        QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const int g = qGray(line[x]);
                line[x] = qRgba(g, g, g, qAlpha(line[x]));
            }
        }
        pm = QPixmap::fromImage(img);
    }
    return pm;
}

// Shows the hint of the control under the mouse in the status pane: each
// control the mouse enters or falls back to (on leaving a child) is looked up.
class TStatusHintTracker : public QObject {
public:
    explicit TStatusHintTracker(TForm1* form) : QObject(form), form_(form) { qApp->installEventFilter(this); }
    ~TStatusHintTracker() override
    {
        if (qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if ((t != QEvent::Enter && t != QEvent::Leave) || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (w->window() != form_)
            return false;
        if (t == QEvent::Enter)
            form_->UpdateStatusHint(w);
        else
            form_->UpdateStatusHint(w->isWindow() ? nullptr : w->parentWidget());
        return false;
    }

private:
    TForm1* form_;
};

}  // namespace

TForm1::TForm1(TSession* session, QWidget* parent) : QWidget(parent, Qt::Window), Session(session)
{
    InitKalveroResources();
    setObjectName(QStringLiteral("Form1"));
    Pause = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    CreateComponents();
    ConnectHandlers();
    FormCreate();
}

TForm1::~TForm1()
{
    if (modalLoop_)
        modalLoop_->quit();
    if (RzTrayIcon1)
        RzTrayIcon1->hide();
}

void TForm1::CreateComponents()
{
    setWindowTitle(QStringLiteral("Kalvero: Программа конвертации городских телефонных номеров в федеральные"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(kWindowWidth, kWindowHeight);
    move(kWindowLeft, kWindowTop);
    auto* form = VBox(this, 0);

    // Top band: logo, statistics, tips.
    RzPanel5 = MakePanel(this, "RzPanel5", kMoneyGreen);
    RzPanel5->setFixedHeight(kTipBandHeight);
    form->addWidget(RzPanel5);
    auto* band = HBox(RzPanel5, 2);

    RzPanel14 = MakePanel(RzPanel5, "RzPanel14", kMoneyGreen);
    RzPanel14->SetFrame(TPanel::TFrame::Bump, 0, kMoneyGreen);
    RzPanel14->SetCaption(QStringLiteral("Our Logo"));
    RzPanel14->setFixedWidth(239);
    band->addWidget(RzPanel14);
    auto* logo = VBox(RzPanel14, 0);
    AddMargin(logo, RzPanel14, 0);
    Image1 = Named(new TImage(RzPanel14), "Image1");
    Image1->LoadPicture(QStringLiteral(":/kalvero/logo.svg"));
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setToolTip(Program::ContactHint());
    Image1->setAccessibleName(QStringLiteral("Логотип Kalvero: открыть сайт"));
    Image1->setAutoFillBackground(true);
    {
        QPalette p = Image1->palette();
        p.setColor(QPalette::Window, Qt::white);
        Image1->setPalette(p);
    }
    logo->addWidget(Image1);

    RzPanel15 = MakePanel(RzPanel5, "RzPanel15", kMoneyGreen);
    RzPanel15->SetTransparent();
    RzPanel15->setFixedWidth(168);
    band->addWidget(RzPanel15);
    auto* statsOuter = VBox(RzPanel15, 5);
    RzPanel16 = MakePanel(RzPanel15, "RzPanel16", kCream);
    RzPanel16->SetFrame(TPanel::TFrame::FlatRounded, 1, kGreen);
    RzPanel16->setToolTip(QStringLiteral("Статистика"));
    statsOuter->addWidget(RzPanel16);
    auto* stats = VBox(RzPanel16, 0);
    AddMargin(stats, RzPanel16, 0);
    auto statLine = [this, stats](const char* name, const QString& caption, const QFont& font, const QColor& color) {
        TPanel* p = MakePanel(RzPanel16, name, kCream);
        p->SetFrame(TPanel::TFrame::Bump);
        p->setFixedHeight(22);
        p->setFont(font);
        QPalette pal = p->palette();
        pal.setColor(QPalette::WindowText, color);
        p->setPalette(pal);
        p->SetCaption(caption);
        stats->addWidget(p);
        return p;
    };
    QFont reference(QStringLiteral("MS Reference Sans Serif"), 9);
    reference.setBold(true);
    RzPanel22 = statLine("RzPanel22", QStringLiteral("Статистика"), Verdana(10), Qt::black);
    RzPanel20 = statLine("RzPanel20", QStringLiteral("Всего: 0"), reference, kNavy);
    RzPanel20->setToolTip(QStringLiteral("Всего телефонных номеров в списке для конвертации"));
    RzPanel17 = statLine("RzPanel17", QStringLiteral("Конверт.: 0"), reference, kGreen);
    RzPanel17->setToolTip(QStringLiteral("Количество отконвертированных телефонных номеров"));
    stats->addStretch(1);

    RzPanel3 = MakePanel(RzPanel5, "RzPanel3", kMoneyGreen);
    RzPanel3->SetTransparent();
    RzPanel3->SetFrame(TPanel::TFrame::Bump, 1);
    band->addWidget(RzPanel3, 1);
    auto* tipBox = VBox(RzPanel3, 0);
    AddMargin(tipBox, RzPanel3, 0);
    RzPanel2 = MakePanel(RzPanel3, "RzPanel2", kCream);
    RzPanel2->SetFrame(TPanel::TFrame::FlatRounded, 5, kCream);
    RzPanel2->setFont(Verdana(8));
    {
        QPalette p = RzPanel2->palette();
        p.setColor(QPalette::WindowText, kNavy);
        RzPanel2->setPalette(p);
    }
    RzPanel2->setWordWrap(true);
    RzPanel2->setAlignment(Qt::AlignCenter);
    RzPanel2->setAccessibleName(QStringLiteral("Совет"));
    tipBox->addWidget(RzPanel2);

    // The four steps.
    RzPanel6 = MakePanel(this, "RzPanel6", kMoneyGreen);
    form->addWidget(RzPanel6, 1);
    auto* steps = VBox(RzPanel6, 2);

    RzPanel19 = MakePanel(RzPanel6, "RzPanel19", kCream);
    RzPanel19->setFixedHeight(60);
    steps->addWidget(RzPanel19);
    auto* intro = VBox(RzPanel19, 7);
    RzLabel3 = Named(new QLabel(QStringLiteral("Kalvero: программа конвертации городских номеров"), RzPanel19),
                     "RzLabel3");
    RzLabel3->setFont(Verdana(11, true));
    intro->addWidget(RzLabel3);
    RzLabel4 = Named(new QLabel(QStringLiteral("Программа позволит Вам осуществить конвертацию городских номеров в "
                                               "федеральные для сотовых операторов: MTS, Beeline, Megafon и BWC."),
                                RzPanel19),
                     "RzLabel4");
    RzLabel4->setFont(Verdana(9));
    RzLabel4->setWordWrap(true);
    RzLabel4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    intro->addWidget(RzLabel4, 1);

    RzPanel10 = MakePanel(RzPanel6, "RzPanel10", kMoneyGreen);
    steps->addWidget(RzPanel10, 1);
    auto* middle = VBox(RzPanel10, 0);

    RzPanel18 = MakePanel(RzPanel10, "RzPanel18", kCream);
    RzPanel18->setFixedHeight(53);
    middle->addWidget(RzPanel18);
    auto* step1 = VBox(RzPanel18, 3);
    RzGroupBox1 = MakeGroup(RzPanel18, "RzGroupBox1", QStringLiteral(" Шаг 1: Выбор файла - источника телефонных номеров: "));
    RzGroupBox1->setFixedHeight(47);
    step1->addWidget(RzGroupBox1);
    step1->addStretch(1);
    auto* step1Box = VBox(RzGroupBox1, 0);
    step1Box->setContentsMargins(4, 0, 4, 3);
    RzButton7 = MakeButton(RzGroupBox1, "RzButton7", QStringLiteral("Укажите файл Excel"), Verdana(8, true), kRed);
    RzButton7->setToolTip(QStringLiteral("Импорт телефонных номеров из файла Excel"));
    RzButton7->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    step1Box->addWidget(RzButton7);

    RzPanel1 = MakePanel(RzPanel10, "RzPanel1", kCream);
    RzPanel1->setFixedHeight(5);
    middle->addWidget(RzPanel1);

    RzPanel9 = MakePanel(RzPanel10, "RzPanel9", kCream);
    middle->addWidget(RzPanel9, 1);
    auto* step2Row = HBox(RzPanel9, 0);
    RzPanel21 = MakePanel(RzPanel9, "RzPanel21", kCream);
    RzPanel21->setFixedWidth(3);
    step2Row->addWidget(RzPanel21);
    RzGroupBox2 = MakeGroup(RzPanel9, "RzGroupBox2", QString());
    step2Row->addWidget(RzGroupBox2, 1);
    RzPanel8 = MakePanel(RzPanel9, "RzPanel8", kCream);
    RzPanel8->setFixedWidth(3);
    step2Row->addWidget(RzPanel8);

    auto* step2 = HBox(RzGroupBox2, 0);
    step2->setContentsMargins(4, 2, 4, 4);
    Splitter3 = Named(new QSplitter(Qt::Horizontal, RzGroupBox2), "Splitter3");
    Splitter3->setChildrenCollapsible(false);
    Splitter3->setHandleWidth(4);
    step2->addWidget(Splitter3);

    RzPanel23 = MakePanel(Splitter3, "RzPanel23", kCream);
    auto* listBox = VBox(RzPanel23, 0);
    RzListView1 = Named(new TPhoneListView(RzPanel23), "RzListView1");
    RzListView1->setFont(Verdana(8));
    RzListView1->setAccessibleName(QStringLiteral("Список телефонных номеров"));
    listBox->addWidget(RzListView1, 1);
    RzPanel24 = MakePanel(RzPanel23, "RzPanel24", kCream);
    RzPanel24->setFixedHeight(23);
    listBox->addWidget(RzPanel24);
    auto* tickButtons = HBox(RzPanel24, 0);
    tickButtons->setContentsMargins(0, 2, 0, 0);
    tickButtons->setSpacing(ButtonSpacing(RzPanel24, Qt::Horizontal));
    RzButton10 = MakeButton(RzPanel24, "RzButton10", QStringLiteral("Выделить все"), Verdana(8));
    RzButton10->setFixedSize(176, 21);
    RzButton9 = MakeButton(RzPanel24, "RzButton9", QStringLiteral("Инвертировать выделение"), Verdana(8));
    RzButton9->setFixedHeight(21);
    RzButton8 = MakeButton(RzPanel24, "RzButton8", QStringLiteral("Снять выделение"), Verdana(8));
    RzButton8->setFixedSize(176, 21);
    tickButtons->addWidget(RzButton10);
    tickButtons->addWidget(RzButton9, 1);
    tickButtons->addWidget(RzButton8);

    RzPanel13 = MakePanel(Splitter3, "RzPanel13", kCream);
    RzPanel13->setMinimumWidth(125);
    auto* commandColumn = VBox(RzPanel13, 1);
    RzPanel12 = MakePanel(RzPanel13, "RzPanel12", kCream);
    RzPanel12->SetFrame(TPanel::TFrame::Groove);
    commandColumn->addWidget(RzPanel12);
    auto* commands = VBox(RzPanel12, 0);
    AddMargin(commands, RzPanel12, 3);
    commands->setSpacing(ButtonSpacing(RzPanel12, Qt::Vertical));
    auto command = [this, commands](const char* name, const QString& caption) {
        QPushButton* b = MakeButton(RzPanel12, name, caption, Verdana(8));
        b->setFixedSize(113, 25);
        commands->addWidget(b, 0, Qt::AlignLeft);
        return b;
    };
    RzButton3 = command("RzButton3", QStringLiteral("Добавить"));
    RzButton1 = command("RzButton1", QStringLiteral("Изменить"));
    RzButton5 = command("RzButton5", QStringLiteral("Удалить"));
    RzButton6 = command("RzButton6", QStringLiteral("Очистить"));
    commands->addStretch(1);

    Splitter3->addWidget(RzPanel23);
    Splitter3->addWidget(RzPanel13);
    Splitter3->setStretchFactor(0, 1);
    Splitter3->setStretchFactor(1, 0);
    Splitter3->setSizes({kWindowWidth - 125 - 30, 125});

    RzPanel4 = MakePanel(RzPanel6, "RzPanel4", kCream);
    RzPanel4->setFixedHeight(5);
    steps->addWidget(RzPanel4);

    RzPanel11 = MakePanel(RzPanel6, "RzPanel11", kCream);
    RzPanel11->setFixedHeight(53);
    steps->addWidget(RzPanel11);
    auto* lastSteps = HBox(RzPanel11, 3);
    RzGroupBox4 = MakeGroup(RzPanel11, "RzGroupBox4", QStringLiteral(" Шаг 3: Выбор города: "));
    RzGroupBox4->setFixedWidth(206);
    lastSteps->addWidget(RzGroupBox4);
    auto* cityBox = VBox(RzGroupBox4, 0);
    cityBox->setContentsMargins(4, 0, 4, 3);
    RzComboBox1 = Named(new TSortedComboBox(RzGroupBox4), "RzComboBox1");
    RzComboBox1->setFont(Verdana(8, true));
    RzComboBox1->setAccessibleName(QStringLiteral("Город"));
    cityBox->addWidget(RzComboBox1);
    RzGroupBox3 = MakeGroup(RzPanel11, "RzGroupBox3", QStringLiteral(" Шаг 4: Конвертация и сохранение: "));
    lastSteps->addWidget(RzGroupBox3, 1);
    auto* convertBox = HBox(RzGroupBox3, 0);
    convertBox->setContentsMargins(4, 0, 4, 3);
    convertBox->setSpacing(ButtonSpacing(RzGroupBox3, Qt::Horizontal));
    RzButton4 = MakeButton(RzGroupBox3, "RzButton4", QStringLiteral("Конвертировать"), Verdana(8, true), kGreen);
    RzButton4->setToolTip(QStringLiteral("Конвертировать городские номера в федеральные"));
    RzButton4->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    RzButton2 = MakeButton(RzGroupBox3, "RzButton2", QStringLiteral("Сохранить"), Verdana(8, true), kNavy, kSkyBlue);
    RzButton2->setToolTip(QStringLiteral("Сохранить результаты ковертации в файл Excel"));
    RzButton2->setFixedWidth(120);
    RzButton2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    convertBox->addWidget(RzButton4, 1);
    convertBox->addWidget(RzButton2);

    // Status bar.
    RzStatusBar1 = Named(new TPanel(this), "RzStatusBar1");
    RzStatusBar1->SetFrame(TPanel::TFrame::Groove);
    RzStatusBar1->setFixedHeight(26);
    form->addWidget(RzStatusBar1);
    auto* panes = HBox(RzStatusBar1, 0);
    AddMargin(panes, RzStatusBar1, 1);
    panes->setSpacing(2);
    RzStatusPane1 = MakePane(RzStatusBar1, "RzStatusPane1", 462);
    RzStatusPane1->setAccessibleName(QStringLiteral("Подсказка"));
    RzFieldStatus1 = MakePane(RzStatusBar1, "RzFieldStatus1", 109);
    RzFieldStatus1->setAlignment(Qt::AlignCenter);
    RzGlyphStatus1 = MakePane(RzStatusBar1, "RzGlyphStatus1", 24);
    RzProgressStatus1 = Named(new QProgressBar(RzStatusBar1), "RzProgressStatus1");
    RzProgressStatus1->setRange(0, 100);
    RzProgressStatus1->setValue(0);
    RzProgressStatus1->setTextVisible(false);
    RzProgressStatus1->setAccessibleName(QStringLiteral("Ход выполнения"));
    panes->addWidget(RzStatusPane1);
    panes->addWidget(RzFieldStatus1);
    panes->addWidget(RzGlyphStatus1);
    panes->addWidget(RzProgressStatus1, 1);

    // Non-visual components.
    const QString dataDir = QDir::currentPath() + QStringLiteral("/Data/");
    RzOpenDialog1.Save = false;
    RzOpenDialog1.InitialDir = dataDir;
    RzSaveDialog1.Save = true;
    RzSaveDialog1.InitialDir = dataDir;
    ImageList1 << RenderIcon(QStringLiteral(":/kalvero/emblem.svg"), 32, false)
               << RenderIcon(QStringLiteral(":/kalvero/emblem.svg"), 32, true);
    setWindowIcon(QIcon(ImageList1.front()));
    rzblnhnts1 = Named(new TBalloonHints(this), "rzblnhnts1");
    Timer4 = Named(new QTimer(this), "Timer4");
    Timer4->setInterval(kTipsInterval);
    CreateTrayIcon();
    new TStatusHintTracker(this);

    // Keyboard order follows the steps.
    setTabOrder(RzButton7, RzListView1);
    setTabOrder(RzListView1, RzButton10);
    setTabOrder(RzButton10, RzButton9);
    setTabOrder(RzButton9, RzButton8);
    setTabOrder(RzButton8, RzButton3);
    setTabOrder(RzButton3, RzButton1);
    setTabOrder(RzButton1, RzButton5);
    setTabOrder(RzButton5, RzButton6);
    setTabOrder(RzButton6, RzComboBox1);
    setTabOrder(RzComboBox1, RzButton4);
    setTabOrder(RzButton4, RzButton2);
}

void TForm1::CreateTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    RzTrayIcon1 = Named(new QSystemTrayIcon(QIcon(ImageList1.front()), this), "RzTrayIcon1");
    RzTrayIcon1->setToolTip(QStringLiteral("Kalvero"));
    connect(RzTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::DoubleClick)
            return;
        showNormal();
        raise();
        activateWindow();
    });
    RzTrayIcon1->show();
}

void TForm1::ConnectHandlers()
{
    connect(RzButton4, &QPushButton::clicked, this, &TForm1::RzButton4Click);
    connect(RzButton3, &QPushButton::clicked, this, &TForm1::RzButton3Click);
    connect(RzButton1, &QPushButton::clicked, this, &TForm1::RzButton1Click);
    connect(RzButton5, &QPushButton::clicked, this, &TForm1::RzButton5Click);
    connect(RzButton6, &QPushButton::clicked, this, &TForm1::RzButton6Click);
    connect(RzButton10, &QPushButton::clicked, this, &TForm1::RzButton10Click);
    connect(RzButton9, &QPushButton::clicked, this, &TForm1::RzButton9Click);
    connect(RzButton8, &QPushButton::clicked, this, &TForm1::RzButton8Click);
    connect(RzButton7, &QPushButton::clicked, this, &TForm1::RzPanel20Click);
    connect(RzButton2, &QPushButton::clicked, this, &TForm1::RzButton2Click);
    connect(Image1, &TImage::Clicked, this, &TForm1::Image1Click);
    connect(Timer4, &QTimer::timeout, this, &TForm1::Timer4Timer);
    connect(RzListView1, &TPhoneListView::RowCheckStateChanged, this, &TForm1::RzListView1CheckStateChange);
    connect(RzListView1, &TPhoneListView::StatisticsTextsChanged, this, &TForm1::ShowStatisticsTexts);
    // Keys of the list, mouse moves and double clicks on its rows, and keys
    // of the window itself reach the handlers through eventFilter.
    RzPanel2->installEventFilter(this);
    RzListView1->installEventFilter(this);
    RzListView1->viewport()->installEventFilter(this);
    installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == RzPanel2 && type == QEvent::Resize)
        FitTipBand();
    if (watched == RzListView1 && type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (RzListView1KeyDown(key))
            return true;
        return !key->text().isEmpty() && RzListView1KeyPress(key);
    }
    if (watched == RzListView1->viewport()) {
        if (type == QEvent::MouseMove)
            RzListView1MouseMove(static_cast<QMouseEvent*>(event));
        else if (type == QEvent::MouseButtonDblClick)
            RzListView1DblClick();
        return false;
    }
    if (watched == this && type == QEvent::KeyPress) {
        // Keys a control let through bubble up here too; only the window's own count.
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus != this)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (FormKeyDown(key))
            return true;
        return !key->text().isEmpty() && FormKeyPress(key);
    }
    return QWidget::eventFilter(watched, event);
}

// --- this window's handlers ------------------------------------------------

void TForm1::FormCreate()
{
    FillCityList();
    if (Session)
        Session->FillListView(*RzListView1);
    RzButton4->setEnabled(true);
    RzButton2->setEnabled(true);
    const QStringList& tips = Program::Tips();
    if (tips.isEmpty()) {
        TipIndex = -1;
        RzPanel2->clear();
    } else {
        ShowTip(0);
    }
    Timer4->start();
}

void TForm1::FillCityList()
{
    RzComboBox1->clear();
    if (Session) {
        for (const auto& interval : Session->Intervals) {
            const QString city = QString::fromStdString(interval->City);
            if (RzComboBox1->FindExact(city) < 0)
                RzComboBox1->AddSorted(city);
        }
    }
    RzComboBox1->setCurrentIndex(RzComboBox1->count() > 0 ? 0 : -1);
}

void TForm1::ShowStatisticsTexts(const TStatisticsTexts& texts)
{
    RzPanel20->SetCaption(QString::fromStdString(texts.Total));
    RzPanel17->SetCaption(QString::fromStdString(texts.Converted));
    RzGroupBox2->setTitle(QString::fromStdString(texts.GroupCaption));
    RzListView1->setAccessibleDescription(QString::fromStdString(texts.ListHint));
    if (RzListView1->underMouse())
        UpdateStatusHint(RzListView1);
}

void TForm1::ShowTip(int index)
{
    TipIndex = index;
    const QString text = Program::TipText(Program::Tips().value(index));
    RzPanel2->setText(text);
    RzPanel2->setAccessibleDescription(text);
}

void TForm1::FitTipBand()
{
    // The tips differ much in length and the panel gets the width the window
    // leaves it: the band grows, never below its design height, until the
    // longest tip shows whole in the panel's font, and keeps that height
    // while the tips rotate.
    const int width = RzPanel2->contentsRect().width();
    if (width <= 0)
        return;
    const QFontMetrics metrics(RzPanel2->font());
    int text = 0;
    for (const QString& entry : Program::Tips()) {
        // Measured from the top: centring in a tall box would round.
        const int flags = int(RzPanel2->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextWordWrap;
        const QRect box = metrics.boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX), flags, Program::TipText(entry));
        text = std::max(text, box.height());
    }
    const int around = RzPanel5->height() - RzPanel2->contentsRect().height();
    // A little air above and below, so that a tip does not touch the frame.
    const int height = std::max(kTipBandHeight, text + around + 4);
    if (height != RzPanel5->height())
        RzPanel5->setFixedHeight(height);
}

void TForm1::Timer4Timer()
{
    const QStringList& tips = Program::Tips();
    if (TipIndex < 0 || tips.isEmpty())
        return;
    const int next = TipIndex >= tips.size() - 1 ? 0 : TipIndex + 1;
    TipIndex = next;
    RzPanel2->clear();
    RzPanel2->repaint();
    if (Pause)
        Pause(kTipPause);
    ShowTip(next);
}

void TForm1::FormActivate()
{
    if (activated_)
        return;
    activated_ = true;
    RzListView1->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm1::FormClose()
{
    if (modalLoop_)
        modalLoop_->quit();
    QWidget* mainForm = Program::MainForm();
    if (mainForm && mainForm != this)
        mainForm->close();
}

void TForm1::Image1Click()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(Program::kWebSite)));
}

void TForm1::RzListView1CheckStateChange(IPhoneListView::Row row)
{
    if (TPhone* phone = RzListView1->PhoneOf(row))
        phone->Checked = RzListView1->IsRowChecked(row);
}

// --- hints -----------------------------------------------------------------

QString TForm1::HintOf(const QWidget* control)
{
    return TBalloonHints::HintOf(control);
}

void TForm1::UpdateStatusHint(QWidget* control)
{
    if (!isActiveWindow())
        return;
    RzStatusPane1->setText(control && control->window() == this ? HintOf(control) : QString());
}

// --- window events ---------------------------------------------------------

void TForm1::ShowModal()
{
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    modalLoop_ = &loop;
    QPointer<TForm1> self(this);
    loop.exec(QEventLoop::DialogExec);
    if (self)
        modalLoop_ = nullptr;
}

bool TForm1::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // With an icon in the tray, a minimised window leaves the taskbar and is
    // reached through the icon.
    if (event->type() == QEvent::WindowStateChange && RzTrayIcon1 && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, [this] {
            if (windowState() & Qt::WindowMinimized)
                hide();
        });
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (sized_)
        return;
    sized_ = true;
    // The design gives the outer size; the frame is known only once shown.
    QTimer::singleShot(0, this, [this] {
        const QSize frame = frameGeometry().size() - geometry().size();
        if (frame.width() > 0 || frame.height() > 0)
            resize(kWindowWidth - frame.width(), kWindowHeight - frame.height());
    });
}
