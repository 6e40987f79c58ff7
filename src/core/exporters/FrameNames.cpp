/*
 * Mends frame names into valid UTF-8 and sorts the frames into animations. The validity check
 * spares good names the trip through the JSON library that replaces bad bytes. FrameGroups walks
 * the runs and the frames side by side, so every frame lands in exactly one group.
 */
#include "exporters/FrameNames.h"
#include "exporters/FrameAnimations.h"

#include <nlohmann/json.hpp>

namespace mozek {

bool IsValidUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80)
            continue;
        int more;
        // The bounds for the next continuation byte; only the first one after the lead byte can be
        // narrower. After E0 it must be A0 or more, so E0 80 80 is refused as overlong, and after
        // ED at most 9F, which keeps surrogates out.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        for (int i = 0; i < more; ++i, ++p) {
            if (p == end || *p < low || *p > high)
                return false;
            low = 0x80, high = 0xBF;
        }
    }
    return true;
}

std::string ValidUtf8(const std::string& text)
{
    if (IsValidUtf8(text))
        return text;
    // Writing the string as JSON puts in the replacement characters, and parsing it again takes
    // off the quotes and escapes.
    const nlohmann::json quoted = text;
    return nlohmann::json::parse(quoted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        .get<std::string>();
}

std::vector<FrameGroup> FrameGroups(std::span<const std::string> names, bool runs)
{
    const std::vector<FrameRun> found = runs ? FrameRuns(names) : std::vector<FrameRun>{};
    // The runs' names are taken first: for walk, walk_0, walk_1 the run stays "walk" and the
    // single frame before it becomes "walk~2".
    UniqueNames used;
    for (const FrameRun& run : found)
        used.Take(run.Name);
    std::vector<FrameGroup> groups;
    auto run = found.begin();
    for (int32_t i = 0; i < int32_t(names.size()); ++i) {
        if (run != found.end() && run->From == i) {
            groups.push_back({run->Name, run->From, run->To, true});
            // Jumps to the run's last frame; the loop's own step then moves past it.
            i = run->To;
            ++run;
        } else {
            groups.push_back({used.Take(names[size_t(i)]), i, i, false});
        }
    }
    return groups;
}

} // namespace mozek
