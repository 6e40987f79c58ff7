// The packer of the packed layout. Every result goes through one checker: each
// item inside its bin and the bin within the bounds, no two items of a bin
// overlapping, each bin as large as its items reach.
#include "sheet/MaxRects.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace mozek;

namespace {

void ExpectValid(const std::vector<PackItem>& items, const PackResult& r, int32_t maxW, int32_t maxH,
                 bool powerOfTwo = false)
{
    ASSERT_EQ(r.Places.size(), items.size());
    std::vector<PackResult::Bin> reach(r.Bins.size());
    std::vector<std::vector<size_t>> inBin(r.Bins.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const PackResult::Place& p = r.Places[i];
        ASSERT_GE(p.Bin, 0) << i;
        ASSERT_LT(size_t(p.Bin), r.Bins.size()) << i;
        EXPECT_GE(p.X, 0) << i;
        EXPECT_GE(p.Y, 0) << i;
        inBin[size_t(p.Bin)].push_back(i);
        if (items[i].Width == 0 || items[i].Height == 0)
            continue;
        PackResult::Bin& b = reach[size_t(p.Bin)];
        b.Width = std::max(b.Width, p.X + items[i].Width);
        b.Height = std::max(b.Height, p.Y + items[i].Height);
    }
    for (size_t b = 0; b < r.Bins.size(); ++b) {
        EXPECT_FALSE(inBin[b].empty()) << "bin " << b;
        EXPECT_EQ(r.Bins[b], reach[b]) << "bin " << b;
        const int64_t w = powerOfTwo ? CeilPow2(r.Bins[b].Width) : r.Bins[b].Width;
        const int64_t h = powerOfTwo ? CeilPow2(r.Bins[b].Height) : r.Bins[b].Height;
        EXPECT_LE(w, maxW) << "bin " << b;
        EXPECT_LE(h, maxH) << "bin " << b;
        // Overlaps by a sweep from the left, for thousands of items.
        std::vector<size_t>& its = inBin[b];
        std::erase_if(its, [&](size_t i) { return items[i].Width == 0 || items[i].Height == 0; });
        std::sort(its.begin(), its.end(), [&](size_t i, size_t j) { return r.Places[i].X < r.Places[j].X; });
        for (size_t k = 0; k < its.size(); ++k) {
            const PackResult::Place& a = r.Places[its[k]];
            const PackItem& ai = items[its[k]];
            for (size_t m = k + 1; m < its.size() && r.Places[its[m]].X < a.X + ai.Width; ++m) {
                const PackResult::Place& c = r.Places[its[m]];
                const bool apart = c.Y >= a.Y + ai.Height || a.Y >= c.Y + items[its[m]].Height;
                EXPECT_TRUE(apart) << "items " << its[k] << " and " << its[m] << " overlap";
                if (!apart)
                    return;
            }
        }
    }
}

// Sides from lo to hi grown by grow (the padding a sheet keeps), the same on
// every platform: taken from the generator's own numbers, not a distribution.
std::vector<PackItem> RandomItems(size_t count, int32_t lo, int32_t hi, int32_t grow, uint32_t seed)
{
    std::mt19937 gen(seed);
    const uint32_t span = uint32_t(hi - lo + 1);
    std::vector<PackItem> items(count);
    for (PackItem& item : items) {
        item.Width = lo + int32_t(gen() % span) + grow;
        item.Height = lo + int32_t(gen() % span) + grow;
    }
    return items;
}

double Fill(const std::vector<PackItem>& items, const PackResult::Bin& bin)
{
    double area = 0;
    for (const PackItem& item : items)
        area += double(item.Width) * item.Height;
    return area / (double(bin.Width) * bin.Height);
}

std::vector<PackItem> Repeat(size_t count, int32_t w, int32_t h) { return std::vector<PackItem>(count, PackItem{w, h}); }

struct KnownCase {
    std::string Name;
    std::vector<PackItem> Items;
    int32_t MaxW, MaxH;
    bool PowerOfTwo;
    // The bins a good packing cannot beat.
    std::vector<PackResult::Bin> Bins;
};

} // namespace

TEST(MaxRects, EmptyInputGivesNoBins)
{
    for (bool pow2 : {false, true}) {
        const PackResult r = PackRects({}, 256, 256, pow2);
        EXPECT_TRUE(r.Bins.empty());
        EXPECT_TRUE(r.Places.empty());
    }
}

TEST(MaxRects, KnownAnswers)
{
    std::vector<PackItem> square = Repeat(16, 25, 25);
    // 64 x 64 in pieces of three sizes.
    std::vector<PackItem> pieces{{32, 16}, {64, 32}, {16, 16}, {32, 16}, {16, 16}, {16, 16}, {16, 16}};
    std::vector<PackItem> withEmpty{{0, 10}, {40, 30}, {0, 0}};
    const std::vector<KnownCase> cases{
        {"one item", {{30, 20}}, 100, 100, false, {{30, 20}}},
        {"one item the bin's size", {{100, 80}}, 100, 80, false, {{100, 80}}},
        {"squares tiling a square", square, 1000, 1000, false, {{100, 100}}},
        {"pieces tiling a square", pieces, 1000, 1000, false, {{64, 64}}},
        {"items of no area", withEmpty, 100, 100, false, {{40, 30}}},
        {"only items of no area", {{0, 5}, {7, 0}}, 100, 100, false, {{0, 0}}},
        // Each more than half the bin both ways: one to a bin.
        {"a bin each", Repeat(5, 60, 60), 100, 100, false, std::vector<PackResult::Bin>(5, {60, 60})},
        // Two to a bin, the last one alone.
        {"two to a bin", Repeat(5, 60, 100), 128, 100, false, {{120, 100}, {120, 100}, {60, 100}}},
        // 60 x 60 round to 64 x 64; a row of four would round to 256 wide.
        {"power of two", Repeat(4, 30, 30), 1024, 1024, true, {{60, 60}}},
        // Bounds taken down to 64: four 40 x 40 no longer share a bin.
        {"power of two bounds", Repeat(4, 40, 40), 100, 100, true, std::vector<PackResult::Bin>(4, {40, 40})},
    };
    for (const KnownCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const PackResult r = PackRects(c.Items, c.MaxW, c.MaxH, c.PowerOfTwo);
        if (c.PowerOfTwo)
            ExpectValid(c.Items, r, FloorPow2(c.MaxW), FloorPow2(c.MaxH), true);
        else
            ExpectValid(c.Items, r, c.MaxW, c.MaxH);
        EXPECT_EQ(r.Bins, c.Bins);
    }
}

TEST(MaxRects, RefusesWhatNoBinHolds)
{
    const std::vector<PackItem> wide{{10, 10}, {101, 10}};
    EXPECT_THROW(PackRects(wide, 100, 100), std::invalid_argument);
    const std::vector<PackItem> tall{{10, 101}};
    EXPECT_THROW(PackRects(tall, 100, 100), std::invalid_argument);
    // The bounds are taken down to 64.
    const std::vector<PackItem> past{{70, 10}};
    EXPECT_THROW(PackRects(past, 100, 100, true), std::invalid_argument);
    const std::vector<PackItem> negative{{-1, 10}};
    EXPECT_THROW(PackRects(negative, 100, 100), std::invalid_argument);
}

// How full one bin comes out for many frames of mixed sizes, printed: the
// figure is the benchmark's to hold, so only a loose floor is asserted. The
// time printed is of this build, for a rough idea only.
TEST(MaxRects, ManyItemsInOneBin)
{
    struct Case {
        size_t Count;
        int32_t Lo, Hi;
    };
    for (const Case& c : {Case{400, 20, 96}, Case{1000, 44, 64}, Case{10000, 20, 96}}) {
        const std::vector<PackItem> items = RandomItems(c.Count, c.Lo, c.Hi, 2, 1);
        const auto start = std::chrono::steady_clock::now();
        const PackResult r = PackRects(items, 16384, 16384);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        SCOPED_TRACE(c.Count);
        ExpectValid(items, r, 16384, 16384);
        ASSERT_EQ(r.Bins.size(), 1u);
        const double fill = Fill(items, r.Bins[0]);
        std::printf("%zu items of %d-%d px (+2): %d x %d, fill %.4f, %.3f s\n", c.Count, c.Lo, c.Hi,
                    r.Bins[0].Width, r.Bins[0].Height, fill, seconds);
        EXPECT_GE(fill, 0.88);
    }
}

TEST(MaxRects, SeveralBins)
{
    for (bool pow2 : {false, true}) {
        SCOPED_TRACE(pow2);
        const std::vector<PackItem> items = RandomItems(300, 20, 96, 2, 2);
        const PackResult r = PackRects(items, 256, 256, pow2);
        ExpectValid(items, r, 256, 256, pow2);
        // Not many more bins than the area takes.
        int64_t area = 0;
        for (const PackItem& item : items)
            area += int64_t(item.Width) * item.Height;
        const int64_t least = (area + 256 * 256 - 1) / (256 * 256);
        std::printf("300 items in bins of 256 x 256%s: %zu bins, at least %lld by area\n",
                    pow2 ? " (powers of two)" : "", r.Bins.size(), (long long)least);
        EXPECT_LE(int64_t(r.Bins.size()), least * 5 / 4);
    }
}

TEST(MaxRects, PowerOfTwo)
{
    const std::vector<PackItem> items = RandomItems(200, 8, 120, 2, 3);
    const PackResult r = PackRects(items, 2048, 2048, true);
    ExpectValid(items, r, 2048, 2048, true);
    ASSERT_EQ(r.Bins.size(), 1u);
    // Rounded, no larger than the least power-of-two area the items need.
    int64_t area = 0;
    for (const PackItem& item : items)
        area += int64_t(item.Width) * item.Height;
    int64_t least = 1;
    while (least < area)
        least *= 2;
    EXPECT_LE(int64_t(CeilPow2(r.Bins[0].Width)) * CeilPow2(r.Bins[0].Height), 2 * least);
}

TEST(MaxRects, SameItemsSameResult)
{
    const std::vector<PackItem> items = RandomItems(500, 10, 80, 2, 4);
    for (int32_t max : {4096, 300}) {
        const PackResult a = PackRects(items, max, max), b = PackRects(items, max, max);
        EXPECT_EQ(a.Bins, b.Bins);
        EXPECT_EQ(a.Places, b.Places);
    }
}
