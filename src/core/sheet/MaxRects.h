#pragma once
// The packer of the packed layout: rectangles into as few bins as hold them,
// each bin as small as found. MaxRects, after Jukka Jylänki's "A Thousand Ways
// to Pack the Bin": the free room of a bin is kept as every largest free
// rectangle, each placement splits those it covers.
#include <cstdint>
#include <span>
#include <vector>

namespace mozek {

// A rectangle to place, in sheet pixels, already grown by whatever room the
// caller keeps around it.
struct PackItem {
    int32_t Width = 0, Height = 0;
    bool operator==(const PackItem&) const = default;
};

struct PackResult {
    // The bins used, in order: each the width and height its items reach
    // (their bounding box from 0,0).
    struct Bin {
        int32_t Width = 0, Height = 0;
        bool operator==(const Bin&) const = default;
    };
    std::vector<Bin> Bins;
    // For each item, in input order: its bin and its top-left corner there.
    struct Place {
        int32_t Bin = 0, X = 0, Y = 0;
        bool operator==(const Place&) const = default;
    };
    std::vector<Place> Places;
};

// Packs items into as few bins of at most maxWidth x maxHeight as hold them,
// no rotation, no overlap. Each bin is made as small as found (least area,
// then nearest to square). With powerOfTwo, a bin's size is judged by its
// width and height each rounded up to a power of two (the caller rounds the
// sheet), and the bounds must hold after rounding: maxWidth and maxHeight are
// taken down to a power of two.
// Deterministic: the same items give the same result. Empty input gives no
// bins. An item of no area takes no room: it is put at 0,0 of the first bin.
// Throws std::invalid_argument for an item larger than the bin or of a
// negative size, which the caller should have refused before.
// The least power of two not below v, and the greatest not above v (1 for v < 2).
int64_t CeilPow2(int64_t v);
int32_t FloorPow2(int32_t v);

PackResult PackRects(std::span<const PackItem> items, int32_t maxWidth, int32_t maxHeight, bool powerOfTwo = false);

} // namespace mozek
