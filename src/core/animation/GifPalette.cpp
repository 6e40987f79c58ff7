/*
 * Turns the pixels of a canvas into GIF palettes and palette indices. ColourTable keeps exact
 * colours and reports when they outgrow 256 entries; ReducedPalette then has libimagequant make a
 * palette and finds the nearest entry for each opaque pixel. That search fills a cache, one cell
 * of the colour cube at a time, so repeated colours cost little. Sample supplies the pixels a
 * reduced palette is made from, and SharedFits compares two measured fits to decide whether a
 * frame can use a palette made from others.
 */
#include "animation/GifPalette.h"

#include "Error.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace mozek {
namespace {

struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// Axis 0 is red, 1 green and 2 blue: the shifts are 16, 8 and 0.
int32_t Channel(uint32_t rgb, int axis) { return int32_t(rgb >> (16 - 8 * axis)) & 0xFF; }

// The colour cube in cells of CellSide a side, each with the entries that can
// be nearest to its colours; Unknown until a colour of the cell comes.
constexpr int CellShift = 4, CellSide = 1 << CellShift, CellCount = 1 << (3 * (8 - CellShift));
constexpr uint32_t Unknown = UINT32_MAX;

} // namespace

// Colours accumulate over calls, so one table can serve many frames. After a false result the
// table must be dropped, because the 257th entry has no valid 8-bit index.
bool ColourTable::Add(const PlayCanvas& c)
{
    for (int32_t y = 0; y < c.Height(); ++y) {
        const uint32_t* row = c.Row(y);
        for (int32_t x = 0; x < c.Width(); ++x) {
            const uint32_t p = row[x];
            if (!Opaque(p)) {
                transparent_ = true;
            } else if (p != last_) {
                // Runs of one colour skip the map lookup. The initial last_ of 0 has zero alpha,
                // so it can never equal an opaque pixel.
                last_ = p;
                if (index_.emplace(Rgb(p), uint8_t(colours_.size())).second)
                    colours_.push_back(Rgb(p));
            }
            if (colours_.size() + (transparent_ ? 1 : 0) > 256)
                return false;
        }
    }
    return true;
}

std::vector<GifColorType> ColourTable::Palette() const
{
    std::vector<GifColorType> p;
    for (uint32_t c : colours_)
        p.push_back(GifColorType{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    // The transparent entry goes last, where TransparentIndex and IndexOf expect it.
    if (transparent_)
        p.push_back(GifColorType{0, 0, 0});
    return p;
}

ColorMap MakeColorMap(const std::vector<GifColorType>& palette)
{
    // Five colours need 3 bits and so 8 entries, the spare ones black. The minimum of 2 keeps even
    // an empty palette at one bit.
    const int entries = 1 << GifBitSize(std::max<int>(2, int(palette.size())));
    std::vector<GifColorType> full(size_t(entries), GifColorType{0, 0, 0});
    std::copy(palette.begin(), palette.end(), full.begin());
    ColorMap map(GifMakeMapObject(entries, full.data()));
    if (!map)
        throw std::bad_alloc();
    return map;
}

struct ReducedPalette::Measures {
    // One squared distance can reach 3 * 255 * 255 = 195075, so a 32-bit sum could overflow after
    // about 11,000 pixels.
    int64_t Squares = 0;
    Fit Result;

    uint8_t Add(uint32_t rgb, const ReducedPalette& p)
    {
        const uint8_t entry = p.Nearest(rgb);
        const GifColorType& e = p.colours_[entry];
        const int32_t d[3] = {Channel(rgb, 0) - e.Red, Channel(rgb, 1) - e.Green, Channel(rgb, 2) - e.Blue};
        const int32_t distance = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        Squares += distance;
        Result.Worst = std::max(Result.Worst, distance);
        ++Result.Count;
        ++Result.Uses[entry];
        return entry;
    }

    Fit Done()
    {
        Result.MeanSquare = Result.Count ? double(Squares) / double(Result.Count) : 0.0;
        return Result;
    }
};

ReducedPalette::ReducedPalette(std::span<uint32_t> colours, bool transparent, int speed)
{
    // One of the 256 indices is held back for transparency. With no colours there is nothing to
    // quantize, and Map then refuses opaque pixels.
    if (!colours.empty())
        Quantize(colours, transparent ? 255 : 256, speed);
    transparent_ = transparent ? int32_t(colours_.size()) : NO_TRANSPARENT_COLOR;
    if (transparent)
        colours_.push_back(GifColorType{0, 0, 0});
    near_.assign(CellCount, Unknown);
}

std::optional<ReducedPalette::Fit> ReducedPalette::Map(const PlayCanvas& c, uint8_t* indices) const
{
    const bool opaqueEntries = colours_.size() > (transparent_ == NO_TRANSPARENT_COLOR ? 0u : 1u);
    Measures m;
    for (int32_t y = 0; y < c.Height(); ++y) {
        const uint32_t* row = c.Row(y);
        for (int32_t x = 0; x < c.Width(); ++x, ++indices) {
            if (!Opaque(row[x])) {
                // Returning here leaves indices partly written, so the caller must fill them again
                // from another palette.
                if (transparent_ == NO_TRANSPARENT_COLOR)
                    return std::nullopt;
                *indices = uint8_t(transparent_);
                continue;
            }
            if (!opaqueEntries)
                return std::nullopt;
            *indices = m.Add(Rgb(row[x]), *this);
        }
    }
    return m.Done();
}

ReducedPalette::Fit ReducedPalette::FitOf(std::span<const uint32_t> colours) const
{
    Measures m;
    for (uint32_t rgb : colours)
        m.Add(rgb, *this);
    return m.Done();
}

// libimagequant's palette of at most entries for the colours, given as a
// histogram: each colour once, with how often it comes.
void ReducedPalette::Quantize(std::span<uint32_t> colours, int entries, int speed)
{
    // Sorting puts equal colours side by side, so comparing with the last histogram entry is
    // enough to count them. It reorders the caller's span.
    std::sort(colours.begin(), colours.end());
    std::vector<liq_histogram_entry> counts;
    for (uint32_t rgb : colours) {
        if (counts.empty() || counts.back().color.r != uint8_t(rgb >> 16) ||
            counts.back().color.g != uint8_t(rgb >> 8) || counts.back().color.b != uint8_t(rgb))
            counts.push_back(liq_histogram_entry{
                liq_color{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255}, 0});
        ++counts.back().count;
    }
    std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
    if (!attr)
        throw std::bad_alloc();
    liq_set_max_colors(attr.get(), entries);
    liq_set_speed(attr.get(), speed);
    std::unique_ptr<liq_histogram, LiqDeleter> histogram(liq_histogram_create(attr.get()));
    if (!histogram)
        throw std::bad_alloc();
    liq_result* raw = nullptr;
    if (liq_histogram_add_colors(histogram.get(), attr.get(), counts.data(), int(counts.size()), 0) != LIQ_OK ||
        liq_histogram_quantize(histogram.get(), attr.get(), &raw) != LIQ_OK)
        throw Error("The frame's colours could not be reduced to 256");
    const std::unique_ptr<liq_result, LiqDeleter> result(raw);
    const liq_palette* palette = liq_get_palette(result.get());
    for (unsigned i = 0; i < palette->count; ++i)
        colours_.push_back(GifColorType{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
}

// The nearest entry (the first of those as near), searched among the
// entries that can be nearest to some colour of the colour's cell of the
// cube, found when a colour of the cell first comes: those no further from
// the cell than the furthest point of the cell is from the entry whose
// furthest point is nearest.
uint8_t ReducedPalette::Nearest(uint32_t rgb) const
{
    const int32_t v[3] = {Channel(rgb, 0), Channel(rgb, 1), Channel(rgb, 2)};
    // The top four bits of each channel form the cell number: 0x123456 gives 1, 3 and 5, hence
    // cell 0x135.
    const size_t cell = size_t(v[0] >> CellShift) << (2 * (8 - CellShift)) |
                        size_t(v[1] >> CellShift) << (8 - CellShift) | size_t(v[2] >> CellShift);
    if (near_[cell] == Unknown)
        FindCandidates(cell, v);
    // The pointer is taken after FindCandidates, whose appends may move the storage. Counts reach
    // 256, which needs nine bits.
    const uint8_t* c = &candidates_[near_[cell] >> 9];
    const uint32_t count = near_[cell] & 0x1FF;
    int32_t best = INT32_MAX;
    uint8_t entry = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const GifColorType& e = colours_[c[i]];
        const int32_t d[3] = {v[0] - e.Red, v[1] - e.Green, v[2] - e.Blue};
        const int32_t distance = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // Candidates are stored in ascending order, so the strict comparison leaves a tie with the
        // lowest entry.
        if (distance < best)
            best = distance, entry = c[i];
    }
    return entry;
}

void ReducedPalette::FindCandidates(size_t cell, const int32_t (&v)[3]) const
{
    const size_t entries = colours_.size() - (transparent_ == NO_TRANSPARENT_COLOR ? 0 : 1);
    int32_t low[3], near[256], bound = INT32_MAX;
    for (int a = 0; a < 3; ++a)
        low[a] = v[a] & ~(CellSide - 1);
    for (size_t e = 0; e < entries; ++e) {
        const int32_t at[3] = {colours_[e].Red, colours_[e].Green, colours_[e].Blue};
        int32_t nearest = 0, furthest = 0;
        for (int a = 0; a < 3; ++a) {
            const int32_t high = low[a] + CellSide - 1;
            // For an entry at 100 and a cell spanning 64 to 79, the nearest side is 21 away and
            // the furthest 36. Inside the span the nearest distance is 0.
            const int32_t in = std::clamp(at[a], low[a], high) - at[a];
            const int32_t out = std::max(at[a] - low[a], high - at[a]);
            nearest += in * in;
            furthest += out * out;
        }
        near[e] = nearest;
        // Some entry lies within bound of every colour in the cell, so an entry whose nearest
        // distance is greater can never win. The entry that sets bound passes the test itself, so
        // the list is not empty when there are opaque entries.
        bound = std::min(bound, furthest);
    }
    const size_t start = candidates_.size();
    for (size_t e = 0; e < entries; ++e)
        if (near[e] <= bound)
            candidates_.push_back(uint8_t(e));
    // At most 4096 cells of 256 candidates give starts up to 2^20; shifted by 9 they still fit in
    // 32 bits and cannot equal Unknown.
    near_[cell] = uint32_t(start << 9 | (candidates_.size() - start));
}

bool Sample(const PlayCanvas& c, size_t most, std::vector<uint32_t>& sample)
{
    const size_t w = size_t(c.Width()), pixels = w * size_t(c.Height());
    // Rounding the step up keeps the sample within most: 100000 pixels with most at 65536 give a
    // step of 2. Only opaque pixels advance i, and every pixel is still visited so that a
    // transparent one is noticed. most must not be zero.
    const size_t step = (pixels + most - 1) / most;
    bool clear = false;
    for (size_t y = 0, i = 0; y < size_t(c.Height()); ++y) {
        const uint32_t* row = c.Row(int32_t(y));
        for (size_t x = 0; x < w; ++x) {
            if (!Opaque(row[x]))
                clear = true;
            else if (i++ % step == 0)
                sample.push_back(Rgb(row[x]));
        }
    }
    return clear;
}

bool SharedFits(const ReducedPalette::Fit& frame, const ReducedPalette::Fit& made)
{
    double expected = 0, used = 0;
    for (size_t e = 0; e < made.Uses.size(); ++e) {
        // An entry showing a fraction p of the original pixels is expected among n pixels with
        // chance 1 - (1 - p)^n: for p = 0.01 and n = 100, about 0.63. The sum is the number of
        // entries a similar frame would use.
        if (made.Uses[e] > 0)
            expected += 1 - std::pow(1 - double(made.Uses[e]) / double(made.Count), double(frame.Count));
        if (frame.Uses[e] > 0)
            ++used;
    }
    // The integer form allows a worst distance of 1.5 times the original: 90 against 60 passes, 91
    // does not. A frame without opaque pixels has zero on each left side and expects no entries,
    // so it passes.
    return frame.MeanSquare <= 1.25 * made.MeanSquare && 2 * int64_t(frame.Worst) <= 3 * int64_t(made.Worst) && used >= 0.75 * expected;
}

} // namespace mozek
