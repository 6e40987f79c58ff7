/*
 * Makes named frames and puts them on a sheet: PlaceInCell and DrawToSheet store in CellRect where
 * PlaceFrame put the frame, and DrawOutline reads it, so one of them has to run first.
 */
#include "project/XBitmap.h"
#include "image/PngCodec.h"
#include "platform/Paths.h"

namespace mozek {

std::unique_ptr<TXBitmap> TXBitmap::CreateFromFile(const std::string& path)
{
    auto frame = std::make_unique<TXBitmap>();
    // Assigns the Bitmap part alone; Name is set in the next step.
    static_cast<Bitmap&>(*frame) = ReadImageFile(path);
    frame->Name = OneLine(FrameNameFromPath(path));
    return frame;
}

std::unique_ptr<TXBitmap> TXBitmap::CreateNamed(const std::string& name)
{
    auto frame = std::make_unique<TXBitmap>();
    frame->Name = OneLine(name);
    return frame;
}

void TXBitmap::PlaceInCell(int32_t index, const SheetShape& shape)
{
    CellRect = PlaceFrame(shape, index, width(), height()).Cell;
}

void TXBitmap::DrawToSheet(Bitmap& sheet, bool inPlace, int32_t index, const SheetShape& shape)
{
    const FramePlacement p = PlaceFrame(shape, index, width(), height());
    CellRect = inPlace ? p.Source : p.Cell;
    sheet.copyRect(CellRect, *this, p.Source);
}

void TXBitmap::DrawOutline(OutlineMask& outlines, const Rect& crop) const
{
    // Widened to 64 bits so that the sums below cannot overflow before Clamp32 sees them.
    const int64_t left = CellRect.Left, top = CellRect.Top;
    outlines.toggleRect(Rect{Clamp32(left + crop.Left), Clamp32(top + crop.Top), Clamp32(left + crop.Right),
                             Clamp32(top + crop.Bottom)});
}

} // namespace mozek
