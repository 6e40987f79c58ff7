/*
 * Drives the main window, its toolbox and its project windows through real widgets and checks
 * captions, enabled commands, status panels, prompts, window layout, fonts and saved settings. The
 * tests share the globals MainForm, ToolBox and AppSettings, and a project opened with newProject
 * becomes the current child of both forms. Fields written straight into a project do not show
 * until MainForm->UpdateMenuItems runs, so that call has to come before the checks. Dialogs are
 * answered from the fixture's script, which also records what was asked, so answers must be queued
 * before the action that raises the prompt.
 */
#include "Childwin.h"
#include "Forms.h"
#include "image/BmpCodec.h"
#include "Main.h"
#include "Progress.h"
#include "TestSupport.h"
#include "UToolBox.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>

#include <algorithm>

namespace {

// Takes the panel texts in display order, so one list comparison checks the content, the order and
// the number of panels together.
QStringList Panels()
{
    QStringList texts;
    for (QLabel* panel : MainForm->StatusPanels)
        texts << panel->text();
    return texts;
}

// Closes a project as the user would and returns once a window that agreed to close is really
// gone. A window that refuses stays alive, so callers that may meet a refusal hold a QPointer to
// the child.
void CloseWindow(TChild* child)
{
    // The parent of a project is its QMdiSubWindow; closing that, not the child, is what takes it
    // out of the workspace.
    child->parentWidget()->close();
    // Plain processEvents does not run deferred deletions queued at this loop level, so they are
    // sent explicitly. Without this the child would outlive the call and checks on null pointers
    // or the next active window would come too early.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The order of these fields matters: the tests fill the struct with bare lists of eight values, so
// moving a field silently changes what those lists mean.
struct Enabling {
    bool windowMenu, add, save, saveAs, saveAll, exportCmd, animate, toolbox;
};

// Besides reading the states, this checks that twin commands agree: a menu item and its tool
// button must be enabled together, and the four other window commands must match Cascade. That is
// why a single windowMenu flag can stand for five actions.
Enabling ReadEnabling()
{
    const TMainForm& m = *MainForm;
    EXPECT_EQ(m.IDMB_Add->isEnabled(), m.IDTB_Add->isEnabled());
    EXPECT_EQ(m.IDMB_Save->isEnabled(), m.IDTB_Save->isEnabled());
    EXPECT_EQ(m.IDMI_Toolbox->isEnabled(), m.IDTB_Toolbox->isEnabled());
    for (QAction* a : {m.IDMB_TileV, m.IDMB_TileH, m.IDMB_Arrange, m.IDMB_Minimize})
        EXPECT_EQ(a->isEnabled(), m.IDMB_Cascade->isEnabled());
    return {m.IDMB_Cascade->isEnabled(), m.IDMB_Add->isEnabled(), m.IDMB_Save->isEnabled(), m.IDMB_SaveAs->isEnabled(),
            m.IDMB_SaveAll->isEnabled(), m.IDMB_Export->isEnabled(), m.IDTB_Animate->isEnabled(),
            m.IDMI_Toolbox->isEnabled()};
}

// Compares field by field instead of as a whole, so a failure names the command that differs.
void ExpectEnabling(const Enabling& want)
{
    const Enabling got = ReadEnabling();
    EXPECT_EQ(got.windowMenu, want.windowMenu);
    EXPECT_EQ(got.add, want.add);
    EXPECT_EQ(got.save, want.save);
    EXPECT_EQ(got.saveAs, want.saveAs);
    EXPECT_EQ(got.saveAll, want.saveAll);
    EXPECT_EQ(got.exportCmd, want.exportCmd);
    EXPECT_EQ(got.animate, want.animate);
    EXPECT_EQ(got.toolbox, want.toolbox);
}

} // namespace

using MainFormTest = AppTest;

TEST_F(MainFormTest, StartsWithItsCaptionAndCommandsThatNeedNoProject)
{
    EXPECT_EQ(MainForm->windowTitle(), QStringLiteral("Mozek version 2.00"));
    MainForm->UpdateMenuItems();
    // With no project open, all eight tracked states are off.
    ExpectEnabling({false, false, false, false, false, false, false, false});
    // Five empty strings: the panels exist but say nothing.
    EXPECT_EQ(Panels(), QStringList(5, QString()));
    EXPECT_FALSE(ToolBox->isVisible());
    for (QAction* a : {MainForm->IDMB_New, MainForm->IDMB_Open, MainForm->IDMI_Import, MainForm->IDMB_Exit,
                       MainForm->asdf, MainForm->IDMI_EnvironmentOptions, MainForm->IDMI_Help, MainForm->IDMI_Hints,
                       MainForm->IDMB_About, MainForm->ToolButton1, MainForm->IDTB_Open, MainForm->IDTB_About})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

TEST_F(MainFormTest, EnablingAndPanelsFollowTheActiveProject)
{
    TChild* first = newProject();
    ASSERT_TRUE(first);
    EXPECT_EQ(MainForm->CurrentChild, first);
    EXPECT_EQ(ToolBox->ActiveChild, first);
    // A fresh project is unmodified and has no frames, so Save, Save All and Animate stay off
    // while Save As and Export are already on.
    ExpectEnabling({true, true, false, true, false, true, false, true});
    EXPECT_EQ(Panels(), QStringList({QString(), QStringLiteral("NONAME1"), QString(), QString(), QString()}));

    // These are plain field writes, which tell the main window nothing by themselves; the update
    // below brings the menus and panels in line.
    first->FrameCount = 12;
    first->FrameWidth = 32;
    first->FrameHeight = 48;
    first->Modified = true;
    MainForm->UpdateMenuItems();
    ExpectEnabling({true, true, true, true, true, true, true, true});
    EXPECT_EQ(Panels(), QStringList({QStringLiteral("Modified"), QStringLiteral("NONAME1"),
                                     QStringLiteral("Nr of bitmaps: 12"), QStringLiteral("Bitmap Width: 32"),
                                     QStringLiteral("Bitmap Height: 48")}));
    // Animation needs more than one frame: twelve enabled it above, and one turns it off again.
    first->FrameCount = 1;
    MainForm->UpdateMenuItems();
    EXPECT_FALSE(MainForm->IDTB_Animate->isEnabled());

    // A second, unmodified window: Save follows the active one, Save All any.
    TChild* second = newProject();
    EXPECT_EQ(MainForm->CurrentChild, second);
    EXPECT_EQ(ToolBox->ActiveChild, second);
    // Save is off because the second project is unmodified, yet Save All is on because the first
    // still has changes. Animate is off again since the new project has no frames.
    ExpectEnabling({true, true, false, true, true, true, false, true});
    EXPECT_EQ(Panels(), QStringList({QString(), QStringLiteral("NONAME2"), QString(), QString(), QString()}));

    // Import mode keeps the toolbox on the window it had.
    MainForm->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
    // Outside import mode the toolbox follows each activation, first back to the older window and
    // then to the newer one.
    EXPECT_EQ(ToolBox->ActiveChild, first);
    MainForm->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(second->parentWidget()));
    second->Importing = true;
    second->FrameCount = 3;
    second->FrameWidth = 8;
    second->FrameHeight = 9;
    second->Modified = true;
    MainForm->UpdateMenuItems();
    // Read directly because only these five states are checked for import mode. The project is
    // modified and has three frames, so Add, Save As, Export and the toolbox are off because of
    // the import, not for want of content.
    const Enabling importing = ReadEnabling();
    EXPECT_FALSE(importing.add);
    EXPECT_FALSE(importing.toolbox);
    EXPECT_FALSE(importing.saveAs);
    EXPECT_FALSE(importing.exportCmd);
    EXPECT_TRUE(importing.save);
    // While importing, the modified mark and the project name are blank even though Modified is
    // set; the frame count and sizes still show.
    EXPECT_EQ(Panels(), QStringList({QString(), QString(), QStringLiteral("Nr of bitmaps: 3"),
                                     QStringLiteral("Bitmap Width: 8"), QStringLiteral("Bitmap Height: 9")}));
    // Leaving import mode hands the toolbox back to this window. Modified is cleared too, because
    // a changed project asks before closing and no answer is queued here.
    second->Importing = false;
    second->Modified = false;
    MainForm->UpdateMenuItems();
    EXPECT_EQ(ToolBox->ActiveChild, second);

    CloseWindow(second);
    // Closing the active window makes the remaining one current; closing the last must reset the
    // pointers to null, since they would otherwise refer to a deleted child.
    EXPECT_EQ(MainForm->CurrentChild, first);
    first->Modified = false;
    CloseWindow(first);
    EXPECT_EQ(MainForm->CurrentChild, nullptr);
    EXPECT_EQ(Panels(), QStringList(5, QString()));
    EXPECT_FALSE(ToolBox->isVisible());
    EXPECT_EQ(ToolBox->ActiveChild, nullptr);
}

TEST_F(MainFormTest, NewNumbersFromTheWindowsOpenNow)
{
    TChild* one = newProject();
    TChild* two = newProject();
    EXPECT_EQ(two->projectName(), QStringLiteral("NONAME2"));
    EXPECT_FALSE(two->HasFile);
    CloseWindow(one);
    // One window is left, so the next number is 1 + 1 = 2, although NONAME2 is still open. The
    // number follows the count of open windows, not a running counter or the first free name.
    EXPECT_EQ(newProject()->projectName(), QStringLiteral("NONAME2"));
}

TEST_F(MainFormTest, ClosePromptAnswers)
{
    TChild* child = newProject();
    child->Modified = true;
    child->FrameCount = 4;

    // Cancel must leave both the window and its unsaved state untouched.
    script.confirmAnswers = {Prompts::Cancel};
    // QPointer turns null when the child is destroyed, so it can be tested after a close where the
    // raw pointer could not.
    QPointer<TChild> watch = child;
    child->parentWidget()->close();
    // Deletions are flushed here as well; otherwise a child wrongly scheduled for deletion would
    // still look alive to the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(watch);
    EXPECT_TRUE(child->Modified);
    EXPECT_EQ(child->FrameCount, 4);
    // A list of exactly one text also shows that the question was asked only once.
    EXPECT_EQ(script.confirmTexts, QStringList{QStringLiteral("Do you want to save changes to NONAME1?")});

    // Yes on an untitled project runs Save As; cancelling that still closes.
    script.confirmAnswers = {Prompts::Yes};
    CloseWindow(child);
    EXPECT_FALSE(watch);
    EXPECT_EQ(script.saveRequests.size(), 1u);
    EXPECT_EQ(script.saveRequests[0].fileName, QStringLiteral("NONAME1"));

    TChild* other = newProject();
    other->Modified = true;
    watch = other;
    script.confirmAnswers = {Prompts::No};
    CloseWindow(other);
    EXPECT_FALSE(watch);
    // Still the one request from before: answering No closes without opening a save dialog.
    EXPECT_EQ(script.saveRequests.size(), 1u);
}

TEST_F(MainFormTest, ASaveThatFailsFromTheClosePromptKeepsTheWindow)
{
    TChild* child = newProject();
    child->Modified = true;
    // With HasFile set, Yes saves straight to FilePath instead of asking for a name. The directory
    // does not exist, so writing fails, and unlike a cancelled Save As this failure must keep the
    // window open and the changes marked.
    child->HasFile = true;
    child->FilePath = path(QStringLiteral("missing-dir/x.mzk")).toStdString();
    QPointer<TChild> watch = child;
    script.confirmAnswers = {Prompts::Yes};
    CloseWindow(child);
    // This has to stop the test on failure, because the next line dereferences child.
    ASSERT_TRUE(watch);
    EXPECT_TRUE(child->Modified);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].title, AppTitle);
}

TEST_F(MainFormTest, TileHorizontallyAndVerticallyDiffer)
{
    TChild* a = newProject();
    TChild* b = newProject();
    QWidget* sa = a->parentWidget();
    QWidget* sb = b->parentWidget();
    // The viewport is the area the subwindows live in, so their geometry can be compared with it
    // directly.
    const QRect area = MainForm->MdiArea->viewport()->rect();

    // The second round starts from the vertical tiling left by the first, so horizontal tiling is
    // tried both on fresh windows and on ones already tiled the other way.
    for (int round = 0; round < 2; ++round) {
        MainForm->IDMB_TileHClick();
        EXPECT_EQ(sa->width(), area.width());
        EXPECT_EQ(sb->width(), area.width());
        EXPECT_EQ(sa->x(), sb->x());
        EXPECT_NE(sa->y(), sb->y());
        // The heights must add up exactly: two windows share the workspace without a gap or an
        // overlap.
        EXPECT_EQ(sa->height() + sb->height(), area.height());

        MainForm->IDMB_TileVClick();
        EXPECT_EQ(sa->height(), area.height());
        EXPECT_EQ(sb->height(), area.height());
        EXPECT_EQ(sa->y(), sb->y());
        EXPECT_NE(sa->x(), sb->x());
        EXPECT_EQ(sa->width() + sb->width(), area.width());
    }
}

TEST_F(MainFormTest, MinimizeAllThenArrangeIcons)
{
    TChild* a = newProject();
    TChild* b = newProject();
    MainForm->IDMB_MinimizeClick();
    EXPECT_TRUE(a->parentWidget()->isMinimized());
    EXPECT_TRUE(b->parentWidget()->isMinimized());
    MainForm->IDMB_ArrangeClick();
    // QRect::bottom is top + height - 1, and both sides of the comparisons use it, so equality
    // means the icons sit on the last row of the workspace.
    const int bottom = MainForm->MdiArea->viewport()->rect().bottom();
    EXPECT_EQ(a->parentWidget()->geometry().bottom(), bottom);
    EXPECT_EQ(b->parentWidget()->geometry().bottom(), bottom);
    // Different x positions show that the icons lie side by side and not on top of each other.
    EXPECT_NE(a->parentWidget()->x(), b->parentWidget()->x());
}

TEST_F(MainFormTest, GetFormImageWritesTheScreenshotASecondLater)
{
    newProject();
    const QString shot = path(QStringLiteral("ScreenShot.bmp"));
    // A leftover file would satisfy the existence check without anything being written.
    QFile::remove(shot);
    MainForm->asdf->trigger();
    // Half a second in, the file must not exist yet, which shows that the action starts a delay
    // and does not write at once. The wait keeps the event loop turning, as the timer needs.
    QTest::qWait(500);
    EXPECT_FALSE(QFile::exists(shot));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shot), 3000);
    const mozek::Bitmap b = mozek::ReadBmpFile(shot.toStdString());
    EXPECT_EQ(b.width(), MainForm->width());
    EXPECT_EQ(b.height(), MainForm->height());
    // The timer has to stop after one shot, or the screenshot would be taken again and again.
    EXPECT_FALSE(MainForm->FormTimer->isActive());
}

TEST_F(MainFormTest, HelpAndErrorBoxes)
{
    MainForm->IDMI_HelpClick();
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].title, AppTitle);
    EXPECT_EQ(script.messages[0].text, QStringLiteral("Problems??? Well, just drop a mail to ") +
                                           TMainForm::SupportAddress + QStringLiteral(" and we'll set you straight."));

    // An error leaving a handler gets the application title and its full stop.
    Guarded(MainForm, [] { throw mozek::Error("Cannot open file /x/y.bmp"); });
    // A text that already ends in punctuation is left alone, while the one above gains a full
    // stop. Its dot inside y.bmp does not count, only the ending does.
    Guarded(MainForm, [] { throw mozek::Error("Done!"); });
    // The help text is message 0, so the two errors are found at 1 and 2.
    ASSERT_EQ(script.messages.size(), 3u);
    EXPECT_EQ(script.messages[1].title, AppTitle);
    EXPECT_TRUE(script.messages[1].isError);
    EXPECT_EQ(script.messages[1].text, QStringLiteral("Cannot open file /x/y.bmp."));
    EXPECT_EQ(script.messages[2].text, QStringLiteral("Done!"));
}

TEST_F(MainFormTest, SettingsAreWrittenWhenTheMainWindowGoesAway)
{
    AppSettings.AddDirectory = "/frames/";
    AppSettings.ConfirmOnDelete = false;
    DestroyForms();
    // Loaded into a separate object, because AppSettings would hold the values set above whether
    // or not anything reached the disk.
    const mozek::Settings read = mozek::LoadSettings(SettingsFilePath().toStdString(), "/exe/");
    EXPECT_EQ(read.AddDirectory, "/frames/");
    EXPECT_FALSE(read.ConfirmOnDelete);
    CreateForms(places());
    EXPECT_EQ(AppSettings.AddDirectory, "/frames/");
}

TEST_F(MainFormTest, TheToolBarOffersNoMenuThatHidesIt)
{
    // QMainWindow normally offers a context menu for toggling its tool bars; a null menu means
    // there is none.
    EXPECT_EQ(MainForm->createPopupMenu(), nullptr);
}

TEST_F(MainFormTest, NewWindowsCascadeInsideTheWorkspace)
{
    const QRect area = MainForm->MdiArea->viewport()->rect();
    QList<QWidget*> first;
    for (int i = 0; i < 3; ++i)
        first << newProject()->parentWidget();
    EXPECT_EQ(first[0]->pos(), QPoint(0, 0));
    // The offset is taken from the first two windows instead of being fixed, then required to be
    // positive, diagonal and the same for the third.
    const QPoint step = first[1]->pos() - first[0]->pos();
    EXPECT_GT(step.x(), 0);
    EXPECT_EQ(step.x(), step.y());
    EXPECT_EQ(first[2]->pos() - first[1]->pos(), step);

    // Thirty more windows are enough steps for the cascade to run out of room, so it must start
    // again at the top left corner at least once while each window stays inside the area.
    bool cameRound = false;
    for (int i = 0; i < 30; ++i) {
        const QWidget* sub = newProject()->parentWidget();
        EXPECT_TRUE(area.contains(sub->geometry())) << i;
        cameRound = cameRound || sub->pos() == QPoint(0, 0);
    }
    EXPECT_TRUE(cameRound);

    // A workspace smaller than a window: the window is made to fit.
    MainForm->resize(500, 380);
    // The resize has to reach the workspace before the next window is placed, since placement
    // depends on its size.
    QCoreApplication::processEvents();
    const QWidget* sub = newProject()->parentWidget();
    EXPECT_TRUE(MainForm->MdiArea->viewport()->rect().contains(sub->geometry()));
}

TEST_F(MainFormTest, TheFrameListStartsAsNarrowAsItsToolBarsAllow)
{
    TChild* child = newProject();
    QCoreApplication::processEvents();
    // The panel takes the widest of four needs. With tool bar hints of 80 and 110 and a list
    // minimum of 60, for example, it would be 110; if all were below 92, it would be 92.
    const int narrowest = std::max({92, child->ToolBar1->sizeHint().width(), child->ToolBar2->sizeHint().width(),
                                    child->IDLB_Bitmaps->minimumSizeHint().width()});
    EXPECT_EQ(child->RightPanel->width(), narrowest);
    EXPECT_GT(child->IDSB_Image->width(), 3 * narrowest);
    for (QToolBar* bar : {child->ToolBar1, child->ToolBar2})
        for (QAction* a : bar->actions())
            EXPECT_TRUE(bar->widgetForAction(a)->isVisible()) << a->objectName().toStdString();

    // The handle takes space too. In a splitter 600 wide with a handle of 5, the sizes are 395 and
    // 200, which sum to the 595 available, so QSplitter need not rescale them and the panel gets
    // exactly 200.
    const int total = child->IDSP_Splitter->width() - child->IDSP_Splitter->handleWidth();
    child->IDSP_Splitter->setSizes({total - 200, 200});
    EXPECT_EQ(child->RightPanel->width(), 200);
}

TEST_F(MainFormTest, EveryToolButtonIsNamedForWhatItDoes)
{
    // As screen readers hear them: the name (the hint without its dots) and the
    // tool tip, which the pointer shows too.
    struct Button {
        QAction* action;
        QString name, tip;
    };
    const Button buttons[] = {
        {MainForm->ToolButton1, QStringLiteral("New"), QStringLiteral("New project")},
        {MainForm->IDTB_Open, QStringLiteral("Open"), QStringLiteral("Open a project")},
        {MainForm->IDTB_Add, QStringLiteral("Add"), QStringLiteral("Add frames to the project")},
        {MainForm->IDTB_Save, QStringLiteral("Save"), QStringLiteral("Save the project")},
        {MainForm->IDTB_Animate, QStringLiteral("Animate"), QStringLiteral("Play or stop the animation")},
        {MainForm->IDTB_Toolbox, QStringLiteral("Toolbox"), QStringLiteral("Show the toolbox")},
        {MainForm->IDTB_About, QStringLiteral("About Mozek"), QStringLiteral("About Mozek")},
    };
    MainForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
    auto* bar = MainForm->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    ASSERT_TRUE(bar);
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.action->objectName().toStdString());
        QWidget* button = bar->widgetForAction(b.action);
        ASSERT_TRUE(button);
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->text(QAccessible::Name), b.name);
        EXPECT_EQ(heard->text(QAccessible::Description), b.tip);
        EXPECT_EQ(button->toolTip(), b.tip);
        // No project is open, so several of these commands start disabled; each is enabled to be
        // hovered as a usable button.
        b.action->setEnabled(true);
        const QPoint middle = button->rect().center();
        // A tool tip event carries the position twice, in the button's coordinates and on the
        // screen, where the tip appears.
        QHelpEvent hover(QEvent::ToolTip, middle, button->mapToGlobal(middle));
        QApplication::sendEvent(button, &hover);
        EXPECT_EQ(QToolTip::text(), b.tip) << "shown over the button";
        QToolTip::hideText();
    }
    // Add is a command: its button does not stay pressed.
    EXPECT_FALSE(MainForm->IDTB_Add->isCheckable());
}

TEST_F(MainFormTest, TheFrameListAndTheProgressTextHaveARoundedFaceNeverAnItalic)
{
    TChild* child = newProject();
    // The list type is spelled out because the two widgets have different classes and a common
    // pointer type would not be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{child->IDLB_Bitmaps, ProgressDlg->Label1}) {
        SCOPED_TRACE(w->objectName().toStdString());
        // This font holds what was requested; QFontInfo below reports the face actually matched,
        // which may differ.
        const QFont asked = w->font();
        EXPECT_EQ(asked.families(), QStringList({QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue")}));
        EXPECT_EQ(asked.styleHint(), QFont::SansSerif) << "the fallback where neither is installed";
        // Comic Neue comes with the program's dependencies.
        const QFontInfo shown(asked);
        EXPECT_TRUE(shown.family() == QStringLiteral("Comic Sans MS") || shown.family() == QStringLiteral("Comic Neue"))
            << shown.family().toStdString();
        EXPECT_FALSE(shown.italic());
    }
}
