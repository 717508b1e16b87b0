#include "UForm3.h"

#include "Controls.h"
#include "KalveroApplication.h"
#include "MessageBox.h"
#include "Program.h"
#include "Session.h"
#include "UForm1.h"
#include "XmlDocument.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 387;
constexpr int kClientHeight = 187;
constexpr int kStartDelay = 1000;
constexpr int kFadeSteps = 26;
constexpr int kFadeStep = 10;
constexpr int kFadeWait = 100;

const QColor kMoneyGreen(192, 220, 192);

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& place, const QFont& font)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(place);
    l->setFont(font);
    return l;
}

QFont Verdana(int pt, bool bold)
{
    QFont f(QStringLiteral("Verdana"), pt);
    f.setBold(bold);
    return f;
}

}  // namespace

TForm3::TForm3(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      XMLDocument1(std::make_unique<TXMLDocument>())
{
    InitKalveroResources();
    setObjectName(QStringLiteral("Form3"));
    Sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    EndProgram = [] { QCoreApplication::quit(); };
    Program::SetMainForm(this);
    CreateComponents();
    FormCreate();
}

TForm3::~TForm3()
{
    if (Program::MainForm() == this)
        Program::SetMainForm(nullptr);
}

void TForm3::CreateComponents()
{
    setWindowTitle(QStringLiteral("Kalvero 1.0"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setFixedSize(kClientWidth, kClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
    setWindowOpacity(1.0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RzPanel14 = new TPanel(this);
    RzPanel14->setObjectName(QStringLiteral("RzPanel14"));
    RzPanel14->SetFace(Qt::white);
    {
        // The frame's highlight and shadow are money green.
        QPalette p = RzPanel14->palette();
        p.setColor(QPalette::Light, kMoneyGreen);
        p.setColor(QPalette::Dark, kMoneyGreen.darker(130));
        p.setColor(QPalette::Mid, kMoneyGreen);
        RzPanel14->setPalette(p);
    }
    RzPanel14->SetFrame(TPanel::TFrame::Groove, 5);
    layout->addWidget(RzPanel14);

    Image2 = new TImage(RzPanel14);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(15, 17, 107, 104);
    Image2->LoadPicture(QStringLiteral(":/kalvero/emblem.svg"));
    Image2->setToolTip(Program::ContactHint());
    Image2->setAccessibleName(QStringLiteral("Логотип Kalvero"));

    RzLabel2 = MakeLabel(RzPanel14, "RzLabel2", QStringLiteral("Kalvero"), {131, 16, 183, 29}, Verdana(18, true));
    RzLabel2->setWordWrap(true);
    RzLabel4 = MakeLabel(RzPanel14, "RzLabel4",
                         QStringLiteral("Программа конвертации городских номеров сотовых операторов в федеральные номера"),
                         {131, 48, 242, 72}, Verdana(11, true));
    RzLabel4->setWordWrap(true);
    RzLabel4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Bevel1 = new QFrame(RzPanel14);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Raised);
    Bevel1->setGeometry(133, 125, 222, 2);
    RzLabel5 = MakeLabel(RzPanel14, "RzLabel5", QStringLiteral("Версия: 1.0"), {132, 131, 80, 16}, Verdana(10, false));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kStartDelay);
    connect(Timer1, &QTimer::timeout, this, &TForm3::Timer1Timer);
}

void TForm3::FormCreate()
{
    Program::Tips() = Program::MakeTips();
    Timer1->start();
}

void TForm3::Timer1Timer()
{
    try {
        Timer1->stop();
        auto* session = new TSession();   // lives until the process ends
        Program::SetSession(session);
        const std::string dataDir = QFile::encodeName(QDir::currentPath()).toStdString() + "/Data/";
        session->LoadDataDirectory(dataDir, *XMLDocument1, [this](const std::string& text) {
            QString shown = QString::fromStdString(text);
            shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            MessageBox::Show(this, shown, QStringLiteral("Kalvero"));
        });
        Form1 = new TForm1(session);
        if (!Program::StartupFile().isEmpty()) {
            // Runs inside the main window's modal loop, once it is shown.
            QTimer::singleShot(0, Form1, [form = Form1] { form->ImportWorkbook(Program::StartupFile()); });
        }
        FadeOut();
        Form1->ShowModal();
    } catch (...) {
        // A failed start-up leaves the splash on screen; closing it ends the program.
    }
}

void TForm3::SetAlpha(std::uint8_t alpha)
{
    Alpha = alpha;
    setWindowOpacity(alpha / 255.0);
    // The fade handles no events; an immediate repaint pushes each step out
    // to the window system without running the event loop.
    if (isVisible())
        repaint();
}

void TForm3::FadeOut()
{
    SetAlpha(250);
    for (int i = 0; i < kFadeSteps; ++i) {
        SetAlpha(static_cast<std::uint8_t>(Alpha - kFadeStep));
        if (Sleep)
            Sleep(kFadeWait);
        if (Alpha == 0)
            hide();
    }
}

void TForm3::closeEvent(QCloseEvent* event)
{
    event->accept();
    Timer1->stop();
    if (EndProgram)
        EndProgram();
}
