/*
 * Runs the main window of an MDI program: it creates, opens, saves, exports, arranges and closes
 * project windows and keeps menus, tool bar and status bar in step with them. UpdateMenuItems
 * derives CurrentChild from the current MDI window, and most commands then act on CurrentChild, so
 * code that changes a window's state calls it afterwards. Projects from the Open dialog, the
 * recent list, a drop or the command line all reach OpenProjects; drops and command line files
 * first pass WMDropFiles, which tells projects from bitmaps. Leaving goes through closeEvent,
 * which asks about the windows, writes the desktop and then closes them.
 */
#include "Main.h"

#include "About.h"
#include "AnimationDlg.h"
#include "Childwin.h"
#include "Forms.h"
#include "FrameDataDlg.h"
#include "exporters/Exporters.h"
#include "HintsDlg.h"
#include "image/BmpCodec.h"
#include "platform/Paths.h"
#include "Progress.h"
#include "job/ProjectJob.h"
#include "Prompts.h"
#include "RecoveryKeeper.h"
#include "Settings.h"
#include "UToolBox.h"
#include "UserGuide.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QUndoGroup>
#include <QUndoStack>

#include <algorithm>
#include <utility>

const QString TMainForm::SupportAddress = QStringLiteral("support@mozek.app");

namespace {
// With its dot, because it is compared with the whole result of ExtOf; the file dialogs take the
// suffix without one.
const QString ProjectExt = QStringLiteral(".mzk");

// The core's path functions work on std::string, so the path makes the round trip through UTF-8,
// which is what toStdString and fromStdString use.
QString ExtOf(const QString& path)
{
    return QString::fromStdString(mozek::ExtractFileExt(path.toStdString()));
}

QString DirOf(const QString& path)
{
    return QString::fromStdString(mozek::ExtractFileDir(path.toStdString()));
}
} // namespace

bool TMainForm::IsProjectFile(const QString& path)
{
    return ExtOf(path) == ProjectExt;
}

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    MdiArea = new QMdiArea(this);
    MdiArea->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(MdiArea);
    BuildMenus();
    BuildToolBar();

    // Minimum widths only: a panel still grows when its text needs more room.
    const int widths[5] = {51, 90, 100, 100, 50};
    for (int i = 0; i < 5; ++i) {
        StatusPanels[i] = new QLabel(statusBar());
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setMinimumWidth(widths[i]);
        StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addWidget(StatusPanels[i]);
    }

    // The timer is only prepared here; asdfClick starts it, and its one tick takes the screenshot.
    FormTimer = new QTimer(this);
    FormTimer->setInterval(1000);
    Recovery = new TRecoveryKeeper(this);
    connect(FormTimer, &QTimer::timeout, this, [this] { Guarded(this, [this] { FormTimerTimer(); }); });

    // FormCreate: accept dropped files, follow the active window, caption, settings.
    setAcceptDrops(true);
    connect(MdiArea, &QMdiArea::subWindowActivated, this, [this] { Guarded(this, [this] { UpdateMenuItems(); }); });
    // The signal belongs to the application, not to this window, so it also arrives for focus
    // changes in dialogs and while the window is being destroyed; destroying_ keeps those last
    // ones out.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        if (!destroying_)
            Guarded(this, [this] { UpdateMenuItems(); });
    });
    setWindowTitle(QStringLiteral("Mozek version 2.00"));
    AppSettings = mozek::LoadSettings(SettingsFilePath().toStdString(), ProgramDir().toStdString());
}

TMainForm::~TMainForm()
{
    // FormDestroy: stop following the active window first, then write the settings.
    destroying_ = true;
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    disconnect(MdiArea, nullptr, this, nullptr);
    Guarded(this, [] { mozek::SaveSettings(SettingsFilePath().toStdString(), AppSettings); });
    // The project windows go while this window is still whole: their going is
    // signalled to it.
    delete MdiArea;
}

// CreateChild installs this filter on each MDI window it makes. The geometry is only noted here,
// and the event goes on to the base class, so the window still handles its own move or resize.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        if (auto* sub = qobject_cast<QMdiSubWindow*>(watched))
            KeepNormalGeometry(sub);
    return QMainWindow::eventFilter(watched, event);
}

// Gives null when no MDI window holds the child, and callers test for that.
QMdiSubWindow* TMainForm::SubWindowOf(TChild* child) const
{
    for (QMdiSubWindow* sub : MdiArea->subWindowList())
        if (sub->widget() == child)
            return sub;
    return nullptr;
}

// Qt lists the windows from the least to the most recently activated, and the backward walk turns
// that round: the last used window comes first. Save All, Minimize and closeEvent walk the result
// backwards again to reach the active window last. Windows already marked Closing are left out, so
// nothing acts on them or counts them.
QList<TChild*> TMainForm::ProjectWindows() const
{
    QList<TChild*> windows;
    const auto subs = MdiArea->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = subs.crbegin(); it != subs.crend(); ++it)
        if (auto* child = qobject_cast<TChild*>((*it)->widget()); child && !child->Closing)
            windows << child;
    return windows;
}

QString TMainForm::NonameName() const
{
    // Nothing makes it unique: once a window has closed, a new one can repeat the
    // name of one still open.
    return QStringLiteral("NONAME%1").arg(ProjectWindows().size() + 1);
}

// Without a menu here, QMainWindow shows no context menu for hiding its tool bars.
QMenu* TMainForm::createPopupMenu()
{
    return nullptr;
}

void TMainForm::PlaceNewWindow(QMdiSubWindow* sub)
{
    // One title bar's height down and right of the last window made, or the top
    // left corner again where it would cross the right or bottom edge.
    const QSize area = MdiArea->viewport()->size();
    // With an area of 1000 x 600 and a title bar of 24, windows step to 24, 48 and so on up to
    // 144; the next would be 168, and 168 + 433 = 601 crosses the bottom edge, so it starts at the
    // corner again. In an area no larger than 618 x 433 the size fills the area, any step would
    // cross an edge, and each window lands in the corner.
    const QSize size = QSize(618, 433).boundedTo(area);
    const int step = qMax(8, sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub));
    QPoint at(0, 0);
    if (lastPlaced_ && !lastPlaced_->isMinimized() && !lastPlaced_->isMaximized()) {
        at = lastPlaced_->pos() + QPoint(step, step);
        if (at.x() < 0 || at.y() < 0 || at.x() + size.width() > area.width() || at.y() + size.height() > area.height())
            at = QPoint(0, 0);
    }
    sub->setGeometry(QRect(at, size));
    lastPlaced_ = sub;
}

// Makes a project window, shows it and makes it the active one. UpdateMenuItems has run by the
// time it returns, so callers can go on through CurrentChild. Importing is set before the window
// joins the area because activation already triggers UpdateMenuItems, which reads the flag to
// choose commands and toolbox. The MDI window owns the child and deletes it on close, so a caller
// that may outlive it needs a QPointer.
TChild* TMainForm::CreateChild(const QString& name, bool importing)
{
    auto* child = new TChild(name);
    child->Importing = importing;
    QMdiSubWindow* sub = MdiArea->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->installEventFilter(this);
    PlaceNewWindow(sub);
    // The signal comes while the MDI window is still being taken apart, so the refresh waits for
    // the next turn of the event loop. When the main window itself is going, none is queued.
    connect(sub, &QObject::destroyed, this, [this] {
        if (!destroying_)
            QTimer::singleShot(0, this, [this] { Guarded(this, [this] { UpdateMenuItems(); }); });
    });
    sub->show();
    MdiArea->setActiveSubWindow(sub);
    UpdateMenuItems();
    if (!importing)
        ToolBox->UpdateData(false);
    return child;
}

// Recomputes CurrentChild and everything that depends on it: enabled commands, undo stack, status
// panels and toolbox. It keeps no state of its own between calls, so it can be called at any time
// and as often as needed.
void TMainForm::UpdateMenuItems()
{
    if (destroying_)
        return;
    const QList<TChild*> windows = ProjectWindows();
    TChild* p = nullptr;
    // The current window rather than the active one: it stays the same while another top-level
    // window, such as the toolbox or a dialog, has the focus, so the commands keep their target.
    if (QMdiSubWindow* sub = MdiArea->currentSubWindow())
        if (auto* child = qobject_cast<TChild*>(sub->widget()); child && !child->Closing)
            p = child;
    CurrentChild = p;

    for (QAction* a : {IDMB_Cascade, IDMB_TileV, IDMB_TileH, IDMB_Arrange, IDMB_Minimize})
        a->setEnabled(!windows.isEmpty());
    // A window being exported takes no command that would change its frames
    // or start another export of them; it may still be saved or played.
    const bool usable = p && !p->Importing && !p->Exporting();
    for (QAction* a : {IDTB_Add, IDMB_Add, IDTB_Toolbox, IDMI_Toolbox, IDMB_SaveAs, IDMB_Export, IDMB_ExportData,
                      IDMB_ExportAnimation})
        a->setEnabled(usable);
    IDMB_Save->setEnabled(p && p->Modified);
    IDTB_Save->setEnabled(p && p->Modified);
    // An animation needs at least two frames.
    IDTB_Animate->setEnabled(p && p->FrameCount > 1);
    IDMB_SaveAll->setEnabled(std::any_of(windows.begin(), windows.end(), [](TChild* c) { return c->Modified; }));

    for (QAction* a : {IDMI_ZoomIn, IDMI_ZoomOut, IDMI_ActualSize})
        a->setEnabled(p != nullptr);
    // A stack already in the group is not added twice, so repeating this on each refresh does no
    // harm.
    if (p)
        UndoGroup->addStack(p->UndoStack);
    // With no active stack the group's undo and redo are disabled, which keeps the frames of a
    // window being exported from changing that way too.
    UndoGroup->setActiveStack(p && !p->Exporting() ? p->UndoStack : nullptr);
    if (!p) {
        for (QLabel* panel : StatusPanels)
            panel->clear();
        // Between the close of one window and the activation of the next no
        // window is active: the toolbox stays for that one.
        if (ToolBox && windows.isEmpty())
            ToolBox->hide();
        return;
    }
    StatusPanels[0]->setText(p->Modified && !p->Importing ? QStringLiteral("Modified") : QString());
    StatusPanels[1]->setText(p->Importing ? QString() : p->projectName());
    if (p->FrameCount > 0) {
        StatusPanels[2]->setText(QStringLiteral("Nr of bitmaps: %1").arg(p->FrameCount));
        StatusPanels[3]->setText(QStringLiteral("Bitmap Width: %1").arg(p->FrameWidth));
        StatusPanels[4]->setText(QStringLiteral("Bitmap Height: %1").arg(p->FrameHeight));
    } else {
        for (int i = 2; i < 5; ++i)
            StatusPanels[i]->clear();
    }
    if (!p->Importing && ToolBox)
        ToolBox->SetActiveChild(p);
}

// Rebuilds the entries below the separator, one for each open project window. The separator has to
// be in the menu: if it were not found, the index would be -1 + 1 = 0 and the whole menu would be
// cleared. Removing an action does not free it, hence deleteLater.
void TMainForm::FillWindowList()
{
    const QList<QAction*> actions = WindowMenu->actions();
    for (int i = int(actions.indexOf(windowListSeparator_)) + 1; i < actions.size(); ++i) {
        WindowMenu->removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    int n = 0;
    for (QMdiSubWindow* sub : MdiArea->subWindowList()) {
        auto* child = qobject_cast<TChild*>(sub->widget());
        if (!child || child->Closing)
            continue;
        QAction* a = WindowMenu->addAction(QStringLiteral("&%1 %2").arg(++n).arg(child->windowTitle()));
        a->setCheckable(true);
        a->setChecked(sub == MdiArea->currentSubWindow());
        // The window may close between the filling of the menu and the click, so the entry holds
        // it weakly and then does nothing.
        connect(a, &QAction::triggered, this, [this, sub = QPointer<QMdiSubWindow>(sub)] {
            if (sub)
                MdiArea->setActiveSubWindow(sub);
        });
    }
}

// With AutomaticLoadOnNew the Add command follows at once on the new window. HasFile is false at
// the end, so the first Save goes to Save As instead of writing to a path nobody chose.
void TMainForm::IDMB_NewClick()
{
    CreateChild(NonameName());
    if (AppSettings.AutomaticLoadOnNew)
        IDTB_Add->trigger();
    if (CurrentChild)
        CurrentChild->HasFile = false;
}

void TMainForm::IDTB_AddClick()
{
    if (!CurrentChild)
        return;
    const QStringList files = prompts().openFiles(
        this,
        {QStringLiteral("Add Bitmaps"), PictureFilter, QStringLiteral("bmp"),
         StartFolder(AppSettings.AddDirectory), QString()},
        true);
    if (files.isEmpty())
        return;
    // Remembered before the files are read, so the next dialog starts in this folder even when
    // reading one of them fails.
    AppSettings.AddDirectory = DirOf(files.first()).toStdString();
    QPointer<TChild> child = CurrentChild;
    child->AddFrameFiles(files);
    if (!child)
        return;
    child->Modified = true;
    UpdateMenuItems();
    child->RedrawSheet();
}

// Saving works on CurrentChild, so the window is put there first, even when another one is active.
// A Save As that is cancelled leaves it there; IDMB_SaveAllClick therefore calls UpdateMenuItems
// after each window to point CurrentChild back to the active one.
void TMainForm::SaveChild(TChild* child)
{
    CurrentChild = child;
    IDMB_SaveClick();
}

void TMainForm::IDMB_SaveClick()
{
    if (!CurrentChild)
        return;
    // An import's first Save never replaces a project it did not load.
    if (!CurrentChild->HasFile ||
        (CurrentChild->ImportNotSaved && QFileInfo::exists(QString::fromStdString(CurrentChild->FilePath)))) {
        IDMB_SaveAsClick();
        return;
    }
    {
        // The inner block ends the progress display before the menus are refreshed. When
        // SaveProject throws, the lines below are skipped and the window stays marked as modified.
        const WriteProgress progress(*CurrentChild, QStringLiteral("Saving... Please wait!"));
        CurrentChild->SaveProject();
    }
    CurrentChild->ImportNotSaved = false;
    CurrentChild->Modified = false;
    UpdateMenuItems();
}

void TMainForm::IDMB_SaveAsClick()
{
    QPointer<TChild> child = CurrentChild;
    if (!child)
        return;
    // The name proposed is that of the window being saved, so that Save All or a
    // close prompt never offers another project's file to write over. An import
    // not yet saved is offered beside its bitmap, and the dialog asks before
    // replacing the project found there.
    FileDialogRequest request{QStringLiteral("Save"), QStringLiteral("Mozek project files (*.mzk)"),
                              QStringLiteral("mzk"), StartFolder(AppSettings.ProjectDirectory),
                              child->projectName()};
    if (child->ImportNotSaved) {
        request.directory = DirOf(QString::fromStdString(child->FilePath));
        request.confirmReplace = true;
    }
    const QString path = prompts().saveFile(this, request);
    // Besides a cancelled dialog, this covers a window that went away while the dialog was open.
    if (path.isEmpty() || !child)
        return;
    AppSettings.ProjectDirectory = DirOf(path).toStdString();
    if (ExtOf(path) != ProjectExt) {
        ShowErrorBox(this, QStringLiteral("Unknown file extension."));
        return;
    }
    {
        const WriteProgress progress(*child, QStringLiteral("Saving... Please wait!"));
        child->WriteProject(path.toStdString());
    }
    mozek::NoteRecentFile(AppSettings.RecentFiles, child->FilePath);
    child->ImportNotSaved = false;
    child->HasFile = true;
    child->Modified = false;
    UpdateMenuItems();
}

// Saves the modified windows from the least recently used to the active one. A window without a
// file brings up Save As; cancelling it leaves that window modified and goes on with the next. The
// list holds QPointers because a window can disappear while such a dialog is open.
void TMainForm::IDMB_SaveAllClick()
{
    const QList<TChild*> windows = ProjectWindows();
    QList<QPointer<TChild>> order;
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        order << *it;
    for (const QPointer<TChild>& child : order) {
        if (!child || !child->Modified)
            continue;
        SaveChild(child);
        UpdateMenuItems();
    }
    UpdateMenuItems();
}

// Opens each project in a window of its own. Files with another extension are skipped and reported
// together in one message at the end. A project that fails to load ends the run with an exception:
// those opened before it stay open, those after it are not tried, and it does not enter the recent
// files, as that happens only after a successful load.
void TMainForm::OpenProjects(const QStringList& files)
{
    bool allKnown = true;
    for (const QString& path : files) {
        if (ExtOf(path) != ProjectExt) {
            allKnown = false;
            continue;
        }
        // The extension was checked above, so the last four characters are the project extension:
        // "walk.mzk" gives "walk".
        const QString name = QString::fromStdString(mozek::ExtractFileName(path.toStdString())).chopped(4);
        QPointer<TChild> child = CreateChild(name);
        try {
            child->LoadProject(path.toStdString());
        } catch (...) {
            // An empty window named after the file would let Save write an
            // empty project over it.
            if (child) {
                child->Modified = false;
                child->CloseWindow();
            }
            RethrowNamingFile(path);
        }
        mozek::NoteRecentFile(AppSettings.RecentFiles, path.toStdString());
    }
    if (!allKnown)
        ShowErrorBox(this, QStringLiteral("Some files had unknown file extensions."));
}

void TMainForm::IDMB_OpenClick()
{
    const QStringList files = prompts().openFiles(
        this,
        {QStringLiteral("Open"), QStringLiteral("Mozek files (*.mzk)"), QStringLiteral("mzk"),
         StartFolder(AppSettings.ProjectDirectory), QString()},
        true);
    if (files.isEmpty())
        return;
    // If only files of other kinds were picked, no window was opened and CurrentChild is still the
    // one from before; clearing its Modified flag would drop the mark on unsaved work.
    const bool anyProject = std::any_of(files.begin(), files.end(), [](const QString& f) { return ExtOf(f) == ProjectExt; });
    OpenProjects(files);
    if (anyProject && CurrentChild)
        CurrentChild->Modified = false;
    UpdateMenuItems();
}

void TMainForm::FillRecentMenu()
{
    IDMI_OpenRecent->clear();
    int n = 0;
    for (const std::string& file : AppSettings.RecentFiles) {
        const QString path = QString::fromStdString(file);
        // The number is the entry's key; an ampersand in a name is no key.
        QString caption = path;
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The remainder gives the tenth entry the key 0, since a menu key is a single character.
        QAction* a = IDMI_OpenRecent->addAction(QStringLiteral("&%1 %2").arg(++n % 10).arg(caption));
        connect(a, &QAction::triggered, this, [this, path] { Guarded(this, [this, path] { OpenRecentFile(path); }); });
    }
    IDMI_OpenRecent->menuAction()->setEnabled(n > 0);
}

void TMainForm::OpenRecentFile(const QString& path)
{
    // A folder that now has this name counts as missing too.
    if (!QFileInfo(path).isFile()) {
        // The menu is filled again when it next opens: this entry is still running.
        std::erase(AppSettings.RecentFiles, path.toStdString());
        prompts().message(this, AppTitle,
                          QStringLiteral("%1 is no longer there; it is taken off the recent files.").arg(path), true);
        return;
    }
    OpenProjects({path});
    if (CurrentChild)
        CurrentChild->Modified = false;
    UpdateMenuItems();
}

void TMainForm::IDMB_ExportClick()
{
    ExportSheet(false);
}

void TMainForm::IDMB_ExportDataClick()
{
    ExportSheet(true);
}

void TMainForm::IDMB_ExportAnimationClick()
{
    ExportAnimation(this, CurrentChild);
}

// Exports the current window's sheet, either as a plain picture or with frame data. With data, the
// order is: choices, file name, plan, question about the size, check of the job path, and then
// writing. Everything that can still stop the export for a reason known beforehand comes before
// WriteExport. The choices are stored as soon as their dialog is accepted, so they are kept even
// when the file dialog is then cancelled.
void TMainForm::ExportSheet(bool withData)
{
    QPointer<TChild> child = CurrentChild;
    if (!child)
        return;
    mozek::AtlasOptions options;
    bool saveJob = false;
    if (withData) {
        TFrameDataDlg choices(this);
        choices.SetChoices(AppSettings.FrameData);
        // A job refers to the project by its file, so it can be chosen only for a window that has
        // one.
        choices.AllowSaveJob(child->HasFile);
        if (!prompts().runDialog(&choices) || !child)
            return;
        AppSettings.FrameData = choices.Choices();
        options = AppSettings.FrameData;
        saveJob = choices.SaveJob();
    }
    // Engines load PNG sheets; the plain export keeps its .bmp.
    const QString suffix = withData ? QStringLiteral("png") : QStringLiteral("bmp");
    const QString path = prompts().saveFile(
        this, {QStringLiteral("Export Image"), SheetFilter, suffix, StartFolder(AppSettings.ExportDirectory),
               child->projectName() + QLatin1Char('.') + suffix});
    if (path.isEmpty() || !child)
        return;
    if (ExtOf(path) != QStringLiteral(".bmp") && ExtOf(path) != QStringLiteral(".png")) {
        ShowErrorBox(this, QStringLiteral("Unknown file extension."));
        return;
    }
    AppSettings.ExportDirectory = DirOf(path).toStdString();
    const std::string sheet = path.toStdString();
    const WriteProgress progress(*child, QStringLiteral("Exporting... Please wait!"));
    if (!withData) {
        child->ExportSheet(sheet);
        UpdateMenuItems();
        return;
    }
    const auto planned = child->PlanExport(sheet, mozek::FrameDataPath(sheet, options.Data.Shape), options);
    // Also a max size past what GPUs take splits into sheets that are still too large.
    if (const std::optional<mozek::SheetSize> size = planned.Plan.PastEngineLimit) {
        const QString text = QStringLiteral("The sheet will be %1 x %2 pixels, and most GPUs take at most %3 on a side "
                                            "(a Max size splits it). Export it anyway?")
                                 .arg(size->Width)
                                 .arg(size->Height)
                                 .arg(mozek::EngineTextureLimit);
        if (prompts().confirm(this, text) != Prompts::Yes || !child)
            return;
    }
    const std::string job = mozek::ProjectJobPath(child->FilePath);
    // Checked against every file of the plan, as a split export writes more than one, and before
    // the first of them is written.
    for (const std::string& file : mozek::FilesOf(planned.Plan))
        if (saveJob && mozek::SameDestination(file, job))
            throw mozek::Error("The job file " + job + " would be written over " + file);
    child->WriteExport(planned);
    // The saved project is what the job composes from.
    if (saveJob)
        mozek::WriteProjectJob(job, child->FilePath, sheet, mozek::FrameDataPath(sheet, options.Data.Shape), options);
    UpdateMenuItems();
}

void TMainForm::IDMI_ImportClick()
{
    TChild* child = CreateChild(NonameName(), true);
    child->OpenImportFile();
    UpdateMenuItems();
}

void TMainForm::IDTB_AnimateClick()
{
    QPointer<TChild> child = CurrentChild;
    // Pressed exactly while the window it acted on plays, also when the call failed.
    const auto look = qScopeGuard([&] { IDTB_Animate->setChecked(child && child->Animating); });
    if (child)
        child->Animate(!child->Animating);
}

void TMainForm::IDMI_EnvironmentOptionsClick()
{
    // The dialog is brought up to date before it runs. After OK the new settings reach every open
    // project window, not just the current one; Cancel changes nothing here.
    SettingsDlg->FormShow();
    if (!prompts().runDialog(SettingsDlg))
        return;
    // A toolbox already on top stays so when the option goes off; only its own
    // menu entry takes it down.
    if (AppSettings.ToolboxAlwaysOnTop)
        ToolBox->SetStayOnTop(true);
    for (TChild* child : ProjectWindows())
        child->ApplySettings();
    UpdateMenuItems();
}

void TMainForm::IDTB_ToolboxClick()
{
    if (AppSettings.ToolboxAlwaysOnTop)
        ToolBox->SetStayOnTop(true);
    ToolBox->show();
    ToolBox->raise();
    ToolBox->activateWindow();
}

void TMainForm::IDMB_ExitClick()
{
    // Goes through closeEvent, so Exit asks the same questions as closing the window does.
    close();
}

void TMainForm::IDMI_HelpClick()
{
    prompts().message(this, AppTitle,
                      QStringLiteral("Problems??? Well, just drop a mail to %1 and we'll set you straight.")
                          .arg(SupportAddress),
                      false);
}

void TMainForm::IDMI_UserGuideClick()
{
    // Made at the first request and then kept, so later requests bring the same guide to the
    // front.
    if (!UserGuide)
        UserGuide = new TUserGuide(this);
    UserGuide->show();
    UserGuide->raise();
    UserGuide->activateWindow();
}

void TMainForm::IDMI_HintsClick()
{
    // An open hints dialog only comes to the front, keeping its hint.
    HintDlg->show();
    HintDlg->raise();
    HintDlg->activateWindow();
}

void TMainForm::IDTB_AboutClick()
{
    prompts().runDialog(AboutBox);
}

// The screenshot is taken one second later, when FormTimerTimer runs; a second click within that
// second starts the wait again.
void TMainForm::asdfClick()
{
    FormTimer->start();
}

void TMainForm::FormTimerTimer()
{
    // A QTimer repeats by default, so it is stopped here to give one picture for each request.
    FormTimer->stop();
    // RGB32 has exactly one 32-bit value for each pixel, which is what the row copy below relies
    // on. The size comes from the image, not from the window, as the two differ on a scaled
    // display.
    const QImage image = grab().toImage().convertToFormat(QImage::Format_RGB32);
    mozek::Bitmap shot(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(reinterpret_cast<const uint32_t*>(image.constScanLine(y)), image.width(), shot.scanLine(y));
    mozek::WriteBmpFile(ScreenShotPath().toStdString(), shot);
}

void TMainForm::IDMB_CascadeClick()
{
    MdiArea->cascadeSubWindows();
}

// Horizontal gives strips of full width one above the other, Vertical gives columns side by side,
// with the most recently used window first. Minimized windows are left out, and a maximized one is
// restored first so that it can take the new geometry.
void TMainForm::Tile(Qt::Orientation orientation)
{
    QList<QMdiSubWindow*> subs;
    for (TChild* child : ProjectWindows())
        if (QMdiSubWindow* sub = SubWindowOf(child); sub && !sub->isMinimized())
            subs << sub;
    const QRect area = MdiArea->viewport()->rect();
    const int n = int(subs.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = subs[i];
        if (sub->isMaximized())
            sub->showNormal();
        if (orientation == Qt::Horizontal) {
            // Each edge is computed from its own index, so neighbours share it and the rounding
            // leaves no gap. For a height of 500 and three windows the edges are 0, 166, 333 and
            // 500, giving heights of 166, 167 and 167.
            const int top = area.height() * i / n, bottom = area.height() * (i + 1) / n;
            sub->setGeometry(0, top, area.width(), bottom - top);
        } else {
            const int left = area.width() * i / n, right = area.width() * (i + 1) / n;
            sub->setGeometry(left, 0, right - left, area.height());
        }
    }
}

void TMainForm::IDMB_TileHClick()
{
    Tile(Qt::Horizontal);
}

void TMainForm::IDMB_TileVClick()
{
    Tile(Qt::Vertical);
}

// Lines up the minimized windows along the bottom edge from the left, each starting where the one
// before it ends: two that are 160 wide go to x = 0 and 160. Other windows stay where they are.
void TMainForm::IDMB_ArrangeClick()
{
    const QRect area = MdiArea->viewport()->rect();
    int x = 0;
    for (QMdiSubWindow* sub : MdiArea->subWindowList()) {
        if (!sub->isMinimized())
            continue;
        const QSize size = sub->size();
        sub->move(x, area.height() - size.height());
        x += size.width();
    }
}

void TMainForm::IDMB_MinimizeClick()
{
    const QList<TChild*> windows = ProjectWindows();
    // The list is a copy, so activation changes caused by minimizing do not disturb the walk.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        if (QMdiSubWindow* sub = SubWindowOf(*it))
            sub->showMinimized();
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // FormActivate: with no project open, a visible hints dialog keeps the focus.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && ProjectWindows().isEmpty() && HintDlg &&
        HintDlg->isVisible())
        HintDlg->activateWindow();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; together with shown_ this lets FormShow run just once.
    if (event->spontaneous() || shown_)
        return;
    shown_ = true;
    // Once the window is on the screen, so that a box about the desktop has it behind.
    QTimer::singleShot(0, this, [this] { Guarded(this, [this] { FormShow(); }); });
}

void TMainForm::FormShow()
{
    if (AppSettings.ShowHintsAtStartUp)
        HintDlg->show();
    // The files the user named open even when the desktop cannot be restored.
    Guarded(this, [this] { LoadDesktop(); });
    Guarded(this, [this] { Recovery->Start(); });
    // The list is emptied as it is taken, so these files open only once. They come after the
    // desktop, whose windows are then already there.
    OpenFiles(std::exchange(CommandLineFiles, {}));
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // FormClose. Every modified window is asked first, the active one last, and
    // nothing closes before all have answered: a Cancel anywhere keeps every
    // window open, the desktop file as it was and the program running.
    const QList<TChild*> windows = ProjectWindows();
    QList<QPointer<TChild>> order;
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        order << *it;
    // Takes back the agreements given so far, so that they do not carry over to a later attempt to
    // close, and keeps the main window open.
    auto keepAll = [&] {
        for (const QPointer<TChild>& child : order)
            if (child)
                child->CloseAgreed = false;
        event->ignore();
    };
    for (const QPointer<TChild>& child : order) {
        if (!child)
            continue;
        if (!child->AskToClose()) {
            keepAll();
            return;
        }
        child->CloseAgreed = true;
    }
    // The desktop then holds every window with a file, also one saved just now;
    // when it cannot be written, nothing closes.
    bool desktopWritten = false;
    Guarded(this, [&] {
        if (AppSettings.SaveDesktopOnExit)
            SaveDesktop();
        // Reached only when SaveDesktop has not thrown; with SaveDesktopOnExit off there is
        // nothing to write and closing goes on.
        desktopWritten = true;
    });
    if (!desktopWritten) {
        keepAll();
        return;
    }
    for (const QPointer<TChild>& child : order) {
        if (!child)
            continue;
        // A window can still refuse here, and then the main window stays open as well.
        if (QMdiSubWindow* sub = SubWindowOf(child); sub && !sub->close()) {
            keepAll();
            return;
        }
    }
    event->accept();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    // Without this acceptance Qt would deliver no drop. Anything with URLs is let in; the kinds of
    // file are sorted out after the drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    const QStringList paths = DroppedPathsLastFirst(event);
    event->acceptProposedAction();
    WMDropFiles(paths);
}

// The first path decides for the whole list: if it is a project, all go to OpenProjects, which
// reports those that are not; otherwise all become frames of one new window, whatever window is
// active.
void TMainForm::WMDropFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    Guarded(this, [&] {
        if (ExtOf(paths.first()) == ProjectExt) {
            OpenProjects(paths);
            return;
        }
        TChild* child = CreateChild(NonameName());
        child->AddFrameFiles(paths);
        child->RedrawSheet();
        UpdateMenuItems();
    });
}

// Splits the list into runs of neighbours of the same kind and handles each run as a drop of its
// own. For "a.mzk b.bmp c.bmp d.mzk" the runs are a, then b and c together, then d: two projects
// opened and one new window with two frames. The given order is kept, and an empty list does
// nothing.
void TMainForm::OpenFiles(const QStringList& paths)
{
    // One drop of everything would leave the bitmaps of "a.mzk b.bmp" unopened and
    // try to read the project of "b.bmp a.mzk" as a frame; bitmaps given together
    // still make one project.
    for (qsizetype first = 0, end = 0; first < paths.size(); first = end) {
        const bool projects = ExtOf(paths[first]) == ProjectExt;
        // The run starts with one file already in it, so end moves past first on each pass and the
        // outer loop comes to an end.
        for (end = first + 1; end < paths.size() && (ExtOf(paths[end]) == ProjectExt) == projects;)
            ++end;
        WMDropFiles(paths.mid(first, end - first));
    }
}
