/*
 * Checks how a mask of on and off pixels takes rectangle outlines. Toggling a rectangle marks its
 * border where it falls inside the mask, and toggling it again clears it. The inverted picture is
 * compared with the bitmap's own focus rectangle. Each mask gets its size from reset before
 * toggleRect is called.
 */
#include "image/OutlineMask.h"

#include <gtest/gtest.h>

#include <string>

using namespace mozek;

namespace {
// The mask as rows of '#' (on the line) and '.'.
std::string Rows(const OutlineMask& m)
{
    std::string s;
    for (int32_t y = 0; y < m.height(); ++y) {
        for (int32_t x = 0; x < m.width(); ++x)
            s += m.at(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}
} // namespace

TEST(OutlineMaskTest, ARectangleIsItsWholeInsideLineClippedAndToggledAway)
{
    // Right and bottom are exclusive: {1, 1, 5, 4} covers columns 1 to 4 and rows 1 to 3. For {4,
    // 2, 9, 9} the right and bottom sides fall outside, so no line appears along the mask's own
    // edge.
    struct Case {
        Rect r;
        const char* rows;
    } const cases[] = {
        {{1, 1, 5, 4}, "......\n.####.\n.#..#.\n.####.\n"},
        {{0, 0, 1, 1}, "#.....\n......\n......\n......\n"},
        {{4, 2, 9, 9}, "......\n......\n....##\n....#.\n"},  // the parts inside only
        {{-3, -3, 2, 2}, ".#....\n##....\n......\n......\n"},
        {{2, 1, 2, 3}, "......\n......\n......\n......\n"},  // empty: nothing
        {{7, 0, 9, 2}, "......\n......\n......\n......\n"},  // wholly outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r.Left) + "," + std::to_string(c.r.Top));
        OutlineMask m;
        m.reset(6, 4);
        m.toggleRect(c.r);
        EXPECT_EQ(Rows(m), c.rows);
        m.toggleRect(c.r);
        EXPECT_EQ(Rows(m), "......\n......\n......\n......\n");
    }
}

TEST(OutlineMaskTest, DarkAndLightAlternateAndOnlyTheDarkOnesAreTheInvertedDots)
{
    Bitmap picture(6, 4, 0x00000000u); // wholly transparent
    OutlineMask m;
    m.reset(6, 4);
    m.toggleRect({0, 0, 6, 4});
    Bitmap dots = picture;
    dots.drawFocusRect({0, 0, 6, 4});
    EXPECT_TRUE(m.invertedOnto(picture) == dots);
    for (int32_t x = 0; x + 1 < 6; ++x)
        EXPECT_NE(OutlineMask::IsDark(x, 0), OutlineMask::IsDark(x + 1, 0));
    OutlineMask none;
    none.reset(6, 4);
    EXPECT_TRUE(none.empty()) << "no memory until a first outline";
    // A rectangle that misses the 6 x 4 mask must leave it empty too.
    none.toggleRect({10, 10, 12, 12});
    EXPECT_TRUE(none.empty());
}
