/*
 * Drives the frame list of a project window as a user would, through buttons, keys, clicks and
 * right-button drags, and checks the outcome in the list control, the frame list, the composed
 * sheet and the main window. Each test starts from a string such as "aBcDE", one letter a frame
 * and lower case for selected, and reads the list back in the same notation. A frame's pixels
 * derive from its letter, so the order can be read off the sheet independently of the list.
 * Answers to dialogs and questions must be queued in the shared script before the action that asks
 * for them.
 */
#include "Childwin.h"
#include "Forms.h"
#include "FrameListModel.h"
#include "Main.h"
#include "NoDlg.h"
#include "TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

// Width and height of a test frame. sheetOrder also steps from cell to cell by it, so project must
// write its frames in this size for the samples to land on cell corners.
constexpr int kSide = 4;

// Frame pixels of their own for each one-character name.
uint32_t SeedOf(QChar name)
{
    // Upper-casing gives 'a' and 'A' the same seed, 65, so a frame's pixels do not depend on
    // whether its letter was written as selected. Digits pass unchanged: '0' gives 48.
    return name.toUpper().unicode();
}

} // namespace

// Holds the letter notation in both directions: project and select turn a string into frames and a
// selection, lines and sheetOrder turn the window back into strings that a test can compare.
class ListEditingTest : public AppTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first so that the setting below has the last word. With automatic
        // sorting on, a start such as "CaEbD" would be in order before a test touched it.
        AppTest::SetUp();
        AppSettings.AutomaticSort = false;
    }

    // A project of frames named after the letters of `lines`, in that order;
    // lower case letters are selected afterwards. Not modified.
    TChild* project(const QString& lines)
    {
        TChild* child = newProject();
        QStringList files;
        // Use a letter once per project: two frames of the same letter would share name and
        // pixels, and neither lines nor sheetOrder could tell them apart.
        for (QChar c : lines)
            files << writeFrame(QString(c.toUpper()) + QStringLiteral(".bmp"), kSide, kSide, SeedOf(c));
        // An empty string gives a window without frames, which the test of rotations relies on.
        if (!files.isEmpty())
            child->AddFrameFiles(files);
        select(child, lines);
        // Adding frames is a change in itself, so the flag is cleared before the main window is
        // refreshed. In the other order the status panel and Save could still show the state from
        // before the clearing.
        child->Modified = false;
        MainForm->UpdateMenuItems();
        return child;
    }

    // Selects as the user does, in the list control: the lines given in lower case.
    static void select(TChild* child, const QString& lines)
    {
        // One range per line lets lines that are not neighbours be selected together: "aBCDe"
        // selects rows 0 and 4 and nothing between.
        QItemSelection selection;
        for (int row = 0; row < lines.size(); ++row)
            if (lines[row].isLower())
                selection.select(index(child, row), index(child, row));
        // ClearAndSelect drops the former selection, so a string in capitals throughout leaves
        // nothing selected. Going through the selection model leaves it to the window to pass the
        // change on to its frame list, which lines then checks.
        child->IDLB_Bitmaps->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

    static QModelIndex index(TChild* child, int row) { return child->IDLB_Bitmaps->model()->index(row, 0); }

    // The lines as the list control shows them: a frame's name, in lower case when
    // the line is selected, "_" for the drag's marker. The frame list must agree.
    static QString lines(TChild* child)
    {
        // Two strings are built side by side, one from what the control shows and one from the
        // frame list behind it, so that a selection or order that reached only one of them is
        // noticed.
        QString shown, kept;
        const QAbstractItemModel* model = child->IDLB_Bitmaps->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString name = index(child, row).data().toString();
            const bool selected = child->IDLB_Bitmaps->selectionModel()->isSelected(index(child, row));
            shown += name.isEmpty() ? QStringLiteral("_") : selected ? name.toLower() : name;
            // The marker's line has no frame, so the null case stands for "_", matching the empty
            // name on the control's side.
            const mozek::TXBitmap* frame = child->Frames.LineFrame(row);
            const QString keptName = frame ? QString::fromStdString(frame->Name) : QStringLiteral("_");
            kept += child->Frames.LineSelected(row) ? keptName.toLower() : keptName;
        }
        EXPECT_EQ(shown, kept) << "the list control shows the frame list";
        // Compared with the number of frames and not of rows, because during a drag the marker
        // adds a row but no frame.
        EXPECT_EQ(child->FrameCount, int(child->Frames.size()));
        return shown;
    }

    // The frames in the order the sheet shows them, by name.
    static QString sheetOrder(TChild* child)
    {
        QString order;
        for (int i = 0; i < child->FrameCount; ++i) {
            // Samples the top left pixel of each cell, counting row by row. With three frames per
            // row, frame 4 is in column 1 of row 1, so pixel (4, 4) is read.
            const uint32_t p = child->Sheet.pixel((i % child->NoInRow) * kSide, (i / child->NoInRow) * kSide);
            // Stays '?' when no letter or digit has this pixel, as on a sheet that was filled with
            // one colour and not composed again.
            QChar found = QLatin1Char('?');
            for (QChar c : QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
                if (framePixels(kSide, kSide, SeedOf(c)).pixel(0, 0) == p)
                    found = c;
            order += found;
        }
        return order;
    }

    // The point is in the viewport's coordinates, so mouse events made with it must be sent to the
    // viewport and not to the list view itself.
    static QPoint lineCenter(TChild* child, int row)
    {
        return child->IDLB_Bitmaps->visualRect(index(child, row)).center();
    }

    // Looks the action up by its object name, which lets a table of cases name buttons as text. A
    // name that is not found gives null, and the callers use the result unchecked.
    static QAction* button(TChild* child, const char* name)
    {
        return child->findChild<QAction*>(QLatin1String(name));
    }

    // Reads the panel's text and not the project's flag, so a change that sets the flag without
    // refreshing the main window fails the test.
    static bool shownModified() { return MainForm->StatusPanels[0]->text() == QStringLiteral("Modified"); }
};

TEST_F(ListEditingTest, ButtonsReorderTheListAndTheSheetAndMarkTheProjectModified)
{
    const struct {
        const char* button;
        const char* start;
        // Letter case carries the expected selection. Rotating "aBcDE" back gives "BcDEA": C stays
        // selected, while A loses its selection on moving to the end. Reversing leaves just the
        // new first line selected, and sorting leaves none.
        const char* after;
    } cases[] = {
        {"IDTB_Sort", "CaEbD", "ABCDE"},       {"IDTB_Sort", "aBCDE", "ABCDE"},
        {"IDTB_Reverse", "AbCDe", "eDCBA"},    {"IDTB_BackOne", "aBcDE", "BcDEA"},
        {"IDTB_ForwardOne", "aBCDe", "EaBCD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " on " << c.start);
        TChild* child = project(QLatin1String(c.start));
        // Letter case is ignored because selection is not part of the project. Sorting "aBCDE"
        // deselects A but moves nothing, so the project must stay unmodified.
        const bool changes = QString::fromLatin1(c.start).toUpper() != QString::fromLatin1(c.after).toUpper();
        button(child, c.button)->trigger();
        EXPECT_EQ(lines(child), QLatin1String(c.after));
        EXPECT_EQ(sheetOrder(child), QString::fromLatin1(c.after).toUpper());
        EXPECT_EQ(child->Modified, changes);
        EXPECT_EQ(shownModified(), changes) << "the main window follows";
        EXPECT_EQ(MainForm->IDMB_Save->isEnabled(), changes);
        // The expected string differs from its capitals exactly when some line is still selected,
        // which is when Delete must be enabled.
        EXPECT_EQ(child->IDTB_Delete->isEnabled(), QString::fromLatin1(c.after) != QString::fromLatin1(c.after).toUpper());
    }
}

TEST_F(ListEditingTest, BackXAndForwardXAskForTheSteps)
{
    const struct {
        bool back;
        bool ok;
        const char* text;
        // Steps wrap at the number of frames: 7 on five frames moves by 2, and 5 is a full turn
        // that changes nothing. A negative number moves nothing, while a leading blank and plus
        // sign are accepted.
        const char* after;
        const char* message;
    } cases[] = {
        {true, true, "2", "CDEAB", nullptr},   {true, true, "7", "CDEAB", nullptr},
        {true, true, "5", "ABCDE", nullptr},   {true, true, "-3", "ABCDE", nullptr},
        {false, true, "7", "DEABC", nullptr},  {false, true, " +1", "EABCD", nullptr},
        {true, false, "3", "ABCDE", nullptr},  {true, true, "abc", "ABCDE", "'abc' is not a valid integer value."},
        {false, true, "", "ABCDE", "'' is not a valid integer value."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.back ? "back " : "forward ") << '"' << c.text << '"');
        TChild* child = project(QStringLiteral("ABCDE"));
        child->Sheet.fill(0);
        script.messages.clear();
        QString title, offered;
        // Runs while the trigger below is still executing, so the locals captured by reference are
        // alive and filled in by the time they are checked.
        script.dialogAnswers = {[&](QDialog* dialog) {
            auto* form = qobject_cast<TNoForm*>(dialog);
            EXPECT_EQ(form, NoForm);
            title = dialog->windowTitle();
            // Read before the case's own text goes in. The check for "2" in each case also shows
            // that the text typed in the previous case is not offered again.
            offered = form->IDED_NoSteps->text();
            form->IDED_NoSteps->setText(QLatin1String(c.text));
            return c.ok;
        }};
        (c.back ? child->IDTB_BackX : child->IDTB_ForwardX)->trigger();
        EXPECT_EQ(title, c.back ? QStringLiteral("Back...") : QStringLiteral("Forward..."));
        EXPECT_EQ(offered, QStringLiteral("2"));
        EXPECT_EQ(lines(child), QLatin1String(c.after));
        const bool changes = QLatin1String(c.after) != QLatin1String("ABCDE");
        EXPECT_EQ(child->Modified, changes);
        EXPECT_EQ(shownModified(), changes);
        // The sheet is composed again unless the dialog was cancelled, also for a bad number.
        EXPECT_EQ(sheetOrder(child), c.ok ? QString::fromLatin1(c.after) : QStringLiteral("?????"));
        EXPECT_EQ(script.messageTexts(), c.message ? QStringList{QLatin1String(c.message)} : QStringList());
        if (c.message) {
            EXPECT_EQ(script.messages[0].title, AppTitle);
        }
    }
}

TEST_F(ListEditingTest, RotationsDoNothingOnNoneOrOneFrame)
{
    // The handlers are called directly, so the rule is tested in them and does not rest on the
    // buttons being disabled.
    const std::vector<std::pair<const char*, std::function<void(TChild*)>>> rotations = {
        {"back one", [](TChild* c) { c->IDTB_BackOneClick(); }},
        {"forward one", [](TChild* c) { c->IDTB_ForwardOneClick(); }},
        {"back X", [](TChild* c) { c->IDTB_BackXClick(); }},
        {"forward X", [](TChild* c) { c->IDTB_ForwardXClick(); }},
    };
    for (const QString& start : {QString(), QStringLiteral("a")}) {
        for (const auto& [name, rotate] : rotations) {
            SCOPED_TRACE(testing::Message() << name << " on \"" << start.toStdString() << '"');
            TChild* child = project(start);
            // A recognisable colour that composing the sheet would overwrite; finding it again
            // afterwards proves that nothing was redrawn.
            child->Sheet.fill(0x12345678u);
            rotate(child);
            // Back X and forward X must give up before asking for the steps, as no number could
            // make a difference.
            EXPECT_TRUE(script.dialogsRun.empty());
            EXPECT_EQ(lines(child), start);
            EXPECT_FALSE(child->Modified);
            // Without frames the sheet may have no pixels at all, and then there is none to read.
            if (!child->Sheet.empty()) {
                EXPECT_EQ(child->Sheet.pixel(0, 0), 0x12345678u) << "not even redrawn";
            }
        }
    }
}

TEST_F(ListEditingTest, ReverseWithEveryLineSelectedKeepsOnlyTheNewFirstSelected)
{
    TChild* child = project(QStringLiteral("abcd"));
    child->IDTB_Reverse->trigger();
    EXPECT_EQ(lines(child), QStringLiteral("dCBA"));
    EXPECT_TRUE(child->IDTB_ClearSelection->isEnabled());

    child->IDTB_ClearSelection->trigger();
    EXPECT_EQ(lines(child), QStringLiteral("DCBA"));
    EXPECT_FALSE(child->IDTB_ClearSelection->isEnabled());
    EXPECT_FALSE(child->IDTB_Delete->isEnabled());
    child->Modified = false;
    child->IDTB_ClearSelection->trigger();
    EXPECT_FALSE(child->Modified) << "clearing the selection changes no frame";
}

TEST_F(ListEditingTest, SortEndsAutomaticSortingForTheWindow)
{
    // Set before the window is created, in place of the false from SetUp, so that "CAB" is sorted
    // as its frames are added.
    AppSettings.AutomaticSort = true;
    TChild* child = project(QStringLiteral("CAB"));
    ASSERT_EQ(lines(child), QStringLiteral("ABC"));
    child->IDTB_BackOne->trigger();
    EXPECT_EQ(lines(child), QStringLiteral("BCA"));
    child->IDTB_Sort->trigger();
    EXPECT_EQ(lines(child), QStringLiteral("ABC"));
    // '0' sorts before 'A', so automatic sorting would give "0ABC". Finding it last shows that
    // pressing Sort ended the sorting and new frames are appended.
    child->AddFrameFiles({writeFrame(QStringLiteral("0.bmp"), kSide, kSide, SeedOf(QLatin1Char('0')))});
    EXPECT_EQ(lines(child), QStringLiteral("ABC0"));
    EXPECT_EQ(sheetOrder(child), QStringLiteral("ABC0"));

    // Other windows keep their sorting.
    TChild* other = project(QStringLiteral("BA"));
    EXPECT_EQ(lines(other), QStringLiteral("AB"));
}

TEST_F(ListEditingTest, TheDeleteKeyAlwaysAsksTheButtonOnlyWhenSetTo)
{
    TChild* child = project(QStringLiteral("ABCDE"));
    QTest::keyClick(child->IDLB_Bitmaps, Qt::Key_Delete);
    EXPECT_TRUE(script.confirmTexts.isEmpty()) << "nothing selected, nothing asked";
    EXPECT_EQ(lines(child), QStringLiteral("ABCDE"));

    AppSettings.ConfirmOnDelete = false;
    select(child, QStringLiteral("aBCDE"));
    EXPECT_TRUE(child->IDTB_Delete->isEnabled());
    child->IDTB_Delete->trigger();
    EXPECT_TRUE(script.confirmTexts.isEmpty());
    EXPECT_EQ(lines(child), QStringLiteral("BCDE"));
    EXPECT_EQ(sheetOrder(child), QStringLiteral("BCDE"));
    EXPECT_TRUE(child->Modified);
    EXPECT_TRUE(shownModified());
    EXPECT_EQ(MainForm->StatusPanels[2]->text(), QStringLiteral("Nr of bitmaps: 4"));
    EXPECT_FALSE(child->IDTB_Delete->isEnabled());

    // The key asks all the same, whatever the modifiers; only Yes deletes.
    child->Modified = false;
    select(child, QStringLiteral("BcDE"));
    // Used up in order: No for the plain key, Cancel with Shift, Yes with Ctrl and Alt. The list
    // may change only after the third.
    script.confirmAnswers = {Prompts::No, Prompts::Cancel, Prompts::Yes};
    QTest::keyClick(child->IDLB_Bitmaps, Qt::Key_Delete);
    QTest::keyClick(child->IDLB_Bitmaps, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(lines(child), QStringLiteral("BcDE"));
    EXPECT_FALSE(child->Modified);
    QTest::keyClick(child->IDLB_Bitmaps, Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(lines(child), QStringLiteral("BDE"));
    EXPECT_TRUE(child->Modified);
    // Three questions for three key presses, although the setting is off. The wording also differs
    // from the button's question further down, so the two paths can be told apart.
    EXPECT_EQ(script.confirmTexts, QStringList(3, QStringLiteral("Are you sure?")));

    AppSettings.ConfirmOnDelete = true;
    script.confirmTexts.clear();
    select(child, QStringLiteral("bde"));
    script.confirmAnswers = {Prompts::No, Prompts::Yes};
    child->IDTB_Delete->trigger();
    EXPECT_EQ(lines(child), QStringLiteral("bde"));
    child->IDTB_Delete->trigger();
    EXPECT_EQ(lines(child), QString());
    EXPECT_EQ(script.confirmTexts, QStringList(2, QStringLiteral("Are you sure you want to delete?")));
    EXPECT_EQ(child->FrameCount, 0);
    // With its last frame gone the project still has a sheet to show, blank and white, rather than
    // the old picture.
    EXPECT_EQ(child->Sheet.pixel(0, 0), mozek::White);
    EXPECT_FALSE(child->IDTB_Sort->isEnabled());
    EXPECT_FALSE(MainForm->IDTB_Animate->isEnabled());
}

TEST_F(ListEditingTest, DeletingHoldsTheAnimationTimerStillAndRestoresIt)
{
    AppSettings.ConfirmOnDelete = false;
    // Both states are tried because the deletion must restore the timer as it was: always starting
    // it afterwards would pass the first round and fail the second.
    for (bool running : {true, false}) {
        SCOPED_TRACE(running);
        TChild* child = project(QStringLiteral("aBC"));
        child->Animate(running);
        // Starts as true so that the check below also fails if the model is never reset and the
        // probe never runs.
        bool activeDuring = true;
        // The reset happens inside the deletion, which makes it a point at which to see whether
        // the timer is held still while the frames change.
        QObject::connect(child->ListModel, &QAbstractItemModel::modelReset,
                         [&] { activeDuring = child->AnimationTimer->isActive(); });
        child->IDTB_Delete->trigger();
        EXPECT_EQ(lines(child), QStringLiteral("BC"));
        EXPECT_FALSE(activeDuring);
        EXPECT_EQ(child->AnimationTimer->isActive(), running);
        child->Animate(false);
    }
}

TEST_F(ListEditingTest, RightButtonDragsMoveTheSelectedFrames)
{
    const struct {
        const char* name;
        const char* start;
        int press;
        std::vector<int> over; // lines under the pointer, in turn
        const char* during;
        int release; // -1: below the last line
        const char* after;
    } cases[] = {
        {"B down onto D", "ABCDE", 1, {2, 4}, "AbCD_E", 4, "ACDbE"},
        {"D up onto the marker above B", "ABCDE", 3, {2, 1}, "A_BCdE", 1, "AdBCE"},
        {"B and D below the last line", "AbCdE", 1, {}, "AbCdE", -1, "ACEbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TChild* child = project(QLatin1String(c.start));
        QWidget* viewport = child->IDLB_Bitmaps->viewport();
        QTest::mousePress(viewport, Qt::RightButton, {}, lineCenter(child, c.press));
        EXPECT_TRUE(child->Dragging);
        EXPECT_EQ(viewport->cursor().shape(), Qt::DragMoveCursor);
        // The position is worked out anew for each move because the marker takes a line of its
        // own. In the first case row 4 is E at the start, but D once the marker stands above it.
        for (int row : c.over)
            QTest::mouseMove(viewport, lineCenter(child, row));
        EXPECT_EQ(lines(child), QLatin1String(c.during));
        // Thirty pixels under the middle of the last line is past the end of the list, where a
        // drop puts the selected frames last, in their order: "AbCdE" becomes "ACEbd".
        const QPoint releaseAt = c.release >= 0 ? lineCenter(child, c.release)
                                                : lineCenter(child, child->Frames.LineCount() - 1) + QPoint(0, 30);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, releaseAt);
        EXPECT_EQ(lines(child), QLatin1String(c.after));
        EXPECT_EQ(sheetOrder(child), QString::fromLatin1(c.after).toUpper());
        EXPECT_FALSE(child->Dragging);
        // -1 means that no marker is left; one that stayed would show up as an extra line in the
        // list.
        EXPECT_EQ(child->Frames.DropMarker(), -1);
        EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);
        EXPECT_TRUE(child->Modified);
        EXPECT_TRUE(shownModified());
    }
}

TEST_F(ListEditingTest, ARightPressSelectsOnlyAnUnselectedLineAndNeverWhileAnimating)
{
    TChild* child = project(QStringLiteral("ABcDE"));
    QWidget* viewport = child->IDLB_Bitmaps->viewport();

    QTest::mousePress(viewport, Qt::RightButton, {}, lineCenter(child, 2));
    EXPECT_EQ(lines(child), QStringLiteral("ABcDE")) << "a selected line keeps the selection";
    QTest::mouseRelease(viewport, Qt::RightButton, {}, lineCenter(child, 2));
    EXPECT_EQ(lines(child), QStringLiteral("ABcDE"));
    EXPECT_FALSE(child->Modified) << "dropped where it stood";

    QTest::mousePress(viewport, Qt::RightButton, {}, lineCenter(child, 3));
    // Pressing on the unselected D replaces the selection instead of adding to it, so C is no
    // longer selected.
    EXPECT_EQ(lines(child), QStringLiteral("ABCdE"));
    QTest::mouseRelease(viewport, Qt::RightButton, {}, lineCenter(child, 3));
    EXPECT_FALSE(child->Modified);

    // Below the last line there is nothing to drag.
    QTest::mousePress(viewport, Qt::RightButton, {}, lineCenter(child, 4) + QPoint(0, 30));
    EXPECT_FALSE(child->Dragging);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, lineCenter(child, 4) + QPoint(0, 30));
    EXPECT_EQ(lines(child), QStringLiteral("ABCdE"));

    // Sets the flag by hand rather than through Animate, so that a press is refused because of the
    // flag alone.
    child->Animating = true;
    QTest::mousePress(viewport, Qt::RightButton, {}, lineCenter(child, 1));
    EXPECT_FALSE(child->Dragging);
    QTest::mouseMove(viewport, lineCenter(child, 4));
    QTest::mouseRelease(viewport, Qt::RightButton, {}, lineCenter(child, 4));
    child->Animating = false;
    EXPECT_EQ(lines(child), QStringLiteral("ABCdE"));
    EXPECT_FALSE(child->Modified);
}

TEST_F(ListEditingTest, ClicksInTheListSelectFramesAndEnableTheButtons)
{
    TChild* child = project(QStringLiteral("ABCDE"));
    QWidget* viewport = child->IDLB_Bitmaps->viewport();
    EXPECT_FALSE(child->IDTB_Delete->isEnabled());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, lineCenter(child, 1));
    EXPECT_EQ(lines(child), QStringLiteral("AbCDE"));
    EXPECT_TRUE(child->IDTB_Delete->isEnabled());
    EXPECT_TRUE(child->IDTB_ClearSelection->isEnabled());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, lineCenter(child, 3));
    EXPECT_EQ(lines(child), QStringLiteral("AbCdE"));
    // Shift extends from D, the line last clicked, to E. B keeps its selection because the Ctrl
    // click had begun a new range.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, lineCenter(child, 4));
    EXPECT_EQ(lines(child), QStringLiteral("AbCde"));
    EXPECT_FALSE(child->Modified);
}

TEST_F(ListEditingTest, SortKeepsTheScrollPosition)
{
    TChild* child = newProject();
    QStringList files;
    // Added from f59 down to f00, so sorting has to move the frames. Numbers are padded to two
    // digits, which makes the order of the names that of the numbers.
    for (int i = 59; i >= 0; --i)
        files << writeFrame(QStringLiteral("f%1.bmp").arg(i, 2, 10, QLatin1Char('0')), 2, 2, uint32_t(i));
    child->AddFrameFiles(files);
    // Lets the list lay out its lines first; until then the scroll bar may not have its full
    // range.
    QCoreApplication::processEvents();
    QScrollBar* bar = child->IDLB_Bitmaps->verticalScrollBar();
    // With a smaller range the bar would cut 20 down to its maximum, and the comparison at the end
    // would say nothing about sorting.
    ASSERT_GT(bar->maximum(), 20);
    bar->setValue(20);
    child->IDTB_Sort->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(ListNames(child).first(), QStringLiteral("f00"));
    EXPECT_EQ(bar->value(), 20);
}

TEST_F(ListEditingTest, TheStepsDialogSelectsItsTextAndAnswersEnterAndEscape)
{
    const struct {
        std::function<void()> act;
        QDialog::DialogCode result;
    } cases[] = {
        {[] { QTest::keyClick(NoForm->IDED_NoSteps, Qt::Key_Return); }, QDialog::Accepted},
        {[] { QTest::keyClick(NoForm->IDED_NoSteps, Qt::Key_Escape); }, QDialog::Rejected},
        {[] { NoForm->close(); }, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        NoForm->IDED_NoSteps->setText(QStringLiteral("2"));
        // open returns at once, unlike exec, so the test itself can send the keys while the dialog
        // is showing.
        NoForm->open();
        EXPECT_EQ(NoForm->IDED_NoSteps->selectedText(), QStringLiteral("2"));
        // Neither Accepted nor Rejected, and set after opening because open resets the result to
        // 0, which is Rejected. Otherwise the cases for Escape and closing could pass without the
        // dialog having answered.
        NoForm->setResult(-1);
        c.act();
        EXPECT_FALSE(NoForm->isVisible());
        EXPECT_EQ(NoForm->result(), c.result);
    }
}

// Reordering and deleting are changes the project keeps only when saved, so the
// window asks before it closes.
TEST_F(ListEditingTest, ReorderedFramesAreOfferedForSavingAndSavedInTheirNewOrder)
{
    TChild* child = project(QStringLiteral("ABCd"));
    const QString file = path(QStringLiteral("walk.mzk"));
    child->WriteProject(file.toStdString());
    AppSettings.ConfirmOnDelete = false;
    // The file already holds ABCD. Deleting D and reversing the rest gives CBA in the window only,
    // so this order can reach the file just through the Yes below.
    child->IDTB_Delete->trigger();
    child->IDTB_Reverse->trigger();
    EXPECT_TRUE(MainForm->IDMB_Save->isEnabled());

    script.confirmAnswers = {Prompts::Yes};
    // Becomes null when the window is destroyed, so it can be checked after the deletion, when a
    // plain pointer would dangle.
    QPointer<TChild> watch = child;
    child->parentWidget()->close();
    // A window that is deleted later goes only when its posted event is delivered, so that is
    // forced here before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watch);
    EXPECT_EQ(script.confirmTexts, QStringList{QStringLiteral("Do you want to save changes to walk?")});

    script.openAnswers = {{file}};
    // Reads the project back from disk into a new window, so the order seen below can only come
    // from what was saved.
    MainForm->IDMB_OpenClick();
    ASSERT_TRUE(MainForm->CurrentChild);
    EXPECT_EQ(lines(MainForm->CurrentChild), QStringLiteral("CBA"));
    EXPECT_EQ(sheetOrder(MainForm->CurrentChild), QStringLiteral("CBA"));
}
