#pragma once
// Frame data as CSS sprites: a stylesheet with one class per frame, and a page
// that shows every frame through it, so that the sheet can be seen working in
// a browser.
#include "exporters/FrameData.h"

#include <span>
#include <string>
#include <string_view>

namespace mozek {

// name as a CSS identifier, escaped as CSS.escape() escapes it.
std::string CssIdentifier(std::string_view name);

// The class of each frame is its key (as the JSON keys it) with every space,
// tab and line break made "_", since a class attribute splits at them; made
// unique again where that makes two alike.
//
// Each sheet's stylesheet gives every frame of it its rule: the sheet as its
// background at the frame's place, its size, and, for a frame cut by a trim or
// a crop, a margin that makes up the rest of its own frame, so that the part
// stands where it stood. Split, the file naming the sheets imports their
// stylesheets. With options.Page, that file is instead an HTML page showing
// every frame with its name under it, linking every stylesheet.
void WriteAtlasCss(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                   std::span<const std::string> sheetDataNames, AtlasOut& out);

} // namespace mozek
