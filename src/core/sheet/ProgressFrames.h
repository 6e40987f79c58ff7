#pragma once
// The frames of another source, telling a callback which frame is read before
// it is: long writes show how far they are, and the callback may throw to stop
// one (a file set written through FileReplacement is then left as it was).
#include "sheet/FrameSource.h"

#include <functional>
#include <utility>

namespace mozek {

class ProgressFrames : public FrameSource {
public:
    ProgressFrames(FrameSource& all, std::function<void(int32_t index)> loading)
        : all_(all), loading_(std::move(loading))
    {
    }
    int32_t Count() const override { return all_.Count(); }
    BmpSize Size(int32_t index) const override { return all_.Size(index); }
    void Load(int32_t index) override
    {
        loading_(index);
        all_.Load(index);
    }
    const uint32_t* Row(int32_t y) override { return all_.Row(y); }
    const uint8_t* StoredBgrRow(int32_t y) override { return all_.StoredBgrRow(y); }
    std::span<const uint32_t> Palette() const override { return all_.Palette(); }
    const std::vector<ColourChunk>* ColourChunks() const override { return all_.ColourChunks(); }
    void Keep(std::span<const int32_t> indexes) override { all_.Keep(indexes); }

private:
    FrameSource& all_;
    std::function<void(int32_t index)> loading_;
};

} // namespace mozek
