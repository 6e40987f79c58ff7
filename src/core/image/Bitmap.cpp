/*
 * Holds pictures as rows of 32-bit ARGB pixels and allocates, clears, copies and marks them. Sizes
 * pass one check before pixels are allocated for them. Copies go through CopyMap, which clips the
 * target rectangle to the picture and finds the source row and column for each target pixel;
 * copyRect then takes a quick way for equal sizes and a column table for scaling.
 */
#include "image/Bitmap.h"
#include "Error.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mozek {

Bitmap::Bitmap(int32_t width, int32_t height, uint32_t fill)
{
    resize(width, height);
    // resize has already filled the picture with White.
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
        SourceBitsPerPixel = std::exchange(other.SourceBitsPerPixel, 32);
        SourcePalette = std::move(other.SourcePalette);
        other.SourcePalette.clear();
        ColourChunks = std::move(other.ColourChunks);
        // The other bitmap is left as an empty 0 by 0 picture. Its vector is cleared explicitly,
        // so that its length agrees with the zeroed sizes.
        w_ = std::exchange(other.w_, 0);
        h_ = std::exchange(other.h_, 0);
        px_ = std::move(other.px_);
        other.px_.clear();
    }
    return *this;
}

namespace {

constexpr size_t HugePage = size_t(2) << 20;

} // namespace

void* AllocatePixels(size_t bytes)
{
    // FreePixels chooses between delete and free by the same limit, so it must be given the byte
    // count that was asked for here, not the rounded one.
    if (bytes < HugePage)
        return ::operator new(bytes);
    // aligned_alloc wants a multiple of the alignment: 5 MiB becomes 6 MiB. The huge page advice
    // is only a hint, so its result is ignored.
    const size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
    void* p = std::aligned_alloc(HugePage, rounded);
    if (!p)
        throw std::bad_alloc();
    (void)::madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

void FreePixels(void* p, size_t bytes) noexcept
{
    if (bytes < HugePage)
        ::operator delete(p);
    else
        std::free(p);
}

namespace {

void CheckSize(int32_t& width, int32_t& height)
{
    // The arguments are references: callers go on with the corrected sizes, and a negative one
    // becomes 0.
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Multiplied in 64 bits, as 70000 by 70000 would overflow 32.
    if (int64_t(width) * height > MaxPixels)
        throw Error::InvalidBitmap();
}

// Pictures of more bytes than this are written past the caches.
constexpr size_t StreamAbove = size_t(4) << 20;

void StreamPixels(uint32_t* to, const uint32_t* from, size_t count)
{
#if defined(__SSE2__)
    // The streaming store needs a target on a 16-byte boundary, so up to three pixels are written
    // singly first. The source may lie at another offset and is therefore loaded unaligned.
    for (; count > 0 && (reinterpret_cast<uintptr_t>(to) & 15); --count)
        *to++ = *from++;
    for (; count >= 4; count -= 4, to += 4, from += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    for (; count > 0; --count)
        *to++ = *from++;
#else
    std::memcpy(to, from, count * 4);
#endif
}

// Streamed stores are ordered before whatever comes next.
void StreamDone()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Offsets into the destination are below its size, and sizes below 2^32, so
// their products fit 64 unsigned bits.
int64_t Scaled(int64_t offset, int64_t size, int64_t over)
{
    // Rounds down: over a target 4 wide, a source 10 wide gives columns 0, 2, 5 and 7.
    return int64_t(uint64_t(offset) * uint64_t(size) / uint64_t(over));
}

} // namespace

CopyMap::CopyMap(const Rect& dst, int32_t dstWidth, int32_t dstHeight, const Rect& src, int32_t srcWidth,
                 int32_t srcHeight)
    : dst_(dst), src_(src), srcW_(srcWidth), srcH_(srcHeight)
{
    // A rectangle without area returns before empty_ is cleared, as does one wholly off the target
    // below.
    if (dst.width() <= 0 || dst.height() <= 0 || src.width() <= 0 || src.height() <= 0)
        return;
    x0_ = std::max(dst.Left, 0);
    x1_ = std::min(dst.Right, dstWidth);
    y0_ = std::max(dst.Top, 0);
    y1_ = std::min(dst.Bottom, dstHeight);
    if (x0_ >= x1_ || y0_ >= y1_)
        return;
    empty_ = false;
    same_ = dst.width() == src.width() && dst.height() == src.height();
    // In 64 bits, since the difference of two 32-bit edges may not fit 32.
    dx_ = int64_t(src.Left) - dst.Left;
    dy_ = int64_t(src.Top) - dst.Top;
    if (same_) {
        // Narrows the target columns to those with a source: with dst.Left 10 and src.Left -3, dx_
        // is -13, so columns 10 to 12 have none and the copy starts at 13. If no column is left,
        // the span stays empty.
        const int64_t c0 = std::max<int64_t>(x0_, -dx_), c1 = std::min<int64_t>(x1_, srcWidth - dx_);
        cx0_ = cx1_ = x0_;
        if (c0 < c1) {
            cx0_ = int32_t(c0);
            cx1_ = int32_t(c1);
        }
    }
}

int64_t CopyMap::SourceRow(int32_t y) const
{
    // Gives -1 for a target row whose source lies outside the picture; callers must skip it.
    const int64_t sy = same_ ? y + dy_ : src_.Top + Scaled(int64_t(y) - dst_.Top, src_.height(), dst_.height());
    return sy >= 0 && sy < srcH_ ? sy : -1;
}

int64_t CopyMap::SourceColumn(int32_t x) const
{
    const int64_t sx = src_.Left + Scaled(int64_t(x) - dst_.Left, src_.width(), dst_.width());
    return sx >= 0 && sx < srcW_ ? sx : -1;
}

void CopyMap::SourceColumns(std::vector<int32_t>& columns) const
{
    columns.resize(size_t(x1_ - x0_));
    for (int32_t x = x0_; x < x1_; ++x)
        columns[size_t(x - x0_)] = int32_t(SourceColumn(x));
}

// Tells whether every target pixel inside the clip has a source pixel; false for an empty map.
bool CopyMap::Covers() const
{
    if (empty_)
        return false;
    // Rows and columns map in order, so the ends decide.
    const bool rows = SourceRow(y0_) >= 0 && SourceRow(y1_ - 1) >= 0;
    if (same_)
        return rows && cx0_ == x0_ && cx1_ == x1_;
    return rows && SourceColumn(x0_) >= 0 && SourceColumn(x1_ - 1) >= 0;
}

void Bitmap::resize(int32_t width, int32_t height)
{
    CheckSize(width, height);
    w_ = width;
    h_ = height;
    px_.assign(size_t(width) * size_t(height), White);
}

void Bitmap::resizeForOverwrite(int32_t width, int32_t height)
{
    CheckSize(width, height);
    const size_t n = size_t(width) * size_t(height);
    // Growing in place would copy pixels that are about to be overwritten.
    if (n > px_.capacity()) {
        // The old buffer is released before the larger one is allocated, so the two are not held
        // at once. Callers must write every pixel themselves, as no fill is done here.
        px_.clear();
        px_.shrink_to_fit();
    }
    px_.resize(n);
    w_ = width;
    h_ = height;
}

void Bitmap::fill(uint32_t argb)
{
    std::fill(px_.begin(), px_.end(), argb);
}

void Bitmap::fillRect(const Rect& r, uint32_t argb)
{
    const int32_t l = std::max(r.Left, 0), t = std::max(r.Top, 0);
    const int32_t rr = std::min(r.Right, w_), b = std::min(r.Bottom, h_);
    // Only the width needs this test: without it std::fill could get its ends in the wrong order.
    // With no rows, the loop below does not run.
    if (l >= rr)
        return;
    for (int32_t y = t; y < b; ++y)
        std::fill(scanLine(y) + l, scanLine(y) + rr, argb);
}

// Copies sr onto dst, repeating or skipping pixels where the sizes differ. Target pixels whose
// source lies outside src keep their colour.
void Bitmap::copyRect(const Rect& dst, const Bitmap& src, const Rect& sr)
{
    const CopyMap map(dst, w_, h_, sr, src.w_, src.h_);
    if (map.Empty())
        return;
    if (map.SameSize()) {
        const int32_t x0 = map.FirstColumn(), n = map.EndColumn() - x0;
        if (n <= 0)
            return;
        // A picture larger than the caches is written past them: no cache line
        // is read in only to be overwritten, and the frames stay cached.
        const bool stream = px_.size() * 4 > StreamAbove;
        for (int32_t y = map.Top(); y < map.Bottom(); ++y) {
            const int64_t sy = map.SourceRow(y);
            if (sy < 0)
                continue;
            uint32_t* to = scanLine(y) + x0;
            const uint32_t* from = src.scanLine(int32_t(sy)) + (x0 + map.ColumnOffset());
            if (stream)
                StreamPixels(to, from, size_t(n));
            else
                std::memcpy(to, from, size_t(n) * 4);
        }
        if (stream)
            StreamDone();
        return;
    }
    // The column mapping is the same for each row, so its divisions are done once.
    std::vector<int32_t> columns;
    map.SourceColumns(columns);
    for (int32_t y = map.Top(); y < map.Bottom(); ++y) {
        const int64_t sy = map.SourceRow(y);
        if (sy < 0)
            continue;
        const uint32_t* sline = src.scanLine(int32_t(sy));
        uint32_t* dline = scanLine(y) + map.Left();
        for (size_t x = 0; x < columns.size(); ++x)
            if (columns[x] >= 0)
                dline[x] = sline[columns[x]];
    }
}

// Marks the outline by inverting every other pixel of it. Inversion is its own opposite, so a
// second call with the same rectangle restores the picture; alpha is not touched.
void Bitmap::drawFocusRect(const Rect& r)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    auto invert = [this](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_ || ((x + y) & 1))
            return;
        px_[size_t(y) * size_t(w_) + size_t(x)] ^= 0x00FFFFFFu;
    };
    const int64_t l = r.Left, t = r.Top, rr = int64_t(r.Right) - 1, b = int64_t(r.Bottom) - 1;
    // Clip the walk to the bitmap so that a huge rectangle costs no more than the picture.
    const int64_t xa = std::max<int64_t>(l, 0), xb = std::min<int64_t>(rr, int64_t(w_) - 1);
    for (int64_t x = xa; x <= xb; ++x) {
        invert(x, t);
        // In a rectangle one row high, top and bottom are the same line, and inverting it twice
        // would undo it. The sides below are guarded likewise.
        if (b != t)
            invert(x, b);
    }
    // The corners were done with the rows, so the sides start one below the top and end one above
    // the bottom.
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
