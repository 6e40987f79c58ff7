#include "CoreFixtures.h"
#include "image/BmpCodec.h"
#include "platform/FileIO.h"
#include "project/Project.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace mozek;

namespace {

// A project whose timer is driven by hand: the test calls AnimationStep for a tick
// and reads what the window's timer would have been told.
class AnimDoc : public TestDoc {
public:
    bool timerOn = false;
    int32_t period = 0;
    int periodSets = 0;
    int ranOut = 0;
    std::vector<bool> timerLog;

    // The frames shown by `ticks` ticks, as 1-based frame numbers; 0 for a blank canvas.
    std::vector<int> play(int ticks, bool fullSequence = false)
    {
        std::vector<int> shown;
        for (int i = 0; i < ticks; ++i) {
            AnimationStep(fullSequence);
            shown.push_back(Shown());
        }
        return shown;
    }

    // The frame at the canvas's top-left corner (its pixels carry the frame number).
    int Shown() const
    {
        const uint32_t p = Sheet.pixel(0, 0);
        return p == White ? 0 : int((p >> 16) & 0xFF);
    }

    void select(std::initializer_list<int> frames)
    {
        Frames.DeselectAll();
        for (int i : frames)
            Frames.SelectLines(i, i, true);
    }

protected:
    void TimerRunning(bool on) override
    {
        timerOn = on;
        timerLog.push_back(on);
    }
    void TimerPeriodChanged(int32_t p) override
    {
        period = p;
        ++periodSets;
    }
    void AnimationRanOut() override { ++ranOut; }
};

bool AllWhite(const Bitmap& b)
{
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, y) != White)
                return false;
    return true;
}

} // namespace

TEST(Animation, StartShrinksTheSheetToOneBlankFrameAndStopComposesItAgain)
{
    AnimDoc d;
    d.addFrames(5, 6, 4);
    d.Interval = 40;
    d.RedrawSheet();
    const Bitmap still = d.Sheet;
    ASSERT_EQ(still.width(), 30);

    d.Animate(true);
    EXPECT_TRUE(d.Animating);
    EXPECT_TRUE(d.timerOn);
    EXPECT_EQ(d.period, 40);
    EXPECT_EQ(d.Sheet.width(), 6);
    EXPECT_EQ(d.Sheet.height(), 4);
    EXPECT_TRUE(AllWhite(d.Sheet));
    EXPECT_EQ(d.play(2), (std::vector<int>{1, 2}));

    // Asking for what already is changes nothing: the canvas keeps its frame.
    d.Animate(true);
    EXPECT_EQ(d.Shown(), 2);
    EXPECT_EQ(d.AnimationIndex, 2);

    d.Animate(false);
    EXPECT_FALSE(d.Animating);
    EXPECT_FALSE(d.timerOn);
    EXPECT_EQ(d.AnimationIndex, 0);
    EXPECT_TRUE(d.Sheet == still);
    EXPECT_EQ(d.timerLog, (std::vector<bool>{true, false}));

    // Stopped, a tick (one already queued, say) draws nothing.
    d.AnimationStep(false);
    EXPECT_TRUE(d.Sheet == still);
}

TEST(Animation, SelectedFramesAreLeftOutUnlessTheFullSequenceIsAsked)
{
    const struct {
        const char* name;
        std::initializer_list<int> selected;
        bool full;
        std::vector<int> shown;
    } cases[] = {
        {"second and fourth selected", {1, 3}, false, {1, 3, 5, 1, 3, 5}},
        {"the same, full sequence", {1, 3}, true, {1, 2, 3, 4, 5, 1}},
        {"nothing selected", {}, false, {1, 2, 3, 4, 5, 1}},
        {"first and last selected", {0, 4}, false, {2, 3, 4, 2, 3, 4}},
        {"all but the third selected", {0, 1, 3, 4}, false, {3, 3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnimDoc d;
        d.addFrames(5, 3, 3);
        d.select(c.selected);
        d.Animate(true);
        EXPECT_EQ(d.play(int(c.shown.size()), c.full), c.shown);
    }
}

TEST(Animation, EveryFrameSelectedLeavesTheImageAndTheIndexAsTheyWere)
{
    AnimDoc d;
    d.addFrames(3, 3, 3);
    d.Animate(true);
    d.select({0, 1, 2});
    EXPECT_EQ(d.play(2), (std::vector<int>{0, 0})) << "the blank canvas stays blank";

    d.select({});
    EXPECT_EQ(d.play(2), (std::vector<int>{1, 2}));
    d.select({0, 1, 2});
    const int sheetChanges = d.sheetChanges;
    EXPECT_EQ(d.play(3), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(d.AnimationIndex, 2);
    EXPECT_EQ(d.sheetChanges, sheetChanges) << "nothing to repaint";
    EXPECT_EQ(d.play(2, true), (std::vector<int>{3, 1})) << "the full sequence ignores the selection";
}

TEST(Animation, StartingAgainBeginsWithTheFirstUnselectedFrame)
{
    AnimDoc d;
    d.addFrames(4, 3, 3);
    d.select({0});
    d.Animate(true);
    EXPECT_EQ(d.play(2), (std::vector<int>{2, 3}));
    d.Animate(false);
    d.Animate(true);
    EXPECT_EQ(d.play(3), (std::vector<int>{2, 3, 4}));
}

TEST(Animation, LoopOffStillWraps)
{
    AnimDoc d;
    d.addFrames(3, 3, 3);
    d.Loop = false;
    d.Animate(true);
    EXPECT_EQ(d.play(5), (std::vector<int>{1, 2, 3, 1, 2}));
}

TEST(Animation, ANewIntervalAndARedrawActAtOnce)
{
    AnimDoc d;
    d.addFrames(3, 4, 4);
    d.Animate(true);
    d.play(2);

    d.SetInterval(90);
    EXPECT_EQ(d.period, 90);
    EXPECT_EQ(d.Shown(), 2) << "a new period alone leaves the canvas";

    // A redraw composes nothing: it clears the canvas and sets the period again.
    const int sets = d.periodSets;
    d.RedrawSheet();
    EXPECT_EQ(d.periodSets, sets + 1);
    EXPECT_EQ(d.period, 90);
    EXPECT_EQ(d.Sheet.width(), 4);
    EXPECT_TRUE(AllWhite(d.Sheet));
    EXPECT_TRUE(d.timerOn);
    EXPECT_EQ(d.play(1), (std::vector<int>{3}));
}

TEST(Animation, CroppedShowsOnlyTheCropPartAtItsPlace)
{
    const struct {
        const char* name;
        bool useBorder;
        int border;
        Rect crop;
    } cases[] = {
        {"rectangle", false, 0, RectWH(2, 1, 3, 2)},
        {"border", true, 1, RectWH(1, 1, 4, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnimDoc d;
        d.addFrames(2, 6, 4);
        d.UseBorder = c.useBorder;
        d.BorderWidth = c.border;
        d.CropX = c.crop.Left;
        d.CropY = c.crop.Top;
        d.CropWidth = c.crop.width();
        d.CropHeight = c.crop.height();
        d.SetViewMode(Cropped);
        d.Animate(true);
        for (int frame = 1; frame <= 2; ++frame) {
            d.AnimationStep(false);
            ASSERT_EQ(d.Sheet.width(), 6);
            ASSERT_EQ(d.Sheet.height(), 4);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x) {
                    const bool inside = x >= c.crop.Left && x < c.crop.Right && y >= c.crop.Top && y < c.crop.Bottom;
                    ASSERT_EQ(d.Sheet.pixel(x, y), inside ? FramePixel(frame, x, y) : White)
                        << "frame " << frame << " at " << x << "," << y;
                }
        }
    }
}

TEST(Animation, FramesDeletedDuringPlayback)
{
    // The index past the new end: the next tick starts from the first frame.
    AnimDoc past;
    past.addFrames(5, 3, 3);
    past.Animate(true);
    past.play(4);
    past.select({2, 3, 4});
    EXPECT_EQ(past.RemoveSelectedFrames(), 3);
    EXPECT_TRUE(past.Animating);
    EXPECT_EQ(past.play(3), (std::vector<int>{1, 2, 1}));

    // However the count fell behind the index, a tick never reads past the list.
    past.AnimationIndex = 7;
    EXPECT_EQ(past.play(1), (std::vector<int>{1}));

    // One frame left, or none: the animation stops by itself and the sheet shows again.
    for (int left : {1, 0}) {
        SCOPED_TRACE(left);
        AnimDoc d;
        d.addFrames(3, 3, 3);
        d.Animate(true);
        d.play(2);
        d.select({});
        for (int i = left; i < 3; ++i)
            d.Frames.SelectLines(i, i, true);
        d.RemoveSelectedFrames();
        EXPECT_FALSE(d.Animating);
        EXPECT_FALSE(d.timerOn);
        EXPECT_EQ(d.ranOut, 1);
        EXPECT_EQ(d.AnimationIndex, 0);
        EXPECT_EQ(d.Sheet.width(), left ? 3 : 1);
        EXPECT_EQ(d.Shown(), left ? 1 : 0);
    }

    // A list emptied behind the count's back: the tick does nothing.
    AnimDoc gone;
    gone.addFrames(3, 3, 3);
    gone.Animate(true);
    gone.play(1);
    gone.select({0, 1, 2});
    gone.Frames.DeleteSelected();
    EXPECT_EQ(gone.play(2), (std::vector<int>{1, 1}));
}

TEST(Animation, AHoldKeepsTicksOutAndRestartsOnlyAPlayingAnimation)
{
    AnimDoc d;
    d.addFrames(3, 3, 3);
    d.Animate(true);
    {
        const AnimationHold outer(d);
        EXPECT_FALSE(d.timerOn);
        {
            const AnimationHold inner(d);
        }
        EXPECT_FALSE(d.timerOn) << "only the outermost hold lets go";
        EXPECT_EQ(d.play(1), (std::vector<int>{0})) << "a tick already queued draws nothing";
    }
    EXPECT_TRUE(d.timerOn);
    EXPECT_EQ(d.play(1), (std::vector<int>{1}));

    // Stopped during the hold: the timer stays off.
    {
        const AnimationHold hold(d);
        d.Animate(false);
    }
    EXPECT_FALSE(d.timerOn);

    // Started during the hold (the event loop ran a click): the timer waits for its end.
    {
        const AnimationHold hold(d);
        d.Animate(true);
        EXPECT_FALSE(d.timerOn);
    }
    EXPECT_TRUE(d.timerOn);
}

TEST(Animation, ExportAndSaveDuringPlaybackWriteTheComposedSheet)
{
    TempDir tmp;
    AnimDoc d;
    d.addFrames(5, 6, 4);
    d.BorderWidth = 1;
    d.ExportSheet(tmp.file("still.bmp"));
    d.WriteProject(tmp.file("still.mzk"));

    d.Animate(true);
    d.play(3);
    d.timerLog.clear();
    d.ExportSheet(tmp.file("playing.bmp"));
    d.WriteProject(tmp.file("playing.mzk"));
    EXPECT_EQ(ReadBack(tmp.file("playing.bmp")), ReadBack(tmp.file("still.bmp")));
    const Bitmap exported = ReadBmpFile(tmp.file("playing.bmp"));
    EXPECT_EQ(exported.width(), 20);
    EXPECT_EQ(exported.height(), 2);
    EXPECT_EQ(ReadBack(tmp.file("playing.mzk")), ReadBack(tmp.file("still.mzk")));

    // The timer stood still for each write, and the view is the animation again.
    EXPECT_EQ(d.timerLog, (std::vector<bool>{false, true, false, true}));
    EXPECT_TRUE(d.Animating);
    EXPECT_EQ(d.Sheet.width(), 6);
    EXPECT_EQ(d.Sheet.height(), 4);
    EXPECT_EQ(d.play(1), (std::vector<int>{4}));
}
