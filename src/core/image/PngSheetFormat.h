#pragma once
// The smallest PNG form that holds a sheet's pixels exactly, learnt from the
// pixels themselves as the bands of the sheet are made, in bounded memory: up
// to 257 distinct colours are counted, then only what a truecolour file needs.
#include "image/Bitmap.h"
#include "image/PngCodec.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace mozek {

class SheetColours {
public:
    SheetColours();

    // Pixels of the sheet (0xAARRGGBB), in any order.
    void AddPixels(const uint32_t* argb, size_t count);
    // A frame drawn on the sheet: its palette (empty when it has none) and its
    // colour chunks (null when none). A frame may be added more than once.
    void AddFrame(std::span<const uint32_t> palette, const std::vector<ColourChunk>* colour);

    // The form: a palette when 256 colours or fewer, at the smallest bit depth,
    // unless grey levels need no more bits; grey with alpha when every colour
    // is grey; else RGB (one colour no pixel has standing for the wholly
    // transparent ones), or RGBA when some pixel is partly transparent. The palette
    // keeps the frames' own: their one palette as it is when they share it and
    // its size needs no more bits, else the colours of theirs the sheet uses,
    // merged in the order they come, then any others in the order they appear.
    // The colour chunks are the frames' when every frame has the same (a colour
    // profile keeps the file from grey forms; a profile for greys is left out
    // of a file of another form). Deflate
    // works at 7 on palettes and greys (2 % smaller than at 6 on sprites, in
    // the same time), at 6 on truecolour (7 gained 0.4 % for a tenth more time);
    // truecolour pixels whose first ones deflate to no less than 95 % of
    // themselves, as noise does, take Huffman coding alone: within 0.02 % of
    // the size, in a third of the time.
    PngFormat Choose() const;

    // Distinct colours seen, wholly transparent ones counted as one, up to 257.
    size_t Count() const { return colours_.size(); }

private:
    static constexpr size_t Limit = 257;
    // The form, the colour chunks aside: no grey one when the frames' colour
    // profile is not for greys.
    PngFormat ChooseForm(PngFormat f, bool colourProfile) const;
    // Colours seen (wholly transparent as 0), in the order first seen, and a
    // table of open addressing over them.
    bool Insert(uint32_t c);
    bool Contains(uint32_t c) const;
    std::vector<uint32_t> colours_;
    std::array<uint32_t, 1024> slots_{};
    std::array<bool, 1024> used_{};

    bool grey_ = true, clear_ = false, partial_ = false;
    // The grey levels of opaque pixels.
    std::array<bool, 256> levels_{};
    // Which of the colours that may stand for the transparent pixels of an RGB
    // file opaque pixels have, one bit each.
    uint32_t keysTaken_ = 0;
    uint32_t last_ = 0;
    bool lastKnown_ = false;

    // The frames' palettes: the first as it is, whether every frame had that
    // one, and all merged without repeats (wholly transparent entries as one).
    bool firstFrame_ = true;
    std::vector<uint32_t> firstPalette_;
    bool samePalette_ = true;
    std::vector<uint32_t> merged_;
    std::vector<uint32_t> lastPalette_;

    std::vector<ColourChunk> colour_;
    bool sameColour_ = true;

    // The first pixels, to try deflate on before a truecolour file is written.
    std::vector<uint32_t> sample_;
};

} // namespace mozek
