#include "animation/AnimationExport.h"

#include "Error.h"
#include "project/FrameList.h"
#include "project/Project.h"

#include <gif_lib.h>
#include <libimagequant.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <unordered_map>

namespace mozek {
namespace {

bool EndsWith(const std::string& path, const std::string& tail)
{
    if (path.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

// The window's animation image: each frame copied in place over the last one.
class PlayCanvas {
public:
    explicit PlayCanvas(const AnimationShape& a) : shape_(a.Shape), canvas_(a.Shape.FrameWidth, a.Shape.FrameHeight)
    {
        const Rect shown = a.Shape.Mode == Cropped ? a.Shape.Crop : Rect{0, 0, a.Shape.FrameWidth, a.Shape.FrameHeight};
        shown_ = Rect{std::max(shown.Left, 0), std::max(shown.Top, 0), std::min(shown.Right, canvas_.width()),
                      std::min(shown.Bottom, canvas_.height())};
        if (shown_.width() <= 0 || shown_.height() <= 0)
            throw Error("The crop rectangle leaves no pixels to animate");
    }

    int32_t Width() const { return int32_t(shown_.width()); }
    int32_t Height() const { return int32_t(shown_.height()); }

    void Draw(FrameSource& frames, int32_t index)
    {
        const BmpSize size = frames.Size(index);
        frames.Load(index);
        const Rect src = PlaceFrame(shape_, index, size.Width, size.Height).Source;
        const int32_t x0 = std::max(src.Left, 0), y0 = std::max(src.Top, 0);
        const int32_t x1 = std::min({src.Right, size.Width, canvas_.width()});
        const int32_t y1 = std::min({src.Bottom, size.Height, canvas_.height()});
        for (int32_t y = y0; y < y1; ++y) {
            const uint32_t* from = frames.Row(y);
            std::copy(from + x0, from + std::max(x0, x1), canvas_.scanLine(y) + x0);
        }
    }

    // Row y of what is shown, unscaled.
    const uint32_t* Row(int32_t y) const { return canvas_.scanLine(shown_.Top + y) + shown_.Left; }

private:
    SheetShape shape_;
    Bitmap canvas_;
    Rect shown_{};
};

// Alpha below half is transparent in a GIF; everything else is opaque.
constexpr bool Opaque(uint32_t argb) { return (argb >> 24) >= 128; }
constexpr uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFFu; }

// The colours of a picture in the order first met, up to 256 palette entries
// (the transparent one counted).
class ColourTable {
public:
    // False when the colours no longer fit.
    bool Add(const PlayCanvas& c)
    {
        for (int32_t y = 0; y < c.Height(); ++y) {
            const uint32_t* row = c.Row(y);
            for (int32_t x = 0; x < c.Width(); ++x) {
                const uint32_t p = row[x];
                if (!Opaque(p)) {
                    transparent_ = true;
                } else if (p != last_) {
                    last_ = p;
                    if (index_.emplace(Rgb(p), uint8_t(colours_.size())).second)
                        colours_.push_back(Rgb(p));
                }
                if (colours_.size() + (transparent_ ? 1 : 0) > 256)
                    return false;
            }
        }
        return true;
    }

    // Entries: the colours, then the transparent one.
    int32_t Entries() const { return int32_t(colours_.size()) + (transparent_ ? 1 : 0); }
    int32_t TransparentIndex() const { return transparent_ ? int32_t(colours_.size()) : NO_TRANSPARENT_COLOR; }
    uint8_t IndexOf(uint32_t argb) const
    {
        return Opaque(argb) ? index_.find(Rgb(argb))->second : uint8_t(colours_.size());
    }
    std::vector<GifColorType> Palette() const
    {
        std::vector<GifColorType> p;
        for (uint32_t c : colours_)
            p.push_back(GifColorType{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        if (transparent_)
            p.push_back(GifColorType{0, 0, 0});
        return p;
    }

private:
    std::vector<uint32_t> colours_;
    std::unordered_map<uint32_t, uint8_t> index_;
    uint32_t last_ = 0;
    bool transparent_ = false;
};

struct ColorMapDeleter {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using ColorMap = std::unique_ptr<ColorMapObject, ColorMapDeleter>;

// A giflib colour map of the palette, its size the power of two the format needs.
ColorMap MakeColorMap(const std::vector<GifColorType>& palette)
{
    const int entries = 1 << GifBitSize(std::max<int>(2, int(palette.size())));
    std::vector<GifColorType> full(size_t(entries), GifColorType{0, 0, 0});
    std::copy(palette.begin(), palette.end(), full.begin());
    ColorMap map(GifMakeMapObject(entries, full.data()));
    if (!map)
        throw std::bad_alloc();
    return map;
}

struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// A palette for pictures of more colours than a GIF holds, made by
// libimagequant (pngquant's quantizer, well kept and packaged everywhere) from
// their opaque colours, with one more entry for transparent pixels. Every
// colour is shown by its nearest entry: no dithering, so flat areas stay flat.
class ReducedPalette {
public:
    // How well the palette shows a picture's opaque pixels: the mean and the
    // largest squared distance to their entries (the three channels summed),
    // and how many pixels each entry shows.
    struct Fit {
        double MeanSquare = 0;
        int32_t Worst = 0;
        int64_t Count = 0;
        std::array<int64_t, 256> Uses{};
    };

    // Made from colours (reordered), with one more entry for transparent
    // pixels when transparent. speed is libimagequant's, 1 (best) to 10
    // (quickest).
    ReducedPalette(std::span<uint32_t> colours, bool transparent, int speed)
    {
        if (!colours.empty())
            Quantize(colours, transparent ? 255 : 256, speed);
        transparent_ = transparent ? int32_t(colours_.size()) : NO_TRANSPARENT_COLOR;
        if (transparent)
            colours_.push_back(GifColorType{0, 0, 0});
        near_.assign(CellCount, Unknown);
    }

    const std::vector<GifColorType>& Colours() const { return colours_; }
    int32_t Transparent() const { return transparent_; }

    // The entry of each pixel of c into indices, row after row; nothing when
    // the palette has no entry for some pixel (a transparent one, or any
    // opaque one when it was made from none).
    std::optional<Fit> Map(const PlayCanvas& c, uint8_t* indices) const
    {
        const bool opaqueEntries = colours_.size() > (transparent_ == NO_TRANSPARENT_COLOR ? 0u : 1u);
        Measures m;
        for (int32_t y = 0; y < c.Height(); ++y) {
            const uint32_t* row = c.Row(y);
            for (int32_t x = 0; x < c.Width(); ++x, ++indices) {
                if (!Opaque(row[x])) {
                    if (transparent_ == NO_TRANSPARENT_COLOR)
                        return std::nullopt;
                    *indices = uint8_t(transparent_);
                    continue;
                }
                if (!opaqueEntries)
                    return std::nullopt;
                *indices = m.Add(Rgb(row[x]), *this);
            }
        }
        return m.Done();
    }

    // How well the palette shows opaque colours.
    Fit FitOf(std::span<const uint32_t> colours) const
    {
        Measures m;
        for (uint32_t rgb : colours)
            m.Add(rgb, *this);
        return m.Done();
    }

private:
    static int32_t Channel(uint32_t rgb, int axis) { return int32_t(rgb >> (16 - 8 * axis)) & 0xFF; }

    // libimagequant's palette of at most entries for the colours, given as
    // a histogram: each colour once, with how often it comes.
    void Quantize(std::span<uint32_t> colours, int entries, int speed)
    {
        std::sort(colours.begin(), colours.end());
        std::vector<liq_histogram_entry> counts;
        for (uint32_t rgb : colours) {
            if (counts.empty() || counts.back().color.r != uint8_t(rgb >> 16) ||
                counts.back().color.g != uint8_t(rgb >> 8) || counts.back().color.b != uint8_t(rgb))
                counts.push_back(liq_histogram_entry{
                    liq_color{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255}, 0});
            ++counts.back().count;
        }
        std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
        if (!attr)
            throw std::bad_alloc();
        liq_set_max_colors(attr.get(), entries);
        liq_set_speed(attr.get(), speed);
        std::unique_ptr<liq_histogram, LiqDeleter> histogram(liq_histogram_create(attr.get()));
        if (!histogram)
            throw std::bad_alloc();
        liq_result* raw = nullptr;
        if (liq_histogram_add_colors(histogram.get(), attr.get(), counts.data(), int(counts.size()), 0) != LIQ_OK ||
            liq_histogram_quantize(histogram.get(), attr.get(), &raw) != LIQ_OK)
            throw Error("The frame's colours could not be reduced to 256");
        const std::unique_ptr<liq_result, LiqDeleter> result(raw);
        const liq_palette* palette = liq_get_palette(result.get());
        for (unsigned i = 0; i < palette->count; ++i)
            colours_.push_back(GifColorType{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
    }

    struct Measures {
        int64_t Squares = 0;
        Fit Result;

        uint8_t Add(uint32_t rgb, const ReducedPalette& p)
        {
            const uint8_t entry = p.Nearest(rgb);
            const GifColorType& e = p.colours_[entry];
            const int32_t d[3] = {Channel(rgb, 0) - e.Red, Channel(rgb, 1) - e.Green, Channel(rgb, 2) - e.Blue};
            const int32_t distance = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            Squares += distance;
            Result.Worst = std::max(Result.Worst, distance);
            ++Result.Count;
            ++Result.Uses[entry];
            return entry;
        }

        Fit Done()
        {
            Result.MeanSquare = Result.Count ? double(Squares) / double(Result.Count) : 0.0;
            return Result;
        }
    };

    // The nearest entry (the first of those as near), searched among the
    // entries that can be nearest to some colour of the colour's cell of the
    // cube, found when a colour of the cell first comes: those no further from
    // the cell than the furthest point of the cell is from the entry whose
    // furthest point is nearest.
    static constexpr int CellShift = 4, CellSide = 1 << CellShift, CellCount = 1 << (3 * (8 - CellShift));
    static constexpr uint32_t Unknown = UINT32_MAX;

    uint8_t Nearest(uint32_t rgb) const
    {
        const int32_t v[3] = {Channel(rgb, 0), Channel(rgb, 1), Channel(rgb, 2)};
        const size_t cell = size_t(v[0] >> CellShift) << (2 * (8 - CellShift)) |
                            size_t(v[1] >> CellShift) << (8 - CellShift) | size_t(v[2] >> CellShift);
        if (near_[cell] == Unknown)
            FindCandidates(cell, v);
        const uint8_t* c = &candidates_[near_[cell] >> 9];
        const uint32_t count = near_[cell] & 0x1FF;
        int32_t best = INT32_MAX;
        uint8_t entry = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const GifColorType& e = colours_[c[i]];
            const int32_t d[3] = {v[0] - e.Red, v[1] - e.Green, v[2] - e.Blue};
            const int32_t distance = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (distance < best)
                best = distance, entry = c[i];
        }
        return entry;
    }

    void FindCandidates(size_t cell, const int32_t (&v)[3]) const
    {
        const size_t entries = colours_.size() - (transparent_ == NO_TRANSPARENT_COLOR ? 0 : 1);
        int32_t low[3], near[256], bound = INT32_MAX;
        for (int a = 0; a < 3; ++a)
            low[a] = v[a] & ~(CellSide - 1);
        for (size_t e = 0; e < entries; ++e) {
            const int32_t at[3] = {colours_[e].Red, colours_[e].Green, colours_[e].Blue};
            int32_t nearest = 0, furthest = 0;
            for (int a = 0; a < 3; ++a) {
                const int32_t high = low[a] + CellSide - 1;
                const int32_t in = std::clamp(at[a], low[a], high) - at[a];
                const int32_t out = std::max(at[a] - low[a], high - at[a]);
                nearest += in * in;
                furthest += out * out;
            }
            near[e] = nearest;
            bound = std::min(bound, furthest);
        }
        const size_t start = candidates_.size();
        for (size_t e = 0; e < entries; ++e)
            if (near[e] <= bound)
                candidates_.push_back(uint8_t(e));
        near_[cell] = uint32_t(start << 9 | (candidates_.size() - start));
    }

    std::vector<GifColorType> colours_;
    int32_t transparent_ = NO_TRANSPARENT_COLOR;
    // For each cell, where its candidates start (above 9 bits) and how many
    // they are (the 9 bits), or Unknown until a colour of the cell comes.
    mutable std::vector<uint32_t> near_;
    mutable std::vector<uint8_t> candidates_;
};

// giflib writes through this into the sink, in blocks; an error of the sink
// is kept and thrown again once giflib has returned.
struct GifOutput {
    explicit GifOutput(ByteSink& s) : sink(s) {}
    ByteSink& sink;
    uint64_t offset = 0;
    std::vector<uint8_t> buffer;
    std::exception_ptr error;

    void Flush()
    {
        sink.WriteAt(offset, buffer);
        offset += buffer.size();
        buffer.clear();
    }
};

int WriteGifBytes(GifFileType* gif, const GifByteType* bytes, int count)
{
    auto* out = static_cast<GifOutput*>(gif->UserData);
    try {
        out->buffer.insert(out->buffer.end(), bytes, bytes + count);
        if (out->buffer.size() >= (1u << 16))
            out->Flush();
        return count;
    } catch (...) {
        out->error = std::current_exception();
        return 0;
    }
}

class GifWriter {
public:
    explicit GifWriter(ByteSink& sink) : out_(sink)
    {
        int error = 0;
        gif_ = EGifOpen(&out_, WriteGifBytes, &error);
        if (!gif_)
            throw std::bad_alloc();
        // Delays, transparency and looping need the 89a format.
        EGifSetGifVersion(gif_, true);
    }
    ~GifWriter()
    {
        if (gif_) {
            int error = 0;
            EGifCloseFile(gif_, &error);
        }
    }
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    void Check(int status)
    {
        if (out_.error)
            std::rethrow_exception(out_.error);
        if (status == GIF_ERROR)
            throw Error::WriteError();
    }

    void Screen(int32_t width, int32_t height, const ColorMapObject* global)
    {
        Check(EGifPutScreenDesc(gif_, width, height, 8, 0, global));
    }

    void LoopForever()
    {
        static const uint8_t app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const uint8_t forever[] = {1, 0, 0};
        Check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
        Check(EGifPutExtensionBlock(gif_, sizeof app, app));
        Check(EGifPutExtensionBlock(gif_, sizeof forever, forever));
        Check(EGifPutExtensionTrailer(gif_));
    }

    // A whole-canvas frame: its delay, transparent index and local colour map,
    // then its rows, each made by row(y, indices).
    void Frame(int32_t width, int32_t height, int32_t delay, int32_t transparent, const ColorMapObject* local,
               const std::function<void(int32_t, std::vector<GifPixelType>&)>& row)
    {
        // Each frame covers the whole canvas; its transparent pixels must show
        // the background, not the frame before it.
        GraphicsControlBlock gcb{DISPOSE_BACKGROUND, false, delay, transparent};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, sizeof ext, ext));
        Check(EGifPutImageDesc(gif_, 0, 0, width, height, false, local));
        std::vector<GifPixelType> line(static_cast<size_t>(width));
        for (int32_t y = 0; y < height; ++y) {
            row(y, line);
            Check(EGifPutLine(gif_, line.data(), width));
        }
    }

    void Close()
    {
        int error = 0;
        const int status = EGifCloseFile(gif_, &error);
        gif_ = nullptr;
        Check(status);
        out_.Flush();
    }

private:
    GifOutput out_;
    GifFileType* gif_ = nullptr;
};

// Row y of a picture of w x h unscaled indices, each pixel repeated scale times.
void ScaledRow(const uint8_t* indices, int32_t w, int32_t scale, int32_t y, std::vector<GifPixelType>& line)
{
    const uint8_t* from = indices + size_t(y / scale) * size_t(w);
    size_t to = 0;
    for (int32_t x = 0; x < w; ++x)
        for (int32_t k = 0; k < scale; ++k)
            line[to++] = from[x];
}

// The palettes of frames of many colours are made from at most this many of
// their pixels, spread over them.
constexpr size_t SampleSize = 1 << 16;

// libimagequant's speed for the shared palette, made once for many frames,
// and for a frame's own palette, one of perhaps thousands: the quickest
// search finds a small picture's palette well, and the default is ten times
// slower.
constexpr int SharedSpeed = 3, OwnSpeed = 10;

// Adds up to most opaque pixels of c, spread over it, to sample; true when c
// has transparent pixels.
bool Sample(const PlayCanvas& c, size_t most, std::vector<uint32_t>& sample)
{
    const size_t w = size_t(c.Width()), pixels = w * size_t(c.Height());
    const size_t step = (pixels + most - 1) / most;
    bool clear = false;
    for (size_t y = 0, i = 0; y < size_t(c.Height()); ++y) {
        const uint32_t* row = c.Row(int32_t(y));
        for (size_t x = 0; x < w; ++x) {
            if (!Opaque(row[x]))
                clear = true;
            else if (i++ % step == 0)
                sample.push_back(Rgb(row[x]));
        }
    }
    return clear;
}

// A frame takes the shared palette when it shows the frame about as well as
// the frames it was made from: a mean squared error at most a quarter more, no
// pixel much further from its entry than the furthest of theirs, and about as
// many entries used as by as many of their pixels (a frame of fewer colours,
// or of other ones, would get closer ones from a palette of its own).
bool SharedFits(const ReducedPalette::Fit& frame, const ReducedPalette::Fit& made)
{
    double expected = 0, used = 0;
    for (size_t e = 0; e < made.Uses.size(); ++e) {
        if (made.Uses[e] > 0)
            expected += 1 - std::pow(1 - double(made.Uses[e]) / double(made.Count), double(frame.Count));
        if (frame.Uses[e] > 0)
            ++used;
    }
    return frame.MeanSquare <= 1.25 * made.MeanSquare && 2 * int64_t(frame.Worst) <= 3 * int64_t(made.Worst) && used >= 0.75 * expected;
}

AnimationWritten WriteGif(ByteSink& sink, const AnimationShape& a, FrameSource& frames,
                          std::span<const int32_t> order, const std::function<void(int32_t)>& progress)
{
    AnimationWritten written;
    // One palette for all frames when their colours fit it: a first look at every
    // frame. When they do not, the first frames give a palette that the frames
    // like them share (the global one), so that they need no palette of their
    // own and are not quantized one by one.
    std::optional<ColourTable> global{std::in_place};
    std::optional<ReducedPalette> shared;
    ReducedPalette::Fit sharedFit;
    {
        std::vector<uint32_t> sample;
        bool clear = false;
        PlayCanvas canvas(a);
        for (int32_t i : order) {
            canvas.Draw(frames, i);
            if (global && !global->Add(canvas))
                global.reset();
            if (sample.size() < SampleSize)
                clear |= Sample(canvas, SampleSize / 8, sample);
            if (!global && sample.size() >= SampleSize)
                break;
        }
        if (!global) {
            shared.emplace(sample, clear, SharedSpeed);
            sharedFit = shared->FitOf(sample);
        }
    }
    PlayCanvas canvas(a);
    const int32_t w = canvas.Width(), h = canvas.Height(), s = a.Scale;
    written.Width = w * s;
    written.Height = h * s;
    const int32_t delay = GifDelay(a.Interval);
    GifWriter gif(sink);
    const ColorMap globalMap = global   ? MakeColorMap(global->Palette())
                               : shared ? MakeColorMap(shared->Colours())
                                        : nullptr;
    gif.Screen(written.Width, written.Height, globalMap.get());
    if (a.Loop)
        gif.LoopForever();
    std::vector<uint8_t> indices(size_t(w) * size_t(h));
    std::vector<uint32_t> sample;
    for (int32_t i : order) {
        canvas.Draw(frames, i);
        std::optional<ColourTable> own;
        const ColourTable* table = global ? &*global : nullptr;
        if (!table) {
            own.emplace();
            if (own->Add(canvas))
                table = &*own;
        }
        ColorMap localMap;
        int32_t transparent;
        if (table) {
            for (int32_t y = 0; y < h; ++y) {
                const uint32_t* row = canvas.Row(y);
                uint8_t* to = indices.data() + size_t(y) * size_t(w);
                for (int32_t x = 0; x < w; ++x)
                    to[x] = table->IndexOf(row[x]);
            }
            transparent = table->TransparentIndex();
            if (own)
                localMap = MakeColorMap(own->Palette());
        } else {
            written.Quantized = true;
            const std::optional<ReducedPalette::Fit> fit = shared->Map(canvas, indices.data());
            if (fit && SharedFits(*fit, sharedFit)) {
                transparent = shared->Transparent();
            } else {
                sample.clear();
                const bool clear = Sample(canvas, SampleSize, sample);
                const ReducedPalette palette(sample, clear, OwnSpeed);
                palette.Map(canvas, indices.data());
                transparent = palette.Transparent();
                localMap = MakeColorMap(palette.Colours());
            }
        }
        gif.Frame(written.Width, written.Height, delay, transparent, localMap.get(),
                  [&](int32_t y, std::vector<GifPixelType>& line) { ScaledRow(indices.data(), w, s, y, line); });
        ++written.Frames;
        if (progress)
            progress(written.Frames);
    }
    gif.Close();
    return written;
}

// The longest a WebP frame shows, in milliseconds.
constexpr int64_t MaxWebpDuration = 0xFFFFFF;

void PutLe(std::vector<uint8_t>& to, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        to.push_back(uint8_t(value >> (8 * i)));
}

void PutTag(std::vector<uint8_t>& to, const char (&tag)[5])
{
    to.insert(to.end(), tag, tag + 4);
}

// One frame of an animated WebP file: where it goes on the canvas, how long it
// shows, and its image chunks (ALPH and VP8, or VP8L) as libwebp encoded them.
struct WebpFrame {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    int32_t Duration = 0;
    bool Blend = false;
    bool DisposeToBackground = false;
    bool Alpha = false;
    std::span<const uint8_t> Image;
};

// An animated WebP file written as its frames come: the RIFF header, VP8X and
// ANIM, then an ANMF chunk per frame. libwebp only assembles whole files in
// memory; this keeps none of the frames. The file size and the alpha flag are
// put in the header at the end.
class WebpFileWriter {
public:
    WebpFileWriter(ByteSink& sink, int32_t width, int32_t height, const WebPMuxAnimParams& params)
        : sink_(sink), width_(width), height_(height), params_(params)
    {
        Header();
    }

    void Frame(const WebpFrame& f)
    {
        const uint64_t image = f.Image.size() + (f.Image.size() & 1);
        if (at_ + pending_.size() + 24 + image > MaxFileSize)
            throw Error("The animation would be too large for a WebP file (4 GB at most)");
        PutTag(pending_, "ANMF");
        PutLe(pending_, 16 + image, 4);
        PutLe(pending_, uint32_t(f.X / 2), 3);
        PutLe(pending_, uint32_t(f.Y / 2), 3);
        PutLe(pending_, uint32_t(f.Width - 1), 3);
        PutLe(pending_, uint32_t(f.Height - 1), 3);
        PutLe(pending_, uint32_t(f.Duration), 3);
        pending_.push_back(uint8_t((f.Blend ? 0 : 2) | (f.DisposeToBackground ? 1 : 0)));
        pending_.insert(pending_.end(), f.Image.begin(), f.Image.end());
        if (f.Image.size() & 1)
            pending_.push_back(0);
        alpha_ = alpha_ || f.Alpha;
        if (pending_.size() >= (size_t(1) << 20))
            Flush();
    }

    void Close()
    {
        Flush();
        Header();
    }

private:
    static constexpr uint64_t MaxFileSize = 0xFFFFFFFEull;

    void Header()
    {
        std::vector<uint8_t> h;
        PutTag(h, "RIFF");
        PutLe(h, std::max<uint64_t>(at_, HeaderSize) - 8, 4);
        PutTag(h, "WEBP");
        PutTag(h, "VP8X");
        PutLe(h, 10, 4);
        PutLe(h, ANIMATION_FLAG | (alpha_ ? ALPHA_FLAG : 0), 4);
        PutLe(h, uint32_t(width_ - 1), 3);
        PutLe(h, uint32_t(height_ - 1), 3);
        PutTag(h, "ANIM");
        PutLe(h, 6, 4);
        PutLe(h, params_.bgcolor, 4);
        PutLe(h, uint32_t(params_.loop_count), 2);
        sink_.WriteAt(0, h);
        at_ = std::max<uint64_t>(at_, h.size());
    }

    void Flush()
    {
        sink_.WriteAt(at_, pending_);
        at_ += pending_.size();
        pending_.clear();
    }

    static constexpr uint64_t HeaderSize = 12 + 18 + 14;
    ByteSink& sink_;
    int32_t width_, height_;
    WebPMuxAnimParams params_;
    uint64_t at_ = 0;
    std::vector<uint8_t> pending_;
    bool alpha_ = false;
};

struct AnimEncoderDeleter {
    void operator()(WebPAnimEncoder* e) const { WebPAnimEncoderDelete(e); }
};
struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The frames of a WebP file as libwebp's demuxer finds them.
template <typename Each> void EachWebpFrame(const WebPData& data, Each&& each)
{
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    WebPIterator it;
    if (!demux || !WebPDemuxGetFrame(demux.get(), 1, &it))
        throw Error("The WebP encoder wrote a file its own reader refuses");
    const bool animated = (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
    do {
        WebpFrame f{it.x_offset, it.y_offset, it.width, it.height, it.duration, it.blend_method == WEBP_MUX_BLEND,
                    it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND, it.has_alpha != 0,
                    std::span<const uint8_t>(it.fragment.bytes, it.fragment.size)};
        each(f, animated);
    } while (WebPDemuxNextFrame(&it));
    WebPDemuxReleaseIterator(&it);
}

// A run of frames through libwebp's animation encoder, which holds every frame
// it has encoded until the run ends; then they go to the file. The encoder
// begins each run on a clear canvas, so a later run's first frame is made to
// cover the canvas the run before it left.
class WebpRun {
public:
    WebpRun(int32_t width, int32_t height, const WebPAnimEncoderOptions& options, const WebPConfig& config)
        : width_(width), height_(height), options_(options), config_(config)
    {
        if (!WebPPictureInit(&first_))
            throw Error("The WebP encoder does not match its library");
    }
    ~WebpRun() { WebPPictureFree(&first_); }
    WebpRun(const WebpRun&) = delete;
    WebpRun& operator=(const WebpRun&) = delete;

    int64_t Pixels() const { return pixels_; }
    int64_t Time() const { return time_; }

    void Add(WebPPicture& picture, int32_t interval)
    {
        if (!encoder_) {
            encoder_.reset(WebPAnimEncoderNew(width_, height_, &options_));
            if (!encoder_ || !WebPPictureCopy(&picture, &first_))
                throw std::bad_alloc();
        }
        if (!WebPAnimEncoderAdd(encoder_.get(), &picture, int(time_), &config_))
            Fail();
        time_ += interval;
        pixels_ += int64_t(width_) * height_;
    }

    // Writes the run's frames and starts a new run; returns the bytes written.
    uint64_t End(WebpFileWriter& file)
    {
        WebPData data;
        WebPDataInit(&data);
        if (!WebPAnimEncoderAdd(encoder_.get(), nullptr, int(time_), nullptr) ||
            !WebPAnimEncoderAssemble(encoder_.get(), &data))
            Fail();
        const std::unique_ptr<WebPData, decltype(&WebPDataClear)> owner(&data, WebPDataClear);
        encoder_.reset();
        const bool later = runs_++ > 0;
        bool firstFrame = true;
        EachWebpFrame(data, [&](WebpFrame f, bool animated) {
            // A run of one frame, or of frames all alike, can come back as a
            // still image, whose frame has no duration of its own.
            if (!animated)
                f.Duration = int32_t(time_);
            if (later && std::exchange(firstFrame, false)) {
                f.Blend = false;
                if (f.X != 0 || f.Y != 0 || f.Width != width_ || f.Height != height_)
                    return WholeFirstFrame(file, f);
            }
            file.Frame(f);
        });
        WebPPictureFree(&first_);
        pixels_ = 0;
        time_ = 0;
        return data.size;
    }

private:
    // The run's first frame, which the encoder cut to what differs from a clear
    // canvas, encoded again whole.
    void WholeFirstFrame(WebpFileWriter& file, const WebpFrame& cut)
    {
        WebPMemoryWriter memory;
        WebPMemoryWriterInit(&memory);
        const std::unique_ptr<WebPMemoryWriter, decltype(&WebPMemoryWriterClear)> owner(&memory,
                                                                                       WebPMemoryWriterClear);
        first_.writer = WebPMemoryWrite;
        first_.custom_ptr = &memory;
        if (!WebPEncode(&config_, &first_))
            throw Error("The WebP encoder failed");
        const WebPData still{memory.mem, memory.size};
        EachWebpFrame(still, [&](WebpFrame f, bool) {
            f.Duration = cut.Duration;
            f.DisposeToBackground = cut.DisposeToBackground;
            f.Blend = false;
            file.Frame(f);
        });
    }

    [[noreturn]] void Fail()
    {
        const char* why = WebPAnimEncoderGetError(encoder_.get());
        throw Error(std::string("The WebP encoder failed") + (why && *why ? std::string(": ") + why : ""));
    }

    int32_t width_, height_;
    WebPAnimEncoderOptions options_;
    WebPConfig config_;
    std::unique_ptr<WebPAnimEncoder, AnimEncoderDeleter> encoder_;
    WebPPicture first_;
    int64_t pixels_ = 0, time_ = 0;
    int runs_ = 0;
};

AnimationWritten WriteWebp(ByteSink& sink, const AnimationShape& a, FrameSource& frames,
                           std::span<const int32_t> order, const std::function<void(int32_t)>& progress,
                           const WebpRunLimits& limits)
{
    AnimationWritten written;
    PlayCanvas canvas(a);
    const int32_t w = canvas.Width(), h = canvas.Height(), s = a.Scale;
    written.Width = w * s;
    written.Height = h * s;
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options))
        throw Error("The WebP encoder does not match its library");
    options.anim_params.loop_count = a.Loop ? 0 : 1;
    options.allow_mixed = 0;
    WebPConfig config;
    if (!WebPConfigInit(&config))
        throw Error("The WebP encoder does not match its library");
    // Every pixel as it is, the colour of transparent ones too.
    config.lossless = 1;
    config.exact = 1;
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        throw Error("The WebP encoder does not match its library");
    picture.use_argb = 1;
    picture.width = written.Width;
    picture.height = written.Height;
    if (!WebPPictureAlloc(&picture))
        throw std::bad_alloc();
    std::unique_ptr<WebPPicture, decltype(&WebPPictureFree)> pictureOwner(&picture, WebPPictureFree);

    WebpFileWriter file(sink, written.Width, written.Height, options.anim_params);
    WebpRun run(written.Width, written.Height, options, config);
    const int64_t framePixels = int64_t(written.Width) * written.Height;
    int64_t runPixels = limits.LeastPixels;
    auto endRun = [&] {
        const int64_t pixels = run.Pixels();
        const uint64_t bytes = run.End(file);
        // The next run holds about limits.Bytes, at the bytes a pixel this one took.
        const double perPixel = double(std::max<uint64_t>(bytes, 1)) / double(pixels);
        runPixels = int64_t(std::clamp(double(limits.Bytes) / perPixel, double(limits.LeastPixels),
                                       double(std::max(limits.LeastPixels, limits.MostPixels))));
    };
    for (int32_t i : order) {
        canvas.Draw(frames, i);
        for (int32_t y = 0; y < written.Height; ++y) {
            const uint32_t* from = canvas.Row(y / s);
            uint32_t* to = picture.argb + size_t(y) * size_t(picture.argb_stride);
            for (int32_t x = 0; x < w; ++x)
                std::fill_n(to + size_t(x) * size_t(s), s, from[x]);
        }
        // A run that came back as one still frame must show no longer than a WebP frame can.
        if (run.Pixels() > 0 && (run.Pixels() + framePixels > runPixels || run.Time() + a.Interval > MaxWebpDuration))
            endRun();
        run.Add(picture, a.Interval);
        ++written.Frames;
        if (progress)
            progress(written.Frames);
    }
    endRun();
    file.Close();
    return written;
}

} // namespace

AnimationFormat AnimationFormatFor(const std::string& path)
{
    if (EndsWith(path, ".gif"))
        return AnimationFormat::Gif;
    if (EndsWith(path, ".webp"))
        return AnimationFormat::Webp;
    throw Error("An animation is written to a .gif or a .webp file, not " + path);
}

AnimationShape AnimationShapeOf(ProjectDoc& doc, int32_t scale)
{
    AnimationShape a;
    a.Shape = doc.SheetShapeFor(doc.ViewMode == Cropped ? Cropped : UnCropped);
    a.Interval = doc.Interval;
    a.Loop = doc.Loop;
    a.Scale = scale;
    return a;
}

std::vector<int32_t> PlayedFrames(const FrameList& frames, int32_t count, bool fullSequence)
{
    count = std::min<int32_t>(count, int32_t(frames.size()));
    std::vector<int32_t> order;
    for (int32_t i = 0; i < count; ++i)
        if (fullSequence || !frames.Selected(size_t(i)))
            order.push_back(i);
    if (order.empty())
        throw Error(count > 0 ? "Every frame is selected, so none is left to animate"
                              : "There are no frames to animate");
    return order;
}

int32_t GifDelay(int32_t intervalMs)
{
    return int32_t(std::clamp<int64_t>((int64_t(intervalMs) + 5) / 10, 0, 65535));
}

std::string GifDelayWarning(int32_t intervalMs)
{
    const int32_t delay = GifDelay(intervalMs);
    if (delay >= 2)
        return {};
    return "an interval of " + std::to_string(intervalMs) + " ms is " + std::to_string(delay) +
           "/100 s in a GIF, and browsers show frames that short for 100 ms";
}

AnimationWritten WriteAnimation(ByteSink& out, AnimationFormat format, const AnimationShape& shape,
                                FrameSource& frames, std::span<const int32_t> order,
                                const std::function<void(int32_t)>& progress, const WebpRunLimits& webpRuns)
{
    if (order.empty())
        throw Error("There are no frames to animate");
    if (shape.Scale < 1 || shape.Scale > MaxAnimationScale)
        throw Error("The scale is a whole number from 1 to " + std::to_string(MaxAnimationScale));
    if (shape.Interval < 1)
        throw Error("The interval must be at least 1 ms");
    if (shape.Shape.FrameWidth < 1 || shape.Shape.FrameHeight < 1 ||
        int64_t(shape.Shape.FrameWidth) * shape.Shape.FrameHeight > MaxPixels)
        throw Error::InvalidBitmap();
    const Rect shown = shape.Shape.Mode == Cropped ? shape.Shape.Crop
                                                   : Rect{0, 0, shape.Shape.FrameWidth, shape.Shape.FrameHeight};
    const int64_t w = std::clamp<int64_t>(shown.width(), 0, shape.Shape.FrameWidth) * shape.Scale;
    const int64_t h = std::clamp<int64_t>(shown.height(), 0, shape.Shape.FrameHeight) * shape.Scale;
    const int64_t most = format == AnimationFormat::Gif ? 65535 : WEBP_MAX_DIMENSION;
    if (w > most || h > most || w * h > MaxPixels)
        throw Error("The animation would be too large (" + std::to_string(w) + " x " + std::to_string(h) +
                    " pixels)");
    return format == AnimationFormat::Gif ? WriteGif(out, shape, frames, order, progress)
                                          : WriteWebp(out, shape, frames, order, progress, webpRuns);
}

} // namespace mozek
