/*
 * Picks the writer that turns sheets into frame data text, and maps between format names, file
 * extensions and shapes. One static table drives it: each row ties a shape to its name, caption,
 * extension and writer function, and the lookups search those rows. Writing goes through
 * WriteFrameData, which the in-memory variant also calls, so both give the same text. A template
 * in the options bypasses the table.
 */
#include "exporters/Exporters.h"
#include "Error.h"
#include "exporters/CssFrameData.h"
#include "exporters/GodotFrameData.h"
#include "exporters/JsonFrameData.h"
#include "exporters/SpineFrameData.h"
#include "exporters/StarlingFrameData.h"
#include "exporters/TemplateFrameData.h"
#include "platform/Paths.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace mozek {

std::span<const FrameDataFormat> FrameDataFormats()
{
    // Row order matters: a search by extension takes the first match, so ".tres" gives Godot and
    // not Godot3. Extensions must be lower case, because paths are lowered before they are
    // compared. The array is static, so the returned span stays valid after the call.
    static const std::array<FrameDataFormat, 7> formats = {{
        {FrameDataShape::Hash, "hash", "Hash (Phaser, PixiJS)", ".json", WriteAtlasJson},
        {FrameDataShape::Array, "array", "Array (Phaser)", ".json", WriteAtlasJson},
        {FrameDataShape::Godot, "godot", "Godot 4 SpriteFrames", ".tres", WriteGodotFrames, SplitData::AllOnly},
        {FrameDataShape::Godot3, "godot3", "Godot 3 SpriteFrames", ".tres", WriteGodotFrames, SplitData::AllOnly},
        {FrameDataShape::Spine, "spine", "Spine / libGDX atlas", ".atlas", WriteSpineAtlas, SplitData::AllOnly},
        {FrameDataShape::Starling, "starling", "Starling XML (Sparrow, Phaser)", ".xml", WriteStarlingXml,
         SplitData::SheetsOnly},
        {FrameDataShape::Css, "css", "CSS sprites (web pages)", ".css", WriteAtlasCss},
    }};
    return formats;
}

// The search result is dereferenced unchecked, so every shape passed in needs a row in the table.
const FrameDataFormat& FrameDataFormatOf(FrameDataShape shape)
{
    const auto formats = FrameDataFormats();
    return *std::ranges::find(formats, shape, &FrameDataFormat::Shape);
}

AtlasText FrameDataText(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                        std::span<const std::string> sheetDataNames)
{
    AtlasTextOut out(sheets.size());
    WriteFrameData(sheets, options, sheetDataNames, out);
    return out.Text();
}

std::string FrameDataPath(const std::string& sheetPath, FrameDataShape shape)
{
    return ChangeFileExt(sheetPath, FrameDataFormatOf(shape).Extension);
}

void WriteFrameData(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                    std::span<const std::string> sheetDataNames, AtlasOut& out)
{
    // A non-empty template wins over options.Shape, which is then not looked at here.
    if (!options.Template.empty())
        WriteAtlasTemplate(sheets, options, sheetDataNames, out);
    else
        FrameDataFormatOf(options.Shape).Write(sheets, options, sheetDataNames, out);
}

bool IsPagePath(const std::string& path)
{
    std::string ext = ExtractFileExt(path);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which bytes above 0x7F can be as plain char.
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".html" || ext == ".htm";
}

std::optional<FrameDataShape> FrameDataShapeOfPath(const std::string& path)
{
    std::string ext = ExtractFileExt(path);
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Both JSON shapes end in .json: the hash is the one engines load most.
    if (ext == ".json")
        return FrameDataShape::Hash;
    // Pages are tested apart because the CSS row lists only ".css".
    if (IsPagePath(path))
        return FrameDataShape::Css;
    const auto formats = FrameDataFormats();
    const auto found = std::ranges::find(formats, ext, [](const FrameDataFormat& f) { return std::string(f.Extension); });
    if (found == formats.end())
        return std::nullopt;
    return found->Shape;
}

std::string FrameDataFormatList()
{
    std::string list;
    for (const FrameDataFormat& format : FrameDataFormats()) {
        std::string name = format.Name;
        // At least two spaces follow each name: "hash" is padded to 10, and "starling" (8 + 2)
        // just fills it.
        name.resize(std::max<size_t>(name.size() + 2, 10), ' ');
        std::string caption = format.Caption;
        caption.resize(std::max<size_t>(caption.size() + 2, 32), ' ');
        list += name + caption + format.Extension + "\n";
    }
    return list;
}

// The match is exact and case-sensitive. An unknown name throws, listing the table's names as
// "hash, array, ... starling or css".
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
