#pragma once
// Animations found in frame names: "walk_000", "walk_001", ... are frames of
// the animation "walk", as sprite tools and renderers number what they write.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mozek {

// The stem of a name that ends in a number: what comes before its last digits,
// less one "_", "-" or "." right before them. None for a name that does not
// end in a digit, nor for one that is nothing but the number.
std::optional<std::string_view> NameStem(std::string_view name);

// Names made unique as they are taken: one taken before gets "~2", "~3", ...,
// the first of those not taken yet.
class UniqueNames {
public:
    std::string Take(const std::string& given);

private:
    std::unordered_set<std::string> taken_;
    // The suffix to try next, only for names given more than once: most are
    // given once, and a counter for each would double the memory.
    std::unordered_map<std::string, int32_t> next_;
};

// Frames From to To (both included) make the animation Name.
struct FrameRun {
    std::string Name;
    int32_t From = 0, To = 0;
    bool operator==(const FrameRun&) const = default;
};

// Every longest run of consecutive names with one stem, in order, named by the
// stem; a stem that comes back is "stem~2", "stem~3", ..., so that every run
// keeps a name of its own. Names without a stem belong to none, and so does a
// numbered name alone: an animation has two frames or more.
std::vector<FrameRun> FrameRuns(std::span<const std::string_view> names);
std::vector<FrameRun> FrameRuns(std::span<const std::string> names);

} // namespace mozek
