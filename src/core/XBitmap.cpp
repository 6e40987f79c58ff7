#include "XBitmap.h"
#include "BmpCodec.h"
#include "Misc.h"
#include "Project.h"

namespace mozek {

std::unique_ptr<TXBitmap> TXBitmap::CreateFromFile(const std::string& path, ProjectDoc* owner)
{
    auto frame = std::make_unique<TXBitmap>();
    frame->ProjectWindow = owner;
    static_cast<Bitmap&>(*frame) = ReadBmpFile(path);
    frame->Name = FrameNameFromPath(path);
    return frame;
}

std::unique_ptr<TXBitmap> TXBitmap::CreateNamed(ProjectDoc* owner, const std::string& name)
{
    auto frame = std::make_unique<TXBitmap>();
    frame->ProjectWindow = owner;
    frame->Name = name;
    return frame;
}

Rect TXBitmap::SourceRect()
{
    ProjectDoc& p = *ProjectWindow;
    if (p.ViewMode != Cropped)
        return Rect{0, 0, width(), height()};
    if (p.UseBorder) {
        const int32_t b = p.BorderWidth;
        return RectWH(b, b, width() - 2 * b, height() - 2 * b);
    }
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
    const int64_t left = CellColumn(index, p.NoInRow) * cw, top = CellRow(index, p.NoInRow) * ch;
    CellRect = Rect{int32_t(left), int32_t(top), int32_t(left + cw), int32_t(top + ch)};
}

void TXBitmap::DrawToSheet(bool inPlace, int32_t index)
{
    const Rect src = SourceRect();
    if (inPlace)
        CellRect = src;
    else
        PlaceInCell(index);
    ProjectWindow->Sheet.copyRect(CellRect, *this, src);
}

void TXBitmap::DrawOutline(const Rect& crop)
{
    const Rect r{CellRect.Left + crop.Left, CellRect.Top + crop.Top, CellRect.Left + crop.Right,
                 CellRect.Top + crop.Bottom};
    ProjectWindow->Sheet.drawFocusRect(r);
}

} // namespace mozek
