#pragma once
// The rules of the crop outline dialog: where the pointer grabs the outline, how
// a drag changes it, what the picture and the status bar show. The dialog feeds
// pointer events in frame pixels and shows Canvas; nothing here knows a window.
#include "image/Bitmap.h"
#include "image/OutlineMask.h"

#include <array>
#include <cstdint>
#include <string>

namespace mozek {

// A rectangle that the crop outline dialog edits. (0, 0, 1, 1) stands for "no
// outline", so a 1 x 1 crop at the corner opens without one.
class TXRect : public Rect {
public:
    TXRect() = default;
    explicit TXRect(const Rect& r) : Rect(r) {}

    void SetRect(const Rect& r) { static_cast<Rect&>(*this) = r; }
    bool IsCleared() const { return *this == Rect{0, 0, 1, 1}; }
};

// What the next drag does. The last pointer move before a press chooses it, so it
// stays fixed for the whole drag.
enum TDragMode : int32_t {
    DragNone = 0,
    DragTopLeft = 1,
    DragTopRight = 2,
    DragBottomLeft = 3,
    DragBottomRight = 4,
    DragTop = 5,
    DragBottom = 6,
    DragLeft = 7,
    DragRight = 8,
    DragMove = 9,
};

// How far from an edge the pointer still grabs it, in pixels of the screen
// (see CropOutliner::Zoom), and how far beyond the frame a press still counts,
// in frame pixels.
constexpr int32_t GrabTolerance = 3;

struct ClientSize {
    int32_t Width = 0, Height = 0;
    bool operator==(const ClientSize&) const = default;
};

// The dialog's client area for a frame of w x h: the frame with a 3-pixel band
// and a 1-pixel bevel round it, the 104-pixel button panel and the 19-pixel status
// bar; at least 480 x 360.
ClientSize CropClientSize(int32_t frameWidth, int32_t frameHeight);

// The largest whole factor at which the frame and its band fit the image area of
// CropClientSize; 1 when they already fill it. Small sprites are hard to grab 3
// pixels from an edge at 1:1.
int32_t FitZoom(int32_t frameWidth, int32_t frameHeight);
// A factor the user asked for, kept between 1 and what a window can show.
int32_t ClampZoom(int32_t zoom, int32_t frameWidth, int32_t frameHeight);

// high if v > high, else low if v < low, else v: the upper bound wins when the
// two cross.
int32_t ClampHighFirst(int64_t v, int64_t low, int64_t high);

class CropOutliner {
public:
    // The rectangle being edited, and the one last drawn on Canvas.
    TXRect Outline, Drawn;
    TDragMode DragMode = DragNone;
    bool HasOutline = false;
    // Kept from one run to the next: the grab point of a move, and the outline's
    // size after its last change (shown in the status bar, kept by a move).
    int32_t GrabX = 0, GrabY = 0;
    int32_t OutlineWidth = 0, OutlineHeight = 0;
    // How many screen pixels wide a frame pixel is shown. The grab zones are
    // GrabTolerance screen pixels round an edge, so a zoomed frame is not
    // grabbed several of its own pixels away from an outline.
    int32_t Zoom = 1;
    // The frame at (0, 0) on background, with the band beyond its right and
    // bottom edges where a press still counts; the outline is shown over it.
    Bitmap Canvas;
    OutlineMask Outlines;

    // Starts a run on frame with the caller's rectangle; an outline unless the
    // rectangle IsCleared.
    void Prepare(const Bitmap& frame, const Rect& start, uint32_t background);

    // The pointer events at (x, y) in frame pixels, any button for a press or a
    // release. Press and Move return true when Canvas and the status texts changed.
    bool Press(int32_t x, int32_t y);
    bool Move(int32_t x, int32_t y, bool leftButtonDown);
    void Release();
    void Clear();

    // Sets DragMode from where (x, y) lies on the outline.
    void HitTest(int32_t x, int32_t y);
    bool NearTop(int32_t x, int32_t y) const;
    bool NearBottom(int32_t x, int32_t y) const;
    bool NearLeft(int32_t x, int32_t y) const;
    bool NearRight(int32_t x, int32_t y) const;
    bool Inside(int32_t x, int32_t y) const;
    // The outline takes in the whole frame: nothing is left to move it in.
    bool CoversFrame() const;

    // The four status panels: position and last stored size, or the bare
    // prefixes until the run has shown an outline.
    std::array<std::string, 4> StatusTexts() const;

    int32_t FrameWidth() const { return W; }
    int32_t FrameHeight() const { return H; }

private:
    void ApplyDrag(int32_t x, int32_t y);
    void Redraw();

    int32_t W = 0, H = 0;
    // A press was taken and its button is still down. A press that was ignored
    // leaves it false, so its drag and release leave no marks.
    bool Pressed = false;
    bool StatusShown = false;
};

} // namespace mozek
