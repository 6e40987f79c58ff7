/*
 * Creates a project's frames and draws them on the project's sheet. SourceRect chooses the pixels
 * from the project's view mode, DrawToSheet copies them and records the destination in CellRect,
 * and DrawOutline positions its rectangle from that record. A frame therefore needs its
 * ProjectWindow before any drawing, and DrawOutline follows the latest placement.
 */
#include "XBitmap.h"
#include "BmpCodec.h"
#include "Misc.h"
#include "Project.h"

namespace mozek {

std::unique_ptr<TXBitmap> TXBitmap::CreateFromFile(const std::string& path, ProjectDoc* owner)
{
    auto frame = std::make_unique<TXBitmap>();
    frame->ProjectWindow = owner;
    // Assigning through the Bitmap base replaces only the picture and leaves the owner set above
    // in place.
    static_cast<Bitmap&>(*frame) = ReadBmpFile(path);
    frame->Name = OneLine(FrameNameFromPath(path));
    return frame;
}

std::unique_ptr<TXBitmap> TXBitmap::CreateNamed(ProjectDoc* owner, const std::string& name)
{
    auto frame = std::make_unique<TXBitmap>();
    frame->ProjectWindow = owner;
    frame->Name = OneLine(name);
    return frame;
}

Rect TXBitmap::SourceRect()
{
    ProjectDoc& p = *ProjectWindow;
    if (p.ViewMode != Cropped)
        return Rect{0, 0, width(), height()};
    if (p.UseBorder)
        return BorderRect(width(), height(), p.BorderWidth);
    return p.GetCropRect();
}

void TXBitmap::PlaceInCell(int32_t index)
{
    ProjectDoc& p = *ProjectWindow;
    int64_t cw = width(), ch = height();
    if (p.ViewMode == Cropped) {
        const Rect r = p.GetCropRect();
        cw = r.width();
        ch = r.height();
    }
    CellRect = RectWH(CellColumn(index, p.NoInRow) * cw, CellRow(index, p.NoInRow) * ch, cw, ch);
}

void TXBitmap::DrawToSheet(bool inPlace, int32_t index)
{
    const Rect src = SourceRect();
    // In place, source and destination are the same rectangle, so pixels keep their frame
    // coordinates and index is ignored.
    if (inPlace)
        CellRect = src;
    else
        PlaceInCell(index);
    ProjectWindow->Sheet.copyRect(CellRect, *this, src);
}

void TXBitmap::DrawOutline(const Rect& crop)
{
    // The crop is relative to the cell; 64-bit sums are clamped afterwards so that they cannot
    // wrap.
    const int64_t left = CellRect.Left, top = CellRect.Top;
    ProjectWindow->Sheet.drawFocusRect(Rect{Clamp32(left + crop.Left), Clamp32(top + crop.Top),
                                            Clamp32(left + crop.Right), Clamp32(top + crop.Bottom)});
}

} // namespace mozek
