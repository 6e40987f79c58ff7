#include "exporters/FrameKeys.h"

namespace mozek {

AtlasKeys KeysOf(std::span<const FrameDataSheet> sheets, bool animations)
{
    AtlasKeys keys;
    std::vector<std::string> names;
    UniqueNames used;
    for (const FrameDataSheet& sheet : sheets)
        for (const FrameDataSheet::Frame& frame : sheet.Frames) {
            names.push_back(ValidUtf8(frame.Name));
            keys.Keys.push_back(used.Take(names.back()));
        }
    if (animations)
        keys.Runs = FrameRuns(names);
    return keys;
}

} // namespace mozek
