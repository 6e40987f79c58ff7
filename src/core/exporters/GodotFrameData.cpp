/*
 * Writes all the sheets and their frames as one Godot text resource, in either of two dialects.
 * The text goes out in order: a header with the resource count, the sheets' images, a texture
 * region for each frame, and last the animations, which refer to those regions by id. The ids come
 * from one running frame index over all the sheets, the same index the animation groups use, so
 * both must follow the same frame order.
 */
#include "exporters/GodotFrameData.h"
#include "exporters/FrameNames.h"
#include "exporters/JsonFrameData.h"

#include <charconv>
#include <cstdio>

namespace mozek {

std::string GodotString(std::string_view text)
{
    std::string q = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': q += "\\\""; break;
        case '\\': q += "\\\\"; break;
        case '\n': q += "\\n"; break;
        case '\t': q += "\\t"; break;
        case '\r': q += "\\r"; break;
        default:
            // The cast matters where char is signed: bytes from 0x80 up would be negative there,
            // pass the test and be escaped one by one, breaking the UTF-8.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04X", unsigned(static_cast<unsigned char>(c)));
                q += code;
            } else {
                q += c;
            }
        }
    }
    return q + "\"";
}

std::string GodotSpeed(int32_t interval)
{
    // 40 ms gives 25, written "25.0" below; 30 ms gives "33.333333333333336", the shortest text
    // that reads back as the same double.
    const double fps = interval > 0 ? 1000.0 / interval : 0.0;
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, fps).ptr;
    std::string s(text, end);
    // A float, as Godot writes one, never read back as a whole number.
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

namespace {

// The forms that differ between Godot 4's text and Godot 3's.
struct Dialect {
    bool Four;

    std::string ExtId(size_t sheet) const
    {
        // Godot 4 takes quoted text ids, Godot 3 whole numbers, counted from 1 here. Sheets and
        // frames are numbered apart, as external and sub-resources have separate ids.
        return Four ? "\"sheet_" + std::to_string(sheet) + "\"" : std::to_string(sheet + 1);
    }
    std::string SubId(size_t frame) const
    {
        return Four ? "\"frame_" + std::to_string(frame) + "\"" : std::to_string(frame + 1);
    }
    // A constructor call: Godot 4 writes Rect2(1, 2), Godot 3 Rect2( 1, 2 ).
    std::string Call(const char* name, const std::string& args) const
    {
        return std::string(name) + (Four ? "(" + args + ")" : "( " + args + " )");
    }
    std::string Rect(int64_t x, int64_t y, int64_t w, int64_t h) const
    {
        return Call("Rect2", std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " +
                                 std::to_string(h));
    }
};

} // namespace

void WriteGodotFrames(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                      std::span<const std::string>, AtlasOut& out)
{
    const Dialect d{options.Shape != FrameDataShape::Godot3};
    TextOut& text = sheets.size() > 1 ? out.MultiAtlas() : out.Sheet(0);

    // Names of all the sheets in one list, so that a run may cross from one sheet to the next:
    // walk_0 ending the first and walk_1 starting the second make one animation.
    std::vector<std::string> names;
    for (const FrameDataSheet& sheet : sheets)
        for (const FrameDataSheet::Frame& frame : sheet.Frames)
            names.push_back(ValidUtf8(frame.Name));
    const std::vector<FrameGroup> groups = FrameGroups(names, options.Animations);
    const size_t frames = names.size();
    // The groups hold their own copies of the names, so the list can be freed before the writing
    // starts.
    names = {};

    // The count takes in each sheet, each frame and the resource itself: 2 sheets with 10 frames
    // give 13.
    text.Put("[gd_resource type=\"SpriteFrames\" load_steps=" + std::to_string(sheets.size() + frames + 1) +
             (d.Four ? " format=3]\n\n" : " format=2]\n\n"));
    for (size_t s = 0; s < sheets.size(); ++s)
        text.Put(d.Four ? "[ext_resource type=\"Texture2D\" path=" + GodotString(sheets[s].Image) +
                              " id=" + d.ExtId(s) + "]\n"
                        : "[ext_resource path=" + GodotString(sheets[s].Image) + " type=\"Texture\" id=" +
                              d.ExtId(s) + "]\n");
    // Runs on across the sheets without a reset, so that it matches the positions in names and
    // with them each group's From and To.
    size_t index = 0;
    for (size_t s = 0; s < sheets.size(); ++s) {
        const FrameDataSheet& sheet = sheets[s];
        for (int32_t i = 0; i < int32_t(sheet.Frames.size()); ++i, ++index) {
            const FrameDataSheet::Frame& frame = sheet.Frames[size_t(i)];
            const Rect r = FrameRectOnSheet(sheet, i);
            // The cell's edges are clamped to the sheet one by one, so a cell wholly outside it
            // comes out with size 0, and an inverted one is brought up to 0 here.
            const int64_t w = std::max<int64_t>(r.width(), 0), h = std::max<int64_t>(r.height(), 0);
            std::string entry = "\n[sub_resource type=\"AtlasTexture\" id=" + d.SubId(index) + "]\natlas = " +
                                d.Call("ExtResource", d.ExtId(s)) + "\nregion = " + d.Rect(r.Left, r.Top, w, h) +
                                "\n";
            // Trimmed: the offset where the part lay, and what the trim took
            // off the frame's size, so that it stands where it stood.
            if (frame.Source != Rect{0, 0, frame.Size.Width, frame.Size.Height}) {
                // Margins are in sheet pixels, multiplied in 64 bits. A 64x64 frame at scale 2
                // whose 20x30 part lay at 10, 4 has a 40x60 region and the margin 20, 8, 88, 68:
                // 128 - 40 and 128 - 60 are what the trim took.
                const int64_t scale = sheet.Scale;
                entry += "margin = " + d.Rect(frame.Source.Left * scale, frame.Source.Top * scale,
                                              frame.Size.Width * scale - w, frame.Size.Height * scale - h) +
                         "\n";
            }
            text.Put(entry);
        }
    }

    // One speed serves all the animations, taken from the first sheet; FrameDataSheets gives every
    // sheet the same interval.
    const std::string speed = GodotSpeed(sheets.empty() ? 25 : sheets.front().Interval);
    const char* loop = options.Loop ? "true" : "false";
    text.Put(d.Four ? "\n[resource]\nanimations = [" : "\n[resource]\nanimations = [ ");
    for (size_t g = 0; g < groups.size(); ++g) {
        const FrameGroup& group = groups[g];
        text.Put(std::string(g == 0 ? "" : ", ") + "{\n\"frames\": [" + (d.Four ? "" : " "));
        for (int32_t i = group.From; i <= group.To; ++i) {
            // Godot 4 wraps each texture in a dictionary with a duration relative to the speed, so
            // 1.0 shows it for one interval; Godot 3 lists the bare textures.
            const std::string sub = d.Call("SubResource", d.SubId(size_t(i)));
            const char* comma = i == group.From ? "" : ", ";
            text.Put(d.Four ? comma + ("{\n\"duration\": 1.0,\n\"texture\": " + sub + "\n}") : comma + sub);
        }
        // The "&" makes the name a StringName, a literal that only Godot 4's form uses here.
        text.Put(std::string(d.Four ? "]" : " ]") + ",\n\"loop\": " + loop + ",\n\"name\": " +
                 (d.Four ? "&" : "") + GodotString(group.Name) + ",\n\"speed\": " + speed + "\n}");
    }
    text.Put(d.Four ? "]\n" : " ]\n");
}

} // namespace mozek
