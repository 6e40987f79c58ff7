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
#include <QFileInfo>
#include <QMimeData>
#include <QStatusBar>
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

namespace {
// A frame as read: its file's name and its size.
struct ReadFrame {
    QString name;
    int32_t width, height;
};

// One line for the status bar: frames of another size are drawn, as they always
// were, at their own size from their cell's corner, which can leave a cell
// looking empty; this says why.
QString OddSizeMessage(const std::vector<ReadFrame>& odd, int32_t width, int32_t height)
{
    const ReadFrame& first = odd.front();
    const QString size = QStringLiteral("%1 x %2").arg(width).arg(height);
    if (odd.size() == 1)
        return QStringLiteral("%1 is %2 x %3, not %4 like the first frame: it is drawn at its own size from its "
                              "cell's corner (frames of many sizes belong in an atlas window)")
            .arg(first.name)
            .arg(first.width)
            .arg(first.height)
            .arg(size);
    return QStringLiteral("%1 (%2 x %3) and %4 more are not %5 like the first frame: they are drawn at their own "
                          "sizes from their cells' corners (frames of many sizes belong in an atlas window)")
        .arg(first.name)
        .arg(first.width)
        .arg(first.height)
        .arg(qsizetype(odd.size()) - 1)
        .arg(size);
}
} // namespace

void TChild::AddFrameFiles(const QStringList& paths)
{
    // The progress window runs the event loop; no tick may run in the middle of the load.
    const mozek::AnimationHold hold(*this);
    const EditStep step(*this, QStringLiteral("Add"));
    const mozek::ProjectState before = mozek::CaptureState(*this);
    ProgressDlg->Start(int(paths.size()));
    const bool wasEmpty = FrameCount == 0;
    int32_t added = 0;
    std::vector<ReadFrame> loaded;
    // Whatever happens, the count follows the lines and the dialog goes away.
    auto settle = [&] {
        ProgressDlg->Finish();
        if (wasEmpty && added > 0) {
            FrameWidth = Frames.front()->width();
            FrameHeight = Frames.front()->height();
        }
        FrameCount += added;
        std::vector<ReadFrame> odd;
        for (const ReadFrame& f : loaded)
            if (f.width != FrameWidth || f.height != FrameHeight)
                odd.push_back(f);
        if (!odd.empty() && MainForm)
            MainForm->statusBar()->showMessage(OddSizeMessage(odd, FrameWidth, FrameHeight));
    };
    try {
        for (const QString& path : paths) {
            std::unique_ptr<mozek::TXBitmap> frame;
            try {
                frame = mozek::TXBitmap::CreateFromFile(path.toStdString());
            } catch (...) {
                RethrowNamingFile(path);
            }
            loaded.push_back({QFileInfo(path).fileName(), frame->width(), frame->height()});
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
