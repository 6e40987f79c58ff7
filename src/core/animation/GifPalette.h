#pragma once
// The palettes of GIF frames: the colours of a picture as they are when they
// fit in 256 entries, else a palette libimagequant makes, and each pixel's
// entry in it. Only the GIF writer uses these; giflib's types show through.
#include "animation/AnimationShape.h"

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace mozek {

// Alpha below half is transparent in a GIF; everything else is opaque.
constexpr bool Opaque(uint32_t argb) { return (argb >> 24) >= 128; }
constexpr uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFFu; }

// The colours of a picture in the order first met, up to 256 palette entries
// (the transparent one counted).
class ColourTable {
public:
    // False when the colours no longer fit.
    bool Add(const PlayCanvas& c);

    // Entries: the colours, then the transparent one.
    int32_t Entries() const { return int32_t(colours_.size()) + (transparent_ ? 1 : 0); }
    int32_t TransparentIndex() const { return transparent_ ? int32_t(colours_.size()) : NO_TRANSPARENT_COLOR; }
    uint8_t IndexOf(uint32_t argb) const
    {
        return Opaque(argb) ? index_.find(Rgb(argb))->second : uint8_t(colours_.size());
    }
    std::vector<GifColorType> Palette() const;

private:
    std::vector<uint32_t> colours_;
    std::unordered_map<uint32_t, uint8_t> index_;
    uint32_t last_ = 0;
    bool transparent_ = false;
};

struct ColorMapDeleter {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using ColorMap = std::unique_ptr<ColorMapObject, ColorMapDeleter>;

// A giflib colour map of the palette, its size the power of two the format needs.
ColorMap MakeColorMap(const std::vector<GifColorType>& palette);

// A palette for pictures of more colours than a GIF holds, made by
// libimagequant (pngquant's quantizer, well kept and packaged everywhere) from
// their opaque colours, with one more entry for transparent pixels. Every
// colour is shown by its nearest entry: no dithering, so flat areas stay flat.
class ReducedPalette {
public:
    // How well the palette shows a picture's opaque pixels: the mean and the
    // largest squared distance to their entries (the three channels summed),
    // and how many pixels each entry shows.
    struct Fit {
        double MeanSquare = 0;
        int32_t Worst = 0;
        int64_t Count = 0;
        std::array<int64_t, 256> Uses{};
    };

    // Made from colours (reordered), with one more entry for transparent
    // pixels when transparent. speed is libimagequant's, 1 (best) to 10
    // (quickest).
    ReducedPalette(std::span<uint32_t> colours, bool transparent, int speed);

    const std::vector<GifColorType>& Colours() const { return colours_; }
    int32_t Transparent() const { return transparent_; }

    // The entry of each pixel of c into indices, row after row; nothing when
    // the palette has no entry for some pixel (a transparent one, or any
    // opaque one when it was made from none).
    std::optional<Fit> Map(const PlayCanvas& c, uint8_t* indices) const;

    // How well the palette shows opaque colours.
    Fit FitOf(std::span<const uint32_t> colours) const;

private:
    struct Measures;

    void Quantize(std::span<uint32_t> colours, int entries, int speed);
    uint8_t Nearest(uint32_t rgb) const;
    void FindCandidates(size_t cell, const int32_t (&v)[3]) const;

    std::vector<GifColorType> colours_;
    int32_t transparent_ = NO_TRANSPARENT_COLOR;
    // For each cell of the colour cube, where its candidates start (above 9
    // bits) and how many they are (the 9 bits), or unknown until a colour of
    // the cell comes.
    mutable std::vector<uint32_t> near_;
    mutable std::vector<uint8_t> candidates_;
};

// The palettes of frames of many colours are made from at most this many of
// their pixels, spread over them.
constexpr size_t SampleSize = 1 << 16;

// libimagequant's speed for the shared palette, made once for many frames,
// and for a frame's own palette, one of perhaps thousands: the quickest
// search finds a small picture's palette well, and the default is ten times
// slower.
constexpr int SharedSpeed = 3, OwnSpeed = 10;

// Adds up to most opaque pixels of c, spread over it, to sample; true when c
// has transparent pixels.
bool Sample(const PlayCanvas& c, size_t most, std::vector<uint32_t>& sample);

// A frame takes the shared palette when it shows the frame about as well as
// the frames it was made from: a mean squared error at most a quarter more, no
// pixel much further from its entry than the furthest of theirs, and about as
// many entries used as by as many of their pixels (a frame of fewer colours,
// or of other ones, would get closer ones from a palette of its own).
bool SharedFits(const ReducedPalette::Fit& frame, const ReducedPalette::Fit& made);

} // namespace mozek
