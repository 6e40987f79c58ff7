#pragma once
// The animation the project window plays, written as an animated GIF (giflib)
// or an animated WebP (libwebp, lossless). Frames are read and encoded one at a
// time, so memory stays bounded however many there are.
#include "platform/FileIO.h"
#include "sheet/SheetLayout.h"
#include "sheet/SheetWriter.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace mozek {

class FrameList;
class ProjectDoc;

enum class AnimationFormat : uint8_t { Gif, Webp };

// ".gif" or ".webp" at the end of the name, in any case; other names are refused.
AnimationFormat AnimationFormatFor(const std::string& path);

constexpr int32_t MaxAnimationScale = 16;

// What the window plays: each frame drawn in place over the one before it on a
// canvas of the frame size (white at first), the crop rectangle of it shown in
// Cropped mode and the whole canvas otherwise; Interval milliseconds a frame.
struct AnimationShape {
    SheetShape Shape;
    int32_t Interval = 25;
    bool Loop = true;
    // Each pixel becomes Scale x Scale pixels (1 to MaxAnimationScale).
    int32_t Scale = 1;
};

// The project's animation as its window plays it, in its view mode.
AnimationShape AnimationShapeOf(ProjectDoc& doc, int32_t scale);

// The frames the window plays, by index, in list order: the first count of the
// list, less the selected ones unless fullSequence. Refused when none is left.
std::vector<int32_t> PlayedFrames(const FrameList& frames, int32_t count, bool fullSequence);

// GIF delays are in hundredths of a second: the interval rounded, at most 65535.
int32_t GifDelay(int32_t intervalMs);
// Browsers show frames of a delay below 2 for 100 ms: the warning to give then,
// or an empty text.
std::string GifDelayWarning(int32_t intervalMs);

struct AnimationWritten {
    int32_t Frames = 0;
    int32_t Width = 0, Height = 0;
    // GIF: some frame had more than 256 colours and shows a quantized palette.
    bool Quantized = false;
};

// libwebp's animation encoder holds every frame it has encoded until the file
// is assembled, so a WebP animation is encoded in runs of frames whose files are
// joined as they come. A run ends before it passes a number of pixels: at first
// LeastPixels, then what should come to about Bytes encoded, going by the run
// before, from LeastPixels to MostPixels. A run has at least one frame.
struct WebpRunLimits {
    int64_t LeastPixels = int64_t(1) << 20;
    int64_t MostPixels = int64_t(1) << 26;
    int64_t Bytes = int64_t(4) << 20;
};

// Writes frames[order[0]], frames[order[1]], ... as format to out from offset 0.
// progress, when given, is told how many frames are done after each one.
AnimationWritten WriteAnimation(ByteSink& out, AnimationFormat format, const AnimationShape& shape,
                                FrameSource& frames, std::span<const int32_t> order,
                                const std::function<void(int32_t done)>& progress = {},
                                const WebpRunLimits& webpRuns = {});

} // namespace mozek
