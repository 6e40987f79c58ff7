#pragma once
// A frame: a bitmap that knows its name, its project and where it was last drawn.
#include "image/Bitmap.h"
#include "sheet/SheetLayout.h"

#include <memory>
#include <string>

namespace mozek {

class ProjectDoc;

class TXBitmap : public Bitmap {
public:
    // One line of text: line breaks in it became spaces.
    std::string Name;
    Rect CellRect{};
    ProjectDoc* ProjectWindow = nullptr;

    // Reads the .bmp or PNG file at path; the frame is named after the file.
    static std::unique_ptr<TXBitmap> CreateFromFile(const std::string& path, ProjectDoc* owner);
    // An empty 0 x 0 frame; the caller sizes it and fills its pixels.
    static std::unique_ptr<TXBitmap> CreateNamed(ProjectDoc* owner, const std::string& name);

    // Copies the frame (or its cropped part, in the Cropped view) into the
    // project's sheet: at its cell of the grid, or in place for the animation.
    void DrawToSheet(bool inPlace, int32_t index);
    // The same with the project's layout at hand: a composition draws every
    // frame with one.
    void DrawToSheet(bool inPlace, int32_t index, const SheetShape& shape);
    void PlaceInCell(int32_t index);
    // The crop outline, moved to this frame's cell.
    void DrawOutline(const Rect& crop);
};

} // namespace mozek
