/*
 * Sends questions, messages and file choices through one replaceable pointer, which starts at an
 * implementation built on Qt's own modal dialogs. The error helpers show their boxes through that
 * same pointer, so a replacement receives them as well. RethrowNamingFile shows nothing: it only
 * puts the file's name into the error for a later handler to report.
 */
#include "Prompts.h"

#include "Error.h"
#include "platform/OutOfMemory.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

class WidgetPrompts final : public Prompts {
public:
    Answer confirm(QWidget* parent, const QString& text) override
    {
        const auto b = QMessageBox::question(parent, QStringLiteral("Confirm"), text,
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                             QMessageBox::Yes);
        // Escape or closing the box counts as its Cancel button, so it comes out as Cancel and not
        // as No.
        return b == QMessageBox::Yes ? Yes : b == QMessageBox::No ? No : Cancel;
    }

    void message(QWidget* parent, const QString& title, const QString& text, bool isError) override
    {
        QMessageBox box(isError ? QMessageBox::Critical : QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
        box.exec();
    }

    QStringList openFiles(QWidget* parent, const FileDialogRequest& request, bool multiple) override
    {
        QFileDialog dlg(parent, request.title, request.directory, request.filter);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dlg.setDefaultSuffix(request.defaultSuffix);
        return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles() : QStringList();
    }

    QString saveFile(QWidget* parent, const FileDialogRequest& request) override
    {
        QFileDialog dlg(parent, request.title, request.directory, request.filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // Qt asks before overwriting unless told not to, so the flag goes in inverted.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmReplace);
        dlg.setDefaultSuffix(request.defaultSuffix);
        if (!request.fileName.isEmpty())
            dlg.selectFile(request.fileName);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return {};
        return dlg.selectedFiles().first();
    }

    bool runDialog(QDialog* dialog) override { return dialog->exec() == QDialog::Accepted; }
};

WidgetPrompts g_widgetPrompts;
Prompts* g_prompts = &g_widgetPrompts;

} // namespace

Prompts& prompts()
{
    return *g_prompts;
}

// Null brings the Qt dialogs back. The pointer is not owned: a replacement must stay alive until
// another takes its place.
void setPrompts(Prompts* replacement)
{
    g_prompts = replacement ? replacement : &g_widgetPrompts;
}

void ShowErrorBox(QWidget* parent, const QString& text)
{
    prompts().message(parent, QStringLiteral("Error"), text, true);
}

void RethrowNamingFile(const QString& path)
{
    // Throwing again recovers the type of the exception being handled; outside a catch block it
    // would end the program. WorkCancelled is no std::exception and passes straight through.
    try {
        throw;
    } catch (const std::bad_alloc&) {
        // bad_alloc is a std::exception too, so it must be caught first, or it would become a
        // mozek::Error.
        throw;
    } catch (const std::exception& e) {
        const std::string named = mozek::Error::CannotOpen(path.toStdString()).what();
        const std::string what = e.what();
        if (what.compare(0, named.size(), named) == 0)
            throw;
        throw mozek::Error(named + ": " + what);
    }
}

void ShowException(QWidget* parent, const char* what)
{
    prompts().message(parent, AppTitle, QString::fromStdString(mozek::WithFullStop(what)), true);
}

void ShowOutOfMemory(QWidget* parent)
{
    mozek::KeepMemoryReserve();
    ShowException(parent, mozek::OutOfMemoryMessage);
}
