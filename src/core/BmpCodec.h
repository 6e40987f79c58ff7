#pragma once
// Reader and writer of the Windows bitmap (.bmp) format.
#include "Bitmap.h"

#include <cstdint>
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

// The picture's size, from a file whose headers, palette and pixel data have
// been checked as DecodeBmp checks them, without decoding (or allocating) the
// pixels. Errors as ReadBmpFile.
struct BmpSize {
    int32_t Width = 0, Height = 0;
};
BmpSize ReadBmpFileSize(const std::string& path);

// The program's own layout: uncompressed, 40-byte information header, bottom-up
// rows padded to 4 bytes; 24 bits per pixel, or 32 bits with bit-field masks when
// some pixel is not fully opaque.
std::vector<uint8_t> EncodeBmp(const Bitmap& bitmap);

// Writes the file atomically (see WriteFileAtomic).
void WriteBmpFile(const std::string& path, const Bitmap& bitmap);

} // namespace mozek
