#include "CoreFixtures.h"
#include "project/CropOutline.h"

#include <gtest/gtest.h>

using namespace mozek;

namespace {
constexpr uint32_t Face = 0xFFC0C0C0u;
const Rect NoOutline{0, 0, 1, 1};

Bitmap MakeFrame(int w, int h)
{
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, FramePixel(1, x, y));
    return b;
}

std::string Str(const Rect& r)
{
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

struct Point {
    int x, y;
};

class CropOutlineTest : public ::testing::Test {
protected:
    void prepare(int w, int h, const Rect& start)
    {
        frame = MakeFrame(w, h);
        o.Prepare(frame, start, Face);
        base = Bitmap(w + 3, h + 3, Face);
        base.copyRect(Rect{0, 0, w, h}, frame, Rect{0, 0, w, h});
    }
    // Hover at `at` (which chooses the drag mode), press there, drag with the
    // left button to `to`, release.
    void drag(Point at, Point to)
    {
        o.Move(at.x, at.y, false);
        o.Press(at.x, at.y);
        o.Move(to.x, to.y, true);
        o.Release();
    }
    // The picture with exactly `shown` outlined, or with no outline.
    Bitmap picture(const Rect* shown) const
    {
        Bitmap b = base;
        if (shown)
            b.drawFocusRect(*shown);
        return b;
    }
    CropOutliner o;
    Bitmap frame, base;
};
} // namespace

TEST(CropOutlineRules, ClientSizeKeepsRoomForTheFrameAndTheMinimums)
{
    struct Case {
        int w, h;
        ClientSize expected;
    } const cases[] = {
        {100, 60, {480, 360}}, {300, 200, {480, 360}}, {16, 400, {480, 424}},
        {371, 336, {480, 360}}, {372, 337, {481, 361}}, {0, 0, {480, 360}}, {600, 20, {709, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(CropClientSize(c.w, c.h), c.expected);
    }
}

TEST(CropOutlineRules, SmallFramesAreEnlargedByAWholeFactorLargeOnesNot)
{
    struct Case {
        int w, h, zoom;
    } const cases[] = {
        {16, 16, 17},  // 19 x 19 with the band in an area of 374 x 339
        {40, 10, 8},   // the width decides
        {100, 60, 3},  // the minimum window, filled
        {300, 200, 1}, // the minimum window, but not twice the frame
        {600, 400, 1}, // the window made for it: exactly the frame and band
        {1, 1, 32},    // no more than 32
        {0, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(FitZoom(c.w, c.h), c.zoom);
    }
    EXPECT_EQ(ClampZoom(0, 16, 16), 1);
    EXPECT_EQ(ClampZoom(7, 16, 16), 7);
    EXPECT_EQ(ClampZoom(99, 16, 16), 32);
    EXPECT_EQ(ClampZoom(99, 1000, 10), 16) << "a zoomed side stays within 16384 pixels";
    EXPECT_EQ(ClampZoom(2, 20000, 10), 1);
}

TEST(CropOutlineRules, ClampTestsTheUpperBoundFirst)
{
    EXPECT_EQ(ClampHighFirst(5, 0, 10), 5);
    EXPECT_EQ(ClampHighFirst(-1, 0, 10), 0);
    EXPECT_EQ(ClampHighFirst(11, 0, 10), 10);
    // Bounds that cross: above the high bound gives high, otherwise low.
    EXPECT_EQ(ClampHighFirst(40, 33, 32), 32);
    EXPECT_EQ(ClampHighFirst(32, 33, 32), 33);
}

TEST(CropOutlineRules, OnlyTheCornerRectangleIsCleared)
{
    TXRect r(Rect{0, 0, 1, 1});
    EXPECT_TRUE(r.IsCleared());
    for (const Rect& other : {Rect{0, 0, 2, 1}, Rect{0, 0, 1, 2}, Rect{1, 0, 1, 1}, Rect{0, 1, 1, 1}, Rect{}}) {
        r.SetRect(other);
        EXPECT_FALSE(r.IsCleared()) << Str(other);
    }
}

TEST_F(CropOutlineTest, TheCornerRectangleOpensWithoutAnOutline)
{
    prepare(32, 32, NoOutline);
    EXPECT_FALSE(o.HasOutline);
    EXPECT_EQ(o.DragMode, DragNone);
    EXPECT_EQ(o.Outline, NoOutline);
    EXPECT_TRUE(o.Outlines.invertedOnto(o.Canvas) == picture(nullptr)) << "the frame 1:1 on the face colour, nothing drawn";
    EXPECT_EQ(o.StatusTexts(), (std::array<std::string, 4>{"X:", "Y:", "Width:", "Height:"}));
    // Hovering does nothing without an outline.
    o.Move(0, 0, false);
    EXPECT_EQ(o.DragMode, DragNone);
}

TEST_F(CropOutlineTest, ABorderOfZeroRunsAlongTheFrameEdge)
{
    prepare(32, 32, Rect{0, 0, 32, 32});
    EXPECT_TRUE(o.HasOutline);
    const Rect shown{0, 0, 32, 32};
    EXPECT_TRUE(o.Outlines.invertedOnto(o.Canvas) == picture(&shown));
    EXPECT_EQ(o.StatusTexts(), (std::array<std::string, 4>{"X: 0", "Y: 0", "Width: 32", "Height: 32"}));
    o.Move(31, 31, false);
    EXPECT_EQ(o.DragMode, DragBottomRight);
}

TEST_F(CropOutlineTest, HitTestZonesAndTheirOrder)
{
    struct Case {
        Rect outline;
        int x, y;
        TDragMode mode;
    } const cases[] = {
        {{20, 20, 40, 30}, 20, 20, DragTopLeft},
        {{20, 20, 40, 30}, 17, 17, DragTopLeft}, // the tolerance is inclusive
        {{20, 20, 40, 30}, 16, 20, DragNone},
        {{20, 20, 40, 30}, 43, 17, DragTopRight},
        {{20, 20, 40, 30}, 30, 23, DragTop},
        {{20, 20, 40, 30}, 30, 24, DragMove},
        {{20, 20, 40, 30}, 43, 33, DragBottomRight},
        {{20, 20, 40, 30}, 37, 25, DragRight},
        {{20, 20, 40, 30}, 44, 25, DragNone},
        {{20, 20, 40, 30}, 17, 33, DragBottomLeft},
        {{20, 20, 40, 30}, 30, 27, DragBottom},
        {{20, 20, 40, 30}, 23, 25, DragLeft},
        {{20, 20, 40, 30}, 30, 34, DragNone},
        {{20, 20, 40, 30}, 30, 16, DragNone},
        // Small outlines: the zones overlap and the order decides.
        {{10, 10, 14, 14}, 12, 12, DragTopLeft},   // top beats everything, left before right
        {{10, 10, 14, 14}, 13, 12, DragTopLeft},
        {{10, 10, 14, 14}, 14, 13, DragTopRight},  // top and right beat bottom
        {{10, 10, 14, 14}, 14, 14, DragBottomRight},
        {{10, 10, 14, 14}, 14, 17, DragBottomRight},
        {{10, 10, 14, 14}, 10, 17, DragBottomLeft},
        {{10, 10, 10, 10}, 10, 10, DragTopLeft},
        {{10, 10, 16, 30}, 12, 20, DragLeft},
        {{10, 10, 16, 30}, 13, 20, DragRight},     // left and right zones overlap: right wins
        {{10, 10, 20, 30}, 15, 20, DragMove},
        // An outline of the whole frame has nowhere to move: inside draws anew.
        {{0, 0, 64, 64}, 32, 32, DragNone},
        {{0, 0, 64, 64}, 32, 2, DragTop},
        {{0, 0, 63, 64}, 32, 32, DragMove},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.outline) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        prepare(64, 64, c.outline);
        o.HitTest(c.x, c.y);
        EXPECT_EQ(o.DragMode, c.mode);
    }
}

TEST_F(CropOutlineTest, ZoomedTheZonesStayAFewScreenPixelsWide)
{
    // Outline {20, 20, 40, 30}: its edges lie on the left side of pixels 20
    // and 40 (x) and 20 and 30 (y). The zones reach GrabTolerance (3) screen
    // pixels beyond an edge, however large a frame pixel is shown.
    struct Case {
        int zoom;
        int x, y;
        TDragMode mode;
    } const cases[] = {
        // At 1:1 a screen pixel is a frame pixel: 3 pixels away still grabs.
        {1, 17, 17, DragTopLeft},
        {1, 43, 33, DragBottomRight},
        {1, 16, 20, DragNone},
        // At 6x, 3 frame pixels are 18 screen pixels away: a new outline.
        {6, 17, 17, DragNone},
        {6, 43, 33, DragNone},
        {6, 23, 23, DragMove},
        {6, 37, 25, DragMove},
        // The pixels on either side of an edge touch it.
        {6, 19, 19, DragTopLeft},
        {6, 20, 20, DragTopLeft},
        {6, 39, 29, DragBottomRight},
        {6, 40, 30, DragBottomRight},
        {6, 41, 30, DragNone},
        {6, 30, 21, DragMove},
        {6, 30, 19, DragTop},
        {6, 30, 18, DragNone},
        // At 2x the zone takes in the two pixels on each side of an edge.
        {2, 18, 25, DragLeft},
        {2, 17, 25, DragNone},
        {2, 21, 25, DragLeft},
        {2, 22, 25, DragMove},
        {2, 41, 25, DragRight},
        {2, 42, 25, DragNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("zoom " + std::to_string(c.zoom) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        prepare(64, 64, Rect{20, 20, 40, 30});
        o.Zoom = c.zoom;
        o.HitTest(c.x, c.y);
        EXPECT_EQ(o.DragMode, c.mode);
    }

    // A drag from 3 frame pixels beyond a corner at 6x draws a new outline.
    prepare(64, 64, Rect{20, 20, 40, 30});
    o.Zoom = 6;
    drag({17, 17}, {25, 22});
    EXPECT_EQ(o.Outline, (Rect{17, 17, 25, 22}));
}

TEST_F(CropOutlineTest, EveryDragModeClampsToTheFrameAndNeverSwapsEdges)
{
    struct Case {
        Rect start;
        Point at, to;
        Rect expected;
    } const cases[] = {
        // On a 64 x 48 frame; (20, 20, 40, 30) grabbed at its corners, edges and middle.
        {{20, 20, 40, 30}, {20, 20}, {50, 40}, {39, 29, 40, 30}},
        {{20, 20, 40, 30}, {20, 20}, {-5, -5}, {0, 0, 40, 30}},
        {{20, 20, 40, 30}, {40, 20}, {100, -10}, {20, 0, 64, 30}},
        {{20, 20, 40, 30}, {40, 20}, {5, 45}, {20, 29, 21, 30}},
        {{20, 20, 40, 30}, {20, 30}, {-3, 100}, {0, 20, 40, 48}},
        {{20, 20, 40, 30}, {40, 30}, {10, 10}, {20, 20, 21, 21}},
        {{20, 20, 40, 30}, {30, 20}, {0, -7}, {20, 0, 40, 30}},
        {{20, 20, 40, 30}, {30, 30}, {99, 44}, {20, 20, 40, 44}},
        {{20, 20, 40, 30}, {20, 25}, {35, 0}, {35, 20, 40, 30}},
        {{20, 20, 40, 30}, {20, 25}, {90, 0}, {39, 20, 40, 30}}, // Left stops at Right - 1
        {{20, 20, 40, 30}, {40, 25}, {63, 99}, {20, 20, 63, 30}},
        {{20, 20, 40, 30}, {40, 25}, {500, 25}, {20, 20, 64, 30}}, // Right stops at the width
        // An outline beyond the frame (a frame smaller than the project's): the
        // bounds cross and the upper one wins.
        {{64, 2, 66, 12}, {66, 7}, {100, 7}, {64, 2, 64, 12}},
        {{64, 2, 66, 12}, {66, 7}, {0, 7}, {64, 2, 65, 12}},
        // The whole frame outlined: a drag inside draws a new outline.
        {{0, 0, 64, 48}, {30, 20}, {40, 30}, {30, 20, 40, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.start) + " from " + std::to_string(c.at.x) + "," + std::to_string(c.at.y) + " to " +
                     std::to_string(c.to.x) + "," + std::to_string(c.to.y));
        prepare(64, 48, c.start);
        drag(c.at, c.to);
        EXPECT_EQ(Str(o.Outline), Str(c.expected));
        EXPECT_TRUE(o.Outlines.invertedOnto(o.Canvas) == picture(&c.expected)) << "only the new outline is on the picture";
        EXPECT_EQ(o.OutlineWidth, c.expected.width());
        EXPECT_EQ(o.OutlineHeight, c.expected.height());
    }
}

TEST_F(CropOutlineTest, MovingKeepsTheSizeAndStopsAtTheEdges)
{
    struct Case {
        Point to;
        Rect expected;
    } const cases[] = {
        {{40, 30}, {30, 25, 50, 35}}, // grabbed 10, 5 from the top-left corner: it follows
        {{200, 25}, {44, 20, 64, 30}},
        {{-50, -50}, {0, 0, 20, 10}},
        {{30, 200}, {20, 38, 40, 48}},
        {{30, 25}, {20, 20, 40, 30}}, // back where it was grabbed: no change
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.to.x) + "," + std::to_string(c.to.y));
        prepare(64, 48, Rect{20, 20, 40, 30});
        drag({30, 25}, c.to);
        EXPECT_EQ(o.GrabX, 10);
        EXPECT_EQ(o.GrabY, 5);
        EXPECT_EQ(Str(o.Outline), Str(c.expected));
    }

    // Pushed against the right edge and dragged on, then back: it leaves the
    // edge only once the pointer is left of the grab point again.
    prepare(64, 48, Rect{20, 20, 40, 30});
    o.Move(30, 25, false);
    o.Press(30, 25);
    for (int x : {50, 60, 70})
        o.Move(x, 25, true);
    EXPECT_EQ(Str(o.Outline), "44,20,64,30");
    o.Move(65, 25, true);
    EXPECT_EQ(Str(o.Outline), "44,20,64,30");
    o.Move(53, 25, true);
    EXPECT_EQ(Str(o.Outline), "43,20,63,30");
}

TEST_F(CropOutlineTest, APressAndReleaseInPlaceGivesAnEmptyOutline)
{
    prepare(64, 64, Rect{2, 2, 22, 12});
    o.Move(50, 50, false);
    o.Press(10, 12);
    EXPECT_EQ(Str(o.Outline), "10,12,10,12");
    // The size panels still show the size stored last.
    EXPECT_EQ(o.StatusTexts(), (std::array<std::string, 4>{"X: 10", "Y: 12", "Width: 20", "Height: 10"}));
    o.Release();
    EXPECT_TRUE(o.HasOutline);
    EXPECT_EQ(Str(o.Outline), "10,12,10,12");
    EXPECT_TRUE(o.Outlines.invertedOnto(o.Canvas) == picture(nullptr)) << "the old outline is gone; an empty one shows nothing";
}

TEST_F(CropOutlineTest, ANewOutlineGrowsFromThePressPointOnly)
{
    prepare(64, 64, NoOutline);
    o.Press(10, 10);
    EXPECT_FALSE(o.HasOutline) << "not until the release";
    o.Move(30, 20, true);
    o.Move(5, 40, true);
    EXPECT_EQ(Str(o.Outline), "10,10,11,40");
    o.Release();
    EXPECT_TRUE(o.HasOutline);
    const Rect shown{10, 10, 11, 40};
    EXPECT_TRUE(o.Outlines.invertedOnto(o.Canvas) == picture(&shown));
    EXPECT_EQ(o.StatusTexts(), (std::array<std::string, 4>{"X: 10", "Y: 10", "Width: 1", "Height: 30"}));

    // Any button starts a new outline in place of the old one; only the left one
    // drags, a move with another button held just tests where the pointer is.
    o.Move(50, 50, false);
    ASSERT_EQ(o.DragMode, DragNone);
    o.Press(50, 50);
    o.Move(60, 60, false);
    o.Release();
    EXPECT_EQ(Str(o.Outline), "50,50,50,50");
    EXPECT_TRUE(o.Outlines.invertedOnto(o.Canvas) == picture(nullptr));
}

TEST_F(CropOutlineTest, PressesBeyondTheFrame)
{
    // More than 3 pixels right of or below the frame: ignored, and so are the
    // drag and the release that follow, so nothing is drawn or outlined.
    prepare(32, 24, NoOutline);
    for (Point p : {Point{36, 5}, Point{5, 28}}) {
        o.Press(p.x, p.y);
        o.Move(10, 10, true);
        o.Release();
        EXPECT_FALSE(o.HasOutline);
        EXPECT_TRUE(o.Outlines.invertedOnto(o.Canvas) == picture(nullptr));
        EXPECT_EQ(o.StatusTexts()[0], "X:");
    }
    prepare(32, 24, Rect{4, 4, 20, 20});
    o.Move(30, 22, false);
    o.Press(36, 22);
    o.Move(10, 10, true);
    o.Release();
    EXPECT_EQ(Str(o.Outline), "4,4,20,20");

    // Within the band: the outline starts on the frame's last column and row,
    // and a drag back into the frame never puts Right before Left.
    prepare(32, 24, NoOutline);
    o.Press(35, 27);
    EXPECT_EQ(Str(o.Outline), "31,23,31,23");
    o.Move(3, 3, true);
    o.Release();
    EXPECT_EQ(Str(o.Outline), "31,23,32,24");
    const Rect shown{31, 23, 32, 24};
    EXPECT_TRUE(o.Outlines.invertedOnto(o.Canvas) == picture(&shown));
}

TEST_F(CropOutlineTest, ClearRemovesTheOutlineAndStandsForNone)
{
    prepare(64, 48, Rect{20, 20, 40, 30});
    o.Move(40, 25, false);
    ASSERT_EQ(o.DragMode, DragRight);
    o.Clear();
    EXPECT_FALSE(o.HasOutline);
    EXPECT_EQ(o.DragMode, DragNone);
    EXPECT_EQ(o.Outline, NoOutline);
    EXPECT_TRUE(o.Outlines.invertedOnto(o.Canvas) == picture(nullptr));
    EXPECT_EQ(o.StatusTexts(), (std::array<std::string, 4>{"X: 0", "Y: 0", "Width: 1", "Height: 1"}));
    // A drag whose press was ignored after Clear leaves no stray marks.
    o.Press(60, 60);
    o.Move(10, 10, true);
    EXPECT_TRUE(o.Outlines.invertedOnto(o.Canvas) == picture(nullptr));
    // A new outline after Clear.
    o.Press(5, 5);
    o.Move(9, 8, true);
    o.Release();
    const Rect shown{5, 5, 9, 8};
    EXPECT_TRUE(o.Outlines.invertedOnto(o.Canvas) == picture(&shown));
}

TEST_F(CropOutlineTest, ARunStartsAfreshButKeepsTheGrabAndTheStoredSize)
{
    prepare(64, 48, Rect{20, 20, 40, 30});
    drag({30, 25}, {31, 26});
    o.Move(40, 25, false);
    o.Press(40, 25);
    prepare(16, 16, NoOutline);
    EXPECT_FALSE(o.HasOutline);
    EXPECT_EQ(o.DragMode, DragNone);
    EXPECT_EQ(o.Outline, NoOutline);
    EXPECT_EQ(o.FrameWidth(), 16);
    EXPECT_EQ(o.Canvas.width(), 19);
    EXPECT_EQ(o.StatusTexts()[2], "Width:");
    // The pressed button of the last run does not carry over.
    o.Move(4, 4, true);
    EXPECT_TRUE(o.Outlines.invertedOnto(o.Canvas) == picture(nullptr));
    EXPECT_EQ(o.GrabX, 10);
    EXPECT_EQ(o.GrabY, 5);
    o.Press(2, 3);
    EXPECT_EQ(o.StatusTexts(), (std::array<std::string, 4>{"X: 2", "Y: 3", "Width: 20", "Height: 10"}));
}
