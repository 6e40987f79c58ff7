#pragma once
// Frame data as Sparrow/Starling XML, which Starling, HaxeFlixel and Phaser's
// atlasXML read.
#include "exporters/FrameData.h"

#include <span>
#include <string>
#include <string_view>

namespace mozek {

// text as the value of an XML attribute in double quotes: '&', '<', '>' and
// '"' as entities, tab and line breaks as character references (kept, not
// read as spaces), other control characters, which XML 1.0 cannot hold, as
// U+FFFD.
std::string XmlAttribute(std::string_view text);

// One XML file for each sheet, beside it (split or not: the format names one
// image): the sheet by its path from the file's folder, each frame a
// SubTexture of its key, unique across all the sheets as the JSON's keys are,
// its rectangle and, trimmed, frameX and frameY (minus where the part lay on
// its own frame) and that frame's size; with a pivot, pivotX and pivotY in
// pixels of the frame.
void WriteStarlingXml(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                      std::span<const std::string> sheetDataNames, AtlasOut& out);

} // namespace mozek
