/*
 * Builds the key of every frame in an atlas while storing only those that differ from the frame's
 * own name. KeysOf lays the sheets' frames end to end under one running index, mends the names,
 * finds the animations among them and then separates duplicates. Lookups try the changed keys
 * first and fall back to the name in the sheets.
 */
#include "exporters/FrameKeys.h"

#include <algorithm>
#include <string_view>

namespace mozek {

const std::string& AtlasKeys::NameOf(size_t index) const
{
    // The last sheet starting at or before index owns it. With starts 0, 3, 3 index 3 falls to the
    // third sheet, which passes over the empty second one. The index must be below size().
    const size_t s = size_t(std::upper_bound(firsts_.begin(), firsts_.end(), index) - firsts_.begin()) - 1;
    return sheets_[s].Frames[index - firsts_[s]].Name;
}

const std::string& AtlasKeys::operator[](size_t index) const
{
    if (!changed_.empty())
        if (const auto it = changed_.find(index); it != changed_.end())
            return it->second;
    return NameOf(index);
}

AtlasKeys KeysOf(std::span<const FrameDataSheet> sheets, bool animations)
{
    AtlasKeys keys;
    keys.sheets_ = sheets;
    for (const FrameDataSheet& sheet : sheets) {
        keys.firsts_.push_back(keys.count_);
        keys.count_ += sheet.Frames.size();
    }
    // The mended names, as views of the names or of their mended copies.
    std::vector<std::string_view> mended(keys.count_);
    for (size_t i = 0; i < keys.count_; ++i) {
        const std::string& name = keys.NameOf(i);
        // A view may point into changed_ because an unordered_map does not move its elements when
        // it grows.
        if (IsValidUtf8(name))
            mended[i] = name;
        else
            mended[i] = keys.changed_.emplace(i, ValidUtf8(name)).first->second;
    }
    if (animations)
        keys.Runs = FrameRuns(mended);

    // Names given more than once are told apart in frame order; sorting finds
    // whether there are any without a set of every name.
    std::vector<int32_t> order(keys.count_);
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int32_t(i);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return mended[size_t(a)] < mended[size_t(b)]; });
    const bool repeated = std::adjacent_find(order.begin(), order.end(), [&](int32_t a, int32_t b) {
                              return mended[size_t(a)] == mended[size_t(b)];
                          }) != order.end();
    // Frees the index list before the set of names below is built.
    order = {};
    if (repeated) {
        UniqueNames used;
        // The new keys go to a map of their own, since mended still has views into changed_ until
        // the last name is taken. Comparing with the raw name keeps the merely mended keys too.
        std::unordered_map<size_t, std::string> changed;
        for (size_t i = 0; i < keys.count_; ++i) {
            std::string key = used.Take(std::string(mended[i]));
            if (key != keys.NameOf(i))
                changed.emplace(i, std::move(key));
        }
        keys.changed_ = std::move(changed);
    }
    return keys;
}

} // namespace mozek
