/*
 * Tests frame playback in a project window: the Animate button, the frames that ticks show, and
 * what selecting, deleting, adding, exporting and toolbox changes do while it runs. Most checks
 * call the timer's handler by hand, so the expected sequences do not hang on real time; one test
 * lets the timer tick by itself. Playback is judged from outside, by comparing the window's sheet
 * bitmap with generated pictures. That works because the sheet is a canvas of one frame while
 * playing and holds the whole strip of frames again once stopped.
 */
#include "Childwin.h"
#include "Forms.h"
#include "FrameListModel.h"
#include "image/BmpCodec.h"
#include "Main.h"
#include "SheetView.h"
#include "TestSupport.h"
#include "UToolBox.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <vector>

namespace {
// With several frames in a row the whole sheet is a multiple of kW wide, so a width of exactly kW
// tells the canvas from the sheet.
constexpr int kW = 8, kH = 6;

void Activate(TChild* child)
{
    // The MDI area knows the QMdiSubWindow around the child, not the child itself, hence the
    // parent.
    MainForm->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(child->parentWidget()));
}

// Selects lines as the user does, in the list control.
void Select(TChild* child, std::initializer_list<int> rows)
{
    // The rows are gathered first and sent in one call. With ClearAndSelect, a call per row would
    // leave just the last one selected.
    QItemSelection selection;
    for (int row : rows) {
        const QModelIndex index = child->IDLB_Bitmaps->model()->index(row, 0);
        selection.select(index, index);
    }
    child->IDLB_Bitmaps->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

bool AllWhite(const mozek::Bitmap& b)
{
    // A bitmap without pixels passes too, so the size needs a check of its own where it matters.
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, y) != mozek::White)
                return false;
    return true;
}
} // namespace

class PlaybackTest : public AppTest {
protected:
    // The frame the canvas shows, 1-based as `project` numbers them; 0 for none.
    static int shown(TChild* child)
    {
        // The width test keeps a whole sheet from matching. A blank or partly drawn canvas gives
        // 0, and so does a picture numbered above FrameCount, which can remain after a deletion.
        for (int i = 1; i <= child->FrameCount; ++i)
            if (child->Sheet.width() == kW && child->Sheet == framePixels(kW, kH, uint32_t(i)))
                return i;
        return 0;
    }

    // The frames shown by `ticks` ticks of the window's timer, run by hand.
    static std::vector<int> play(TChild* child, int ticks)
    {
        std::vector<int> frames;
        for (int i = 0; i < ticks; ++i) {
            // The picture is read after the tick, so entry i is what tick i + 1 left on the
            // canvas.
            child->AnimationTimerTimer();
            frames.push_back(shown(child));
        }
        return frames;
    }
};

TEST_F(PlaybackTest, TheAnimateButtonPlaysAndStopsTheCurrentProject)
{
    TChild* first = project(3, kW, kH);
    MainForm->UpdateMenuItems();
    EXPECT_TRUE(MainForm->IDTB_Animate->isEnabled());
    EXPECT_FALSE(MainForm->IDTB_Animate->isChecked());

    MainForm->IDTB_Animate->trigger();
    EXPECT_TRUE(first->Animating);
    EXPECT_TRUE(MainForm->IDTB_Animate->isChecked());
    EXPECT_TRUE(first->AnimationTimer->isActive());
    EXPECT_EQ(first->AnimationTimer->interval(), 25);
    EXPECT_EQ(first->Sheet.width(), kW);
    EXPECT_EQ(first->Sheet.height(), kH);
    // Starting leaves a blank canvas; the first frame comes with the first tick.
    EXPECT_TRUE(AllWhite(first->Sheet));
    EXPECT_EQ(first->Image->size(), QSize(kW, kH));

    // Another window leaves the pressed look as it was; the click acts on that window.
    TChild* second = project(2, kW, kH);
    MainForm->UpdateMenuItems();
    EXPECT_TRUE(MainForm->IDTB_Animate->isChecked());
    MainForm->IDTB_Animate->trigger();
    EXPECT_TRUE(second->Animating);
    // The look was pressed before this click and stays pressed, because it follows the state of
    // the window acted on and is not simply flipped.
    EXPECT_TRUE(MainForm->IDTB_Animate->isChecked());

    // The first window has been playing all along, so this click stops it and leaves the second
    // alone.
    Activate(first);
    MainForm->IDTB_Animate->trigger();
    EXPECT_FALSE(first->Animating);
    EXPECT_FALSE(MainForm->IDTB_Animate->isChecked());
    EXPECT_FALSE(first->AnimationTimer->isActive());
    // Stopping brings back the three frames side by side, 3 * 8 = 24 pixels wide.
    EXPECT_EQ(first->Sheet.width(), 3 * kW);
    EXPECT_EQ(first->Image->size(), QSize(3 * kW, kH));
    EXPECT_TRUE(second->Animating) << "each window plays on its own";

    // Only its own click sets the look: a start from elsewhere leaves it.
    first->Animate(true);
    MainForm->UpdateMenuItems();
    EXPECT_FALSE(MainForm->IDTB_Animate->isChecked());
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(PlaybackTest, TicksLeaveOutTheSelectedFramesUnlessTheFullSequenceIsSet)
{
    TChild* child = project(5, kW, kH);
    // Rows count from 0 and frames from 1: rows 1 and 3 are frames 2 and 4, which leaves 1, 3, 5.
    Select(child, {1, 3});
    MainForm->IDTB_Animate->trigger();
    EXPECT_EQ(play(child, 6), (std::vector<int>{1, 3, 5, 1, 3, 5}));

    AppSettings.AnimateFullSequence = true;
    // The two clicks stop and restart playback, so the sequence begins at frame 1 again; the sixth
    // tick wraps around after frame 5.
    MainForm->IDTB_Animate->trigger();
    MainForm->IDTB_Animate->trigger();
    EXPECT_EQ(play(child, 6), (std::vector<int>{1, 2, 3, 4, 5, 1}));

    // Every frame selected: the image keeps what it showed.
    AppSettings.AnimateFullSequence = false;
    Select(child, {0, 1, 2, 3, 4});
    // The last tick above showed frame 1, so both of these still find it.
    EXPECT_EQ(play(child, 2), (std::vector<int>{1, 1}));
}

TEST_F(PlaybackTest, TheTimerTicksByItself)
{
    TChild* child = project(3, kW, kH);
    child->SetInterval(1);
    MainForm->IDTB_Animate->trigger();
    // The timer can fire only while events are processed. The limit of ten seconds turns a timer
    // that does not tick into a failed check instead of an endless loop.
    QDeadlineTimer deadline(10000);
    while (child->AnimationIndex < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GE(child->AnimationIndex, 2);
    EXPECT_NE(shown(child), 0);
}

TEST_F(PlaybackTest, DeletingDownToOneFrameStopsPlaybackAndReleasesTheButton)
{
    AppSettings.ConfirmOnDelete = false;
    TChild* child = project(4, kW, kH);
    MainForm->IDTB_Animate->trigger();
    // Three ticks show frames 1 to 3, further than the two frames that the deletion leaves.
    play(child, 3);

    // Two frames left, the index past them: playback goes on from the first.
    Select(child, {2, 3});
    child->IDTB_Delete->trigger();
    EXPECT_TRUE(child->Animating);
    EXPECT_TRUE(child->AnimationTimer->isActive());
    EXPECT_TRUE(MainForm->IDTB_Animate->isChecked());
    EXPECT_EQ(play(child, 3), (std::vector<int>{1, 2, 1}));

    Select(child, {0});
    child->IDTB_Delete->trigger();
    EXPECT_FALSE(child->Animating);
    EXPECT_FALSE(child->AnimationTimer->isActive());
    EXPECT_FALSE(MainForm->IDTB_Animate->isChecked());
    EXPECT_FALSE(MainForm->IDTB_Animate->isEnabled());
    // The frame left is number 2. The shown helper would give 0 here, as it tries numbers up to
    // FrameCount, now 1, so the sheet is compared directly.
    EXPECT_EQ(child->Sheet, framePixels(kW, kH, 2)) << "the whole sheet shows again";
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(PlaybackTest, ToolboxChangesActAtOnceDuringPlayback)
{
    TChild* child = project(3, 12, 10);
    MainForm->IDTB_Animate->trigger();
    child->AnimationTimerTimer();
    // The canvas must hold a picture first, or the later checks for white would say nothing about
    // clearing.
    ASSERT_FALSE(AllWhite(child->Sheet));

    ToolBox->IDED_Interval->setText(QStringLiteral("80"));
    QTest::keyClick(ToolBox->IDED_Interval, Qt::Key_Return);
    EXPECT_EQ(child->AnimationTimer->interval(), 80);
    EXPECT_TRUE(child->AnimationTimer->isActive());

    // In the Cropped view a step of the border applies at once and clears the
    // canvas; the next tick shows only the crop part, at its place.
    ToolBox->IDRB_Cropped->click();
    ASSERT_EQ(child->ViewMode, mozek::Cropped);
    child->AnimationTimerTimer();
    ASSERT_FALSE(AllWhite(child->Sheet));
    ToolBox->IDSB_Border->UpButton->click();
    EXPECT_EQ(child->BorderWidth, 1);
    EXPECT_TRUE(AllWhite(child->Sheet));
    EXPECT_EQ(child->Sheet.width(), 12);
    // AnimationIndex counts from 0 and names the frame the next tick draws, while the pictures
    // count from 1. It is read before that tick moves it on.
    const mozek::Bitmap frame = framePixels(12, 10, uint32_t(child->AnimationIndex + 1));
    child->AnimationTimerTimer();
    // A border of 1 in a 12 x 10 frame leaves x from 1 to 10 and y from 1 to 8. The first two
    // points lie outside that part, the other two are its opposite corners.
    EXPECT_EQ(child->Sheet.pixel(0, 0), mozek::White);
    EXPECT_EQ(child->Sheet.pixel(11, 9), mozek::White);
    EXPECT_EQ(child->Sheet.pixel(1, 1), frame.pixel(1, 1));
    EXPECT_EQ(child->Sheet.pixel(10, 8), frame.pixel(10, 8));
}

TEST_F(PlaybackTest, ExportDuringPlaybackWritesTheWholeSheet)
{
    TChild* child = project(3, kW, kH);
    child->BorderWidth = 1;
    script.saveAnswers = {path(QStringLiteral("still.bmp")), path(QStringLiteral("playing.bmp"))};
    // Exported while stopped, as the reference for the export made during playback.
    MainForm->IDMB_ExportClick();

    MainForm->IDTB_Animate->trigger();
    play(child, 2);
    MainForm->IDMB_ExportClick();
    EXPECT_EQ(FileBytes(path(QStringLiteral("playing.bmp"))), FileBytes(path(QStringLiteral("still.bmp"))));
    // The border goes from both sides of a frame: 8 - 2 = 6 pixels, and three frames make 18.
    EXPECT_EQ(mozek::ReadBmpFile(path(QStringLiteral("playing.bmp")).toStdString()).width(), 3 * (kW - 2));
    EXPECT_TRUE(child->Animating);
    EXPECT_TRUE(child->AnimationTimer->isActive());
    EXPECT_EQ(child->Sheet.width(), kW);
    // Two ticks came before the export, so frame 3 is next: exporting did not move the position.
    EXPECT_EQ(play(child, 1), (std::vector<int>{3}));
}

TEST_F(PlaybackTest, AddingFramesHoldsTheTimerStill)
{
    TChild* child = project(2, kW, kH);
    MainForm->IDTB_Animate->trigger();
    // Turns false when a row is inserted with the timer stopped. Starting from true, it also shows
    // that the signal came at all.
    bool activeDuring = true;
    QObject::connect(child->ListModel, &QAbstractItemModel::rowsInserted,
                     [&] { activeDuring = activeDuring && child->AnimationTimer->isActive(); });
    // The new picture has number 3, so the shown helper knows it as the third frame.
    child->AddFrameFiles({writeFrame(QStringLiteral("x.bmp"), kW, kH, 3)});
    EXPECT_FALSE(activeDuring);
    EXPECT_TRUE(child->AnimationTimer->isActive());
    EXPECT_EQ(child->Sheet.width(), kW) << "still the canvas";
    EXPECT_EQ(play(child, 3), (std::vector<int>{1, 2, 3}));
}
