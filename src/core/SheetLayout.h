#pragma once
// Grid arithmetic of the tiled sheet: frame 0 top left, rows filled left to right.
#include <cstdint>

namespace mozek {

enum TViewMode : uint8_t { UnCropped = 0, Cropped = 1, Preview = 2 };

struct SheetSize {
    int64_t Width = 1, Height = 1;
};

// The sheet of count cells of cw x ch, perRow to a row. An empty sheet is 1 x 1.
// perRow below 1 is taken as 1, so no caller can divide by zero.
SheetSize ComputeSheetSize(int64_t count, int32_t perRow, int64_t cw, int64_t ch);

// Column and row of cell index.
inline int32_t CellColumn(int32_t index, int32_t perRow) { return index % (perRow < 1 ? 1 : perRow); }
inline int32_t CellRow(int32_t index, int32_t perRow) { return index / (perRow < 1 ? 1 : perRow); }

// Rows of a sheet as the project file records them: (count - 1) div perRow + 1.
int32_t RowsFor(int32_t count, int32_t perRow);

} // namespace mozek
