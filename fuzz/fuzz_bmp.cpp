// Any input either decodes or is refused with mozek::Error; whatever decodes
// must come back unchanged through our own writer and reader. Run with a
// -max_len that reaches RLE streams claiming the whole pixel limit (see run.sh).
#include "BmpCodec.h"
#include "Error.h"

#include <cstddef>
#include <cstdint>

namespace {
constexpr int64_t RoundTripPixels = int64_t(1) << 22;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mozek::Bitmap b;
    try {
        b = mozek::DecodeBmp({data, size});
    } catch (const mozek::Error&) {
        return 0;
    }
    if (b.empty())
        __builtin_trap();
    // The writer and reader do the same per pixel at any size; a round trip of a
    // picture of gigabytes would only slow the search down.
    if (int64_t(b.width()) * b.height() > RoundTripPixels)
        return 0;

    // Our 32-bit files name no alpha mask, so top bytes that are all zero read
    // as opaque: a wholly transparent picture comes back opaque.
    mozek::Bitmap expected = b;
    uint32_t* px = expected.data();
    const size_t n = size_t(b.width()) * size_t(b.height());
    bool anyAlpha = false;
    for (size_t i = 0; i < n && !anyAlpha; ++i)
        anyAlpha = (px[i] >> 24) != 0;
    if (!anyAlpha)
        for (size_t i = 0; i < n; ++i)
            px[i] |= 0xFF000000u;

    if (!(mozek::DecodeBmp(mozek::EncodeBmp(b)) == expected))
        __builtin_trap();
    return 0;
}
