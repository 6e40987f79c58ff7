/*
 * Checks the BMP writer, the two readers and the file functions against bytes laid out by hand.
 * Small helpers write little-endian fields, assemble whole files from parts and patch single
 * fields, so a case can name just what sets it apart. Expected pixels are listed top row first,
 * whatever order the file stores. DecodeBmp is tested against these known layouts first and then
 * serves as the measure for the row reader over the fixture files. The file tests work in a
 * temporary folder of their own.
 */
#include "CoreFixtures.h"
#include "Error.h"
#include "image/BmpCodec.h"
#include "platform/FileIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace mozek;

namespace {

using Bytes = std::vector<uint8_t>;

// Offsets of the file and information header fields.
enum : size_t {
    // Counted from the start of the file, with the information header at 14. They hold for headers
    // of 40 bytes and more; the 12-byte header has narrower fields at other places and must not be
    // patched with them.
    FileSizeAt = 2, OffBitsAt = 10, HeaderSizeAt = 14, WidthAt = 18, HeightAt = 22, PlanesAt = 26, BitsAt = 28,
    CompressionAt = 30, SizeImageAt = 34, XDensityAt = 38, YDensityAt = 42, ColorsUsedAt = 46,
};

void Put(Bytes& b, size_t at, uint32_t v, size_t n = 4)
{
    // Little-endian, lowest byte first. The bytes must exist already, since nothing here grows the
    // vector, and n may be 4 at most, because a shift by 32 is undefined.
    for (size_t i = 0; i < n; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

void Append(Bytes& b, uint32_t v, size_t n)
{
    b.resize(b.size() + n);
    Put(b, b.size() - n, v, n);
}

Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Takes the bytes by value, so one good file can be the base of many damaged ones.
Bytes Patched(Bytes b, size_t at, uint32_t v, size_t n = 4)
{
    Put(b, at, v, n);
    return b;
}

// A file as a writer other than ours might lay it out.
struct BmpParts {
    // The defaults describe an uncompressed 24-bit picture of one pixel. A header size of 12
    // selects the OS/2 layout, which has no place for compression, masks or colorsUsed; Build then
    // leaves those out.
    uint32_t headerSize = 40;
    int32_t width = 1, height = 1;
    uint32_t bits = 24, compression = 0, colorsUsed = 0;
    std::vector<uint32_t> masks{};   // inside headers of 52 bytes and more, else after the header
    std::vector<uint32_t> palette{}; // 0x00RRGGBB
    size_t gap = 0;                // bytes between palette and pixels
    Bytes pixels{};                  // as stored, rows padded by the caller
};

// Lays the parts out in file order: file header, information header, palette, gap, pixels. The
// sizes are worked out first because the file header, written before everything else, must already
// state them. Nothing checks that the parts agree, so a case can also describe a file that readers
// must refuse.
Bytes Build(const BmpParts& s)
{
    const bool os2 = s.headerSize == 12;
    // Masks add to the offset only after a 40-byte header: three of them put the pixels at 14 + 40
    // + 12 = 66. In a longer header they lie within its declared size, and a 124-byte one gives
    // 138 with or without them.
    const size_t afterHeader = s.headerSize == 40 ? 4 * s.masks.size() : 0;
    const size_t offset = 14 + s.headerSize + afterHeader + s.palette.size() * (os2 ? 3 : 4) + s.gap;
    Bytes b{'B', 'M'};
    Append(b, uint32_t(offset + s.pixels.size()), 4);
    Append(b, 0, 4);
    Append(b, uint32_t(offset), 4);
    Append(b, s.headerSize, 4);
    if (os2) {
        Append(b, uint32_t(s.width), 2);
        // Cut to 16 bits, which is all this header has for each dimension.
        Append(b, uint32_t(s.height), 2);
        Append(b, 1, 2);
        Append(b, s.bits, 2);
    } else {
        // A negative height passes through the cast as two's complement and marks a top-down
        // picture.
        Append(b, uint32_t(s.width), 4);
        Append(b, uint32_t(s.height), 4);
        Append(b, 1, 2);
        Append(b, s.bits, 2);
        Append(b, s.compression, 4);
        Append(b, uint32_t(s.pixels.size()), 4);
        Append(b, 2835, 4);
        Append(b, 2835, 4);
        Append(b, s.colorsUsed, 4);
        Append(b, 0, 4);
        for (uint32_t m : s.masks)
            Append(b, m, 4);
        // Fills a long header with zeros up to its declared size. The maximum keeps masks that
        // follow a 40-byte header: 40 + 12 = 52 bytes stay 52 and are not cut back to 40.
        b.resize(14 + std::max<size_t>(s.headerSize, b.size() - 14));
    }
    // An entry 0x00RRGGBB written little-endian comes out as B, G, R, 0, the stored order; with
    // three bytes the zero is simply dropped.
    for (uint32_t c : s.palette)
        Append(b, c, os2 ? 3 : 4);
    // The filler is not zero, so a reader that ignored the pixel offset and started here would
    // return a visibly different colour.
    b.resize(b.size() + s.gap, 0xEE);
    b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    return b;
}

// Turns the outcome into a string, so that both refusals and successes can be compared with
// EXPECT_EQ. Only the library's own Error is caught; any other exception escapes and fails the
// test, which holds the decoder to that one type.
std::string DecodeError(const Bytes& b)
{
    try {
        DecodeBmp(b);
    } catch (const Error& e) {
        return e.what();
    }
    return "decoded";
}

Bitmap Pixels(int32_t w, int32_t h, std::vector<uint32_t> px)
{
    Bitmap b(w, h);
    // The colours run along the top row first and must number at least w * h, since the index is
    // not checked.
    for (int32_t i = 0; i < w * h; ++i)
        b.setPixel(i % w, i / w, px[size_t(i)]);
    return b;
}

// --- Writer ---------------------------------------------------------------------------

TEST(EncodeBmp, OpaqueSheetIs24BitBottomUpWithPaddedRows)
{
    // Three pixels take 9 bytes and are padded to 12, so two rows make 24 and the file 54 + 24 =
    // 78 bytes. Every colour byte differs, so a swapped channel, pixel or row shows.
    const Bitmap b = Pixels(3, 2, {0xFF010203, 0xFF040506, 0xFF070809,   // top row
                                   0xFF0A0B0C, 0xFF0D0E0F, 0xFF101112}); // bottom row
    const Bytes expected = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, // file size 78, pixels at 54
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,           // header size, width 3, height 2
        1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0,          // planes, 24 bits, BI_RGB, 24 bytes of pixels
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // densities, colours used and important
        0x0C, 0x0B, 0x0A, 0x0F, 0x0E, 0x0D, 0x12, 0x11, 0x10, 0, 0, 0, // bottom row first, B G R
        0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0, 0, 0,
    };
    EXPECT_EQ(EncodeBmp(b), expected);
}

// Files for other programs name the alpha in a version 5 header, as image
// editors write it; a project file's sheet keeps the 40-byte header with the
// colour masks alone.
TEST(EncodeBmp, TransparentSheetIs32BitWithTheHeaderAsked)
{
    // One alpha value below 255 is enough to need the 32-bit layout.
    const Bitmap b = Pixels(2, 1, {0x80112233, 0xFF445566});
    const Bytes pixels = {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0xFF}; // B G R A
    const Bytes colourMasks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}; // red, green, blue
    // The parts after the file header add up to the declared 124 bytes: 12 + 12 + 16 + 12 + 4 + 4
    // + 48 + 4 + 12. Pixels then start at 14 + 124 = 138, and two of 4 bytes end the file at 146.
    const Bytes v5 = Joined({
        {'B', 'M', 146, 0, 0, 0, 0, 0, 0, 0, 138, 0, 0, 0}, // pixels after the 124-byte header
        {124, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0},
        {1, 0, 32, 0, 3, 0, 0, 0, 8, 0, 0, 0}, // 32 bits, BI_BITFIELDS
        Bytes(16, 0),
        colourMasks,
        {0, 0, 0, 0xFF},      // alpha mask
        {'B', 'G', 'R', 's'}, // LCS_sRGB
        Bytes(48, 0),         // no end points, no gamma
        {4, 0, 0, 0},         // LCS_GM_IMAGES
        Bytes(12, 0),         // no profile
        pixels,
    });
    // Here the masks follow the header without counting in its size, which stays 40, so the pixels
    // start at 14 + 40 + 12 = 66.
    const Bytes masksOnly = Joined({
        {'B', 'M', 74, 0, 0, 0, 0, 0, 0, 0, 66, 0, 0, 0}, // pixels after the masks
        {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0},
        {1, 0, 32, 0, 3, 0, 0, 0, 8, 0, 0, 0},
        Bytes(16, 0),
        colourMasks,
        pixels,
    });
    // Without a header argument the writer chooses the layout with the alpha mask.
    EXPECT_EQ(EncodeBmp(b), v5);
    EXPECT_EQ(EncodeBmp(b, BmpAlphaHeader::AlphaMask), v5);
    EXPECT_EQ(EncodeBmp(b, BmpAlphaHeader::ColourMasks), masksOnly);
    // Opaque pictures keep the 24-bit layout whichever header is asked.
    const Bitmap opaque(3, 2, 0xFF102030);
    EXPECT_EQ(EncodeBmp(opaque, BmpAlphaHeader::AlphaMask), EncodeBmp(opaque, BmpAlphaHeader::ColourMasks));
    // Byte 28 holds the bits per pixel.
    EXPECT_EQ(EncodeBmp(opaque)[28], 24);
}

TEST(EncodeBmp, EmptyBitmapWritesHeaderOnlyThatReadersRefuse)
{
    // The writer does not refuse an empty bitmap: the result is the 14 and 40 bytes of headers.
    // The two comparisons with a patched copy show that width and height are 0 already, and that
    // is what the reader rejects.
    const Bytes file = EncodeBmp(Bitmap());
    ASSERT_EQ(file.size(), 54u);
    EXPECT_EQ(Patched(file, WidthAt, 0), file);
    EXPECT_EQ(Patched(file, HeightAt, 0), file);
    EXPECT_EQ(DecodeError(file), "Bitmap image is not valid");
}

TEST(EncodeBmp, RoundTripKeepsEveryPixel)
{
    // The fixed seed gives the same pixels in every run. The widths make 24-bit rows that need 1,
    // 2 or 3 bytes of padding.
    std::mt19937 rng(7);
    for (BmpAlphaHeader header : {BmpAlphaHeader::AlphaMask, BmpAlphaHeader::ColourMasks}) {
        for (int32_t w : {1, 2, 3, 5, 7}) {
            for (bool transparent : {false, true}) {
                SCOPED_TRACE(std::to_string(w) + (transparent ? " transparent" : " opaque") +
                             (header == BmpAlphaHeader::AlphaMask ? ", alpha mask" : ", colour masks"));
                Bitmap b(w, 3);
                for (int32_t y = 0; y < 3; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        b.setPixel(x, y, transparent ? rng() : rng() | 0xFF000000u);
                if (transparent)
                    b.setPixel(0, 0, 0x00ABCDEF); // invisible pixels keep their colour too
                const Bitmap back = DecodeBmp(EncodeBmp(b, header));
                EXPECT_EQ(back, b);
                // Tells the depth of the file that was read; the pixels themselves are 32-bit in
                // either case.
                EXPECT_EQ(back.SourceBitsPerPixel, transparent ? 32 : 24);
                EXPECT_TRUE(back.SourcePalette.empty());
            }
        }
    }
}

// The 40-byte layout names no alpha mask, so a file whose top bytes are all
// zero reads as opaque: there a wholly transparent bitmap comes back opaque.
// The alpha mask says what the top bytes are, and the bitmap comes back whole.
TEST(EncodeBmp, WhollyTransparentBitmapReadsBackAsItsHeaderSays)
{
    const Bitmap b(2, 2, 0x00123456);
    EXPECT_EQ(DecodeBmp(EncodeBmp(b, BmpAlphaHeader::ColourMasks)), Bitmap(2, 2, 0xFF123456));
    EXPECT_EQ(DecodeBmp(EncodeBmp(b, BmpAlphaHeader::AlphaMask)), b);
}

// --- Reader ---------------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    // What Build turns into a file; the fields after it are what decoding that file must give.
    BmpParts parts;
    int32_t width, height;
    std::vector<uint32_t> pixels; // top-down
    // Left empty, the palette is not compared.
    std::vector<uint32_t> palette = {};
};

TEST(DecodeBmp, ReadsTheVariantsWritersUse)
{
    const uint32_t p0 = 0x102030, p1 = 0xA0B0C0, p2 = 0x0000FF, p3 = 0x00FF00;
    const std::vector<uint32_t> pal4 = {p0, p1, p2, p3};
    // Palette colours carry no alpha, and decoded pixels must be opaque.
    auto o = [](uint32_t rgb) { return 0xFF000000u | rgb; };
    const std::vector<uint32_t> stdMasks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    const std::vector<uint32_t> v5AlphaMasks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const std::vector<uint32_t> v5NoAlpha = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    // The same bytes serve four cases with different headers. The top bytes 0x80 and 0 are alpha
    // only where the layout says so; one that is not zero is enough for our own layout to take
    // them all as alpha, and so the second pixel comes out as 0x00060504.
    const Bytes px32 = {1, 2, 3, 0x80, 4, 5, 6, 0};
    // The RLE8 stream starts in the bottom row: 2, 1 sets two pixels, the delta 0, 2, 1, 1 moves
    // from x = 2 to x = 3 one row up, and 1, 2 sets one there. 0, 0 goes to the top row, where 0,
    // 3 copies 1, 2, 1 and skips a padding byte. In the 16-bit cases a 5-bit channel of 16 becomes
    // 16 * 255 / 31 = 131.6, rounded to 132 or 0x84, and a 6-bit green of 1 becomes 4.
    const DecodeCase cases[] = {
        {"24-bit rows bottom-up with padding", {.width = 2, .height = 2, .pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}},
         2, 2, {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504}},
        {"negative height is top-down", {.width = 2, .height = -2, .pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}},
         2, 2, {0xFF030201, 0xFF060504, 0xFF090807, 0xFF0C0B0A}},
        {"1-bit, leftmost pixel in the high bit", {.width = 10, .bits = 1, .palette = {p0, p1}, .pixels = {0xB0, 0x40, 0, 0}},
         10, 1, {o(p1), o(p0), o(p1), o(p1), o(p0), o(p0), o(p0), o(p0), o(p0), o(p1)}, {o(p0), o(p1)}},
        {"2-bit", {.width = 5, .bits = 2, .palette = pal4, .pixels = {0x1B, 0x40, 0, 0}},
         5, 1, {o(p0), o(p1), o(p2), o(p3), o(p1)}},
        {"4-bit", {.width = 3, .bits = 4, .palette = pal4, .pixels = {0x12, 0x30, 0, 0}},
         3, 1, {o(p1), o(p2), o(p3)}},
        {"8-bit with a palette shorter than the depth", {.width = 2, .bits = 8, .colorsUsed = 2, .palette = {p0, p1}, .pixels = {1, 0, 0, 0}},
         2, 1, {o(p1), o(p0)}, {o(p0), o(p1)}},
        {"palette entries past 2^bits are ignored", {.width = 1, .bits = 1, .colorsUsed = 4, .palette = pal4, .pixels = {0x80, 0, 0, 0}},
         1, 1, {o(p1)}, {o(p0), o(p1)}},
        {"OS/2 1.x header, 3-byte palette entries", {.headerSize = 12, .width = 2, .bits = 8, .palette = {0x112233, 0x445566}, .pixels = {1, 0, 0, 0}},
         2, 1, {0xFF445566, 0xFF112233}, {0xFF112233, 0xFF445566}},
        {"OS/2 2.x 64-byte header", {.headerSize = 64, .width = 1, .bits = 4, .palette = pal4, .pixels = {0x30, 0, 0, 0}},
         1, 1, {o(p3)}},
        {"pixel data where bfOffBits points", {.width = 1, .gap = 6, .pixels = {1, 2, 3, 0}},
         1, 1, {0xFF030201}},
        {"16-bit 5-5-5 rounds channels; the top bit is not alpha", {.width = 2, .bits = 16, .pixels = {0x10, 0x42, 0x1F, 0x80}},
         2, 1, {0xFF848484, 0xFF0000FF}},
        {"16-bit 5-6-5 bit fields", {.width = 2, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}, .pixels = {0x00, 0xF8, 0x20, 0x00}},
         2, 1, {0xFFFF0000, 0xFF000400}},
        {"32-bit BI_RGB: the top byte is not alpha", {.width = 2, .bits = 32, .pixels = px32},
         2, 1, {0xFF030201, 0xFF060504}},
        {"our own layout with alpha in the top byte", {.width = 2, .bits = 32, .compression = 3, .masks = stdMasks, .pixels = px32},
         2, 1, {0x80030201, 0x00060504}},
        {"our own layout, top bytes all zero: opaque", {.width = 2, .bits = 32, .compression = 3, .masks = stdMasks, .pixels = {1, 2, 3, 0, 4, 5, 6, 0}},
         2, 1, {0xFF030201, 0xFF060504}},
        {"v5 header with an alpha mask", {.headerSize = 124, .width = 2, .bits = 32, .compression = 3, .masks = v5AlphaMasks, .pixels = px32},
         2, 1, {0x80030201, 0x00060504}},
        {"v5 header without an alpha mask: opaque", {.headerSize = 124, .width = 2, .bits = 32, .compression = 3, .masks = v5NoAlpha, .pixels = px32},
         2, 1, {0xFF030201, 0xFF060504}},
        {"alpha bit fields after a 40-byte header", {.width = 1, .bits = 32, .compression = 6, .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, .pixels = {1, 2, 3, 4}},
         1, 1, {0x04010203}},
        // Skipped pixels (delta, end of line, early end) take palette entry 0.
        {"RLE8 runs, delta, end of line, absolute run, early end",
         {.width = 4, .height = 3, .bits = 8, .compression = 1, .palette = {p0, p1, p2},
          .pixels = {2, 1, 0, 2, 1, 1, 1, 2, 0, 0, 0, 3, 1, 2, 1, 0, 0, 1}},
         4, 3, {o(p1), o(p2), o(p1), o(p0), o(p0), o(p0), o(p0), o(p2), o(p1), o(p1), o(p0), o(p0)}},
        {"RLE4 runs alternate two colours, absolute runs pack nibbles",
         {.width = 9, .bits = 4, .compression = 2, .palette = pal4, .pixels = {3, 0x12, 0, 5, 0x31, 0x23, 0x10, 0, 1, 0x20, 0, 1}},
         9, 1, {o(p1), o(p2), o(p1), o(p3), o(p1), o(p2), o(p3), o(p1), o(p2)}},
        {"RLE stream that completes every row may omit its end code",
         {.width = 1, .bits = 8, .compression = 1, .palette = {p0, p1}, .pixels = {1, 1, 0, 0}},
         1, 1, {o(p1)}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b;
        // An exception here ends the whole test, since the checks below would only compare an
        // empty bitmap.
        ASSERT_NO_THROW(b = DecodeBmp(Build(c.parts)));
        EXPECT_EQ(b, Pixels(c.width, c.height, c.pixels));
        // The depth is the stored one, so a 1-bit file reports 1 although its pixels were widened.
        EXPECT_EQ(b.SourceBitsPerPixel, int(c.parts.bits));
        if (!c.palette.empty()) {
            EXPECT_EQ(b.SourcePalette, c.palette);
        }
    }
}

TEST(DecodeBmp, RefusesDamagedFiles)
{
    // Two 24-bit pixels take 6 bytes, padded to 8, so two rows make 16 bytes and the file is 70
    // long. The check that it decodes matters: without it every patched copy might be refused for
    // some other reason.
    const Bytes good = Build({.width = 2, .height = 2, .pixels = Bytes(16, 0x55)});
    ASSERT_EQ(DecodeError(good), "decoded");
    const std::vector<uint32_t> pal = {0x000000, 0xFFFFFF};
    // Four pixels wide, an 8-bit row needs no padding, so a run of 5 already passes the padded
    // row. The palette has two entries, which makes index 2 the first bad one.
    auto rle = [&](Bytes stream, int32_t width = 4, int32_t height = 2) {
        return Build({.width = width, .height = height, .bits = 8, .compression = 1, .palette = pal, .pixels = stream});
    };
    auto fields = [](std::vector<uint32_t> masks) {
        return Build({.width = 1, .bits = 16, .compression = 3, .masks = masks, .pixels = Bytes(4)});
    };
    // Cut files claim their new size, so that only the missing bytes are wrong.
    auto cut = [&](size_t size) { return Patched(Bytes(good.begin(), good.begin() + ptrdiff_t(size)), FileSizeAt, uint32_t(size)); };

    // Most cases differ from a good file in one value just past its limit: an image size of 17
    // where 16 bytes exist, a density 101 times the other, a delta of 3 rows in a picture of 2.
    // For the masks, 0xF800 and 0x0FE0 share the bit 0x0800, and 0x0A00 has a hole between its two
    // bits. In RLE4 a width of 3 pads to 8 pixels, so the run must be 9 to pass it.
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"not BM", Patched(good, 0, 'X', 1)},
        {"header cut short", cut(30)},
        {"pixel data cut short", cut(good.size() - 1)},
        {"file size past the end", Patched(good, FileSizeAt, uint32_t(good.size() + 1))},
        {"pixel offset past the end", Patched(good, OffBitsAt, uint32_t(good.size() + 1))},
        {"pixel offset inside the header", Patched(good, OffBitsAt, 20)},
        {"unknown header size", Patched(good, HeaderSizeAt, 41)},
        {"width 0", Patched(good, WidthAt, 0)},
        {"negative width", Patched(good, WidthAt, uint32_t(-2))},
        {"height 0", Patched(good, HeightAt, 0)},
        {"most negative height", Patched(good, HeightAt, uint32_t(INT32_MIN))},
        {"2 planes", Patched(good, PlanesAt, 2, 2)},
        {"3 bits per pixel", Patched(good, BitsAt, 3, 2)},
        {"64 bits per pixel", Patched(good, BitsAt, 64, 2)},
        {"JPEG inside", Patched(good, CompressionAt, 4)},
        {"PNG inside", Patched(good, CompressionAt, 5)},
        {"RLE8 with 24 bits", Patched(good, CompressionAt, 1)},
        {"image size past the end", Patched(good, SizeImageAt, 17)},
        {"pixel aspect beyond 100:1", Patched(good, XDensityAt, 2835 * 101)},
        {"huge picture in a tiny file", Patched(Patched(good, WidthAt, 16384), HeightAt, 16384)},
        {"more pixels than MaxPixels", Build({.width = 16385, .height = 16384, .bits = 1})},
        {"8 bits without a palette", Build({.width = 1, .bits = 8, .pixels = Bytes(4)})},
        {"declared palette runs into the pixels", Patched(Build({.width = 1, .bits = 8, .palette = pal, .pixels = Bytes(4)}), ColorsUsedAt, 3)},
        {"index past the palette", Build({.width = 1, .bits = 8, .palette = pal, .pixels = {2, 0, 0, 0}})},
        {"bit fields: no green", fields({0xF800, 0, 0x1F})},
        {"bit fields: overlapping", fields({0xF800, 0x0FE0, 0x1F})},
        {"bit fields: not contiguous", fields({0xF000, 0x0A00, 0x1F})},
        {"bit fields: wider than the pixel", fields({0x1F800, 0x7E0, 0x1F})},
        {"bit fields with 24 bits", Patched(fields({0xF800, 0x7E0, 0x1F}), BitsAt, 24, 2)},
        {"RLE top-down", Patched(rle({0, 1}), HeightAt, uint32_t(-2))},
        {"RLE run past the padded row", rle({5, 1, 0, 1})},
        {"RLE absolute run past the padded row", rle({0, 5, 1, 1, 1, 1, 1, 0, 0, 1})},
        {"RLE pixels after a delta past the padded row", rle({0, 2, 4, 0, 1, 1, 0, 1})},
        {"RLE4 run past the padded row",
         Build({.width = 3, .bits = 4, .compression = 2, .palette = pal, .pixels = {9, 0x11, 0, 1}})},
        {"RLE delta past the top", rle({0, 2, 0, 3, 0, 1})},
        {"RLE pixels above the top row", rle({0, 0, 0, 0, 1, 1, 0, 1})},
        {"RLE stream runs off the end", rle({4, 1, 0, 0, 4, 1})},
        {"RLE absolute run cut short", rle({0, 4, 1, 1})},
        {"RLE delta cut short", rle({0, 2, 1})},
        {"RLE index past the palette", rle({1, 2, 0, 1})},
        {"RLE end code past the declared image size", Patched(rle({1, 1, 0, 1}), SizeImageAt, 2)},
        {"RLE tiny stream, huge picture", rle({0, 1}, 16384, 16384)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // All damage gives one message, so a test that fails here means either a file that was
        // accepted or one refused for a different cause.
        EXPECT_EQ(DecodeError(bytes), "Bitmap image is not valid");
    }
}

// Encoders that write whole padded rows run past the width; those pixels are dropped.
TEST(DecodeBmp, RleRowsPastTheWidthAreCutAtTheWidth)
{
    // The colours that the indices below stand for, already opaque. The empty comments in the
    // index lists mark where the next row begins.
    const uint32_t p[] = {0xFF102030, 0xFFA0B0C0, 0xFF0000FF, 0xFF00FF00};
    const struct {
        const char* file;
        int32_t width, height;
        std::vector<int> indices; // top row first
    } cases[] = {
        {"rle8-rows-past-width.bmp", 5, 2, {0, 1, 2, 3, 0, /**/ 1, 1, 1, 2, 2}},
        {"rle4-rows-past-width.bmp", 3, 2, {3, 0, 1, /**/ 1, 2, 1}},
        {"rle8-delta-past-row-end.bmp", 4, 2, {2, 2, 2, 2, /**/ 1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = fs::path(MOZEK_TEST_DATA_DIR) / "rle" / c.file;
        // Tells a fixture that is not there from one that does not decode.
        ASSERT_TRUE(fs::is_regular_file(path)) << "missing fixture " << path;
        std::vector<uint32_t> want;
        for (int i : c.indices)
            want.push_back(p[i]);
        EXPECT_EQ(ReadBmpFile(path.string()), Pixels(c.width, c.height, want));
    }
}

// Every file of the BMP Suite and of our RLE fixtures, whole and cut short: the
// row reader refuses what DecodeBmp refuses, with its message, and gives the
// rows DecodeBmp gives; the look at the headers alone refuses no file that
// decodes and finds its size.
TEST(BmpRowReader, ReadsWhatDecodeBmpReads)
{
    // Since it is used again after refused files too, Open must leave nothing behind from the file
    // before, or a later comparison fails.
    BmpRowReader reader; // one for all, as a sheet's frames share one
    int decoded = 0, refused = 0;
    const fs::path data(MOZEK_TEST_DATA_DIR);
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (entry.path().extension() != ".bmp")
            continue;
        const Bytes whole = ReadBack(entry.path().string());
        // The copy cut to three quarters still claims its old size in its headers, which gives a
        // second, damaged input for each fixture.
        for (const Bytes& bytes : {whole, Bytes(whole.begin(), whole.begin() + ptrdiff_t(whole.size() * 3 / 4))}) {
            SCOPED_TRACE(entry.path().string() + " of " + std::to_string(bytes.size()) + " bytes");
            const std::string error = DecodeError(bytes);
            std::string readerError = "decoded";
            try {
                reader.Open(bytes);
            } catch (const Error& e) {
                readerError = e.what();
            }
            // Both sides use the same word for success, so one comparison covers acceptance and
            // refusal as well as the message.
            ASSERT_EQ(readerError, error);
            if (error != "decoded") {
                ++refused;
                continue;
            }
            ++decoded;
            const Bitmap b = DecodeBmp(bytes);
            ASSERT_EQ(reader.Width(), b.width());
            ASSERT_EQ(reader.Height(), b.height());
            for (int32_t y = 0; y < b.height(); ++y) {
                ASSERT_TRUE(std::equal(b.scanLine(y), b.scanLine(y) + b.width(), reader.Row(y))) << "row " << y;
                // May be null, and then the row is not compared. Where it is given, its B, G, R
                // bytes with an opaque alpha must equal the decoded pixel, so a row with any
                // transparency may not be offered this way.
                const uint8_t* stored = reader.StoredBgrRow(y);
                for (int32_t x = 0; stored && x < b.width(); ++x) {
                    ASSERT_EQ(0xFF000000u | uint32_t(stored[3 * x + 2]) << 16 | uint32_t(stored[3 * x + 1]) << 8 |
                                  stored[3 * x],
                              b.pixel(x, y));
                }
            }
            // Only the first BmpHeadBytes are passed, or the whole file if it is shorter. The real
            // length goes along separately, because the headers alone cannot show how many bytes
            // follow.
            const BmpSize size =
                BmpSizeFromHead(std::span(bytes).first(std::min(bytes.size(), BmpHeadBytes)), bytes.size());
            EXPECT_EQ(size.Width, b.width());
            EXPECT_EQ(size.Height, b.height());
        }
    }
    // Without these limits the test would pass on an empty folder, or if one of the two outcomes
    // hardly occurred.
    EXPECT_GT(decoded, 50);
    EXPECT_GT(refused, 50);
}

// --- Files ----------------------------------------------------------------------------

class BmpFileTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each gets a random name of its own
    // and tests running side by side do not share files.
    fs::path dir = fs::temp_directory_path() / ("mozek_bmp_" + std::to_string(std::random_device{}()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(BmpFileTest, WriteThenReadKeepsThePicture)
{
    const std::string path = (dir / "sheet.bmp").string();
    // The second pixel is half transparent, so this goes through the 32-bit layout; the comparison
    // with EncodeBmp shows that files get the default header.
    const Bitmap b = Pixels(3, 1, {0xFF112233, 0x80445566, 0xFF778899});
    WriteBmpFile(path, b);
    EXPECT_EQ(ReadBack(path), EncodeBmp(b));
    EXPECT_EQ(ReadBmpFile(path), b);
}

TEST_F(BmpFileTest, ReadingAMissingFileSaysWhich)
{
    const std::string path = (dir / "missing.bmp").string();
    try {
        ReadBmpFile(path);
        // Reached only if no exception came; without it a read that succeeded would pass the test
        // unnoticed.
        FAIL() << "read a missing file";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
    }
}

TEST_F(BmpFileTest, FailedWriteNamesThePathAndLeavesFilesAlone)
{
    const fs::path notDir = dir / "plain";
    // The temporary stream closes at the end of the statement, so the text is on disk before any
    // write is tried.
    std::ofstream(notDir) << "old";
    fs::create_directories(dir / "folder");

    // Three ways in which a file cannot be created: its folder is missing, its parent is a plain
    // file, and the path is itself a folder.
    const std::string targets[] = {(dir / "missing" / "a.bmp").string(), (notDir / "a.bmp").string(),
                                   (dir / "folder").string()};
    for (const std::string& path : targets) {
        SCOPED_TRACE(path);
        try {
            WriteBmpFile(path, Bitmap(1, 1));
            // Notes the failure and goes on, so the remaining targets are tried as well.
            ADD_FAILURE() << "wrote " << path;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
        }
    }
    std::ifstream in(notDir);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    // The file and the folder made above are the only entries, so a failed write has neither
    // created the missing folder nor left a partial file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

} // namespace
