// Animated GIF and WebP files checked with the formats' own decoders (giflib's
// DGifSlurp, libwebp's WebPAnimDecoder) against what the window plays.
#include "animation/AnimationExport.h"
#include "CoreFixtures.h"

#include <gif_lib.h>
#include <webp/demux.h>

#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace mozek;

namespace {

struct Decoded {
    int32_t Width = 0, Height = 0;
    // Frames in ARGB; GIF transparent pixels are 0.
    std::vector<std::vector<uint32_t>> Frames;
    std::vector<int32_t> Delays; // GIF: hundredths of a second; WebP: milliseconds
    bool Loops = false;           // loops forever
    bool GlobalPalette = false;   // GIF: no frame has a colour map of its own
    std::vector<bool> OwnMap;     // GIF: whether each frame has a colour map of its own
};

int ReadMemory(GifFileType* gif, GifByteType* to, int count)
{
    auto* at = static_cast<std::pair<const std::vector<uint8_t>*, size_t>*>(gif->UserData);
    const size_t n = std::min<size_t>(size_t(count), at->first->size() - at->second);
    std::copy_n(at->first->data() + at->second, n, to);
    at->second += n;
    return int(n);
}

bool IsNetscapeLoop(const ExtensionBlock* blocks, int count, bool& forever)
{
    for (int i = 0; i + 1 < count; ++i)
        if (blocks[i].Function == APPLICATION_EXT_FUNC_CODE && blocks[i].ByteCount == 11 &&
            std::equal(blocks[i].Bytes, blocks[i].Bytes + 11, "NETSCAPE2.0") && blocks[i + 1].ByteCount == 3) {
            forever = blocks[i + 1].Bytes[1] == 0 && blocks[i + 1].Bytes[2] == 0;
            return true;
        }
    return false;
}

Decoded DecodeGif(const std::vector<uint8_t>& bytes)
{
    std::pair<const std::vector<uint8_t>*, size_t> at{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&at, ReadMemory, &error);
    EXPECT_NE(gif, nullptr);
    if (!gif)
        return {};
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    Decoded d;
    d.Width = gif->SWidth;
    d.Height = gif->SHeight;
    d.GlobalPalette = gif->SColorMap != nullptr;
    bool forever = false;
    d.Loops = (IsNetscapeLoop(gif->ExtensionBlocks, gif->ExtensionBlockCount, forever) ||
               (gif->ImageCount > 0 && IsNetscapeLoop(gif->SavedImages[0].ExtensionBlocks,
                                                      gif->SavedImages[0].ExtensionBlockCount, forever))) &&
              forever;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        EXPECT_EQ(image.ImageDesc.Left, 0);
        EXPECT_EQ(image.ImageDesc.Top, 0);
        EXPECT_EQ(image.ImageDesc.Width, d.Width);
        EXPECT_EQ(image.ImageDesc.Height, d.Height);
        GraphicsControlBlock gcb{};
        EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
        d.Delays.push_back(gcb.DelayTime);
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        d.OwnMap.push_back(image.ImageDesc.ColorMap != nullptr);
        if (image.ImageDesc.ColorMap)
            d.GlobalPalette = false;
        std::vector<uint32_t> pixels;
        for (int p = 0; p < d.Width * d.Height; ++p) {
            const int index = image.RasterBits[p];
            const GifColorType c = map->Colors[index];
            pixels.push_back(index == gcb.TransparentColor
                                 ? 0u
                                 : 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
        }
        d.Frames.push_back(std::move(pixels));
    }
    DGifCloseFile(gif, &error);
    return d;
}

Decoded DecodeWebp(const std::vector<uint8_t>& bytes)
{
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_BGRA;
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
    EXPECT_NE(dec, nullptr);
    if (!dec)
        return {};
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(dec, &info);
    Decoded d;
    d.Width = int32_t(info.canvas_width);
    d.Height = int32_t(info.canvas_height);
    d.Loops = info.loop_count == 0;
    EXPECT_TRUE(d.Loops || info.loop_count == 1);
    int last = 0;
    while (WebPAnimDecoderHasMoreFrames(dec)) {
        uint8_t* buffer = nullptr;
        int timestamp = 0;
        EXPECT_TRUE(WebPAnimDecoderGetNext(dec, &buffer, &timestamp));
        const auto* px = reinterpret_cast<const uint32_t*>(buffer);
        d.Frames.emplace_back(px, px + size_t(d.Width) * size_t(d.Height));
        d.Delays.push_back(timestamp - last);
        last = timestamp;
    }
    WebPAnimDecoderDelete(dec);
    return d;
}

struct Case {
    const char* name;
    AnimationFormat format;
    std::set<int> selected;
    bool fullSequence;
    TViewMode mode;
    int32_t scale;
    bool loop;
    bool alpha;
    int32_t interval;
    // WebP: frames a run of the encoder (0: as many as the program puts in one).
    int32_t runFrames = 0;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class AnimationExportTest : public ::testing::TestWithParam<Case> {};

// What the window shows for each tick, as the part written (the crop in Cropped
// mode), enlarged scale times.
std::vector<std::vector<uint32_t>> Played(TestDoc& doc, const Case& c, size_t ticks)
{
    doc.ViewMode = c.mode;
    const Rect shown = c.mode == Cropped ? doc.GetCropRect() : Rect{0, 0, doc.FrameWidth, doc.FrameHeight};
    doc.Animate(true);
    std::vector<std::vector<uint32_t>> frames;
    for (size_t t = 0; t < ticks; ++t) {
        doc.AnimationStep(c.fullSequence);
        std::vector<uint32_t> f;
        for (int64_t y = 0; y < shown.height() * c.scale; ++y)
            for (int64_t x = 0; x < shown.width() * c.scale; ++x)
                f.push_back(doc.Sheet.pixel(shown.Left + int32_t(x / c.scale), shown.Top + int32_t(y / c.scale)));
        frames.push_back(std::move(f));
    }
    doc.Animate(false);
    return frames;
}

TEST_P(AnimationExportTest, WritesWhatTheWindowPlays)
{
    const Case& c = GetParam();
    TestDoc doc;
    doc.addFrames(5, 6, 4);
    doc.UseBorder = false;
    doc.CropX = 1, doc.CropY = 1, doc.CropWidth = 3, doc.CropHeight = 2;
    doc.Interval = c.interval;
    doc.Loop = c.loop;
    doc.ViewMode = c.mode;
    if (c.alpha) {
        // Clear, half-clear below and above the GIF's threshold, and opaque.
        const uint32_t alphas[] = {0x00u, 0x7Fu, 0x80u, 0xC8u};
        for (size_t i = 0; i < doc.Frames.size(); ++i)
            for (int x = 0; x < 4; ++x)
                doc.Frames[i]->setPixel(x + 1, 1, (doc.Frames[i]->pixel(x + 1, 1) & 0xFFFFFFu) | alphas[x] << 24);
    }
    for (int s : c.selected)
        doc.Frames.SelectLines(s, s, true);

    const std::vector<int32_t> order = PlayedFrames(doc.Frames, doc.FrameCount, c.fullSequence);
    std::vector<const Bitmap*> bitmaps;
    for (const auto& f : doc.Frames)
        bitmaps.push_back(f.get());
    BitmapFrames source(bitmaps);
    MemorySink out;
    std::vector<int32_t> progress;
    const int32_t w = (c.mode == Cropped ? 3 : 6) * c.scale, h = (c.mode == Cropped ? 2 : 4) * c.scale;
    WebpRunLimits runs;
    if (c.runFrames > 0)
        runs.LeastPixels = runs.MostPixels = int64_t(c.runFrames) * w * h;
    const AnimationWritten written = WriteAnimation(out, c.format, AnimationShapeOf(doc, c.scale), source, order,
                                                    [&](int32_t done) { progress.push_back(done); }, runs);

    const auto expected = Played(doc, c, order.size());
    const Decoded d = c.format == AnimationFormat::Gif ? DecodeGif(out.Bytes) : DecodeWebp(out.Bytes);
    EXPECT_EQ(d.Width, w);
    EXPECT_EQ(d.Height, h);
    EXPECT_EQ(written.Width, w);
    EXPECT_EQ(written.Height, h);
    EXPECT_EQ(d.Loops, c.loop);
    ASSERT_EQ(d.Frames.size(), expected.size());
    EXPECT_EQ(written.Frames, int32_t(expected.size()));
    EXPECT_EQ(progress.size(), expected.size());
    EXPECT_EQ(progress.back(), int32_t(expected.size()));
    const int32_t delay = c.format == AnimationFormat::Gif ? (c.interval + 5) / 10 : c.interval;
    for (size_t i = 0; i < d.Frames.size(); ++i) {
        EXPECT_EQ(d.Delays[i], delay) << "frame " << i;
        std::vector<uint32_t> want = expected[i];
        if (c.format == AnimationFormat::Gif) {
            EXPECT_TRUE(d.GlobalPalette);
            for (uint32_t& p : want)
                p = (p >> 24) < 128 ? 0u : p | 0xFF000000u;
        }
        EXPECT_EQ(d.Frames[i], want) << "frame " << i;
    }
}

constexpr auto Gif = AnimationFormat::Gif;
constexpr auto Webp = AnimationFormat::Webp;

INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationExportTest,
    ::testing::Values(Case{"GifAllFrames", Gif, {}, false, UnCropped, 1, true, false, 25},
                      Case{"WebpAllFrames", Webp, {}, false, UnCropped, 1, true, false, 25},
                      Case{"GifSelectedLeftOut", Gif, {1, 3}, false, UnCropped, 1, true, false, 100},
                      Case{"WebpSelectedLeftOut", Webp, {1, 3}, false, UnCropped, 1, true, false, 100},
                      Case{"GifFullSequence", Gif, {1, 3}, true, UnCropped, 1, true, false, 40},
                      Case{"WebpFullSequence", Webp, {0, 4}, true, UnCropped, 1, true, false, 40},
                      Case{"GifCropped", Gif, {}, false, Cropped, 1, true, false, 25},
                      Case{"WebpCropped", Webp, {}, false, Cropped, 1, true, false, 25},
                      Case{"GifScale3", Gif, {2}, false, Cropped, 3, true, false, 25},
                      Case{"WebpScale3", Webp, {2}, false, UnCropped, 3, true, false, 25},
                      Case{"GifNoLoop", Gif, {}, false, UnCropped, 1, false, false, 250},
                      Case{"WebpNoLoop", Webp, {}, false, UnCropped, 1, false, false, 250},
                      Case{"GifAlpha", Gif, {}, false, UnCropped, 2, true, true, 25},
                      Case{"WebpAlpha", Webp, {}, false, UnCropped, 2, true, true, 25},
                      Case{"PreviewPlaysWhole", Webp, {}, false, Preview, 1, true, false, 25},
                      Case{"WebpRunsOfOne", Webp, {}, false, UnCropped, 1, true, false, 25, 1},
                      Case{"WebpRunsOfTwoAlpha", Webp, {}, false, UnCropped, 2, true, true, 25, 2},
                      Case{"WebpRunsOfThreeCropped", Webp, {1}, false, Cropped, 3, false, false, 40, 3}),
    CaseName);

// A frame smaller than the first leaves the rest of the canvas as the frame
// before it left it, as the window shows it.
TEST(AnimationExport, SmallerFrameDrawnOverTheLastOne)
{
    TestDoc doc;
    doc.addFrames(2, 4, 4);
    doc.Frames[1]->resize(2, 2);
    doc.Frames[1]->fill(0xFF123456u);
    std::vector<const Bitmap*> bitmaps{doc.Frames[0], doc.Frames[1]};
    BitmapFrames source(bitmaps);
    MemorySink out;
    const std::vector<int32_t> order{0, 1};
    WriteAnimation(out, Webp, AnimationShapeOf(doc, 1), source, order);
    const Decoded d = DecodeWebp(out.Bytes);
    ASSERT_EQ(d.Frames.size(), 2u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(d.Frames[1][size_t(y * 4 + x)], x < 2 && y < 2 ? 0xFF123456u : FramePixel(1, x, y));
}

// Frames of more colours than a GIF palette holds are quantized, not dithered.
// The encoder cuts a run's first frame to what differs from a clear canvas, and
// can make a run of frames alike one still image; however the runs fall, the
// file plays every frame for its interval, as one run would.
TEST(AnimationExport, WebpRunsPlayAsOne)
{
    // Clear frames with an opaque square that moves, but for frames 2 to 4, which
    // are alike; each run of two or three begins with one far from the last.
    const int32_t xs[] = {0, 2, 4, 4, 4, 1, 3, 0};
    std::vector<Bitmap> frames;
    std::vector<std::vector<uint32_t>> expected;
    for (int32_t x : xs) {
        Bitmap b(6, 4);
        b.fill(0u);
        for (int dy = 1; dy < 3; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                b.setPixel(x + dx, dy, 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(dx * 90) << 8 | 0x33u);
        expected.emplace_back(b.scanLine(0), b.scanLine(0) + 24);
        frames.push_back(std::move(b));
    }
    std::vector<const Bitmap*> bitmaps;
    for (const Bitmap& b : frames)
        bitmaps.push_back(&b);
    BitmapFrames source(bitmaps);
    std::vector<int32_t> order(frames.size());
    std::iota(order.begin(), order.end(), 0);
    AnimationShape shape;
    shape.Shape.FrameWidth = 6;
    shape.Shape.FrameHeight = 4;
    shape.Interval = 30;
    // Runs cut by their pixels, then by their count of frames: the same runs.
    std::map<int32_t, size_t> framesWritten;
    for (const bool byCount : {false, true})
    for (int32_t runFrames : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE("runs of " + std::to_string(runFrames) + " frames" + (byCount ? ", counted" : ""));
        WebpRunLimits runs;
        if (runFrames > 0 && byCount)
            runs.MostFrames = runFrames;
        else if (runFrames > 0)
            runs.LeastPixels = runs.MostPixels = runFrames * 24;
        MemorySink out;
        EXPECT_EQ(WriteAnimation(out, Webp, shape, source, order, {}, runs).Frames, int32_t(frames.size()));
        const Decoded d = DecodeWebp(out.Bytes);
        EXPECT_TRUE(d.Loops);
        std::vector<std::vector<uint32_t>> ticks;
        for (size_t i = 0; i < d.Frames.size(); ++i) {
            EXPECT_EQ(d.Delays[i] % shape.Interval, 0) << "frame " << i;
            ticks.insert(ticks.end(), size_t(d.Delays[i] / shape.Interval), d.Frames[i]);
        }
        EXPECT_EQ(ticks, expected);
        if (byCount) {
            EXPECT_EQ(d.Frames.size(), framesWritten[runFrames]);
        } else {
            framesWritten[runFrames] = d.Frames.size();
        }
    }
}

// Those like the first frames share the palette made from them, the global
// one; a frame unlike them gets a palette of its own, and a frame of at most
// 256 colours its own colours exactly. The letters of a case's frames:
//   r  the test document's frame (a ramp of green and blue), as it is
//   n  random colours
//   h  random colours, every fifth pixel clear or below half alpha
//   g  a red and green gradient, far fewer colours than random ones spread over
//   f  200 colours
struct ManyColoursCase {
    const char* name;
    std::string frames;
    // A letter a frame: 'o' when it has a colour map of its own, '.' when it shows the global one.
    std::string ownMaps;
    // Frames this wide and high; those of more pixels than a palette is made
    // from are sampled.
    int side = 64;
};

void PrintTo(const ManyColoursCase& c, std::ostream* os) { *os << c.name; }

std::string ManyColoursName(const ::testing::TestParamInfo<ManyColoursCase>& info) { return info.param.name; }

class GifManyColoursTest : public ::testing::TestWithParam<ManyColoursCase> {};

void Paint(Bitmap& b, char kind, uint32_t seed)
{
    uint32_t state = seed * 0x9E3779B9u + 1;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const uint32_t k = uint32_t(x + 3 * y) % 200;
            switch (kind) {
            case 'n':
                b.setPixel(x, y, 0xFF000000u | (state & 0xFFFFFFu));
                break;
            case 'h':
                b.setPixel(x, y, (x + y) % 5 ? 0xFF000000u | (state & 0xFFFFFFu)
                                             : (x % 2 ? 0x7F000000u : 0u) | (state & 0xFFFFFFu));
                break;
            case 'g':
                b.setPixel(x, y, 0xFF0000A0u | uint32_t(x * 4 % 256) << 16 | uint32_t(y * 4 % 256) << 8);
                break;
            case 'f':
                b.setPixel(x, y, 0xFF000000u | k << 16 | (k * 7 & 0xFFu) << 8 | (255 - k));
                break;
            }
        }
}

TEST_P(GifManyColoursTest, SharesThePaletteOfFramesAlike)
{
    const ManyColoursCase& c = GetParam();
    ASSERT_EQ(c.frames.size(), c.ownMaps.size());
    TestDoc doc;
    const int side = c.side;
    doc.addFrames(int(c.frames.size()), side, side);
    doc.Interval = 40;
    std::vector<const Bitmap*> bitmaps;
    for (size_t i = 0; i < c.frames.size(); ++i) {
        Paint(*doc.Frames[i], c.frames[i], uint32_t(i));
        bitmaps.push_back(doc.Frames[i]);
    }
    BitmapFrames source(bitmaps);
    std::vector<int32_t> order(c.frames.size());
    std::iota(order.begin(), order.end(), 0);
    MemorySink out;
    const AnimationWritten written = WriteAnimation(out, Gif, AnimationShapeOf(doc, 1), source, order);
    EXPECT_TRUE(written.Quantized);
    EXPECT_EQ(written.Frames, int32_t(c.frames.size()));

    const Decoded d = DecodeGif(out.Bytes);
    ASSERT_EQ(d.Frames.size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
        EXPECT_EQ(d.Delays[i], 4) << "frame " << i;
        EXPECT_EQ(d.OwnMap[i], c.ownMaps[i] == 'o') << "frame " << i;
        // Per channel, on the mean and at most: random colours within 12 and
        // 48 of the source, ramps 2 and 8, the gradient 3 and 16 (a palette of
        // its own, whose error libimagequant weighs as the eye sees it, not
        // by the largest one), 200 colours exactly.
        const char kind = c.frames[i];
        const double meanBound = kind == 'n' || kind == 'h' ? 12 : kind == 'g' ? 3 : kind == 'r' ? 2 : 0;
        const int mostBound = kind == 'n' || kind == 'h' ? 48 : kind == 'g' ? 16 : kind == 'f' ? 0 : 8;
        double sum = 0;
        int most = 0, opaque = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const uint32_t want = doc.Frames[i]->pixel(x, y), got = d.Frames[i][size_t(y * side + x)];
                if ((want >> 24) < 128) {
                    ASSERT_EQ(got, 0u) << "frame " << i << " at " << x << "," << y;
                    continue;
                }
                ASSERT_EQ(got >> 24, 0xFFu) << "frame " << i << " at " << x << "," << y;
                ++opaque;
                for (int shift : {0, 8, 16}) {
                    const int e = std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF));
                    sum += e;
                    most = std::max(most, e);
                }
            }
        EXPECT_LE(sum / (3.0 * opaque), meanBound) << "frame " << i;
        EXPECT_LE(most, mostBound) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GifManyColoursTest,
                         ::testing::Values(ManyColoursCase{"Ramps", "rrr", "..."},
                                           ManyColoursCase{"Random", "nnnn", "...."},
                                           ManyColoursCase{"GradientAfterRandom", "nnng", "...o"},
                                           // The first 16 frames make the palette.
                                           ManyColoursCase{"FewColoursAmongRandom", std::string(16, 'n') + "fn",
                                                           std::string(16, '.') + "o."},
                                           ManyColoursCase{"Clear", "hhh", "..."},
                                           // With no entry for clear pixels.
                                           ManyColoursCase{"ClearAfterOpaque", std::string(16, 'n') + "h",
                                                           std::string(16, '.') + "o"},
                                           ManyColoursCase{"Large", "nn", "..", 300},
                                           // The first 8 frames make the palette.
                                           ManyColoursCase{"LargeGradientAfterRandom", std::string(8, 'n') + "g",
                                                           std::string(8, '.') + "o", 300}),
                         ManyColoursName);

TEST(AnimationExport, GifDelayRoundsAndWarnsBelowTwo)
{
    EXPECT_EQ(GifDelay(25), 3);
    EXPECT_EQ(GifDelay(24), 2);
    EXPECT_EQ(GifDelay(100), 10);
    EXPECT_EQ(GifDelay(1000000), 65535);
    EXPECT_TRUE(GifDelayWarning(15).empty());
    EXPECT_FALSE(GifDelayWarning(14).empty());
}

TEST(AnimationExport, RefusesWhatCannotBeWritten)
{
    TestDoc doc;
    doc.addFrames(2, 4, 4);
    std::vector<const Bitmap*> bitmaps{doc.Frames[0], doc.Frames[1]};
    BitmapFrames source(bitmaps);
    MemorySink out;
    const std::vector<int32_t> order{0, 1};
    EXPECT_THROW(WriteAnimation(out, Gif, AnimationShapeOf(doc, 0), source, order), Error);
    EXPECT_THROW(WriteAnimation(out, Gif, AnimationShapeOf(doc, 17), source, order), Error);
    EXPECT_THROW(WriteAnimation(out, Gif, AnimationShapeOf(doc, 1), source, {}), Error);
    doc.Frames.SelectLines(0, 1, true);
    EXPECT_THROW(PlayedFrames(doc.Frames, doc.FrameCount, false), Error);
    EXPECT_EQ(PlayedFrames(doc.Frames, doc.FrameCount, true), order);
    EXPECT_EQ(AnimationFormatFor("walk.GIF"), Gif);
    EXPECT_EQ(AnimationFormatFor("walk.webp"), Webp);
    EXPECT_THROW(AnimationFormatFor("walk.png"), Error);
    EXPECT_TRUE(out.Bytes.empty());
}

} // namespace
