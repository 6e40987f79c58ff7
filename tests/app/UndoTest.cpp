/*
 * Checks undo and redo by driving the real windows as a user would and comparing text snapshots of
 * project and toolbox taken around the edits. Small helpers select list lines and press the
 * toolbox's Set button, while a script from the base fixture answers dialogs that open on the way.
 * The longest test records a chain of edits that build on one another, then walks it back and
 * forth twice. The shorter ones cover edits that change nothing, separate histories per window,
 * the import grid, and the menu, toolbar and keys. Main window, toolbox and settings are globals,
 * so a check on them concerns whichever project window is current.
 */
#include "Childwin.h"
#include "Forms.h"
#include "ImportPanel.h"
#include "Main.h"
#include "NoDlg.h"
#include "TestSupport.h"
#include "UToolBox.h"

#include <QAction>
#include <QCoreApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>
#include <QUndoStack>

#include <functional>
#include <vector>

namespace {

TToolBox& tb()
{
    return *ToolBox;
}

// Everything undo must put back, as the windows show it: the lines (selected
// ones in lower case), the project's numbers, the toolbox's fields and the
// sheet's pixels.
QString Fingerprint(TChild* c)
{
    QString s;
    // Frames are written in list order, so a move changes the text even when the same frames
    // remain.
    for (size_t i = 0; i < c->Frames.size(); ++i) {
        const QString name = QString::fromStdString(c->Frames[i]->Name);
        s += (c->Frames.Selected(i) ? name.toLower() : name) + QLatin1Char(' ');
    }
    s += QStringLiteral("| n%1 %2x%3 row%4 mode%5 border%6/%7 crop%8,%9,%10,%11 int%12 loop%13 sorted%14 |")
             .arg(c->FrameCount)
             .arg(c->FrameWidth)
             .arg(c->FrameHeight)
             .arg(c->NoInRow)
             .arg(int(c->ViewMode))
             .arg(c->UseBorder)
             .arg(c->BorderWidth)
             .arg(c->CropX)
             .arg(c->CropY)
             .arg(c->CropWidth)
             .arg(c->CropHeight)
             .arg(c->Interval)
             .arg(c->Loop)
             .arg(c->Sorted);
    // The fields are read as text, apart from the project's own numbers above. An undo that
    // restores the project but leaves old values in the toolbox therefore still fails the
    // comparison.
    for (QLineEdit* f : {tb().IDED_NoInRow, tb().IDED_Border, tb().IDED_X, tb().IDED_Y, tb().IDED_Width,
                         tb().IDED_Height, tb().IDED_Interval})
        s += f->text() + QLatin1Char(',');
    s += QStringLiteral("%1%2%3%4|").arg(tb().IDCB_Loop->isChecked()).arg(tb().IDCH_UseBorder->isChecked())
             .arg(tb().IDRB_Cropped->isChecked()).arg(tb().IDRB_Preview->isChecked());
    // The size is written beside the hash because the hash covers a flat run of width * height * 4
    // bytes: a 6x4 and a 4x6 sheet of one colour would hash alike.
    s += QString::number(c->Sheet.width()) + QLatin1Char('x') + QString::number(c->Sheet.height()) +
         QLatin1Char(':') +
         QString::number(qHashBits(c->Sheet.data(), size_t(c->Sheet.width()) * size_t(c->Sheet.height()) * 4));
    return s;
}

} // namespace

class UndoTest : public AppTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first so that nothing it sets up can replace the two settings
        // below. Automatic sorting would blur which edit moved a frame, and the edit chain expects
        // its deletes to raise no message.
        AppTest::SetUp();
        AppSettings.AutomaticSort = false;
        AppSettings.ConfirmOnDelete = false;
    }

    // Selects the frames whose names are in `names`, as the user does in the list.
    static void select(TChild* child, const QStringList& names)
    {
        // Names are matched exactly against the list's text, and a name that is not in the list is
        // passed over silently. ClearAndSelect replaces the old selection, so an empty `names`
        // leaves nothing selected.
        QItemSelection selection;
        const QAbstractItemModel* model = child->IDLB_Bitmaps->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (names.contains(model->index(row, 0).data().toString()))
                selection.select(model->index(row, 0), model->index(row, 0));
        child->IDLB_Bitmaps->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

    static void setField(QLineEdit* field, const QString& text)
    {
        // Filling the field by code is not yet an edit; the press of Set is what hands the value
        // to the project.
        field->setText(text);
        tb().IDPB_Set->click();
    }
};

TEST_F(UndoTest, EveryEditIsOneStepThatUndoAndRedoWalkBothWays)
{
    TChild* c = project(5, 6, 4);
    // Building the project may leave steps behind. Starting from an empty stack is what lets the
    // walk below end with Undo disabled after exactly one trigger per edit.
    c->UndoStack->clear();
    auto frameFile = [this](const char* name, uint32_t seed) {
        return writeFrame(QLatin1String(name), 6, 4, seed);
    };
    struct Edit {
        // Labels the failures. The menu name below cannot do that, since three of the edits are
        // called "Crop", and two names, "View Mode" and "Delete", appear twice.
        const char* what;
        QStringList selection;
        std::function<void()> run;
        // What Undo calls it.
        const char* name;
    };
    // The order matters, because an edit must find something to change. Reverse leaves f4 to f0,
    // which gives Sort work to do, and Preview can be chosen near the end because Cropped was
    // chosen earlier. The frame count runs 5, then 7 after Add, then 4 after the first Delete (f1,
    // f2, f3 and b), which are the four that the last edit removes.
    const std::vector<Edit> edits = {
        {"reverse", {QStringLiteral("f1")}, [&] { c->IDTB_ReverseClick(); }, "Reverse"},
        {"sort", {}, [&] { c->IDTB_SortClick(); }, "Sort"},
        {"back one", {}, [&] { c->IDTB_BackOneClick(); }, "Back One"},
        {"add", {QStringLiteral("f2")},
         [&] { c->AddFrameFiles({frameFile("a.bmp", 40), frameFile("b.png", 41)}); }, "Add"},
        {"delete", {QStringLiteral("f0"), QStringLiteral("a"), QStringLiteral("f4")}, [&] { c->IDTB_DeleteClick(); },
         "Delete"},
        {"frames per row", {}, [&] { setField(tb().IDED_NoInRow, QStringLiteral("2")); }, "No in Row"},
        {"border", {QStringLiteral("b")}, [&] { setField(tb().IDED_Border, QStringLiteral("1")); }, "Crop"},
        {"view mode", {}, [&] { tb().IDRB_Cropped->click(); }, "View Mode"},
        {"use border", {}, [&] { tb().IDCH_UseBorder->click(); }, "Crop"},
        {"crop", {},
         [&] {
             // Two fields change before a single press of Set, and the pair must count as one
             // step.
             tb().IDED_X->setText(QStringLiteral("1"));
             tb().IDED_Width->setText(QStringLiteral("3"));
             tb().IDPB_Set->click();
         }, "Crop"},
        {"forward x", {QStringLiteral("f3")},
         [&] {
             // The answer is queued before the click because the dialog opens during it; the
             // callback then types the number of steps into the open form.
             script.dialogAnswers = {[](QDialog*) {
                 NoForm->IDED_NoSteps->setText(QStringLiteral("2"));
                 return true;
             }};
             c->IDTB_ForwardXClick();
         }, "Forward"},
        {"interval", {}, [&] { setField(tb().IDED_Interval, QStringLiteral("90")); }, "Interval"},
        {"loop", {}, [&] { tb().IDCB_Loop->click(); tb().IDPB_Set->click(); }, "Loop"},
        {"drag", {QStringLiteral("f3"), QStringLiteral("b")},
         [&] {
             QWidget* viewport = c->IDLB_Bitmaps->viewport();
             const QAbstractItemModel* model = c->IDLB_Bitmaps->model();
             // Row centres come from the view in viewport coordinates, which the mouse events
             // below need as they are sent to the viewport. Rows 0 to 3 exist because four frames
             // are left at this point.
             auto line = [&](int row) { return c->IDLB_Bitmaps->visualRect(model->index(row, 0)).center(); };
             // The drag passes over several rows between press and release, yet must end up as one
             // step and not one for each row crossed.
             QTest::mousePress(viewport, Qt::RightButton, {}, line(0));
             QTest::mouseMove(viewport, line(1));
             QTest::mouseMove(viewport, line(3));
             QTest::mouseRelease(viewport, Qt::RightButton, {}, line(3));
         }, "Move Frames"},
        {"preview", {}, [&] { tb().IDRB_Preview->click(); }, "View Mode"},
        {"delete all", {QStringLiteral("f1"), QStringLiteral("f2"), QStringLiteral("f3"), QStringLiteral("b")},
         [&] { c->IDTB_DeleteClick(); }, "Delete"},
    };
    std::vector<QString> before, after;
    for (const Edit& e : edits) {
        // Selecting is not a step of its own but does show in the fingerprint, so it comes before
        // the `before` snapshot. Taken earlier, that snapshot would never match what Undo
        // restores.
        select(c, e.selection);
        before.push_back(Fingerprint(c));
        const int steps = c->UndoStack->count();
        e.run();
        after.push_back(Fingerprint(c));
        ASSERT_EQ(c->UndoStack->count(), steps + 1) << e.what << " is one step";
        EXPECT_EQ(MainForm->IDMI_Undo->text(), QStringLiteral("&Undo ") + QLatin1String(e.name)) << e.what;
        // An edit with no visible effect would make the undo checks below pass without proving
        // anything.
        ASSERT_NE(after.back(), before.back()) << e.what;
    }
    ASSERT_TRUE(script.messages.empty()) << script.messageTexts().join(QLatin1Char('\n')).toStdString();

    // Saving keeps the history.
    script.saveAnswers = {path(QStringLiteral("walk.mzk"))};
    MainForm->IDMB_SaveClick();
    EXPECT_FALSE(c->Modified);

    // The second round shows that states brought back by Redo can be undone again just as well as
    // the original ones.
    for (int round = 0; round < 2; ++round) {
        // The test reads `i` before lowering it, so the body sees 15 down to 0 for the 16 edits
        // and the unsigned index never wraps inside it.
        for (size_t i = edits.size(); i-- > 0;) {
            // Cleared before each trigger, so that a true flag afterwards comes from this very
            // undo and is not left over from the one before.
            c->Modified = false;
            MainForm->IDMI_Undo->trigger();
            EXPECT_EQ(Fingerprint(c), before[i]) << "undo " << edits[i].what;
            EXPECT_TRUE(c->Modified) << "undo " << edits[i].what;
        }
        EXPECT_FALSE(MainForm->IDMI_Undo->isEnabled());
        for (size_t i = 0; i < edits.size(); ++i) {
            c->Modified = false;
            MainForm->IDMI_Redo->trigger();
            // A step undone and redone comes back as the project was when it was undone.
            EXPECT_EQ(Fingerprint(c), i + 1 < edits.size() ? before[i + 1] : after[i]) << "redo " << edits[i].what;
            EXPECT_TRUE(c->Modified) << "redo " << edits[i].what;
        }
        EXPECT_FALSE(MainForm->IDMI_Redo->isEnabled());
    }
    EXPECT_TRUE(script.messages.empty()) << script.messageTexts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(UndoTest, EditThatChangesNothingMakesNoStepAndANewEditDropsWhatWasUndone)
{
    TChild* c = project(3, 4, 4);
    c->UndoStack->clear();
    // With nothing selected Delete has no frames to remove, and Set finds the fields as the
    // project filled them.
    select(c, {});
    c->IDTB_DeleteClick();
    tb().IDPB_Set->click();
    EXPECT_EQ(c->UndoStack->count(), 0);

    c->AddFrameFiles({writeFrame(QStringLiteral("z.bmp"), 4, 4, 9)});
    MainForm->IDMI_Undo->trigger();
    EXPECT_EQ(ListNames(c), QStringList({QStringLiteral("f0"), QStringLiteral("f1"), QStringLiteral("f2")}));
    // Add was undone but still sits on the stack as a step to redo. Pushing Reverse makes
    // QUndoStack drop it, so the count is 1 and not 2.
    c->IDTB_ReverseClick();
    EXPECT_FALSE(MainForm->IDMI_Redo->isEnabled());
    EXPECT_EQ(c->UndoStack->count(), 1);
}

TEST_F(UndoTest, EachWindowUndoesItsOwnEdits)
{
    TChild* first = project(3, 4, 4);
    first->IDTB_ReverseClick();
    TChild* second = project(2, 4, 4);
    // Only the second history is emptied. The first keeps its Reverse as the newest step, which is
    // the one undone at the end.
    second->UndoStack->clear();
    EXPECT_EQ(MainForm->CurrentChild, second);
    EXPECT_FALSE(MainForm->IDMI_Undo->isEnabled()) << "the active window has nothing to undo";
    MainForm->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
    // Brings the menu entries in line with the window just activated before their state is read.
    MainForm->UpdateMenuItems();
    ASSERT_TRUE(MainForm->IDMI_Undo->isEnabled());
    MainForm->IDMI_Undo->trigger();
    EXPECT_EQ(ListNames(first), QStringList({QStringLiteral("f0"), QStringLiteral("f1"), QStringLiteral("f2")}));
}

TEST_F(UndoTest, ImportGridIsAStepUntilTheImportIsCut)
{
    mozek::WriteBmpFile(path(QStringLiteral("walk.bmp")).toStdString(), framePixels(64, 32, 3));
    script.openAnswers = {{path(QStringLiteral("walk.bmp"))}};
    MainForm->IDMI_Import->trigger();
    TChild* c = MainForm->CurrentChild;
    ASSERT_TRUE(c && c->Importing);
    TImportPanel& p = *c->ImportPanel;
    EXPECT_FALSE(MainForm->IDMI_Undo->isEnabled()) << "the first grid is no edit";
    const mozek::ImportGrid first = c->ImportArea();
    // Kept aside so the redrawn sheet can be compared pixel for pixel after the undo.
    const mozek::Bitmap firstSheet = c->Sheet;
    p.IDED_NoInRow->setText(QStringLiteral("4"));
    p.IDED_NoOfRows->setText(QStringLiteral("2"));
    p.IDPB_SetImportValues->click();
    const mozek::ImportGrid second = c->ImportArea();
    // If 4 by 2 happened to be the first grid as well, the undo checks below would prove nothing.
    ASSERT_NE(second, first);
    MainForm->IDMI_Undo->trigger();
    EXPECT_EQ(c->ImportArea(), first);
    EXPECT_EQ(p.IDED_NoInRow->text(), QString::number(first.NoInRow));
    EXPECT_TRUE(c->Sheet == firstSheet) << "the grid drawn is the first one again";
    MainForm->IDMI_Redo->trigger();
    EXPECT_EQ(c->ImportArea(), second);
    EXPECT_EQ(p.IDED_NoOfRows->text(), QStringLiteral("2"));
    // The grid step has just been redone and could be undone up to here; accepting the import must
    // take it out of reach.
    p.IDED_ImportOK->click();
    ASSERT_FALSE(c->Importing);
    EXPECT_FALSE(MainForm->IDMI_Undo->isEnabled()) << "the cut bitmap is gone";
}

TEST_F(UndoTest, EditMenuAndToolBarOfferUndoAndRedoWithTheirKeys)
{
    const QList<QAction*> menus = MainForm->menuBar()->actions();
    // indexOf gives -1 for a menu that is not on the bar. As the right side is at least 0, a
    // missing Edit menu fails here too.
    EXPECT_EQ(menus.indexOf(MainForm->EditMenu->menuAction()), menus.indexOf(MainForm->ToolsMenu->menuAction()) + 1);
    EXPECT_EQ(MainForm->EditMenu->title(), QStringLiteral("&Edit"));
    EXPECT_EQ(MainForm->EditMenu->actions(), QList<QAction*>({MainForm->IDMI_Undo, MainForm->IDMI_Redo}));
    EXPECT_EQ(MainForm->IDMI_Undo->shortcuts(), QList<QKeySequence>({QKeySequence(Qt::CTRL | Qt::Key_Z)}));
    EXPECT_EQ(MainForm->IDMI_Redo->shortcuts(),
              QList<QKeySequence>({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}));
    auto* bar = MainForm->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    ASSERT_TRUE(bar);
    QList<QAction*> buttons;
    for (QAction* a : bar->actions())
        if (!a->isSeparator())
            buttons << a;
    // Guards the slice below, whose start would be negative with fewer than three buttons.
    ASSERT_GE(buttons.size(), 3);
    EXPECT_EQ(buttons.mid(buttons.size() - 3),
              QList<QAction*>({MainForm->IDTB_About, MainForm->IDMI_Undo, MainForm->IDMI_Redo}));

    // The keys reach the active window's history from anywhere in the main window.
    TChild* c = project(3, 4, 4);
    c->IDTB_ReverseClick();
    MainForm->activateWindow();
    // Qt matches window shortcuts only in the active window, so the key presses must wait until
    // activation has really happened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
    c->IDLB_Bitmaps->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(c->IDLB_Bitmaps, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ListNames(c), QStringList({QStringLiteral("f0"), QStringLiteral("f1"), QStringLiteral("f2")}));
    // Uses the second of Redo's two shortcuts, and the list returns to its reversed order.
    QTest::keyClick(c->IDLB_Bitmaps, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(ListNames(c), QStringList({QStringLiteral("f2"), QStringLiteral("f1"), QStringLiteral("f0")}));
}
