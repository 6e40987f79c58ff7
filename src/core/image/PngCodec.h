#pragma once
// PNG files in and out, through libspng, with the same limits the .bmp reader
// keeps; and the one entry point that reads a picture of either kind.
#include "image/Bitmap.h"
#include "image/BmpCodec.h"
#include "platform/FileIO.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mozek {

// True when bytes begin with the PNG signature.
bool IsPng(std::span<const uint8_t> bytes);

// Decodes a complete PNG file held in memory: every colour type and bit depth,
// interlaced or not, palettes with their transparency, 16-bit channels reduced
// to 8. An indexed picture keeps its palette and bit depth as SourcePalette and
// SourceBitsPerPixel. Damaged files throw "Bitmap image is not valid" (a
// critical chunk with a wrong checksum, an index beyond the palette); a
// transparency chunk longer than the palette gives its first entries, and
// ancillary chunks the pixels do not need are skipped unread. The
// picture's size is checked against MaxPixels, and against what the file's
// size can hold, before its pixels are allocated.
Bitmap DecodePng(std::span<const uint8_t> bytes);

// The picture's size from the first bytes of a file of fileSize bytes (at
// least the signature and the header chunk, 33 bytes): "Bitmap image is not
// valid" when they are damaged or the picture is larger than MaxPixels or
// than the file can hold.
BmpSize PngSizeFromHead(std::span<const uint8_t> head, uint64_t fileSize);

// What a picture file of either kind holds: PNG when it starts as one, .bmp
// otherwise. The extension does not matter.
Bitmap DecodeImage(std::span<const uint8_t> bytes);
BmpSize ImageSizeFromHead(std::span<const uint8_t> head, uint64_t fileSize);
// Reads the file at path ("Cannot open file %s" when it cannot be opened).
Bitmap ReadImageFile(const std::string& path);

// The pixel forms the program writes PNG files in.
struct PngFormat {
    enum Kind { Indexed, Rgb, Rgba, Grey, GreyAlpha };
    Kind Type = Rgba;
    // Indexed: the colours (0xAARRGGBB), at most 256; the bit depth is the
    // smallest of 1, 2, 4 and 8 that holds them all. Pixels wholly transparent
    // take the first colour that is, whatever their red, green and blue.
    std::vector<uint32_t> Palette;
    // Grey: 1, 2, 4 or 8 bits.
    int GreyDepth = 8;
    // Grey and RGB: what stands for wholly transparent pixels, a grey level (0
    // to 255, one the depth holds) or a colour (0xRRGGBB) that no opaque pixel
    // has; or -1.
    int64_t TransparentKey = -1;
    // Written before the palette and the pixels, as they are.
    std::vector<ColourChunk> Colour;
    // How hard deflate works: its level, and whether it looks for repeats at
    // all (in pixels like noise there are none worth the time).
    int Level = 6;
    bool HuffmanOnly = false;
};

// A PNG file written row by row, from the top, into a sink, appending from
// offset 0: the rows as 0xAARRGGBB pixels, converted to the format.
class PngWriter {
public:
    PngWriter(ByteSink& out, int32_t width, int32_t height, const PngFormat& format);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // False, with nothing written, when a pixel does not fit the format: one
    // not in the palette, one not opaque in an RGB or grey file (unless it is
    // wholly transparent and the file has a transparent key), one opaque of the
    // key's colour, or one not grey in a grey file.
    bool WriteRow(const uint32_t* argb);
    // After the last row: the end of the file.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The whole file of bitmap: indexed with its own palette when it was read from
// an indexed file and every pixel is one of the palette's, else RGB, or RGBA
// when some pixel is not opaque.
std::vector<uint8_t> EncodePng(const Bitmap& bitmap);

} // namespace mozek
