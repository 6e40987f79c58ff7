#include "project/CropOutline.h"

#include <algorithm>
#include <utility>

namespace mozek {

namespace {
constexpr int32_t ButtonPanelWidth = 104;
constexpr int32_t StatusBarHeight = 19;
// Room to work in, which small frames are enlarged to fill.
constexpr int32_t MinClientWidth = 480, MinClientHeight = 360;
// The band of GrabTolerance pixels plus the lowered bevel on either side.
constexpr int32_t ImageMargin = GrabTolerance + 2;

// One axis of the move rule: the outline keeps its size, stops at 0 and limit,
// and keeps the grabbed point under the pointer while it is not stopped.
void MoveAxis(int64_t pointer, int64_t grab, int64_t size, int64_t limit, int32_t& low, int32_t& high)
{
    const int64_t p = pointer - grab;
    if (pointer < low + grab) {
        low = int32_t(p < 0 ? 0 : p);
        high = int32_t(int64_t(low) + size);
    } else if (pointer > low + grab) {
        const bool stopped = p + size > limit;
        low = int32_t(stopped ? limit - size : p);
        high = int32_t(stopped ? limit : p + size);
    }
}

bool Between(int64_t v, int64_t low, int64_t high)
{
    return low <= v && v <= high;
}

// Frame pixel v, shown zoom screen pixels wide, has a screen pixel within
// GrabTolerance of the span from edge low to edge high (edges lie between
// pixels: edge e is the left side of pixel e). At zoom 1 that is v within
// GrabTolerance of the span; zoomed, only the pixels touching it and those
// that reach into the band.
bool NearSpan(int64_t v, int64_t low, int64_t high, int64_t zoom)
{
    zoom = std::max<int64_t>(zoom, 1);
    return v * zoom <= high * zoom + GrabTolerance && v * zoom + zoom - 1 >= low * zoom - GrabTolerance;
}
} // namespace

ClientSize CropClientSize(int32_t frameWidth, int32_t frameHeight)
{
    return {std::max(frameWidth + ButtonPanelWidth + ImageMargin, MinClientWidth),
            std::max(frameHeight + StatusBarHeight + ImageMargin, MinClientHeight)};
}

int32_t FitZoom(int32_t frameWidth, int32_t frameHeight)
{
    const ClientSize client = CropClientSize(frameWidth, frameHeight);
    const int32_t areaWidth = client.Width - ButtonPanelWidth - 2, areaHeight = client.Height - StatusBarHeight - 2;
    return ClampZoom(std::min(areaWidth / (frameWidth + GrabTolerance), areaHeight / (frameHeight + GrabTolerance)),
                     frameWidth, frameHeight);
}

int32_t ClampZoom(int32_t zoom, int32_t frameWidth, int32_t frameHeight)
{
    constexpr int32_t MaxZoom = 32, MaxZoomedSide = 16384;
    const int32_t side = std::max(frameWidth, frameHeight) + GrabTolerance;
    return std::clamp(zoom, 1, std::max(1, std::min(MaxZoom, MaxZoomedSide / side)));
}

int32_t ClampHighFirst(int64_t v, int64_t low, int64_t high)
{
    if (v > high)
        return int32_t(high);
    if (v < low)
        return int32_t(low);
    return int32_t(v);
}

void CropOutliner::Prepare(const Bitmap& frame, const Rect& start, uint32_t background)
{
    Bitmap canvas(frame.width() + GrabTolerance, frame.height() + GrabTolerance, background);
    canvas.copyRect(Rect{0, 0, frame.width(), frame.height()}, frame, Rect{0, 0, frame.width(), frame.height()});
    Canvas = std::move(canvas);
    Outlines.reset(Canvas.width(), Canvas.height());
    W = frame.width();
    H = frame.height();
    Outline.SetRect(start);
    Drawn.SetRect(start);
    DragMode = DragNone;
    HasOutline = false;
    Pressed = false;
    StatusShown = false;
    if (Outline.IsCleared())
        return;
    HasOutline = true;
    Outlines.toggleRect(Outline);
    OutlineWidth = Outline.width();
    OutlineHeight = Outline.height();
    StatusShown = true;
}

bool CropOutliner::Press(int32_t x, int32_t y)
{
    if (int64_t(x) > int64_t(W) + GrabTolerance || int64_t(y) > int64_t(H) + GrabTolerance)
        return false;
    Pressed = true;
    if (DragMode == DragNone) {
        if (HasOutline)
            Outlines.toggleRect(Drawn);
        // A press in the band beyond the frame starts at the frame's last pixel,
        // so the drag can never leave Right below Left or Bottom below Top.
        const int32_t px = std::clamp(x, 0, std::max(W - 1, 0));
        const int32_t py = std::clamp(y, 0, std::max(H - 1, 0));
        Outline.SetRect(Rect{px, py, px, py});
        Outlines.toggleRect(Outline);
        Drawn = Outline;
        StatusShown = true;
        return true;
    }
    if (DragMode == DragMove) {
        GrabX = int32_t(int64_t(x) - Outline.Left);
        GrabY = int32_t(int64_t(y) - Outline.Top);
    }
    return false;
}

bool CropOutliner::Move(int32_t x, int32_t y, bool leftButtonDown)
{
    if (leftButtonDown) {
        if (!Pressed)
            return false;
        ApplyDrag(x, y);
        Redraw();
        return true;
    }
    if (HasOutline)
        HitTest(x, y);
    return false;
}

void CropOutliner::Release()
{
    if (!Pressed)
        return;
    Pressed = false;
    if (DragMode == DragNone)
        HasOutline = true;
}

void CropOutliner::Clear()
{
    Outlines.toggleRect(Drawn);
    Pressed = false;
    HasOutline = false;
    DragMode = DragNone;
    Outline.SetRect(Rect{0, 0, 1, 1});
    Drawn = Outline;
    OutlineWidth = 1;
    OutlineHeight = 1;
    StatusShown = true;
}

void CropOutliner::ApplyDrag(int32_t x, int32_t y)
{
    Rect& o = Outline;
    const auto dragLeft = [&] { o.Left = ClampHighFirst(x, 0, int64_t(o.Right) - 1); };
    const auto dragTop = [&] { o.Top = ClampHighFirst(y, 0, int64_t(o.Bottom) - 1); };
    const auto dragRight = [&] { o.Right = ClampHighFirst(x, int64_t(o.Left) + 1, W); };
    const auto dragBottom = [&] { o.Bottom = ClampHighFirst(y, int64_t(o.Top) + 1, H); };
    switch (DragMode) {
    case DragNone:
    case DragBottomRight:
        dragRight();
        dragBottom();
        break;
    case DragTopLeft:
        dragLeft();
        dragTop();
        break;
    case DragTopRight:
        dragRight();
        dragTop();
        break;
    case DragBottomLeft:
        dragLeft();
        dragBottom();
        break;
    case DragTop:
        dragTop();
        break;
    case DragBottom:
        dragBottom();
        break;
    case DragLeft:
        dragLeft();
        break;
    case DragRight:
        dragRight();
        break;
    case DragMove:
        MoveAxis(x, GrabX, OutlineWidth, W, o.Left, o.Right);
        MoveAxis(y, GrabY, OutlineHeight, H, o.Top, o.Bottom);
        break;
    }
}

void CropOutliner::Redraw()
{
    Outlines.toggleRect(Drawn);
    Drawn = Outline;
    Outlines.toggleRect(Outline);
    OutlineWidth = Outline.width();
    OutlineHeight = Outline.height();
    StatusShown = true;
}

bool CropOutliner::NearTop(int32_t x, int32_t y) const
{
    const Rect& o = Outline;
    return NearSpan(x, o.Left, o.Right, Zoom) && NearSpan(y, o.Top, o.Top, Zoom);
}

bool CropOutliner::NearBottom(int32_t x, int32_t y) const
{
    const Rect& o = Outline;
    return NearSpan(x, o.Left, o.Right, Zoom) && NearSpan(y, o.Bottom, o.Bottom, Zoom);
}

bool CropOutliner::NearLeft(int32_t x, int32_t y) const
{
    const Rect& o = Outline;
    return NearSpan(x, o.Left, o.Left, Zoom) && NearSpan(y, o.Top, o.Bottom, Zoom);
}

bool CropOutliner::NearRight(int32_t x, int32_t y) const
{
    const Rect& o = Outline;
    return NearSpan(x, o.Right, o.Right, Zoom) && NearSpan(y, o.Top, o.Bottom, Zoom);
}

bool CropOutliner::Inside(int32_t x, int32_t y) const
{
    return Between(x, Outline.Left, Outline.Right) && Between(y, Outline.Top, Outline.Bottom);
}

bool CropOutliner::CoversFrame() const
{
    return Outline.Left <= 0 && Outline.Top <= 0 && Outline.Right >= W && Outline.Bottom >= H;
}

void CropOutliner::HitTest(int32_t x, int32_t y)
{
    const bool top = NearTop(x, y), bottom = NearBottom(x, y);
    const bool left = NearLeft(x, y), right = NearRight(x, y);
    // Where the zones of a small outline overlap, this order decides.
    if (top)
        DragMode = left ? DragTopLeft : right ? DragTopRight : DragTop;
    else if (right)
        DragMode = bottom ? DragBottomRight : DragRight;
    else if (bottom)
        DragMode = left ? DragBottomLeft : DragBottom;
    else if (left)
        DragMode = DragLeft;
    else if (Inside(x, y) && !CoversFrame())
        DragMode = DragMove;
    else
        DragMode = DragNone;
}

std::array<std::string, 4> CropOutliner::StatusTexts() const
{
    if (!StatusShown)
        return {"X:", "Y:", "Width:", "Height:"};
    return {"X: " + std::to_string(Outline.Left), "Y: " + std::to_string(Outline.Top),
            "Width: " + std::to_string(OutlineWidth), "Height: " + std::to_string(OutlineHeight)};
}

} // namespace mozek
