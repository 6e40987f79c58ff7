// Any input either decodes or is refused with mozek::Error, by DecodeBmp and the
// row reader alike; whatever decodes must come back unchanged through our own
// writer and reader. Run with a
// -max_len that reaches RLE streams claiming the whole pixel limit (see run.sh).
#include "Error.h"
#include "image/BmpCodec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace {
constexpr int64_t RoundTripPixels = int64_t(1) << 22;
}

namespace {

// The row reader (what a sheet written band by band decodes with) refuses what
// DecodeBmp refuses and gives its rows; the look at the first bytes alone finds
// the size of every file that decodes.
void CheckRowReaderAndHead(std::span<const uint8_t> bytes, const mozek::Bitmap* decoded)
{
    mozek::BmpRowReader reader;
    try {
        reader.Open(bytes);
    } catch (const mozek::Error&) {
        if (decoded)
            __builtin_trap();
        return;
    }
    if (!decoded || reader.Width() != decoded->width() || reader.Height() != decoded->height())
        __builtin_trap();
    for (int32_t y = 0; y < decoded->height(); ++y)
        if (std::memcmp(reader.Row(y), decoded->scanLine(y), size_t(decoded->width()) * 4) != 0)
            __builtin_trap();
    const mozek::BmpSize size =
        mozek::BmpSizeFromHead(bytes.first(std::min(bytes.size(), mozek::BmpHeadBytes)), bytes.size());
    if (size.Width != decoded->width() || size.Height != decoded->height())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mozek::Bitmap b;
    try {
        b = mozek::DecodeBmp({data, size});
    } catch (const mozek::Error&) {
        CheckRowReaderAndHead({data, size}, nullptr);
        return 0;
    }
    if (b.empty())
        __builtin_trap();
    // The readers and the writer do the same per pixel at any size; going
    // through a picture of gigabytes again would only slow the search down.
    if (int64_t(b.width()) * b.height() > RoundTripPixels)
        return 0;
    CheckRowReaderAndHead({data, size}, &b);

    // With the alpha named in a mask, every pixel comes back as it was.
    if (!(mozek::DecodeBmp(mozek::EncodeBmp(b, mozek::BmpAlphaHeader::AlphaMask)) == b))
        __builtin_trap();
    // A project's 32-bit sheet names no alpha mask, so top bytes that are all
    // zero read as opaque: a wholly transparent picture comes back opaque.
    mozek::Bitmap expected = b;
    uint32_t* px = expected.data();
    const size_t n = size_t(b.width()) * size_t(b.height());
    bool anyAlpha = false;
    for (size_t i = 0; i < n && !anyAlpha; ++i)
        anyAlpha = (px[i] >> 24) != 0;
    if (!anyAlpha)
        for (size_t i = 0; i < n; ++i)
            px[i] |= 0xFF000000u;

    if (!(mozek::DecodeBmp(mozek::EncodeBmp(b, mozek::BmpAlphaHeader::ColourMasks)) == expected))
        __builtin_trap();
    return 0;
}
