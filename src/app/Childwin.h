#pragma once
#include "project/History.h"
#include "project/Project.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QListView;
class QMouseEvent;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolBar;
class QUndoStack;
class QWheelEvent;
class FrameListModel;
class SheetView;
class TAnimationJob;
class TImportPanel;

// A project window: it is the project document and shows it.
class TChild : public QWidget, public mozek::ProjectDoc {
    Q_OBJECT
public:
    explicit TChild(const QString& name, QWidget* parent = nullptr);
    ~TChild() override;

    QScrollArea* IDSB_Image;
    SheetView* Image;
    QSplitter* IDSP_Splitter;
    QWidget* RightPanel;
    QToolBar* ToolBar1;
    QToolBar* ToolBar2;
    QAction* IDTB_Sort;
    QAction* IDTB_Reverse;
    QAction* IDTB_ClearSelection;
    QAction* IDTB_Delete;
    QAction* IDTB_BackOne;
    QAction* IDTB_BackX;
    QAction* IDTB_ForwardX;
    QAction* IDTB_ForwardOne;
    QListView* IDLB_Bitmaps;
    // What IDLB_Bitmaps shows: the lines of Frames.
    FrameListModel* ListModel;
    // Shown instead of RightPanel in import mode.
    TImportPanel* ImportPanel;
    QStatusBar* StatusBar;
    QLabel* StatusPanels[3];
    QTimer* AnimationTimer;
    // Every edit of the project, to be undone and redone; saving keeps it.
    QUndoStack* UndoStack;

    // One edit of the project for the scope: the state before it is noted, and
    // at the end, when the project changed, it becomes one step of UndoStack.
    // Edits nested inside make no steps of their own. `text` names the step in
    // the Undo and Redo commands; left empty, the step is named after the
    // settings it changed.
    class EditStep {
    public:
        EditStep(TChild& child, QString text);
        ~EditStep();
        EditStep(const EditStep&) = delete;
        EditStep& operator=(const EditStep&) = delete;

    private:
        TChild& child_;
        QString text_;
    };
    // Undo or redo of one step: the project takes the step's state and the
    // window, the toolbox or the import panel show it.
    void ApplyStep(mozek::ProjectStep& step);

    // Set once the window has agreed to close; it no longer counts as open.
    bool Closing = false;
    // The user has already answered for this window (the program's exit asks
    // every window before it closes any): its close asks nothing more.
    bool CloseAgreed = false;
    // The save prompt of a modified window: Yes saves, No goes on without,
    // Cancel (or a failed save) keeps the window; true when it may close.
    bool AskToClose();
    // The tiled bitmap shown in import mode. Until OK there is no project file,
    // so the desktop file records this instead.
    QString ImportPath;
    // Cut from a bitmap and not yet written: the project's file name is only the
    // bitmap's with ".mzk", and a file of that name is not this project's.
    bool ImportNotSaved = false;
    // Whether a drag of frames in the list is under way (the right button held).
    bool Dragging = false;
    // The frame pixel a pan of the sheet started at.
    int32_t PanAnchorX = 0, PanAnchorY = 0;
    // The animation export reading this window's frames: while it runs the
    // window takes no input and the commands that would change it are off.
    QPointer<TAnimationJob> ExportJob;
    bool Exporting() const { return !ExportJob.isNull(); }
    // As the window goes: cancels the export and waits for its work to stop;
    // nothing is written.
    void StopExport();

    void UpdateListButtons();

    void IDTB_SortClick();
    void IDTB_ReverseClick();
    void IDTB_BackOneClick();
    void IDTB_ForwardOneClick();
    void IDTB_BackXClick();
    void IDTB_ForwardXClick();
    void IDTB_ClearSelectionClick();
    void IDTB_DeleteClick();
    void IDLB_BitmapsKeyDown(int key);
    void IDLB_BitmapsClick();
    // The right-button drag of the selected frames.
    void IDLB_BitmapsMouseDown(QMouseEvent* event);
    void IDLB_BitmapsMouseMove(QMouseEvent* event);
    void IDLB_BitmapsMouseUp(QMouseEvent* event);
    // Frees the selected frames, the animation held still meanwhile.
    void DeleteSelected();
    void DeselectAll();
    // Files dropped from the desktop, already in the order they are added.
    void FilesDropped(const QStringList& paths);
    void AddFrameFiles(const QStringList& paths);
    // The caption: the full path when DisplayFullPath is on, else the name.
    void UpdateCaption();
    // Caption, status bar and sorted mode after the options changed; the sheet
    // keeps its order until it is next composed.
    void ApplySettings();
    // Lets the user outline the crop rectangle on the first selected frame;
    // false when cancelled.
    bool OutlineCropRect(mozek::Rect& rect);

    void AnimationTimerTimer();
    // The pointer over the sheet, in sheet pixels: the left button pans a sheet
    // larger than the view, and the first two status panels read the position.
    void ImageMouseDown(QPoint pixel, Qt::MouseButton button);
    void ImageMouseMove(QPoint pixel, Qt::MouseButtons buttons);
    void ImageMouseUp();
    // The pointer over the part of the view that the sheet leaves empty.
    void IDSB_ImageMouseMove();
    // Enlarges the view (and the animation in it) by a whole factor, nearest
    // pixel, keeping the sheet point under `anchor`, a point of the view's
    // viewport, where it is. Every position the window reads or keeps stays in
    // sheet pixels; the zoom is no part of the project.
    void ZoomView(int zoom, QPoint anchor);
    // Around the middle of the view, as the keys do.
    void ZoomView(int zoom);
    static constexpr int MinZoom = 1, MaxZoom = 16;
    // Import of a tiled bitmap: asks for the bitmap and loads it, or closes the
    // window when the dialog is cancelled or the bitmap cannot be read.
    void OpenImportFile();
    // Loads the bitmap at path into the sheet and enters import mode. A bitmap
    // that cannot be read fails with an error naming it, leaving an empty sheet.
    void LoadImportSheet(const QString& path);
    // OK of the import panel: cuts `frames` frames and shows them as a project.
    void FinishImport(int64_t frames);
    // Closes the window as its close box does.
    void CloseWindow();

    QString projectName() const { return QString::fromStdString(ProjectName); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void SheetChanged(bool repaintNow) override;
    void TimerPeriodChanged(int32_t period) override;
    void TimerRunning(bool on) override;
    void AnimationRanOut() override;
    void IdentityChanged() override;
    void ProjectLoaded() override;
    std::pair<int32_t, int32_t> SheetPosition() const override;

private:
    // The end of every list operation; `changed` says the order or the set of
    // frames changed, which the main window shows.
    void ListEdited(bool changed);
    void RotateBySteps(bool back);
    // The line under a point of the list's viewport; -1 for none.
    int32_t LineAt(const QPoint& pos) const;
    void EndDrag();
    void EndPan();
    // The first two status panels: the sheet pixel under the pointer.
    void ShowPointer(QPoint pixel);
    // Ctrl + wheel: a step per notch, however finely the wheel reports.
    void ZoomWheel(const QWheelEvent* event);
    // The third status panel: the zoom, empty at 1:1.
    void ShowZoom();

    void BeginStep();
    void EndStep(const QString& text);

    // The edit being recorded: how deep, the state before it and the frames it took out.
    int stepDepth_ = 0;
    mozek::ProjectState stepBefore_;
    std::vector<std::unique_ptr<mozek::TXBitmap>> removed_;

    // A pan holds the application's pointer shape until its release.
    bool panCursor_ = false;
    // Wheel turn towards the next zoom step.
    int wheelRest_ = 0;
};

// Local paths of dropped files, from the last dropped to the first, empty names left out.
QStringList DroppedPathsLastFirst(const QDropEvent* event);
