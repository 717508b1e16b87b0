#include "MessageBox.h"

#include <QPushButton>
#include <deque>
#include <functional>

namespace MessageBox {
namespace {
bool g_scripted = false;
std::deque<QMessageBox::StandardButton> g_answers;
QList<Request> g_requests;
std::function<void(const Request&)> g_hook;

QMessageBox::StandardButton firstButton(QMessageBox::StandardButtons buttons)
{
    for (int bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons & bit)
            return QMessageBox::StandardButton(bit);
    }
    return QMessageBox::NoButton;
}
}  // namespace

QMessageBox::StandardButton Show(QWidget* parent, const QString& text, const QString& caption,
                                 QMessageBox::StandardButtons buttons, QMessageBox::Icon icon,
                                 QMessageBox::StandardButton defaultButton)
{
    if (g_scripted) {
        Request r{text, caption, buttons, defaultButton, icon};
        g_requests.append(r);
        if (g_hook)
            g_hook(r);
        if (!g_answers.empty()) {
            auto a = g_answers.front();
            g_answers.pop_front();
            return a;
        }
        return defaultButton != QMessageBox::NoButton ? defaultButton : firstButton(buttons);
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    box.setAccessibleName(caption);
    int r = box.exec();
    return QMessageBox::StandardButton(r);
}

QString ErrorText(const QString& text)
{
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + u'.';
    return text;
}

void ShowError(QWidget* parent, const QString& text)
{
    Show(parent, ErrorText(text), QStringLiteral("Kalvero"), QMessageBox::Ok, QMessageBox::Critical);
}

void SetScripted(bool on)
{
    g_scripted = on;
    g_answers.clear();
    g_requests.clear();
    g_hook = nullptr;
}
bool IsScripted() { return g_scripted; }
void SetNextAnswer(QMessageBox::StandardButton answer) { g_answers.push_back(answer); }
void SetOnRequest(std::function<void(const Request&)> hook) { g_hook = std::move(hook); }
QList<Request> TakeRequests()
{
    QList<Request> r;
    r.swap(g_requests);
    return r;
}

}  // namespace MessageBox
