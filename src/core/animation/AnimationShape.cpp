/*
 * Keeps the picture an animation shows while its frames are drawn over one another. The
 * constructor fixes the visible part, cut to the canvas, and Draw changes only the pixels its
 * frame supplies. Earlier pixels remain elsewhere, so frames must be drawn in playing order.
 */
#include "animation/AnimationShape.h"

#include "Error.h"

#include <algorithm>

namespace mozek {

PlayCanvas::PlayCanvas(const AnimationShape& a) : shape_(a.Shape), canvas_(a.Shape.FrameWidth, a.Shape.FrameHeight)
{
    const Rect shown = a.Shape.Mode == Cropped ? a.Shape.Crop : Rect{0, 0, a.Shape.FrameWidth, a.Shape.FrameHeight};
    shown_ = Rect{std::max(shown.Left, 0), std::max(shown.Top, 0), std::min(shown.Right, canvas_.width()),
                  std::min(shown.Bottom, canvas_.height())};
    if (shown_.width() <= 0 || shown_.height() <= 0)
        throw Error("The crop rectangle leaves no pixels to animate");
}

void PlayCanvas::Draw(FrameSource& frames, int32_t index)
{
    const BmpSize size = frames.Size(index);
    frames.Load(index);
    const Rect src = PlaceFrame(shape_, index, size.Width, size.Height).Source;
    const int32_t x0 = std::max(src.Left, 0), y0 = std::max(src.Top, 0);
    const int32_t x1 = std::min({src.Right, size.Width, canvas_.width()});
    const int32_t y1 = std::min({src.Bottom, size.Height, canvas_.height()});
    for (int32_t y = y0; y < y1; ++y) {
        const uint32_t* from = frames.Row(y);
        // Raising the end to x0 makes the copy empty when the clipped source has no columns: x0 =
        // 40 and x1 = 32 copy nothing.
        std::copy(from + x0, from + std::max(x0, x1), canvas_.scanLine(y) + x0);
    }
}

} // namespace mozek
