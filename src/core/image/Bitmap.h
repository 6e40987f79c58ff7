#pragma once
// 32-bit pixels, one uint32_t each (0xAARRGGBB), rows top-down and tightly packed,
// so that a QImage can wrap the memory without copying.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace mozek {

// Sizes of rectangles are taken in 64 bits: edges from a damaged file can lie
// further apart than 32 bits hold.
struct Rect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int64_t width() const { return int64_t(Right) - Left; }
    int64_t height() const { return int64_t(Bottom) - Top; }
    bool operator==(const Rect&) const = default;
};

// v held to the 32-bit range. An edge beyond it lies far outside any bitmap,
// and so does the edge it is held to.
inline int32_t Clamp32(int64_t v)
{
    return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// The rectangle of left, top, width and height, its far edges held to 32 bits.
inline Rect RectWH(int64_t left, int64_t top, int64_t width, int64_t height)
{
    return Rect{Clamp32(left), Clamp32(top), Clamp32(left + width), Clamp32(top + height)};
}

constexpr uint32_t White = 0xFFFFFFFFu;

// A PNG chunk that says how to show the pixels' colours (cHRM, gAMA, iCCP or
// sRGB), its data as the file held it.
struct ColourChunk {
    std::string Type;
    std::vector<uint8_t> Data;
    bool operator==(const ColourChunk&) const = default;
};

// Largest image the program allocates: 16384 x 16384 pixels (1 GiB of pixels).
constexpr int64_t MaxPixels = int64_t(16384) * 16384;

// How a copy of the rectangle src of a picture of srcWidth x srcHeight into the
// rectangle dst of one of dstWidth x dstHeight maps pixels: dst clipped to its
// picture, and for each of its rows and columns the source row and column, or
// -1 where that lies outside the source picture. Sizes that differ stretch
// (nearest pixel); an empty or inverted rectangle maps nothing.
class CopyMap {
public:
    CopyMap(const Rect& dst, int32_t dstWidth, int32_t dstHeight, const Rect& src, int32_t srcWidth,
            int32_t srcHeight);

    bool Empty() const { return empty_; }
    // The clipped destination.
    int32_t Left() const { return x0_; }
    int32_t Right() const { return x1_; }
    int32_t Top() const { return y0_; }
    int32_t Bottom() const { return y1_; }
    bool SameSize() const { return same_; }
    int64_t SourceRow(int32_t y) const;
    // Same size: columns [FirstColumn, EndColumn) take the source's columns from
    // FirstColumn + ColumnOffset on; the others take nothing.
    int32_t FirstColumn() const { return cx0_; }
    int32_t EndColumn() const { return cx1_; }
    int64_t ColumnOffset() const { return dx_; }
    // Stretched: the source column of each column from Left to Right.
    void SourceColumns(std::vector<int32_t>& columns) const;
    // True when every pixel of the clipped destination takes a source pixel.
    bool Covers() const;

private:
    int64_t SourceColumn(int32_t x) const;

    Rect dst_, src_;
    int32_t srcW_ = 0, srcH_ = 0;
    int32_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0, cx0_ = 0, cx1_ = 0;
    int64_t dx_ = 0, dy_ = 0;
    bool empty_ = true, same_ = false;
};

// Pixel memory. Large blocks come in huge pages where the system offers them:
// a sheet of many megabytes is then faulted in a few hundred times fewer steps.
void* AllocatePixels(size_t bytes);
void FreePixels(void* p, size_t bytes) noexcept;

// Pixels come from AllocatePixels, and grown memory is left as it is: whoever
// grows the pixels writes them all.
template <class T>
struct PixelAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = PixelAllocator<U>;
    };
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { FreePixels(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int32_t width, int32_t height, uint32_t fill = White);
    Bitmap(const Bitmap&) = default;
    Bitmap& operator=(const Bitmap&) = default;
    // A bitmap moved from is left empty (0 x 0), never with a size and no pixels.
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;

    int32_t width() const { return w_; }
    int32_t height() const { return h_; }
    bool empty() const { return w_ == 0 || h_ == 0; }

    uint32_t* data() { return px_.data(); }
    const uint32_t* data() const { return px_.data(); }
    uint32_t* scanLine(int32_t y) { return px_.data() + size_t(y) * size_t(w_); }
    const uint32_t* scanLine(int32_t y) const { return px_.data() + size_t(y) * size_t(w_); }
    uint32_t pixel(int32_t x, int32_t y) const { return px_[size_t(y) * size_t(w_) + size_t(x)]; }
    void setPixel(int32_t x, int32_t y, uint32_t argb) { px_[size_t(y) * size_t(w_) + size_t(x)] = argb; }

    // New size; the pixels are white afterwards. Negative sizes count as 0;
    // sizes above MaxPixels throw "Bitmap image is not valid".
    void resize(int32_t width, int32_t height);
    // New size with the pixels left as they are, for a caller that writes them
    // all: memory large enough is kept, not freed and faulted in again.
    void resizeForOverwrite(int32_t width, int32_t height);
    void fill(uint32_t argb);
    void fillRect(const Rect& r, uint32_t argb);

    // Copies src's srcRect into dstRect of this bitmap, replacing the pixels.
    // Sizes that differ stretch (nearest pixel). Both sides are clipped; an empty
    // or inverted rectangle copies nothing.
    void copyRect(const Rect& dstRect, const Bitmap& src, const Rect& srcRect);

    // The focus-rectangle outline: every other pixel along the inside of r inverted
    // (checkerboard on absolute coordinates), so drawing it twice restores the picture.
    void drawFocusRect(const Rect& r);

    // True when some pixel is not fully opaque.
    bool hasTransparency() const;

    bool operator==(const Bitmap& o) const { return w_ == o.w_ && h_ == o.h_ && px_ == o.px_; }

    // What the file it was read from held; a bitmap made in memory is 32 bits
    // without a palette.
    int SourceBitsPerPixel = 32;
    std::vector<uint32_t> SourcePalette;
    // The palette of an indexed picture (8 bits or fewer a pixel); otherwise empty.
    std::span<const uint32_t> IndexedPalette() const
    {
        return SourceBitsPerPixel <= 8 ? std::span<const uint32_t>(SourcePalette) : std::span<const uint32_t>();
    }
    // The colour chunks of the PNG file it was read from, in the order of their
    // types; none for other pictures. Shared: every copy of a frame has the same.
    std::shared_ptr<const std::vector<ColourChunk>> ColourChunks;

private:
    int32_t w_ = 0, h_ = 0;
    std::vector<uint32_t, PixelAllocator<uint32_t>> px_;
};

} // namespace mozek
