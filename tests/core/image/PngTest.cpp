// PNG in and out: files of every colour type and depth made here with libspng
// itself, damaged ones made by hand, and sheets written as PNG files.
#include "CoreFixtures.h"
#include "Error.h"
#include "exporters/JsonFrameData.h"
#include "image/PngCodec.h"
#include "sheet/SheetWriter.h"

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>

using namespace mozek;

namespace {

// The values are PNG's own colour type numbers, so they go into the header as they stand.
enum : uint8_t { Gray = 0, Rgb = 2, Indexed = 3, GrayAlpha = 4, RgbAlpha = 6 };

// Samples stored per pixel. An indexed pixel counts as one, since the file holds its palette index
// and not its colour.
int Channels(uint8_t type)
{
    return type == Rgb ? 3 : type == GrayAlpha ? 2 : type == RgbAlpha ? 4 : 1;
}

// Sample c of pixel (x, y) at depth bits, spread over the whole range.
uint32_t Sample(int x, int y, int c, int depth)
{
    // The factor 251 makes 16-bit samples reach the high byte, the part To8 keeps. At x = 12, y =
    // 6, c = 0 the sum is 1554, whose high byte is just 6; times 251 and cut to 16 bits it is
    // 62374, with a high byte of 243.
    const uint32_t v = uint32_t(x * 37 + y * 101 + c * 53 + x * y * 7) * (depth == 16 ? 251u : 1u);
    return v % (uint32_t(1) << depth);
}

// A sample at depth bits as 8 bits.
uint32_t To8(uint32_t v, int depth)
{
    // 16-bit samples are cut to their high byte, not rounded. Smaller depths are stretched so that
    // the largest sample becomes 255: at 2 bits, 1 gives 1 * 255 / 3 = 85 and 3 gives 255. At 8
    // bits the value is unchanged.
    return depth == 16 ? v >> 8 : v * 255 / ((uint32_t(1) << depth) - 1);
}

// Each part must be at most 255: nothing is masked, so a larger one would spill into its
// neighbour.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

// The palette of an indexed case: half its colours partly transparent.
std::vector<uint32_t> TestPalette(int depth)
{
    std::vector<uint32_t> p;
    // Odd entries are opaque, even ones take alpha from i * 5, so entry 2 is Argb(10, 14, 26, 58)
    // and entry 0 is fully clear. Since 7 is odd, i * 7 % 256 differs for every index up to 255,
    // so no two entries are equal and a wrong index shows up as a wrong pixel.
    for (uint32_t i = 0; i < (uint32_t(1) << depth); ++i)
        p.push_back(Argb(i % 2 ? 0xFF : i * 5 % 256, i * 7 % 256, i * 13 % 256, i * 29 % 256));
    return p;
}

// A PNG file of w x h made by libspng from samples, and the pixels it holds.
struct Made {
    std::vector<uint8_t> bytes;
    // Row by row from the top, each as 0xAARRGGBB, in the layout PixelsOf gives.
    std::vector<uint32_t> pixels;
};

// Builds the packed samples and the expected pixels in one pass over the picture, then has libspng
// encode the samples. The expected pixels therefore come from the samples themselves and not from
// any decoder.
Made MakePng(int w, int h, uint8_t type, int depth, bool interlaced)
{
    // The other types never look at the palette; depth 1 keeps the unused one at two entries,
    // where 16 bits would make 65536.
    const std::vector<uint32_t> palette = TestPalette(type == Indexed ? depth : 1);
    const int channels = Channels(type);
    // PNG rows start on a whole byte, so the bits are rounded up: 13 pixels at 1 bit take (13 + 7)
    // / 8 = 2 bytes.
    const size_t rowBytes = (size_t(w) * channels * depth + 7) / 8;
    // Must start as zeros, because samples below 16 bits are ORed into their bytes.
    std::vector<uint8_t> raw(rowBytes * h, 0);
    Made m;
    for (int y = 0; y < h; ++y) {
        size_t bit = 0;
        uint8_t* row = raw.data() + rowBytes * y;
        for (int x = 0; x < w; ++x) {
            uint32_t s[4];
            for (int c = 0; c < channels; ++c) {
                s[c] = Sample(x, y, c, depth);
                if (depth == 16) {
                    // libspng takes 16-bit samples in the host's byte order.
                    const uint16_t v = uint16_t(s[c]);
                    std::memcpy(row + bit / 8, &v, 2);
                } else {
                    // The leftmost pixel takes the highest bits. At 2 bits the second pixel starts
                    // at bit 2 and is shifted by 8 - 2 - 2 = 4, so sample 3 becomes 0x30. At 8
                    // bits the shift is 0.
                    row[bit / 8] |= uint8_t(s[c] << (8 - depth - int(bit % 8)));
                }
                bit += size_t(depth);
            }
            uint32_t px = 0;
            switch (type) {
            case Gray:
                px = Argb(0xFF, To8(s[0], depth), To8(s[0], depth), To8(s[0], depth));
                break;
            case Rgb:
                px = Argb(0xFF, To8(s[0], depth), To8(s[1], depth), To8(s[2], depth));
                break;
            case Indexed:
                // In range because Sample stays below 2^depth, which is the number of palette
                // entries.
                px = palette[s[0]];
                break;
            case GrayAlpha:
                px = Argb(To8(s[1], depth), To8(s[0], depth), To8(s[0], depth), To8(s[0], depth));
                break;
            case RgbAlpha:
                px = Argb(To8(s[3], depth), To8(s[0], depth), To8(s[1], depth), To8(s[2], depth));
                break;
            }
            m.pixels.push_back(px);
        }
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    // The last field chooses interlacing. The samples are handed over in plain row order either
    // way, and libspng splits them into passes.
    spng_ihdr ihdr{uint32_t(w), uint32_t(h), uint8_t(depth), type, 0, 0, uint8_t(interlaced ? 1 : 0)};
    spng_set_ihdr(ctx, &ihdr);
    if (type == Indexed) {
        spng_plte plte{};
        spng_trns trns{};
        // One alpha value per colour, so both counts must be the same.
        plte.n_entries = trns.n_type3_entries = uint32_t(palette.size());
        for (size_t i = 0; i < palette.size(); ++i) {
            // A PLTE chunk has no alpha. It goes into tRNS, where entry i belongs to colour i.
            plte.entries[i] = {uint8_t(palette[i] >> 16), uint8_t(palette[i] >> 8), uint8_t(palette[i]), 0};
            trns.type3_alpha[i] = uint8_t(palette[i] >> 24);
        }
        spng_set_plte(ctx, &plte);
        spng_set_trns(ctx, &trns);
    }
    // SPNG_FMT_PNG says the samples are already packed as the header describes, and
    // SPNG_ENCODE_FINALIZE ends the file with its closing chunk.
    const int encoded = spng_encode_image(ctx, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    // ASSERT_EQ returns without a value, so it can't be used in a function that returns one. After
    // a failure the code carries on, and with no buffer the bytes stay empty.
    EXPECT_EQ(encoded, 0) << spng_strerror(encoded);
    size_t size = 0;
    int error = 0;
    auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
    if (buffer)
        m.bytes.assign(buffer, buffer + size);
    // libspng hands the buffer over to the caller, so freeing the context would not release it.
    std::free(buffer);
    spng_ctx_free(ctx);
    return m;
}

std::vector<uint32_t> PixelsOf(const Bitmap& b)
{
    // Reads the bitmap as one unbroken run of width * height pixels. The cast comes first so that
    // the product is not worked out in int.
    return std::vector<uint32_t>(b.data(), b.data() + size_t(b.width()) * b.height());
}

// Passes only if DecodePng throws Error with exactly this text. An exception of another type
// leaves the function and fails the whole test; what names the case in a failure.
void ExpectInvalid(const std::vector<uint8_t>& bytes, const std::string& what)
{
    try {
        DecodePng(bytes);
        ADD_FAILURE() << what << " was read";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Bitmap image is not valid") << what;
    }
}

// The CRC-32 that PNG chunks carry, worked out bit by bit: it starts from all ones and is inverted
// at the end, so no bytes at all give 0.
uint32_t Crc(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// Writes the highest byte first, as PNG stores its numbers. The caller must have four bytes of
// room at p.
void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A sound file whose header now claims w x h, with a checksum to match.
std::vector<uint8_t> Resized(std::vector<uint8_t> bytes, uint32_t w, uint32_t h)
{
    // The signature takes 8 bytes and the header's length 4, so its type starts at 12, the width
    // at 16 and the height at 20. The checksum covers the 4 type bytes and 13 data bytes, 17 in
    // all, and follows them at 29. It must be computed last, after both sizes are in place.
    Put32(&bytes[16], w);
    Put32(&bytes[20], h);
    Put32(&bytes[29], Crc(&bytes[12], 17));
    return bytes;
}

} // namespace

TEST(Png, EveryColourTypeAndDepthReadsAndWritesBack)
{
    const struct {
        uint8_t type;
        int depth;
    } cases[] = {{Gray, 1},    {Gray, 2},      {Gray, 4},      {Gray, 8},     {Gray, 16},
                 {Rgb, 8},     {Rgb, 16},      {Indexed, 1},   {Indexed, 2},  {Indexed, 4},
                 {Indexed, 8}, {GrayAlpha, 8}, {GrayAlpha, 16}, {RgbAlpha, 8}, {RgbAlpha, 16}};
    for (const auto& c : cases) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE("colour type " + std::to_string(c.type) + ", " + std::to_string(c.depth) + " bits" +
                         (interlaced ? ", interlaced" : ""));
            // Neither side is a multiple of 8, so interlaced passes end unevenly, and rows of
            // one-channel pixels at 1, 2 or 4 bits end inside a byte.
            const Made made = MakePng(13, 7, c.type, c.depth, interlaced);
            ASSERT_FALSE(made.bytes.empty());
            const Bitmap read = DecodePng(made.bytes);
            ASSERT_EQ(read.width(), 13);
            ASSERT_EQ(read.height(), 7);
            EXPECT_EQ(PixelsOf(read), made.pixels);
            // The second argument is the length of the whole file; the first may be just its
            // beginning.
            EXPECT_EQ(PngSizeFromHead(made.bytes, made.bytes.size()).Width, 13);
            if (c.type == Indexed) {
                EXPECT_EQ(read.SourceBitsPerPixel, c.depth);
                EXPECT_EQ(read.SourcePalette, TestPalette(c.depth));
            }
            // Our own writer keeps every pixel, and an indexed picture its palette.
            const Bitmap again = DecodePng(EncodePng(read));
            // Compared with the pixels worked out in MakePng, not with the first reading, so an
            // error made in both directions can't cancel itself out.
            EXPECT_EQ(PixelsOf(again), made.pixels);
            EXPECT_EQ(again.SourcePalette, read.SourcePalette);
            EXPECT_EQ(again.SourceBitsPerPixel, read.SourceBitsPerPixel);
        }
    }
}

TEST(Png, ColourKeysAndSixteenBitsReduceAsEnginesShowThem)
{
    // An RGB file whose tRNS names one colour: that colour reads transparent.
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{2, 1, 8, Rgb, 0, 0, 0};
    spng_set_ihdr(ctx, &ihdr);
    spng_trns trns{};
    trns.red = 10;
    trns.green = 20;
    trns.blue = 30;
    spng_set_trns(ctx, &trns);
    // The first pixel equals the key and the second does not.
    const uint8_t pixels[] = {10, 20, 30, 40, 50, 60};
    ASSERT_EQ(spng_encode_image(ctx, pixels, sizeof pixels, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    size_t size = 0;
    int error = 0;
    auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
    const std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    spng_ctx_free(ctx);
    const Bitmap b = DecodePng(bytes);
    // Only the alpha goes to 0; the colour under it is kept.
    EXPECT_EQ(b.pixel(0, 0), Argb(0, 10, 20, 30));
    EXPECT_EQ(b.pixel(1, 0), Argb(0xFF, 40, 50, 60));
    // The file has 24 bits a pixel, but the key adds alpha, so it counts as 32.
    EXPECT_EQ(b.SourceBitsPerPixel, 32);
    // Written back it needs its alpha.
    EXPECT_EQ(PixelsOf(DecodePng(EncodePng(b))), PixelsOf(b));
}

TEST(Png, DamagedFilesAreRefusedBeforeAnythingLarge)
{
    const std::vector<uint8_t> sound = MakePng(16, 16, RgbAlpha, 8, false).bytes;
    // Shows that the undamaged file reads, so that the refusals below come from the damage.
    ASSERT_NO_THROW(DecodePng(sound));
    std::vector<uint8_t> badHeaderSum = sound;
    // Changes the first byte of the height and leaves the header's checksum as it was.
    badHeaderSum[20] ^= 1;
    std::vector<uint8_t> badDataSum = sound;
    // Counted from the end: 12 bytes of the closing chunk, 4 of the pixel chunk's checksum, then
    // the last 4 bytes of its data, which are zlib's own checksum. The change lands in those, so
    // neither checksum fits any more.
    badDataSum[sound.size() - 20] ^= 0x55;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"a .bmp", EncodeBmp(Bitmap(2, 2))},
        {"the signature alone", std::vector<uint8_t>(sound.begin(), sound.begin() + 8)},
        {"the header alone", std::vector<uint8_t>(sound.begin(), sound.begin() + 33)},
        {"a file cut in its pixels", std::vector<uint8_t>(sound.begin(), sound.begin() + ptrdiff_t(sound.size() * 2 / 3))},
        {"a header with a wrong checksum", badHeaderSum},
        {"pixels with a wrong checksum", badDataSum},
        {"a width of 0", Resized(sound, 0, 16)},
        // Checked before a pixel is allocated: this would be 40 GB.
        {"100000 x 100000 pixels", Resized(sound, 100000, 100000)},
        {"more pixels than its bytes can unpack to", Resized(sound, 16384, 16384)},
        {"one row of 2^31 - 1 pixels", Resized(sound, 0x7FFFFFFF, 1)},
        {"a size that does not match the pixels", Resized(sound, 16, 17)},
    };
    for (const auto& c : cases)
        ExpectInvalid(c.bytes, c.what);
    EXPECT_THROW(PngSizeFromHead(Resized(sound, 100000, 100000), sound.size()), Error);
    // 20 bytes end just after the width, before the height.
    EXPECT_THROW(PngSizeFromHead(std::vector<uint8_t>(sound.begin(), sound.begin() + 20), sound.size()), Error);
    // 16384 x 16384 is within the pixel limit, but a file this small cannot hold it.
    EXPECT_THROW(PngSizeFromHead(Resized(sound, 16384, 16384), sound.size()), Error);
    // Deflate unpacks to about 1032 times its size at most. 16384 x 16384 pixels of 4 bytes are
    // about 1074 million bytes, which need roughly 1.04 million packed, so 1100000 is enough. The
    // bytes are the same small file; only the stated length differs.
    EXPECT_EQ(PngSizeFromHead(Resized(sound, 16384, 16384), 1100000).Width, 16384);
}

namespace {

// The chunks of a PNG file, to be taken apart and put together again.
struct Chunk {
    std::string type;
    // The contents alone: ChunksOf drops the length and checksum, and Assembled works them out
    // again.
    std::vector<uint8_t> data;
};

// Meant for sound files: a chunk's length is taken at its word, and its checksum is not looked at.
std::vector<Chunk> ChunksOf(const std::vector<uint8_t>& bytes)
{
    std::vector<Chunk> chunks;
    // Starts after the 8-byte signature. Each chunk has 12 bytes besides its data: length, type
    // and checksum, 4 each. An empty chunk still moves on by those 12.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const size_t n = size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 | size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        chunks.push_back({std::string(bytes.begin() + ptrdiff_t(at + 4), bytes.begin() + ptrdiff_t(at + 8)),
                          std::vector<uint8_t>(bytes.begin() + ptrdiff_t(at + 8), bytes.begin() + ptrdiff_t(at + 8 + n))});
        at += n + 12;
    }
    return chunks;
}

// With the checksum of chunk number spoilt wrong.
std::vector<uint8_t> Assembled(const std::vector<Chunk>& chunks, ptrdiff_t spoilt = -1)
{
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Chunk& c : chunks) {
        const size_t at = bytes.size();
        bytes.resize(at + 12 + c.data.size());
        Put32(&bytes[at], uint32_t(c.data.size()));
        std::memcpy(&bytes[at + 4], c.type.data(), 4);
        std::copy(c.data.begin(), c.data.end(), bytes.begin() + ptrdiff_t(at + 8));
        // The chunk's index is found from its address, so the loop must go by reference; a copy
        // would have an unrelated address. The default of -1 matches no chunk.
        const bool spoil = &c - chunks.data() == spoilt;
        // The checksum covers type and data but not the length. Flipping one bit of it makes it
        // wrong whatever the data.
        Put32(&bytes[at + 8 + c.data.size()], Crc(&bytes[at + 4], c.data.size() + 4) ^ (spoil ? 1 : 0));
    }
    return bytes;
}

// The chunks of made with change applied to each.
std::vector<uint8_t> Edited(const Made& made, const std::function<void(std::vector<Chunk>&)>& change)
{
    std::vector<Chunk> chunks = ChunksOf(made.bytes);
    // The function gets the whole list once, so it can add, remove or resize chunks. Lengths and
    // checksums are made afresh afterwards, so a refusal comes from the contents.
    change(chunks);
    return Assembled(chunks);
}

// Gives the first chunk of that type, which must be present: a missing one would dereference the
// end. The reference does not outlive an insertion that moves the vector.
Chunk& Find(std::vector<Chunk>& chunks, const std::string& type)
{
    return *std::ranges::find(chunks, type, &Chunk::type);
}

} // namespace

// Chunks are read as strictly as .bmp headers, and as leniently as common
// decoders where a file is sound but unusual.
TEST(Png, ChunksAreCheckedAsStrictlyAsBitmapHeaders)
{
    // Four colours at 2 bits a pixel: every index 0 to 3 is used.
    const Made made = MakePng(13, 7, Indexed, 2, false);
    const Made interlaced = MakePng(13, 7, Indexed, 2, true);
    const Made rgb = MakePng(4, 4, Rgb, 8, false);
    ASSERT_EQ(PixelsOf(DecodePng(made.bytes)), made.pixels);
    const auto threeColours = [](std::vector<Chunk>& c) {
        // Three colours of 3 bytes each, so index 3 has no colour. The transparency is shortened
        // to match, leaving the index as the one thing wrong.
        Find(c, "PLTE").data.resize(9);
        Find(c, "tRNS").data.resize(3);
    };
    // The pixel data split in two chunks, and the checksum of one of them
    // (or of an empty one after them) wrong.
    const auto badIdatSum = [](const Made& source, int which) {
        std::vector<Chunk> chunks = ChunksOf(source.bytes);
        const auto idat = std::ranges::find(chunks, "IDAT", &Chunk::type);
        // Copied before the chunk is halved, since the second half is taken from here.
        const std::vector<uint8_t> all = idat->data;
        idat->data.resize(all.size() / 2);
        const Chunk rest{"IDAT", std::vector<uint8_t>(all.begin() + ptrdiff_t(all.size() / 2), all.end())};
        // Taken as an index before the insertion, which may move the vector and leave idat
        // dangling. which then picks the first half (0), the second (1) or the empty chunk (2).
        const ptrdiff_t first = idat - chunks.begin();
        chunks.insert(idat + 1, {rest, Chunk{"IDAT", {}}});
        return Assembled(chunks, first + which);
    };

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } refused[] = {
        {"an index beyond the palette", Edited(made, threeColours)},
        {"an interlaced index beyond the palette", Edited(interlaced, threeColours)},
        {"a wrong checksum on the first pixel data chunk", badIdatSum(made, 0)},
        {"a wrong checksum on the last pixel data chunk", badIdatSum(made, 1)},
        {"a wrong checksum on an empty pixel data chunk", badIdatSum(made, 2)},
        {"a wrong checksum on the last RGB pixel data chunk", badIdatSum(rgb, 1)},
        {"a wrong checksum on an empty RGB pixel data chunk", badIdatSum(rgb, 2)},
    };
    for (const auto& c : refused)
        ExpectInvalid(c.bytes, c.what);

    const struct {
        const char* what;
        // Refers to the pictures above, which outlive the table.
        const Made& source;
        std::vector<uint8_t> bytes;
    } read[] = {
        {"transparency longer than the palette",
         made, Edited(made, [](std::vector<Chunk>& c) { Find(c, "tRNS").data.resize(200, 0x40); })},
        {"100000 text chunks", made, Edited(made, [](std::vector<Chunk>& c) {
             const Chunk text{"tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'}};
             // After the first chunk, because the header has to stay in front.
             c.insert(c.begin() + 1, 100000, text);
         })},
        {"interlaced with text chunks", interlaced, Edited(interlaced, [](std::vector<Chunk>& c) {
             // Before the closing chunk, so the text comes after the pixel data.
             c.insert(c.end() - 1, 3, Chunk{"tEXt", {'a', 0, 'b'}});
         })},
    };
    for (const auto& c : read) {
        // Caught here so that a refused case is named and the others still run.
        try {
            const Bitmap b = DecodePng(c.bytes);
            EXPECT_EQ(PixelsOf(b), c.source.pixels) << c.what;
            EXPECT_EQ(b.SourcePalette, TestPalette(2)) << c.what;
        } catch (const Error& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}

TEST(Png, PicturesReadByContentAndFromFiles)
{
    TempDir dir;
    Bitmap b(3, 2, 0x80112233u);
    // Each file's name claims the other format, so a reader that went by the suffix would fail on
    // both.
    WriteFileAtomic(dir.file("shown-as.bmp"), EncodePng(b));
    WriteFileAtomic(dir.file("plain.png"), EncodeBmp(Bitmap(3, 2, 0xFF445566u)));
    EXPECT_EQ(PixelsOf(ReadImageFile(dir.file("shown-as.bmp"))), PixelsOf(b));
    EXPECT_EQ(ReadImageFile(dir.file("plain.png")).pixel(2, 1), 0xFF445566u);
    EXPECT_THROW(ReadImageFile(dir.file("missing.png")), Error);
    EXPECT_THROW(ReadImageFile(dir.path.string()), Error);
}

namespace {

// Frames of 4 x 3, indexed with palette, each of its own colours.
class IndexedDoc : public TestDoc {
public:
    // Pixel (x, y) of frame i takes colour x + 3y + i, wrapped at the palette's end. With Sixteen,
    // frame 0 uses colours 0 to 9 and frame i begins i further on; the palettes the tests expect
    // rest on this count.
    void addIndexed(int count, const std::vector<uint32_t>& palette, int bits)
    {
        for (int i = 0; i < count; ++i) {
            auto f = TXBitmap::CreateNamed("tile" + std::to_string(i));
            f->resize(4, 3);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    f->setPixel(x, y, palette[size_t(x + y * 3 + i) % palette.size()]);
            f->SourceBitsPerPixel = bits;
            f->SourcePalette = palette;
            InsertFrame(std::move(f));
        }
        FrameWidth = 4;
        FrameHeight = 3;
        // Counts the frames of earlier calls too, so calls with different palettes add up.
        FrameCount = int32_t(Frames.size());
    }

    // The sheet as a PNG file would show it: RedrawSheet's, with the empty cells
    // of the last row transparent.
    std::vector<uint32_t> expected()
    {
        // Has to come first: it draws the sheet that the empty cells are then cleared in. With 5
        // frames, 3 to a row, that is cell 5.
        SetViewMode(Cropped);
        const SheetShape shape = SheetShapeFor(Cropped);
        for (int32_t c = FrameCount; c < GridCellCount(shape, FrameCount); ++c)
            Sheet.fillRect(GridCell(shape, c), 0);
        return PixelsOf(Sheet);
    }

    SheetWritten write(MemorySink& out)
    {
        // Pointers to frames the document owns, so Frames must not change until the sheet is
        // written.
        std::vector<const Bitmap*> frames;
        for (const auto& f : Frames)
            frames.push_back(f.get());
        BitmapFrames source(frames);
        return WritePngSheet(out, SheetShapeFor(Cropped), source);
    }
};

const std::vector<uint32_t> Sixteen = [] {
    std::vector<uint32_t> p;
    // Entry 5 alone is partly transparent: Argb(0x40, 80, 175, 15). The rest are opaque.
    for (uint32_t i = 0; i < 16; ++i)
        p.push_back(Argb(i == 5 ? 0x40 : 0xFF, i * 16, 255 - i * 16, i * 3));
    return p;
}();

} // namespace

TEST(PngSheet, IndexedFramesMakeAnIndexedSheetWithTheirPalette)
{
    IndexedDoc d;
    d.addIndexed(5, Sixteen, 4);
    d.NoInRow = 3;
    d.BorderWidth = 0;
    MemorySink out;
    const SheetWritten w = d.write(out);
    EXPECT_TRUE(w.Indexed);
    const Bitmap sheet = DecodePng(out.Bytes);
    // The 14 colours the frames use, in their order, and one for the empty
    // cell: the two unused left out, so that 4 bits hold them.
    EXPECT_EQ(sheet.SourceBitsPerPixel, 4);
    // Frame 4 reaches colour 4 + 9 = 13, so 0 to 13 are used. With the clear colour that makes 15,
    // while all sixteen and a clear one would be 17, too many for 4 bits.
    std::vector<uint32_t> palette(Sixteen.begin(), Sixteen.begin() + 14);
    palette.push_back(0);
    EXPECT_EQ(sheet.SourcePalette, palette);
    EXPECT_EQ(PixelsOf(sheet), d.expected());

    // A full last row needs no colour of its own: the palette stays as it was.
    IndexedDoc full;
    full.addIndexed(6, Sixteen, 4);
    full.NoInRow = 3;
    MemorySink fullOut;
    EXPECT_TRUE(full.write(fullOut).Indexed);
    const Bitmap fullSheet = DecodePng(fullOut.Bytes);
    EXPECT_EQ(fullSheet.SourceBitsPerPixel, 4);
    // Six frames reach colour 14, so the last entry is kept although no pixel uses it.
    EXPECT_EQ(fullSheet.SourcePalette, Sixteen);
    EXPECT_EQ(PixelsOf(fullSheet), full.expected());
}

TEST(PngSheet, AFrameThatLeavesPartOfItsCellKeepsTheSheetIndexed)
{
    // Cut by a crop rectangle larger than itself, the small frame leaves part of
    // its cell uncovered: that part takes a transparent colour of its own.
    IndexedDoc d;
    d.addIndexed(3, Sixteen, 4);
    auto small = TXBitmap::CreateNamed("small");
    small->resize(2, 2);
    small->fill(Sixteen[3]);
    small->SourceBitsPerPixel = 4;
    small->SourcePalette = Sixteen;
    d.InsertFrame(std::move(small));
    // InsertFrame is called directly here, so the count that addIndexed left at 3 is set by hand.
    d.FrameCount = 4;
    d.NoInRow = 2;
    d.UseBorder = false;
    d.CropX = d.CropY = 0;
    d.CropWidth = 4;
    d.CropHeight = 3;
    MemorySink out;
    EXPECT_TRUE(d.write(out).Indexed);
    const Bitmap sheet = DecodePng(out.Bytes);
    // Three frames use colours 0 to 11, and the small frame's colour 3 is already among them.
    EXPECT_EQ(sheet.SourcePalette.size(), 13u) << "the 12 colours used and the transparent one";
    // Frame 3, at two to a row, has its cell at (4, 3). The small frame covers 2 x 2 pixels of it:
    // (1, 1) lies inside and (3, 2) outside.
    EXPECT_EQ(sheet.pixel(4 + 1, 3 + 1), Sixteen[3]);
    EXPECT_EQ(sheet.pixel(4 + 3, 3 + 2), 0u);
}

TEST(FrameData, NamesThatAreNotUtf8KeepKeysOfTheirOwn)
{
    FrameDataSheet sheet;
    sheet.Image = "walk.png";
    sheet.Written = {8, 4, false, false};
    // Frames of 4 x 4 in a row.
    const Rect whole{0, 0, 4, 4};
    sheet.Frames = {{"a\xFF", {4, 4}, RectWH(0, 0, 4, 4), whole},
                    {"a\xFE", {4, 4}, RectWH(4, 0, 4, 4), whole},
                    {"b", {4, 4}, RectWH(8, 0, 4, 4), whole}};
    const std::string json = FrameDataJson(sheet, FrameDataShape::Hash);
    // The bytes 0xFF and 0xFE are both replaced by U+FFFD, which makes the two names equal. The
    // second gets ~2, as otherwise two entries would share one key.
    EXPECT_NE(json.find("\"a\xEF\xBF\xBD\": {"), std::string::npos) << json;
    EXPECT_NE(json.find("\"a\xEF\xBF\xBD~2\": {"), std::string::npos) << json;
    EXPECT_NE(json.find("\"x\": 4"), std::string::npos) << "the second frame's cell";
}

TEST(PngSheet, TilesCutFromAnIndexedBitmapKeepItsPalette)
{
    // A 4 x 2 grid of 4 x 4 tiles, every pixel one of sixteen colours, as Import cuts it.
    Bitmap tiles(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            tiles.setPixel(x, y, Sixteen[size_t(x * 3 + y) % 16]);
    tiles.SourceBitsPerPixel = 4;
    tiles.SourcePalette = Sixteen;
    IndexedDoc d;
    // Goes through a PNG file, so that the palette the tiles inherit is one that was read and not
    // one set by hand.
    d.Sheet = DecodePng(EncodePng(tiles));
    d.Importing = true;
    d.ProjectName = "tiles";
    // One less than the grid's 8 cells, so the written sheet has an empty last cell too.
    d.FrameCount = 7;
    d.FrameWidth = 4;
    d.FrameHeight = 4;
    d.NoInRow = 4;
    d.SliceSheet(0, 0);
    d.Importing = false;
    ASSERT_EQ(d.Frames.size(), 7u);
    EXPECT_EQ(d.Frames[6]->SourcePalette, Sixteen);
    MemorySink out;
    EXPECT_TRUE(d.write(out).Indexed);
    EXPECT_EQ(PixelsOf(DecodePng(out.Bytes)), d.expected());
}

TEST(PngSheet, MixedPalettesMergeAndManyOpaqueColoursMakeRgb)
{
    // One frame with a palette of its own: one palette of the colours used, in
    // the order the frames' palettes give them.
    IndexedDoc mixed;
    mixed.addIndexed(2, Sixteen, 4);
    std::vector<uint32_t> other = Sixteen;
    other[0] = 0xFF010203u;
    mixed.addIndexed(1, other, 4);
    mixed.NoInRow = 2;
    MemorySink out;
    const SheetWritten w = mixed.write(out);
    EXPECT_TRUE(w.Indexed);
    EXPECT_TRUE(w.Alpha);
    const Bitmap sheet = DecodePng(out.Bytes);
    // The first two frames use colours 0 to 10. The third differs from them just in its colour 0,
    // which is added after those 11, and the clear colour for the empty fourth cell comes last: 13
    // in all.
    std::vector<uint32_t> palette(Sixteen.begin(), Sixteen.begin() + 11);
    palette.push_back(other[0]);
    palette.push_back(0);
    EXPECT_EQ(sheet.SourcePalette, palette);
    EXPECT_EQ(sheet.SourceBitsPerPixel, 4);
    EXPECT_EQ(PixelsOf(sheet), mixed.expected());

    // Opaque frames of more than 256 colours filling every cell: RGB.
    TestDoc opaque;
    opaque.addFrames(4, 20, 20);
    opaque.NoInRow = 2;
    opaque.BorderWidth = 1;
    std::vector<const Bitmap*> frames;
    for (const auto& f : opaque.Frames)
        frames.push_back(f.get());
    BitmapFrames source(frames);
    MemorySink rgb;
    const SheetWritten written = WritePngSheet(rgb, opaque.SheetShapeFor(Cropped), source);
    EXPECT_FALSE(written.Alpha);
    const Bitmap rgbSheet = DecodePng(rgb.Bytes);
    EXPECT_EQ(rgbSheet.SourceBitsPerPixel, 24);
    // Four frames at two to a row leave no empty cell, so the drawn sheet can be compared without
    // clearing anything.
    opaque.SetViewMode(Cropped);
    EXPECT_EQ(PixelsOf(rgbSheet), PixelsOf(opaque.Sheet));
}

TEST(PngSheet, AFrameWithAlphaSurvivesSaveOpenAndExport)
{
    TempDir dir;
    Bitmap ghost(6, 4);
    // Alpha runs from 0 to 5 * 40 + 3 = 203 and differs at each pixel. Pixel (0, 0) has alpha 0
    // but red 200, so the test also shows that colour under full transparency is kept.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ghost.setPixel(x, y, Argb(uint32_t(x * 40 + y), 200, uint32_t(x * 30), uint32_t(y * 50)));
    WriteFileAtomic(dir.file("ghost.png"), EncodePng(ghost));

    TestDoc d;
    d.InsertFrame(TXBitmap::CreateFromFile(dir.file("ghost.png")));
    d.FrameCount = 1;
    d.FrameWidth = 6;
    d.FrameHeight = 4;
    d.BorderWidth = 1;
    EXPECT_EQ(PixelsOf(*d.Frames[0]), PixelsOf(ghost));
    d.WriteProject(dir.file("ghost.mzk"));

    TestDoc back;
    back.LoadProject(dir.file("ghost.mzk"));
    ASSERT_EQ(back.Frames.size(), 1u);
    EXPECT_EQ(PixelsOf(*back.Frames[0]), PixelsOf(ghost));

    back.ExportSheet(dir.file("ghost-sheet.png"));
    const Bitmap sheet = ReadImageFile(dir.file("ghost-sheet.png"));
    // A border of 1 is cut from each side: 6 - 2 = 4 wide and 4 - 2 = 2 high. Sheet pixel (x, y)
    // is therefore frame pixel (x + 1, y + 1).
    ASSERT_EQ(sheet.width(), 4);
    ASSERT_EQ(sheet.height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(sheet.pixel(x, y), ghost.pixel(x + 1, y + 1));
    // The .bmp export keeps the alpha too, in its 32-bit form.
    back.ExportSheet(dir.file("ghost-sheet.bmp"));
    EXPECT_EQ(PixelsOf(ReadImageFile(dir.file("ghost-sheet.bmp"))), PixelsOf(sheet));
}
