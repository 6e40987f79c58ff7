#pragma once
// Animated WebP files through libwebp's animation encoder, lossless, written
// as the frames come.
#include "animation/AnimationShape.h"
#include "platform/FileIO.h"
#include "sheet/SheetWriter.h"

#include <cstdint>
#include <functional>
#include <span>

namespace mozek {

// The widest and tallest a WebP picture may be.
constexpr int32_t MaxWebpSide = 16383;

// libwebp's animation encoder holds every frame it has encoded until the file
// is assembled, so a WebP animation is encoded in runs of frames whose files are
// joined as they come. A run ends before it passes a number of pixels: at first
// LeastPixels, then what should come to about Bytes encoded, going by the run
// before, from LeastPixels to MostPixels. A run has at least one frame.
struct WebpRunLimits {
    int64_t LeastPixels = int64_t(1) << 20;
    int64_t MostPixels = int64_t(1) << 26;
    int64_t Bytes = int64_t(4) << 20;
    // libwebp's muxer walks its list of a run's frames for each frame added:
    // runs of many small frames would take the square of their length.
    int32_t MostFrames = 1000;
};

// Writes frames[order[0]], frames[order[1]], ... as they play on the canvas of
// a, to sink from offset 0, in runs within limits. progress, when given, is
// told how many frames are done after each one.
AnimationWritten WriteWebp(ByteSink& sink, const AnimationShape& a, FrameSource& frames,
                           std::span<const int32_t> order, const std::function<void(int32_t done)>& progress,
                           const WebpRunLimits& limits);

} // namespace mozek
