#pragma once
// Frame data in any shape, made by a Mustache template that the user writes:
// the template is filled once for each sheet, from that sheet and its frames.
#include "exporters/FrameData.h"

#include <span>
#include <string>

namespace mozek {

// Throws "FROM:LINE: the library's message" for a template that does not parse.
void CheckFrameTemplate(const std::string& text, const std::string& from);

// Writes sheet i's data file from options.Template (a split atlas has no file
// naming the sheets; each sheet's lists them). What a template can name:
//   app, version, image, format, width, height, scale, interval,
//   sheet (its position), sheets (count), split, related (the other sheets'
//   data files: name), has_animations, animations (name, from, to, frames),
//   frames (name, key, x, y, w, h, trimmed, trim_x, trim_y, source_w,
//   source_h, pivot (x, y; only with a pivot), duration).
// Every list's items have index, first and last; every text has _json and
// _xml forms (name_json, key_xml, ...) to go between quotes in those files.
void WriteAtlasTemplate(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                        std::span<const std::string> sheetDataNames, AtlasOut& out);

} // namespace mozek
