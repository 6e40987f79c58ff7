/*
 * Turns the layout of a written sheet into JSON for game engines and prepares the file that holds
 * it. A FrameDataSheet gathers the image's path as seen from the data file, the sheet's shape and
 * written size, and the frames' names and sizes. The JSON is worked out from these alone, without
 * reading the image back. Staging leaves the old data file in place until the caller commits.
 */
#include "FrameData.h"
#include "Error.h"
#include "Misc.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>

namespace mozek {

FrameDataShape FrameDataShapeFrom(const std::string& name)
{
    if (name == "hash")
        return FrameDataShape::Hash;
    if (name == "array")
        return FrameDataShape::Array;
    throw Error("the frame data is hash or array, not " + name);
}

Rect FrameRectOnSheet(const FrameDataSheet& sheet, int32_t index)
{
    const BmpSize s = sheet.Sizes[size_t(index)];
    const Rect cell = PlaceFrame(sheet.Shape, index, s.Width, s.Height).Cell;
    // On a sheet 100 wide, a cell from 90 to 120 is cut to 90 to 100, and one from 110 to 130
    // collapses to an empty span at 100.
    return Rect{std::clamp(cell.Left, 0, sheet.Written.Width), std::clamp(cell.Top, 0, sheet.Written.Height),
                std::clamp(cell.Right, 0, sheet.Written.Width), std::clamp(cell.Bottom, 0, sheet.Written.Height)};
}

std::string SheetPathFromData(const std::string& sheetPath, const std::string& dataPath)
{
    namespace fs = std::filesystem;
    std::error_code sheetError, dataError;
    const fs::path sheet = fs::absolute(sheetPath, sheetError).lexically_normal();
    const fs::path folder = fs::absolute(dataPath, dataError).lexically_normal().parent_path();
    const fs::path relative = sheet.lexically_relative(folder);
    // No relative path exists between different roots, such as two Windows drives; the bare file
    // name then stands in, as if the sheet lay beside its data.
    if (sheetError || dataError || relative.empty())
        return ExtractFileName(sheetPath);
    return relative.generic_string();
}

FrameDataSheet FrameDataSheet::Of(const std::string& sheetPath, const std::string& dataPath, const SheetShape& shape,
                                  const SheetWritten& written, const FrameSource& frames,
                                  std::vector<std::string> names, int32_t interval)
{
    FrameDataSheet sheet{SheetPathFromData(sheetPath, dataPath), shape, written, std::move(names), {}, interval};
    // FrameDataJson looks up a size for each name by position, so names must not outnumber the
    // frames counted here.
    for (int32_t i = 0; i < frames.Count(); ++i)
        sheet.Sizes.push_back(frames.Size(i));
    return sheet;
}

namespace {

// Bytes that are not UTF-8 become U+FFFD, as the JSON writer would write them.
std::string ValidUtf8(const std::string& text)
{
    // A strict dump would throw on bad bytes; this one replaces them, and parsing the result back
    // removes the quotes and escapes again.
    const nlohmann::json quoted = text;
    return nlohmann::json::parse(quoted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        .get<std::string>();
}

} // namespace

std::string FrameDataJson(const FrameDataSheet& sheet, FrameDataShape shape)
{
    using nlohmann::ordered_json;
    // The ordered type keeps keys as inserted, so hash frames stay in sheet order; a plain JSON
    // object would sort "f10" before "f2".
    ordered_json frames = shape == FrameDataShape::Hash ? ordered_json::object() : ordered_json::array();
    std::set<std::string> used;
    for (size_t i = 0; i < sheet.Names.size(); ++i) {
        // Mended before the duplicate check, because two names that differ only in bad bytes can
        // become equal, and in the hash the later frame would then overwrite the earlier.
        const std::string given = ValidUtf8(sheet.Names[i]);
        std::string name = given;
        for (int n = 2; !used.insert(name).second; ++n)
            name = given + "~" + std::to_string(n);
        const Rect r = FrameRectOnSheet(sheet, int32_t(i));
        const int64_t w = r.width() > 0 ? r.width() : 0, h = r.height() > 0 ? r.height() : 0;
        ordered_json f;
        if (shape == FrameDataShape::Array)
            f["filename"] = name;
        f["frame"] = {{"x", r.Left}, {"y", r.Top}, {"w", w}, {"h", h}};
        f["rotated"] = false;
        f["trimmed"] = false;
        f["spriteSourceSize"] = {{"x", 0}, {"y", 0}, {"w", w}, {"h", h}};
        // Taken from the clamped rectangle, not from Sizes: with nothing trimmed, the source size
        // has to agree with the frame.
        f["sourceSize"] = {{"w", w}, {"h", h}};
        f["duration"] = sheet.Interval;
        if (shape == FrameDataShape::Hash)
            frames[name] = std::move(f);
        else
            frames.push_back(std::move(f));
    }
    ordered_json meta;
    meta["app"] = "Mozek";
    meta["version"] = MOZEK_VERSION;
    meta["image"] = sheet.Image;
    meta["format"] = sheet.Written.Alpha ? "RGBA8888" : "RGB888";
    meta["size"] = {{"w", sheet.Written.Width}, {"h", sheet.Written.Height}};
    meta["scale"] = "1";
    ordered_json doc;
    doc["frames"] = std::move(frames);
    doc["meta"] = std::move(meta);
    // The image's name, too, is bytes from a file name.
    return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

AtlasJson AtlasDataJson(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                        std::span<const std::string> sheetDataNames)
{
    (void)sheetDataNames;
    AtlasJson json;
    for (const FrameDataSheet& sheet : sheets)
        json.Sheets.push_back(FrameDataJson(sheet, options.Shape));
    return json;
}

std::string FrameDataPath(const std::string& sheetPath)
{
    return ChangeFileExt(sheetPath, ".json");
}

FileReplacement StageFrameData(const std::string& dataPath, const FrameDataSheet& sheet, FrameDataShape shape)
{
    const std::string json = FrameDataJson(sheet, shape);
    // The constructor writes the bytes out or keeps its own copy before it returns, so the local
    // string may end here.
    return FileReplacement(dataPath, {reinterpret_cast<const uint8_t*>(json.data()), json.size()});
}

} // namespace mozek
