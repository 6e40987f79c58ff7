#include "animation/WebpWriter.h"

#include "Error.h"

#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace mozek {

// The header gives libwebp's limit without its headers.
static_assert(MaxWebpSide == WEBP_MAX_DIMENSION);

namespace {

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

} // namespace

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
        if (run.Pixels() > 0 && (run.Pixels() + framePixels > runPixels || run.Time() + a.Interval > MaxWebpDuration ||
                                 run.Pixels() >= framePixels * limits.MostFrames))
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

} // namespace mozek
