#include "exporters/FrameNames.h"
#include "exporters/FrameAnimations.h"

#include <nlohmann/json.hpp>

namespace mozek {

std::string ValidUtf8(const std::string& text)
{
    const nlohmann::json quoted = text;
    return nlohmann::json::parse(quoted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        .get<std::string>();
}

std::vector<FrameGroup> FrameGroups(std::span<const std::string> names, bool runs)
{
    const std::vector<FrameRun> found = runs ? FrameRuns(names) : std::vector<FrameRun>{};
    UniqueNames used;
    for (const FrameRun& run : found)
        used.Take(run.Name);
    std::vector<FrameGroup> groups;
    auto run = found.begin();
    for (int32_t i = 0; i < int32_t(names.size()); ++i) {
        if (run != found.end() && run->From == i) {
            groups.push_back({run->Name, run->From, run->To, true});
            i = run->To;
            ++run;
        } else {
            groups.push_back({used.Take(names[size_t(i)]), i, i, false});
        }
    }
    return groups;
}

} // namespace mozek
