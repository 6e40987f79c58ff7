// The project window's frames from files: Add's loading with its progress,
// and files dropped on the window.
#include "Childwin.h"

#include "Forms.h"
#include "Main.h"
#include "Progress.h"
#include "Prompts.h"
#include "UToolBox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <memory>
#include <utility>
#include <vector>

QStringList DroppedPathsLastFirst(const QDropEvent* event)
{
    QStringList paths;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (auto it = urls.crbegin(); it != urls.crend(); ++it) {
        const QString path = it->toLocalFile();
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

void TChild::AddFrameFiles(const QStringList& paths)
{
    // The progress window runs the event loop; no tick may run in the middle of the load.
    const mozek::AnimationHold hold(*this);
    const EditStep step(*this, QStringLiteral("Add"));
    const mozek::ProjectState before = mozek::CaptureState(*this);
    ProgressDlg->Start(int(paths.size()));
    const bool wasEmpty = FrameCount == 0;
    int32_t added = 0;
    // Whatever happens, the count follows the lines and the dialog goes away.
    auto settle = [&] {
        ProgressDlg->Finish();
        if (wasEmpty && added > 0) {
            FrameWidth = Frames.front()->width();
            FrameHeight = Frames.front()->height();
        }
        FrameCount += added;
    };
    try {
        for (const QString& path : paths) {
            std::unique_ptr<mozek::TXBitmap> frame;
            try {
                frame = mozek::TXBitmap::CreateFromFile(path.toStdString());
            } catch (...) {
                RethrowNamingFile(path);
            }
            InsertFrame(std::move(frame));
            ++added;
            ProgressDlg->StepIt();
        }
    } catch (const WorkCancelled&) {
        // Cancel leaves the project as it was: the frames read so far go.
        ProgressDlg->Finish();
        std::vector<std::unique_ptr<mozek::TXBitmap>> read;
        Frames.Replace(before.Order, before.Selected, read);
        throw;
    } catch (...) {
        settle();
        if (added > 0) {
            Modified = true;
            // Show what did load; the error that stopped the load is the one reported.
            try {
                MainForm->UpdateMenuItems();
                UpdateListButtons();
                RedrawSheet();
            } catch (...) {
            }
        }
        throw;
    }
    settle();
    Modified = true;
    MainForm->UpdateMenuItems();
    UpdateListButtons();
    try {
        ToolBox->UpdateData(true);
    } catch (...) {
        // A bad toolbox field is reported, but the new frames are shown all the same.
        RedrawSheet();
        throw;
    }
    RedrawSheet();
}

void TChild::dragEnterEvent(QDragEnterEvent* event)
{
    // Frames dropped during an import would recompose the sheet over the tiled
    // bitmap, as Add would, which is disabled meanwhile; during an export they
    // would change the frames the work reads.
    if (event->mimeData()->hasUrls() && !Importing && !Exporting())
        event->acceptProposedAction();
}

void TChild::dropEvent(QDropEvent* event)
{
    const QStringList paths = DroppedPathsLastFirst(event);
    event->acceptProposedAction();
    FilesDropped(paths);
}

void TChild::FilesDropped(const QStringList& paths)
{
    // A drop of nothing but web links or other non-files changes nothing.
    if (paths.isEmpty() || Importing || Exporting())
        return;
    Guarded(this, [&] { AddFrameFiles(paths); });
}
