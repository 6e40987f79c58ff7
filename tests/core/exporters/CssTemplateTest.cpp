/*
 * Feeds small hand-built sheets to the frame data writers and compares the text that comes back:
 * mustache templates, CSS rules, the HTML page, and the lookup of a format by file extension.
 * Sheet and Atlases build the input, and the tests pass it with a FrameDataOptions to
 * FrameDataText. Its result holds one text per sheet in Sheets, and in MultiAtlas the text that
 * ties them together. Expected strings are exact, so a change of spacing or escaping in a writer
 * fails here.
 */
#include "Error.h"
#include "exporters/CssFrameData.h"
#include "exporters/Exporters.h"
#include "exporters/TemplateFrameData.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace mozek;

namespace {

using Frame = FrameDataSheet::Frame;

// A frame lists its name, its full size, its rectangle on the sheet as left, top, right, bottom,
// and the part of the full frame that was kept, as edges too. Sheet edges are in written pixels,
// the other two in unscaled ones: at scale 2, jump_0 keeps {2, 2, 7, 6}, 5x4, and fills {12, 0,
// 22, 8}, 10x8.
FrameDataSheet Sheet(std::string image, int32_t w, int32_t h, std::vector<Frame> frames, int32_t scale = 1)
{
    FrameDataSheet sheet;
    sheet.Image = std::move(image);
    sheet.Written = {w, h, true, false};
    sheet.Scale = scale;
    sheet.Frames = std::move(frames);
    return sheet;
}

// The atlases every format is checked with: a grid; a packed sheet of trimmed
// frames, two of them one picture, with a name no format takes as it is;
// and one split in two, an animation crossing from one sheet to the other.
struct Atlas {
    const char* title;
    std::vector<FrameDataSheet> sheets;
    // One name per sheet, in the order of sheets.
    std::vector<std::string> dataNames;
};

// Tests pick entries by position, [1] for the packed atlas and [2] for the split one, so a new
// atlas belongs at the end.
std::vector<Atlas> Atlases()
{
    return {
        {"grid",
         {Sheet("walk.png", 16, 12,
                {{"walk_000", {8, 6}, {0, 0, 8, 6}, {0, 0, 8, 6}},
                 {"walk_001", {8, 6}, {8, 0, 16, 6}, {0, 0, 8, 6}},
                 {"idle", {8, 6}, {0, 6, 8, 12}, {0, 0, 8, 6}}})},
         {"walk.json"}},
        {"packed, trimmed, aliased",
         {Sheet("img/s \"1\".png", 22, 10,
                {{"a\"<& é_1", {8, 6}, {0, 0, 12, 8}, {1, 1, 7, 5}},
                 {"jump_0", {8, 6}, {12, 0, 22, 8}, {2, 2, 7, 6}},
                 {"jump_1", {8, 6}, {12, 0, 22, 8}, {2, 2, 7, 6}},
                 {"gone", {8, 6}, {0, 8, 0, 8}, {0, 0, 0, 0}}},
                2)},
         {"s.json"}},
        {"split",
         {Sheet("w-0.png", 16, 6, {{"run_0", {8, 6}, {0, 0, 8, 6}, {0, 0, 8, 6}}, {"run_1", {8, 6}, {8, 0, 16, 6}, {0, 0, 8, 6}}}),
          Sheet("w-1.png", 8, 6, {{"run_2", {8, 6}, {0, 0, 8, 6}, {1, 0, 8, 6}}})},
         {"w-0.json", "w-1.json"}},
    };
}

// Binary mode keeps line ends as stored, which a byte for byte comparison needs. A file that can't
// be opened yields an empty string, so callers check for that first.
std::string ShippedTemplate(const char* name)
{
    std::ifstream in(std::string(MOZEK_SOURCE_DIR "/docs/templates/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// The template shipped as an example writes what the hash writer writes, byte
// for byte, with and without a pivot and animations.
TEST(FrameTemplate, ShippedHashTemplateWritesTheHashBytes)
{
    const std::string hash = ShippedTemplate("hash.mustache");
    ASSERT_FALSE(hash.empty());
    for (const Atlas& atlas : Atlases())
        for (const bool extras : {false, true}) {
            SCOPED_TRACE(std::string(atlas.title) + (extras ? ", pivot" : ", no animations"));
            FrameDataOptions options;
            options.Animations = extras;
            if (extras)
                options.Pivot = FramePivot{0.25, 1};
            // Must run before Template is set: the same options object then goes through the
            // template, so the two results differ only by who wrote them.
            const AtlasText json = FrameDataText(atlas.sheets, options, atlas.dataNames);
            options.Template = hash;
            const AtlasText filled = FrameDataText(atlas.sheets, options, atlas.dataNames);
            EXPECT_EQ(filled.Sheets, json.Sheets);
            // Split, each sheet's file names the others; none names them all.
            EXPECT_EQ(filled.MultiAtlas, "");
        }
}

TEST(FrameTemplate, FieldsEscapedForEachFileAndListsKnowTheirEnds)
{
    FrameDataOptions options;
    // Triple braces keep mustache from HTML-escaping key_json and key_xml again, as they arrive
    // already escaped for their format. Inside animations, frames means that animation's own
    // frames, not the whole list.
    options.Template = "{{#frames}}{{index}}{{#first}}<{{/first}}{{key}}|{{{key_json}}}|{{{key_xml}}}|{{w}}x{{h}}+"
                       "{{trim_x}},{{trim_y}}/{{source_w}}x{{source_h}}{{#last}}>{{/last}};{{/frames}}"
                       "{{#animations}}[{{name}}:{{from}}-{{to}}:{{#frames}}{{key}}{{/frames}}]{{/animations}}";
    const AtlasText text = FrameDataText(Atlases()[1].sheets, options, {});
    // Sizes and trims come out multiplied by the scale of 2: the first frame's trim corner 1,1
    // becomes 2,2 and its 8x6 source 16x12. Only jump_0 and jump_1 form an animation, named by
    // their common stem, with from and to as inclusive indexes counted from 0.
    EXPECT_EQ(text.Sheets.front(),
              "0<a&quot;&lt;&amp; é_1|a\\\"<& é_1|a&quot;&lt;&amp; é_1|12x8+2,2/16x12;"
              "1jump_0|jump_0|jump_0|10x8+4,4/16x12;2jump_1|jump_1|jump_1|10x8+4,4/16x12;"
              "3gone|gone|gone|0x0+0,0/16x12>;[jump:1-2:jump_0jump_1]");
}

// A template that does not parse is refused with where it went wrong.
TEST(FrameTemplate, UnparsedTemplatesAreRefusedWithTheirLine)
{
    // Lines count from 1, while the offset after "at" counts characters from 0 over the whole
    // template: in the first case "{", a line feed and two spaces put the tag at 4.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"{\n  {{#frames}}\n  {{x}}\n}", "t.mustache:2: Unclosed section \"frames\" at 4"},
        {"a\nb\n{{/frames}}", "t.mustache:3: Unopened section \"frames\" at 4"},
        {"{{x}}\n\n{{y", "t.mustache:3: Unclosed tag at 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            CheckFrameTemplate(c.text, "t.mustache");
            ADD_FAILURE() << "not refused";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(CssFrameData, IdentifiersEscapedAsCssEscapesThem)
{
    // A digit that can't stand first, and a control character, become a hex code closed by a
    // space, so that what follows isn't read as part of it: "7up" gives \37 and a space before
    // "up". Non-ASCII letters stay as they are.
    const struct {
        const char* name;
        const char* id;
    } cases[] = {
        {"walk_000", "walk_000"}, {"7up", "\\37 up"},        {"-", "\\-"},          {"-2x", "-\\32 x"},
        {"a\"<&b", "a\\\"\\<\\&b"}, {"é~2", "é\\~2"},         {"a.b#c", "a\\.b\\#c"}, {"tab\x01", "tab\\1 "},
        {"--x", "--x"},           {"a\x7F", "a\\7f "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CssIdentifier(c.name), c.id);
    }
}

// Each frame a class with the sheet at its place; the trimmed part with a
// margin making up the rest of its frame; names that differ only by white
// space get classes of their own.
TEST(CssFrameData, RulesPlaceEachFrameWithItsTrimAsMargin)
{
    FrameDataOptions options;
    options.Shape = FrameDataShape::Css;
    // Margins fill up the scaled frame, 16x12 here. The trim corner 2,1 gives left 4 and top 2;
    // right is 16 - 4 - 5 = 7 and bottom 12 - 2 - 4 = 6. The second frame is untrimmed and gets no
    // margin; its rectangle ends at 6 on a sheet 5 high, and the expected height is 5px.
    const std::vector<FrameDataSheet> sheets = {Sheet("a b#1.png", 11, 5,
                                                      {{"a b", {8, 6}, {6, 1, 11, 5}, {2, 1, 7, 5}},
                                                       {"a_b", {8, 6}, {0, 0, 8, 6}, {0, 0, 8, 6}}},
                                                      2)};
    EXPECT_EQ(FrameDataText(sheets, options, {}).Sheets.front(),
              ".a_b {\n  display: inline-block;\n  width: 5px;\n  height: 4px;\n"
              "  background: url(\"a%20b%231.png\") no-repeat;\n  background-position: -6px -1px;\n"
              "  margin: 2px 7px 6px 4px;\n}\n"
              ".a_b\\~2 {\n  display: inline-block;\n  width: 8px;\n  height: 5px;\n"
              "  background: url(\"a%20b%231.png\") no-repeat;\n  background-position: 0 0;\n}\n");
}

TEST(CssFrameData, SplitSheetsImportedOrShownOnAPage)
{
    // A copy, since the vector it comes from is gone after this statement.
    const Atlas split = Atlases()[2];
    const std::vector<std::string> names = {"w-0.css", "w 1.css"};
    FrameDataOptions options;
    options.Shape = FrameDataShape::Css;
    AtlasText text = FrameDataText(split.sheets, options, names);
    ASSERT_EQ(text.Sheets.size(), 2u);
    EXPECT_NE(text.Sheets[1].find(".run_2 {"), std::string::npos);
    EXPECT_EQ(text.Sheets[1].find(".run_0"), std::string::npos);
    EXPECT_EQ(text.MultiAtlas, "@import url(\"w-0.css\");\n@import url(\"w%201.css\");\n");
    options.Page = true;
    const std::vector<std::string> pageNames = {"s.css"};
    text = FrameDataText(Atlases()[1].sheets, options, pageNames);
    // The class attribute carries the plain class name, HTML-escaped but without CSS backslashes,
    // and with the space turned into an underscore; the caption keeps the space.
    for (const char* part : {"<link rel=\"stylesheet\" href=\"s.css\">",
                             "<figure><div class=\"a&quot;&lt;&amp;_é_1\"></div><figcaption>a&quot;&lt;&amp; "
                             "é_1</figcaption></figure>\n<figure><div class=\"jump_0\">"})
        EXPECT_NE(text.MultiAtlas.find(part), std::string::npos) << part;
}

TEST(FrameDataFormats, ExtensionsChooseTheirFormat)
{
    const struct {
        const char* path;
        std::optional<FrameDataShape> shape;
    } cases[] = {
        {"a.json", FrameDataShape::Hash}, {"a.JSON", FrameDataShape::Hash}, {"d/a.css", FrameDataShape::Css},
        {"a.html", FrameDataShape::Css},  {"a.HTM", FrameDataShape::Css},   {"a.txt", std::nullopt},
        {"a", std::nullopt},              {"a.css/b", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FrameDataShapeOfPath(c.path), c.shape);
    }
    // Every format's own extension says it; where two share one (.json, .tres),
    // the first of them.
    for (const FrameDataFormat& format : FrameDataFormats()) {
        // The search always finds something, at the latest the format itself, so the result can be
        // dereferenced.
        const FrameDataFormat& first = *std::ranges::find(FrameDataFormats(), std::string_view(format.Extension),
                                                          [](const FrameDataFormat& f) { return std::string_view(f.Extension); });
        EXPECT_EQ(FrameDataShapeOfPath(std::string("x") + format.Extension), first.Shape) << format.Name;
    }
    // The window program's data file beside its sheet, by the format chosen.
    EXPECT_EQ(FrameDataPath("d/w.png", FrameDataShape::Css), "d/w.css");
    EXPECT_EQ(FrameDataPath("d/w.png"), "d/w.json");
    const std::string list = FrameDataFormatList();
    EXPECT_NE(list.find("css       CSS sprites (web pages)         .css\n"), std::string::npos) << list;
}
