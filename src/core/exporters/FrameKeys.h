#pragma once
// The names by which an atlas's formats key its frames, shared by the JSON
// shapes and the formats that key frames as they do.
#include "exporters/FrameAnimations.h"
#include "exporters/FrameData.h"
#include "exporters/FrameNames.h"

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace mozek {

// Every frame's key across all the sheets, in sheet order: its name mended,
// with "~2", "~3", ... for one that came before. Only the keys that differ
// from their frame's name are held: most names are valid and unique, and an
// atlas of a quarter of a million frames then keeps no second copy of them.
// The sheets must outlive the keys.
class AtlasKeys {
public:
    size_t size() const { return count_; }
    const std::string& operator[](size_t index) const;

    // The animations of the mended names (none unless asked for).
    std::vector<FrameRun> Runs;

private:
    friend AtlasKeys KeysOf(std::span<const FrameDataSheet> sheets, bool animations);
    const std::string& NameOf(size_t index) const;

    std::span<const FrameDataSheet> sheets_;
    // The index of each sheet's first frame.
    std::vector<size_t> firsts_;
    size_t count_ = 0;
    std::unordered_map<size_t, std::string> changed_;
};

AtlasKeys KeysOf(std::span<const FrameDataSheet> sheets, bool animations);

} // namespace mozek
