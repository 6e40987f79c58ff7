#include "image/BmpCodec.h"
#include "Error.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace mozek {
namespace {

enum : uint32_t {
    BiRgb = 0,
    BiRle8 = 1,
    BiRle4 = 2,
    BiBitFields = 3, // in a 64-byte OS/2 header: Huffman 1D
    BiJpeg = 4,      // in a 64-byte OS/2 header: RLE24
    BiPng = 5,
    BiAlphaBitFields = 6,
};

constexpr size_t FileHeaderSize = 14;
constexpr size_t InfoHeaderSize = 40;
constexpr size_t V5HeaderSize = 124;
constexpr uint32_t StandardRed = 0x00FF0000u, StandardGreen = 0x0000FF00u, StandardBlue = 0x000000FFu;
constexpr uint32_t StandardAlpha = 0xFF000000u;
constexpr uint32_t LcsSrgb = 0x73524742u; // 'sRGB'
constexpr uint32_t LcsGmImages = 4;       // rendering intent: perceptual

// An RLE stream may claim at most this many pixels per byte it holds. Real
// streams stay far below it; without a bound a 20-byte file could make us
// allocate a gigabyte.
constexpr int64_t MaxRlePixelsPerByte = 1024;

[[noreturn]] void Invalid()
{
    throw Error::InvalidBitmap();
}

uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

uint32_t Opaque(uint32_t r, uint32_t g, uint32_t b)
{
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// One colour channel of a bit-field pixel, scaled to 8 bits by rounding.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    explicit Channel(uint32_t m) : mask(m)
    {
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        max = m >> shift;
    }
    bool contiguous() const { return (uint64_t(max) & (uint64_t(max) + 1)) == 0; }
    uint32_t operator()(uint32_t px) const
    {
        const uint32_t v = (px & mask) >> shift;
        return max == 255 ? v : uint32_t((uint64_t(v) * 255 + max / 2) / max);
    }
};

struct Layout {
    size_t headerSize = 0;
    uint32_t pixelOffset = 0, sizeImage = 0, colorsUsed = 0;
    int32_t width = 0, height = 0; // height > 0; rows bottom-up unless topDown
    bool topDown = false;
    int bits = 0;
    uint32_t compression = BiRgb;
    uint32_t red = 0, green = 0, blue = 0, alpha = 0; // for 16 and 32 bits
    std::vector<uint32_t> palette;                    // for 8 bits and fewer
    uint64_t pixelBytes = 0;                          // from bfOffBits on (RLE: the stream)
    std::span<const uint8_t> pixels;                  // those bytes, when the whole file is at hand

    bool rle() const { return compression == BiRle8 || compression == BiRle4; }
    bool bitFields() const { return compression == BiBitFields || compression == BiAlphaBitFields; }
};

uint64_t RowBytes(const Layout& f)
{
    return (uint64_t(f.width) * uint64_t(f.bits) + 31) / 32 * 4;
}

// The file header and the information header, up to the end of the latter.
// head holds the first bytes of a file of fileSize bytes (see ReadLayout).
Layout ReadHeaders(std::span<const uint8_t> head, uint64_t fileSize)
{
    if (fileSize < FileHeaderSize + 4 || head[0] != 'B' || head[1] != 'M')
        Invalid();
    // A smaller file size than the real one is harmless (several writers get it
    // wrong); a larger one says the file was cut short.
    if (Get32(&head[2]) > fileSize)
        Invalid();
    Layout f;
    f.pixelOffset = Get32(&head[10]);
    f.headerSize = Get32(&head[14]);
    switch (f.headerSize) {
    case 12: // OS/2 1.x
    case 16: // OS/2 2.x, shortened
    case 40:
    case 52:
    case 56:
    case 64: // OS/2 2.x
    case 108:
    case 124:
        break;
    default:
        Invalid();
    }
    if (f.pixelOffset > fileSize || f.headerSize > fileSize - FileHeaderSize)
        Invalid();

    const uint8_t* h = head.data() + FileHeaderSize;
    uint32_t planes = 0;
    int32_t height = 0;
    if (f.headerSize == 12) {
        f.width = Get16(h + 4);
        height = Get16(h + 6);
        planes = Get16(h + 8);
        f.bits = Get16(h + 10);
    } else {
        f.width = int32_t(Get32(h + 4));
        height = int32_t(Get32(h + 8));
        planes = Get16(h + 12);
        f.bits = Get16(h + 14);
    }
    if (f.headerSize >= InfoHeaderSize) {
        f.compression = Get32(h + 16);
        f.sizeImage = Get32(h + 20);
        f.colorsUsed = Get32(h + 32);
        // A pixel aspect beyond 100:1 is no picture anyone drew, only damage.
        const int64_t xDensity = int32_t(Get32(h + 24)), yDensity = int32_t(Get32(h + 28));
        if (xDensity > 0 && yDensity > 0 && (xDensity > 100 * yDensity || yDensity > 100 * xDensity))
            Invalid();
    }

    if (f.width <= 0 || height == 0 || height == INT32_MIN || planes != 1)
        Invalid();
    f.topDown = height < 0;
    f.height = f.topDown ? -height : height;
    if (int64_t(f.width) * f.height > MaxPixels)
        Invalid();

    switch (f.bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
        break;
    default:
        Invalid();
    }
    // OS/2 2.x numbers its own compressions past RLE4 (Huffman 1D, RLE24); none is supported.
    const bool os2 = f.headerSize == 16 || f.headerSize == 64;
    if (os2 && f.compression > BiRle4)
        Invalid();
    if (!(f.compression == BiRgb || (f.compression == BiRle8 && f.bits == 8) ||
          (f.compression == BiRle4 && f.bits == 4) || (f.bitFields() && (f.bits == 16 || f.bits == 32))))
        Invalid();
    if (f.rle() && f.topDown)
        Invalid();
    return f;
}

// Palette entries are B, G, R (and a reserved byte unless OS/2 1.x). A declared
// count must lie wholly before the pixels; an undeclared one (0, or OS/2 1.x,
// which cannot declare one) is as many as the bit depth allows and fit there.
void ReadPalette(Layout& f, std::span<const uint8_t> head, size_t start)
{
    const size_t entrySize = f.headerSize == 12 ? 3 : 4;
    const uint64_t room = (f.pixelOffset - start) / entrySize;
    if (f.colorsUsed > room)
        Invalid();
    const uint64_t count = std::min<uint64_t>(f.colorsUsed ? f.colorsUsed : room, uint64_t(1) << f.bits);
    if (count == 0 || start + count * entrySize > head.size())
        Invalid();
    f.palette.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = head.data() + start + i * entrySize;
        f.palette[i] = Opaque(p[2], p[1], p[0]);
    }
}

void CheckMasks(const Layout& f)
{
    const Channel channels[] = {Channel(f.red), Channel(f.green), Channel(f.blue), Channel(f.alpha)};
    const uint64_t fits = (uint64_t(1) << f.bits) - 1;
    uint32_t seen = 0;
    for (size_t i = 0; i < 4; ++i) {
        const Channel& c = channels[i];
        if ((i < 3 && !c.mask) || !c.contiguous() || (c.mask & seen) || c.mask > fits)
            Invalid();
        seen |= c.mask;
    }
}

// Bit-field masks (inside headers of 52 bytes and more, else right after the
// 40-byte one) and the palette, which follows them.
void ReadColours(Layout& f, std::span<const uint8_t> head)
{
    const bool alphaMask = f.bitFields() && (f.headerSize >= 56 ||
                                             (f.headerSize == InfoHeaderSize && f.compression == BiAlphaBitFields));
    size_t paletteStart = FileHeaderSize + f.headerSize;
    if (f.bitFields() && f.headerSize == InfoHeaderSize)
        paletteStart += alphaMask ? 16 : 12;
    if (paletteStart > f.pixelOffset)
        Invalid();

    if (f.bitFields()) {
        const uint8_t* m = head.data() + FileHeaderSize + InfoHeaderSize;
        f.red = Get32(m);
        f.green = Get32(m + 4);
        f.blue = Get32(m + 8);
        f.alpha = alphaMask ? Get32(m + 12) : 0;
    } else if (f.bits == 16) {
        f.red = 0x7C00;
        f.green = 0x03E0;
        f.blue = 0x001F;
    } else if (f.bits == 32) {
        f.red = StandardRed;
        f.green = StandardGreen;
        f.blue = StandardBlue;
    }
    f.palette.clear();
    if (f.bits <= 8)
        ReadPalette(f, head, paletteStart);
    else if (f.bits != 24)
        CheckMasks(f);
}

void FindPixels(Layout& f, std::span<const uint8_t> head, uint64_t fileSize)
{
    f.pixelBytes = fileSize - f.pixelOffset;
    if (f.sizeImage > f.pixelBytes)
        Invalid();
    if (f.rle()) {
        if (f.sizeImage)
            f.pixelBytes = f.sizeImage;
        if (int64_t(f.width) * f.height > int64_t(f.pixelBytes) * MaxRlePixelsPerByte)
            Invalid();
    } else if (RowBytes(f) * uint64_t(f.height) > f.pixelBytes) {
        Invalid();
    }
    f.pixels = head.size() == fileSize ? head.subspan(f.pixelOffset, size_t(f.pixelBytes)) : std::span<const uint8_t>();
}

// Everything about a file of fileSize bytes except its pixels, checked against
// that size, into f (whose palette keeps its memory). head holds the file's
// first bytes: all of them, or at least BmpHeadBytes; the pixels are at hand
// only with all of them.
void ReadLayout(Layout& f, std::span<const uint8_t> head, uint64_t fileSize)
{
    std::vector<uint32_t> palette = std::move(f.palette);
    f = ReadHeaders(head, fileSize);
    f.palette = std::move(palette);
    ReadColours(f, head);
    FindPixels(f, head, fileSize);
}

// Row y of the picture (0 = top) as stored.
const uint8_t* StoredRow(const Layout& f, int32_t y)
{
    return f.pixels.data() + size_t(f.topDown ? y : f.height - 1 - y) * RowBytes(f);
}

// A project file's sheet (and every .bmp the program wrote before it named the
// alpha in a mask) stores alpha in the top byte of a 40-byte-header bit-field
// file whose masks only name the colours. Other writers leave that
// byte 0 there, so the byte counts as alpha only when some pixel sets it.
bool HasOwnAlphaLayout(const Layout& f)
{
    if (!(f.headerSize == InfoHeaderSize && f.compression == BiBitFields && f.bits == 32 && f.red == StandardRed &&
          f.green == StandardGreen && f.blue == StandardBlue && f.alpha == 0))
        return false;
    const size_t n = size_t(f.width) * size_t(f.height);
    for (size_t i = 0; i < n; ++i)
        if (f.pixels[i * 4 + 3])
            return true;
    return false;
}

uint32_t PaletteColour(const Layout& f, uint32_t index)
{
    // Indices past the palette are damage, not a colour to guess.
    if (index >= f.palette.size())
        Invalid();
    return f.palette[index];
}

void DecodeIndexedRow(const Layout& f, const uint8_t* src, uint32_t* dst)
{
    const unsigned perByte = 8 / unsigned(f.bits), mask = (1u << f.bits) - 1;
    for (int32_t x = 0; x < f.width; ++x) {
        const unsigned slot = unsigned(x) % perByte;
        const unsigned index = (src[unsigned(x) / perByte] >> (8 - f.bits * (slot + 1))) & mask;
        dst[x] = PaletteColour(f, index);
    }
}

void Decode24Row(const Layout& f, const uint8_t* src, uint32_t* dst)
{
    // Four pixels from three 32-bit words: blue, green and red bytes read as a
    // little-endian word are already a pixel's low 24 bits.
    int32_t x = 0;
    for (; x + 4 <= f.width; x += 4, src += 12) {
        const uint32_t w0 = Get32(src), w1 = Get32(src + 4), w2 = Get32(src + 8);
        dst[x] = 0xFF000000u | w0;
        dst[x + 1] = 0xFF000000u | w0 >> 24 | w1 << 8;
        dst[x + 2] = 0xFF000000u | w1 >> 16 | w2 << 16;
        dst[x + 3] = 0xFF000000u | w2 >> 8;
    }
    for (; x < f.width; ++x, src += 3)
        dst[x] = Opaque(src[2], src[1], src[0]);
}

// Rows of an uncompressed file, one at a time.
class RowDecoder {
public:
    explicit RowDecoder(const Layout& f)
        : f_(f), red_(f.red), green_(f.green), blue_(f.blue), alpha_(f.alpha),
          // The common 32-bit layouts need no per-channel arithmetic.
          plain_(f.bits == 32 && f.red == StandardRed && f.green == StandardGreen && f.blue == StandardBlue &&
                 (f.alpha == 0 || f.alpha == StandardAlpha)),
          forceOpaque_(f.alpha ? 0 : 0xFF000000u)
    {
    }

    // Picture row y (0 = top) into dst.
    void operator()(int32_t y, uint32_t* dst) const
    {
        const uint8_t* src = StoredRow(f_, y);
        if (f_.bits <= 8) {
            DecodeIndexedRow(f_, src, dst);
        } else if (f_.bits == 24) {
            Decode24Row(f_, src, dst);
        } else if (plain_) {
            for (int32_t x = 0; x < f_.width; ++x, src += 4)
                dst[x] = Get32(src) | forceOpaque_;
        } else {
            const size_t pixelBytes = size_t(f_.bits) / 8;
            for (int32_t x = 0; x < f_.width; ++x, src += pixelBytes) {
                const uint32_t px = pixelBytes == 2 ? Get16(src) : Get32(src);
                const uint32_t a = f_.alpha ? alpha_(px) : 0xFF;
                dst[x] = a << 24 | red_(px) << 16 | green_(px) << 8 | blue_(px);
            }
        }
    }

private:
    const Layout& f_;
    Channel red_, green_, blue_, alpha_;
    bool plain_;
    uint32_t forceOpaque_;
};

// RLE8 and RLE4. The stream must end with its end-of-bitmap code (or once every
// row is done) and never place a pixel below the last row. A row may run past
// the width up to its padded stride, as encoders that encode whole padded rows
// write it; those pixels are dropped. Pixels the stream skips (delta, end of
// line, early end of bitmap) take palette entry 0, as if every index had
// started at zero: the picture stays opaque and its colours stay those of the
// palette.
void DecodeRle(const Layout& f, uint32_t* pixels)
{
    std::fill(pixels, pixels + size_t(f.width) * size_t(f.height), f.palette[0]);
    const std::span<const uint8_t> s = f.pixels;
    const bool four = f.compression == BiRle4;
    const int64_t room = int64_t(RowBytes(f) * 8 / unsigned(f.bits));
    size_t i = 0;
    int64_t x = 0, y = 0;
    auto put = [&](int64_t count, auto indexAt) {
        if (y >= f.height || x + count > room)
            Invalid();
        uint32_t* row = pixels + size_t(f.height - 1 - y) * size_t(f.width);
        for (int64_t k = 0; k < count; ++k) {
            const uint32_t colour = PaletteColour(f, indexAt(k));
            if (x + k < f.width)
                row[x + k] = colour;
        }
        x += count;
    };
    for (;;) {
        if (s.size() - i < 2) {
            if (y >= f.height)
                return; // every row done; the end code was left off
            Invalid();
        }
        const uint8_t count = s[i], value = s[i + 1];
        i += 2;
        if (count) {
            put(count, [&](int64_t k) -> uint32_t { return four ? (k & 1 ? value & 15 : value >> 4) : value; });
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            return;
        } else if (value == 2) { // delta
            if (s.size() - i < 2)
                Invalid();
            x += s[i];
            y += s[i + 1];
            i += 2;
        } else { // absolute run, padded to a 16-bit boundary
            const size_t dataBytes = four ? (value + 1u) / 2 : value;
            if (s.size() - i < dataBytes)
                Invalid();
            const uint8_t* p = s.data() + i;
            put(value, [&](int64_t k) -> uint32_t { return four ? (k & 1 ? p[k / 2] & 15 : p[k / 2] >> 4) : p[k]; });
            i += std::min(s.size() - i, dataBytes + (dataBytes & 1));
        }
        if (y > f.height)
            Invalid();
    }
}

} // namespace

Bitmap DecodeBmp(std::span<const uint8_t> bytes)
{
    Layout f;
    ReadLayout(f, bytes, bytes.size());
    if (HasOwnAlphaLayout(f))
        f.alpha = StandardAlpha;

    Bitmap b;
    b.resizeForOverwrite(f.width, f.height);
    if (f.rle()) {
        DecodeRle(f, b.data());
    } else {
        const RowDecoder decode(f);
        for (int32_t y = 0; y < f.height; ++y)
            decode(y, b.scanLine(y));
    }
    b.SourceBitsPerPixel = f.bits;
    b.SourcePalette = std::move(f.palette);
    return b;
}

Bitmap ReadBmpFile(const std::string& path)
{
    return DecodeBmp(ReadFileBytes(path, MaxBmpFileBytes, Error::InvalidBitmap()));
}

BmpSize BmpSizeFromHead(std::span<const uint8_t> head, uint64_t fileSize)
{
    Layout f;
    ReadLayout(f, head, fileSize);
    return {f.width, f.height};
}

struct BmpRowReader::State {
    Layout f;
    std::vector<uint32_t> row;   // the row last asked for
    std::vector<uint32_t> whole; // an RLE picture, decoded at once
};

BmpRowReader::BmpRowReader() : s_(std::make_unique<State>()) {}

BmpRowReader::~BmpRowReader() = default;

void BmpRowReader::Open(std::span<const uint8_t> bytes)
{
    State& s = *s_;
    ReadLayout(s.f, bytes, bytes.size());
    if (HasOwnAlphaLayout(s.f))
        s.f.alpha = StandardAlpha;
    if (s.f.rle()) {
        s.whole.resize(size_t(s.f.width) * size_t(s.f.height));
        DecodeRle(s.f, s.whole.data());
        return;
    }
    s.row.resize(size_t(s.f.width));
    // A palette index past the palette in any row refuses the file, as DecodeBmp does.
    if (s.f.bits <= 8 && s.f.palette.size() < (size_t(1) << s.f.bits)) {
        const RowDecoder decode(s.f);
        for (int32_t y = 0; y < s.f.height; ++y)
            decode(y, s.row.data());
    }
}

int32_t BmpRowReader::Width() const
{
    return s_->f.width;
}

int32_t BmpRowReader::Height() const
{
    return s_->f.height;
}

const uint32_t* BmpRowReader::Row(int32_t y)
{
    State& s = *s_;
    if (s.f.rle())
        return s.whole.data() + size_t(y) * size_t(s.f.width);
    RowDecoder(s.f)(y, s.row.data());
    return s.row.data();
}

const uint8_t* BmpRowReader::StoredBgrRow(int32_t y) const
{
    const Layout& f = s_->f;
    return f.bits == 24 && f.compression == BiRgb ? StoredRow(f, y) : nullptr;
}

std::span<const uint32_t> BmpRowReader::Palette() const
{
    const Layout& f = s_->f;
    return f.bits <= 8 ? std::span<const uint32_t>(f.palette) : std::span<const uint32_t>();
}

BmpWriteLayout::BmpWriteLayout(int32_t width, int32_t height, bool withAlpha, BmpAlphaHeader alphaHeader)
    : Width(width), Height(height), WithAlpha(withAlpha), AlphaHeader(alphaHeader),
      HeadersSize(FileHeaderSize + (!withAlpha                                  ? InfoHeaderSize
                                    : alphaHeader == BmpAlphaHeader::AlphaMask ? V5HeaderSize
                                                                                : InfoHeaderSize + 12)),
      RowBytes((size_t(std::max(width, 0)) * (withAlpha ? 4 : 3) + 3) / 4 * 4),
      FileSize(HeadersSize + uint64_t(RowBytes) * uint64_t(std::max(height, 0)))
{
}

void BmpWriteLayout::PutHeaders(uint8_t* p) const
{
    std::fill(p, p + HeadersSize, 0);
    p[0] = 'B';
    p[1] = 'M';
    Put32(p + 2, uint32_t(FileSize));
    Put32(p + 10, uint32_t(HeadersSize));
    uint8_t* h = p + FileHeaderSize;
    const bool v5 = WithAlpha && AlphaHeader == BmpAlphaHeader::AlphaMask;
    Put32(h, uint32_t(v5 ? V5HeaderSize : InfoHeaderSize));
    Put32(h + 4, uint32_t(Width));
    Put32(h + 8, uint32_t(Height));
    Put16(h + 12, 1);
    Put16(h + 14, WithAlpha ? 32 : 24);
    Put32(h + 16, WithAlpha ? BiBitFields : BiRgb);
    Put32(h + 20, uint32_t(FileSize - HeadersSize));
    if (WithAlpha) {
        // Inside the version 5 header, or right after the 40-byte one.
        Put32(h + 40, StandardRed);
        Put32(h + 44, StandardGreen);
        Put32(h + 48, StandardBlue);
    }
    if (v5) {
        Put32(h + 52, StandardAlpha);
        // Our pixels are plain sRGB: no end points, gamma or profile to give.
        Put32(h + 56, LcsSrgb);
        Put32(h + 108, LcsGmImages);
    }
}

uint32_t StoreRow24(const uint32_t* argb, size_t count, uint8_t* out)
{
    uint32_t all = 0xFFFFFFFFu;
    size_t x = 0;
    // Four pixels make three whole words.
    for (; x + 4 <= count; x += 4, out += 12) {
        const uint32_t a = argb[x], b = argb[x + 1], c = argb[x + 2], d = argb[x + 3];
        all &= a & b & c & d;
        const uint32_t words[3] = {(a & 0xFFFFFFu) | b << 24, (b >> 8 & 0xFFFFu) | c << 16, (c >> 16 & 0xFFu) | d << 8};
        for (int i = 0; i < 3; ++i)
            Put32(out + 4 * i, words[i]);
    }
    for (; x < count; ++x, out += 3) {
        const uint32_t px = argb[x];
        all &= px;
        out[0] = uint8_t(px);
        out[1] = uint8_t(px >> 8);
        out[2] = uint8_t(px >> 16);
    }
    return all >> 24;
}

void StoreRow32(const uint32_t* argb, size_t count, uint8_t* out)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, argb, count * 4);
    } else {
        for (size_t x = 0; x < count; ++x, out += 4)
            Put32(out, argb[x]);
    }
}

// A bitmap without pixels (0 wide or 0 high) still gets a well-formed header
// with its zero size and no rows; DecodeBmp refuses such a file, as any reader
// would, since a picture needs at least one pixel.
std::vector<uint8_t> EncodeBmp(const Bitmap& bitmap, BmpAlphaHeader alphaHeader)
{
    const BmpWriteLayout l(bitmap.width(), bitmap.height(), bitmap.hasTransparency(), alphaHeader);
    std::vector<uint8_t> out(size_t(l.FileSize)); // zero-filled: padding and unused fields
    l.PutHeaders(out.data());
    for (int32_t y = 0; y < l.Height; ++y) {
        const uint32_t* src = bitmap.scanLine(l.Height - 1 - y);
        uint8_t* dst = out.data() + l.HeadersSize + size_t(y) * l.RowBytes;
        if (l.WithAlpha)
            StoreRow32(src, size_t(l.Width), dst);
        else
            StoreRow24(src, size_t(l.Width), dst);
    }
    return out;
}

void WriteBmpFile(const std::string& path, const Bitmap& bitmap)
{
    WriteFileAtomic(path, EncodeBmp(bitmap));
}

} // namespace mozek
