/*
 * Prepares and checks an animation before handing it to the GIF or WebP writer. The path selects
 * the format, the project supplies shape and timing, and the frame list supplies the playing
 * order. WriteAnimation repeats the checks that matter to the encoders, since its arguments need
 * not come from the helpers here, and makes them all before either writer is called.
 */
#include "animation/AnimationExport.h"

#include "Error.h"
#include "animation/GifWriter.h"
#include "project/FrameList.h"
#include "project/Project.h"

#include <algorithm>
#include <cctype>

namespace mozek {
namespace {

bool EndsWith(const std::string& path, const std::string& tail)
{
    // Without this test the subtraction below would wrap for a path shorter than the tail. Only
    // the path is lowered, so tail must be given in lower case.
    if (path.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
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
    // Every mode but Cropped, Preview included, plays the whole frame.
    a.Shape = doc.SheetShapeFor(doc.ViewMode == Cropped ? Cropped : UnCropped);
    a.Interval = doc.Interval;
    a.Loop = doc.Loop;
    a.Scale = scale;
    return a;
}

std::vector<int32_t> PlayedFrames(const FrameList& frames, int32_t count, bool fullSequence)
{
    // The count may exceed the list, so it is cut to the list's size; zero or less selects
    // nothing. The cut count also decides which message is thrown below.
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

std::string GifDelayWarning(int32_t intervalMs)
{
    // The delay is rounded to hundredths of a second: 14 ms gives (14 + 5) / 10 = 1 and a warning,
    // while 15 ms gives 2 and none.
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
    // A crop wider than the frame counts only as the frame's width, and a negative one as zero. A
    // crop 50 wide at scale 3 makes 150 output pixels.
    const int64_t w = std::clamp<int64_t>(shown.width(), 0, shape.Shape.FrameWidth) * shape.Scale;
    const int64_t h = std::clamp<int64_t>(shown.height(), 0, shape.Shape.FrameHeight) * shape.Scale;
    const int64_t most = format == AnimationFormat::Gif ? MaxGifSide : MaxWebpSide;
    // Both sides are tested before the area, so the product is formed only from sides within the
    // format's limit.
    if (w > most || h > most || w * h > MaxPixels)
        throw Error("The animation would be too large (" + std::to_string(w) + " x " + std::to_string(h) +
                    " pixels)");
    return format == AnimationFormat::Gif ? WriteGif(out, shape, frames, order, progress)
                                          : WriteWebp(out, shape, frames, order, progress, webpRuns);
}

} // namespace mozek
