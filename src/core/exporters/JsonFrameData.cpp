#include "exporters/JsonFrameData.h"
#include "Error.h"
#include "exporters/FrameAnimations.h"
#include "exporters/FrameKeys.h"
#include "platform/Paths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace mozek {

Rect FrameRectOnSheet(const FrameDataSheet& sheet, int32_t index)
{
    const Rect cell = sheet.Frames[size_t(index)].Cell;
    return Rect{std::clamp(cell.Left, 0, sheet.Written.Width), std::clamp(cell.Top, 0, sheet.Written.Height),
                std::clamp(cell.Right, 0, sheet.Written.Width), std::clamp(cell.Bottom, 0, sheet.Written.Height)};
}

namespace {

using nlohmann::ordered_json;

ordered_json Box(int64_t x, int64_t y, int64_t w, int64_t h)
{
    return {{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

ordered_json Size(int64_t w, int64_t h)
{
    return {{"w", w}, {"h", h}};
}

std::string FormatName(const FrameDataSheet& sheet)
{
    return sheet.Written.Alpha ? "RGBA8888" : "RGB888";
}

// The entry of frame index of sheet; filename for the array shapes.
ordered_json FrameEntry(const FrameDataSheet& sheet, int32_t index, const FrameDataOptions& options,
                        const std::string* filename)
{
    const BmpSize own = sheet.Frames[size_t(index)].Size;
    const int64_t scale = sheet.Scale;
    const Rect r = FrameRectOnSheet(sheet, index);
    const int64_t w = r.width() > 0 ? r.width() : 0, h = r.height() > 0 ? r.height() : 0;
    // A frame cut by a crop says where it lay on its own frame.
    const Rect source = sheet.Frames[size_t(index)].Source;
    const bool trimmed = source != Rect{0, 0, own.Width, own.Height};
    ordered_json f;
    if (filename)
        f["filename"] = *filename;
    f["frame"] = Box(r.Left, r.Top, w, h);
    f["rotated"] = false;
    f["trimmed"] = trimmed;
    if (trimmed) {
        f["spriteSourceSize"] = Box(source.Left * scale, source.Top * scale, w, h);
        f["sourceSize"] = Size(own.Width * scale, own.Height * scale);
    } else {
        f["spriteSourceSize"] = Box(0, 0, w, h);
        f["sourceSize"] = Size(w, h);
    }
    if (options.Pivot) {
        const ordered_json pivot = {{"x", options.Pivot->X}, {"y", options.Pivot->Y}};
        f["pivot"] = pivot;
        f["anchor"] = pivot;
    }
    f["duration"] = sheet.Interval;
    return f;
}

// A JSON document written member by member, laid out as dump(2) lays it out,
// so that only one frame's entry is ever held as a JSON value.
class JsonStream {
public:
    explicit JsonStream(TextOut& out) : out_(out) {}

    // Starts an object ('{') or array ('[') as the next value.
    void Open(char bracket)
    {
        Next();
        out_.Put(std::string_view(&bracket, 1));
        levels_.push_back({bracket == '{' ? '}' : ']'});
    }
    void Close()
    {
        const Level level = levels_.back();
        levels_.pop_back();
        if (!level.Empty) {
            indent_.assign(2 * levels_.size(), ' ');
            out_.Put("\n");
            out_.Put(indent_);
        }
        out_.Put(std::string_view(&level.Closing, 1));
        if (levels_.empty())
            out_.Put("\n");
    }
    // The key of the object's next member, whose value follows.
    void Key(const std::string& key)
    {
        Next();
        out_.Put(ordered_json(key).dump(-1, ' ', false, ordered_json::error_handler_t::replace));
        out_.Put(": ");
        afterKey_ = true;
    }
    void Value(const ordered_json& value)
    {
        Next();
        std::string text = value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
        // Nested as deep as the value stands.
        indent_.assign(2 * levels_.size(), ' ');
        size_t line = 0;
        while ((line = text.find('\n', line)) != std::string::npos) {
            text.insert(line + 1, indent_);
            line += 1 + indent_.size();
        }
        out_.Put(text);
    }
    void Member(const std::string& key, const ordered_json& value)
    {
        Key(key);
        Value(value);
    }

private:
    // Before a value: after its key nothing, else its place on a line of its own.
    void Next()
    {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (levels_.empty())
            return;
        Level& level = levels_.back();
        out_.Put(level.Empty ? "\n" : ",\n");
        level.Empty = false;
        indent_.assign(2 * levels_.size(), ' ');
        out_.Put(indent_);
    }

    struct Level {
        char Closing;
        bool Empty = true;
    };
    TextOut& out_;
    std::vector<Level> levels_;
    std::string indent_;
    bool afterKey_ = false;
};

// The runs that lie among the frames first to first + count - 1 (of all the
// atlas's frames), each as its part among them.
struct RunPart {
    const std::string* Name;
    int32_t From, To;
};

std::vector<RunPart> PartsWithin(const std::vector<FrameRun>& runs, int32_t first, int32_t count)
{
    std::vector<RunPart> parts;
    // Runs are in frame order: only those from the first that ends among the frames.
    auto run = std::partition_point(runs.begin(), runs.end(), [&](const FrameRun& r) { return r.To < first; });
    for (; run != runs.end() && run->From < first + count; ++run)
        parts.push_back({&run->Name, std::max(run->From, first), std::min(run->To, first + count - 1)});
    return parts;
}

// PixiJS's "animations": each part's frame keys.
void WriteAnimations(JsonStream& json, const std::vector<RunPart>& parts, const AtlasKeys& keys)
{
    if (parts.empty())
        return;
    json.Key("animations");
    json.Open('{');
    for (const RunPart& part : parts) {
        json.Key(*part.Name);
        json.Open('[');
        for (int32_t i = part.From; i <= part.To; ++i)
            json.Value(keys[size_t(i)]);
        json.Close();
    }
    json.Close();
}

// Aseprite's meta.frameTags: each part by positions in its file's frames.
void WriteFrameTags(JsonStream& json, const std::vector<RunPart>& parts, int32_t first)
{
    if (parts.empty())
        return;
    json.Key("frameTags");
    json.Open('[');
    for (const RunPart& part : parts)
        json.Value({{"name", *part.Name}, {"from", part.From - first}, {"to", part.To - first}, {"direction", "forward"}});
    json.Close();
}

void WriteMetaHead(JsonStream& json)
{
    json.Member("app", "Mozek");
    json.Member("version", MOZEK_VERSION);
}

} // namespace

std::string FrameDataJson(const FrameDataSheet& sheet, FrameDataShape shape)
{
    FrameDataOptions options;
    options.Shape = shape;
    return AtlasDataJson({&sheet, 1}, options, {}).Sheets.front();
}

AtlasJson AtlasDataJson(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                        std::span<const std::string> sheetDataNames)
{
    AtlasTextOut out(sheets.size());
    WriteAtlasJson(sheets, options, sheetDataNames, out);
    return out.Text();
}

void WriteAtlasJson(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                    std::span<const std::string> sheetDataNames, AtlasOut& out)
{
    // Keys and animations over the frames of all the sheets, as an engine
    // holds them once it has loaded every sheet.
    const AtlasKeys keys = KeysOf(sheets, options.Animations);
    const std::vector<FrameRun>& runs = keys.Runs;
    const bool split = sheets.size() > 1;
    const bool hash = options.Shape == FrameDataShape::Hash;

    // Split, the multi-atlas is written beside the sheets' files: its
    // "textures" list every sheet's frames again.
    std::optional<JsonStream> all;
    if (split) {
        all.emplace(out.MultiAtlas());
        all->Open('{');
        all->Key("textures");
        all->Open('[');
    }
    int32_t first = 0;
    for (size_t s = 0; s < sheets.size(); ++s) {
        const FrameDataSheet& sheet = sheets[s];
        const int32_t count = int32_t(sheet.Frames.size());
        JsonStream json(out.Sheet(s));
        json.Open('{');
        json.Key("frames");
        json.Open(hash ? '{' : '[');
        if (all) {
            all->Open('{');
            all->Member("image", sheet.Image);
            all->Member("format", FormatName(sheet));
            all->Member("size", Size(sheet.Written.Width, sheet.Written.Height));
            all->Member("scale", sheet.Scale);
            all->Key("frames");
            all->Open('[');
        }
        for (int32_t i = 0; i < count; ++i) {
            const std::string& key = keys[size_t(first + i)];
            if (hash)
                json.Member(key, FrameEntry(sheet, i, options, nullptr));
            else
                json.Value(FrameEntry(sheet, i, options, &key));
            if (all)
                all->Value(FrameEntry(sheet, i, options, &key));
        }
        json.Close();
        if (all) {
            all->Close();
            all->Close();
        }
        const std::vector<RunPart> parts = PartsWithin(runs, first, count);
        WriteAnimations(json, parts, keys);

        json.Key("meta");
        json.Open('{');
        WriteMetaHead(json);
        json.Member("image", sheet.Image);
        json.Member("format", FormatName(sheet));
        json.Member("size", Size(sheet.Written.Width, sheet.Written.Height));
        json.Member("scale", std::to_string(sheet.Scale));
        WriteFrameTags(json, parts, first);
        if (split) {
            ordered_json related = ordered_json::array();
            for (size_t other = 0; other < sheets.size(); ++other)
                if (other != s)
                    related.push_back(sheetDataNames[other]);
            json.Member("related_multi_packs", related);
        }
        json.Close();
        json.Close();
        first += count;
    }
    if (all) {
        all->Close();
        const std::vector<RunPart> whole = PartsWithin(runs, 0, first);
        WriteAnimations(*all, whole, keys);
        all->Key("meta");
        all->Open('{');
        WriteMetaHead(*all);
        WriteFrameTags(*all, whole, 0);
        all->Close();
        all->Close();
    }
}

} // namespace mozek
