#include "image/PngSheetFormat.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>
#include <bit>
#include <iterator>

namespace mozek {
namespace {

bool IsGrey(uint32_t p)
{
    return uint8_t(p >> 16) == uint8_t(p) && uint8_t(p >> 8) == uint8_t(p);
}

// Wholly transparent colours are one colour: they look alike wherever they are.
uint32_t Seen(uint32_t c)
{
    return (c >> 24) == 0 ? 0 : c;
}

int DepthFor(size_t colours)
{
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// Colours that may stand for the transparent pixels of an RGB file: black first,
// as other programs fill what nothing covers, then colours pictures seldom have.
constexpr uint32_t Keys[] = {0x000000, 0xFF00FF, 0x00FF00, 0x0000FF, 0xFF0000, 0x00FFFF, 0xFFFF00, 0xFFFFFF,
                             0x010203, 0xFE01FE, 0x01FE01, 0x0101FE, 0xFE0101, 0x01FEFE, 0xFEFE01, 0x7F017F};
constexpr uint32_t AllKeys = (1u << std::size(Keys)) - 1;

// A colour's place in a table of 4096 where the keys land: any colour whose
// place holds none is not a key, which spares most pixels the search.
size_t KeyPlace(uint32_t rgb)
{
    return size_t((rgb * 0x9E3779B1u) >> 20);
}

const std::array<bool, 4096> KeyPlaces = [] {
    std::array<bool, 4096> places{};
    for (const uint32_t k : Keys)
        places[KeyPlace(k)] = true;
    return places;
}();

// Pixels deflate is tried on: enough for a row of cells of a wide sheet.
constexpr size_t SampleSize = size_t(1) << 16;

// Whether deflate finds repeats worth looking for in the pixels, stored in
// channels bytes each (3: red, green, blue; 4: and alpha).
bool Repeats(std::span<const uint32_t> pixels, int channels)
{
    std::vector<uint8_t> raw;
    raw.reserve(pixels.size() * size_t(channels));
    for (const uint32_t p : pixels) {
        raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        if (channels == 4)
            raw.push_back(uint8_t(p >> 24));
    }
    uLongf packed = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(packed);
    if (compress2(out.data(), &packed, raw.data(), uLong(raw.size()), 1) != Z_OK)
        return true;
    return packed * 100 < raw.size() * 95;
}

// Whether an iCCP chunk's profile is one for greys: its colour space (bytes 16
// to 19 of the profile) is "GRAY". A grey file may carry only such a profile,
// a colour file (palettes too) only another.
bool GreyProfile(const ColourChunk& iccp)
{
    const auto name = std::ranges::find(iccp.Data, 0);
    if (iccp.Data.end() - name < 2)
        return false;
    std::vector<uint8_t> packed(name + 2, iccp.Data.end());
    std::array<uint8_t, 20> head{};
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = packed.data();
    z.avail_in = uInt(packed.size());
    z.next_out = head.data();
    z.avail_out = uInt(head.size());
    inflate(&z, Z_SYNC_FLUSH);
    const bool whole = z.avail_out == 0;
    inflateEnd(&z);
    return whole && std::memcmp(&head[16], "GRAY", 4) == 0;
}

size_t Slot(uint32_t c)
{
    return size_t((c * 0x9E3779B1u) >> 22);
}

} // namespace

SheetColours::SheetColours()
{
    colours_.reserve(Limit);
}

bool SheetColours::Contains(uint32_t c) const
{
    for (size_t i = Slot(c);; i = (i + 1) % slots_.size()) {
        if (!used_[i])
            return false;
        if (slots_[i] == c)
            return true;
    }
}

bool SheetColours::Insert(uint32_t c)
{
    size_t i = Slot(c);
    for (; used_[i]; i = (i + 1) % slots_.size())
        if (slots_[i] == c)
            return false;
    used_[i] = true;
    slots_[i] = c;
    colours_.push_back(c);
    return true;
}

void SheetColours::AddPixels(const uint32_t* argb, size_t count)
{
    if (sample_.size() < SampleSize)
        sample_.insert(sample_.end(), argb, argb + std::min(count, SampleSize - sample_.size()));
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = argb[i];
        // Sprites are runs of one colour: most pixels stop here.
        if (lastKnown_ && p == last_)
            continue;
        last_ = p;
        lastKnown_ = true;
        const uint32_t alpha = p >> 24;
        if (alpha == 0) {
            clear_ = true;
        } else {
            partial_ = partial_ || alpha != 0xFF;
            if (grey_ && !IsGrey(p))
                grey_ = false;
            else if (grey_ && alpha == 0xFF)
                levels_[p & 0xFF] = true;
            if (alpha == 0xFF && KeyPlaces[KeyPlace(p & 0xFFFFFF)])
                for (size_t k = 0; k < std::size(Keys); ++k)
                    if ((p & 0xFFFFFF) == Keys[k])
                        keysTaken_ |= 1u << k;
        }
        if (colours_.size() < Limit) {
            Insert(Seen(p));
        } else if (!grey_ && (partial_ || (clear_ && keysTaken_ == AllKeys))) {
            // RGBA whatever comes: nothing more to learn from these pixels.
            return;
        }
    }
}

void SheetColours::AddFrame(std::span<const uint32_t> palette, const std::vector<ColourChunk>* colour)
{
    if (firstFrame_) {
        firstFrame_ = false;
        firstPalette_.assign(palette.begin(), palette.end());
        if (colour)
            colour_ = *colour;
    } else {
        samePalette_ = samePalette_ && std::ranges::equal(palette, firstPalette_);
        sameColour_ = sameColour_ && (colour ? *colour == colour_ : colour_.empty());
    }
    if (std::ranges::equal(palette, lastPalette_))
        return;
    lastPalette_.assign(palette.begin(), palette.end());
    for (const uint32_t c : palette) {
        if (merged_.size() >= Limit)
            break;
        if (std::ranges::none_of(merged_, [&](uint32_t m) { return Seen(m) == Seen(c); }))
            merged_.push_back(c);
    }
}

PngFormat SheetColours::Choose() const
{
    PngFormat f;
    if (sameColour_)
        f.Colour = colour_;
    const auto iccp = std::ranges::find(f.Colour, std::string("iCCP"), &ColourChunk::Type);
    const bool greyProfile = iccp != f.Colour.end() && GreyProfile(*iccp);
    const bool colourProfile = iccp != f.Colour.end() && !greyProfile;
    f = ChooseForm(std::move(f), colourProfile);
    const bool grey = f.Type == PngFormat::Grey || f.Type == PngFormat::GreyAlpha;
    if (greyProfile && !grey)
        std::erase_if(f.Colour, [](const ColourChunk& c) { return c.Type == "iCCP"; });
    return f;
}

PngFormat SheetColours::ChooseForm(PngFormat f, bool colourProfile) const
{
    const size_t n = colours_.size();
    if (n >= Limit) {
        if (grey_ && !colourProfile) {
            f.Type = PngFormat::GreyAlpha;
        } else if (partial_ || (clear_ && keysTaken_ == AllKeys)) {
            f.Type = PngFormat::Rgba;
        } else {
            f.Type = PngFormat::Rgb;
            if (clear_)
                f.TransparentKey = Keys[std::countr_one(keysTaken_)];
        }
        if (f.Type != PngFormat::GreyAlpha)
            f.HuffmanOnly = !Repeats(sample_, f.Type == PngFormat::Rgba ? 4 : 3);
        return f;
    }
    f.Level = 7;
    const int paletteDepth = DepthFor(n);
    if (grey_ && !partial_ && !colourProfile) {
        // The fewest bits whose levels hold every grey, with one left over to
        // stand for the transparent pixels when there are some.
        for (const int depth : {1, 2, 4, 8}) {
            if (depth > paletteDepth)
                break;
            const int step = 255 / ((1 << depth) - 1);
            bool fits = true;
            int free = -1;
            for (int level = 0; level < 256 && fits; ++level) {
                if (levels_[size_t(level)])
                    fits = level % step == 0;
                else if (level % step == 0 && free < 0)
                    free = level;
            }
            if (fits && (!clear_ || free >= 0)) {
                f.Type = PngFormat::Grey;
                f.GreyDepth = depth;
                f.TransparentKey = clear_ ? free : -1;
                return f;
            }
        }
    }
    f.Type = PngFormat::Indexed;
    const std::vector<uint32_t>& frames = samePalette_ && !firstPalette_.empty() ? firstPalette_ : merged_;
    const auto inFrames = [&](uint32_t c) {
        return std::ranges::any_of(frames, [&](uint32_t m) { return Seen(m) == c; });
    };
    std::vector<uint32_t> others;
    for (const uint32_t c : colours_)
        if (!inFrames(c))
            others.push_back(c);
    // The frames' palette whole when it costs no more bits; else only what is used.
    if (frames.size() + others.size() <= 256 && DepthFor(frames.size() + others.size()) == paletteDepth) {
        f.Palette = frames;
    } else {
        for (const uint32_t c : frames)
            if (Contains(Seen(c)) &&
                std::ranges::none_of(f.Palette, [&](uint32_t m) { return Seen(m) == Seen(c); }))
                f.Palette.push_back(c);
    }
    f.Palette.insert(f.Palette.end(), others.begin(), others.end());
    return f;
}

} // namespace mozek
