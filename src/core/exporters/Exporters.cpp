#include "exporters/Exporters.h"
#include "Error.h"
#include "exporters/JsonFrameData.h"

#include <algorithm>
#include <array>

namespace mozek {

std::span<const FrameDataFormat> FrameDataFormats()
{
    static const std::array<FrameDataFormat, 2> formats = {{
        {FrameDataShape::Hash, "hash", "Hash (Phaser, PixiJS)", ".json", WriteAtlasJson},
        {FrameDataShape::Array, "array", "Array (Phaser)", ".json", WriteAtlasJson},
    }};
    return formats;
}

const FrameDataFormat& FrameDataFormatOf(FrameDataShape shape)
{
    const auto formats = FrameDataFormats();
    return *std::ranges::find(formats, shape, &FrameDataFormat::Shape);
}

AtlasText FrameDataText(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                        std::span<const std::string> sheetDataNames)
{
    AtlasTextOut out(sheets.size());
    FrameDataFormatOf(options.Shape).Write(sheets, options, sheetDataNames, out);
    return out.Text();
}

FrameDataShape FrameDataShapeFrom(const std::string& name)
{
    const auto formats = FrameDataFormats();
    const auto found = std::ranges::find(formats, name, &FrameDataFormat::Name);
    if (found != formats.end())
        return found->Shape;
    std::string known;
    for (size_t i = 0; i < formats.size(); ++i)
        known += (i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ") + std::string(formats[i].Name);
    throw Error("the frame data is " + known + ", not " + name);
}

} // namespace mozek
