/*
 * Fills a user's Mustache template once for each sheet and streams the result to that sheet's
 * output. The template is parsed once; for each sheet a root object is built with the plain fields
 * and with lists of bare markers, and a context around it answers the renderer's lookups. When a
 * lookup reaches a marker, the context makes that frame's or animation's fields and keeps them
 * while the item is on the renderer's stack. Markers are told apart by their addresses, so the
 * root and its lists must be complete before the context is made and stay unchanged while it
 * renders.
 */
#include "exporters/TemplateFrameData.h"
#include "Error.h"
#include "exporters/FrameKeys.h"
#include "exporters/JsonFrameData.h"

#include <kainjow/mustache.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace mozek {

namespace {

namespace mu = kainjow::mustache;
using Data = mu::data;

std::string JsonText(const std::string& text)
{
    // dump puts quotes around the text; they are cut off again, since the template writes its own.
    // The replace handler turns bytes that are not UTF-8 into U+FFFD, where the default one would
    // throw.
    const std::string quoted =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return quoted.substr(1, quoted.size() - 2);
}

// For an attribute or text of XML 1.0: what it cannot hold at all becomes U+FFFD.
std::string XmlText(const std::string& text)
{
    std::string xml;
    // The text is mended before it is escaped, so what goes into the XML is valid UTF-8. The
    // apostrophe is escaped too, as a template may put either kind of quote around the value.
    for (const char ch : ValidUtf8(text)) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '&': xml += "&amp;"; break;
        case '<': xml += "&lt;"; break;
        case '>': xml += "&gt;"; break;
        case '"': xml += "&quot;"; break;
        case '\'': xml += "&apos;"; break;
        case '\t': xml += "&#9;"; break;
        case '\n': xml += "&#10;"; break;
        case '\r': xml += "&#13;"; break;
        default: xml += c < 0x20 ? std::string("\xEF\xBF\xBD") : std::string(1, ch);
        }
    }
    return xml;
}

void SetText(Data& object, const std::string& name, const std::string& text)
{
    // Each text goes in under three names: as it is, and with the _json and _xml endings.
    object.set(name, text);
    object.set(name + "_json", JsonText(text));
    object.set(name + "_xml", XmlText(text));
}

void SetPlace(Data& object, size_t index, size_t count)
{
    // Numbers go in as text, since the library's data has no number type; first and last are
    // booleans, so a template can use them as sections, for instance to leave out the comma after
    // the last item. In a list of one, both are true.
    object.set("index", std::to_string(index));
    object.set("first", index == 0);
    object.set("last", index + 1 == count);
}

// A list of count markers: items that stand for frames or animations.
Data Markers(size_t count)
{
    Data list(Data::type::list);
    for (size_t i = 0; i < count; ++i)
        list.push_back(Data(true));
    return list;
}

// The part of an animation that lies on a sheet, by the atlas's frames.
struct Part {
    // Points into the Runs of the atlas's keys, which must outlive the part.
    const FrameRun* Run;
    // Both ends are included and count over all the sheets, not from the start of this one.
    size_t From, To;
};

// What a list of markers stands for: frames from the atlas's FirstFrame (on
// the sheet from FirstOnSheet), or the sheet's animation parts.
struct MarkerList {
    // For an animation part that starts at atlas frame 103, on a sheet whose first frame is 100,
    // FirstFrame is 103 and FirstOnSheet is 3. The first finds the key, the second the frame on
    // the sheet.
    size_t Count = 0;
    bool Animations = false;
    size_t FirstFrame = 0, FirstOnSheet = 0;
};

// The sheet's data as a context whose frames and animations are made when the
// template asks for them: a list item is a bare marker, and its fields are
// made then, for the items in reach alone. So a sheet of 262,144 frames costs
// the template a marker (48 bytes) for each frame and each animation's frame,
// not an object of twenty texts each.
class SheetContext : public mu::basic_context<std::string> {
public:
    // Everything but first is held by reference or pointer, so the caller's objects must outlive
    // the context.
    SheetContext(const Data& root, const FrameDataSheet& sheet, const FrameDataOptions& options,
                 const AtlasKeys& keys, const std::vector<Part>& parts, size_t first)
        : sheet_(sheet), options_(options), keys_(keys), parts_(parts), first_(first)
    {
        // The root lies at the bottom of the stack, so a name that no inner item has is looked up
        // there last.
        stack_.push_back(&root);
        Register(root.get("frames"), {sheet.Frames.size(), false, first, 0});
        Register(root.get("animations"), {parts.size(), true, 0, 0});
    }

    void push(const Data* data) override
    {
        // Fields made for items no longer in reach are dropped, with the lists they hold.
        for (auto it = fields_.begin(); it != fields_.end();) {
            // An item still on the stack keeps its fields, because the renderer may hold pointers
            // into them, such as an animation's list of frames while it goes through that list.
            if (std::ranges::find(stack_, it->first) != stack_.end()) {
                ++it;
                continue;
            }
            // The list's entry goes first, while its items' address can still be read. Left
            // behind, it would describe freed memory, which a later list could occupy.
            if (const Data* frames = it->second.count("frames") ? &it->second.at("frames") : nullptr)
                if (frames->is_non_empty_list())
                    lists_.erase(frames->list_value().data());
            it = fields_.erase(it);
        }
        stack_.push_back(data);
    }
    void pop() override { stack_.pop_back(); }

    // Looks a name up from the innermost item outwards. A dotted name such as pivot.x must be
    // found whole from one item; if a part of it is missing there, the search starts again at the
    // next item out. Inside an animation's frame, name is thus the frame's, while from comes from
    // the animation and version from the root.
    const Data* get(const std::string& name) const override
    {
        if (name == ".")
            return stack_.back();
        std::vector<std::string> parts;
        for (size_t from = 0;;) {
            const size_t dot = name.find('.', from);
            // Without a further dot, dot is npos and the length reaches past the end, so substr
            // takes the rest of the name.
            parts.push_back(name.substr(from, dot - from));
            if (dot == std::string::npos)
                break;
            from = dot + 1;
        }
        for (auto item = stack_.rbegin(); item != stack_.rend(); ++item) {
            const Data* found = *item;
            for (const std::string& part : parts)
                if (!(found = Field(found, part)))
                    break;
            if (found)
                return found;
        }
        return nullptr;
    }
    const Data* get_partial(const std::string&) const override { return nullptr; }

private:
    void Register(const Data* list, MarkerList what) const
    {
        // The address of the first item is the list's key. An empty list has none and needs no
        // entry, as there is no item to ask about.
        if (list && list->is_non_empty_list())
            lists_[list->list_value().data()] = what;
    }

    const Data* Field(const Data* item, const std::string& name) const
    {
        auto list = lists_.upper_bound(item);
        if (list != lists_.begin() && item < (--list)->first + list->second.Count) {
            std::map<std::string, Data>& fields = fields_[item];
            // Empty means not made yet: both makers set at least a name, so an item's fields are
            // made once for as long as they are kept.
            if (fields.empty()) {
                // A list's items lie side by side in memory, so the distance from the first one is
                // the item's position.
                const size_t place = size_t(item - list->first);
                if (list->second.Animations)
                    MakeAnimation(fields, place);
                else
                    MakeFrame(fields, list->second, place);
            }
            const auto it = fields.find(name);
            // Null sends the search on to the items further out.
            return it == fields.end() ? nullptr : &it->second;
        }
        // Anything that is not a marker, such as the root or a pivot, holds its own fields.
        return item->get(name);
    }

    // Copies the fields by this list of names, so a field newly set by one of the makers must be
    // added here too, or templates will not find it. Fields that were not set, such as pivot
    // without a pivot, are passed over.
    static void Keep(std::map<std::string, Data>& fields, const Data& made)
    {
        for (const char* field : {"name", "name_json", "name_xml", "key", "key_json", "key_xml", "index", "first",
                                  "last", "x", "y", "w", "h", "trimmed", "trim_x", "trim_y", "source_w", "source_h",
                                  "duration", "pivot", "from", "to"})
            if (const Data* value = made.get(field))
                fields.emplace(field, *value);
    }

    void MakeAnimation(std::map<std::string, Data>& fields, size_t place) const
    {
        const Part& part = parts_[place];
        Data a;
        SetText(a, "name", part.Run->Name);
        SetPlace(a, place, parts_.size());
        // Positions are given within this sheet's frames: a part from 103 to 107 on a sheet that
        // starts at 100 has from 3 and to 7, and five frames.
        a.set("from", std::to_string(part.From - first_));
        a.set("to", std::to_string(part.To - first_));
        Keep(fields, a);
        // The list is registered only once it lies in the map, since its items' final addresses
        // are what lookups go by.
        const Data& frames = fields.emplace("frames", Markers(part.To - part.From + 1)).first->second;
        Register(&frames, {part.To - part.From + 1, false, part.From, part.From - first_});
    }

    // A frame's fields, as the JSON writer gives them.
    void MakeFrame(std::map<std::string, Data>& fields, const MarkerList& list, size_t place) const
    {
        // Two counts are in use: this index is the frame's place on the sheet, while the key below
        // is found by its place in the whole atlas.
        const int32_t index = int32_t(list.FirstOnSheet + place);
        const FrameDataSheet::Frame& frame = sheet_.Frames[size_t(index)];
        const int64_t scale = sheet_.Scale;
        const Rect r = FrameRectOnSheet(sheet_, index);
        const int64_t w = std::max<int64_t>(r.width(), 0), h = std::max<int64_t>(r.height(), 0);
        const bool trimmed = frame.Source != Rect{0, 0, frame.Size.Width, frame.Size.Height};
        Data f;
        SetText(f, "name", frame.Name);
        SetText(f, "key", keys_[list.FirstFrame + place]);
        // index, first and last belong to the list being walked, so one frame can have index 3
        // among the sheet's frames and 0 in an animation.
        SetPlace(f, place, list.Count);
        const auto number = [&](const char* field, int64_t n) { f.set(field, std::to_string(n)); };
        number("x", r.Left);
        number("y", r.Top);
        number("w", w);
        number("h", h);
        f.set("trimmed", trimmed);
        number("trim_x", trimmed ? frame.Source.Left * scale : 0);
        number("trim_y", trimmed ? frame.Source.Top * scale : 0);
        // An untrimmed frame gives its cell's size as the source size, so source_w equals w.
        number("source_w", trimmed ? frame.Size.Width * scale : w);
        number("source_h", trimmed ? frame.Size.Height * scale : h);
        number("duration", sheet_.Interval);
        if (options_.Pivot) {
            Data pivot;
            pivot.set("x", nlohmann::json(options_.Pivot->X).dump());
            pivot.set("y", nlohmann::json(options_.Pivot->Y).dump());
            f.set("pivot", pivot);
        }
        Keep(fields, f);
    }

    const FrameDataSheet& sheet_;
    const FrameDataOptions& options_;
    const AtlasKeys& keys_;
    const std::vector<Part>& parts_;
    size_t first_;
    std::vector<const Data*> stack_;
    // By where each list's items begin.
    mutable std::map<const Data*, MarkerList> lists_;
    // Filled by the const lookups, hence mutable. get hands out pointers into these maps, and a
    // std::map does not move its nodes when others are added or erased.
    mutable std::map<const Data*, std::map<std::string, Data>> fields_;
};

std::unique_ptr<mu::mustache> Parsed(const std::string& text, const std::string& from)
{
    auto parsed = std::make_unique<mu::mustache>(text);
    if (parsed->is_valid())
        return parsed;
    const std::string& message = parsed->error_message();
    // The library says where by the offset in the text: " at 123".
    size_t line = 1;
    // The last " at " is taken, in case the message has the same words earlier.
    const size_t at = message.rfind(" at ");
    if (at != std::string::npos) {
        const size_t offset = std::min<size_t>(std::strtoull(message.c_str() + at + 4, nullptr, 10), text.size());
        line += size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n'));
    }
    throw Error(from + ":" + std::to_string(line) + ": " + message);
}

// The little that the renderer needs of a stream: each piece goes straight to the output, and the
// whole file is not gathered in memory first.
struct TextStream {
    TextOut& Out;
    TextStream& operator<<(const std::string& text)
    {
        Out.Put(text);
        return *this;
    }
};

} // namespace

void CheckFrameTemplate(const std::string& text, const std::string& from)
{
    // Only parsing is checked and the result is dropped; an error that comes up in rendering is
    // thrown by WriteAtlasTemplate.
    Parsed(text, from);
}

void WriteAtlasTemplate(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                        std::span<const std::string> sheetDataNames, AtlasOut& out)
{
    // Parsed before a sheet's output is asked for, so a template that does not parse fails before
    // anything is written.
    const std::unique_ptr<mu::mustache> parsed = Parsed(options.Template, "the frame data template");
    const AtlasKeys keys = KeysOf(sheets, options.Animations);
    size_t first = 0;
    for (size_t s = 0; s < sheets.size(); ++s) {
        const FrameDataSheet& sheet = sheets[s];
        const size_t count = sheet.Frames.size();
        Data root;
        SetText(root, "app", "Mozek");
        SetText(root, "version", MOZEK_VERSION);
        SetText(root, "image", sheet.Image);
        SetText(root, "format", sheet.Written.Alpha ? "RGBA8888" : "RGB888");
        root.set("width", std::to_string(sheet.Written.Width));
        root.set("height", std::to_string(sheet.Written.Height));
        root.set("scale", std::to_string(sheet.Scale));
        root.set("interval", std::to_string(sheet.Interval));
        root.set("sheet", std::to_string(s));
        root.set("sheets", std::to_string(sheets.size()));
        root.set("split", sheets.size() > 1);
        Data related(Data::type::list);
        // With one sheet the loop does not run and sheetDataNames is not read. place counts
        // without the gap: of three sheets, sheet 1 lists 0 and 2 with index 0 and 1.
        for (size_t other = 0, place = 0; sheets.size() > 1 && other < sheets.size(); ++other)
            if (other != s) {
                Data item;
                SetText(item, "name", sheetDataNames[other]);
                SetPlace(item, place++, sheets.size() - 1);
                related.push_back(item);
            }
        root.set("related", related);
        // The part of every animation that lies on this sheet, as the JSON has it.
        std::vector<Part> parts;
        // A run belongs here if it overlaps the sheet's frames, and is cut to them: on a sheet
        // with frames 100 to 199, a run from 95 to 104 gives the part 100 to 104.
        for (const FrameRun& run : keys.Runs)
            if (size_t(run.To) >= first && size_t(run.From) < first + count)
                parts.push_back({&run, std::max(size_t(run.From), first), std::min(size_t(run.To), first + count - 1)});
        root.set("animations", Markers(parts.size()));
        root.set("has_animations", !parts.empty());
        root.set("frames", Markers(count));
        SheetContext context(root, sheet, options, keys, parts, first);
        TextStream stream{out.Sheet(s)};
        parsed->render(context, stream);
        // The library keeps a rendering error in the template object, so it is asked again after
        // each sheet.
        if (!parsed->is_valid())
            throw Error("the frame data template: " + parsed->error_message());
        first += count;
    }
}

} // namespace mozek
