#include "SheetLayout.h"

namespace mozek {

SheetSize ComputeSheetSize(int64_t count, int32_t perRow, int64_t cw, int64_t ch)
{
    if (count <= 0)
        return {1, 1};
    const int64_t n = perRow < 1 ? 1 : perRow;
    if (count < n)
        return {count * cw, ch};
    return {n * cw, ch * ((count - 1) / n + 1)};
}

int32_t RowsFor(int32_t count, int32_t perRow)
{
    const int32_t n = perRow < 1 ? 1 : perRow;
    // Truncating division, as the file has always recorded it (1 for an empty project).
    return int32_t((int64_t(count) - 1) / n + 1);
}

} // namespace mozek
