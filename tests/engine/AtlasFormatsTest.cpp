// The engines' own atlas formats read by the engines' own code: Godot 3 itself
// (godot3-server, headless) loads the godot3 SpriteFrames, spine-core's
// TextureAtlas parses the .atlas, and Phaser 3's atlasXML parser the Starling
// XML. Every frame must come out with its name, its rectangle cutting exactly
// its pixels out of its sheet (read with libspng, or as Godot imported it),
// and its trim; every animation with its frames.
#include "EngineSupport.h"
#include "image/Bitmap.h"
#include "image/PngCodec.h"
#include "platform/FileIO.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

using namespace mozek;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using enginetest::DecodeWithSpng;
using enginetest::Picture;
using sh::Quote;

namespace {

std::span<const uint8_t> Raw(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Godot's importer changes the colour of wholly clear pixels: colours are
// compared premultiplied.
uint32_t Premultiplied(uint32_t argb)
{
    const uint32_t a = argb >> 24;
    const auto channel = [&](int shift) { return ((argb >> shift & 0xFF) * a + 127) / 255 << shift; };
    return a << 24 | channel(16) | channel(8) | channel(0);
}

// Every frame a colour of its own in every pixel, partly transparent, inside
// a wholly clear border where its part is smaller than it.
Bitmap Sprite(int32_t w, int32_t h, const Rect& part, int32_t seed)
{
    Bitmap b(w, h, 0u);
    for (int32_t y = part.Top; y < part.Bottom; ++y)
        for (int32_t x = part.Left; x < part.Right; ++x)
            b.setPixel(x, y,
                       uint32_t(0xF0 - (x + y) * 6) << 24 | uint32_t(10 + seed * 20) << 16 | uint32_t(x * 16) << 8 |
                           uint32_t(y * 20));
    return b;
}

struct Group {
    std::string name;
    std::vector<size_t> frames;
    // A run of numbered names: Spine's regions then carry its name and an index.
    bool run = false;
};

// The engine-escaped name: a quote, markup, an ampersand, spaces and a letter
// that is not ASCII.
const std::string Awkward = "a \"q\" <b> & \xC3\xBC";

struct Case {
    std::string title;
    // The frames' files (their names less ".png" are the frames' names), the
    // part of each that shows, and which frames show the same pixels.
    std::vector<std::string> files;
    std::vector<Bitmap> frames;
    std::vector<Rect> parts;
    // mozek-sheet's arguments before --data-format, --data and the frames;
    // the sheets are img/walk.png, or img/walk-N.png when split, the data in data/.
    std::vector<std::string> args;
    size_t sheets = 1;
    // Every frame's unique key, and the animations.
    std::vector<std::string> keys;
    std::vector<Group> groups;
    bool loop = true;
    double speed = 40;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    {
        Case c;
        c.title = "a grid cropped by a border, with a name to escape";
        c.files = {"walk_0.png", "walk_1.png", "walk_2.png", Awkward + ".png", "run-1.png", "run-2.png"};
        for (size_t i = 0; i < c.files.size(); ++i) {
            c.frames.push_back(Sprite(8, 6, {0, 0, 8, 6}, int32_t(i)));
            c.parts.push_back({1, 1, 7, 5});
        }
        c.args = {"compose", "--per-row", "3", "--border", "1", "--interval", "25"};
        c.keys = {"walk_0", "walk_1", "walk_2", Awkward, "run-1", "run-2"};
        c.groups = {{"walk", {0, 1, 2}, true}, {Awkward, {3}}, {"run", {4, 5}, true}};
        cases.push_back(c);
    }
    {
        Case c;
        c.title = "packed and trimmed, repeats kept once, a name twice";
        c.files = {"walk_000.png", "walk_001.png", "x/gem.png", "y/gem.png", "walk_002.png", "shine.png"};
        const struct {
            int32_t w, h;
            Rect part;
            int32_t seed;
        } sprites[] = {{10, 9, {1, 2, 9, 8}, 1}, {12, 9, {3, 1, 10, 9}, 2}, {8, 8, {2, 2, 6, 7}, 3},
                       {8, 8, {2, 2, 6, 7}, 3},  {10, 9, {1, 2, 9, 8}, 1}, {6, 7, {0, 0, 6, 7}, 4}};
        for (const auto& s : sprites) {
            c.frames.push_back(Sprite(s.w, s.h, s.part, s.seed));
            c.parts.push_back(s.part);
        }
        c.args = {"compose", "--layout", "packed", "--trim", "--alias", "--padding", "1", "--interval", "100",
                  "--no-loop"};
        c.keys = {"walk_000", "walk_001", "gem", "gem~2", "walk_002", "shine"};
        // walk_002 alone is a frame, not an animation.
        c.groups = {{"walk", {0, 1}, true}, {"gem", {2}}, {"gem~2", {3}}, {"walk_002", {4}}, {"shine", {5}}};
        c.loop = false;
        c.speed = 10;
        cases.push_back(c);
    }
    {
        // Two rows of two 8 x 6 frames fill a sheet of 16.
        Case c;
        c.title = "split into sheets, an animation across them";
        c.files = {"jump_1.png", "jump_2.png", "jump_3.png", "jump_4.png", "jump_5.png", "idle.png"};
        for (size_t i = 0; i < c.files.size(); ++i) {
            c.frames.push_back(Sprite(8, 6, {0, 0, 8, 6}, int32_t(i)));
            c.parts.push_back({0, 0, 8, 6});
        }
        c.args = {"compose", "--per-row", "2", "--max-size", "16", "--interval", "40"};
        c.sheets = 2;
        c.keys = {"jump_1", "jump_2", "jump_3", "jump_4", "jump_5", "idle"};
        c.groups = {{"jump", {0, 1, 2, 3, 4}, true}, {"idle", {5}}};
        c.speed = 25;
        cases.push_back(c);
    }
    return cases;
}

class AtlasFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("mozek-atlas-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes case c into dir with mozek-sheet: frames in dir/frames, sheets
    // in dir/img, the data at dir/data/walk.EXT.
    void Write(const Case& c, const fs::path& dir, const std::string& format, const std::string& ext)
    {
        fs::create_directories(dir / "img");
        fs::create_directories(dir / "data");
        std::string command = "cd " + Quote(dir.string()) + " && " + Quote(MOZEK_SHEET_BINARY);
        for (const std::string& arg : c.args)
            command += " " + Quote(arg);
        command += " --data-format " + format + " --data data/walk" + ext + " -o img/walk.png";
        for (size_t i = 0; i < c.files.size(); ++i) {
            const fs::path file = dir / "frames" / c.files[i];
            fs::create_directories(file.parent_path());
            WriteFileAtomic(file.string(), EncodePng(c.frames[i]));
            command += " " + Quote("frames/" + c.files[i]);
        }
        const sh::Outcome r = sh::Run(command + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
    }

    Json Node(const std::string& args)
    {
        return enginetest::RunNode<Json>("load-atlases.js", args, (root / "node-errors.txt").string());
    }

    // The pixels of frame i of c lie at x, y of picture (w x h, its part).
    static void ExpectPixels(const Case& c, size_t i, const Picture& picture, int64_t x, int64_t y, int64_t w,
                             int64_t h)
    {
        const Rect part = c.parts[i];
        ASSERT_EQ(w, part.width());
        ASSERT_EQ(h, part.height());
        ASSERT_TRUE(x >= 0 && y >= 0 && x + w <= picture.width && y + h <= picture.height);
        int mismatches = 0;
        for (int64_t v = 0; v < h; ++v)
            for (int64_t u = 0; u < w; ++u)
                mismatches += picture.at(x + u, y + v) != c.frames[i].pixel(int32_t(part.Left + u), int32_t(part.Top + v));
        EXPECT_EQ(mismatches, 0) << "pixels under the frame's rectangle";
    }

    bool Trimmed(const Case& c, size_t i) const
    {
        return c.parts[i] != Rect{0, 0, c.frames[i].width(), c.frames[i].height()};
    }

    fs::path root;
};

TEST_F(AtlasFormats, SpineRegionsAsSpineCoreReadsThem)
{
    ASSERT_TRUE(fs::exists(fs::path(MOZEK_ENGINE_DIR) / "node_modules/@esotericsoftware/spine-core"))
        << "the engines are not installed: run scripts/install-deps";
    int n = 0;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.title);
        const fs::path dir = root / std::to_string(n++);
        Write(c, dir, "spine", ".atlas");
        EXPECT_FALSE(fs::exists(dir / "data/walk-0.atlas")) << "one .atlas for every sheet";
        const Json loaded = Node("spine " + Quote((dir / "data/walk.atlas").string()));
        ASSERT_EQ(loaded.at("pages").size(), c.sheets);
        std::vector<Picture> pages;
        for (const Json& page : loaded.at("pages")) {
            pages.push_back(DecodeWithSpng(dir / "data" / page.at("name").get<std::string>()));
            EXPECT_EQ(page.at("width"), pages.back().width);
            EXPECT_EQ(page.at("height"), pages.back().height);
        }
        // Which frame each (name, index) is; a region without one has
        // spine-core's index 0.
        std::map<std::pair<std::string, int>, size_t> frameOf;
        for (const Group& g : c.groups)
            for (size_t k = 0; k < g.frames.size(); ++k)
                frameOf[{g.name, int(k)}] = g.frames[k];
        ASSERT_EQ(loaded.at("regions").size(), c.frames.size());
        std::map<size_t, int> seen;
        for (const Json& r : loaded.at("regions")) {
            const std::pair<std::string, int> id{r.at("name"), r.at("index")};
            SCOPED_TRACE(id.first + " " + std::to_string(id.second));
            ASSERT_TRUE(frameOf.contains(id));
            const size_t i = frameOf[id];
            ++seen[i];
            ExpectPixels(c, i, pages.at(r.at("page")), r.at("x"), r.at("y"), r.at("width"), r.at("height"));
            // libGDX and Spine count the offset from the bottom of the frame.
            const Rect part = c.parts[i];
            const Bitmap& frame = c.frames[i];
            EXPECT_EQ(r.at("offsetX"), Trimmed(c, i) ? part.Left : 0);
            EXPECT_EQ(r.at("offsetY"), Trimmed(c, i) ? frame.height() - part.Bottom : 0);
            EXPECT_EQ(r.at("originalWidth"), frame.width());
            EXPECT_EQ(r.at("originalHeight"), frame.height());
        }
        EXPECT_EQ(seen.size(), c.frames.size());
    }
}

TEST_F(AtlasFormats, StarlingXmlAsPhaserReadsIt)
{
    ASSERT_TRUE(fs::exists(fs::path(MOZEK_ENGINE_DIR) / "node_modules/@xmldom/xmldom"))
        << "the engines are not installed: run scripts/install-deps";
    int n = 0;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.title);
        const fs::path dir = root / std::to_string(n++);
        Write(c, dir, "starling", ".xml");
        // One file for each sheet: the format names one image.
        std::string files;
        for (size_t s = 0; s < c.sheets; ++s)
            files += " " + Quote((dir / "data" / (c.sheets == 1 ? "walk.xml" : "walk-" + std::to_string(s) + ".xml"))
                                     .string());
        EXPECT_EQ(fs::exists(dir / "data/walk.xml"), c.sheets == 1);
        const Json loaded = Node("starling" + files);
        ASSERT_EQ(loaded.at("sheets").size(), c.sheets);
        std::map<std::string, size_t> frameOf;
        for (size_t i = 0; i < c.keys.size(); ++i)
            frameOf[c.keys[i]] = i;
        size_t count = 0;
        for (const Json& sheet : loaded.at("sheets")) {
            const Picture picture = DecodeWithSpng(dir / "data" / sheet.at("image").get<std::string>());
            ASSERT_EQ(sheet.at("width"), picture.width);
            for (const Json& f : sheet.at("frames")) {
                const std::string key = f.at("key");
                if (key == "__BASE")
                    continue;
                SCOPED_TRACE(key);
                ASSERT_TRUE(frameOf.contains(key));
                const size_t i = frameOf[key];
                ++count;
                const Json& r = f.at("frame");
                ExpectPixels(c, i, picture, r.at("x"), r.at("y"), r.at("w"), r.at("h"));
                // Phaser 3.90's atlasXML hands the trimmed and the whole size to
                // its frame the other way round from its JSON parsers (its
                // issue 7245): what it holds is checked as it holds it.
                const Json part = {{"w", c.parts[i].width()}, {"h", c.parts[i].height()}};
                const Json whole = {{"w", c.frames[i].width()}, {"h", c.frames[i].height()}};
                if (Trimmed(c, i)) {
                    EXPECT_EQ(f.at("orig"), part);
                    EXPECT_EQ(f.at("trim"), (Json{{"x", c.parts[i].Left}, {"y", c.parts[i].Top},
                                                  {"w", whole.at("w")}, {"h", whole.at("h")}}));
                } else {
                    EXPECT_EQ(f.at("orig"), whole);
                    EXPECT_TRUE(f.at("trim").is_null());
                }
            }
        }
        EXPECT_EQ(count, c.keys.size());
    }
}

// All cases in one Godot project, imported once and loaded by one run: Godot
// takes seconds to start.
TEST_F(AtlasFormats, Godot3SpriteFramesAsGodotLoadsThem)
{
    ASSERT_FALSE(std::string(MOZEK_GODOT3).empty()) << "godot3-server is not installed: run scripts/install-deps";
    WriteFileAtomic((root / "project.godot").string(), Raw("config_version=4\n\n[application]\n\nconfig/name=\"t\"\n"));
    const std::vector<Case> cases = Cases();
    std::string list;
    for (size_t n = 0; n < cases.size(); ++n) {
        Write(cases[n], root / std::to_string(n), "godot3", ".tres");
        // The frames' own files are no part of the game.
        WriteFileAtomic((root / std::to_string(n) / "frames/.gdignore").string(), {});
        list += "res://" + std::to_string(n) + "/data/walk.tres\n";
    }
    WriteFileAtomic((root / "resources.txt").string(), Raw(list));
    fs::copy_file(fs::path(MOZEK_ENGINE_DIR) / "godot-check.gd", root / "check.gd");
    const std::string godot = "cd " + Quote(root.string()) + " && HOME=" + Quote(root.string()) + " " +
                              Quote(MOZEK_GODOT3) + " --path . ";
    sh::Outcome r = sh::Run(godot + "-e --quit 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    r = sh::Run(godot + "-s check.gd 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    const Json loaded = Json::parse(enginetest::FileText(root / "loaded.json"), nullptr, false);
    ASSERT_TRUE(loaded.is_object()) << r.out;

    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.title);
        const Json& animations = loaded.at("res://" + std::to_string(n) + "/data/walk.tres");
        ASSERT_TRUE(animations.is_array()) << "Godot did not load it: " << r.out;
        std::map<std::string, const Group*> groups;
        for (const Group& g : c.groups)
            groups[g.name] = &g;
        ASSERT_EQ(animations.size(), c.groups.size());
        for (const Json& a : animations) {
            const std::string name = a.at("name");
            SCOPED_TRACE(name);
            ASSERT_TRUE(groups.contains(name));
            const Group& g = *groups[name];
            EXPECT_EQ(a.at("loop"), c.loop);
            EXPECT_DOUBLE_EQ(a.at("speed").get<double>(), c.speed);
            ASSERT_EQ(a.at("frames").size(), g.frames.size());
            for (size_t k = 0; k < g.frames.size(); ++k) {
                const Json& f = a.at("frames")[k];
                const size_t i = g.frames[k];
                const Rect part = c.parts[i];
                const Bitmap& frame = c.frames[i];
                const std::vector<double> region = f.at("region"), margin = f.at("margin");
                EXPECT_EQ(region[2], part.width());
                EXPECT_EQ(region[3], part.height());
                // The margin puts the part where it lay, its frame whole around it.
                const std::vector<double> around = {double(part.Left), double(part.Top),
                                                    double(frame.width() - part.width()),
                                                    double(frame.height() - part.height())};
                EXPECT_EQ(margin, Trimmed(c, i) ? around : std::vector<double>(4, 0.0));
                const std::string hex = f.at("pixels");
                ASSERT_EQ(hex.size(), size_t(part.width() * part.height() * 8));
                int mismatches = 0;
                for (int32_t p = 0; p < part.width() * part.height(); ++p) {
                    const uint32_t rgba = uint32_t(std::stoul(hex.substr(size_t(p) * 8, 8), nullptr, 16));
                    const uint32_t argb = rgba >> 8 | rgba << 24;
                    const uint32_t want = frame.pixel(part.Left + p % part.width(), part.Top + p / part.width());
                    mismatches += Premultiplied(argb) != Premultiplied(want);
                }
                EXPECT_EQ(mismatches, 0) << "pixels of the region as Godot imported the sheet";
                const std::string atlas = f.at("atlas");
                EXPECT_EQ(atlas.rfind("res://" + std::to_string(n) + "/img/walk", 0), 0u) << atlas;
            }
        }
    }
}

} // namespace
