// Frames of any sizes packed, trimmed to what they show and kept once when they
// repeat: every frame's part lands on its sheet pixel for pixel, no two parts
// (with their extrusion and padding) meet, and the sheets keep their limits.
#include "CoreFixtures.h"
#include "Error.h"
#include "image/PngCodec.h"
#include "platform/FileIO.h"
#include "job/SheetJob.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

using namespace mozek;

namespace {

// A w x h sprite, clear but for the box [l, r) x [t, b), whose pixels are its
// seed's own.
Bitmap Sprite(int w, int h, int l, int t, int r, int b, uint32_t seed)
{
    // The zero fill gives every pixel alpha 0, so whatever lies outside the box counts as border
    // that trimming may take away, and an empty box leaves the sprite wholly clear.
    Bitmap s(w, h, 0u);
    // The OR sets the top byte, so each pixel in the box is opaque and the part that shows is
    // exactly the box. The colour changes with position and seed; the multiplication wraps in 32
    // bits, and the remainder stays below the alpha byte.
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
            s.setPixel(x, y, 0xFF000000u | (seed * 2654435761u + uint32_t(x * 131 + y * 7)) % 0xFFFFFFu);
    return s;
}

// Three parallel lists: index i means the same frame in each, so whatever adds a picture must add
// its shown part and its name as well.
struct Frames {
    std::vector<Bitmap> pictures;
    // Each one's part that shows.
    std::vector<Rect> shown;
    std::vector<std::string> names;

    void add(int w, int h, Rect box, uint32_t seed)
    {
        pictures.push_back(Sprite(w, h, box.Left, box.Top, box.Right, box.Bottom, seed));
        // A box without area shows nothing, and the part expected for such a frame is its first
        // pixel.
        shown.push_back(box.width() > 0 && box.height() > 0 ? box : Rect{0, 0, 1, 1});
        // The size is read before the push, so the name carries the frame's own index: the first
        // frame is "f0".
        names.push_back("f" + std::to_string(names.size()));
    }
    // n sprites of 6 to 40 pixels a side, borders of 0 to 5, some of them
    // the same sprite again in a canvas of another size.
    static Frames Random(int n, uint32_t seed, int repeatEvery = 0)
    {
        // The generator starts from the given seed, so two calls with the same arguments build the
        // same frames.
        Frames f;
        std::mt19937 random(seed);
        const auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        for (int i = 0; i < n; ++i) {
            // With repeatEvery 3, frames 2, 5 and 8 repeat frames 1, 2 and 4; the source may
            // itself be a repeat. Use 0 for no repeats, or at least 2: with 1, frame 0 would look
            // for an earlier frame that does not exist.
            if (repeatEvery > 0 && i % repeatEvery == repeatEvery - 1) {
                const Rect was = f.shown[size_t(i / 2)];
                const int l = in(0, 4), t = in(0, 4);
                const Bitmap& from = f.pictures[size_t(i / 2)];
                // The new canvas is the old part with fresh borders of 0 to 4 on each side, so a
                // repeat can be found only by comparing trimmed parts, not whole pictures.
                Bitmap again(was.width() + l + in(0, 4), was.height() + t + in(0, 4), 0u);
                again.copyRect(RectWH(l, t, was.width(), was.height()), from, was);
                // A clear frame is clear again: trimmed to its first pixel.
                const bool clear = (from.pixel(was.Left, was.Top) >> 24) == 0;
                // Pushed by hand instead of through add, because the pixels are copied and not
                // drawn from a seed.
                f.pictures.push_back(again);
                f.shown.push_back(clear ? Rect{0, 0, 1, 1} : RectWH(l, t, was.width(), was.height()));
                f.names.push_back("f" + std::to_string(i));
                continue;
            }
            const int w = in(6, 40), h = in(6, 40);
            // The borders can meet or cross: with w = 6, l = 5 and a right border of 5, r is 1, so
            // Sprite draws nothing and add records the one-pixel part.
            const int l = in(0, 5), t = in(0, 5), r = w - in(0, 5), b = h - in(0, 5);
            f.add(w, h, Rect{l, t, r, b}, uint32_t(i + 1));
        }
        return f;
    }
};

// Wholly clear pixels are alike whatever colour they keep.
bool SamePixel(uint32_t a, uint32_t b)
{
    return a == b || ((a >> 24) == 0 && (b >> 24) == 0);
}

// The plan with its sheets as decoded from disk, in the plan's order, so a frame's Sheet number
// indexes both lists.
struct Written {
    SheetPlan plan;
    std::vector<Bitmap> sheets;
};

// Plans and writes the frames, then reads the PNG files back, so that the checks see what reached
// the disk. An Error from planning or writing passes through to the caller.
Written Write(const TempDir& tmp, const Frames& f, const AtlasOptions& options)
{
    std::vector<const Bitmap*> pointers;
    for (const Bitmap& b : f.pictures)
        pointers.push_back(&b);
    // Only pointers to the pictures are handed over, and the job points to this local in turn, so
    // both must stay in place until WritePlan is done.
    BitmapFrames frames(pointers);
    SheetJob job;
    job.Frames = &frames;
    job.Label = [&](int32_t i) { return f.names[size_t(i)]; };
    job.Names = f.names;
    job.Layout.Mode = Cropped;
    job.Options = options;
    // One path is asked for, yet the plan may hold several sheets; reading back therefore goes by
    // each sheet's own Path.
    job.SheetPath = tmp.file("sheet.png");
    job.DataPath = tmp.file("sheet.json");
    Written w{PlanSheet(job), {}};
    WritePlan(job, w.plan);
    for (const PlannedSheet& sheet : w.plan.Sheets)
        w.sheets.push_back(DecodePng(ReadFileBytes(sheet.Path, UINT32_MAX, Error("too large"))));
    return w;
}

// Every frame's part under its cell, enlarged, and only its part; drawn
// frames apart by the padding with their extrusion; sheets within the limit.
void ExpectSound(const Frames& f, const Written& w, const AtlasOptions& o, bool trimmed)
{
    const SheetSpacing& s = o.Spacing;
    // For each sheet, the room taken by every distinct part met so far.
    std::vector<std::vector<Rect>> drawn(w.plan.Sheets.size());
    for (size_t i = 0; i < f.pictures.size(); ++i) {
        SCOPED_TRACE(f.names[i]);
        const PlannedFrame& p = w.plan.Frames[i];
        const Bitmap& picture = f.pictures[i];
        const Rect expected = trimmed ? f.shown[i] : Rect{0, 0, picture.width(), picture.height()};
        EXPECT_EQ(p.Source, expected);
        EXPECT_EQ(p.Cell.width(), expected.width() * s.Scale);
        EXPECT_EQ(p.Cell.height(), expected.height() * s.Scale);
        const Bitmap& sheet = w.sheets[size_t(p.Sheet)];
        // Wrong pixels are counted and checked once, so a misplaced part gives one failure instead
        // of one for each pixel. Dividing by Scale undoes the enlargement: at Scale 2, cell
        // columns 4 and 5 both come from picture column 2.
        int wrong = 0;
        for (int y = 0; y < p.Cell.height(); ++y)
            for (int x = 0; x < p.Cell.width(); ++x)
                wrong += !SamePixel(sheet.pixel(p.Cell.Left + x, p.Cell.Top + y),
                                    picture.pixel(expected.Left + x / s.Scale, expected.Top + y / s.Scale));
        EXPECT_EQ(wrong, 0);
        // Extrusion widens the cell on all sides, padding only to the right and below, so that the
        // gap between neighbours is counted once. With Extrude 1 and Padding 1, a cell spanning 4
        // to 24 takes room from 3 to 26.
        const Rect room{p.Cell.Left - s.Extrude, p.Cell.Top - s.Extrude, p.Cell.Right + s.Extrude + s.Padding,
                        p.Cell.Bottom + s.Extrude + s.Padding};
        EXPECT_GE(room.Left, s.Margin);
        EXPECT_GE(room.Top, s.Margin);
        // Padding separates parts from each other, not from the sheet's edge, so it is taken off
        // again before comparing with the margin.
        EXPECT_LE(room.Right - s.Padding, sheet.width() - s.Margin);
        EXPECT_LE(room.Bottom - s.Padding, sheet.height() - s.Margin);
        std::vector<Rect>& others = drawn[size_t(p.Sheet)];
        // Frames sharing a cell have the same room. Their pixels were compared above, so the
        // shared part is already known to suit both.
        if (std::find(others.begin(), others.end(), room) != others.end())
            continue; // a repeat, drawn once
        // Right and Bottom are exclusive, so rooms that merely touch are apart.
        for (const Rect& other : others)
            EXPECT_TRUE(room.Right <= other.Left || other.Right <= room.Left || room.Bottom <= other.Top ||
                        other.Bottom <= room.Top)
                << "parts meet";
        others.push_back(room);
    }
    for (const Bitmap& sheet : w.sheets)
        if (o.MaxSize > 0) {
            EXPECT_LE(sheet.width(), o.MaxSize);
            EXPECT_LE(sheet.height(), o.MaxSize);
        }
}

// The four flags stand side by side and convert silently if swapped: packed, trim, alias,
// powerOfTwo.
AtlasOptions Options(SheetSpacing spacing, int32_t maxSize, bool packed, bool trim, bool alias = false,
                     bool powerOfTwo = false)
{
    AtlasOptions o;
    o.Spacing = spacing;
    o.MaxSize = maxSize;
    o.Packed = packed;
    o.Trim = trim;
    o.Alias = alias;
    o.PowerOfTwo = powerOfTwo;
    return o;
}

} // namespace

TEST(PackedSheet, EveryPartLandsWholeAndApart)
{
    // A case with repeatEvery above 0 needs alias on, since the test then expects fewer drawn
    // parts than frames.
    const struct Case {
        const char* what;
        int count;
        AtlasOptions options;
        int repeatEvery = 0;
    } cases[] = {
        {"packed, trimmed", 60, Options({.Padding = 2}, 0, true, true)},
        {"packed whole frames", 30, Options({}, 0, true, false)},
        {"packed, extruded, enlarged, with a margin", 25,
         Options({.Padding = 1, .Margin = 3, .Extrude = 1, .Scale = 2}, 0, true, true)},
        {"split over sheets of 64", 60, Options({.Padding = 2}, 64, true, true)},
        {"repeats kept once", 60, Options({.Padding = 2}, 0, true, true, true), 3},
        {"repeats over split sheets", 60, Options({.Padding = 1}, 80, true, true, true), 2},
        {"grid of trimmed frames", 40, Options({.Padding = 1, .Extrude = 1}, 0, false, true)},
        {"grid, repeats kept once, split", 60, Options({}, 300, false, true, true), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const Frames f = Frames::Random(c.count, 7, c.repeatEvery);
        const Written w = Write(tmp, f, c.options);
        ExpectSound(f, w, c.options, c.options.Trim);
        // Sheets take runs of frames in their order.
        for (size_t i = 1; i < f.pictures.size(); ++i)
            EXPECT_LE(w.plan.Frames[i - 1].Sheet, w.plan.Frames[i].Sheet);
        // The limited cases must hold more than one sheet can take, or splitting would go
        // untested.
        if (c.options.MaxSize > 0) {
            EXPECT_GT(w.plan.Sheets.size(), 1u);
        }
        // A sheet lists the frames drawn on it, so the sum falls below the frame count once at
        // least one repeat is shared.
        if (c.repeatEvery > 0) {
            size_t drawn = 0;
            for (const PlannedSheet& sheet : w.plan.Sheets)
                drawn += sheet.Frames.size();
            EXPECT_LT(drawn, f.pictures.size());
        }
        // The same frames give the same sheets.
        EXPECT_EQ(Write(tmp, f, c.options).sheets, w.sheets);
    }
}

TEST(PackedSheet, AClearFrameKeepsOnePixelAndSheetsRoundToPowersOfTwo)
{
    TempDir tmp;
    Frames f;
    // One frame with borders to trim, one that shows nothing, and one that fills its canvas.
    f.add(10, 8, Rect{2, 1, 9, 6}, 1);
    f.add(12, 12, Rect{}, 2);
    f.add(7, 30, Rect{0, 0, 7, 30}, 3);
    const AtlasOptions options = Options({.Padding = 2}, 0, true, true, false, true);
    const Written w = Write(tmp, f, options);
    ExpectSound(f, w, options, true);
    ASSERT_EQ(w.sheets.size(), 1u);
    // A power of two shares no bit with the number below it: 32 & 31 is 0, while 40 & 39 is 32.
    EXPECT_EQ(w.sheets[0].width() & (w.sheets[0].width() - 1), 0);
    EXPECT_EQ(w.sheets[0].height() & (w.sheets[0].height() - 1), 0);
    EXPECT_TRUE(w.plan.Notes.empty());

    // A limit that is no power of two is rounded down, and said so.
    AtlasOptions limited = options;
    // The largest power of two within 40 is 32, which still takes the tallest part, 30 pixels
    // high.
    limited.MaxSize = 40;
    const Written low = Write(tmp, f, limited);
    for (const Bitmap& sheet : low.sheets)
        EXPECT_LE(sheet.height(), 32);
    EXPECT_EQ(low.plan.Notes, std::vector<std::string>{"--max-size 40 is not a power of two: the sheets keep within 32"});
}

TEST(PackedSheet, AFrameLargerThanASheetIsRefusedByName)
{
    TempDir tmp;
    Frames f;
    // This frame fits, so the error has to pick out the second one, "f1".
    f.add(10, 8, Rect{0, 0, 10, 8}, 1);
    f.add(40, 20, Rect{0, 0, 40, 20}, 2);
    // The margin of 1 counts on both sides: 40 x 20 needs 42 x 22, and the width alone breaks the
    // limit of 32.
    const AtlasOptions options = Options({.Margin = 1}, 32, true, false);
    try {
        Write(tmp, f, options);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "f1 is 40 x 20, and with its scale, extrusion and margin it needs 42 x 22 pixels, "
                               "more than sheets of at most 32 a side (--max-size)");
    }
    // The refusal must come before any sheet is written.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("sheet.png")));
}
