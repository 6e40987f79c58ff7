#include "sheet/PackPlanner.h"
#include "sheet/MaxRects.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <tuple>

namespace mozek {

namespace {

class Packer {
public:
    Packer(const SheetShape& shape, const FrameLooks& looks, int32_t maxSize)
        : shape_(shape), looks_(looks),
          // Padding lies between parts, not after the last: each part takes
          // its padding on the right and below, and the room gains it back.
          room_(int32_t(std::max<int64_t>(int64_t(maxSize) - 2 * int64_t(shape.Spacing.Margin) +
                                              shape.Spacing.Padding, 1)))
    {
    }

    // The parts of frames [first, end) to place: those that repeat none
    // before them, going by their digests alone.
    std::vector<PackItem> Items(int32_t first, int32_t end, const std::vector<int32_t>* repeats) const
    {
        std::vector<PackItem> items;
        std::map<std::tuple<int64_t, int64_t, uint64_t>, bool> seen;
        for (int32_t i = first; i < end; ++i) {
            const Rect& r = looks_.Sources[size_t(i)];
            if (repeats ? (*repeats)[size_t(i - first)] != i
                        : !looks_.Digests.empty() && !seen.emplace(std::tuple{r.width(), r.height(), looks_.Digests[size_t(i)]}, true)
                                            .second)
                continue;
            items.push_back(Item(r));
        }
        return items;
    }

    bool Fits(int32_t first, int32_t end)
    {
        std::vector<PackItem> items = Items(first, end, nullptr);
        PackResult packed = PackRects(items, room_, room_);
        if (packed.Bins.size() > 1)
            return false;
        // Kept: the frames' own repeats are almost always the digests' ones,
        // and then the sheet is this packing.
        fitted_ = {std::move(items), std::move(packed)};
        return true;
    }

    // The packing of items on one sheet: the one Fits found when they are its items.
    PackResult Pack(const std::vector<PackItem>& items) const
    {
        if (fitted_ && fitted_->first == items)
            return fitted_->second;
        return PackRects(items, room_, room_);
    }

    int32_t Room() const { return room_; }

private:
    PackItem Item(const Rect& r) const
    {
        const int64_t pad = shape_.Spacing.Padding;
        return {int32_t(std::min<int64_t>(PackedSpan(shape_, r.width()) + pad, INT32_MAX)),
                int32_t(std::min<int64_t>(PackedSpan(shape_, r.height()) + pad, INT32_MAX))};
    }

    const SheetShape& shape_;
    const FrameLooks& looks_;
    int32_t room_;
    std::optional<std::pair<std::vector<PackItem>, PackResult>> fitted_;
};

} // namespace

int64_t PackedSpan(const SheetShape& shape, int64_t size)
{
    return size * shape.Spacing.Scale + 2 * int64_t(shape.Spacing.Extrude);
}

SheetPlan PlanPacked(const SheetShape& shape, FrameSource& frames, const FrameLooks& looks, int32_t maxSize)
{
    const SheetSpacing& s = shape.Spacing;
    const int32_t count = frames.Count();
    Packer packer(shape, looks, maxSize);
    SheetPlan plan;
    plan.Shape = shape;
    plan.Frames.resize(size_t(std::max(count, 0)));
    for (int32_t first = 0; first < count;) {
        // The longest run from first that one sheet holds; one frame always fits.
        int32_t end = count;
        if (!packer.Fits(first, count)) {
            int32_t fits = first + 1, fails = count;
            while (fails - fits > 1) {
                const int32_t mid = fits + (fails - fits) / 2;
                (packer.Fits(first, mid) ? fits : fails) = mid;
            }
            end = fits;
        }
        std::vector<int32_t> repeated;
        PackResult packed;
        while (true) {
            repeated = RepeatsWithin(frames, looks, first, end);
            packed = packer.Pack(packer.Items(first, end, &repeated));
            if (packed.Bins.size() <= 1 || end - first == 1)
                break;
            // The pixels repeat less than their digests promised: a shorter run.
            end = first + (end - first) / 2;
        }
        const int32_t sheetIndex = int32_t(plan.Sheets.size());
        PlannedSheet& sheet = plan.Sheets.emplace_back();
        const int64_t scale = s.Scale;
        const int64_t inset = int64_t(s.Margin) + s.Extrude;
        size_t item = 0;
        for (int32_t i = first; i < end; ++i) {
            const Rect& source = looks.Sources[size_t(i)];
            PlannedFrame& p = plan.Frames[size_t(i)];
            const int32_t r = repeated[size_t(i - first)];
            if (r != i) {
                p = plan.Frames[size_t(r)];
                p.Source = source;
                continue;
            }
            const PackResult::Place& at = packed.Places[item++];
            const Rect cell = RectWH(inset + at.X, inset + at.Y, source.width() * scale, source.height() * scale);
            p = {sheetIndex, cell, source, cell};
            sheet.Frames.push_back(i);
        }
        const PackResult::Bin bin = packed.Bins.empty() ? PackResult::Bin{} : packed.Bins.front();
        sheet.Size = {std::max<int64_t>(int64_t(bin.Width) - s.Padding + 2 * int64_t(s.Margin), 1),
                      std::max<int64_t>(int64_t(bin.Height) - s.Padding + 2 * int64_t(s.Margin), 1)};
        first = end;
    }
    return plan;
}

} // namespace mozek
