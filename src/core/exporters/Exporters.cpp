#include "exporters/Exporters.h"
#include "Error.h"
#include "exporters/GodotFrameData.h"
#include "exporters/JsonFrameData.h"
#include "exporters/SpineFrameData.h"
#include "exporters/StarlingFrameData.h"
#include "platform/Paths.h"

#include <algorithm>
#include <array>

namespace mozek {

std::span<const FrameDataFormat> FrameDataFormats()
{
    static const std::array<FrameDataFormat, 6> formats = {{
        {FrameDataShape::Hash, "hash", "Hash (Phaser, PixiJS)", ".json", WriteAtlasJson},
        {FrameDataShape::Array, "array", "Array (Phaser)", ".json", WriteAtlasJson},
        {FrameDataShape::Godot, "godot", "Godot 4 SpriteFrames", ".tres", WriteGodotFrames, SplitData::AllOnly},
        {FrameDataShape::Godot3, "godot3", "Godot 3 SpriteFrames", ".tres", WriteGodotFrames, SplitData::AllOnly},
        {FrameDataShape::Spine, "spine", "Spine / libGDX atlas", ".atlas", WriteSpineAtlas, SplitData::AllOnly},
        {FrameDataShape::Starling, "starling", "Starling XML (Sparrow, Phaser)", ".xml", WriteStarlingXml,
         SplitData::SheetsOnly},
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

std::string FrameDataPath(const std::string& sheetPath, FrameDataShape shape)
{
    return ChangeFileExt(sheetPath, FrameDataFormatOf(shape).Extension);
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
