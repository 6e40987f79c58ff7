#pragma once
// The animation the project window plays, written as an animated GIF (giflib)
// or an animated WebP (libwebp, lossless). Frames are read and encoded one at a
// time, so memory stays bounded however many there are.
#include "animation/AnimationShape.h"
#include "animation/GifWriter.h"
#include "animation/WebpWriter.h"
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

// The project's animation as its window plays it, in its view mode.
AnimationShape AnimationShapeOf(ProjectDoc& doc, int32_t scale);

// The frames the window plays, by index, in list order: the first count of the
// list, less the selected ones unless fullSequence. Refused when none is left.
std::vector<int32_t> PlayedFrames(const FrameList& frames, int32_t count, bool fullSequence);

// Browsers show frames of a delay below 2 for 100 ms: the warning to give then,
// or an empty text.
std::string GifDelayWarning(int32_t intervalMs);

// Writes frames[order[0]], frames[order[1]], ... as format to out from offset 0.
// progress, when given, is told how many frames are done after each one.
AnimationWritten WriteAnimation(ByteSink& out, AnimationFormat format, const AnimationShape& shape,
                                FrameSource& frames, std::span<const int32_t> order,
                                const std::function<void(int32_t done)>& progress = {},
                                const WebpRunLimits& webpRuns = {});

} // namespace mozek
