/*
 * Checks how frame names become animations and how sheets become JSON frame data. Names are split
 * into a stem and a number, neighbours of one stem form a run, and repeated names get a suffix;
 * the JSON tests then expect these same rules in the written text. Their sheets come from one
 * helper that plans a real grid of small frames, so cells and crops are the planner's own. The
 * JSON is mostly parsed and compared by member, but one test holds it to exact bytes.
 */
#include "exporters/FrameAnimations.h"
#include "exporters/FrameNames.h"
#include "exporters/JsonFrameData.h"
#include "sheet/GridPlanner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace mozek;
using Json = nlohmann::ordered_json;

TEST(FrameAnimations, StemsOfNames)
{
    // The stem is what is left after the trailing digits and at most one separator before them, so
    // walk__01 keeps an underscore. There is none when the name does not end in a digit or when
    // nothing would be left, as with 007 and _7.
    const struct {
        const char* name;
        std::optional<std::string> stem;
    } cases[] = {
        {"walk_000", "walk"}, {"walk-7", "walk"},    {"walk.3", "walk"},  {"run12", "run"},
        {"walk__01", "walk_"}, {"v2.walk_01", "v2.walk"}, {"a1b2", "a1b"},  {"idle", std::nullopt},
        {"007", std::nullopt}, {"_7", std::nullopt},  {"", std::nullopt},   {"x-", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stem is a view into the name, so it is copied to a string before the optionals are
        // compared.
        const std::optional<std::string_view> stem = NameStem(c.name);
        EXPECT_EQ(stem ? std::optional<std::string>(*stem) : std::nullopt, c.stem);
    }
}

TEST(FrameAnimations, RunsOfOneStem)
{
    // A run needs at least two neighbouring names of one stem, and its indices include both ends.
    // The separator may change within it, and the numbers themselves are not compared: a_1, a_1,
    // a_9 is one run. A stem that comes back later gets the first free suffix, which is ~3 where
    // another stem is already walk~2.
    const struct {
        std::vector<std::string> names;
        std::vector<FrameRun> runs;
    } cases[] = {
        {{"walk_0", "walk-1", "walk2", "run_0", "run_1"}, {{"walk", 0, 2}, {"run", 3, 4}}},
        {{"walk_0", "walk_1", "idle", "walk_2", "walk_3", "x_1", "x_2"},
         {{"walk", 0, 1}, {"walk~2", 3, 4}, {"x", 5, 6}}},
        {{"walk~2_1", "walk~2_2", "walk_1", "walk_2", "run_1", "walk_3", "walk_4"},
         {{"walk~2", 0, 1}, {"walk", 2, 3}, {"walk~3", 5, 6}}},
        // A numbered name alone is a frame, not an animation.
        {{"walk_0", "idle", "walk_1", "coin", "coin2"}, {}},
        {{"a_1", "a_1", "a_9"}, {{"a", 0, 2}}},
        {{"idle", "001", "stand"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // The empty case has no first name to show, and indexing an empty vector is undefined.
        SCOPED_TRACE(c.names.empty() ? "" : c.names[0]);
        EXPECT_EQ(FrameRuns(c.names), c.runs);
    }
}

TEST(FrameAnimations, NamesTakenAgainGetTheFirstFreeSuffix)
{
    // A suffix is tried against every name given out so far, whether made or asked for. The given
    // a~2 finds itself taken by the second a and becomes a~2~2, and the last b skips the b~2 that
    // was asked for and gets b~3.
    UniqueNames names;
    std::vector<std::string> taken;
    for (const char* given : {"a", "a", "a~2", "a", "b~2", "b", "b", "a"})
        taken.push_back(names.Take(given));
    EXPECT_EQ(taken, (std::vector<std::string>{"a", "a~2", "a~2~2", "a~3", "b~2", "b", "b~3", "a~4"}));
}

namespace {

// Frames of 8 x 6, 2 to a row, cut by a border of border, as the grid plans
// them with each pixel scale x scale.
FrameDataSheet Sheet(std::vector<std::string> names, int32_t border = 0, int32_t scale = 1,
                     TViewMode mode = Cropped)
{
    SheetShape shape;
    shape.Mode = mode;
    shape.NoInRow = 2;
    shape.FrameWidth = 8;
    shape.FrameHeight = 6;
    shape.BorderWidth = border;
    shape.Crop = BorderRect(8, 6, border);
    shape.Spacing.Scale = scale;
    const Bitmap frame(8, 6);
    // Every frame points at the same bitmap, which is enough because only sizes and positions
    // reach the data.
    const BitmapFrames frames(std::vector<const Bitmap*>(names.size(), &frame));
    const SheetPlan plan = PlanGrid(shape, frames);
    // Rounds up, so 5 names take 3 rows. The width below is two cells even for a single name.
    const int32_t rows = (int32_t(names.size()) + 1) / 2;
    const SheetWritten written = {2 * (8 - 2 * border), rows * (6 - 2 * border), true, false};
    // One written sheet in gives one data sheet out, with 25 as the time of each frame.
    FrameDataSheet sheet = FrameDataSheets(plan, {&written, 1}, frames, names, 25).front();
    sheet.Image = "data/walk.png";
    return sheet;
}

Json Parse(const std::string& text)
{
    // An ordered_json object compares its members in order, so the equality checks below also hold
    // the writer to its order of keys.
    return Json::parse(text);
}

} // namespace

// Frames that make no animation and are not cropped give the bytes they always have.
// Names are mended only where the JSON library would mend them: the quick
// look at a name agrees with a round trip through the library.
TEST(FrameNames, ValidTextIsWhatTheJsonLibraryKeeps)
{
    // The explicit length keeps the NUL inside its string; a plain literal would end there.
    const std::string cases[] = {
        "", "walk_01", std::string("nul\0in", 6), "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
        "\x80", "\xC3", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\x9F\xBF",
        "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "a\xE2\x82", "\xE2\x82\xACz\xC3",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        // The library is the judge here. Its default handler throws on invalid UTF-8, while
        // replace puts U+FFFD in place of the bad bytes, so the text comes back unchanged exactly
        // when it was valid.
        const nlohmann::json quoted = text;
        const std::string kept =
            nlohmann::json::parse(quoted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
                .get<std::string>();
        EXPECT_EQ(IsValidUtf8(text), kept == text);
        EXPECT_EQ(ValidUtf8(text), kept);
    }
}

TEST(FrameData, PlainFramesKeepTheirBytes)
{
    // The raw string is closed and reopened around MOZEK_VERSION so that the literals join into
    // one. Neither name ends in a number, so no animations or frameTags appear.
    const std::string expected = R"({
  "frames": {
    "idle": {
      "frame": {
        "x": 0,
        "y": 0,
        "w": 8,
        "h": 6
      },
      "rotated": false,
      "trimmed": false,
      "spriteSourceSize": {
        "x": 0,
        "y": 0,
        "w": 8,
        "h": 6
      },
      "sourceSize": {
        "w": 8,
        "h": 6
      },
      "duration": 25
    },
    "stand": {
      "frame": {
        "x": 8,
        "y": 0,
        "w": 8,
        "h": 6
      },
      "rotated": false,
      "trimmed": false,
      "spriteSourceSize": {
        "x": 0,
        "y": 0,
        "w": 8,
        "h": 6
      },
      "sourceSize": {
        "w": 8,
        "h": 6
      },
      "duration": 25
    }
  },
  "meta": {
    "app": "Mozek",
    "version": ")" MOZEK_VERSION R"(",
    "image": "data/walk.png",
    "format": "RGBA8888",
    "size": {
      "w": 16,
      "h": 6
    },
    "scale": "1"
  }
}
)";
    const FrameDataSheet sheet = Sheet({"idle", "stand"});
    EXPECT_EQ(FrameDataJson(sheet, FrameDataShape::Hash), expected);
    // A lone sheet must give the same bytes through the atlas call as through the call for one
    // sheet.
    EXPECT_EQ(AtlasDataJson({&sheet, 1}, {}, {}).Sheets, std::vector<std::string>{expected});
}

TEST(FrameData, AnimationsInBothShapesOrNone)
{
    // idle parts the two runs, so the second becomes walk~2. Runs are found in the names as given,
    // while the animation lists the unique keys: the repeated walk_2 appears as walk_2~2.
    const FrameDataSheet sheet = Sheet({"walk_0", "walk_1", "idle", "walk_2", "walk_2"});
    for (const FrameDataShape shape : {FrameDataShape::Hash, FrameDataShape::Array}) {
        FrameDataOptions options;
        options.Shape = shape;
        const Json data = Parse(AtlasDataJson({&sheet, 1}, options, {}).Sheets.at(0));
        EXPECT_EQ(data.at("animations"), (Json{{"walk", {"walk_0", "walk_1"}}, {"walk~2", {"walk_2", "walk_2~2"}}}));
        EXPECT_EQ(data.at("meta").at("frameTags"),
                  (Json{{{"name", "walk"}, {"from", 0}, {"to", 1}, {"direction", "forward"}},
                        {{"name", "walk~2"}, {"from", 3}, {"to", 4}, {"direction", "forward"}}}));

        options.Animations = false;
        const Json none = Parse(AtlasDataJson({&sheet, 1}, options, {}).Sheets.at(0));
        EXPECT_FALSE(none.contains("animations"));
        EXPECT_FALSE(none.at("meta").contains("frameTags"));
    }
}

TEST(FrameData, ACropSaysWhereItLayAndPivotsAreWrittenForBothEngines)
{
    // A border of 1 leaves 6 x 4 of each 8 x 6 frame, so b starts at x = 6 in the sheet and at 1,
    // 1 in its own frame.
    FrameDataSheet sheet = Sheet({"a", "b"}, 1);
    FrameDataOptions options;
    options.Pivot = FramePivot{0.25, 1};
    Json frame = Parse(AtlasDataJson({&sheet, 1}, options, {}).Sheets.at(0)).at("frames").at("b");
    EXPECT_EQ(frame.at("frame"), (Json{{"x", 6}, {"y", 0}, {"w", 6}, {"h", 4}}));
    EXPECT_EQ(frame.at("trimmed"), true);
    EXPECT_EQ(frame.at("spriteSourceSize"), (Json{{"x", 1}, {"y", 1}, {"w", 6}, {"h", 4}}));
    EXPECT_EQ(frame.at("sourceSize"), (Json{{"w", 8}, {"h", 6}}));
    // The pivot stays the fraction it was given, unchanged by the crop.
    EXPECT_EQ(frame.at("pivot"), (Json{{"x", 0.25}, {"y", 1.0}}));
    EXPECT_EQ(frame.at("anchor"), frame.at("pivot"));

    // Offsets and the frame's own size in sheet pixels.
    sheet = Sheet({"a", "b"}, 1, 3);
    const Json scaled = Parse(FrameDataJson(sheet, FrameDataShape::Hash));
    frame = scaled.at("frames").at("b");
    EXPECT_EQ(frame.at("spriteSourceSize").at("x"), 3);
    EXPECT_EQ(frame.at("spriteSourceSize").at("y"), 3);
    EXPECT_EQ(frame.at("sourceSize"), (Json{{"w", 24}, {"h", 18}}));
    EXPECT_FALSE(frame.contains("pivot"));
    EXPECT_EQ(scaled.at("meta").at("scale"), "3");

    // The whole frame is no trim, in either mode.
    sheet = Sheet({"a"}, 0);
    EXPECT_EQ(Parse(FrameDataJson(sheet, FrameDataShape::Hash)).at("frames").at("a").at("trimmed"), false);
    sheet = Sheet({"a"}, 0, 1, UnCropped);
    EXPECT_EQ(Parse(FrameDataJson(sheet, FrameDataShape::Hash)).at("frames").at("a").at("trimmed"), false);
}

TEST(FrameData, SplitSheetsNameEachOtherAndTheMultiAtlasNamesThemAll)
{
    // The run of walk goes on from the first sheet into the second, and walk_1 occurs in both, so
    // unique keys and joined animations are tested together.
    std::vector<FrameDataSheet> sheets = {Sheet({"walk_1", "walk_2", "walk_3", "walk_4"}),
                                          Sheet({"walk_5", "walk_1", "idle"}), Sheet({"run_1"}, 0, 2)};
    for (size_t i = 0; i < sheets.size(); ++i)
        sheets[i].Image = "../sheets/walk-" + std::to_string(i) + ".png";
    sheets[2].Written.Alpha = false;
    const std::vector<std::string> dataNames = {"walk-0.json", "walk-1.json", "walk-2.json"};
    FrameDataOptions options;
    options.Shape = FrameDataShape::Array;
    const AtlasJson json = AtlasDataJson(sheets, options, dataNames);
    ASSERT_EQ(json.Sheets.size(), 3u);

    const Json second = Parse(json.Sheets[1]);
    EXPECT_EQ(second.at("meta").at("image"), "../sheets/walk-1.png") << "the path from its own folder";
    // A sheet lists the others and leaves itself out. In nlohmann's braces a list of plain strings
    // makes an array; a list of pairs that start with a string makes an object.
    EXPECT_EQ(second.at("meta").at("related_multi_packs"), (Json{"walk-0.json", "walk-2.json"}));
    EXPECT_EQ(Parse(json.Sheets[0]).at("meta").at("related_multi_packs"), (Json{"walk-1.json", "walk-2.json"}));
    EXPECT_EQ(second.at("frames").at(1).at("filename"), "walk_1~2") << "keys are unique across the sheets";
    EXPECT_EQ(second.at("animations"), (Json{{"walk", {"walk_5", "walk_1~2"}}}));
    // Tag positions count within the sheet, so the run starts at 0 here although four of its
    // frames lie on the sheet before.
    EXPECT_EQ(second.at("meta").at("frameTags"),
              (Json{{{"name", "walk"}, {"from", 0}, {"to", 1}, {"direction", "forward"}}}));

    const Json atlas = Parse(json.MultiAtlas);
    EXPECT_FALSE(atlas.contains("frames")) << "PixiJS must not take it for one sheet";
    ASSERT_EQ(atlas.at("textures").size(), 3u);
    const Json& third = atlas.at("textures").at(2);
    EXPECT_EQ(third.at("image"), "../sheets/walk-2.png");
    EXPECT_EQ(third.at("format"), "RGB888");
    EXPECT_EQ(third.at("size"), (Json{{"w", 16}, {"h", 6}}));
    // A number here, while the meta of a single sheet writes its scale as a string.
    EXPECT_EQ(third.at("scale"), 2);
    EXPECT_EQ(third.at("frames").at(0).at("filename"), "run_1");
    EXPECT_EQ(third.at("frames").at(0).at("frame"), Parse(json.Sheets[2]).at("frames").at(0).at("frame"));
    // run_1 alone is a frame, not an animation.
    EXPECT_EQ(atlas.at("animations"), (Json{{"walk", {"walk_1", "walk_2", "walk_3", "walk_4", "walk_5", "walk_1~2"}}}));
    EXPECT_EQ(atlas.at("meta").at("frameTags").size(), 1u);
}
