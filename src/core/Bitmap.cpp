/*
 * Keeps a picture as one array of 32-bit pixels, row after row from the top, and draws into it.
 * The sizes and the array have to agree, since pixels are found by row times width plus column;
 * resizing and moving therefore change them together. Drawing clips to the bitmap first, so
 * rectangles may reach past its edges.
 */
#include "Bitmap.h"
#include "Error.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mozek {

Bitmap::Bitmap(int32_t width, int32_t height, uint32_t fill)
{
    resize(width, height);
    // The resize has already made the pixels White, so only another colour needs a second pass.
    if (fill != White)
        this->fill(fill);
}

Bitmap::Bitmap(Bitmap&& other) noexcept
{
    *this = std::move(other);
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept
{
    if (this != &other) {
        // The source is left empty, 0 by 0: a moved vector's content is unspecified, and its old
        // sizes would no longer match it.
        SourceBitsPerPixel = std::exchange(other.SourceBitsPerPixel, 32);
        SourcePalette = std::move(other.SourcePalette);
        other.SourcePalette.clear();
        w_ = std::exchange(other.w_, 0);
        h_ = std::exchange(other.h_, 0);
        px_ = std::move(other.px_);
        other.px_.clear();
    }
    return *this;
}

void Bitmap::resize(int32_t width, int32_t height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Multiplied in 64 bits, as 65536 by 65536 overflows 32. A size refused here leaves the old
    // picture untouched.
    if (int64_t(width) * height > MaxPixels)
        throw Error::InvalidBitmap();
    w_ = width;
    h_ = height;
    px_.assign(size_t(width) * size_t(height), White);
}

void Bitmap::fill(uint32_t argb)
{
    std::fill(px_.begin(), px_.end(), argb);
}

void Bitmap::fillRect(const Rect& r, uint32_t argb)
{
    const int32_t l = std::max(r.Left, 0), t = std::max(r.Top, 0);
    const int32_t rr = std::min(r.Right, w_), b = std::min(r.Bottom, h_);
    for (int32_t y = t; y < b; ++y)
        std::fill(scanLine(y) + l, scanLine(y) + rr, argb);
}

void Bitmap::copyRect(const Rect& dst, const Bitmap& src, const Rect& sr)
{
    const int64_t dw = dst.width(), dh = dst.height(), sw = sr.width(), sh = sr.height();
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    const int32_t x0 = std::max(dst.Left, 0), x1 = std::min(dst.Right, w_);
    const int32_t y0 = std::max(dst.Top, 0), y1 = std::min(dst.Bottom, h_);
    if (x0 >= x1 || y0 >= y1)
        return;

    if (dw == sw && dh == sh) {
        // Same size: one clipped row copy per line.
        const int64_t dx = int64_t(sr.Left) - dst.Left, dy = int64_t(sr.Top) - dst.Top;
        // Keeps the columns whose source column exists: with sr.Left -3 and dst.Left 0, dx is -3,
        // so copying starts at column 3 from source column 0, and columns 0 to 2 stay as they
        // were.
        const int64_t cx0 = std::max<int64_t>(x0, -dx), cx1 = std::min<int64_t>(x1, src.w_ - dx);
        if (cx0 >= cx1)
            return;
        for (int32_t y = y0; y < y1; ++y) {
            const int64_t syy = y + dy;
            if (syy < 0 || syy >= src.h_)
                continue;
            std::memcpy(scanLine(y) + cx0, src.scanLine(int32_t(syy)) + (cx0 + dx), size_t(cx1 - cx0) * 4);
        }
        return;
    }

    // Offsets into the destination are below dw, and sizes below 2^32, so their
    // products fit 64 unsigned bits.
    auto scaled = [](int64_t offset, int64_t size, int64_t over) {
        // Rounds down, which picks the nearest pixel without blending: 2 columns drawn over 4 give
        // source columns 0, 0, 1, 1.
        return int64_t(uint64_t(offset) * uint64_t(size) / uint64_t(over));
    };
    // The source columns are the same for each row, so their divisions are done once.
    std::vector<int64_t> sxs(size_t(x1 - x0));
    for (int32_t x = x0; x < x1; ++x)
        sxs[size_t(x - x0)] = sr.Left + scaled(int64_t(x) - dst.Left, sw, dw);
    for (int32_t y = y0; y < y1; ++y) {
        const int64_t syy = sr.Top + scaled(int64_t(y) - dst.Top, sh, dh);
        if (syy < 0 || syy >= src.h_)
            continue;
        const uint32_t* sline = src.scanLine(int32_t(syy));
        uint32_t* dline = scanLine(y);
        for (int32_t x = x0; x < x1; ++x) {
            const int64_t sx = sxs[size_t(x - x0)];
            if (sx >= 0 && sx < src.w_)
                dline[x] = sline[sx];
        }
    }
}

void Bitmap::drawFocusRect(const Rect& r)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    auto invert = [this](int64_t x, int64_t y) {
        // Only every other pixel is inverted, giving a dotted line; drawing the same rectangle
        // again restores the picture.
        if (x < 0 || y < 0 || x >= w_ || y >= h_ || ((x + y) & 1))
            return;
        px_[size_t(y) * size_t(w_) + size_t(x)] ^= 0x00FFFFFFu;
    };
    const int64_t l = r.Left, t = r.Top, rr = int64_t(r.Right) - 1, b = int64_t(r.Bottom) - 1;
    // Clip the walk to the bitmap so that a huge rectangle costs no more than the picture.
    const int64_t xa = std::max<int64_t>(l, 0), xb = std::min<int64_t>(rr, int64_t(w_) - 1);
    for (int64_t x = xa; x <= xb; ++x) {
        invert(x, t);
        // On a rectangle one pixel high, a second inversion would undo the first.
        if (b != t)
            invert(x, b);
    }
    // The corners were done with the horizontal edges, so the sides leave out both end rows.
    const int64_t ya = std::max<int64_t>(t + 1, 0), yb = std::min<int64_t>(b - 1, int64_t(h_) - 1);
    for (int64_t y = ya; y <= yb; ++y) {
        invert(l, y);
        if (rr != l)
            invert(rr, y);
    }
}

bool Bitmap::hasTransparency() const
{
    return std::any_of(px_.begin(), px_.end(), [](uint32_t p) { return (p >> 24) != 0xFF; });
}

} // namespace mozek
