/*
 * Writes all the sheets as one atlas text in the libGDX and Spine form. The sheets' paths are
 * checked first, then every frame's name is cleaned and the names are grouped over all the sheets
 * at once, and last the pages are put out region by region. The writing walks the groups alongside
 * a frame index that runs on from sheet to sheet, so names must be gathered in the same order as
 * regions are written.
 */
#include "exporters/SpineFrameData.h"
#include "Error.h"
#include "exporters/FrameNames.h"
#include "exporters/JsonFrameData.h"

#include <algorithm>

namespace mozek {

namespace {

bool Unheld(char c)
{
    // Without the cast, a signed char would make the bytes of a UTF-8 sequence negative, and they
    // would all count as control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ':';
}

std::string Numbers(std::initializer_list<int64_t> values)
{
    std::string s;
    for (const int64_t v : values)
        s += (s.empty() ? "" : ", ") + std::to_string(v);
    return s;
}

} // namespace

std::string AtlasLineName(const std::string& name)
{
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return "_";
    std::string s = name.substr(first, name.find_last_not_of(' ') + 1 - first);
    for (char& c : s)
        if (Unheld(c))
            c = '_';
    return s;
}

void WriteSpineAtlas(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                     std::span<const std::string>, AtlasOut& out)
{
    TextOut& text = sheets.size() > 1 ? out.MultiAtlas() : out.Sheet(0);
    // Every path is checked before the first Put, so a refusal comes before any page text.
    for (const FrameDataSheet& sheet : sheets) {
        const std::string& image = sheet.Image;
        if (image.empty() || image.front() == ' ' || image.back() == ' ' ||
            std::any_of(image.begin(), image.end(), Unheld))
            throw Error("An .atlas cannot name the sheet " + image +
                        ": its path from the atlas holds a colon, a control character or spaces at an end");
    }

    std::vector<std::string> names;
    for (const FrameDataSheet& sheet : sheets)
        for (const FrameDataSheet::Frame& frame : sheet.Frames)
            names.push_back(AtlasLineName(ValidUtf8(frame.Name)));
    const std::vector<FrameGroup> groups = FrameGroups(names, options.Animations);
    names = {};

    auto group = groups.begin();
    int32_t index = 0;
    for (size_t s = 0; s < sheets.size(); ++s) {
        const FrameDataSheet& sheet = sheets[s];
        text.Put((s == 0 ? "" : "\n") + sheet.Image + "\nsize: " +
                 Numbers({sheet.Written.Width, sheet.Written.Height}) + "\nformat: " +
                 (sheet.Written.Alpha ? "RGBA8888" : "RGB888") + "\nfilter: Nearest, Nearest\nrepeat: none\n");
        for (int32_t i = 0; i < int32_t(sheet.Frames.size()); ++i, ++index) {
            // Groups follow the frames' order and To is a group's last index, so group only moves
            // forward and is not reset for a new sheet.
            while (group->To < index)
                ++group;
            const FrameDataSheet::Frame& frame = sheet.Frames[size_t(i)];
            const Rect r = FrameRectOnSheet(sheet, i);
            const int64_t w = std::max<int64_t>(r.width(), 0), h = std::max<int64_t>(r.height(), 0);
            std::string region = group->Name + "\n  bounds: " + Numbers({r.Left, r.Top, w, h}) + "\n";
            if (frame.Source != Rect{0, 0, frame.Size.Width, frame.Size.Height}) {
                const int64_t scale = sheet.Scale, ow = frame.Size.Width * scale, oh = frame.Size.Height * scale;
                // The bottom offset is what is left under the part: at scale 2, a frame 32 high
                // with Top 4 and a part 40 sheet pixels high gives 64 - 8 - 40 = 16.
                region += "  offsets: " + Numbers({frame.Source.Left * scale, oh - frame.Source.Top * scale - h, ow, oh}) +
                          "\n";
            }
            if (group->Run)
                region += "  index: " + std::to_string(index - group->From) + "\n";
            text.Put(region);
        }
    }
}

} // namespace mozek
