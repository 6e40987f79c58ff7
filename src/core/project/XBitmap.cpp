#include "project/XBitmap.h"
#include "image/PngCodec.h"
#include "platform/Paths.h"
#include "project/Project.h"

namespace mozek {

std::unique_ptr<TXBitmap> TXBitmap::CreateFromFile(const std::string& path, ProjectDoc* owner)
{
    auto frame = std::make_unique<TXBitmap>();
    frame->ProjectWindow = owner;
    static_cast<Bitmap&>(*frame) = ReadImageFile(path);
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

void TXBitmap::PlaceInCell(int32_t index)
{
    CellRect = PlaceFrame(ProjectWindow->SheetShapeFor(ProjectWindow->ViewMode), index, width(), height()).Cell;
}

void TXBitmap::DrawToSheet(bool inPlace, int32_t index)
{
    DrawToSheet(inPlace, index, ProjectWindow->SheetShapeFor(ProjectWindow->ViewMode));
}

void TXBitmap::DrawToSheet(bool inPlace, int32_t index, const SheetShape& shape)
{
    const FramePlacement p = PlaceFrame(shape, index, width(), height());
    CellRect = inPlace ? p.Source : p.Cell;
    ProjectWindow->Sheet.copyRect(CellRect, *this, p.Source);
}

void TXBitmap::DrawOutline(const Rect& crop)
{
    const int64_t left = CellRect.Left, top = CellRect.Top;
    ProjectWindow->SheetOutlines().toggleRect(Rect{Clamp32(left + crop.Left), Clamp32(top + crop.Top),
                                                   Clamp32(left + crop.Right), Clamp32(top + crop.Bottom)});
}

} // namespace mozek
