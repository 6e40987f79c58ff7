// PNG sheets in the smallest form that holds their pixels, read back with
// libspng directly (not through our reader): the exact pixels, and the colour
// type and bit depth the file states.
#include "CoreFixtures.h"
#include "image/PngCodec.h"
#include "sheet/SheetWriter.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

using namespace mozek;

namespace {

// The values are PNG's own colour type codes, so they compare directly with the color_type libspng
// reads from the header.
enum : uint8_t { Gray = 0, Rgb = 2, Indexed = 3, GrayAlpha = 4, RgbAlpha = 6 };

// A frame has 16 pixels, so 16 frames can show 256 different colours, the limit of a palette, and
// 17 frames can show 272.
constexpr int Side = 4;

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

uint32_t Grey(uint32_t level, uint32_t alpha = 0xFF)
{
    return Argb(alpha, level, level, level);
}

// A frame of Side x Side: its pixels, row by row, and how its file holds them.
struct Frame {
    std::vector<uint32_t> pixels;
    // An indexed file with this palette; else RGB or RGBA.
    std::vector<uint32_t> palette;
    // RGBA with 16 bits a channel.
    bool sixteen = false;
};

// Frames whose pixels run through colours, one after another.
std::vector<Frame> Painted(size_t frames, const std::function<uint32_t(size_t)>& colour)
{
    std::vector<Frame> out(frames);
    // The index given to colour runs on across frames: pixel 3 of frame 2 gets 2 * 16 + 3 = 35. A
    // pattern can therefore span the whole sheet.
    for (size_t i = 0; i < frames; ++i)
        for (size_t p = 0; p < Side * Side; ++p)
            out[i].pixels.push_back(colour(i * Side * Side + p));
    return out;
}

// Frames each indexed with a palette of its own, using every entry.
std::vector<Frame> WithPalettes(const std::vector<std::vector<uint32_t>>& palettes)
{
    std::vector<Frame> out;
    for (const auto& palette : palettes) {
        Frame f;
        f.palette = palette;
        // Adding p / Side shifts each row by one entry: with four colours, row 0 uses entries 0 1
        // 2 3 and row 1 uses 1 2 3 0. The palette must not be empty, since its size is the
        // divisor.
        for (size_t p = 0; p < Side * Side; ++p)
            f.pixels.push_back(palette[(p + p / Side) % palette.size()]);
        out.push_back(f);
    }
    return out;
}

// A PNG chunk's bytes: length, type, data, checksum.
std::vector<uint8_t> Chunk(const std::string& type, const std::vector<uint8_t>& data)
{
    // Besides the data there are 12 bytes: 4 for the length, 4 for the type and 4 for the
    // checksum. The type must have four characters, as exactly four are copied.
    std::vector<uint8_t> c(8 + data.size() + 4);
    // PNG stores its integers with the highest byte first, whatever the machine's own order.
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            c[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    put32(0, uint32_t(data.size()));
    std::memcpy(&c[4], type.data(), 4);
    std::ranges::copy(data, c.begin() + 8);
    // The checksum covers the type and the data but not the length, so it starts at byte 4 and can
    // only be taken once both are in place.
    put32(8 + data.size(), uint32_t(crc32(0, &c[4], uInt(4 + data.size()))));
    return c;
}

// Encodes the frame through libspng as RGBA with 16 bits a channel. The shifts 16, 8, 0, 24 take
// red, green, blue and alpha out of an ARGB pixel, and each byte is written twice: 0x80 becomes
// 0x8080. With both halves equal, the byte order of a sample makes no difference.
std::vector<uint8_t> Sixteen(const Frame& f)
{
    std::vector<uint8_t> samples;
    for (const uint32_t p : f.pixels)
        for (const int shift : {16, 8, 0, 24})
            for (int i = 0; i < 2; ++i)
                samples.push_back(uint8_t(p >> shift)); // v * 257: the same 8 bits by any reduction
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    // This must be set before encoding, or there is no internal buffer for spng_get_png_buffer to
    // hand over.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{Side, Side, 16, RgbAlpha, 0, 0, 0};
    spng_set_ihdr(ctx.get(), &ihdr);
    EXPECT_EQ(spng_encode_image(ctx.get(), samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    size_t size = 0;
    int error = 0;
    // The buffer passes to the caller, who must release it with free. The returned vector copies
    // the bytes before that happens.
    std::unique_ptr<uint8_t, decltype(&free)> png(static_cast<uint8_t*>(spng_get_png_buffer(ctx.get(), &size, &error)),
                                                  free);
    return {png.get(), png.get() + size};
}

// The frame's file, with chunks put after its header.
std::vector<uint8_t> FileOf(const Frame& f, const std::vector<uint8_t>& chunks = {})
{
    std::vector<uint8_t> bytes;
    if (f.sixteen) {
        bytes = Sixteen(f);
    } else {
        Bitmap b(Side, Side);
        // The copy takes its length from the frame, so pixels must hold no more than the bitmap's
        // 16 entries.
        std::memcpy(b.data(), f.pixels.data(), f.pixels.size() * 4);
        if (!f.palette.empty()) {
            b.SourceBitsPerPixel = 8;
            b.SourcePalette = f.palette;
        }
        bytes = EncodePng(b);
    }
    // The header ends at byte 33: 8 bytes of signature, then IHDR with 4 of length, 4 of type, 13
    // of data and 4 of checksum. Colour chunks have to come before the palette and the image data,
    // so this place suits them all.
    bytes.insert(bytes.begin() + 33, chunks.begin(), chunks.end());
    return bytes;
}

// What libspng finds in a PNG file.
struct Read {
    uint8_t type = 0, depth = 0;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> palette;
    // Kept after construction so that a test can still ask for the colour chunks.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx{spng_ctx_new(0), spng_ctx_free};

    explicit Read(const std::vector<uint8_t>& png)
    {
        // libspng keeps a pointer to these bytes and does not copy them. Whoever uses ctx after
        // construction must keep png alive; the other fields are copies and stand on their own.
        spng_set_png_buffer(ctx.get(), png.data(), png.size());
        spng_ihdr ihdr{};
        EXPECT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
        type = ihdr.color_type;
        depth = ihdr.bit_depth;
        width = int32_t(ihdr.width);
        height = int32_t(ihdr.height);
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
        // SPNG_DECODE_TRNS applies the file's tRNS chunk, so transparent palette entries and a
        // transparent key come back with their alpha instead of as opaque pixels.
        EXPECT_EQ(spng_decode_image(ctx.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), 0);
        for (size_t i = 0; i < rgba.size(); i += 4)
            pixels.push_back(Argb(rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]));
        spng_plte plte{};
        spng_trns trns{};
        // tRNS may list fewer entries than the palette; those past its end are opaque. In a file
        // without a palette the loop is skipped and palette stays empty.
        const bool alpha = spng_get_trns(ctx.get(), &trns) == 0;
        if (spng_get_plte(ctx.get(), &plte) == 0)
            for (uint32_t i = 0; i < plte.n_entries; ++i)
                palette.push_back(Argb(alpha && i < trns.n_type3_entries ? trns.type3_alpha[i] : 0xFF,
                                       plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue));
    }
};

// Wholly transparent pixels look alike, whatever their other channels.
std::vector<uint32_t> Shown(std::vector<uint32_t> pixels)
{
    // 0x00123456 becomes 0, while 0x80102030 keeps its colour because it can be seen.
    for (uint32_t& p : pixels)
        if ((p >> 24) == 0)
            p = 0;
    return pixels;
}

// Runs the sheet writer on real files and works out separately what the sheet should show. Write
// encodes the frames into the temporary directory and returns the bytes of the sheet; Composed
// places the same pixels by plain arithmetic. Tests compare the two after Shown, so colours hidden
// under zero alpha do not count as differences.
class PngSheetForm : public ::testing::Test {
protected:
    TempDir tmp;

    // The sheet of frames, perRow to a row, written from their files.
    std::vector<uint8_t> Write(const std::vector<Frame>& frames, int32_t perRow,
                               const std::vector<std::vector<uint8_t>>& chunks = {}, SheetWritten* written = nullptr)
    {
        std::vector<std::string> paths;
        for (size_t i = 0; i < frames.size(); ++i) {
            // Names start again at f0.png in each call. Opening the stream truncates an older
            // file, and only this call's paths reach the writer, so files left by a longer earlier
            // sheet do no harm.
            paths.push_back(tmp.file("f" + std::to_string(i) + ".png"));
            // Not synced to the disk, as WriteFileAtomic would: many small files.
            const std::vector<uint8_t> bytes = FileOf(frames[i], i < chunks.size() ? chunks[i] : std::vector<uint8_t>{});
            // The stream is a temporary, so it is flushed and closed at the end of the statement,
            // before the frames are read back.
            std::ofstream(paths.back(), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        ImageFileFrames files(paths);
        SheetShape shape;
        shape.NoInRow = perRow;
        shape.FrameWidth = shape.FrameHeight = Side;
        MemorySink out;
        const SheetWritten w = WritePngSheet(out, shape, files);
        if (written)
            *written = w;
        // A member of a local is not moved by itself on return, hence the explicit move.
        return std::move(out.Bytes);
    }

    // The sheet as composed: each frame in its cell, the empty cells transparent.
    static std::vector<uint32_t> Composed(const std::vector<Frame>& frames, int32_t perRow)
    {
        // With fewer frames than perRow the sheet is only as wide as its frames. Rows are rounded
        // up: 3 frames at 2 to a row give (3 + 2 - 1) / 2 = 2 rows, with the last cell left at
        // zero.
        const int32_t across = std::min<int32_t>(perRow, int32_t(frames.size()));
        const int32_t rows = (int32_t(frames.size()) + perRow - 1) / perRow;
        const int32_t width = across * Side;
        std::vector<uint32_t> sheet(size_t(width) * size_t(rows) * Side, 0);
        for (size_t i = 0; i < frames.size(); ++i)
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x)
                    sheet[size_t((int32_t(i) / perRow * Side + y) * width + int32_t(i) % perRow * Side + x)] =
                        frames[i].pixels[size_t(y * Side + x)];
        return Shown(sheet);
    }
};

const uint32_t Red = 0xFFE02020, Green = 0xFF20C040, Blue = 0xFF2040E0, Yellow = 0xFFF0E020;

// A colour far from grey, different for each n below 2^16.
uint32_t Hue(size_t n)
{
    // The low byte of n goes to red and the next to green: Hue(0) is 0xFF005A33 and Hue(256) is
    // 0xFF005B33. For n below 272 green is 0x5A or 0x5B beside a blue of 0x33, so none of these is
    // a grey.
    return Argb(0xFF, uint32_t(n & 0xFF), uint32_t(n >> 8) ^ 0x5A, 0x33);
}

} // namespace

TEST_F(PngSheetForm, TheSmallestFormThatHoldsThePixels)
{
    // The depth follows from the entries a palette needs. Four colours fit 2 bits; an empty cell
    // adds the clear colour as a fifth entry, and as PNG has no 3-bit depth that takes 4 bits.
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        int32_t perRow;
        uint8_t type, depth;
        // When not empty, the palette the file must have, in its order.
        std::vector<uint32_t> palette;
    };
    const uint32_t clear = 0;
    const std::vector<uint32_t> four = {Blue, Yellow, Red, Green};
    // Per-file palettes that overlap, in orders of their own, as paint programs save them.
    const std::vector<uint32_t> eight = {clear, Red, Green, Blue, Yellow, 0xFF101010, 0x80FF8000, 0xFF00FFFF};
    std::vector<std::vector<uint32_t>> own;
    // Palette i holds entries i to i + 2 of eight, reversed when i is odd. Each palette after the
    // first brings just one new colour, so the order of first appearance is that of eight despite
    // the reversals.
    for (size_t i = 0; i < 6; ++i) {
        std::vector<uint32_t> p(eight.begin() + ptrdiff_t(i), eight.begin() + ptrdiff_t(i + 3));
        if (i % 2)
            std::reverse(p.begin(), p.end());
        own.push_back(p);
    }
    // Three colours, one half transparent and one clear. As Sixteen only doubles bytes, nothing is
    // lost at 8 bits and a 2-bit palette is enough.
    std::vector<Frame> sixteenBit = Painted(3, [](size_t n) {
        return n % 3 == 0 ? Red : n % 3 == 1 ? 0x80102030u : clear;
    });
    for (Frame& f : sixteenBit)
        f.sixteen = true;

    // Greys have 2, 4 or 16 evenly spaced levels at 1, 2 or 4 bits, and transparency needs a level
    // no opaque pixel uses. The greys 0, 85, 170 and 255 take all four levels of 2 bits, so with
    // clear pixels the depth rises to 4; black and white likewise rise from 1 to 2. Greys 1 to 7
    // are not multiples of 17 and miss the 4-bit levels, but as seven colours they fit a 4-bit
    // palette.
    const std::vector<Case> cases = {
        {"one palette shared, every cell full", WithPalettes({four, four, four, four, four}), 5, Indexed, 2, four},
        {"one palette shared, an empty cell", WithPalettes({four, four, four}), 2, Indexed, 4,
         {Blue, Yellow, Red, Green, clear}},
        {"a palette of its own for each file, their union under 256", WithPalettes(own), 4, Indexed, 4, eight},
        {"256 colours", Painted(16, Hue), 16, Indexed, 8, {}},
        {"257 colours", Painted(17, Hue), 17, Rgb, 8, {}},
        {"257 colours and empty cells: one colour no pixel has stands for them", Painted(17, Hue), 6, Rgb, 8, {}},
        {"257 colours, one partly transparent",
         Painted(17, [](size_t n) { return n == 100 ? 0x80FFFFFF & Hue(n) : Hue(n); }), 17, RgbAlpha, 8, {}},
        {"black and white", Painted(2, [](size_t n) { return n % 3 ? Grey(0) : Grey(255); }), 2, Gray, 1, {}},
        {"four greys on transparency", Painted(3, [](size_t n) { return n % 5 ? Grey(uint32_t(n % 5 - 1) * 85) : clear; }),
         3, Gray, 4, {}},
        {"black and white on transparency", Painted(3, [](size_t n) { return n % 3 ? Grey(255 * (n % 2)) : clear; }),
         3, Gray, 2, {}},
        {"greys between the steps of 4 bits", Painted(2, [](size_t n) { return Grey(uint32_t(n % 7) + 1); }), 2,
         Indexed, 4, {}},
        {"alpha levels of a few colours", Painted(4, [](size_t n) { return Argb(uint32_t(n % 8) * 32 + 16, 200, 10, 90); }),
         4, Indexed, 4, {}},
        {"greys at many alpha levels", Painted(20, [](size_t n) { return Grey(uint32_t(n % 3) * 100, uint32_t(n % 256)); }),
         20, GrayAlpha, 8, {}},
        {"colours at many alpha levels",
         Painted(20, [](size_t n) { return Argb(uint32_t(n % 256), 9 + uint32_t(n / 256), uint32_t(n % 256), 1); }), 20,
         RgbAlpha, 8, {}},
        {"16 bits a channel", sixteenBit, 3, Indexed, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetWritten written;
        // The bytes are a temporary that is gone after this statement, so only the copied fields
        // of sheet may be used below, not its ctx.
        const Read sheet(Write(c.frames, c.perRow, {}, &written));
        EXPECT_EQ(int(sheet.type), int(c.type));
        EXPECT_EQ(int(sheet.depth), int(c.depth));
        EXPECT_EQ(Shown(sheet.pixels), Composed(c.frames, c.perRow));
        EXPECT_EQ(written.Indexed, c.type == Indexed);
        // An empty palette in the case means that its order is not checked.
        if (!c.palette.empty()) {
            EXPECT_EQ(sheet.palette, c.palette);
        }
    }
}

TEST_F(PngSheetForm, ColourChunksEveryFrameHasAreKept)
{
    const std::vector<Frame> colours = Painted(3, [](size_t n) { return Hue(n % 5); });
    const std::vector<Frame> greys = Painted(3, [](size_t n) { return Grey(n % 2 ? 0 : 255); });
    const auto srgb = Chunk("sRGB", {0});
    // The four bytes are 0x0000B18F, or 45455, the value expected from the sheet below. The other
    // chunk holds 0x000186A0, or 100000.
    const auto gama = Chunk("gAMA", {0, 0, 0xB1, 0x8F});
    const auto otherGama = Chunk("gAMA", {0, 1, 0x86, 0xA0});
    std::vector<uint8_t> chrm;
    // The x and y of the white point, red, green and blue, in units of 1/100000. The last, 6000,
    // is the blue y checked below.
    for (const uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
        for (const int shift : {24, 16, 8, 0})
            chrm.push_back(uint8_t(v >> shift));
    const auto chrmChunk = Chunk("cHRM", chrm);
    // Profiles named "p", their bytes deflated, for colours or for greys (their
    // colour space at bytes 16 to 19): what reaches the sheet is the chunk as it was.
    const auto iccpOf = [](const char* space) {
        // The name "p", the zero that ends it, and compression method 0 come before the deflated
        // profile.
        std::vector<uint8_t> iccp = {'p', 0, 0};
        std::vector<uint8_t> profile(64, 7);
        std::memcpy(&profile[16], space, 4);
        std::vector<uint8_t> packed(compressBound(uLong(profile.size())));
        // Goes in as the room available and comes out as the length used; only that many bytes may
        // enter the chunk.
        uLongf packedSize = uLongf(packed.size());
        compress(packed.data(), &packedSize, profile.data(), uLong(profile.size()));
        iccp.insert(iccp.end(), packed.begin(), packed.begin() + ptrdiff_t(packedSize));
        return Chunk("iCCP", iccp);
    };
    const auto iccpChunk = iccpOf("RGB "), greyIccp = iccpOf("GRAY");
    const auto both = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> chunks;
        bool srgb, gama, chrm, iccp;
        // A reference, so colours and greys must outlive the cases.
        const std::vector<Frame>& frames;
        uint8_t type;
    };
    // PNG allows an RGB profile only with colour or indexed images and a GRAY one only with grey
    // images. The profile therefore can decide the form: the same two greys are written as Gray
    // with one and as Indexed with the other.
    const Case cases[] = {
        {"sRGB in every frame", {srgb, srgb, srgb}, true, false, false, false, colours, Indexed},
        {"gAMA and cHRM in every frame", {both(gama, chrmChunk), both(gama, chrmChunk), both(gama, chrmChunk)}, false,
         true, true, false, colours, Indexed},
        {"the same profile in every frame", {iccpChunk, iccpChunk, iccpChunk}, false, false, false, true, colours,
         Indexed},
        {"one frame without", {srgb, {}, srgb}, false, false, false, false, colours, Indexed},
        {"one frame of another gamma", {gama, gama, otherGama}, false, false, false, false, colours, Indexed},
        {"greys with sRGB", {srgb, srgb, srgb}, true, false, false, false, greys, Gray},
        {"greys with a profile for greys", {greyIccp, greyIccp, greyIccp}, false, false, false, true, greys, Gray},
        {"greys with a colour profile: a palette, as the profile needs", {iccpChunk, iccpChunk, iccpChunk}, false,
         false, false, true, greys, Indexed},
        {"colours with a profile for greys: the profile left out", {greyIccp, greyIccp, greyIccp}, false, false,
         false, false, colours, Indexed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held in a variable because ctx still points into these bytes when the chunks are asked
        // for below.
        const std::vector<uint8_t> bytes = Write(c.frames, 3, c.chunks);
        const Read sheet(bytes);
        EXPECT_EQ(Shown(sheet.pixels), Composed(c.frames, 3));
        EXPECT_EQ(int(sheet.type), int(c.type));
        uint8_t intent = 9;
        // The getters return nonzero when the chunk is absent, so comparing with 0 tests for its
        // presence.
        EXPECT_EQ(spng_get_srgb(sheet.ctx.get(), &intent) == 0, c.srgb);
        uint32_t gamma = 0;
        EXPECT_EQ(spng_get_gama_int(sheet.ctx.get(), &gamma) == 0, c.gama);
        if (c.gama) {
            EXPECT_EQ(gamma, 45455u);
        }
        spng_chrm_int chrmRead{};
        EXPECT_EQ(spng_get_chrm_int(sheet.ctx.get(), &chrmRead) == 0, c.chrm);
        if (c.chrm) {
            EXPECT_EQ(chrmRead.blue_y, 6000u);
        }
        spng_iccp profileRead{};
        EXPECT_EQ(spng_get_iccp(sheet.ctx.get(), &profileRead) == 0, c.iccp);
        if (c.iccp) {
            EXPECT_STREQ(profileRead.profile_name, "p");
        }
    }
}

TEST(PngWriterKey, AnOpaquePixelOfTheTransparentKeyDoesNotFit)
{
    // Written, it would come back transparent.
    struct Case {
        PngFormat::Kind type;
        int depth;
        int64_t key;
        uint32_t clearPixel, keyPixel;
    };
    // The clear pixel has a colour other than the key and must still be accepted, since its colour
    // is never seen. At 4 bits greys step by 17, so Grey(17) fits the depth and can be refused
    // only for matching the key.
    const Case cases[] = {
        {PngFormat::Rgb, 8, 0xFF00FF, 0x00123456u, 0xFFFF00FFu},
        {PngFormat::Grey, 4, 17, 0x00000000u, Grey(17)},
    };
    for (const Case& c : cases) {
        PngFormat format;
        format.Type = c.type;
        format.GreyDepth = c.depth;
        format.TransparentKey = c.key;
        MemorySink out;
        PngWriter png(out, 2, 2, format);
        const uint32_t fits[2] = {c.clearPixel, Grey(0)};
        // The black pixel was accepted in the row before, so the refusal must come from the second
        // pixel.
        const uint32_t clashes[2] = {Grey(0), c.keyPixel};
        EXPECT_TRUE(png.WriteRow(fits));
        EXPECT_FALSE(png.WriteRow(clashes));
    }
}
