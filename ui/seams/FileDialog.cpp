#include "FileDialog.h"

#include <QFileDialog>
#include <deque>

namespace FileDialog {
namespace {
bool g_scripted = false;
std::deque<QString> g_answers;
QList<Request> g_requests;

QString scripted(Request r)
{
    g_requests.append(std::move(r));
    if (g_answers.empty())
        return QString();
    QString a = g_answers.front();
    g_answers.pop_front();
    return a;
}
}  // namespace

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    if (g_scripted)
        return scripted({false, caption, directory, filter});
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    if (g_scripted)
        return scripted({true, caption, directory, filter});
    return QFileDialog::getSaveFileName(parent, caption, directory, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

void SetScripted(bool on)
{
    g_scripted = on;
    g_answers.clear();
    g_requests.clear();
}
void SetNextAnswer(const QString& fileName) { g_answers.push_back(fileName); }
QList<Request> TakeRequests()
{
    QList<Request> r;
    r.swap(g_requests);
    return r;
}

}  // namespace FileDialog
