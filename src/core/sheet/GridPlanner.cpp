/*
 * Works out how many rows a sheet holds, how the frames divide over sheets, and where each frame
 * lands. Both planners take their spans from SplitAtlas and build one sheet per span, numbering
 * cells from 0 on each. PlanGrid gives every frame its own cell, while PlanTrimmedGrid first asks
 * RepeatsWithin which frames can share one. Limits are checked before the split, so a cell or row
 * that is too large ends in an exception.
 */
#include "sheet/GridPlanner.h"
#include "Error.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace mozek {

// Solves the height formula for the number of rows. With margin 2, padding 1, a pitch of 11 and
// maxSize 100, room is 97 and 8 rows fit: they take 4 + 80 + 7 = 91, while 9 would take 102.
int64_t RowsPerSheet(const SheetShape& shape, int64_t maxSize)
{
    // Rows r take 2 margin + r span + (r - 1) padding.
    const int64_t room = maxSize - 2 * int64_t(shape.Spacing.Margin) + shape.Spacing.Padding;
    const int64_t pitch = shape.CellPitchY();
    // Without a positive pitch there is nothing to divide by, and the rows count as unlimited.
    if (pitch <= 0)
        return INT32_MAX;
    return room >= pitch ? room / pitch : 0;
}

AtlasFit CheckAtlasFit(const SheetShape& shape, int32_t count, int32_t maxSize)
{
    // A maxSize of 0 or less means no limit.
    if (maxSize <= 0 || count <= 0)
        return AtlasFit::Fits;
    const int64_t margins = 2 * int64_t(shape.Spacing.Margin);
    if (RowsPerSheet(shape, maxSize) < 1 || margins + shape.CellSpan(shape.CellWidth()) > maxSize)
        return AtlasFit::CellTooLarge;
    // The row is measured with no more cells than there are frames, so 3 frames with NoInRow 10
    // are judged as a row of 3.
    if (SheetSizeFor(shape, std::min(count, std::max(shape.NoInRow, 1))).Width > maxSize)
        return AtlasFit::RowTooWide;
    return AtlasFit::Fits;
}

// Tries each row length in turn on its own copy of shape. With 6 cells of 10 x 10, no spacing and
// a roomy limit, 2 per row gives 20 x 30 and 3 gives 30 x 20; ratio and area tie, and the strict
// comparison keeps the earlier 2.
int32_t SquarestPerRow(SheetShape shape, int32_t count, int32_t limit)
{
    int32_t best = 1;
    // Fitting within the limit both ways first, then the ratio of the sides,
    // then the fewest empty cells.
    std::tuple<bool, long double, int64_t> bestKey{true, 0, 0};
    for (int32_t n = 1; n <= count; ++n) {
        shape.NoInRow = n;
        const SheetSize s = SheetSizeFor(shape, count);
        // A single column is exempt, so there is an answer even when it is too wide.
        if (n > 1 && s.Width > limit)
            break;
        const int64_t longer = std::max(s.Width, s.Height), shorter = std::max<int64_t>(std::min(s.Width, s.Height), 1);
        const std::tuple<bool, long double, int64_t> key{s.Height > limit, (long double)longer / shorter,
                                                         s.Width * s.Height};
        // The first candidate replaces the starting key outright, whose ratio of 0 would otherwise
        // beat a sheet taller than the limit.
        if (n == 1 || key < bestKey) {
            best = n;
            bestKey = key;
        }
    }
    return best;
}

std::vector<FrameSpan> SplitAtlas(const SheetShape& shape, int32_t count, int32_t maxSize)
{
    const SheetSize whole = SheetSizeFor(shape, count);
    // No frames still give one span, {0, 0}, so a plan has at least one sheet.
    if (maxSize <= 0 || count <= 0 || (whole.Width <= maxSize && whole.Height <= maxSize))
        return {{0, std::max(count, 0)}};
    const std::string limit = std::to_string(maxSize);
    switch (CheckAtlasFit(shape, count, maxSize)) {
    case AtlasFit::CellTooLarge: {
        const SheetSize cell = SheetSizeFor(shape, 1);
        throw Error("A cell with its margin is " + std::to_string(cell.Width) + " x " + std::to_string(cell.Height) +
                    " pixels, larger than sheets of at most " + limit + " pixels a side");
    }
    case AtlasFit::RowTooWide:
        throw Error("A row of " + std::to_string(shape.NoInRow) + " frames is " + std::to_string(whole.Width) +
                    " pixels wide, wider than sheets of at most " + limit + " pixels a side");
    case AtlasFit::Fits:
        break;
    }
    // The fit check has passed, so there is at least one row and the loop below moves on. Capping
    // the rows keeps the product within 64 bits. With 8 rows of 5, 90 frames split into [0, 40),
    // [40, 80) and [80, 90).
    const int64_t perSheet = std::min<int64_t>(RowsPerSheet(shape, maxSize), INT32_MAX) * std::max(shape.NoInRow, 1);
    std::vector<FrameSpan> spans;
    for (int64_t first = 0; first < count; first += perSheet)
        spans.push_back({int32_t(first), int32_t(std::min<int64_t>(first + perSheet, count))});
    return spans;
}

SheetPlan PlanGrid(const SheetShape& shape, const FrameSource& frames, int32_t maxSize)
{
    SheetPlan plan;
    plan.Shape = shape;
    const int32_t count = frames.Count();
    plan.Frames.resize(size_t(std::max(count, 0)));
    for (const FrameSpan& span : SplitAtlas(shape, count, maxSize)) {
        PlannedSheet& sheet = plan.Sheets.emplace_back();
        sheet.Size = SheetSizeFor(shape, span.End - span.First);
        sheet.Frames.reserve(size_t(span.End - span.First));
        for (int32_t i = span.First; i < span.End; ++i) {
            // Cells start again at 0 on each sheet, while plan.Frames stays indexed by the frame's
            // number among all.
            const int32_t cell = i - span.First;
            const BmpSize size = frames.Size(i);
            const FramePlacement p = PlaceFrame(shape, cell, size.Width, size.Height);
            plan.Frames[size_t(i)] = {int32_t(plan.Sheets.size() - 1), p.Cell, p.Source, GridCell(shape, cell)};
            sheet.Frames.push_back(i);
        }
    }
    return plan;
}

SheetPlan PlanTrimmedGrid(const SheetShape& shape, FrameSource& frames, const FrameLooks& looks, int32_t maxSize)
{
    const int32_t count = frames.Count();
    SheetPlan plan;
    plan.Shape = shape;
    plan.Frames.resize(size_t(std::max(count, 0)));
    const int32_t scale = shape.Spacing.Scale;
    for (const FrameSpan& span : SplitAtlas(shape, count, maxSize)) {
        const int32_t sheetIndex = int32_t(plan.Sheets.size());
        PlannedSheet& sheet = plan.Sheets.emplace_back();
        // Repeats are sought within one span, so a shared cell is always on the same sheet. The
        // spans were fixed before this, so cells saved here do not draw frames over from the next
        // sheet.
        const std::vector<int32_t> first = RepeatsWithin(frames, looks, span.First, span.End);
        for (int32_t i = span.First; i < span.End; ++i) {
            const Rect& source = looks.Sources[size_t(i)];
            PlannedFrame& p = plan.Frames[size_t(i)];
            const int32_t repeated = first[size_t(i - span.First)];
            if (repeated != i) {
                // The earlier frame's entry is already filled in, so its sheet, cell and slot can
                // be copied. Source stays this frame's own, since the same pixels may lie
                // elsewhere in it.
                p = plan.Frames[size_t(repeated)];
                p.Source = source;
                continue;
            }
            // The next cell is the count of frames placed so far, not i - span.First: if frame 2
            // repeats frame 0, frames 0, 1 and 3 take cells 0, 1 and 2.
            const Rect slot = GridCell(shape, int32_t(sheet.Frames.size()));
            p = {sheetIndex, RectWH(slot.Left, slot.Top, int64_t(source.width()) * scale,
                                    int64_t(source.height()) * scale),
                 source, slot};
            sheet.Frames.push_back(i);
        }
        // Only now is the number of cells used known; repeats do not count towards the size.
        sheet.Size = SheetSizeFor(shape, int64_t(sheet.Frames.size()));
    }
    return plan;
}

} // namespace mozek
