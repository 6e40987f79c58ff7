#include "Main.h"

#include "About.h"
#include "AnimationDlg.h"
#include "image/BmpCodec.h"
#include "Childwin.h"
#include "platform/DesktopFile.h"
#include "Error.h"
#include "Forms.h"
#include "FrameDataDlg.h"
#include "HintsDlg.h"
#include "platform/Paths.h"
#include "Prompts.h"
#include "RecoveryKeeper.h"
#include "Settings.h"
#include "SheetView.h"
#include "ToolIcons.h"
#include "UToolBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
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
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <utility>

const QString TMainForm::SupportAddress = QStringLiteral("support@mozek.app");

namespace {
const QString ProjectExt = QStringLiteral(".mzk");

QString ExtOf(const QString& path)
{
    return QString::fromStdString(mozek::ExtractFileExt(path.toStdString()));
}

QString DirOf(const QString& path)
{
    return QString::fromStdString(mozek::ExtractFileDir(path.toStdString()));
}

// Where a project window stands while neither minimized nor maximized, kept on
// its sub-window so that the desktop file records the place it comes back to.
// (QWidget's own normalGeometry is for top-level windows only.)
const char* const NormalGeometry = "mozekNormalGeometry";

QRect NormalGeometryOf(const QMdiSubWindow* sub)
{
    const QVariant kept = sub->property(NormalGeometry);
    return kept.isValid() ? kept.toRect() : sub->geometry();
}

// Far beyond any screen, well inside what a widget's geometry holds: values
// from a damaged file are brought within it.
constexpr int32_t MaxExtent = 32767;
} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    MdiArea = new QMdiArea(this);
    MdiArea->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(MdiArea);
    BuildMenus();
    BuildToolBar();

    const int widths[5] = {51, 90, 100, 100, 50};
    for (int i = 0; i < 5; ++i) {
        StatusPanels[i] = new QLabel(statusBar());
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setMinimumWidth(widths[i]);
        StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addWidget(StatusPanels[i]);
    }

    FormTimer = new QTimer(this);
    FormTimer->setInterval(1000);
    Recovery = new TRecoveryKeeper(this);
    connect(FormTimer, &QTimer::timeout, this, [this] { Guarded(this, [this] { FormTimerTimer(); }); });

    // FormCreate: accept dropped files, follow the active window, caption, settings.
    setAcceptDrops(true);
    connect(MdiArea, &QMdiArea::subWindowActivated, this, [this] { Guarded(this, [this] { UpdateMenuItems(); }); });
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

void TMainForm::BuildMenus()
{
    auto add = [this](QMenu* menu, const char* name, const QString& caption, QKeySequence shortcut, bool enabled,
                      void (TMainForm::*handler)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(shortcut);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, handler] { Guarded(this, [this, handler] { (this->*handler)(); }); });
        return a;
    };
    const QKeySequence none;

    FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    IDMB_New = add(FileMenu, "IDMB_New", QStringLiteral("&New..."), Qt::CTRL | Qt::Key_N, true, &TMainForm::IDMB_NewClick);
    IDMB_Open = add(FileMenu, "IDMB_Open", QStringLiteral("&Open..."), Qt::CTRL | Qt::Key_O, true, &TMainForm::IDMB_OpenClick);
    IDMB_Add = add(FileMenu, "IDMB_Add", QStringLiteral("&Add..."), Qt::CTRL | Qt::Key_A, false, &TMainForm::IDTB_AddClick);
    IDMB_Save = add(FileMenu, "IDMB_Save", QStringLiteral("&Save"), Qt::CTRL | Qt::Key_S, false, &TMainForm::IDMB_SaveClick);
    IDMB_SaveAs = add(FileMenu, "IDMB_SaveAs", QStringLiteral("Save As.."), none, false, &TMainForm::IDMB_SaveAsClick);
    IDMB_SaveAll = add(FileMenu, "IDMB_SaveAll", QStringLiteral("Save All"), none, false, &TMainForm::IDMB_SaveAllClick);
    FileMenu->addSeparator();
    IDMI_Import = add(FileMenu, "IDMI_Import", QStringLiteral("&Import..."), Qt::CTRL | Qt::Key_I, true, &TMainForm::IDMI_ImportClick);
    IDMB_Export = add(FileMenu, "IDMB_Export", QStringLiteral("Export..."), Qt::CTRL | Qt::Key_E, false, &TMainForm::IDMB_ExportClick);
    IDMB_ExportData = add(FileMenu, "IDMB_ExportData", QStringLiteral("Export with frame data..."), none, false,
                          &TMainForm::IDMB_ExportDataClick);
    IDMB_ExportAnimation = add(FileMenu, "IDMB_ExportAnimation", QStringLiteral("Export animation..."), none, false,
                               &TMainForm::IDMB_ExportAnimationClick);
    FileMenu->addSeparator();
    IDMB_Exit = add(FileMenu, "IDMB_Exit", QStringLiteral("E&xit"), none, true, &TMainForm::IDMB_ExitClick);
    asdf = add(FileMenu, "asdf", QStringLiteral("Get form image"), none, true, &TMainForm::asdfClick);

    WindowMenu = menuBar()->addMenu(QStringLiteral("&Window"));
    IDMB_Cascade = add(WindowMenu, "IDMB_Cascade", QStringLiteral("&Cascade"), none, false, &TMainForm::IDMB_CascadeClick);
    IDMB_TileV = add(WindowMenu, "IDMB_TileV", QStringLiteral("Tile &Vertically"), none, false, &TMainForm::IDMB_TileVClick);
    IDMB_TileH = add(WindowMenu, "IDMB_TileH", QStringLiteral("Tile &Horizontally"), none, false, &TMainForm::IDMB_TileHClick);
    IDMB_Arrange = add(WindowMenu, "IDMB_Arrange", QStringLiteral("&Arrange Icons"), none, false, &TMainForm::IDMB_ArrangeClick);
    IDMB_Minimize = add(WindowMenu, "IDMB_Minimize", QStringLiteral("&Minimize All"), none, false, &TMainForm::IDMB_MinimizeClick);
    windowListSeparator_ = WindowMenu->addSeparator();
    connect(WindowMenu, &QMenu::aboutToShow, this, &TMainForm::FillWindowList);

    ToolsMenu = menuBar()->addMenu(QStringLiteral("&Tools"));
    IDMI_Toolbox = add(ToolsMenu, "IDMI_Toolbox", QStringLiteral("&Toolbox"), none, true, &TMainForm::IDTB_ToolboxClick);
    IDMI_EnvironmentOptions = add(ToolsMenu, "IDMI_EnvironmentOptions", QStringLiteral("&Environment Options..."), none,
                                  true, &TMainForm::IDMI_EnvironmentOptionsClick);

    // The zoom keys act on the project window the commands act on, wherever in
    // the main window the focus is.
    auto zoomKey = [this](QList<QKeySequence> keys, int (*zoom)(int)) {
        auto* a = new QAction(this);
        a->setShortcuts(keys);
        connect(a, &QAction::triggered, this, [this, zoom] {
            if (CurrentChild)
                CurrentChild->ZoomView(zoom(CurrentChild->Image->zoom()));
        });
        addAction(a);
    };
    zoomKey({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)}, [](int z) { return z + 1; });
    zoomKey({QKeySequence::ZoomOut}, [](int z) { return z - 1; });
    zoomKey({QKeySequence(Qt::CTRL | Qt::Key_0)}, [](int) { return 1; });

    HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    IDMI_Help = add(HelpMenu, "IDMI_Help", QStringLiteral("Help..."), none, true, &TMainForm::IDMI_HelpClick);
    IDMI_Hints = add(HelpMenu, "IDMI_Hints", QStringLiteral("Hints..."), none, true, &TMainForm::IDMI_HintsClick);
    HelpMenu->addSeparator();
    IDMB_About = add(HelpMenu, "IDMB_About", QStringLiteral("&About..."), none, true, &TMainForm::IDTB_AboutClick);
}

void TMainForm::BuildToolBar()
{
    QToolBar* bar = addToolBar(QStringLiteral("ToolBar"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setIconSize(QSize(20, 20));
    // Each button's picture: the icon theme's standard one where there is one.
    auto add = [this, bar](const char* name, const QString& hint, const char* themeName, const char* picture,
                           bool enabled, void (TMainForm::*handler)()) {
        QAction* a = bar->addAction(ToolIcon(QLatin1String(themeName), QLatin1String(picture)), hint);
        a->setObjectName(QLatin1String(name));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, handler] { Guarded(this, [this, handler] { (this->*handler)(); }); });
        return a;
    };
    ToolButton1 = add("ToolButton1", QStringLiteral("ToolButton1"), "document-new", "new", true, &TMainForm::IDMB_NewClick);
    // Its hint is no name to hear: screen readers say what it does, as the menu does.
    bar->widgetForAction(ToolButton1)->setAccessibleName(QStringLiteral("New"));
    IDTB_Open = add("IDTB_Open", QStringLiteral("Open..."), "document-open", "open", true, &TMainForm::IDMB_OpenClick);
    IDTB_Add = add("IDTB_Add", QStringLiteral("Add..."), "insert-image", "add", false, &TMainForm::IDTB_AddClick);
    IDTB_Add->setCheckable(true);
    IDTB_Save = add("IDTB_Save", QStringLiteral("Save"), "document-save", "save", false, &TMainForm::IDMB_SaveClick);
    bar->addSeparator();
    IDTB_Animate = add("IDTB_Animate", QStringLiteral("Animate"), "media-playback-start", "animate", false,
                       &TMainForm::IDTB_AnimateClick);
    IDTB_Animate->setCheckable(true);
    bar->addSeparator();
    // No standard icon name stands for a floating window of settings.
    IDTB_Toolbox = add("IDTB_Toolbox", QStringLiteral("Toolbox"), "", "toolbox", false, &TMainForm::IDTB_ToolboxClick);
    bar->addSeparator();
    IDTB_About = add("IDTB_About", QStringLiteral("About Mozek..."), "help-about", "about", true,
                     &TMainForm::IDTB_AboutClick);
    // The main window shows no tool tips; its buttons' hints stay unseen.
    for (QToolButton* button : bar->findChildren<QToolButton*>())
        button->installEventFilter(this);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip && qobject_cast<QToolButton*>(watched))
        return true;
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        if (auto* sub = qobject_cast<QMdiSubWindow*>(watched);
            sub && !(sub->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
            sub->setProperty(NormalGeometry, sub->geometry());
    return QMainWindow::eventFilter(watched, event);
}

QMdiSubWindow* TMainForm::SubWindowOf(TChild* child) const
{
    for (QMdiSubWindow* sub : MdiArea->subWindowList())
        if (sub->widget() == child)
            return sub;
    return nullptr;
}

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

QMenu* TMainForm::createPopupMenu()
{
    return nullptr;
}

void TMainForm::PlaceNewWindow(QMdiSubWindow* sub)
{
    // One title bar's height down and right of the last window made, or the top
    // left corner again where it would cross the right or bottom edge.
    const QSize area = MdiArea->viewport()->size();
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

TChild* TMainForm::CreateChild(const QString& name, bool importing)
{
    auto* child = new TChild(name);
    child->Importing = importing;
    QMdiSubWindow* sub = MdiArea->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->installEventFilter(this);
    PlaceNewWindow(sub);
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

void TMainForm::UpdateMenuItems()
{
    if (destroying_)
        return;
    const QList<TChild*> windows = ProjectWindows();
    TChild* p = nullptr;
    if (QMdiSubWindow* sub = MdiArea->currentSubWindow())
        if (auto* child = qobject_cast<TChild*>(sub->widget()); child && !child->Closing)
            p = child;
    CurrentChild = p;

    for (QAction* a : {IDMB_Cascade, IDMB_TileV, IDMB_TileH, IDMB_Arrange, IDMB_Minimize})
        a->setEnabled(!windows.isEmpty());
    const bool usable = p && !p->Importing;
    for (QAction* a : {IDTB_Add, IDMB_Add, IDTB_Toolbox, IDMI_Toolbox, IDMB_SaveAs, IDMB_Export, IDMB_ExportData,
                      IDMB_ExportAnimation})
        a->setEnabled(usable);
    IDMB_Save->setEnabled(p && p->Modified);
    IDTB_Save->setEnabled(p && p->Modified);
    IDTB_Animate->setEnabled(p && p->FrameCount > 1);
    IDMB_SaveAll->setEnabled(std::any_of(windows.begin(), windows.end(), [](TChild* c) { return c->Modified; }));

    MergeChildMenu(p);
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

void TMainForm::MergeChildMenu(TChild* child)
{
    QMenu* wanted = child ? child->ToolsMenu : nullptr;
    if (mergedMenu_ == wanted)
        return;
    if (mergedMenu_)
        menuBar()->removeAction(mergedMenu_->menuAction());
    mergedMenu_ = wanted;
    if (wanted)
        menuBar()->insertMenu(WindowMenu->menuAction(), wanted);
}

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
        connect(a, &QAction::triggered, this, [this, sub = QPointer<QMdiSubWindow>(sub)] {
            if (sub)
                MdiArea->setActiveSubWindow(sub);
        });
    }
}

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
         QString::fromStdString(AppSettings.AddDirectory), QString()},
        true);
    if (files.isEmpty())
        return;
    AppSettings.AddDirectory = DirOf(files.first()).toStdString();
    QPointer<TChild> child = CurrentChild;
    child->AddFrameFiles(files);
    if (!child)
        return;
    child->Modified = true;
    UpdateMenuItems();
    child->RedrawSheet();
}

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
    CurrentChild->SaveProject();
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
                              QStringLiteral("mzk"), QString::fromStdString(AppSettings.ProjectDirectory),
                              child->projectName()};
    if (child->ImportNotSaved) {
        request.directory = DirOf(QString::fromStdString(child->FilePath));
        request.confirmReplace = true;
    }
    const QString path = prompts().saveFile(this, request);
    if (path.isEmpty() || !child)
        return;
    AppSettings.ProjectDirectory = DirOf(path).toStdString();
    if (ExtOf(path) != ProjectExt) {
        ShowErrorBox(this, QStringLiteral("Unknown file extension."));
        return;
    }
    child->WriteProject(path.toStdString());
    child->ImportNotSaved = false;
    child->HasFile = true;
    child->Modified = false;
    UpdateMenuItems();
}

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

void TMainForm::OpenProjects(const QStringList& files)
{
    bool allKnown = true;
    for (const QString& path : files) {
        if (ExtOf(path) != ProjectExt) {
            allKnown = false;
            continue;
        }
        const QString name = QString::fromStdString(mozek::ExtractFileName(path.toStdString())).chopped(4);
        TChild* child = CreateChild(name);
        child->LoadProject(path.toStdString());
    }
    if (!allKnown)
        ShowErrorBox(this, QStringLiteral("Some files had unknown file extensions."));
}

void TMainForm::IDMB_OpenClick()
{
    const QStringList files = prompts().openFiles(
        this,
        {QStringLiteral("Open"), QStringLiteral("Mozek files (*.mzk)"), QStringLiteral("mzk"),
         QString::fromStdString(AppSettings.ProjectDirectory), QString()},
        true);
    if (files.isEmpty())
        return;
    const bool anyProject = std::any_of(files.begin(), files.end(), [](const QString& f) { return ExtOf(f) == ProjectExt; });
    OpenProjects(files);
    if (anyProject && CurrentChild)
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

void TMainForm::ExportSheet(bool withData)
{
    QPointer<TChild> child = CurrentChild;
    if (!child)
        return;
    mozek::AtlasOptions options;
    if (withData) {
        TFrameDataDlg choices(this);
        choices.SetChoices(AppSettings.FrameData);
        if (!prompts().runDialog(&choices) || !child)
            return;
        AppSettings.FrameData = choices.Choices();
        options = AppSettings.FrameData;
    }
    const QString path = prompts().saveFile(
        this, {QStringLiteral("Export Image"), SheetFilter, QStringLiteral("bmp"),
               QString::fromStdString(AppSettings.ExportDirectory), child->projectName() + QStringLiteral(".bmp")});
    if (path.isEmpty() || !child)
        return;
    if (ExtOf(path) != QStringLiteral(".bmp") && ExtOf(path) != QStringLiteral(".png")) {
        ShowErrorBox(this, QStringLiteral("Unknown file extension."));
        return;
    }
    AppSettings.ExportDirectory = DirOf(path).toStdString();
    const std::string sheet = path.toStdString();
    if (!withData) {
        child->ExportSheet(sheet);
        UpdateMenuItems();
        return;
    }
    const auto planned = child->PlanExport(sheet, mozek::FrameDataPath(sheet), options);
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
    child->WriteExport(planned);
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
    close();
}

void TMainForm::IDMI_HelpClick()
{
    prompts().message(this, AppTitle,
                      QStringLiteral("Problems??? Well, just drop a mail to %1 and we'll set you straight.")
                          .arg(SupportAddress),
                      false);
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

void TMainForm::asdfClick()
{
    FormTimer->start();
}

void TMainForm::FormTimerTimer()
{
    FormTimer->stop();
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
    OpenFiles(std::exchange(CommandLineFiles, {}));
}

void TMainForm::LoadDesktop()
{
    if (!AppSettings.SaveDesktopOnExit)
        return;
    const mozek::DesktopContents desktop = mozek::ReadDesktopFile(DesktopFilePath().toStdString());
    // A record that cannot be loaded is reported and its window, left empty,
    // closed again; the records after it are restored all the same.
    for (const mozek::DesktopRecord& record : desktop.Records) {
        const QString path = QString::fromStdString(record.Path);
        QPointer<TChild> child;
        bool loaded = false;
        Guarded(this, [&] {
            if (ExtOf(path) == ProjectExt) {
                child = CreateChild(QString::fromStdString(mozek::ExtractFileName(record.Path)).chopped(4));
                child->LoadProject(record.Path);
            } else {
                child = CreateChild(NonameName(), true);
                child->LoadImportSheet(path);
            }
            loaded = true;
        });
        if (!child)
            continue;
        if (!loaded) {
            child->Modified = false;
            child->CloseWindow();
            continue;
        }
        PlaceChild(child, record);
    }
    UpdateMenuItems();
    if (desktop.Truncated)
        throw mozek::Error::ReadError();
}

void TMainForm::PlaceChild(TChild* child, const mozek::DesktopRecord& record)
{
    QMdiSubWindow* sub = SubWindowOf(child);
    if (!sub)
        return;
    // A window made while another is maximized comes maximized; the place
    // recorded is that of a normal window.
    if (sub->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        sub->showNormal();
    sub->setGeometry(std::clamp(record.Left, -MaxExtent, MaxExtent), std::clamp(record.Top, -MaxExtent, MaxExtent),
                     std::clamp(record.Width, 0, MaxExtent), std::clamp(record.Height, 0, MaxExtent));
    // A place wholly outside the workspace, from another screen or a damaged
    // file, is brought into view.
    const QRect area = MdiArea->viewport()->rect();
    if (!sub->geometry().intersects(area)) {
        const QRect place = sub->geometry();
        sub->move(std::clamp(place.x(), 0, std::max(0, area.width() - place.width())),
                  std::clamp(place.y(), 0, std::max(0, area.height() - place.height())));
    }
    if (record.State == mozek::WindowState::Minimized)
        sub->showMinimized();
    else if (record.State == mozek::WindowState::Maximized)
        sub->showMaximized();
}

void TMainForm::SaveDesktop()
{
    std::vector<mozek::DesktopRecord> records;
    const QList<TChild*> windows = ProjectWindows();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        const QMdiSubWindow* sub = SubWindowOf(*it);
        if (!sub || !(*it)->HasFile)
            continue;
        const QRect place = NormalGeometryOf(sub);
        const mozek::WindowState state = sub->isMinimized()   ? mozek::WindowState::Minimized
                                         : sub->isMaximized() ? mozek::WindowState::Maximized
                                                              : mozek::WindowState::Normal;
        const std::string file = (*it)->Importing ? (*it)->ImportPath.toStdString() : (*it)->FilePath;
        records.push_back({file, place.x(), place.y(), place.width(), place.height(), state});
    }
    const QString path = DesktopFilePath();
    QDir().mkpath(QFileInfo(path).path());
    mozek::WriteDesktopFile(path.toStdString(), records);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // FormClose. The desktop is written before any window is asked, so it holds
    // every window with a file that was open when the close began; when it
    // cannot be written, nothing closes.
    bool desktopWritten = false;
    Guarded(this, [&] {
        if (AppSettings.SaveDesktopOnExit)
            SaveDesktop();
        desktopWritten = true;
    });
    if (!desktopWritten) {
        event->ignore();
        return;
    }
    // The active window is asked last. A Cancel keeps that window and those not
    // yet asked open and the program running: ending now would throw away the
    // very changes the user has just chosen to keep.
    const QList<TChild*> windows = ProjectWindows();
    QList<QPointer<QMdiSubWindow>> order;
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        order << SubWindowOf(*it);
    for (const QPointer<QMdiSubWindow>& sub : order) {
        if (sub && !sub->close()) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    const QStringList paths = DroppedPathsLastFirst(event);
    event->acceptProposedAction();
    WMDropFiles(paths);
}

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

void TMainForm::OpenFiles(const QStringList& paths)
{
    // One drop of everything would leave the bitmaps of "a.mzk b.bmp" unopened and
    // try to read the project of "b.bmp a.mzk" as a frame; bitmaps given together
    // still make one project.
    for (qsizetype first = 0, end = 0; first < paths.size(); first = end) {
        const bool projects = ExtOf(paths[first]) == ProjectExt;
        for (end = first + 1; end < paths.size() && (ExtOf(paths[end]) == ProjectExt) == projects;)
            ++end;
        WMDropFiles(paths.mid(first, end - first));
    }
}
