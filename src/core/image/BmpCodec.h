#pragma once
// Reader and writer of the Windows bitmap (.bmp) format.
#include "image/Bitmap.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mozek {

// No .bmp file we can read is larger: a picture at MaxPixels, 4 bytes a pixel,
// and 1 MiB of headers, palette and gaps. Larger files are refused unread.
inline constexpr uint64_t MaxBmpFileBytes = uint64_t(MaxPixels) * 4 + (uint64_t(1) << 20);

// Decodes a complete .bmp file held in memory. Damaged or unsupported files throw
// "Bitmap image is not valid"; nothing is allocated before the sizes have been
// checked against the bytes present and against MaxPixels.
Bitmap DecodeBmp(std::span<const uint8_t> bytes);

// Reads the file at path ("Cannot open file %s" when it cannot be opened).
Bitmap ReadBmpFile(const std::string& path);

// Every header, mask and palette entry of a .bmp file lies within its first
// BmpHeadBytes.
inline constexpr size_t BmpHeadBytes = 2048;

// The picture's size, from a file whose headers, palette and size have been
// checked as DecodeBmp checks them, from its first bytes alone: head holds all
// of a file of fileSize bytes, or its first BmpHeadBytes. "Bitmap image is not
// valid" when they are damaged.
struct BmpSize {
    int32_t Width = 0, Height = 0;
};
BmpSize BmpSizeFromHead(std::span<const uint8_t> head, uint64_t fileSize);

// The rows of a .bmp file held in memory, decoded one at a time when asked
// for: what drawing part of a picture needs, without a bitmap of all of it. One
// reader serves many files in turn and keeps its memory, so that the next file
// allocates nothing once the buffers are large enough.
class BmpRowReader {
public:
    BmpRowReader();
    ~BmpRowReader();
    BmpRowReader(const BmpRowReader&) = delete;
    BmpRowReader& operator=(const BmpRowReader&) = delete;

    // Takes the file in bytes, which stay untouched while its rows are read.
    // Throws as DecodeBmp does, for damage anywhere in the file.
    void Open(std::span<const uint8_t> bytes);
    int32_t Width() const;
    int32_t Height() const;
    // Row y (0 = top) as DecodeBmp makes it; valid until the next call.
    const uint32_t* Row(int32_t y);
    // Row y as stored, blue, green, red, when the file holds plain 24-bit rows;
    // otherwise nullptr.
    const uint8_t* StoredBgrRow(int32_t y) const;
    // The colours of a file of 8 bits or fewer a pixel; otherwise empty.
    std::span<const uint32_t> Palette() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// How a .bmp whose pixels are not all opaque says so.
enum class BmpAlphaHeader {
    // A 124-byte (version 5) information header whose masks name the alpha too,
    // in the sRGB colour space, as image editors write it: other programs read
    // the alpha only from such a mask. Files for other programs carry it.
    AlphaMask,
    // The 40-byte information header with the colour masks alone, the alpha in
    // the byte they leave free: the layout a project file's sheet keeps.
    ColourMasks,
};

// The program's own layout: uncompressed, bottom-up rows padded to 4 bytes; 24
// bits per pixel after a 40-byte information header, or 32 bits with
// bit-field masks (the header as alphaHeader says) when some pixel is not
// fully opaque.
struct BmpWriteLayout {
    // The most HeadersSize is: the version 5 header's.
    static constexpr size_t MaxHeadersSize = 14 + 124;

    BmpWriteLayout(int32_t width, int32_t height, bool withAlpha,
                   BmpAlphaHeader alphaHeader = BmpAlphaHeader::AlphaMask);
    // The headers, HeadersSize bytes, at out.
    void PutHeaders(uint8_t* out) const;

    int32_t Width, Height;
    bool WithAlpha;
    BmpAlphaHeader AlphaHeader;
    size_t HeadersSize, RowBytes;
    uint64_t FileSize;
};

// Pixels as rows of that layout store them: 3 bytes each (blue, green, red), or
// 4 (with alpha). StoreRow24 returns the alpha all of them share bits of: 0xFF
// when every one is fully opaque.
uint32_t StoreRow24(const uint32_t* argb, size_t count, uint8_t* out);
void StoreRow32(const uint32_t* argb, size_t count, uint8_t* out);

// The whole file of bitmap in that layout.
std::vector<uint8_t> EncodeBmp(const Bitmap& bitmap, BmpAlphaHeader alphaHeader = BmpAlphaHeader::AlphaMask);

// Writes the file atomically (see WriteFileAtomic).
void WriteBmpFile(const std::string& path, const Bitmap& bitmap);

} // namespace mozek
