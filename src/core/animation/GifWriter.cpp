#include "animation/GifWriter.h"

#include "Error.h"
#include "animation/GifPalette.h"

#include <gif_lib.h>

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <vector>

namespace mozek {

int32_t GifDelay(int32_t intervalMs)
{
    return int32_t(std::clamp<int64_t>((int64_t(intervalMs) + 5) / 10, 0, 65535));
}
namespace {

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

} // namespace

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

} // namespace mozek
