#pragma once
// Outlines kept beside a picture rather than in its pixels: the crop outlines,
// the import grid and the outline dialog's rectangle. Drawn by inverting pixels,
// they vanished over transparent art; kept here, the view paints them over
// whatever it shows, in a line of alternating dark and light pixels.
#include "image/Bitmap.h"

#include <cstdint>
#include <vector>

namespace mozek {

class OutlineMask {
public:
    // A mask for a picture of w x h, with no outline on it. Memory is taken at
    // the first outline, so a picture never outlined costs none.
    void reset(int32_t width, int32_t height);
    int32_t width() const { return w_; }
    int32_t height() const { return h_; }
    bool empty() const { return bits_.empty(); }

    // The line along the inside of r (the pixels a focus rectangle inverts, and
    // those between them) toggled: toggling the same rectangle twice takes it
    // away again. Clipped to the picture.
    void toggleRect(const Rect& r);
    bool at(int32_t x, int32_t y) const;

    // The light and the dark pixels of the line alternate; the dark ones are the
    // pixels a focus rectangle inverts.
    static bool IsDark(int32_t x, int32_t y) { return ((x + y) & 1) == 0; }
    // The picture as the old inverted outline showed it: the dark pixels of the
    // line inverted. What tests compare with the focus rectangles' pictures.
    Bitmap invertedOnto(const Bitmap& picture) const;

    bool operator==(const OutlineMask&) const = default;

private:
    void toggle(int64_t x, int64_t y);

    int32_t w_ = 0, h_ = 0;
    std::vector<uint64_t> bits_;
};

} // namespace mozek
