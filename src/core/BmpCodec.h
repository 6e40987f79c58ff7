#pragma once
// Reader and writer of the Windows bitmap (.bmp) format.
#include "Bitmap.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mozek {

// Decodes a complete .bmp file held in memory. Damaged or unsupported files throw
// "Bitmap image is not valid"; nothing is allocated before the sizes have been
// checked against the bytes present and against MaxPixels.
Bitmap DecodeBmp(std::span<const uint8_t> bytes);

// Reads the file at path ("Cannot open file %s" when it cannot be opened).
Bitmap ReadBmpFile(const std::string& path);

// The program's own layout: uncompressed, 40-byte information header, bottom-up
// rows padded to 4 bytes; 24 bits per pixel, or 32 bits with bit-field masks when
// some pixel is not fully opaque.
std::vector<uint8_t> EncodeBmp(const Bitmap& bitmap);

// Writes the file atomically (see WriteFileAtomic).
void WriteBmpFile(const std::string& path, const Bitmap& bitmap);

} // namespace mozek
