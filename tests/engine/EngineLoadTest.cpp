// Frame data as game engines load it. load-sheets.js runs PixiJS's own
// spritesheet loader and Phaser's own atlas parsers on what Mozek writes; every
// texture they make must name the frame it should, trimmed and anchored as it
// should, and cut exactly that frame's pixels out of its sheet (read here with
// libspng, not with Mozek's reader), and every animation must hold its frames.
#include "EngineSupport.h"
#include "exporters/JsonFrameData.h"
#include "image/Bitmap.h"
#include "image/PngCodec.h"
#include "platform/FileIO.h"
#include "sheet/GridPlanner.h"
#include "sheet/SheetWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace mozek;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

using enginetest::DecodeWithSpng;
using enginetest::Picture;
using sh::Quote;

// Frame seed of w x h: every frame and every pixel a colour of its own, none
// of them opaque or wholly clear.
Bitmap FramePixels(int32_t w, int32_t h, int32_t seed)
{
    Bitmap b(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b.setPixel(x, y,
                       uint32_t(0xF0 - (x + y) * 8) << 24 | uint32_t(10 + seed * 20) << 16 | uint32_t(x * 16) << 8 |
                           uint32_t(y * 20));
    return b;
}

Json ReadJson(const std::string& path)
{
    return Json::parse(enginetest::FileText(path));
}

// The keys of a data file's frames in its order: the hash's keys, the array's
// file names, or those of every texture of a multi-atlas in turn.
std::vector<std::string> FrameKeysOf(const Json& data)
{
    std::vector<std::string> keys;
    if (data.contains("textures")) {
        for (const Json& texture : data.at("textures"))
            for (const Json& f : texture.at("frames"))
                keys.push_back(f.at("filename"));
    } else if (data.at("frames").is_array()) {
        for (const Json& f : data.at("frames"))
            keys.push_back(f.at("filename"));
    } else {
        for (const auto& [key, f] : data.at("frames").items())
            keys.push_back(key);
    }
    return keys;
}

using Animations = std::map<std::string, std::vector<std::string>>;

// Each of meta.frameTags spans, by position in the file's frames, exactly the
// frames that "animations" lists under its name; the animations of the file.
Animations CheckedAnimationsOf(const Json& data)
{
    const std::vector<std::string> keys = FrameKeysOf(data);
    Animations animations;
    if (data.contains("animations"))
        for (const auto& [name, frames] : data.at("animations").items())
            animations[name] = frames.get<std::vector<std::string>>();
    const Json& meta = data.at("meta");
    EXPECT_EQ(meta.contains("frameTags"), !animations.empty()) << data.dump();
    std::set<std::string> tagged;
    for (const Json& tag : meta.value("frameTags", Json::array())) {
        const std::string name = tag.at("name");
        const int from = tag.at("from"), to = tag.at("to");
        EXPECT_EQ(tag.at("direction"), "forward");
        if (from < 0 || from > to || size_t(to) >= keys.size()) {
            ADD_FAILURE() << "a tag beyond the frames: " << tag.dump();
            continue;
        }
        EXPECT_EQ(std::vector<std::string>(keys.begin() + from, keys.begin() + to + 1), animations[name]) << name;
        tagged.insert(name);
    }
    EXPECT_EQ(tagged.size(), animations.size());
    return animations;
}

// One way to write the frames, and what the engines must make of it.
struct Case {
    std::string title;
    std::vector<std::string> names;
    int32_t width = 8, height = 6;

    // Written through the core, in sheets of perSheet frames (all in one when
    // 0), named walk.png or walk-0.png, walk-1.png, ..., with their data ...
    SheetShape shape;
    FrameDataOptions options;
    int32_t perSheet = 0;
    // ... or, when given, by mozek-sheet with these arguments followed by the
    // frames' files (name.png each), run in the test's folder, where folders
    // are made first.
    std::vector<std::string> command;
    std::vector<std::string> folders;

    // The data files the engines load first: {"pixi" or "phaser", file}.
    std::vector<std::pair<std::string, std::string>> loads;
    // How many sheets the engines load, when it matters.
    size_t sheets = 0;

    // The part of every frame on the sheet, in frame pixels ...
    Rect crop;
    bool trimmed = false;
    // ... or, when given, each frame's own picture and the part of it that
    // shows, where frames that show the same pixels may share a rectangle.
    std::vector<Bitmap> pictures;
    std::vector<Rect> parts;
    // Sheet pixels to a frame pixel.
    int32_t scale = 1;
    std::optional<FramePivot> pivot;
    // Every frame's key in frame order, and every animation whole.
    std::vector<std::string> keys;
    Animations animations;
};

class EngineLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("mozek-engine-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const std::string& name) const { return (dir / name).string(); }

    void WriteThroughCore(const Case& c, const std::vector<Bitmap>& frames)
    {
        const size_t per = c.perSheet > 0 ? size_t(c.perSheet) : frames.size();
        const size_t count = (frames.size() + per - 1) / per;
        std::vector<FrameDataSheet> sheets;
        std::vector<std::string> dataNames;
        for (size_t s = 0; s < count; ++s) {
            const std::string stem = count == 1 ? "walk" : "walk-" + std::to_string(s);
            std::vector<const Bitmap*> group;
            std::vector<std::string> names;
            for (size_t i = s * per; i < std::min(frames.size(), (s + 1) * per); ++i) {
                group.push_back(&frames[i]);
                names.push_back(c.names[i]);
            }
            SheetShape shape = c.shape;
            shape.FrameWidth = c.width;
            shape.FrameHeight = c.height;
            BitmapFrames source(group);
            SheetPlan plan = PlanGrid(shape, source);
            plan.Sheets[0].Path = file(stem + ".png");
            MemorySink out;
            const SheetWritten written = WriteSheetFile(out, stem + ".png", plan, 0, source);
            WriteFileAtomic(file(stem + ".png"), out.Bytes);
            sheets.push_back(FrameDataSheets(plan, {&written, 1}, source, names, 40, file("walk.json")).front());
            dataNames.push_back(stem + ".json");
        }
        const AtlasJson json = AtlasDataJson(sheets, c.options, dataNames);
        ASSERT_EQ(json.Sheets.size(), count);
        const auto write = [&](const std::string& name, const std::string& text) {
            WriteFileAtomic(file(name), {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
        };
        for (size_t s = 0; s < count; ++s)
            write(dataNames[s], json.Sheets[s]);
        if (count > 1)
            write("walk.json", json.MultiAtlas);
        else
            EXPECT_TRUE(json.MultiAtlas.empty());
    }

    void WriteThroughCommand(const Case& c, const std::vector<Bitmap>& frames)
    {
        for (const std::string& folder : c.folders)
            fs::create_directories(dir / folder);
        std::string command = "cd " + Quote(dir.string()) + " && " + Quote(MOZEK_SHEET_BINARY);
        for (const std::string& arg : c.command)
            command += " " + Quote(arg);
        for (size_t i = 0; i < frames.size(); ++i) {
            WriteFileAtomic(file(c.names[i] + ".png"), EncodePng(frames[i]));
            command += " " + Quote(c.names[i] + ".png");
        }
        const sh::Outcome r = sh::Run(command + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
    }

    // What engine made of the data file first and the files it names.
    Json Load(const std::string& engine, const std::string& data)
    {
        return enginetest::RunNode<Json>("load-sheets.js", engine + " " + Quote(file(data)), file("node-errors.txt"));
    }

    void Check(const Case& c, const std::vector<Bitmap>& frames, const std::string& engine, const std::string& data);

    fs::path dir;
};

void EngineLoad::Check(const Case& c, const std::vector<Bitmap>& frames, const std::string& engine,
                       const std::string& data)
{
    const Json loaded = Load(engine, data);
    ASSERT_TRUE(loaded.contains("sheets")) << loaded.dump();
    if (c.sheets > 0) {
        EXPECT_EQ(loaded.at("sheets").size(), c.sheets);
    }
    std::map<std::string, size_t> frameOf;
    for (size_t i = 0; i < c.keys.size(); ++i)
        frameOf[c.keys[i]] = i;
    std::set<std::string> seen;
    Animations joined;
    for (const Json& sheet : loaded.at("sheets")) {
        const std::string image = sheet.at("image");
        SCOPED_TRACE(image);
        // As the engines take it: from the data file's own folder.
        const Picture picture = DecodeWithSpng(file((fs::path(data).parent_path() / image).lexically_normal().string()));
        ASSERT_FALSE(picture.pixels.empty());
        EXPECT_EQ(sheet.at("width"), picture.width);
        EXPECT_EQ(sheet.at("height"), picture.height);
        const double res = sheet.at("resolution");
        std::vector<Rect> taken;
        for (const Json& t : sheet.at("textures")) {
            const std::string key = t.at("key");
            SCOPED_TRACE(key);
            ASSERT_TRUE(frameOf.contains(key));
            EXPECT_TRUE(seen.insert(key).second) << "one texture for each frame";
            const Bitmap& frame = frames[frameOf[key]];
            const Rect part = c.parts.empty() ? c.crop : c.parts[frameOf[key]];
            const bool trimmed = c.parts.empty() ? c.trimmed : part != Rect{0, 0, frame.width(), frame.height()};
            const Json& f = t.at("frame");
            const int64_t x = int64_t(f.at("x").get<double>() * res), y = int64_t(f.at("y").get<double>() * res);
            const int64_t w = int64_t(f.at("w").get<double>() * res), h = int64_t(f.at("h").get<double>() * res);
            EXPECT_EQ(w, part.width() * c.scale);
            EXPECT_EQ(h, part.height() * c.scale);
            ASSERT_TRUE(x >= 0 && y >= 0 && x + w <= picture.width && y + h <= picture.height) << f.dump();
            const Rect rect = RectWH(x, y, w, h);
            for (const Rect& other : taken)
                EXPECT_TRUE(rect.Right <= other.Left || other.Right <= rect.Left || rect.Bottom <= other.Top ||
                            other.Bottom <= rect.Top || (!c.parts.empty() && rect == other))
                    << "frames overlap";
            taken.push_back(rect);

            int mismatches = 0;
            for (int64_t v = 0; v < h; ++v)
                for (int64_t u = 0; u < w; ++u)
                    mismatches += picture.at(x + u, y + v) !=
                                  frame.pixel(int32_t(part.Left + u / c.scale), int32_t(part.Top + v / c.scale));
            EXPECT_EQ(mismatches, 0) << "pixels under the frame's rectangle";

            const Json& orig = t.at("orig");
            if (trimmed) {
                ASSERT_FALSE(t.at("trim").is_null());
                const Json& trim = t.at("trim");
                EXPECT_EQ(trim.at("x").get<double>() * res, part.Left * c.scale);
                EXPECT_EQ(trim.at("y").get<double>() * res, part.Top * c.scale);
                EXPECT_EQ(trim.at("w").get<double>() * res, double(w));
                EXPECT_EQ(trim.at("h").get<double>() * res, double(h));
                EXPECT_EQ(orig.at("w").get<double>() * res, frame.width() * c.scale);
                EXPECT_EQ(orig.at("h").get<double>() * res, frame.height() * c.scale);
            } else {
                EXPECT_TRUE(t.at("trim").is_null());
                EXPECT_EQ(orig.at("w").get<double>() * res, double(w));
                EXPECT_EQ(orig.at("h").get<double>() * res, double(h));
            }
            // PixiJS anchors at the top left unless told; Phaser has a pivot only when given one.
            const Json& anchor = t.at("anchor");
            if (c.pivot) {
                ASSERT_FALSE(anchor.is_null());
                EXPECT_EQ(anchor.at("x").get<double>(), c.pivot->X);
                EXPECT_EQ(anchor.at("y").get<double>(), c.pivot->Y);
            } else if (engine == "pixi") {
                EXPECT_EQ(anchor, (Json{{"x", 0}, {"y", 0}}));
            } else {
                EXPECT_TRUE(anchor.is_null());
            }
        }
        for (const auto& [name, keys] : sheet.at("animations").items())
            for (const Json& key : keys) {
                EXPECT_FALSE(key.is_null()) << "a frame of " << name << " that PixiJS did not find";
                if (!key.is_null())
                    joined[name].push_back(key);
            }
    }
    EXPECT_EQ(seen.size(), c.keys.size()) << "every frame has its texture";

    // PixiJS plays each sheet's animations; one that crosses sheets is their
    // parts in sheet order. Phaser keeps an atlas's animations for the game to
    // make; a multi-atlas's are read from the file.
    const Json raw = ReadJson(file(data));
    if (engine == "pixi") {
        EXPECT_EQ(joined, c.animations);
        CheckedAnimationsOf(raw);
        for (const Json& related : raw.at("meta").value("related_multi_packs", Json::array()))
            CheckedAnimationsOf(ReadJson(file((fs::path(data).parent_path() / related.get<std::string>()).string())));
    } else {
        EXPECT_EQ(CheckedAnimationsOf(raw), c.animations);
        if (!raw.contains("textures")) {
            EXPECT_EQ(joined, c.animations);
        }
    }
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    const Animations runs = {{"walk", {"walk_000", "walk_001", "walk-002"}},
                             {"run", {"run12", "run13"}},
                             {"walk~2", {"walk.7", "walk8"}},
                             {"jump", {"jump_1", "jump_1~2"}},
                             {"b\xEF\xBF\xBD", {"b\xEF\xBF\xBD_1", "b\xEF\xBF\xBD_2"}}};
    {
        Case c;
        c.title = "animations from runs of names, uncropped";
        c.names = {"walk_000", "walk_001", "walk-002", "run12", "run13", "idle", "walk.7", "walk8",
                   "jump_1",   "jump_1",   "b\xFF_1",  "b\xFE_2", "7"};
        c.keys = {"walk_000", "walk_001", "walk-002", "run12",  "run13", "idle", "walk.7", "walk8",
                  "jump_1",   "jump_1~2", "b\xEF\xBF\xBD_1", "b\xEF\xBF\xBD_2", "7"};
        c.shape.Mode = UnCropped;
        c.shape.NoInRow = 4;
        c.loads = {{"pixi", "walk.json"}, {"phaser", "walk.json"}};
        c.crop = {0, 0, 8, 6};
        c.animations = runs;
        cases.push_back(c);

        c.title = "no animations when asked for none";
        c.options.Animations = false;
        c.animations = {};
        cases.push_back(c);
    }
    {
        Case c;
        c.title = "a crop rectangle is a trim, with a pivot";
        c.names = {"hop_1", "hop_2", "hop_3", "still"};
        c.keys = c.names;
        c.shape.Mode = Cropped;
        c.shape.NoInRow = 3;
        c.shape.UseBorder = false;
        c.shape.Crop = {2, 1, 7, 5};
        c.options.Pivot = FramePivot{0.25, 0.75};
        c.loads = {{"pixi", "walk.json"}, {"phaser", "walk.json"}};
        c.crop = c.shape.Crop;
        c.trimmed = true;
        c.pivot = c.options.Pivot;
        c.animations = {{"hop", {"hop_1", "hop_2", "hop_3"}}};
        cases.push_back(c);

        c.title = "a border is a trim, in the array shape";
        c.shape.UseBorder = true;
        c.shape.BorderWidth = 1;
        c.shape.Crop = {1, 1, 7, 5};
        c.options.Shape = FrameDataShape::Array;
        c.options.Pivot.reset();
        c.loads = {{"phaser", "walk.json"}};
        c.crop = c.shape.Crop;
        c.pivot.reset();
        cases.push_back(c);
    }
    {
        Case c;
        c.title = "split into sheets, an animation across them";
        c.names = {"walk_1", "walk_2", "walk_3", "walk_4", "walk_5", "walk_1", "idle_1"};
        c.keys = {"walk_1", "walk_2", "walk_3", "walk_4", "walk_5", "walk_1~2", "idle_1"};
        c.shape.Mode = Cropped;
        c.shape.NoInRow = 2;
        c.shape.BorderWidth = 1;
        c.shape.Crop = {1, 1, 7, 5};
        c.perSheet = 4;
        c.options.Pivot = FramePivot{0.5, 1};
        c.loads = {{"pixi", "walk-0.json"}, {"phaser", "walk.json"}};
        c.crop = c.shape.Crop;
        c.trimmed = true;
        c.pivot = c.options.Pivot;
        // idle_1 alone is a frame, not an animation.
        c.animations = {{"walk", {"walk_1", "walk_2", "walk_3", "walk_4", "walk_5", "walk_1~2"}}};
        cases.push_back(c);
    }
    {
        Case c;
        c.title = "mozek-sheet compose with a border";
        c.names = {"fly_00", "fly_01", "fly_02", "fly_03", "land"};
        c.keys = c.names;
        c.command = {"compose", "--per-row", "3", "--border", "1", "--data", "walk.json", "-o", "walk.png"};
        c.loads = {{"pixi", "walk.json"}, {"phaser", "walk.json"}};
        c.crop = {1, 1, 7, 5};
        c.trimmed = true;
        c.animations = {{"fly", {"fly_00", "fly_01", "fly_02", "fly_03"}}};
        cases.push_back(c);
    }
    {
        // Cells 6 x 4 enlarged to 12 x 8, each in a slot of 14 x 10 with its
        // extrusion, 2 apart, 1 from the edge: 2 rows of 2 cells fit in 32, so
        // nine frames make three sheets, and both animations cross them.
        Case c;
        c.title = "mozek-sheet compose with a crop, padding, extrusion, scale 2 and a split";
        c.names = {"walk_000", "walk_001", "walk_002", "walk_003", "walk_004", "walk_005", "run_0", "run_1", "run_2"};
        c.keys = c.names;
        c.command = {"compose", "--per-row", "2",  "--border", "1",  "--padding", "2",         "--margin", "1",
                     "--extrude", "1", "--scale",   "2",        "--max-size", "32", "--data", "walk.json", "-o",
                     "walk.png"};
        c.loads = {{"pixi", "walk-0.json"}, {"phaser", "walk.json"}};
        c.crop = {1, 1, 7, 5};
        c.trimmed = true;
        c.scale = 2;
        c.sheets = 3;
        c.animations = {{"walk", {"walk_000", "walk_001", "walk_002", "walk_003", "walk_004", "walk_005"}},
                        {"run", {"run_0", "run_1", "run_2"}}};
        cases.push_back(c);
    }
    {
        // The data in one folder, the sheets in another: every data file names
        // its sheet from its own folder, split or not.
        Case c;
        c.title = "mozek-sheet compose, data and sheets in other folders";
        c.names = {"swim_0", "swim_1", "swim_2", "swim_3", "swim_4"};
        c.keys = c.names;
        c.folders = {"meta", "img"};
        c.command = {"compose", "--per-row", "2", "--data", "meta/atlas.json", "-o", "img/walk.png"};
        c.loads = {{"pixi", "meta/atlas.json"}, {"phaser", "meta/atlas.json"}};
        c.crop = {0, 0, 8, 6};
        c.animations = {{"swim", {"swim_0", "swim_1", "swim_2", "swim_3", "swim_4"}}};
        cases.push_back(c);

        c.title = "mozek-sheet compose, data and split sheets in other folders";
        c.command = {"compose", "--per-row", "2", "--max-size", "16", "--data", "meta/atlas.json", "-o", "img/walk.png"};
        c.loads = {{"pixi", "meta/atlas-0.json"}, {"phaser", "meta/atlas.json"}};
        c.sheets = 2;
        cases.push_back(c);
    }
    {
        // Loose sprites of several sizes, each with a clear border of its own;
        // "gem" shows again in a larger canvas, and a sheet of at most 24
        // pixels a side holds only a few.
        Case c;
        c.title = "mozek-sheet compose packed, trimmed, repeats kept once, split";
        c.names = {"walk_000", "walk_001", "walk_002", "gem", "gem_again", "walk_003", "shine", "walk_004"};
        c.keys = c.names;
        const struct {
            int32_t w, h;
            Rect shown;
            int32_t seed;
        } sprites[] = {{10, 9, {1, 2, 9, 8}, 1}, {12, 9, {3, 1, 10, 9}, 2}, {9, 12, {0, 2, 9, 11}, 3},
                       {8, 8, {2, 2, 6, 7}, 4},  {11, 10, {5, 3, 9, 8}, 4}, {10, 10, {1, 1, 10, 10}, 5},
                       {6, 7, {0, 0, 6, 7}, 6},  {13, 11, {4, 4, 12, 9}, 7}};
        for (const auto& sprite : sprites) {
            Bitmap b(sprite.w, sprite.h, 0u);
            const int32_t w = sprite.shown.Right - sprite.shown.Left, h = sprite.shown.Bottom - sprite.shown.Top;
            b.copyRect(sprite.shown, FramePixels(w, h, sprite.seed), Rect{0, 0, w, h});
            c.pictures.push_back(b);
            c.parts.push_back(sprite.shown);
        }
        c.command = {"compose", "--layout", "packed", "--trim", "--alias", "--padding", "1", "--extrude", "1",
                     "--max-size", "24", "--data", "walk.json", "-o", "walk.png"};
        c.loads = {{"pixi", "walk-0.json"}, {"phaser", "walk.json"}};
        // walk_003 and walk_004, each alone among other frames, are frames, not animations.
        c.animations = {{"walk", {"walk_000", "walk_001", "walk_002"}}};
        cases.push_back(c);
    }
    return cases;
}

} // namespace

TEST_F(EngineLoad, EveryTextureAndAnimationAsTheEnginesLoadThem)
{
    ASSERT_TRUE(fs::exists(fs::path(MOZEK_ENGINE_DIR) / "node_modules" / "pixi.js"))
        << "the engines are not installed: run scripts/install-deps";
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.title);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::vector<Bitmap> frames = c.pictures;
        for (size_t i = 0; c.pictures.empty() && i < c.names.size(); ++i)
            frames.push_back(FramePixels(c.width, c.height, int32_t(i)));
        if (c.command.empty())
            WriteThroughCore(c, frames);
        else
            WriteThroughCommand(c, frames);
        for (const auto& [engine, data] : c.loads) {
            SCOPED_TRACE(engine + " " + data);
            Check(c, frames, engine, data);
        }
    }
}
