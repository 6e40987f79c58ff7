#pragma once
// What a first pass over the frames finds before they are laid out: the part
// of each frame that shows (its pixels of alpha above 0), and which frames
// show the same pixels, so that a sheet can hold them once. Each frame is read
// once, and only these few numbers are kept of it.
#include "image/Bitmap.h"
#include "sheet/FrameSource.h"

#include <cstdint>
#include <vector>

namespace mozek {

struct FrameLooks {
    // For each frame, the part of it taken: its source rectangle, cut to the
    // pixels that show when trimmed. A frame that shows nothing keeps one
    // (clear) pixel, so that it keeps its name in the frame data.
    std::vector<Rect> Sources;
    // With repeats looked for: a digest of each frame's pixels in its source.
    std::vector<uint64_t> Digests;
};

// sources[i] is the part of frame i to take (inside the frame).
FrameLooks LookAtFrames(FrameSource& frames, std::vector<Rect> sources, bool trim, bool digests);

// For each of the frames [first, end), the first of them that shows the same
// pixels in its source (of one size, digests equal, then every pixel
// compared); itself when none does, or when repeats were not looked for (no
// digests). Indexes are of all frames.
std::vector<int32_t> RepeatsWithin(FrameSource& frames, const FrameLooks& looks, int32_t first, int32_t end);

} // namespace mozek
