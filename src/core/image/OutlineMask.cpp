/*
 * Keeps one bit per picture pixel, row after row in 64-bit words, and flips bits along rectangle
 * edges. A reset sets the size and drops the words; the first rectangle whose edge meets the
 * picture allocates them, and until then lookups answer false.
 */
#include "image/OutlineMask.h"

#include <algorithm>

namespace mozek {

void OutlineMask::reset(int32_t width, int32_t height)
{
    w_ = std::max(width, 0);
    h_ = std::max(height, 0);
    bits_.clear();
}

void OutlineMask::toggle(int64_t x, int64_t y)
{
    // The caller has checked the bounds and allocated the words. At width 10, pixel (5, 6) is bit
    // 65: word 1, bit 1.
    const size_t i = size_t(y) * size_t(w_) + size_t(x);
    bits_[i / 64] ^= uint64_t(1) << (i % 64);
}

bool OutlineMask::at(int32_t x, int32_t y) const
{
    if (bits_.empty() || x < 0 || y < 0 || x >= w_ || y >= h_)
        return false;
    const size_t i = size_t(y) * size_t(w_) + size_t(x);
    return (bits_[i / 64] >> (i % 64)) & 1;
}

void OutlineMask::toggleRect(const Rect& r)
{
    if (r.width() <= 0 || r.height() <= 0 || w_ == 0 || h_ == 0)
        return;
    const int64_t l = r.Left, t = r.Top, rr = int64_t(r.Right) - 1, b = int64_t(r.Bottom) - 1;
    // Clip the walk to the picture so that a huge rectangle costs no more than it.
    const int64_t xa = std::max<int64_t>(l, 0), xb = std::min<int64_t>(rr, int64_t(w_) - 1);
    // The corners belong to the horizontal lines; flipping them here too would clear them.
    const int64_t ya = std::max<int64_t>(t + 1, 0), yb = std::min<int64_t>(b - 1, int64_t(h_) - 1);
    const bool rows = xa <= xb && ((t >= 0 && t < h_) || (b >= 0 && b < h_));
    const bool columns = ya <= yb && ((l >= 0 && l < w_) || (rr >= 0 && rr < w_));
    if (!rows && !columns)
        return;
    if (bits_.empty())
        bits_.assign((size_t(w_) * size_t(h_) + 63) / 64, 0);
    auto line = [this](int64_t x, int64_t y) {
        if (x >= 0 && y >= 0 && x < w_ && y < h_)
            toggle(x, y);
    };
    for (int64_t x = xa; x <= xb; ++x) {
        line(x, t);
        // In a rectangle one pixel high both lines coincide, and a second flip would undo the
        // first.
        if (b != t)
            line(x, b);
    }
    for (int64_t y = ya; y <= yb; ++y) {
        line(l, y);
        if (rr != l)
            line(rr, y);
    }
}

Bitmap OutlineMask::invertedOnto(const Bitmap& picture) const
{
    Bitmap out = picture;
    // Mask and picture may differ in size, so only their overlap is walked.
    for (int32_t y = 0; y < std::min(h_, out.height()); ++y)
        for (int32_t x = 0; x < std::min(w_, out.width()); ++x)
            if (at(x, y) && IsDark(x, y))
                out.setPixel(x, y, out.pixel(x, y) ^ 0x00FFFFFFu);
    return out;
}

} // namespace mozek
