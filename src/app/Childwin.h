#pragma once
#include "Project.h"

#include <QWidget>

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QListWidget;
class QMenu;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolBar;
class SheetView;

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
    QListWidget* IDLB_Bitmaps;
    QWidget* ImportPanel;
    QStatusBar* StatusBar;
    QLabel* StatusPanels[3];
    QTimer* AnimationTimer;
    // The window's own menu, merged into the main menu bar while it is active.
    QMenu* ToolsMenu;

    // Set once the window has agreed to close; it no longer counts as open.
    bool Closing = false;

    void UpdateListButtons();
    // Files dropped from the desktop, already in the order they are added.
    void FilesDropped(const QStringList& paths);
    void AddFrameFiles(const QStringList& paths);
    // The caption: the full path when DisplayFullPath is on, else the name.
    void UpdateCaption();
    // Lets the user outline the crop rectangle on the first selected frame;
    // false when cancelled.
    bool OutlineCropRect(mozek::Rect& rect);
    // The first selected line of the frame list from the top, else 0.
    int FirstSelectedOrZero() const;

    QString projectName() const { return QString::fromStdString(ProjectName); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void SheetChanged(bool repaintNow) override;
    void TimerPeriodChanged(int32_t period) override;
    void FrameInserted(int32_t index) override;
    void IdentityChanged() override;
    void ProjectLoaded() override;
    std::pair<int32_t, int32_t> SheetPosition() const override;
};

// Local paths of dropped files, from the last dropped to the first, empty names left out.
QStringList DroppedPathsLastFirst(const QDropEvent* event);
