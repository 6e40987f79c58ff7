/*
 * Turns a list of names into runs in a single pass: NameStem cuts off the trailing number,
 * neighbours with equal stems extend the open run, and a change of stem closes it. Closing either
 * drops the run or gives it its unique name. The stems are views into the caller's names, which
 * must stay alive during the call.
 */
#include "exporters/FrameAnimations.h"

namespace mozek {

std::string UniqueNames::Take(const std::string& given)
{
    if (taken_.insert(given).second)
        return given;
    // The counter stays between calls, so a third "a" starts at "a~3"; an "a~2" that was itself
    // given earlier is already in the set and makes the loop step on.
    int32_t& n = next_.try_emplace(given, 2).first->second;
    std::string name;
    do
        name = given + "~" + std::to_string(n++);
    while (!taken_.insert(name).second);
    return name;
}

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

std::vector<FrameRun> FrameRuns(std::span<const std::string_view> names)
{
    std::vector<FrameRun> runs;
    UniqueNames used;
    std::optional<std::string_view> current;
    // A numbered name alone (coin2 beside coin) is a frame, not an animation.
    auto close = [&] {
        // An empty Name marks the run still open, since a stem is never empty; closing again
        // without a new run therefore does nothing.
        if (!runs.empty() && runs.back().Name.empty()) {
            if (runs.back().From == runs.back().To)
                runs.pop_back();
            else
                runs.back().Name = used.Take(std::string(*NameStem(names[size_t(runs.back().From)])));
        }
    };
    for (size_t i = 0; i < names.size(); ++i) {
        const std::optional<std::string_view> stem = NameStem(names[i]);
        if (stem && stem == current) {
            runs.back().To = int32_t(i);
        } else {
            close();
            if (stem)
                runs.push_back({std::string(), int32_t(i), int32_t(i)});
        }
        current = stem;
    }
    close();
    return runs;
}

std::vector<FrameRun> FrameRuns(std::span<const std::string> names)
{
    const std::vector<std::string_view> views(names.begin(), names.end());
    return FrameRuns(views);
}

} // namespace mozek
