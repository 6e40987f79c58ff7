#include "exporters/JsonFrameData.h"
#include "Error.h"
#include "exporters/FrameAnimations.h"
#include "platform/Paths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

namespace mozek {

Rect FrameRectOnSheet(const FrameDataSheet& sheet, int32_t index)
{
    const Rect cell = sheet.Frames[size_t(index)].Cell;
    return Rect{std::clamp(cell.Left, 0, sheet.Written.Width), std::clamp(cell.Top, 0, sheet.Written.Height),
                std::clamp(cell.Right, 0, sheet.Written.Width), std::clamp(cell.Bottom, 0, sheet.Written.Height)};
}

namespace {

using nlohmann::ordered_json;

// Bytes that are not UTF-8 become U+FFFD, as the JSON writer would write them.
std::string ValidUtf8(const std::string& text)
{
    const nlohmann::json quoted = text;
    return nlohmann::json::parse(quoted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        .get<std::string>();
}

// Adds key, which the object does not hold yet, at its end, without the
// object's own search for it (a search of every key, ordered_json being a list).
void Append(ordered_json& object, const std::string& key, ordered_json value)
{
    ordered_json::object_t::Container& pairs = object.get_ref<ordered_json::object_t&>();
    pairs.emplace_back(key, std::move(value));
}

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

// The animations of the frames first to first + count - 1 (of all the atlas's
// frames), for the file that lists those frames: each run's part among them.
struct AnimationParts {
    ordered_json Animations = ordered_json::object();
    ordered_json Tags = ordered_json::array();
};

AnimationParts PartsWithin(const std::vector<FrameRun>& runs, const std::vector<std::string>& keys, int32_t first,
                           int32_t count)
{
    AnimationParts parts;
    // Runs are in frame order: only those from the first that ends among the frames.
    auto run = std::partition_point(runs.begin(), runs.end(), [&](const FrameRun& r) { return r.To < first; });
    for (; run != runs.end() && run->From < first + count; ++run) {
        const int32_t from = std::max(run->From, first), to = std::min(run->To, first + count - 1);
        ordered_json frames = ordered_json::array();
        for (int32_t i = from; i <= to; ++i)
            frames.push_back(keys[size_t(i)]);
        Append(parts.Animations, run->Name, std::move(frames));
        parts.Tags.push_back(
            {{"name", run->Name}, {"from", from - first}, {"to", to - first}, {"direction", "forward"}});
    }
    return parts;
}

// The image's name, too, is bytes from a file name.
std::string Dump(const ordered_json& doc)
{
    return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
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
    // Keys and animations over the frames of all the sheets, as an engine
    // holds them once it has loaded every sheet.
    std::vector<std::string> names, keys;
    UniqueNames used;
    for (const FrameDataSheet& sheet : sheets)
        for (const FrameDataSheet::Frame& frame : sheet.Frames) {
            const std::string& given = frame.Name;
            names.push_back(ValidUtf8(given));
            keys.push_back(used.Take(names.back()));
        }
    const std::vector<FrameRun> runs = options.Animations ? FrameRuns(names) : std::vector<FrameRun>{};
    const bool split = sheets.size() > 1;

    AtlasJson json;
    ordered_json textures = ordered_json::array();
    int32_t first = 0;
    for (size_t s = 0; s < sheets.size(); ++s) {
        const FrameDataSheet& sheet = sheets[s];
        const int32_t count = int32_t(sheet.Frames.size());
        ordered_json frames = options.Shape == FrameDataShape::Hash ? ordered_json::object() : ordered_json::array();
        ordered_json atlasFrames = ordered_json::array();
        for (int32_t i = 0; i < count; ++i) {
            const std::string& key = keys[size_t(first + i)];
            if (options.Shape == FrameDataShape::Hash)
                Append(frames, key, FrameEntry(sheet, i, options, nullptr));
            else
                frames.push_back(FrameEntry(sheet, i, options, &key));
            if (split)
                atlasFrames.push_back(FrameEntry(sheet, i, options, &key));
        }
        AnimationParts parts = PartsWithin(runs, keys, first, count);

        ordered_json meta;
        meta["app"] = "Mozek";
        meta["version"] = MOZEK_VERSION;
        meta["image"] = sheet.Image;
        meta["format"] = FormatName(sheet);
        meta["size"] = Size(sheet.Written.Width, sheet.Written.Height);
        meta["scale"] = std::to_string(sheet.Scale);
        if (!parts.Tags.empty())
            meta["frameTags"] = std::move(parts.Tags);
        if (split) {
            ordered_json related = ordered_json::array();
            for (size_t other = 0; other < sheets.size(); ++other)
                if (other != s)
                    related.push_back(sheetDataNames[other]);
            meta["related_multi_packs"] = std::move(related);
        }
        ordered_json doc;
        doc["frames"] = std::move(frames);
        if (!parts.Animations.empty())
            doc["animations"] = std::move(parts.Animations);
        doc["meta"] = std::move(meta);
        json.Sheets.push_back(Dump(doc));

        if (split)
            textures.push_back({{"image", sheet.Image},
                                {"format", FormatName(sheet)},
                                {"size", Size(sheet.Written.Width, sheet.Written.Height)},
                                {"scale", sheet.Scale},
                                {"frames", std::move(atlasFrames)}});
        first += count;
    }
    if (split) {
        AnimationParts whole = PartsWithin(runs, keys, 0, first);
        ordered_json meta;
        meta["app"] = "Mozek";
        meta["version"] = MOZEK_VERSION;
        if (!whole.Tags.empty())
            meta["frameTags"] = std::move(whole.Tags);
        ordered_json doc;
        doc["textures"] = std::move(textures);
        if (!whole.Animations.empty())
            doc["animations"] = std::move(whole.Animations);
        doc["meta"] = std::move(meta);
        json.MultiAtlas = Dump(doc);
    }
    return json;
}

} // namespace mozek
