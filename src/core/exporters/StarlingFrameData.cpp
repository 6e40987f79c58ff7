/*
 * Writes a Sparrow/Starling XML text for each sheet, with its frames as SubTexture elements in
 * sheet order. The keys are made once for all the sheets, in one row, and first marks where the
 * current sheet's keys begin. Sheet paths and keys go through the escaping helper, while numbers
 * are formatted straight into attributes.
 */
#include "exporters/StarlingFrameData.h"
#include "exporters/FrameKeys.h"
#include "exporters/JsonFrameData.h"

#include <algorithm>
#include <charconv>

namespace mozek {

std::string XmlAttribute(std::string_view text)
{
    std::string q;
    for (const char c : text) {
        switch (c) {
        case '&': q += "&amp;"; break;
        case '<': q += "&lt;"; break;
        case '>': q += "&gt;"; break;
        case '"': q += "&quot;"; break;
        case '\t': q += "&#9;"; break;
        case '\n': q += "&#10;"; break;
        case '\r': q += "&#13;"; break;
        default:
            // Compared as unsigned, bytes of 0x80 and up pass through unchanged, so UTF-8
            // sequences stay whole.
            if (static_cast<unsigned char>(c) < 0x20)
                q += "\xEF\xBF\xBD";
            else
                q += c;
        }
    }
    return q;
}

namespace {

std::string Attribute(const char* name, int64_t value)
{
    return std::string(" ") + name + "=\"" + std::to_string(value) + "\"";
}

std::string Attribute(const char* name, double value)
{
    // to_chars writes the shortest text that reads back as the same double, with a point whatever
    // the locale; that takes at most 24 characters, so 32 are enough.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(" ") + name + "=\"" + std::string(text, end) + "\"";
}

} // namespace

void WriteStarlingXml(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                      std::span<const std::string>, AtlasOut& out)
{
    const AtlasKeys keys = KeysOf(sheets, false);
    size_t first = 0;
    for (size_t s = 0; s < sheets.size(); ++s) {
        const FrameDataSheet& sheet = sheets[s];
        TextOut& text = out.Sheet(s);
        text.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TextureAtlas imagePath=\"" +
                 XmlAttribute(sheet.Image) + "\">\n");
        for (int32_t i = 0; i < int32_t(sheet.Frames.size()); ++i) {
            const FrameDataSheet::Frame& frame = sheet.Frames[size_t(i)];
            const Rect r = FrameRectOnSheet(sheet, i);
            const int64_t w = std::max<int64_t>(r.width(), 0), h = std::max<int64_t>(r.height(), 0);
            const int64_t scale = sheet.Scale;
            const bool trimmed = frame.Source != Rect{0, 0, frame.Size.Width, frame.Size.Height};
            // An untrimmed frame takes its size from the cell as written, a trimmed one from its
            // whole frame times the scale; the pivot below is measured on the same size.
            const int64_t fw = trimmed ? frame.Size.Width * scale : w, fh = trimmed ? frame.Size.Height * scale : h;
            std::string entry = "  <SubTexture name=\"" + XmlAttribute(keys[first + size_t(i)]) + "\"" +
                                Attribute("x", int64_t(r.Left)) + Attribute("y", int64_t(r.Top)) +
                                Attribute("width", w) + Attribute("height", h);
            // With Scale 2 and a part that starts 3 pixels in, frameX is -6.
            if (trimmed)
                entry += Attribute("frameX", -frame.Source.Left * scale) +
                         Attribute("frameY", -frame.Source.Top * scale) + Attribute("frameWidth", fw) +
                         Attribute("frameHeight", fh);
            if (options.Pivot)
                entry += Attribute("pivotX", options.Pivot->X * double(fw)) +
                         Attribute("pivotY", options.Pivot->Y * double(fh));
            text.Put(entry + "/>\n");
        }
        text.Put("</TextureAtlas>\n");
        // After a first sheet of 10 frames, frame 0 of the second takes keys[10].
        first += sheet.Frames.size();
    }
}

} // namespace mozek
