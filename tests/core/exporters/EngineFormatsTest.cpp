// The engines' own formats as text: Godot's resource text read back by a
// reader of its documented grammar, names escaped as each format escapes them,
// and the files a split atlas takes in each format. The engines themselves
// read them in tests/engine.
#include "CoreFixtures.h"
#include "Error.h"
#include "exporters/Exporters.h"
#include "exporters/FrameNames.h"
#include "exporters/GodotFrameData.h"
#include "exporters/SpineFrameData.h"
#include "exporters/StarlingFrameData.h"
#include "platform/Paths.h"
#include "job/SheetJob.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace mozek;

namespace {

// A value of Godot's resource text: a string, a StringName (&"..."), a number,
// a bool, a constructor call (Rect2(...), ExtResource(...)), an array or a
// dictionary.
struct Value {
    // The kind tells which fields below carry the value. A string, a name and a call's name sit in
    // text, a number or bool in number (true is 1), an array's elements or a call's arguments in
    // items, a dictionary in members. Number is the default, so the number branch of Read sets no
    // kind.
    enum Kind { String, Name, Number, Bool, Call, Array, Dict } kind = Number;
    std::string text;
    double number = 0;
    std::vector<Value> items;
    // Kept in the order read and with repeated keys kept too, so at() answers with the first of
    // them.
    std::vector<std::pair<std::string, Value>> members;

    // Throws on a missing key instead of giving an empty value, so a member the writer left out
    // ends the test with the key's name. The reference points into this Value and lasts as long as
    // it does.
    const Value& at(const std::string& key) const
    {
        for (const auto& [k, v] : members)
            if (k == key)
                return v;
        throw Error("no member " + key);
    }
};

// Godot's text resource grammar: "[tag key=value ...]" headers, each followed
// by "key = value" properties, values spanning lines.
class GodotReader {
public:
    struct Section {
        std::string tag;
        // Fields come from inside the brackets of the header, properties from the lines under it.
        // In both maps a repeated key keeps the last value read.
        std::map<std::string, Value> fields, properties;
    };

    // Parses the whole text at once. A '[' where a key could stand opens a new section, and a word
    // there is a property of the section opened last. A '[' that starts an array is not mistaken
    // for a header, because Read has consumed the whole value before this loop looks again.
    explicit GodotReader(const std::string& text) : s_(text)
    {
        // The comma operator skips white space first, so that trailing newlines end the loop
        // instead of reaching Word, which would throw.
        while (Skip(), i_ < s_.size()) {
            if (s_[i_] == '[') {
                ++i_;
                Section section{Word(), {}, {}};
                // Peek throws at the end of the text, so a header without its closing bracket is
                // an error and not an endless loop.
                while (Skip(), Peek() != ']') {
                    const std::string key = Word();
                    Expect('=');
                    section.fields[key] = Read();
                }
                ++i_;
                sections.push_back(section);
            } else {
                if (sections.empty())
                    throw Error("a property before any header");
                const std::string key = Word();
                Expect('=');
                sections.back().properties[key] = Read();
            }
        }
    }
    // In the order of the text, which the tests rely on: the file's header section is the front
    // and the main resource the back.
    std::vector<Section> sections;

private:
    void Skip()
    {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])))
            ++i_;
    }
    // Gives the next character after white space without consuming it; callers step over it
    // themselves. Newlines count as white space, which is what lets a value span lines.
    char Peek()
    {
        Skip();
        if (i_ >= s_.size())
            throw Error("the text ends early");
        return s_[i_];
    }
    void Expect(char c)
    {
        if (Peek() != c)
            throw Error(std::string("expected ") + c + " at " + std::to_string(i_));
        ++i_;
    }
    std::string Word()
    {
        Skip();
        const size_t from = i_;
        // Slash, dot and minus belong to a word, so a key holding them is read whole. The word
        // must have at least one character, or a stray symbol would leave the position where it
        // is.
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' ||
                                  s_[i_] == '/' || s_[i_] == '.' || s_[i_] == '-'))
            ++i_;
        if (i_ == from)
            throw Error("expected a word at " + std::to_string(i_));
        return s_.substr(from, i_ - from);
    }
    std::string Quoted()
    {
        Expect('"');
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c == '\\') {
                // Here at() throws when the text ends on the backslash, and the lookup below
                // throws for an escape that is not in the table, so an unknown one is never passed
                // through as it stands.
                const char e = s_.at(i_++);
                if (e == 'u') {
                    // Takes exactly four hex digits after the u. Codes of 0x80 and more are
                    // refused because one char could not hold them as UTF-8; names beyond ASCII
                    // are expected as plain bytes.
                    const unsigned code = unsigned(std::stoul(s_.substr(i_, 4), nullptr, 16));
                    i_ += 4;
                    if (code >= 0x80)
                        throw Error("only ASCII escapes are expected");
                    c = char(code);
                } else {
                    const std::map<char, char> escapes = {{'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'"', '"'}, {'\\', '\\'}};
                    c = escapes.at(e);
                }
            } else if (static_cast<unsigned char>(c) < 0x20) {
                throw Error("a control character inside a string");
            }
            out += c;
        }
        Expect('"');
        return out;
    }
    // Picks the kind from the first character and calls itself for nested values. Whatever opens
    // none of the other kinds must be a word: true, false, or the name of a call with its
    // brackets.
    Value Read()
    {
        Value v;
        const char c = Peek();
        if (c == '"') {
            v.kind = Value::String;
            v.text = Quoted();
        } else if (c == '&') {
            ++i_;
            v.kind = Value::Name;
            v.text = Quoted();
        } else if (c == '[') {
            v.kind = Value::Array;
            ++i_;
            while (Peek() != ']') {
                v.items.push_back(Read());
                // The comma is optional, so a trailing one before the closing bracket is accepted
                // too.
                if (Peek() == ',')
                    ++i_;
            }
            ++i_;
        } else if (c == '{') {
            v.kind = Value::Dict;
            ++i_;
            while (Peek() != '}') {
                const std::string key = Quoted();
                Expect(':');
                v.members.emplace_back(key, Read());
                if (Peek() == ',')
                    ++i_;
            }
            ++i_;
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            const size_t from = i_;
            // The characters are gathered loosely and std::stod then reads the number. The text is
            // kept beside it, so that a numeric id can be compared exactly as it was written.
            while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' ||
                                      s_[i_] == '-' || s_[i_] == 'e'))
                ++i_;
            v.text = s_.substr(from, i_ - from);
            v.number = std::stod(v.text);
        } else {
            v.text = Word();
            if (v.text == "true" || v.text == "false") {
                v.kind = Value::Bool;
                v.number = v.text == "true";
            } else {
                v.kind = Value::Call;
                Expect('(');
                while (Peek() != ')') {
                    v.items.push_back(Read());
                    if (Peek() == ',')
                        ++i_;
                }
                ++i_;
            }
        }
        return v;
    }

    // A reference, used only while the constructor runs. The sections hold their own copies, so
    // they don't depend on the text afterwards.
    const std::string& s_;
    size_t i_ = 0;
};

FrameDataSheet::Frame Frame(const std::string& name, int32_t w, int32_t h, Rect cell, Rect source)
{
    // The cell lies in sheet pixels and the source in the frame's own pixels, both as left, top,
    // right, bottom. A source of {1, 0, 4, 4} is 3 x 4 pixels, which at scale 2 fills the 6 x 8
    // cell {0, 0, 6, 8}.
    return {name, BmpSize{w, h}, cell, source};
}

// Two sheets: "walk" across them, a name to escape, a trimmed frame shown at
// scale 2, and a name taken twice.
std::vector<FrameDataSheet> TwoSheets()
{
    std::vector<FrameDataSheet> sheets(2);
    sheets[0].Image = "../img/walk-0.png";
    sheets[0].Written = {20, 10, true, false};
    sheets[0].Scale = 2;
    sheets[0].Interval = 80;
    sheets[0].Frames = {Frame("walk_1", 5, 5, {0, 0, 6, 8}, {1, 0, 4, 4}),
                        Frame("walk_2", 5, 5, {10, 0, 20, 10}, {0, 0, 5, 5})};
    // The copy takes over size, scale and interval, so the two sheets differ only in image and
    // frames.
    sheets[1] = sheets[0];
    sheets[1].Image = "../img/walk-1.png";
    sheets[1].Frames = {Frame("walk_3", 5, 5, {0, 0, 10, 10}, {0, 0, 5, 5}),
                        Frame("say \"hi\"\\\n<&>\t\xC3\xA9", 5, 5, {10, 0, 20, 10}, {0, 0, 5, 5}),
                        Frame("idle", 5, 5, {0, 0, 10, 10}, {0, 0, 5, 5}),
                        Frame("idle", 5, 5, {0, 0, 10, 10}, {0, 0, 5, 5})};
    return sheets;
}

} // namespace

// Both Godot versions are read back through one path and must give the same animations; only the
// ids, the type names and the form of a frame differ. The ids are followed from frame to texture
// to image, so the test does not depend on how they are spelled.
TEST(GodotFrames, ResourceTextAsGodotDocumentsIt)
{
    const std::vector<FrameDataSheet> sheets = TwoSheets();
    for (const FrameDataShape shape : {FrameDataShape::Godot, FrameDataShape::Godot3}) {
        const bool four = shape == FrameDataShape::Godot;
        SCOPED_TRACE(four ? "Godot 4" : "Godot 3");
        FrameDataOptions options;
        options.Shape = shape;
        options.Loop = false;
        const AtlasText text = FrameDataText(sheets, options, {});
        EXPECT_TRUE(text.Sheets[0].empty() && text.Sheets[1].empty()) << "one resource for every sheet";
        const GodotReader godot(text.MultiAtlas);
        ASSERT_FALSE(godot.sections.empty());

        const auto& head = godot.sections.front();
        EXPECT_EQ(head.tag, "gd_resource");
        EXPECT_EQ(head.fields.at("type").text, "SpriteFrames");
        EXPECT_EQ(head.fields.at("format").number, four ? 3 : 2);
        // Every section but the header is a resource to load, the main one included, hence the
        // section count less one.
        EXPECT_EQ(head.fields.at("load_steps").number, double(godot.sections.size() - 1));
        EXPECT_EQ(godot.sections.back().tag, "resource");

        // Ids as each version writes them: strings in 4, numbers in 3.
        const auto id = [&](const Value& v) {
            EXPECT_EQ(v.kind, four ? Value::String : Value::Number);
            // Numbers keep their text too, so string keys serve the ids of both versions.
            return v.text;
        };
        std::map<std::string, std::string> images;
        std::map<std::string, std::pair<std::string, std::vector<double>>> textures;
        for (const auto& section : godot.sections) {
            if (section.tag == "ext_resource") {
                EXPECT_EQ(section.fields.at("type").text, four ? "Texture2D" : "Texture");
                // An id given twice makes emplace report false and fails here, before it could
                // hide one image behind another.
                EXPECT_TRUE(images.emplace(id(section.fields.at("id")), section.fields.at("path").text).second);
            } else if (section.tag == "sub_resource") {
                EXPECT_EQ(section.fields.at("type").text, "AtlasTexture");
                const Value& atlas = section.properties.at("atlas");
                const Value& region = section.properties.at("region");
                EXPECT_EQ(atlas.text, "ExtResource");
                EXPECT_EQ(region.text, "Rect2");
                std::vector<double> rects;
                for (const Value& n : region.items)
                    rects.push_back(n.number);
                // Only a trimmed frame has a margin. Its four numbers follow the region's, so a
                // trimmed frame ends up with eight numbers and a whole one with four.
                if (section.properties.contains("margin"))
                    for (const Value& n : section.properties.at("margin").items)
                        rects.push_back(n.number);
                EXPECT_TRUE(textures.emplace(id(section.fields.at("id")), std::pair{id(atlas.items.at(0)), rects}).second);
            }
        }
        EXPECT_EQ(images.size(), 2u);

        // Each animation's frames: its sheet's path, region and margin.
        std::map<std::string, std::vector<std::pair<std::string, std::vector<double>>>> animations;
        for (const Value& a : godot.sections.back().properties.at("animations").items) {
            EXPECT_EQ(a.at("loop").number, 0);
            EXPECT_EQ(a.at("speed").number, 12.5);
            EXPECT_EQ(a.at("name").kind, four ? Value::Name : Value::String);
            // Two animations of the same name would be merged into one entry here and so show up
            // as a wrong frame list in the comparison below.
            auto& frames = animations[a.at("name").text];
            for (const Value& f : a.at("frames").items) {
                // In 4 a frame is a dictionary holding its texture and duration, in 3 it is the
                // SubResource call itself.
                const Value& sub = four ? f.at("texture") : f;
                if (four) {
                    EXPECT_EQ(f.at("duration").number, 1.0);
                }
                EXPECT_EQ(sub.text, "SubResource");
                const auto& [image, rects] = textures.at(id(sub.items.at(0)));
                frames.emplace_back(images.at(image), rects);
            }
        }
        using Frames = std::vector<std::pair<std::string, std::vector<double>>>;
        const std::string a = "../img/walk-0.png", b = "../img/walk-1.png";
        const std::vector<double> whole = {0, 0, 10, 10};
        // The margin of walk_1 is its offset at scale 2, then what the trim took off the whole 10
        // x 10 frame: 1 * 2 = 2, 0, 10 - 6 = 4, 10 - 8 = 2. The region turns corners into a size,
        // so {10, 0, 20, 10} reads 10, 0, 10, 10.
        EXPECT_EQ(animations, (std::map<std::string, Frames>{
                                  {"walk", {{a, {0, 0, 6, 8, 2, 0, 4, 2}}, {a, {10, 0, 10, 10}}, {b, whole}}},
                                  {"say \"hi\"\\\n<&>\t\xC3\xA9", {{b, {10, 0, 10, 10}}}},
                                  {"idle", {{b, whole}}},
                                  {"idle~2", {{b, whole}}},
                              }));
    }
}

TEST(GodotFrames, SpeedFromTheInterval)
{
    // The speed is 1000 / interval in frames a second. It keeps a decimal point even when whole,
    // as 40.0 for 25 ms, and an interval of 0 gives 0.0 instead of a division by zero.
    const struct {
        int32_t interval;
        const char* speed;
    } cases[] = {{25, "40.0"}, {80, "12.5"}, {30, "33.333333333333336"}, {1000, "1.0"}, {0, "0.0"}};
    for (const auto& c : cases)
        EXPECT_EQ(GodotSpeed(c.interval), c.speed) << c.interval;
}

TEST(EngineFormats, NamesEscapedAsEachFormatEscapesThem)
{
    // XML writes line breaks and tabs as character references, since a parser turns bare ones in
    // an attribute into spaces, and replaces the bell, which XML 1.0 cannot hold. The atlas has no
    // escapes, so control characters and the colon become underscores one for one; outer spaces
    // are trimmed, and a name of spaces alone leaves one underscore.
    const struct {
        std::string name, godot, xml, atlas;
    } cases[] = {
        {"walk_01", "\"walk_01\"", "walk_01", "walk_01"},
        {"a \"q\" <b> & \xC3\xBC", "\"a \\\"q\\\" <b> & \xC3\xBC\"", "a &quot;q&quot; &lt;b&gt; &amp; \xC3\xBC",
         "a \"q\" <b> & \xC3\xBC"},
        {"back\\slash", "\"back\\\\slash\"", "back\\slash", "back\\slash"},
        {"two\nlines\r\t", "\"two\\nlines\\r\\t\"", "two&#10;lines&#13;&#9;", "two_lines__"},
        {std::string("bell\x07", 5), "\"bell\\u0007\"", "bell\xEF\xBF\xBD", "bell_"},
        {"key: value", "\"key: value\"", "key: value", "key_ value"},
        {"  padded  ", "\"  padded  \"", "  padded  ", "padded"},
        {"   ", "\"   \"", "   ", "_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GodotString(c.name), c.godot);
        EXPECT_EQ(XmlAttribute(c.name), c.xml);
        EXPECT_EQ(AtlasLineName(c.name), c.atlas);
    }
}

TEST(EngineFormats, RunsAndLoneFramesEachAnAnimation)
{
    // A group is its name, its first and last frame, both inclusive, and whether it is a run. A
    // numbered name without a neighbour of its stem keeps its number, as run_1 does; with runs
    // switched off each frame stands alone and a repeated name gets a suffix.
    const struct {
        std::vector<std::string> names;
        bool runs;
        std::vector<FrameGroup> groups;
    } cases[] = {
        {{"walk_1", "walk_2", "idle", "run_1"}, true,
         {{"walk", 0, 1, true}, {"idle", 2, 2, false}, {"run_1", 3, 3, false}}},
        // A lone frame never takes a run's name, whatever comes first.
        {{"walk", "walk_1", "walk_2", "walk"}, true,
         {{"walk~2", 0, 0, false}, {"walk", 1, 2, true}, {"walk~3", 3, 3, false}}},
        {{"walk_1", "walk_2", "walk_1"}, false,
         {{"walk_1", 0, 0, false}, {"walk_2", 1, 1, false}, {"walk_1~2", 2, 2, false}}},
        {{}, true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameGroups(c.names, c.runs), c.groups);
}

TEST(SpineAtlas, PagesAndRegionsInTheAtlasText)
{
    // Without alpha the second page must say RGB888 while the first stays RGBA8888.
    std::vector<FrameDataSheet> sheets = TwoSheets();
    sheets[1].Written.Alpha = false;
    FrameDataOptions options;
    options.Shape = FrameDataShape::Spine;
    const AtlasText text = FrameDataText(sheets, options, {});
    // Spine measures offsets from the left and the bottom: walk_1 is 8 high in a frame of 10 with
    // nothing cut at the top, so 10 - 0 - 8 = 2 lies below it. Whole frames have no offsets, lone
    // frames no index, and the index of walk counts on across the pages, with a blank line between
    // them.
    EXPECT_EQ(text.MultiAtlas, "../img/walk-0.png\nsize: 20, 10\nformat: RGBA8888\nfilter: Nearest, Nearest\n"
                               "repeat: none\n"
                               "walk\n  bounds: 0, 0, 6, 8\n  offsets: 2, 2, 10, 10\n  index: 0\n"
                               "walk\n  bounds: 10, 0, 10, 10\n  index: 1\n"
                               "\n../img/walk-1.png\nsize: 20, 10\nformat: RGB888\nfilter: Nearest, Nearest\n"
                               "repeat: none\n"
                               "walk\n  bounds: 0, 0, 10, 10\n  index: 2\n"
                               "say \"hi\"\\_<&>_\xC3\xA9\n  bounds: 10, 0, 10, 10\n"
                               "idle\n  bounds: 0, 0, 10, 10\n"
                               "idle~2\n  bounds: 0, 0, 10, 10\n");

    // A colon in a region's name is replaced, but in an image path it is refused.
    sheets[0].Image = "a:b.png";
    EXPECT_THROW(FrameDataText(sheets, options, {}), Error);
}

TEST(StarlingXml, OneFileForEachSheet)
{
    FrameDataOptions options;
    options.Shape = FrameDataShape::Starling;
    // The pivot is a fraction of the whole frame, not of the trimmed cell. On 10 x 10 sheet pixels
    // it gives 5 and 10 for walk_1 too, though its cell is only 6 x 8. The trim offset is written
    // negative, as frameX -2.
    options.Pivot = FramePivot{0.5, 1};
    const AtlasText text = FrameDataText(TwoSheets(), options, {});
    EXPECT_TRUE(text.MultiAtlas.empty());
    EXPECT_EQ(text.Sheets[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<TextureAtlas imagePath=\"../img/walk-0.png\">\n"
                              "  <SubTexture name=\"walk_1\" x=\"0\" y=\"0\" width=\"6\" height=\"8\" frameX=\"-2\" "
                              "frameY=\"0\" frameWidth=\"10\" frameHeight=\"10\" pivotX=\"5\" pivotY=\"10\"/>\n"
                              "  <SubTexture name=\"walk_2\" x=\"10\" y=\"0\" width=\"10\" height=\"10\" pivotX=\"5\" "
                              "pivotY=\"10\"/>\n"
                              "</TextureAtlas>\n");
    // Keys are unique across the sheets.
    EXPECT_NE(text.Sheets[1].find("name=\"idle~2\""), std::string::npos);
    EXPECT_NE(text.Sheets[1].find("name=\"say &quot;hi&quot;\\&#10;&lt;&amp;&gt;&#9;\xC3\xA9\""), std::string::npos);
}

TEST(EngineFormats, FilesOfASplitAtlasInEachFormat)
{
    // JSON has a file for each sheet and one that joins them, Godot and Spine a single file for
    // all sheets, and Starling one for each sheet with no joint file.
    const struct {
        FrameDataShape shape;
        std::vector<std::string> data;
    } cases[] = {
        {FrameDataShape::Hash, {"d-0.json", "d-1.json", "d.json"}},
        {FrameDataShape::Godot, {"d.tres"}},
        {FrameDataShape::Godot3, {"d.tres"}},
        {FrameDataShape::Spine, {"d.atlas"}},
        {FrameDataShape::Starling, {"d-0.xml", "d-1.xml"}},
    };
    for (const auto& c : cases) {
        const FrameDataFormat& format = FrameDataFormatOf(c.shape);
        SCOPED_TRACE(format.Name);
        const std::string ext = format.Extension;
        EXPECT_EQ(FrameDataPath("dir/s.png", c.shape), "dir/s" + ext);
        // One 4 x 4 bitmap stands for all four frames. Two rows of 4 reach the limit of 8 set
        // below, so four rows split into two sheets.
        Bitmap one(4, 4, 0xFF102030u);
        std::vector<const Bitmap*> four(4, &one);
        BitmapFrames frames(four);
        SheetJob job;
        job.Frames = &frames;
        job.Label = [](int32_t i) { return std::to_string(i); };
        const std::vector<std::string> names = {"a_1", "a_2", "a_3", "a_4"};
        job.Names = names;
        // One frame a row, two rows a sheet.
        job.Layout.NoInRow = 1;
        job.Options.MaxSize = 8;
        job.Options.Data.Shape = c.shape;
        job.SheetPath = "s.png";
        job.DataPath = "d" + ext;
        // The images come first and the data files after them, and the comparison holds that
        // order.
        const std::vector<std::string> files = FilesOf(PlanSheet(job));
        std::vector<std::string> want = {"s-0.png", "s-1.png"};
        want.insert(want.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(files, want);
    }
}
