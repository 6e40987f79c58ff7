#pragma once
#include <QList>
#include <QMainWindow>
#include <QPointer>

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QUndoGroup;
class TChild;
class TRecoveryKeeper;
class TUserGuide;
namespace mozek {
struct DesktopRecord;
}

// The multiple-document frame: menus, tool bar, status bar and the project windows.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The project window the commands act on.
    QPointer<TChild> CurrentChild;

    QMdiArea* MdiArea;

    QMenu* FileMenu;
    QMenu* EditMenu;
    QMenu* WindowMenu;
    QMenu* ToolsMenu;
    QMenu* ViewMenu;
    // File > Open Recent: the project files opened or saved last.
    QMenu* IDMI_OpenRecent;
    QMenu* HelpMenu;
    QAction* IDMB_New;
    QAction* IDMB_Open;
    QAction* IDMB_Add;
    QAction* IDMB_Save;
    QAction* IDMB_SaveAs;
    QAction* IDMB_SaveAll;
    QAction* IDMI_Import;
    QAction* IDMB_Export;
    QAction* IDMB_ExportData;
    QAction* IDMB_ExportAnimation;
    QAction* IDMB_Exit;
    // Undo and Redo of the active project window's last edit: in the Edit menu
    // and on the tool bar.
    QAction* IDMI_Undo;
    QAction* IDMI_Redo;
    // The project windows' histories; the active window's is the one undone.
    QUndoGroup* UndoGroup;
    QAction* asdf;
    QAction* IDMB_Cascade;
    QAction* IDMB_TileV;
    QAction* IDMB_TileH;
    QAction* IDMB_Arrange;
    QAction* IDMB_Minimize;
    QAction* IDMI_Toolbox;
    QAction* IDMI_EnvironmentOptions;
    QAction* IDMI_ZoomIn;
    QAction* IDMI_ZoomOut;
    QAction* IDMI_ActualSize;
    QAction* IDMI_Help;
    QAction* IDMI_Hints;
    QAction* IDMB_About;
    QAction* IDMI_UserGuide;
    // Made at its first showing.
    QPointer<TUserGuide> UserGuide;

    QAction* ToolButton1;
    QAction* IDTB_Open;
    QAction* IDTB_Add;
    QAction* IDTB_Save;
    QAction* IDTB_Animate;
    QAction* IDTB_Toolbox;
    QAction* IDTB_About;

    QLabel* StatusPanels[5];
    QTimer* FormTimer;
    // The recovery copies of unsaved work.
    TRecoveryKeeper* Recovery;

    // Open project windows, most recently activated first; closing ones left out.
    QList<TChild*> ProjectWindows() const;
    // A window made for an import (`importing`) is in import mode from the start,
    // so the toolbox never takes it.
    TChild* CreateChild(const QString& name, bool importing = false);
    void UpdateMenuItems();
    // Opens the ".mzk" paths, each in a new window, and reports the others once.
    void OpenProjects(const QStringList& files);
    // Save of one window: to its file when it has one, else through Save As.
    void SaveChild(TChild* child);
    // Files dropped from the desktop, last dropped first.
    void WMDropFiles(const QStringList& paths);
    // Files named on the command line, in the order given: each stretch of
    // project files, and each stretch of other files, is handled as one drop.
    void OpenFiles(const QStringList& paths);
    // The command line's files, opened by FormShow once the desktop is back.
    QStringList CommandLineFiles;

    void IDMB_NewClick();
    void IDMB_OpenClick();
    void IDTB_AddClick();
    void IDMB_SaveClick();
    void IDMB_SaveAsClick();
    void IDMB_SaveAllClick();
    void IDMI_ImportClick();
    void IDMB_ExportClick();
    void IDMB_ExportDataClick();
    void IDMB_ExportAnimationClick();
    void IDMB_ExitClick();
    void asdfClick();
    void FormTimerTimer();
    void IDMB_CascadeClick();
    void IDMB_TileHClick();
    void IDMB_TileVClick();
    void IDMB_ArrangeClick();
    void IDMB_MinimizeClick();
    void IDTB_AnimateClick();
    void IDTB_ToolboxClick();
    void IDMI_EnvironmentOptionsClick();
    void IDMI_HelpClick();
    void IDMI_HintsClick();
    // Help > User Guide.
    void IDMI_UserGuideClick();
    // Opens a file of Open Recent as Open does; one that is gone is taken off
    // the list, with a message.
    void OpenRecentFile(const QString& path);
    // Open Recent's entries from the settings, most recent first.
    void FillRecentMenu();
    void IDTB_AboutClick();

    // At the first showing: the hints when the setting asks for them, the
    // desktop, then the command line's files.
    void FormShow();
    // Reopens the windows the desktop file names, at their places.
    void LoadDesktop();
    // Records the windows that have a file (the bitmap for one in import mode), the
    // active one last.
    void SaveDesktop();

    // The support address named in the Help message.
    static const QString SupportAddress;

    // No menu to hide the tool bar: it has no other way back.
    QMenu* createPopupMenu() override;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    // Export, with the frame data's .json beside the sheet when withData.
    void ExportSheet(bool withData);
    void BuildToolBar();
    void FillWindowList();
    // Lays the visible project windows out as strips, one above another
    // (horizontal) or side by side (vertical).
    void Tile(Qt::Orientation orientation);
    QMdiSubWindow* SubWindowOf(TChild* child) const;
    // The name of an untitled window: "NONAME" and the number of open windows plus one.
    QString NonameName() const;
    // A new window cascades from the last one made, inside the workspace.
    void PlaceNewWindow(QMdiSubWindow* sub);
    // Position, size and state of a window from its desktop record.
    void PlaceChild(TChild* child, const mozek::DesktopRecord& record);
    // Notes where a project window stands while it is neither minimized nor
    // maximized, for the desktop file.
    static void KeepNormalGeometry(QMdiSubWindow* sub);
    // Whether the path names a project file (".mzk").
    static bool IsProjectFile(const QString& path);

    QAction* windowListSeparator_ = nullptr;
    QPointer<QMdiSubWindow> lastPlaced_;
    bool destroying_ = false;
    bool shown_ = false;
};
