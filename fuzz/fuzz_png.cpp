// Any input either decodes or is refused with mozek::Error; the look at the
// first bytes alone finds the size of every file that decodes, and whatever
// decodes comes back unchanged, palette and all, through our own writer. Then
// the road a user's PNG frame takes: read as a frame file by the sheet writer,
// twice over in a sheet of two cells, into a PNG sheet that reads back.
//
// The checksums of the chunks are put right before anything reads them (the
// decoder refuses a wrong one, which unit tests cover), so that mutations reach
// what lies behind them. libspng itself is not instrumented: the fuzzer steers
// by our own code only, so paths inside the inflater and the row filters are
// found by chance, and a memory fault inside libspng shows only where it
// reaches our buffers.
#include "Error.h"
#include "image/PngCodec.h"
#include "sheet/SheetWriter.h"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int64_t RoundTripPixels = int64_t(1) << 22;

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The input with every whole chunk's checksum made right.
std::vector<uint8_t> WithChecksums(std::span<const uint8_t> in)
{
    std::vector<uint8_t> b(in.begin(), in.end());
    for (size_t at = 8; b.size() >= 12 && at <= b.size() - 12;) {
        const uint32_t n = Get32(&b[at]);
        if (n > b.size() - 12 - at)
            break;
        const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), &b[at + 4], n + 4));
        uint8_t* c = &b[at + 8 + n];
        c[0] = uint8_t(crc >> 24), c[1] = uint8_t(crc >> 16), c[2] = uint8_t(crc >> 8), c[3] = uint8_t(crc);
        at += size_t(n) + 12;
    }
    return b;
}

const std::string& FramePath()
{
    static const std::string path = "/tmp/fuzz_png-" + std::to_string(::getpid()) + ".png";
    return path;
}

void SheetOfTwo(const std::vector<uint8_t>& bytes, const mozek::Bitmap& b)
{
    std::ofstream(FramePath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    mozek::ImageFileFrames frames({FramePath(), FramePath()});
    mozek::SheetShape shape;
    shape.Mode = mozek::UnCropped;
    shape.NoInRow = 1;
    shape.FrameWidth = b.width();
    shape.FrameHeight = b.height();
    mozek::MemorySink out;
    const mozek::SheetWritten written = mozek::WritePngSheet(out, shape, frames);
    Check(written.Width == b.width() && written.Height == 2 * b.height());
    const mozek::Bitmap sheet = mozek::DecodePng(out.Bytes);
    Check(sheet.width() == b.width() && sheet.height() == 2 * b.height());
    for (int32_t y = 0; y < sheet.height(); ++y)
        Check(std::equal(sheet.scanLine(y), sheet.scanLine(y) + b.width(), b.scanLine(y % b.height()),
                         [](uint32_t s, uint32_t f) { return s == f || ((s >> 24) == 0 && (f >> 24) == 0); }));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes = WithChecksums({data, size});
    mozek::Bitmap b;
    try {
        b = mozek::DecodePng(bytes);
    } catch (const mozek::Error&) {
        return 0;
    }
    Check(!b.empty());
    const mozek::BmpSize head = mozek::ImageSizeFromHead(std::span(bytes).first(std::min<size_t>(size, 64)), size);
    Check(head.Width == b.width() && head.Height == b.height());
    if (int64_t(b.width()) * b.height() > RoundTripPixels)
        return 0;
    const mozek::Bitmap again = mozek::DecodeImage(mozek::EncodePng(b));
    // An indexed picture stays indexed with its palette, at the fewest bits that hold it.
    const bool indexed = b.SourceBitsPerPixel <= 8;
    Check(again == b && again.SourcePalette == b.SourcePalette && (again.SourceBitsPerPixel <= 8) == indexed);
    SheetOfTwo(bytes, b);
    return 0;
}
