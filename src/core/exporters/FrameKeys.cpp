#include "exporters/FrameKeys.h"

#include <nlohmann/json.hpp>

namespace mozek {

std::string MendedUtf8(const std::string& text)
{
    const nlohmann::json quoted = text;
    return nlohmann::json::parse(quoted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        .get<std::string>();
}

AtlasKeys KeysOf(std::span<const FrameDataSheet> sheets, bool animations)
{
    AtlasKeys keys;
    std::vector<std::string> names;
    UniqueNames used;
    for (const FrameDataSheet& sheet : sheets)
        for (const FrameDataSheet::Frame& frame : sheet.Frames) {
            names.push_back(MendedUtf8(frame.Name));
            keys.Keys.push_back(used.Take(names.back()));
        }
    if (animations)
        keys.Runs = FrameRuns(names);
    return keys;
}

} // namespace mozek
