#pragma once
// What the formats that name animations rather than frames share: names made
// valid text, and every frame in an animation.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mozek {

// Bytes that are not UTF-8 become U+FFFD, as the JSON writer mends them.
std::string ValidUtf8(const std::string& text);
// Whether text is UTF-8 as ValidUtf8 takes it, so that it needs no mending:
// no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Frames From to To (both included) make the animation Name; Run when they are
// a run of numbered names (FrameRuns), else it is one frame under its own name.
struct FrameGroup {
    std::string Name;
    int32_t From = 0, To = 0;
    bool Run = false;
    bool operator==(const FrameGroup&) const = default;
};

// The runs FrameRuns finds among names (none without runs), and every frame
// outside them as an animation of its own, named by its name made unique among
// all the animations' names: the runs keep theirs. In frame order.
std::vector<FrameGroup> FrameGroups(std::span<const std::string> names, bool runs);

} // namespace mozek
