#include "image/PngCodec.h"
#include "Error.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <unordered_map>

namespace mozek {
namespace {

constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Signature, then the header chunk: length, type, 13 bytes of data, checksum.
constexpr size_t HeadBytes = 8 + 8 + 13 + 4;
// Ancillary chunks (text, profiles) are read only as far as this: a file cannot
// make us hold more of them than a sheet of frames would ever carry.
constexpr size_t ChunkLimit = size_t(64) << 20;

enum : uint8_t { Gray = 0, Truecolor = 2, IndexedColour = 3, GrayAlpha = 4, TruecolorAlpha = 6 };

[[noreturn]] void Invalid()
{
    throw Error::InvalidBitmap();
}

// A step of decoding: memory run out is said as such, not as a bad picture.
void Decoded(int result)
{
    if (result == SPNG_EMEM || result == SPNG_EZLIB_INIT)
        throw std::bad_alloc();
    if (result != 0)
        Invalid();
}

struct Context {
    explicit Context(int flags) : ctx(spng_ctx_new(flags))
    {
        if (!ctx)
            throw std::bad_alloc();
    }
    ~Context() { spng_ctx_free(ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    operator spng_ctx*() const { return ctx; }
    spng_ctx* ctx;
};

// Deflate makes at most 1032 bytes of one: a picture whose rows need more
// than that of the file's size cannot be in it, and is refused before its
// pixels are allocated.
constexpr uint64_t MaxDeflateRatio = 1032;

int ChannelsOf(uint8_t colourType)
{
    return colourType == Truecolor ? 3 : colourType == GrayAlpha ? 2 : colourType == TruecolorAlpha ? 4 : 1;
}

void CheckHeader(const spng_ihdr& ihdr, uint64_t fileSize)
{
    if (ihdr.width == 0 || ihdr.height == 0 || ihdr.width > uint32_t(INT32_MAX) || ihdr.height > uint32_t(INT32_MAX) ||
        int64_t(ihdr.width) * int64_t(ihdr.height) > MaxPixels)
        Invalid();
    const uint64_t rowBytes = (uint64_t(ihdr.width) * uint64_t(ChannelsOf(ihdr.color_type)) * ihdr.bit_depth + 7) / 8;
    if (uint64_t(ihdr.height) * (rowBytes + 1) > fileSize * MaxDeflateRatio)
        Invalid();
}

// A decoder of bytes whose header has been read and checked, for a file of
// fileSize bytes.
void OpenDecoder(Context& ctx, std::span<const uint8_t> bytes, uint64_t fileSize, spng_ihdr& ihdr)
{
    if (!IsPng(bytes))
        Invalid();
    spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_chunk_limits(ctx, ChunkLimit, ChunkLimit);
    if (spng_set_png_buffer(ctx, bytes.data(), bytes.size()) != 0 || spng_get_ihdr(ctx, &ihdr) != 0)
        Invalid();
    CheckHeader(ihdr, fileSize);
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t Crc(std::span<const uint8_t> typeAndData)
{
    uLong crc = crc32(0, nullptr, 0);
    for (size_t at = 0; at < typeAndData.size();) {
        const size_t n = std::min<size_t>(typeAndData.size() - at, 1u << 30);
        crc = crc32(crc, typeAndData.data() + at, uInt(n));
        at += n;
    }
    return uint32_t(crc);
}

// The file as the decoder is given it: every critical chunk checked against its
// checksum, the ancillary ones that do not change the pixels left out unread
// (however many there are, they cost nothing), and a transparency chunk longer
// than the palette cut to the palette's entries, as common decoders read it.
// What follows a damaged chunk's frame is passed on as it is, for the decoder
// to refuse.
class ChunkFilter {
public:
    explicit ChunkFilter(std::span<const uint8_t> bytes)
    {
        Keep(bytes.first(sizeof Signature));
        size_t at = sizeof Signature;
        uint32_t paletteEntries = 0;
        bool indexed = false, pixelsBegun = false;
        while (bytes.size() - at >= 12) {
            const uint32_t length = Get32(&bytes[at]);
            if (length > uint32_t(INT32_MAX) || bytes.size() - at - 12 < length)
                break;
            const std::span<const uint8_t> chunk = bytes.subspan(at, size_t(length) + 12);
            const std::span<const uint8_t> typeAndData = chunk.subspan(4, size_t(length) + 4);
            const bool sound = Crc(typeAndData) == Get32(&chunk[length + 8]);
            const bool critical = (chunk[4] & 0x20) == 0;
            at += chunk.size();
            if (critical) {
                if (!sound)
                    Invalid();
                if (std::memcmp(&chunk[4], "IHDR", 4) == 0 && length == 13)
                    indexed = chunk[8 + 9] == IndexedColour;
                if (std::memcmp(&chunk[4], "PLTE", 4) == 0)
                    paletteEntries = length / 3;
                Keep(chunk);
                if (std::memcmp(&chunk[4], "IEND", 4) == 0)
                    return;
            } else if (sound && std::memcmp(&chunk[4], "tRNS", 4) == 0) {
                if (indexed && paletteEntries > 0 && paletteEntries <= 256 && length > paletteEntries)
                    CutTransparency(chunk, paletteEntries);
                else
                    Keep(chunk);
            } else if (sound && !pixelsBegun) {
                KeepColour(typeAndData);
            }
            if (std::memcmp(&chunk[4], "IDAT", 4) == 0)
                pixelsBegun = true;
        }
        Keep(bytes.subspan(at));
    }

    // The colour chunks met, in the order of their types; null when none.
    std::shared_ptr<const std::vector<ColourChunk>> Colour() const
    {
        if (colour_.empty())
            return nullptr;
        std::vector<ColourChunk> sorted = colour_;
        std::ranges::sort(sorted, {}, &ColourChunk::Type);
        return std::make_shared<const std::vector<ColourChunk>>(std::move(sorted));
    }

    // Reads as libspng's stream reader does: exactly length bytes, or none.
    static int Read(spng_ctx*, void* user, void* dest, size_t length)
    {
        auto* f = static_cast<ChunkFilter*>(user);
        auto* out = static_cast<uint8_t*>(dest);
        while (length > 0) {
            if (f->part_ >= f->parts_.size())
                return SPNG_IO_EOF;
            const std::span<const uint8_t> part = f->parts_[f->part_];
            const size_t n = std::min(length, part.size() - f->at_);
            std::memcpy(out, part.data() + f->at_, n);
            out += n;
            length -= n;
            f->at_ += n;
            if (f->at_ == part.size()) {
                ++f->part_;
                f->at_ = 0;
            }
        }
        return 0;
    }

private:
    void Keep(std::span<const uint8_t> bytes)
    {
        if (bytes.empty())
            return;
        // Chunks that follow each other in the file are one part.
        if (!parts_.empty() && parts_.back().data() + parts_.back().size() == bytes.data())
            parts_.back() = {parts_.back().data(), parts_.back().size() + bytes.size()};
        else
            parts_.push_back(bytes);
    }

    // The first of each kind, when its data has the form the kind has: a
    // chunk a browser would ignore is not passed on to a sheet.
    void KeepColour(std::span<const uint8_t> typeAndData)
    {
        const std::string type(typeAndData.begin(), typeAndData.begin() + 4);
        const std::span<const uint8_t> data = typeAndData.subspan(4);
        bool sound = false;
        if (type == "sRGB")
            sound = data.size() == 1 && data[0] <= 3;
        else if (type == "gAMA")
            sound = data.size() == 4 && Get32(data.data()) != 0;
        else if (type == "cHRM")
            sound = data.size() == 32;
        else if (type == "iCCP") {
            // A name of 1 to 79 bytes, its end, the method (deflate) and the profile.
            size_t nameLength = 0;
            while (nameLength < data.size() && nameLength < 80 && data[nameLength] != 0)
                ++nameLength;
            sound = nameLength >= 1 && nameLength < 80 && data.size() > nameLength + 2 && data[nameLength + 1] == 0;
        }
        if (sound && std::ranges::none_of(colour_, [&](const ColourChunk& c) { return c.Type == type; }))
            colour_.push_back({type, {data.begin(), data.end()}});
    }

    void CutTransparency(std::span<const uint8_t> chunk, uint32_t entries)
    {
        Put32(trns_.data(), entries);
        std::memcpy(&trns_[4], &chunk[4], 4 + entries);
        Put32(&trns_[8 + entries], Crc(std::span(trns_).subspan(4, 4 + entries)));
        parts_.push_back(std::span(trns_).first(12 + entries));
    }

    std::vector<std::span<const uint8_t>> parts_;
    size_t part_ = 0, at_ = 0;
    std::array<uint8_t, 12 + 256> trns_{};
    std::vector<ColourChunk> colour_;
};

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

int DepthFor(size_t colours)
{
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

} // namespace

bool IsPng(std::span<const uint8_t> bytes)
{
    return bytes.size() >= sizeof Signature && std::memcmp(bytes.data(), Signature, sizeof Signature) == 0;
}

BmpSize PngSizeFromHead(std::span<const uint8_t> head, uint64_t fileSize)
{
    if (head.size() < HeadBytes)
        Invalid();
    Context ctx(0);
    spng_ihdr ihdr{};
    OpenDecoder(ctx, head.first(HeadBytes), fileSize, ihdr);
    return {int32_t(ihdr.width), int32_t(ihdr.height)};
}

Bitmap DecodePng(std::span<const uint8_t> bytes)
{
    if (!IsPng(bytes))
        Invalid();
    ChunkFilter filter(bytes);
    Context ctx(0);
    spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_chunk_limits(ctx, ChunkLimit, ChunkLimit);
    spng_ihdr ihdr{};
    if (spng_set_png_stream(ctx, ChunkFilter::Read, &filter) != 0)
        Invalid();
    Decoded(spng_get_ihdr(ctx, &ihdr));
    CheckHeader(ihdr, bytes.size());
    const size_t pixels = size_t(ihdr.width) * size_t(ihdr.height);
    Bitmap b;
    b.resizeForOverwrite(int32_t(ihdr.width), int32_t(ihdr.height));
    if (ihdr.color_type != IndexedColour) {
        size_t size = 0;
        if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) != 0 || size != pixels * 4)
            Invalid();
        // Red, green, blue, alpha bytes land where our pixels keep blue, green,
        // red, alpha: the same size, so they are decoded in place and turned round.
        Decoded(spng_decode_image(ctx, b.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
        auto* p = reinterpret_cast<uint8_t*>(b.data());
        for (size_t i = 0; i < size; i += 4)
            std::swap(p[i], p[i + 2]);
        const bool alpha = ihdr.color_type == GrayAlpha || ihdr.color_type == TruecolorAlpha || b.hasTransparency();
        b.SourceBitsPerPixel = alpha ? 32 : 24;
        b.ColourChunks = filter.Colour();
        return b;
    }
    // An indexed picture is read as its indices, one stored row at a time, each
    // checked against the palette: libspng would draw one beyond it black.
    Decoded(spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE));
    spng_plte plte{};
    if (spng_get_plte(ctx, &plte) != 0)
        Invalid();
    spng_trns trns{};
    const bool hasTrns = spng_get_trns(ctx, &trns) == 0;
    b.SourceBitsPerPixel = ihdr.bit_depth;
    b.ColourChunks = filter.Colour();
    b.SourcePalette.resize(plte.n_entries);
    for (uint32_t i = 0; i < plte.n_entries; ++i) {
        const spng_plte_entry& e = plte.entries[i];
        const uint32_t a = hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 0xFF;
        b.SourcePalette[i] = Argb(a, e.red, e.green, e.blue);
    }
    // Where the pixels of each interlacing pass start in a row, and how far apart.
    static constexpr size_t PassStart[7] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr size_t PassStep[7] = {8, 8, 4, 4, 2, 2, 1};
    const int depth = ihdr.bit_depth;
    const uint32_t mask = (1u << depth) - 1;
    std::vector<uint8_t> row((size_t(ihdr.width) * size_t(depth) + 7) / 8);
    for (int result = 0; result != SPNG_EOI;) {
        spng_row_info info{};
        if (spng_get_row_info(ctx, &info) != 0 || info.row_num >= ihdr.height)
            Invalid();
        result = spng_decode_scanline(ctx, row.data(), row.size());
        if (result != SPNG_EOI)
            Decoded(result);
        const int pass = ihdr.interlace_method != 0 ? std::clamp(info.pass, 0, 6) : 6;
        uint32_t* out = b.data() + size_t(info.row_num) * ihdr.width;
        size_t bit = 0;
        for (size_t x = PassStart[pass]; x < ihdr.width; x += PassStep[pass], bit += size_t(depth)) {
            const uint32_t index = uint32_t(row[bit / 8] >> (8 - depth - int(bit % 8))) & mask;
            if (index >= plte.n_entries)
                Invalid();
            out[x] = b.SourcePalette[index];
        }
    }
    return b;
}

Bitmap DecodeImage(std::span<const uint8_t> bytes)
{
    return IsPng(bytes) ? DecodePng(bytes) : DecodeBmp(bytes);
}

BmpSize ImageSizeFromHead(std::span<const uint8_t> head, uint64_t fileSize)
{
    return IsPng(head) ? PngSizeFromHead(head, fileSize) : BmpSizeFromHead(head, fileSize);
}

Bitmap ReadImageFile(const std::string& path)
{
    return DecodeImage(ReadFileBytes(path, MaxBmpFileBytes, Error::InvalidBitmap()));
}

struct PngWriter::State {
    Context ctx{SPNG_CTX_ENCODER};
    ByteSink* out = nullptr;
    uint64_t at = 0;
    std::exception_ptr error;
    PngFormat::Kind type = PngFormat::Rgba;
    int32_t width = 0, rowsLeft = 0;
    int depth = 8;
    std::unordered_map<uint32_t, uint8_t> index;
    // The index wholly transparent pixels take, or -1; the grey level or colour
    // they take, or -1.
    int clearIndex = -1;
    int64_t clearKey = -1;
    std::vector<uint8_t> row;
    std::vector<ColourChunk> colour;
    std::vector<spng_unknown_chunk> chunks;

    static int Write(spng_ctx*, void* user, void* bytes, size_t length)
    {
        auto* s = static_cast<State*>(user);
        try {
            s->out->WriteAt(s->at, {static_cast<const uint8_t*>(bytes), length});
            s->at += length;
            return 0;
        } catch (...) {
            s->error = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }

    void Check(int result)
    {
        if (error)
            std::rethrow_exception(std::exchange(error, nullptr));
        // The compressor's state that could not be had is memory run out.
        if (result == SPNG_EMEM || result == SPNG_EZLIB_INIT)
            throw std::bad_alloc();
        if (result != 0 && result != SPNG_EOI)
            throw Error(std::string("Cannot write the PNG file: ") + spng_strerror(result));
    }

    // The row in the file's form; false when a pixel does not fit it.
    bool Convert(const uint32_t* argb)
    {
        uint8_t* out = row.data();
        switch (type) {
        case PngFormat::Rgba:
            for (int32_t x = 0; x < width; ++x, out += 4) {
                const uint32_t p = argb[x];
                out[0] = uint8_t(p >> 16);
                out[1] = uint8_t(p >> 8);
                out[2] = uint8_t(p);
                out[3] = uint8_t(p >> 24);
            }
            return true;
        case PngFormat::Rgb:
            for (int32_t x = 0; x < width; ++x, out += 3) {
                uint32_t p = argb[x];
                if ((p >> 24) == 0 && clearKey >= 0)
                    p = uint32_t(clearKey);
                else if ((p >> 24) != 0xFF || (p & 0xFFFFFF) == clearKey)
                    return false;
                out[0] = uint8_t(p >> 16);
                out[1] = uint8_t(p >> 8);
                out[2] = uint8_t(p);
            }
            return true;
        case PngFormat::Indexed: {
            std::fill(row.begin(), row.end(), 0);
            uint32_t last = 0;
            uint8_t lastIndex = 0;
            bool known = false;
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t p = argb[x];
                if (!known || p != last) {
                    const auto it = index.find(p);
                    if (it != index.end())
                        lastIndex = it->second;
                    else if ((p >> 24) == 0 && clearIndex >= 0)
                        lastIndex = uint8_t(clearIndex);
                    else
                        return false;
                    last = p;
                    known = true;
                }
                const size_t bit = size_t(x) * size_t(depth);
                out[bit / 8] |= uint8_t(lastIndex << (8 - depth - int(bit % 8)));
            }
            return true;
        }
        case PngFormat::Grey: {
            std::fill(row.begin(), row.end(), 0);
            const uint32_t step = 255 / ((1u << depth) - 1);
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t p = argb[x];
                uint32_t level = p & 0xFF;
                if ((p >> 24) == 0 && clearKey >= 0)
                    level = uint32_t(clearKey);
                else if ((p >> 24) != 0xFF || !IsGrey(p) || level % step != 0 || level == clearKey)
                    return false;
                const size_t bit = size_t(x) * size_t(depth);
                out[bit / 8] |= uint8_t((level / step) << (8 - depth - int(bit % 8)));
            }
            return true;
        }
        case PngFormat::GreyAlpha:
            for (int32_t x = 0; x < width; ++x, out += 2) {
                const uint32_t p = argb[x];
                const bool clear = (p >> 24) == 0;
                if (!clear && !IsGrey(p))
                    return false;
                out[0] = clear ? 0 : uint8_t(p);
                out[1] = uint8_t(p >> 24);
            }
            return true;
        }
        return false;
    }

    static bool IsGrey(uint32_t p) { return uint8_t(p >> 16) == uint8_t(p) && uint8_t(p >> 8) == uint8_t(p); }
};

PngWriter::PngWriter(ByteSink& out, int32_t width, int32_t height, const PngFormat& format)
    : s_(std::make_unique<State>())
{
    State& s = *s_;
    s.out = &out;
    s.type = format.Type;
    s.width = width;
    s.rowsLeft = height;
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(width);
    ihdr.height = uint32_t(height);
    ihdr.bit_depth = 8;
    switch (format.Type) {
    case PngFormat::Rgba:
        ihdr.color_type = TruecolorAlpha;
        s.row.resize(size_t(width) * 4);
        break;
    case PngFormat::Rgb:
        ihdr.color_type = Truecolor;
        s.row.resize(size_t(width) * 3);
        break;
    case PngFormat::Indexed:
        if (format.Palette.empty() || format.Palette.size() > 256)
            throw Error("A PNG palette holds 1 to 256 colours");
        ihdr.color_type = IndexedColour;
        s.depth = DepthFor(format.Palette.size());
        ihdr.bit_depth = uint8_t(s.depth);
        s.row.resize((size_t(width) * size_t(s.depth) + 7) / 8);
        break;
    case PngFormat::Grey:
        if (format.GreyDepth != 1 && format.GreyDepth != 2 && format.GreyDepth != 4 && format.GreyDepth != 8)
            throw Error("A grey PNG file has 1, 2, 4 or 8 bits a pixel");
        ihdr.color_type = Gray;
        s.depth = format.GreyDepth;
        ihdr.bit_depth = uint8_t(s.depth);
        s.row.resize((size_t(width) * size_t(s.depth) + 7) / 8);
        break;
    case PngFormat::GreyAlpha:
        ihdr.color_type = GrayAlpha;
        s.row.resize(size_t(width) * 2);
        break;
    }
    s.Check(spng_set_png_stream(s.ctx, State::Write, &s));
    // Rows as they are, unfiltered, in every form: on sprites (flat colours,
    // hard edges, even shaded) a filter chosen row by row made files an eighth
    // to a quarter larger, and on noise it only costs time.
    s.Check(spng_set_option(s.ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE));
    s.Check(spng_set_option(s.ctx, SPNG_IMG_COMPRESSION_LEVEL, format.Level));
    s.Check(spng_set_option(s.ctx, SPNG_IMG_COMPRESSION_STRATEGY, format.HuffmanOnly ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY));
    s.Check(spng_set_ihdr(s.ctx, &ihdr));
    // The colour chunks go first, before the palette, as the format asks.
    s.colour = format.Colour;
    for (ColourChunk& c : s.colour) {
        if (c.Type.size() != 4)
            throw Error("A PNG chunk type has 4 letters");
        spng_unknown_chunk chunk{};
        std::memcpy(chunk.type, c.Type.data(), 4);
        chunk.length = c.Data.size();
        chunk.data = c.Data.data();
        chunk.location = SPNG_AFTER_IHDR;
        s.chunks.push_back(chunk);
    }
    if (!s.chunks.empty())
        s.Check(spng_set_unknown_chunks(s.ctx, s.chunks.data(), uint32_t(s.chunks.size())));
    s.clearKey = format.TransparentKey;
    if (format.Type == PngFormat::Grey && format.TransparentKey >= 0) {
        spng_trns trns{};
        trns.gray = uint16_t(format.TransparentKey / (255 / ((1 << s.depth) - 1)));
        s.Check(spng_set_trns(s.ctx, &trns));
    } else if (format.Type == PngFormat::Rgb && format.TransparentKey >= 0) {
        spng_trns trns{};
        trns.red = uint16_t(format.TransparentKey >> 16 & 0xFF);
        trns.green = uint16_t(format.TransparentKey >> 8 & 0xFF);
        trns.blue = uint16_t(format.TransparentKey & 0xFF);
        s.Check(spng_set_trns(s.ctx, &trns));
    }
    if (format.Type == PngFormat::Indexed) {
        spng_plte plte{};
        spng_trns trns{};
        plte.n_entries = uint32_t(format.Palette.size());
        for (size_t i = format.Palette.size(); i-- > 0;) {
            const uint32_t c = format.Palette[i];
            plte.entries[i] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0xFF};
            trns.type3_alpha[i] = uint8_t(c >> 24);
            // Only up to the last entry that is not opaque: the rest are.
            if ((c >> 24) != 0xFF && trns.n_type3_entries == 0)
                trns.n_type3_entries = uint32_t(i + 1);
            s.index[c] = uint8_t(i); // the first of equal colours wins
        }
        // Pixels that are wholly transparent take the first such colour, also
        // where nothing was drawn.
        const auto clear = std::ranges::find_if(format.Palette, [](uint32_t c) { return (c >> 24) == 0; });
        if (clear != format.Palette.end())
            s.clearIndex = int(clear - format.Palette.begin());
        s.Check(spng_set_plte(s.ctx, &plte));
        if (trns.n_type3_entries > 0)
            s.Check(spng_set_trns(s.ctx, &trns));
    }
    s.Check(spng_encode_image(s.ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
}

PngWriter::~PngWriter() = default;

bool PngWriter::WriteRow(const uint32_t* argb)
{
    State& s = *s_;
    if (s.rowsLeft <= 0)
        throw Error("More rows than the PNG file holds");
    if (!s.Convert(argb))
        return false;
    --s.rowsLeft;
    s.Check(spng_encode_row(s.ctx, s.row.data(), s.row.size()));
    return true;
}

void PngWriter::Finish()
{
    if (s_->rowsLeft != 0)
        throw Error("Fewer rows than the PNG file holds");
    s_->Check(0);
}

std::vector<uint8_t> EncodePng(const Bitmap& bitmap)
{
    PngFormat format;
    const std::span<const uint32_t> palette = bitmap.IndexedPalette();
    if (!palette.empty() && palette.size() <= 256) {
        format.Type = PngFormat::Indexed;
        format.Palette.assign(palette.begin(), palette.end());
    } else {
        format.Type = bitmap.hasTransparency() ? PngFormat::Rgba : PngFormat::Rgb;
    }
    for (;;) {
        MemorySink out;
        PngWriter png(out, bitmap.width(), bitmap.height(), format);
        bool fits = true;
        for (int32_t y = 0; fits && y < bitmap.height(); ++y)
            fits = png.WriteRow(bitmap.scanLine(y));
        if (fits) {
            png.Finish();
            return std::move(out.Bytes);
        }
        // A pixel outside the palette: the colours as they are.
        format.Type = bitmap.hasTransparency() ? PngFormat::Rgba : PngFormat::Rgb;
    }
}

} // namespace mozek
