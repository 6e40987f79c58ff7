/*
 * Tests the toolbox together with the project windows it edits. Many tests set a project's members
 * directly and call UpdateData(false) to bring them into the controls, then work the controls by
 * clicks, keys or exit handlers and look at the project again. SetRuns counts how often the values
 * were applied, and LayoutChanged tells whether the sheet still has to be recomposed. Error texts
 * and dialogs arrive through the script of AppTest.
 */
#include "Childwin.h"
#include "Cropdlg.h"
#include "Forms.h"
#include "Main.h"
#include "TestSupport.h"
#include "UToolBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {
// The project's parent widget is its MDI frame, and that frame is what the MDI area can activate.
void Activate(TChild* child)
{
    MainForm->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(child->parentWidget()));
}
} // namespace

class ToolBoxTest : public AppTest {
protected:
    // Looks the global up on each call, because the forms are created anew for each test.
    TToolBox& tb() { return *ToolBox; }
};

// The two projects differ in border, crop, interval, loop and view, so a value carried over from
// one to the other is noticed.
TEST_F(ToolBoxTest, SwitchingProjectsShowsEachOnesValuesAndChangesNeither)
{
    TChild* a = project(2, 32, 24);
    a->BorderWidth = 3;
    a->NoInRow = 5;
    TChild* b = project(2, 32, 24);
    b->UseBorder = false;
    b->CropX = 2;
    b->CropY = 3;
    b->CropWidth = 10;
    b->CropHeight = 8;
    b->Interval = 70;
    b->Loop = false;
    b->ViewMode = mozek::Preview;
    // Cleared so that a change caused merely by filling the controls would show at the end.
    tb().LayoutChanged = false;

    // The second round comes back to each project after the other's values have been through the
    // controls.
    for (int round = 0; round < 2; ++round) {
        Activate(a);
        EXPECT_EQ(tb().ActiveChild, a);
        EXPECT_EQ(tb().IDED_Border->text(), QStringLiteral("3"));
        EXPECT_EQ(tb().IDED_NoInRow->text(), QStringLiteral("5"));
        EXPECT_TRUE(tb().IDCH_UseBorder->isChecked());
        EXPECT_TRUE(tb().IDED_Border->isEnabled());
        // Border and crop rectangle exclude each other: with the border in use the crop fields are
        // disabled, and the other way round for b.
        EXPECT_FALSE(tb().IDED_X->isEnabled());
        EXPECT_FALSE(tb().IDSB_Height->isEnabled());
        EXPECT_TRUE(tb().IDRB_UnCropped->isChecked());

        Activate(b);
        EXPECT_EQ(tb().ActiveChild, b);
        EXPECT_FALSE(tb().IDCH_UseBorder->isChecked());
        EXPECT_FALSE(tb().IDED_Border->isEnabled());
        EXPECT_TRUE(tb().IDED_X->isEnabled());
        EXPECT_TRUE(tb().IDSB_Width->isEnabled());
        EXPECT_EQ(tb().IDED_X->text(), QStringLiteral("2"));
        EXPECT_EQ(tb().IDED_Y->text(), QStringLiteral("3"));
        EXPECT_EQ(tb().IDED_Width->text(), QStringLiteral("10"));
        EXPECT_EQ(tb().IDED_Height->text(), QStringLiteral("8"));
        EXPECT_EQ(tb().IDED_Interval->text(), QStringLiteral("70"));
        EXPECT_FALSE(tb().IDCB_Loop->isChecked());
        EXPECT_TRUE(tb().IDRB_Preview->isChecked());
    }
    // Text set in a field can mark a project as modified, as the No in row test shows. Filling the
    // fields on a switch must not count as such an edit.
    EXPECT_FALSE(a->Modified);
    EXPECT_FALSE(b->Modified);
    EXPECT_FALSE(tb().LayoutChanged);
    EXPECT_EQ(a->BorderWidth, 3);
    EXPECT_EQ(b->CropWidth, 10);
    EXPECT_EQ(b->ViewMode, mozek::Preview);
}

// The limits depend on the partner field. In a frame 32 wide, X 30 with width 10 becomes 32 - 10 =
// 22, and width 40 with X 3 becomes 32 - 3 = 29. A width of 40 leaves no room, so X becomes 0. A
// border of 20 on a shorter side of 16 becomes 7, which leaves 2 pixels between the two edges.
TEST_F(ToolBoxTest, LeavingACropFieldKeepsItInsideTheFrame)
{
    struct Case {
        int w, h;
        // A pointer to member, so the table can name a control without holding on to a particular
        // toolbox.
        QLineEdit* TToolBox::*field;
        const char* text;
        const char* partnerText;
        const char* expected;
    };
    // Width "abc" falls back to the width of the effective crop (32 - 2 x 1).
    const Case cases[] = {
        {32, 24, &TToolBox::IDED_X, "-5", "10", "0"},      {32, 24, &TToolBox::IDED_X, "30", "10", "22"},
        {32, 24, &TToolBox::IDED_X, "12", "10", "12"},     {32, 24, &TToolBox::IDED_Width, "abc", "0", "30"},
        {32, 24, &TToolBox::IDED_Width, "0", "3", "1"},    {32, 24, &TToolBox::IDED_Width, "40", "3", "29"},
        {32, 24, &TToolBox::IDED_Y, "20", "8", "16"},      {32, 24, &TToolBox::IDED_Height, "25", "0", "24"},
        {32, 24, &TToolBox::IDED_X, "4", "x", "1"},        {32, 24, &TToolBox::IDED_X, "4", "40", "0"},
        {32, 16, &TToolBox::IDED_Border, "20", "", "7"},   {16, 32, &TToolBox::IDED_Border, "20", "", "7"},
        {32, 16, &TToolBox::IDED_Border, "-1", "", "0"},   {32, 16, &TToolBox::IDED_Border, "7", "", "7"},
        {32, 16, &TToolBox::IDED_Border, "zz", "", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " " << c.text << " / " << c.partnerText);
        TChild* child = project(1, c.w, c.h);
        // The border of 1 is what unreadable text falls back to: "zz" gives 1 again, and X with
        // the partner "x" gives 1, the left edge inside that border.
        child->BorderWidth = 1;
        tb().UpdateData(false);
        QLineEdit* field = tb().*c.field;
        // X goes with Width and Y with Height. For the border the chain ends at IDED_Y, which the
        // next condition leaves untouched.
        QLineEdit* partner = field == tb().IDED_X ? tb().IDED_Width
                             : field == tb().IDED_Width ? tb().IDED_X
                             : field == tb().IDED_Y ? tb().IDED_Height
                                                    : tb().IDED_Y;
        if (field != tb().IDED_Border)
            partner->setText(QString::fromLatin1(c.partnerText));
        field->setText(QString::fromLatin1(c.text));
        // Remembered for each row, because the counter keeps growing through the whole table.
        const int setsBefore = tb().SetRuns;
        // A partner that is not a number fails the Set that follows, as a handler would report it.
        Guarded(nullptr, [&] {
            if (field == tb().IDED_X)
                tb().IDED_XExit();
            else if (field == tb().IDED_Y)
                tb().IDED_YExit();
            else if (field == tb().IDED_Width)
                tb().IDED_WidthExit();
            else if (field == tb().IDED_Height)
                tb().IDED_HeightExit();
            else
                tb().IDED_BorderExit();
        });
        // The corrected text must stand even in the row where the Set that follows fails on its
        // partner.
        EXPECT_EQ(field->text(), QString::fromLatin1(c.expected));
        EXPECT_EQ(tb().SetRuns, setsBefore + 1) << "a project with frames applies at once";
    }
    script.messages.clear();
}

// A step always shows in the field. It reaches the project at once in Preview or while animating,
// and otherwise waits for Set.
TEST_F(ToolBoxTest, SpinButtonsStayInsideAndApplyOnlyWhereTheCropShows)
{
    TChild* child = project(2, 32, 24);
    // Without the border the crop rectangle is in force, and 22 + 10 fills the frame width of 32
    // exactly.
    child->UseBorder = false;
    child->CropX = 22;
    child->CropWidth = 10;
    tb().UpdateData(false);

    // X + Width already equals the frame width: up changes nothing.
    tb().IDSB_X->UpButton->click();
    EXPECT_EQ(tb().IDED_X->text(), QStringLiteral("22"));
    tb().IDSB_X->DownButton->click();
    EXPECT_EQ(tb().IDED_X->text(), QStringLiteral("21"));
    EXPECT_EQ(child->CropX, 22) << "UnCropped: the step waits for Set";

    child->SetViewMode(mozek::Cropped);
    // Refills the fields from the project, which drops the X of 21 that was never applied.
    tb().UpdateData(false);
    tb().IDSB_Width->DownButton->click();
    EXPECT_EQ(tb().IDED_Width->text(), QStringLiteral("9"));
    EXPECT_EQ(child->CropWidth, 10) << "Cropped without animation: the step waits too";

    child->SetViewMode(mozek::Preview);
    // The width goes back from the unapplied 9 to the project's 10, so the next click makes the
    // same step again, this time with effect.
    tb().UpdateData(false);
    tb().IDSB_Width->DownButton->click();
    EXPECT_EQ(child->CropWidth, 9) << "Preview: applied at once";

    child->SetViewMode(mozek::UnCropped);
    // Just the flag is set, which is enough to make the step apply in UnCropped view. It is
    // cleared again below so that it does not affect the border steps.
    child->Animating = true;
    tb().UpdateData(false);
    tb().IDSB_Y->UpButton->click();
    EXPECT_EQ(child->CropY, 1) << "while animating: applied at once";
    child->Animating = false;

    // Keys on a focused spin button step as well; the border's limits hold.
    child->UseBorder = true;
    // The shorter side of the frame is 24, so a border of 11 leaves 2 pixels and 12 would leave
    // none. The first key press reaches 11 and the second changes nothing.
    child->BorderWidth = 10;
    tb().UpdateData(false);
    QTest::keyClick(tb().IDSB_Border, Qt::Key_Up);
    EXPECT_EQ(tb().IDED_Border->text(), QStringLiteral("11"));
    QTest::keyClick(tb().IDSB_Border, Qt::Key_Up);
    EXPECT_EQ(tb().IDED_Border->text(), QStringLiteral("11"));
    EXPECT_TRUE(tb().IDSB_X->UpButton->autoRepeat());
    // Held down, a button waits 400 ms before it repeats and then steps every 100 ms.
    EXPECT_EQ(tb().IDSB_X->UpButton->autoRepeatDelay(), 400);
    EXPECT_EQ(tb().IDSB_X->UpButton->autoRepeatInterval(), 100);
}

// Enter first checks the field as leaving it would, then runs Set. How often Set runs in total
// depends on whether the project has frames.
TEST_F(ToolBoxTest, EnterChecksAndSets)
{
    TChild* withFrames = project(2, 32, 24);
    tb().IDED_X->setText(QStringLiteral("-3"));
    int before = tb().SetRuns;
    QTest::keyClick(tb().IDED_X, Qt::Key_Return);
    // One run comes from the check, which applies at once when there are frames, and one from
    // Enter itself.
    EXPECT_EQ(tb().SetRuns, before + 2);
    EXPECT_EQ(tb().IDED_X->text(), QStringLiteral("0"));
    // The corrected text is left selected, so typing replaces it.
    EXPECT_EQ(tb().IDED_X->selectedText(), QStringLiteral("0"));
    (void)withFrames;

    // With no frames the check does not apply anything, which leaves the single run from Enter.
    // Key_Enter is the key on the numeric keypad, Key_Return the main one; both must work.
    project(0, 0, 0);
    before = tb().SetRuns;
    QTest::keyClick(tb().IDED_X, Qt::Key_Enter);
    EXPECT_EQ(tb().SetRuns, before + 1);

    // No in row and Interval have no check: Enter applies them.
    TChild* c = project(3, 10, 10);
    tb().IDED_Interval->setText(QStringLiteral("80"));
    QTest::keyClick(tb().IDED_Interval, Qt::Key_Return);
    EXPECT_EQ(c->Interval, 80);
    EXPECT_EQ(c->AnimationTimer->interval(), 80);
    tb().IDED_Interval->setText(QStringLiteral("0"));
    QTest::keyClick(tb().IDED_Interval, Qt::Key_Return);
    // The project keeps the 0 that was entered; only the timer uses another period.
    EXPECT_EQ(c->Interval, 0);
    EXPECT_EQ(c->AnimationTimer->interval(), 25) << "a period of 0 runs at the default";
}

// Three frames of 10 x 10 make a sheet 30 wide in one row. With two in a row they need two rows,
// so the sheet becomes 20 x 20.
TEST_F(ToolBoxTest, NoInRowRecomposesOnceAndRefusesValuesBelowOne)
{
    TChild* child = project(3, 10, 10);
    EXPECT_EQ(child->Sheet.width(), 30);
    tb().IDED_NoInRow->setText(QStringLiteral("2"));
    // Typing alone marks the project and notes the pending layout; the sheet is rebuilt when Set
    // runs.
    EXPECT_TRUE(child->Modified);
    EXPECT_TRUE(tb().LayoutChanged);
    tb().IDPB_Set->click();
    EXPECT_FALSE(tb().LayoutChanged);
    EXPECT_EQ(child->Sheet.width(), 20);
    EXPECT_EQ(child->Sheet.height(), 20);
    // A marker in the fourth cell, which has no frame. It would be lost if the sheet were composed
    // again, so it shows whether the second Set did that.
    child->Sheet.setPixel(15, 15, 0xFF123456u);
    tb().IDPB_Set->click();
    EXPECT_EQ(child->Sheet.pixel(15, 15), 0xFF123456u) << "a second Set does not recompose";

    tb().IDED_NoInRow->setText(QStringLiteral("0"));
    tb().IDPB_Set->click();
    // The refused 0 leaves the project at 2, and the field goes back to that value too.
    EXPECT_EQ(child->NoInRow, 2);
    EXPECT_EQ(tb().IDED_NoInRow->text(), QStringLiteral("2"));
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, QStringLiteral("No in row must be at least 1, not 0."));

    // A text that is not a number stops the apply where it stands.
    tb().IDED_Border->setText(QStringLiteral("4"));
    tb().IDED_X->setText(QStringLiteral("abc"));
    tb().IDED_Interval->setText(QStringLiteral("90"));
    tb().IDPB_Set->click();
    EXPECT_EQ(script.messages.back().text, QStringLiteral("'abc' is not a valid integer value."));
    EXPECT_EQ(child->BorderWidth, 4);
    EXPECT_EQ(child->Interval, 25);
}

// A new Y is applied and redrawn without marking the project, whereas typing a new X marks it
// straight away.
TEST_F(ToolBoxTest, OnlyYChangedLeavesModifiedAsItWas)
{
    TChild* child = project(2, 20, 20);
    child->UseBorder = false;
    child->CropWidth = 5;
    child->CropHeight = 5;
    child->SetViewMode(mozek::Cropped);
    tb().UpdateData(false);
    // Cleared after the setup, so that the later check sees just the effect of the Y change.
    child->Modified = false;
    tb().IDED_Y->setText(QStringLiteral("3"));
    QTest::keyClick(tb().IDED_Y, Qt::Key_Return);
    EXPECT_EQ(child->CropY, 3);
    // The crop starts at X 0 and Y 3, so the sheet's first pixel must be pixel (0, 3) of the first
    // frame, which project() made with seed 1.
    EXPECT_EQ(child->Sheet.pixel(0, 0), framePixels(20, 20, 1).pixel(0, 3));
    EXPECT_FALSE(child->Modified);

    tb().IDED_X->setText(QStringLiteral("1"));
    EXPECT_TRUE(child->Modified);
}

// Outlines are kept apart from the pixels of the sheet and combined with them by invertedOnto, so
// they can change without composing again.
TEST_F(ToolBoxTest, PreviewSwapsTheOutlineAndUseBorderAppliesAtOnce)
{
    TChild* child = project(2, 12, 12);
    child->RedrawSheet();
    // A copy taken before any outline exists, used as the base for both comparisons below.
    const mozek::Bitmap plain = child->Sheet;
    tb().IDRB_Preview->click();
    EXPECT_EQ(child->ViewMode, mozek::Preview);
    tb().IDED_Border->setText(QStringLiteral("3"));
    tb().IDPB_Set->click();
    mozek::Bitmap expected = plain;
    // A border of 3 in a 12 x 12 frame runs from 3 to 9. The second frame starts 12 further right,
    // which gives 15 to 21.
    expected.drawFocusRect({3, 3, 9, 9});
    expected.drawFocusRect({15, 3, 21, 9});
    EXPECT_TRUE(child->Outlines.invertedOnto(child->Sheet) == expected) << "the old outline is gone, the new one drawn";

    // No Set follows the click, yet the project must already have changed.
    tb().IDCH_UseBorder->click();
    EXPECT_FALSE(child->UseBorder);
    EXPECT_TRUE(tb().IDED_X->isEnabled());
    tb().IDRB_UnCropped->click();
    // Leaving Preview removes the outlines, so combining them with the sheet gives the plain
    // picture again.
    EXPECT_TRUE(child->Outlines.invertedOnto(child->Sheet) == plain);
}

// The dialog is accepted untouched, so it returns the area inside the border of 2: X and Y are 2,
// the width is 32 - 4 = 28 and the height 24 - 4 = 20. The border is switched off because the
// rectangle now describes the same area.
TEST_F(ToolBoxTest, OutlineOkWithoutDrawingTurnsTheBorderIntoARectangle)
{
    TChild* child = project(2, 32, 24);
    child->BorderWidth = 2;
    tb().UpdateData(false);
    script.dialogAnswers = {[](QDialog*) { return true; }};
    tb().IDPB_DrawRect->click();
    EXPECT_EQ(tb().IDED_X->text(), QStringLiteral("2"));
    EXPECT_EQ(tb().IDED_Y->text(), QStringLiteral("2"));
    EXPECT_EQ(tb().IDED_Width->text(), QStringLiteral("28"));
    EXPECT_EQ(tb().IDED_Height->text(), QStringLiteral("20"));
    EXPECT_FALSE(tb().IDCH_UseBorder->isChecked());
    EXPECT_FALSE(child->UseBorder);
    // The Rect holds left, top, right and bottom, so the right edge is 2 + 28 = 30 and the bottom
    // 2 + 20 = 22.
    EXPECT_EQ(child->GetCropRect(), (mozek::Rect{2, 2, 30, 22}));
    EXPECT_TRUE(child->Modified);

    // Cancelled, nothing changes.
    child->Modified = false;
    script.dialogAnswers = {[](QDialog* d) {
        // Clearing inside the dialog must stay there when it is cancelled. The cast relies on the
        // draw button running a TCropForm.
        static_cast<TCropForm*>(d)->IDPB_Clear->click();
        return false;
    }};
    tb().IDPB_DrawRect->click();
    EXPECT_EQ(child->CropWidth, 28);
    EXPECT_FALSE(child->Modified);
}

TEST_F(ToolBoxTest, TheToolboxIsBackInFrontOnceTheOutlineDialogCloses)
{
    project(2, 32, 24);
    MainForm->show();
    MainForm->IDTB_ToolboxClick();
    // Waits until the window is the active one and returns false if that does not happen in time,
    // since activation may arrive later as an event.
    const auto active = [](QWidget* w) { return QTest::qWaitFor([w] { return QApplication::activeWindow() == w; }); };
    if (!active(&tb()))
        GTEST_SKIP() << "the platform activates no windows";
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // Captures by value, because the function is kept in the script and runs later, inside the
        // click on the draw button.
        script.dialogAnswers = {[ok, active](QDialog* dialog) {
            auto* d = qobject_cast<TCropForm*>(dialog);
            d->show();
            d->activateWindow();
            EXPECT_TRUE(active(d));
            // A real click on OK or Cancel closes the dialog, so the result read below is the
            // dialog's own.
            QTest::mouseClick(ok ? d->BitBtn1 : d->BitBtn2, Qt::LeftButton);
            // What the window manager does as the dialog goes: the focus to
            // its parent, raised over the toolbox.
            MainForm->raise();
            MainForm->activateWindow();
            EXPECT_TRUE(active(MainForm));
            return d->result() == QDialog::Accepted;
        }};
        tb().IDPB_DrawRect->click();
        // An answer still in the queue would mean that the dialog did not run, and the last check
        // would prove nothing.
        ASSERT_TRUE(script.dialogAnswers.empty());
        EXPECT_TRUE(active(&tb()));
    }
}

// The setting is applied when the toolbox is opened from the main window; the popup entry then
// switches the same window flag by hand.
TEST_F(ToolBoxTest, StayOnTopFollowsTheSettingAndThePopup)
{
    newProject();
    AppSettings.ToolboxAlwaysOnTop = true;
    MainForm->IDTB_ToolboxClick();
    EXPECT_TRUE(tb().isVisible());
    EXPECT_TRUE(tb().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(tb().Stayontop->isChecked());
    tb().Stayontop->trigger();
    EXPECT_FALSE(tb().Stayontop->isChecked());
    EXPECT_FALSE(tb().windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a window when its flags change, so the toolbox has to be shown again after the
    // switch.
    EXPECT_TRUE(tb().isVisible());

    AppSettings.ToolboxAlwaysOnTop = false;
    tb().hide();
    MainForm->IDTB_ToolboxClick();
    EXPECT_FALSE(tb().windowFlags() & Qt::WindowStaysOnTopHint) << "without the setting it keeps its style";
    tb().IDPB_Close->click();
    EXPECT_FALSE(tb().isVisible());
}

// The toolbox must drop its pointer when the project closes, before the window is actually
// deleted.
TEST_F(ToolBoxTest, AClosedProjectIsLetGoAtOnce)
{
    TChild* a = project(1, 8, 8);
    TChild* b = project(1, 8, 8);
    EXPECT_EQ(tb().ActiveChild, b);
    b->parentWidget()->close();
    EXPECT_NE(tb().ActiveChild, b);
    // Deferred deletions are not carried out by processEvents here, so they are sent explicitly
    // before the state after deletion is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(tb().ActiveChild, a);
    a->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(tb().ActiveChild, nullptr);
    // With no project left, Set must report that and not use the old pointer.
    tb().IDPB_Set->click();
    ASSERT_FALSE(script.messages.empty());
    EXPECT_EQ(script.messages.back().text, QStringLiteral("Could not update data since there is no active child."));
}

TEST_F(ToolBoxTest, ClosingOneOfTwoWindowsKeepsTheToolboxForTheOther)
{
    TChild* a = project(1, 8, 8);
    // Set directly on the project, so the toolbox can show 3 only by reading the project again
    // once the other window has closed.
    a->NoInRow = 3;
    TChild* b = project(1, 8, 8);
    MainForm->IDTB_ToolboxClick();
    ASSERT_TRUE(tb().isVisible());
    b->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tb().isVisible());
    EXPECT_EQ(tb().ActiveChild, a);
    EXPECT_EQ(tb().IDED_NoInRow->text(), QStringLiteral("3"));
    // With the last window gone, so is the toolbox.
    a->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tb().isVisible());
}

// Here the check is reached through a real change of focus, where the table test above calls the
// exit handlers itself.
TEST_F(ToolBoxTest, LeavingAFieldForAnotherControlChecksIt)
{
    project(2, 32, 24);
    MainForm->IDTB_ToolboxClick();
    // Turns the border off, which enables the crop fields; a disabled field cannot take the focus.
    tb().IDCH_UseBorder->click();
    // Focus events need an active window, so the test is skipped where the toolbox cannot become
    // one.
    QApplication::setActiveWindow(&tb());
    if (QApplication::activeWindow() != &tb())
        GTEST_SKIP() << "the platform gives the toolbox no focus";
    tb().IDED_X->setFocus(Qt::MouseFocusReason);
    tb().IDED_X->setText(QStringLiteral("-7"));
    tb().IDED_Y->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(tb().IDED_X->text(), QStringLiteral("0"));
}
