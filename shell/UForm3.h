#pragma once
// The splash window: the program's name and version while the start-up
// sequence prepares the session, the catalogue and the main window.  It is the
// application's main window: closing it ends the program.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QTimer;
class TForm1;
class TImage;
class TPanel;
class TXMLDocument;

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    TPanel* RzPanel14 = nullptr;
    TImage* Image2 = nullptr;
    QLabel* RzLabel2 = nullptr;
    QLabel* RzLabel4 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* RzLabel5 = nullptr;
    QTimer* Timer1 = nullptr;
    std::unique_ptr<TXMLDocument> XMLDocument1;

    // The main window, once the start-up sequence has made it.
    TForm1* Form1 = nullptr;
    // The current alpha value of the fade (255 = opaque).
    std::uint8_t Alpha = 255;

    // The fade's waits; they handle no events.  Tests replace it.
    std::function<void(int ms)> Sleep;
    // How the program ends when this window closes; tests replace it.
    std::function<void()> EndProgram;

public slots:
    void FormCreate();
    // The start-up sequence: session, catalogue, main window, fade, main window modal.
    void Timer1Timer();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateComponents();
    void SetAlpha(std::uint8_t alpha);
    void FadeOut();
};
