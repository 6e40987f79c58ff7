#pragma once
// A frame: a bitmap with its name and where it was last drawn. It knows no
// project: whoever draws it says onto which sheet and in which layout.
#include "image/Bitmap.h"
#include "image/OutlineMask.h"
#include "sheet/SheetLayout.h"

#include <memory>
#include <string>

namespace mozek {

class TXBitmap : public Bitmap {
public:
    // One line of text: line breaks in it became spaces.
    std::string Name;
    Rect CellRect{};

    // Reads the .bmp or PNG file at path; the frame is named after the file.
    static std::unique_ptr<TXBitmap> CreateFromFile(const std::string& path);
    // An empty 0 x 0 frame; the caller sizes it and fills its pixels.
    static std::unique_ptr<TXBitmap> CreateNamed(const std::string& name);

    // Copies the frame (or its cropped part, in the Cropped view) into sheet:
    // at its cell of shape's grid, or in place for the animation.
    void DrawToSheet(Bitmap& sheet, bool inPlace, int32_t index, const SheetShape& shape);
    void PlaceInCell(int32_t index, const SheetShape& shape);
    // The crop outline, moved to this frame's cell.
    void DrawOutline(OutlineMask& outlines, const Rect& crop) const;
};

} // namespace mozek
