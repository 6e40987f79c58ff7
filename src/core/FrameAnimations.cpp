/*
 * Groups consecutive frames into named runs: neighbours whose names share a stem, once trailing
 * digits and one separator are dropped, belong together, whatever the digits' values.
 */
#include "FrameAnimations.h"

#include <set>

namespace mozek {

// "walk_01" gives "walk"; a name without trailing digits, or with nothing but a separator before
// them ("007", "_1"), has no stem.
std::optional<std::string_view> NameStem(std::string_view name)
{
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9')
        --end;
    if (end == name.size())
        return std::nullopt;
    if (end > 0 && (name[end - 1] == '_' || name[end - 1] == '-' || name[end - 1] == '.'))
        --end;
    if (end == 0)
        return std::nullopt;
    return name.substr(0, end);
}

std::vector<FrameRun> FrameRuns(std::span<const std::string> names)
{
    std::vector<FrameRun> runs;
    std::set<std::string> used;
    std::optional<std::string_view> current;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::optional<std::string_view> stem = NameStem(names[i]);
        if (stem && stem == current) {
            runs.back().To = int32_t(i);
        } else if (stem) {
            std::string name(*stem);
            for (int n = 2; !used.insert(name).second; ++n)
                name = std::string(*stem) + "~" + std::to_string(n);
            runs.push_back({std::move(name), int32_t(i), int32_t(i)});
        }
        // A frame without a stem ends the run, so walk_1, logo, walk_2 give "walk" and "walk~2".
        current = stem;
    }
    return runs;
}

} // namespace mozek
