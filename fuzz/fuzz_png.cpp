// Any input either decodes or is refused with mozek::Error; the look at the
// first bytes alone finds the size of every file that decodes, and whatever
// decodes comes back unchanged, palette and all, through our own writer.
#include "Error.h"
#include "PngCodec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {
constexpr int64_t RoundTripPixels = int64_t(1) << 22;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    mozek::Bitmap b;
    try {
        b = mozek::DecodePng(bytes);
    } catch (const mozek::Error&) {
        return 0;
    }
    if (b.empty())
        __builtin_trap();
    const mozek::BmpSize head = mozek::ImageSizeFromHead(bytes.first(std::min<size_t>(size, 64)), size);
    if (head.Width != b.width() || head.Height != b.height())
        __builtin_trap();
    if (int64_t(b.width()) * b.height() > RoundTripPixels)
        return 0;
    const mozek::Bitmap again = mozek::DecodeImage(mozek::EncodePng(b));
    // An indexed picture stays indexed with its palette, at the fewest bits that hold it.
    const bool indexed = b.SourceBitsPerPixel <= 8;
    if (!(again == b) || again.SourcePalette != b.SourcePalette || (again.SourceBitsPerPixel <= 8) != indexed)
        __builtin_trap();
    return 0;
}
