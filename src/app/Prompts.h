#pragma once
// Every modal box and file dialog the windows show goes through this one
// interface, so that tests can answer them without a modal loop.
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

struct FileDialogRequest {
    QString title;
    QString filter;       // "Bitmap files (*.bmp)", entries apart by ";;"
    QString defaultSuffix;
    QString directory;
    QString fileName;     // preset name (save dialogs)
    // Save dialogs: ask before replacing an existing file.
    bool confirmReplace = false;
};

// The filters of the dialogs that pick pictures: both kinds together first,
// then each kind, then any file.
inline const QString PictureFilter =
    QStringLiteral("Images (*.png *.bmp);;PNG images (*.png);;Bitmap files (*.bmp);;All files (*)");
inline const QString SheetFilter = PictureFilter;

class Prompts {
public:
    enum Answer { Yes, No, Cancel };
    virtual ~Prompts() = default;

    // "Confirm", question icon, Yes / No / Cancel.
    virtual Answer confirm(QWidget* parent, const QString& text) = 0;
    // A message box with one OK button: an error icon for errors, none otherwise.
    virtual void message(QWidget* parent, const QString& title, const QString& text, bool isError) = 0;
    // Chosen files, or an empty list when cancelled.
    virtual QStringList openFiles(QWidget* parent, const FileDialogRequest& request, bool multiple) = 0;
    // The chosen file, or an empty string when cancelled. Asks before replacing
    // only when the request says so.
    virtual QString saveFile(QWidget* parent, const FileDialogRequest& request) = 0;
    // Runs one of the program's own modal dialogs; true when it closed with OK.
    virtual bool runDialog(QDialog* dialog) = 0;
};

// The prompts in use; tests install their own.
Prompts& prompts();
void setPrompts(Prompts* replacement);

// The program's title on its message boxes.
inline const QString AppTitle = QStringLiteral("Mozek 2.0");

// Error boxes of fixed text: title "Error", error icon, OK.
void ShowErrorBox(QWidget* parent, const QString& text);

// Runs an event handler; an error that leaves it is shown in the application's
// error box (the application title, the message with its full stop) and the
// program goes on.
template <class F>
void Guarded(QWidget* parent, F&& handler);

void ShowException(QWidget* parent, const char* what);
// "Out of memory", with the memory reserve set aside again for the next time.
void ShowOutOfMemory(QWidget* parent);

// Called in a catch block for a file that failed to open: throws the error
// again, its text naming the file ("Cannot open file walk.mzk: Bitmap image is
// not valid") unless it already does. Running out of memory passes unchanged.
[[noreturn]] void RethrowNamingFile(const QString& path);

// Thrown when the user cancels long work: the work is undone and no message shows.
class WorkCancelled {};

#include <exception>
#include <new>

template <class F>
void Guarded(QWidget* parent, F&& handler)
{
    try {
        handler();
    } catch (const WorkCancelled&) {
    } catch (const std::bad_alloc&) {
        ShowOutOfMemory(parent);
    } catch (const std::exception& e) {
        ShowException(parent, e.what());
    }
}
