#pragma once
// The animation as the window plays it: its shape, the canvas its frames are
// drawn on, and what writing it came to. The exporter and the GIF and WebP
// writers share these.
#include "image/Bitmap.h"
#include "sheet/SheetLayout.h"
#include "sheet/SheetWriter.h"

#include <cstdint>

namespace mozek {

constexpr int32_t MaxAnimationScale = 16;

// What the window plays: each frame drawn in place over the one before it on a
// canvas of the frame size (white at first), the crop rectangle of it shown in
// Cropped mode and the whole canvas otherwise; Interval milliseconds a frame.
struct AnimationShape {
    SheetShape Shape;
    int32_t Interval = DefaultInterval;
    bool Loop = true;
    // Each pixel becomes Scale x Scale pixels (1 to MaxAnimationScale).
    int32_t Scale = 1;
};

struct AnimationWritten {
    int32_t Frames = 0;
    int32_t Width = 0, Height = 0;
    // GIF: some frame had more than 256 colours and shows a quantized palette.
    bool Quantized = false;
};

// The window's animation image: each frame copied in place over the last one.
class PlayCanvas {
public:
    // "The crop rectangle leaves no pixels to animate" when nothing of the
    // canvas is shown.
    explicit PlayCanvas(const AnimationShape& a);

    int32_t Width() const { return int32_t(shown_.width()); }
    int32_t Height() const { return int32_t(shown_.height()); }

    void Draw(FrameSource& frames, int32_t index);

    // Row y of what is shown, unscaled.
    const uint32_t* Row(int32_t y) const { return canvas_.scanLine(shown_.Top + y) + shown_.Left; }

private:
    SheetShape shape_;
    Bitmap canvas_;
    Rect shown_{};
};

} // namespace mozek
