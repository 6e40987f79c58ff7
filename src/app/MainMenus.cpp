// The main window's menus and tool bar: what each entry says and which command it runs.
#include "Main.h"

#include "Childwin.h"
#include "Prompts.h"
#include "SheetView.h"
#include "ToolIcons.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QUndoGroup>

// Builds the menu bar in the order the menus appear and fills the QAction and QMenu members. It
// has to run before BuildToolBar, which puts IDMI_Undo and IDMI_Redo on the bar and would
// otherwise read pointers not yet set. Entries passed false for enabled start greyed and stay so
// until other code enables them.
void TMainForm::BuildMenus()
{
    // Makes one entry and ties it to a member function of the form. The menu owns the action; the
    // member that receives the result only points to it. With IDMB_New, for example, Ctrl+N or a
    // click on the entry ends in IDMB_NewClick.
    auto add = [this](QMenu* menu, const char* name, const QString& caption, QKeySequence shortcut, bool enabled,
                      void (TMainForm::*handler)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(shortcut);
        a->setEnabled(enabled);
        // The handler pointer is captured by value, as add's parameters are gone by the time the
        // entry is clicked. Guarded stands between the signal and the command because the commands
        // can throw, and an exception must not travel out of a slot into Qt's event loop.
        connect(a, &QAction::triggered, this, [this, handler] { Guarded(this, [this, handler] { (this->*handler)(); }); });
        return a;
    };
    // An empty key sequence, given to setShortcut, leaves the entry without a shortcut.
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
    IDMB_Exit = add(FileMenu, "IDMB_Exit", QStringLiteral("E&xit"), Qt::CTRL | Qt::Key_Q, true, &TMainForm::IDMB_ExitClick);
    asdf = add(FileMenu, "asdf", QStringLiteral("Get form image"), none, true, &TMainForm::asdfClick);
    FileMenu->addSeparator();
    IDMI_OpenRecent = FileMenu->addMenu(QStringLiteral("Open &Recent"));
    IDMI_OpenRecent->setObjectName(QStringLiteral("IDMI_OpenRecent"));
    // Refilled whenever File is about to open, so the list follows the settings before the submenu
    // can be reached. The direct call below fills it once while the menus are built.
    connect(FileMenu, &QMenu::aboutToShow, this, &TMainForm::FillRecentMenu);
    FillRecentMenu();

    WindowMenu = menuBar()->addMenu(QStringLiteral("&Window"));
    IDMB_Cascade = add(WindowMenu, "IDMB_Cascade", QStringLiteral("&Cascade"), none, false, &TMainForm::IDMB_CascadeClick);
    IDMB_TileV = add(WindowMenu, "IDMB_TileV", QStringLiteral("Tile &Vertically"), none, false, &TMainForm::IDMB_TileVClick);
    IDMB_TileH = add(WindowMenu, "IDMB_TileH", QStringLiteral("Tile &Horizontally"), none, false, &TMainForm::IDMB_TileHClick);
    IDMB_Arrange = add(WindowMenu, "IDMB_Arrange", QStringLiteral("&Arrange Icons"), none, false, &TMainForm::IDMB_ArrangeClick);
    IDMB_Minimize = add(WindowMenu, "IDMB_Minimize", QStringLiteral("&Minimize All"), none, false, &TMainForm::IDMB_MinimizeClick);
    // Marks the end of the menu's fixed entries and is kept in a member for later use.
    // FillWindowList runs each time the menu is about to open, so the open windows need not be
    // tracked here as they come and go.
    windowListSeparator_ = WindowMenu->addSeparator();
    connect(WindowMenu, &QMenu::aboutToShow, this, &TMainForm::FillWindowList);

    ToolsMenu = menuBar()->addMenu(QStringLiteral("&Tools"));
    IDMI_Toolbox = add(ToolsMenu, "IDMI_Toolbox", QStringLiteral("&Toolbox"), Qt::CTRL | Qt::Key_T, true,
                       &TMainForm::IDTB_ToolboxClick);
    IDMI_EnvironmentOptions = add(ToolsMenu, "IDMI_EnvironmentOptions", QStringLiteral("&Environment Options..."), none,
                                  true, &TMainForm::IDMI_EnvironmentOptionsClick);

    // After the menus the program always had, which keep their places.
    EditMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    // The group forwards undo and redo to whichever of its stacks is active. The two actions it
    // creates follow that stack by themselves: greyed while there is nothing to undo or redo, or
    // no active stack, and captioned with the prefix and the command's text, so a command called
    // "crop" would read "Undo crop". Nothing else should set their enabled state or text.
    UndoGroup = new QUndoGroup(this);
    IDMI_Undo = UndoGroup->createUndoAction(this, QStringLiteral("&Undo"));
    IDMI_Undo->setObjectName(QStringLiteral("IDMI_Undo"));
    IDMI_Undo->setShortcut(QKeySequence::Undo);
    IDMI_Redo = UndoGroup->createRedoAction(this, QStringLiteral("&Redo"));
    IDMI_Redo->setObjectName(QStringLiteral("IDMI_Redo"));
    // The first sequence is the primary one, which the menu displays; Ctrl+Y works as well.
    IDMI_Redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    for (QAction* a : {IDMI_Undo, IDMI_Redo}) {
        // These same actions also sit on the tool bar, where the pictures set below are wanted;
        // this hides them in the menu only.
        a->setIconVisibleInMenu(false);
        EditMenu->addAction(a);
    }
    // Our own pictures: a theme's arrows, greyed when there is nothing to undo, vanish on a dark bar.
    IDMI_Undo->setIcon(ToolIcon(QString(), QStringLiteral("undo")));
    IDMI_Redo->setIcon(ToolIcon(QString(), QStringLiteral("redo")));

    // The zoom acts on the project window the commands act on, wherever in the
    // main window the focus is.
    ViewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    // Makes a zoom entry from a function that turns the current zoom into the wanted one. At zoom
    // 3, Zoom In asks ZoomView for 4, Zoom Out for 2 and Actual Size for 1. No range is checked
    // here: at 1, Zoom Out passes 0 on.
    auto zoom = [this](const char* name, const QString& caption, QList<QKeySequence> keys, int (*to)(int)) {
        QAction* a = ViewMenu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setShortcuts(keys);
        a->setEnabled(false);
        connect(a, &QAction::triggered, this, [this, to] {
            // CurrentChild is a QPointer, null when no window is set or once that window is
            // destroyed, so it is tested at each trigger and not when the entry is made.
            if (CurrentChild)
                Guarded(this, [this, to] { CurrentChild->ZoomView(to(CurrentChild->Image->zoom())); });
        });
        return a;
    };
    // Ctrl+= is added because on many keyboards plus is the shifted equals key; this way Shift
    // need not be held.
    IDMI_ZoomIn = zoom("IDMI_ZoomIn", QStringLiteral("Zoom &In"),
                       {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)}, [](int z) { return z + 1; });
    IDMI_ZoomOut = zoom("IDMI_ZoomOut", QStringLiteral("Zoom &Out"), {QKeySequence::ZoomOut},
                        [](int z) { return z - 1; });
    IDMI_ActualSize = zoom("IDMI_ActualSize", QStringLiteral("&Actual Size"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
                           [](int) { return 1; });

    HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    IDMI_Help = add(HelpMenu, "IDMI_Help", QStringLiteral("Help..."), none, true, &TMainForm::IDMI_HelpClick);
    IDMI_Hints = add(HelpMenu, "IDMI_Hints", QStringLiteral("Hints..."), none, true, &TMainForm::IDMI_HintsClick);
    HelpMenu->addSeparator();
    IDMB_About = add(HelpMenu, "IDMB_About", QStringLiteral("&About..."), none, true, &TMainForm::IDTB_AboutClick);
    HelpMenu->addSeparator();
    IDMI_UserGuide = add(HelpMenu, "IDMI_UserGuide", QStringLiteral("&User Guide"), Qt::Key_F1, true,
                         &TMainForm::IDMI_UserGuideClick);
}

// Builds the tool bar; BuildMenus must have run. Apart from Undo and Redo, the buttons are actions
// of their own that share handlers with the menu entries, so enabling IDMB_Save, say, leaves
// IDTB_Save as it was and each must be set. They carry no shortcuts: the same key on two enabled
// actions of one window is ambiguous, and Qt then triggers neither.
void TMainForm::BuildToolBar()
{
    QToolBar* bar = addToolBar(QStringLiteral("ToolBar"));
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setIconSize(QSize(20, 20));
    // Each button's picture: the icon theme's standard one where there is one.
    // Its name (what screen readers say) and its tool tip say what it does.
    auto add = [this, bar](const char* name, const QString& text, const QString& tip, const char* themeName,
                           const char* picture, bool enabled, void (TMainForm::*handler)()) {
        QAction* a = bar->addAction(ToolIcon(QLatin1String(themeName), QLatin1String(picture)), text);
        a->setObjectName(QLatin1String(name));
        // Without a tip of its own, the button would show one derived from its text.
        a->setToolTip(tip);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, handler] { Guarded(this, [this, handler] { (this->*handler)(); }); });
        return a;
    };
    ToolButton1 = add("ToolButton1", QStringLiteral("New"), QStringLiteral("New project"), "document-new", "new", true,
                      &TMainForm::IDMB_NewClick);
    IDTB_Open = add("IDTB_Open", QStringLiteral("Open..."), QStringLiteral("Open a project"), "document-open", "open",
                    true, &TMainForm::IDMB_OpenClick);
    // A command, not a state: the button springs back after each Add.
    IDTB_Add = add("IDTB_Add", QStringLiteral("Add..."), QStringLiteral("Add frames to the project"), "insert-image",
                   "add", false, &TMainForm::IDTB_AddClick);
    IDTB_Save = add("IDTB_Save", QStringLiteral("Save"), QStringLiteral("Save the project"), "document-save", "save",
                    false, &TMainForm::IDMB_SaveClick);
    bar->addSeparator();
    IDTB_Animate = add("IDTB_Animate", QStringLiteral("Animate"), QStringLiteral("Play or stop the animation"),
                       "media-playback-start", "animate", false, &TMainForm::IDTB_AnimateClick);
    // A click flips the checked state before triggered is emitted, so IDTB_AnimateClick already
    // runs with the new state. Calling setChecked from code does not emit triggered and so does
    // not run the handler.
    IDTB_Animate->setCheckable(true);
    bar->addSeparator();
    // No standard icon name stands for a floating window of settings.
    IDTB_Toolbox = add("IDTB_Toolbox", QStringLiteral("Toolbox"), QStringLiteral("Show the toolbox"), "", "toolbox",
                       false, &TMainForm::IDTB_ToolboxClick);
    bar->addSeparator();
    IDTB_About = add("IDTB_About", QStringLiteral("About Mozek..."), QStringLiteral("About Mozek"), "help-about",
                     "about", true, &TMainForm::IDTB_AboutClick);
    bar->addSeparator();
    // The Edit menu's own actions, not copies, so button and entry are always enabled, greyed and
    // captioned alike.
    bar->addAction(IDMI_Undo);
    bar->addAction(IDMI_Redo);
}
