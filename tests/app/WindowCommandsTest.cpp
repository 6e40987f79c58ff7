// The main window's menus as a new user meets them: one Tools menu, the View
// menu's zoom, Ctrl+Q, Open Recent, the User Guide, the picture filters, where
// file dialogs start, and outlines that show over transparent sprites.
#include "Childwin.h"
#include "Forms.h"
#include "FrameDataDlg.h"
#include "image/BmpCodec.h"
#include "Main.h"
#include "SheetView.h"
#include "TestSupport.h"
#include "UserGuide.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>

namespace {
// Fixture for tests that trigger the main window's own actions and then look at the windows, the
// settings or the requests recorded by the script.
class WindowCommandsTest : public AppTest {
protected:
    QStringList menuTitles() const
    {
        QStringList titles;
        for (QAction* a : MainForm->menuBar()->actions())
            titles << a->text();
        return titles;
    }
    // A saved project of one frame, closed again.
    QString savedProject(const QString& name)
    {
        // The file is written directly, without the save command, so no file dialog is involved.
        // Clearing Modified by hand then lets the window close as one with nothing left to save.
        TChild* child = project(1, 4, 4);
        const QString file = path(name + QStringLiteral(".mzk"));
        child->WriteProject(file.toStdString());
        child->Modified = false;
        child->parentWidget()->close();
        // A deferred delete normally waits for the event loop, which does not run here. Delivering
        // it now ensures that the closed window is gone before the caller goes on; `child` must
        // not be used after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return file;
    }
};
} // namespace

TEST_F(WindowCommandsTest, OneToolsMenuAViewMenuAndTheQuitKey)
{
    const QStringList before = menuTitles();
    EXPECT_EQ(before, (QStringList{"&File", "&Window", "&Tools", "&Edit", "&View", "&Help"}));
    // Zooming needs a project window, and none is open yet. The same entry is expected to be
    // enabled once newProject has run.
    EXPECT_FALSE(MainForm->IDMI_ZoomIn->isEnabled());
    TChild* child = newProject();
    EXPECT_EQ(menuTitles(), before) << "a project adds no second Tools menu";
    EXPECT_EQ(MainForm->ToolsMenu->actions(),
              (QList<QAction*>{MainForm->IDMI_Toolbox, MainForm->IDMI_EnvironmentOptions}));
    EXPECT_EQ(MainForm->IDMI_Toolbox->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_EQ(MainForm->IDMB_Exit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(MainForm->IDMI_UserGuide->shortcut(), QKeySequence(Qt::Key_F1));

    // The steps run in sequence on one window, each from the zoom the last one left: 1 to 2, 3,
    // back to 2, then 1 by Actual Size. The final Zoom Out finds the zoom at 1 and must leave it
    // there, with the entry still enabled.
    const struct {
        QAction* entry;
        int zoom;
    } steps[] = {
        {MainForm->IDMI_ZoomIn, 2}, {MainForm->IDMI_ZoomIn, 3},     {MainForm->IDMI_ZoomOut, 2},
        {MainForm->IDMI_ActualSize, 1}, {MainForm->IDMI_ZoomOut, 1},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(step.entry->isEnabled());
        step.entry->trigger();
        EXPECT_EQ(child->Image->zoom(), step.zoom) << step.entry->text().toStdString();
    }
    // Standard keys differ between platforms and an entry may carry several, so these lines ask
    // only that the expected key is among them.
    EXPECT_TRUE(MainForm->IDMI_ZoomIn->shortcuts().contains(QKeySequence(QKeySequence::ZoomIn)));
    EXPECT_TRUE(MainForm->IDMI_ActualSize->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_0)));
}

TEST_F(WindowCommandsTest, PictureDialogsListBothKindsFirstAndDataExportProposesPng)
{
    const QString images = QStringLiteral("Images (*.png *.bmp)");
    TChild* child = project(2, 4, 4);
    MainForm->IDMB_Add->trigger();
    ASSERT_EQ(script.openRequests.size(), 1u);
    // Qt separates file filters with ";;". Their order matters, since the dialog starts on the
    // first one.
    const QStringList filters = script.openRequests[0].filter.split(QStringLiteral(";;"));
    EXPECT_EQ(filters, (QStringList{images, "PNG images (*.png)", "Bitmap files (*.bmp)", "All files (*)"}));

    const struct {
        QAction* command;
        QString name, suffix;
    } exports[] = {
        {MainForm->IDMB_Export, child->projectName() + QStringLiteral(".bmp"), QStringLiteral("bmp")},
        {MainForm->IDMB_ExportData, child->projectName() + QStringLiteral(".png"), QStringLiteral("png")},
    };
    for (const auto& e : exports) {
        // Accepts whatever dialog the command opens before it asks for a file name. The answer is
        // set afresh for each command, so neither depends on what the other used up.
        script.dialogAnswers = {[](QDialog*) { return true; }};
        e.command->trigger();
        // Calling back() on an empty list is undefined, so the test stops here if the command
        // never asked for a file.
        ASSERT_FALSE(script.saveRequests.empty());
        EXPECT_EQ(script.saveRequests.back().fileName, e.name);
        EXPECT_EQ(script.saveRequests.back().defaultSuffix, e.suffix);
        EXPECT_TRUE(script.saveRequests.back().filter.startsWith(images));
    }
}

TEST_F(WindowCommandsTest, FileDialogsStartWhereTheProgramWasStartedUntilAFolderIsChosen)
{
    const QString started = path(QStringLiteral("started"));
    // The folder must exist, because setCurrent fails on a missing one and the cases below start
    // from it.
    ASSERT_TRUE(QDir().mkpath(started));
    // The current folder belongs to the whole process, so it is remembered here and put back for
    // the tests that follow.
    const QString before = QDir::currentPath();
    // A folder chosen in the settings wins. An empty setting or the program's own folder counts as
    // no choice, and then the folder the program was started from is used. If that is the root or
    // the program's own folder, the home folder takes its place.
    const struct {
        std::string setting;
        QString current, expected;
    } cases[] = {
        {"/frames/", started, QStringLiteral("/frames/")},
        {"", started, started},
        {ProgramDir().toStdString(), started, started},  // the default: the program's own folder
        {ProgramDir().toStdString(), QStringLiteral("/"), QDir::homePath()},
        {"", dir.path(), QDir::homePath()},  // started from the program's own folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting + " from " + c.current.toStdString());
        ASSERT_TRUE(QDir::setCurrent(c.current));
        AppSettings.ProjectDirectory = c.setting;
        AppSettings.AddDirectory = c.setting;
        // Emptied for each case so that index 0 is the request from Open and index 1 the one from
        // Add.
        script.openRequests.clear();
        MainForm->IDMB_Open->trigger();
        newProject();
        MainForm->IDMB_Add->trigger();
        ASSERT_EQ(script.openRequests.size(), 2u);
        // Both sides are cleaned because the same folder may be spelt with or without a final
        // slash: "/frames/" and "/frames" compare equal this way.
        EXPECT_EQ(QDir::cleanPath(script.openRequests[0].directory), QDir::cleanPath(c.expected));
        EXPECT_EQ(QDir::cleanPath(script.openRequests[1].directory), QDir::cleanPath(c.expected));
    }
    QDir::setCurrent(before);
}

TEST_F(WindowCommandsTest, OpenRecentListsOpenedAndSavedProjectsAndDropsOnesThatAreGone)
{
    const QString a = savedProject(QStringLiteral("a")), b = savedProject(QStringLiteral("b"));
    // One inner list per Open command, used in order: the first trigger opens a, the second b. The
    // newest goes to the front, so the setting reads b, a.
    script.openAnswers = {{a}, {b}};
    MainForm->IDMB_Open->trigger();
    MainForm->IDMB_Open->trigger();
    EXPECT_EQ(AppSettings.RecentFiles, (std::vector<std::string>{b.toStdString(), a.toStdString()}));
    TChild* child = project(1, 4, 4);
    const QString c = path(QStringLiteral("c.mzk"));
    script.saveAnswers = {c};
    MainForm->IDMB_SaveAs->trigger();
    ASSERT_FALSE(child->Modified);
    // Saving puts c in front, which makes the list c, b, a. That is why a is the third entry of
    // the menu filled next.
    EXPECT_EQ(AppSettings.RecentFiles.front(), c.toStdString()) << "a project saved under a name";

    MainForm->FillRecentMenu();
    QList<QAction*> entries = MainForm->IDMI_OpenRecent->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[2]->text(), QStringLiteral("&3 ") + a);
    // Projects a, b and c are still open here. They are closed first so that the single window
    // counted below can only come from the recent entry.
    for (TChild* w : MainForm->ProjectWindows())
        w->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Opening an entry moves it to the front without listing it twice: c, b, a becomes a, c, b.
    entries[2]->trigger();
    ASSERT_EQ(MainForm->ProjectWindows().size(), 1);
    EXPECT_EQ(MainForm->CurrentChild->projectName(), QStringLiteral("a"));
    EXPECT_FALSE(MainForm->CurrentChild->Modified);
    EXPECT_EQ(AppSettings.RecentFiles.front(), a.toStdString());

    QFile::remove(b);
    // Filling the menu does not drop a missing file. b is still the last entry, and only choosing
    // it brings the message and removes it from the setting, leaving a, c.
    MainForm->FillRecentMenu();
    MainForm->IDMI_OpenRecent->actions().last()->trigger();
    EXPECT_EQ(script.messageTexts(), QStringList{b + QStringLiteral(" is no longer there; it is taken off the recent files.")});
    EXPECT_EQ(AppSettings.RecentFiles, (std::vector<std::string>{a.toStdString(), c.toStdString()}));
    MainForm->FillRecentMenu();
    EXPECT_EQ(MainForm->IDMI_OpenRecent->actions().size(), 2);
    // The window of a is still the only one, so the failed attempt opened no empty project.
    EXPECT_EQ(MainForm->ProjectWindows().size(), 1);
}

TEST_F(WindowCommandsTest, TheUserGuideShowsTheProgramsOwnGuideAndFinds)
{
    MainForm->IDMI_UserGuide->trigger();
    ASSERT_TRUE(MainForm->UserGuide);
    TUserGuide& guide = *MainForm->UserGuide;
    EXPECT_TRUE(guide.isVisible());
    const QString text = guide.Text->toPlainText();
    for (const char* said : {"What it does", "Open Recent", "Zoom In", "mozek-sheet compose", "Files"})
        EXPECT_TRUE(text.contains(QLatin1String(said))) << said;
    EXPECT_FALSE(text.contains(QLatin1String("Layout of the code"))) << "the developers' sections stay out";
    // Written for users: no paths inside a build, and code that fits the
    // window without scrolling sideways.
    const QString source = TUserGuide::GuideText();
    EXPECT_FALSE(source.contains(QLatin1String("build/"))) << "a build path";
    bool code = false;
    for (const QString& line : source.split(QLatin1Char('\n'))) {
        // A fence line flips the state and is not measured itself; startsWith also accepts a fence
        // followed by a language name. With paired fences the flag ends false, which is checked
        // after the loop.
        if (line.startsWith(QLatin1String("```"))) {
            code = !code;
        } else if (code) {
            EXPECT_LE(line.size(), 72) << line.toStdString();
        }
    }
    EXPECT_FALSE(code) << "a code block is left open";
    guide.IDED_Find->setText(QStringLiteral("Open Recent"));
    // FindNext takes the words from the find field and selects the match in the text, so the
    // cursor's selection shows what was found.
    ASSERT_TRUE(guide.FindNext());
    EXPECT_EQ(guide.Text->textCursor().selectedText(), QStringLiteral("Open Recent"));
    guide.IDED_Find->setText(QStringLiteral("no such words anywhere"));
    EXPECT_FALSE(guide.FindNext());
}

TEST_F(WindowCommandsTest, OutlinesShowDarkAndLightOverTransparentSprites)
{
    const QString clear = path(QStringLiteral("clear.bmp"));
    // Every pixel has an alpha of zero, so what shows in the view is the background and the
    // outline drawn over it.
    mozek::WriteBmpFile(clear.toStdString(), mozek::Bitmap(12, 10, 0x00000000u));
    TChild* child = newProject();
    child->AddFrameFiles({clear});
    // A border of 2 on a 12x10 frame leaves the area from (2, 2) up to, but not including, (10,
    // 8). The last outline pixel is therefore (9, 7).
    child->BorderWidth = 2;
    child->UseBorder = true;
    child->SetViewMode(mozek::Preview);
    child->Image->resize(child->Image->size());
    const QImage shown = child->Image->grab().toImage();
    // Widget and sprite pixels must match one to one, otherwise the coordinates below would point
    // at other places.
    ASSERT_EQ(shown.size(), QSize(12, 10));
    // The outline runs along the inside of (2, 2, 10, 8): dark and light in turn.
    const struct {
        // In the pixels listed, an even x + y is dark and an odd one light: 2 + 2 = 4 is black, 3
        // + 2 = 5 white, 9 + 7 = 16 black and 9 + 6 = 15 white.
        int x, y;
        QRgb colour;
    } pixels[] = {{2, 2, 0xFF000000u}, {3, 2, 0xFFFFFFFFu}, {4, 2, 0xFF000000u}, {2, 3, 0xFFFFFFFFu},
                  {9, 7, 0xFF000000u}, {9, 6, 0xFFFFFFFFu}};
    for (const auto& p : pixels)
        EXPECT_EQ(shown.pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    // 5 + 5 is even, so this pixel would be black if the pattern filled the area instead of
    // following its edge.
    EXPECT_NE(shown.pixel(5, 5), 0xFF000000u) << "inside shows the checkerboard";
}

TEST_F(WindowCommandsTest, ExportWithFrameDataTakesAPivotAndItsHelpIsCodeInAFixedFont)
{
    TFrameDataDlg dlg;
    dlg.SetChoices({});
    // With the box unticked the pivot is absent, which is different from a pivot at 0, 0; the
    // number fields are disabled to match.
    EXPECT_FALSE(dlg.Choices().Data.Pivot.has_value());
    EXPECT_FALSE(dlg.IDSE_PivotX->isEnabled());
    dlg.IDCH_Pivot->setChecked(true);
    // 0.25 and 1.0 are exact in binary and fit two decimals, so the comparison below can ask for
    // equality without a tolerance.
    dlg.IDSE_PivotX->setValue(0.25);
    dlg.IDSE_PivotY->setValue(1.0);
    ASSERT_TRUE(dlg.Choices().Data.Pivot.has_value());
    EXPECT_EQ(*dlg.Choices().Data.Pivot, (mozek::FramePivot{0.25, 1.0}));
    // A fresh dialog filled from the first one's choices must give the same choices back, pivot
    // included.
    TFrameDataDlg again;
    again.SetChoices(dlg.Choices());
    EXPECT_EQ(again.Choices(), dlg.Choices());

    // The checks on the help window sit inside a callback. Without this flag the test would pass
    // if the button opened nothing and the callback never ran.
    bool shown = false;
    script.dialogAnswers = {[&](QDialog* d) {
        auto* help = qobject_cast<TFrameDataHelp*>(d);
        EXPECT_NE(help, nullptr);
        // The cast gives null for any other dialog. EXPECT does not stop the callback, so it
        // leaves here before the pointer is used.
        if (!help)
            return false;
        shown = true;
        EXPECT_EQ(help->Text->lineWrapMode(), QPlainTextEdit::NoWrap);
        // QFontInfo describes the font actually in use, while the widget's QFont only says what
        // was asked for and may have been substituted.
        EXPECT_TRUE(QFontInfo(help->Text->font()).fixedPitch());
        EXPECT_TRUE(help->Text->toPlainText().contains(QLatin1String("this.load.atlas('walk', 'walk.png', 'walk.json');")));
        return true;
    }};
    dlg.IDPB_Help->click();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(script.messages.empty());
}
