#pragma once
// Animated GIF files through giflib. Every frame covers the whole canvas;
// frames of more colours than a GIF's palette holds are quantized, sharing one
// palette where it shows them well.
#include "animation/AnimationShape.h"
#include "platform/FileIO.h"
#include "sheet/SheetWriter.h"

#include <cstdint>
#include <functional>
#include <span>

namespace mozek {

// The widest and tallest a GIF picture may be: its sizes are 16-bit.
constexpr int32_t MaxGifSide = 65535;

// GIF delays are in hundredths of a second: the interval rounded, at most 65535.
int32_t GifDelay(int32_t intervalMs);

// Writes frames[order[0]], frames[order[1]], ... as they play on the canvas of
// a, to sink from offset 0, each shown GifDelay(a.Interval) hundredths of a
// second. progress, when given, is told how many frames are done after each one.
AnimationWritten WriteGif(ByteSink& sink, const AnimationShape& a, FrameSource& frames,
                          std::span<const int32_t> order, const std::function<void(int32_t done)>& progress);

} // namespace mozek
