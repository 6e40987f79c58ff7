/*
 * Pins down the project file format byte by byte, in both directions and for damaged input. A
 * current file is a six-byte header, settings, five layout integers, a component record in the
 * style of a binary Delphi form that holds the sheet as a bitmap, and then the frame names as
 * plain lines. An older file starts directly at the layout integers. Most tests encode a project,
 * alter or cut the bytes at computed offsets, and check the decoded fields or the exact error
 * text. Files are also assembled by hand with B, so the reader is tested on forms the writer does
 * not produce.
 */
#include "Error.h"
#include "image/BmpCodec.h"
#include "project/ProjectFile.h"
#include "sheet/SheetLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <string_view>

using namespace mozek;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds byte strings for hand-made files.
struct B {
    // Each method appends and returns the builder, so that a file reads as one chain. The member
    // is public because comparisons need a plain vector.
    Bytes b;
    B& u8(std::initializer_list<int> v)
    {
        for (int x : v)
            b.push_back(uint8_t(x));
        return *this;
    }
    // Writes the lowest byte first: 40000 becomes 40 9C 00 00. The cast to unsigned makes negative
    // values shift out as their two's complement bytes.
    B& i32(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    B& str(std::string_view s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // The length is a single byte, so s can have at most 255 characters. "Left" becomes 04 and its
    // four letters.
    B& counted(std::string_view s)
    {
        b.push_back(uint8_t(s.size()));
        return str(s);
    }
    B& raw(const Bytes& x)
    {
        b.insert(b.end(), x.begin(), x.end());
        return *this;
    }
    // Implicit on purpose of use: a finished chain can be returned or passed wherever Bytes is
    // expected.
    operator Bytes() const { return b; }
};

// The "Picture.Data" property holding bmp; extra goes after the bitmap inside the block.
Bytes PictureProperty(const Bytes& bmp, const Bytes& extra = {}, std::string_view name = "Picture.Data")
{
    // The outer length covers 12 bytes besides the bitmap: 1 + 7 for the counted class name and 4
    // for the bitmap's own size. A bitmap of 58 bytes with 3 extra gives 73 outside and 58 inside,
    // so only the outer length knows of the extra bytes.
    return B()
        .counted(name)
        .u8({0x0A})
        .i32(int32_t(bmp.size() + 12 + extra.size()))
        .counted("TBitmap")
        .i32(int32_t(bmp.size()))
        .raw(bmp)
        .raw(extra);
}

// The layout fields of the older file, which has no header and no settings.
Bytes OlderLayout(int32_t count, int32_t fw, int32_t fh, int32_t perRow, int32_t rows)
{
    // These 20 bytes also follow the first 32 bytes of a current file.
    return B().i32(count).i32(fw).i32(fh).i32(perRow).i32(rows);
}

// Returns the first match. Needles in the tests start with the length byte, which makes a chance
// match in the pixel data less likely. If nothing matches, the test is marked as failed but goes
// on with the end offset.
size_t Find(const Bytes& hay, std::string_view needle)
{
    const auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    EXPECT_NE(it, hay.end()) << needle;
    return size_t(it - hay.begin());
}

// There is no bounds check: from + n must not go past the end of b.
Bytes Slice(const Bytes& b, size_t from, size_t n)
{
    return Bytes(b.begin() + from, b.begin() + from + n);
}

// Turns the outcome into text, so that success and each kind of refusal can be compared in one
// table column. Only Error is caught; another exception type escapes and fails the test. The
// second parameter lets the same check run through DecodeProjectLayout.
std::string ErrorOf(const Bytes& file, ProjectFileData (*decode)(std::span<const uint8_t>) = DecodeProject)
{
    try {
        decode(file);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Three messages are spelled out here, while BadProject follows the library's constant.
const std::string ReadErr = "Stream read error", BadStream = "Invalid stream format",
                  BadBitmap = "Bitmap image is not valid", BadProject(InvalidProjectMessage);

// A sheet whose every pixel differs from its neighbours.
Bitmap Pattern(int32_t w, int32_t h)
{
    // The sum can grow past 24 bits, for instance at y = 47 where 47 * 0x0B0D11 is about 34
    // million. OR-ing in 0xFF000000 keeps the top byte at FF regardless, so every pixel stays
    // opaque.
    Bitmap b(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b.setPixel(x, y, 0xFF000000u | uint32_t(x * 0x010307 + y * 0x0B0D11));
    return b;
}

// The values agree with each other: nine frames at 7 per row need 2 rows, so the sheet is 7 * 32 =
// 224 by 2 * 24 = 48. The names include an empty one and bytes above 0x7F, and Interval is too
// large for a signed 16-bit field.
ProjectFileData NineFrames()
{
    ProjectFileData d;
    d.BorderWidth = 3;
    d.UseBorder = false;
    d.CropX = 4, d.CropY = 2, d.CropWidth = 10, d.CropHeight = 8;
    d.Interval = 40000;
    d.Loop = false;
    d.FrameCount = 9, d.FrameWidth = 32, d.FrameHeight = 24, d.NoInRow = 7, d.NoOfRows = 2;
    d.ImageLeft = -40, d.ImageTop = -300;
    d.Sheet = Pattern(224, 48);
    d.FrameNames = {"walk1", "walk2", "", "jump", "d\xE9j\xE0", "a b", "6", "7", "last"};
    return d;
}

// Kept apart from the settings check because an older file carries the layout, sheet and names but
// no settings.
void ExpectLayoutEqual(const ProjectFileData& a, const ProjectFileData& b)
{
    EXPECT_EQ(a.FrameCount, b.FrameCount);
    EXPECT_EQ(a.FrameWidth, b.FrameWidth);
    EXPECT_EQ(a.FrameHeight, b.FrameHeight);
    EXPECT_EQ(a.NoInRow, b.NoInRow);
    EXPECT_EQ(a.NoOfRows, b.NoOfRows);
    EXPECT_EQ(a.ImageLeft, b.ImageLeft);
    EXPECT_EQ(a.ImageTop, b.ImageTop);
    EXPECT_TRUE(a.Sheet == b.Sheet);
    EXPECT_EQ(a.FrameNames, b.FrameNames);
}

void ExpectSettingsEqual(const ProjectFileData& a, const ProjectFileData& b)
{
    EXPECT_EQ(a.HasSettings, b.HasSettings);
    EXPECT_EQ(a.BorderWidth, b.BorderWidth);
    EXPECT_EQ(a.UseBorder, b.UseBorder);
    EXPECT_EQ(a.CropX, b.CropX);
    EXPECT_EQ(a.CropY, b.CropY);
    EXPECT_EQ(a.CropWidth, b.CropWidth);
    EXPECT_EQ(a.CropHeight, b.CropHeight);
    EXPECT_EQ(a.Interval, b.Interval);
    EXPECT_EQ(a.Loop, b.Loop);
}

// ---- Writing ----

TEST(ProjectFileWrite, EmptyProjectIsExact)
{
    ProjectFileData d;
    // The smallest sheet that still has a bitmap; it gives the record Width 1 and Height 1.
    d.Sheet = Bitmap(1, 1);
    const Bytes bmp = EncodeBmp(d.Sheet);

    // Header 6 bytes, BorderWidth 4, UseBorder 1, crop 16, Interval 4 and Loop 1 make 32. The five
    // layout integers bring it to 52, where the record starts. Other tests rely on these offsets.
    const Bytes settings = B()
                               .u8({0x82, 0, 0, 0, 0, 0})
                               .i32(0)
                               .u8({1})
                               .i32(0)
                               .i32(0)
                               .i32(1)
                               .i32(1)
                               .i32(25)
                               .u8({1})
                               .i32(0)
                               .i32(0)
                               .i32(0)
                               .i32(7)
                               .i32(1);
    ASSERT_EQ(settings.size(), 52u);
    // After the signature come the class name, the component name and the properties. AutoSize has
    // only a type byte, since the type itself says true. The two closing zeros end the property
    // list and the list of contained components. No names follow, because there are no frames.
    const Bytes record = B()
                             .str("TPF0")
                             .counted("TImage")
                             .counted("Image")
                             .counted("Left")
                             .u8({0x02, 0x00})
                             .counted("Top")
                             .u8({0x02, 0x00})
                             .counted("Width")
                             .u8({0x02, 0x01})
                             .counted("Height")
                             .u8({0x02, 0x01})
                             .counted("AutoSize")
                             .u8({0x09})
                             .raw(PictureProperty(bmp))
                             .u8({0x00, 0x00});
    EXPECT_EQ(EncodeProject(d), B().raw(settings).raw(record).b);
}

TEST(ProjectFileWrite, IntegersTakeTheSmallestForm)
{
    // The type byte gives the width: 02 for one byte, 03 for two, 04 for four, all signed and
    // lowest byte first. The cases sit on both sides of each limit: 127 fits one byte and 128
    // needs two, -32768 fits two and -32769 needs four.
    const struct {
        int32_t value;
        Bytes want;
    } cases[] = {
        {0, {0x02, 0x00}},
        {96, {0x02, 0x60}},
        {127, {0x02, 0x7F}},
        {128, {0x03, 0x80, 0x00}},
        {200, {0x03, 0xC8, 0x00}},
        {32767, {0x03, 0xFF, 0x7F}},
        {32768, {0x04, 0x00, 0x80, 0x00, 0x00}},
        {40000, {0x04, 0x40, 0x9C, 0x00, 0x00}},
        {-5, {0x02, 0xFB}},
        {-128, {0x02, 0x80}},
        {-129, {0x03, 0x7F, 0xFF}},
        {-300, {0x03, 0xD4, 0xFE}},
        {-32768, {0x03, 0x00, 0x80}},
        {-32769, {0x04, 0xFF, 0x7F, 0xFF, 0xFF}},
        {INT32_MIN, {0x04, 0x00, 0x00, 0x00, 0x80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ProjectFileData d;
        d.Sheet = Bitmap(1, 1);
        d.ImageLeft = c.value;
        // ~x is -x - 1, so 127 pairs with -128 and 128 with -129. Unlike a minus sign it cannot
        // overflow: ~INT32_MIN is INT32_MAX.
        d.ImageTop = ~c.value; // the other sign, a different form near the edges
        const Bytes file = EncodeProject(d);
        // Skips the length byte and the four letters, to land on the type byte of the value.
        const size_t at = Find(file, "\x04Left") + 5;
        EXPECT_EQ(Slice(file, at, c.want.size()), c.want);
        EXPECT_EQ(file[at + c.want.size()], 3); // "Top" follows at once
        const ProjectFileData back = DecodeProject(file);
        EXPECT_EQ(back.ImageLeft, c.value);
        EXPECT_EQ(back.ImageTop, ~c.value);
    }
}

TEST(ProjectFileWrite, WidthAndHeightAreTheSheetSize)
{
    ProjectFileData d;
    // The frame sizes stay at their defaults, so the expected 0x60 and 0x18 can only come from the
    // sheet.
    d.Sheet = Bitmap(96, 24);
    Bytes file = EncodeProject(d);
    const Bytes want =
        B().counted("Width").u8({0x02, 0x60}).counted("Height").u8({0x02, 0x18}).counted("AutoSize").u8({0x09});
    EXPECT_EQ(Slice(file, Find(file, "\x05Width"), want.size()), want);

    d.Sheet = Bitmap(40000, 1);
    file = EncodeProject(d);
    // 6 is the length byte plus the five letters of Width. 40000 is 0x9C40, above 32767, so it
    // takes the four-byte form.
    EXPECT_EQ(Slice(file, Find(file, "\x05Width") + 6, 5), Bytes({0x04, 0x40, 0x9C, 0x00, 0x00}));
}

// ---- Round trips ----

TEST(ProjectFileRoundTrip, KeepsEveryField)
{
    ProjectFileData extremes;
    extremes.BorderWidth = INT32_MIN;
    extremes.CropX = INT32_MAX, extremes.CropY = -1, extremes.CropWidth = 0, extremes.CropHeight = 70000;
    extremes.Interval = 0;
    // FrameCount is left at 0, so no sheet size is worked out from this. With frames to cut, such
    // a layout would be held against the pixel limits.
    extremes.NoInRow = INT32_MAX;
    extremes.NoOfRows = -9; // written as given
    extremes.Sheet = Pattern(3, 5);

    ProjectFileData emptySheet; // no bitmap at all
    emptySheet.UseBorder = false;

    const struct {
        const char* name;
        ProjectFileData data;
    } cases[] = {{"nine frames", NineFrames()}, {"extreme settings", extremes}, {"empty sheet", emptySheet}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings are compared as well as layout, so a field written at the wrong offset shows up
        // even if the file still decodes.
        const ProjectFileData back = DecodeProject(EncodeProject(c.data));
        ExpectSettingsEqual(back, c.data);
        ExpectLayoutEqual(back, c.data);
    }
}

TEST(ProjectFileRoundTrip, NineFramesLayout)
{
    ProjectFileData d = NineFrames();
    // A translucent sheet keeps the 40-byte header with the colour masks alone.
    d.Sheet.setPixel(5, 5, 0x80123456u);
    const Bytes file = EncodeProject(d);
    const Bytes bmp = EncodeBmp(d.Sheet, BmpAlphaHeader::ColourMasks);
    // Guards the check below: if both header forms gave the same bytes, it could not tell which
    // one the project file uses.
    ASSERT_NE(bmp, EncodeBmp(d.Sheet));
    // The layout starts right after the 32 bytes of header and settings.
    EXPECT_EQ(Slice(file, 32, 20), OlderLayout(9, 32, 24, 7, 2));
    // 8 skips the length byte and the seven letters of TBitmap. The bitmap's size takes the next 4
    // bytes, so its data starts at 12.
    EXPECT_EQ(Slice(file, Find(file, "\x07TBitmap") + 8, 4), B().i32(int32_t(bmp.size())).b);
    EXPECT_EQ(Slice(file, Find(file, "\x07TBitmap") + 12, bmp.size()), bmp);
    // Each name ends with a line break, the last one too, and an empty name is a bare line break.
    // Nothing stores the length of this part.
    const std::string names = "walk1\r\nwalk2\r\n\r\njump\r\nd\xE9j\xE0\r\na b\r\n6\r\n7\r\nlast\r\n";
    ASSERT_GT(file.size(), names.size());
    EXPECT_EQ(std::string(file.end() - names.size(), file.end()), names);
    // The names follow the two closing zeros of the record directly.
    EXPECT_EQ(Slice(file, file.size() - names.size() - 2, 2), Bytes({0, 0}));
}

// ---- Reading ----

TEST(ProjectFileRead, OlderLayoutKeepsDefaultSettings)
{
    const ProjectFileData d = NineFrames();
    const Bytes current = EncodeProject(d);
    // Dropping header and settings turns a current file into an older one, so both hold the same
    // layout, sheet and names.
    const Bytes older(current.begin() + 32, current.end());

    const ProjectFileData back = DecodeProject(older);
    ProjectFileData defaults;
    // HasSettings is the one field that tells a caller that the settings are defaults and did not
    // come from the file.
    defaults.HasSettings = false;
    ExpectSettingsEqual(back, defaults);
    ExpectLayoutEqual(back, d);

    // Only the exact header marks the current layout (0x80 in the last byte would be
    // -2.0): any other six bytes make the file an older one, whose record would
    // start inside the settings.
    for (size_t i = 0; i < 6; ++i) {
        Bytes file = current;
        file[i] ^= 0x80;
        // Read as an older file, the first 20 bytes count as the layout and the record's signature
        // is looked for at 20. It really stands at 52, so the bytes found there do not match.
        EXPECT_EQ(ErrorOf(file), BadStream) << "byte " << i;
    }
}

TEST(ProjectFileRead, AnyNonZeroFlagIsTrue)
{
    ProjectFileData d;
    d.Sheet = Bitmap(1, 1);
    d.UseBorder = false;
    Bytes file = EncodeProject(d);
    // UseBorder follows the 6 header bytes and the 4 of BorderWidth. Loop comes after 1 more for
    // this flag, 16 for the crop and 4 for Interval: 10 + 21 = 31.
    file[10] = 0x05; // UseBorder
    file[31] = 0x00; // Loop
    const ProjectFileData back = DecodeProject(file);
    EXPECT_TRUE(back.UseBorder);
    EXPECT_FALSE(back.Loop);
}

TEST(ProjectFileRead, NamesSplitAtAnyLineEnd)
{
    const struct {
        // A carriage return followed by a line feed counts as one line end, and either one alone
        // counts too, so "\n\r\r\n" holds three empty names. A zero byte ends the text. Cases with
        // one pass their length, since the string would otherwise stop there.
        std::string text;
        int32_t count;
        std::vector<std::string> want;
    } cases[] = {
        {"a\r\nb\r\n", 2, {"a", "b"}},
        {"a\rb\nc", 3, {"a", "b", "c"}},
        {"a\r\n", 1, {"a"}},
        {"a\r\n\r\n", 2, {"a", ""}},
        {"a\r\n\r\nb\r\n", 3, {"a", "", "b"}},
        {"\n\r\r\n", 3, {"", "", ""}},
        {"\xE9t\xE9 1\r\n", 1, {"\xE9t\xE9 1"}},
        {std::string("a\r\nb\0c\r\n", 8), 3, {"a", "b"}},
        {std::string("\0a\r\n", 4), 1, {}},
        {"", 2, {}},                        // missing names are the caller's to report
        {"a\r\nb\r\nc\r\n", 2, {"a", "b"}}, // lines past FrameCount name no frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        ProjectFileData d;
        d.FrameCount = c.count, d.FrameWidth = 1, d.FrameHeight = 1;
        // The counts go up to 3, and frames of 1 x 1 at 7 per row then still fit on this sheet.
        d.Sheet = Bitmap(7, 1);
        // FrameNames is left empty, so the encoded file ends with the record and the text appended
        // here is the whole names part.
        const Bytes file = B().raw(EncodeProject(d)).str(c.text);
        EXPECT_EQ(DecodeProject(file).FrameNames, c.want);
    }
}

TEST(ProjectFileRead, RecordVariantsAreAccepted)
{
    const Bitmap sheet = Pattern(2, 1);
    const Bytes bmp = EncodeBmp(sheet);
    // Two 1 x 1 frames match the 2 x 1 sheet. No settings come first, so each case also goes
    // through the older layout.
    const Bytes start = B().raw(OlderLayout(2, 1, 1, 7, 1)).str("TPF0");
    const Bytes names = B().counted("TImage").counted("Image");
    const struct {
        const char* name;
        // The reader goes by names and type bytes, not by order: FE FF FF FF after type 04 is -2.
        // A leading F0 is a flag byte alone. F2 is followed by an integer position, here 03 34 12,
        // which has to be read past or the class name would start at the wrong byte.
        Bytes record; // after "TPF0", up to and without the two end bytes
        int32_t left, top;
    } cases[] = {
        {"other order, wider integer forms",
         B().raw(names)
             .raw(PictureProperty(bmp))
             .counted("Height")
             .u8({0x04, 0x01, 0, 0, 0})
             .counted("AutoSize")
             .u8({0x08})
             .counted("Top")
             .u8({0x04, 0xFE, 0xFF, 0xFF, 0xFF})
             .counted("Left")
             .u8({0x03, 0x05, 0x00})
             .counted("Width")
             .u8({0x03, 0x02, 0x00}),
         5, -2},
        {"flag byte", B().u8({0xF0}).raw(names).raw(PictureProperty(bmp)).counted("Left").u8({0x02, 0x07}), 7, 0},
        {"flag byte with position",
         B().u8({0xF2, 0x03, 0x34, 0x12}).raw(names).raw(PictureProperty(bmp)).counted("Top").u8({0x02, 0x09}), 0, 9},
        {"no position properties", B().raw(names).raw(PictureProperty(bmp)), 0, 0},
        {"names in other case",
         B().raw(names).counted("LEFT").u8({0x02, 0x04}).raw(PictureProperty(bmp, {}, "picture.data")), 4, 0},
        {"unknown properties skipped",
         B().counted("TFancy")
             .counted("Sheet")
             .counted("Tag")
             .u8({0x04, 1, 2, 3, 4})
             .counted("Hint")
             .u8({0x06})
             .counted("hello")
             .counted("Visible")
             .u8({0x09})
             .counted("Blob")
             .u8({0x0A})
             .i32(3)
             .u8({0, 0, 0})
             .raw(PictureProperty(bmp))
             .counted("Left")
             .u8({0x02, 0x01}),
         1, 0},
        {"bytes after the bitmap in its block", B().raw(names).raw(PictureProperty(bmp, {1, 2, 3})), 0, 0},
        {"later picture replaces earlier",
         B().raw(names).raw(PictureProperty(EncodeBmp(Bitmap(9, 9)))).raw(PictureProperty(bmp)), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the same ending, so a property skipped by the wrong number of bytes also
        // shows up as wrong names.
        const Bytes file = B().raw(start).raw(c.record).u8({0, 0}).str("x\r\ny\r\n");
        // Caught here so that a refused variant is reported under its own name and the remaining
        // ones still run.
        try {
            const ProjectFileData d = DecodeProject(file);
            EXPECT_FALSE(d.HasSettings);
            EXPECT_EQ(d.ImageLeft, c.left);
            EXPECT_EQ(d.ImageTop, c.top);
            EXPECT_TRUE(d.Sheet == sheet);
            EXPECT_EQ(d.FrameNames, (std::vector<std::string>{"x", "y"}));
        } catch (const Error& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(ProjectFileRead, EmptyBitmapBlock)
{
    // S = 0 gives an empty sheet; frames are then cut from outside it.
    const Bytes record =
        B().str("TPF0").counted("TImage").counted("Image").raw(PictureProperty({})).u8({0, 0});
    // Nothing is cut when there are no frames, so a project without a picture is valid.
    EXPECT_TRUE(DecodeProject(B().raw(OlderLayout(0, 0, 0, 7, 1)).raw(record).b).Sheet.empty());
    // One 1 x 1 frame lies wholly outside the empty sheet, and its single pixel is already more
    // than the 0 the sheet holds.
    EXPECT_EQ(ErrorOf(B().raw(OlderLayout(1, 1, 1, 7, 1)).raw(record).b), BadProject);
}

TEST(ProjectFileRead, TheLayoutAloneLeavesTheSheetUndecoded)
{
    const ProjectFileData d = NineFrames();
    // The names stand after the bitmap, so the reader still has to step over the bitmap's bytes
    // correctly to find them.
    const ProjectFileData read = DecodeProjectLayout(EncodeProject(d));
    ExpectSettingsEqual(read, d);
    EXPECT_TRUE(read.Sheet.empty());
    EXPECT_EQ(read.FrameNames, d.FrameNames);
    EXPECT_EQ(read.NoOfRows, d.NoOfRows);
}

// ---- Damaged and hostile files ----

TEST(ProjectFileErrors, EveryTruncationIsAReadError)
{
    ProjectFileData d;
    d.FrameCount = 2, d.FrameWidth = 2, d.FrameHeight = 2, d.NoInRow = 7;
    d.ImageLeft = -1000; // a 2-byte integer to cut through
    d.Sheet = Pattern(4, 2);
    const Bytes current = EncodeProject(d); // no names: every byte belongs to a field
    const Bytes older(current.begin() + 32, current.end());
    // Every prefix is tried, from the empty file up to one byte short of the whole. None may be
    // reported as another kind of file or accepted with fields left at their defaults.
    for (const Bytes* file : {&current, &older})
        for (size_t cut = 0; cut < file->size(); ++cut)
            EXPECT_EQ(ErrorOf(Slice(*file, 0, cut)), ReadErr) << "cut at " << cut << " of " << file->size();
}

TEST(ProjectFileErrors, DamagedRecords)
{
    ProjectFileData d;
    d.Sheet = Bitmap(2, 2);
    const Bytes good = EncodeProject(d);
    // The literal for AutoSize is split because A is a hex digit: written in one piece, the escape
    // would swallow it. The other names start with letters that are not.
    const size_t sig = 52, left = Find(good, "\x04Left"), autoSize = Find(good, "\x08" "AutoSize");
    const size_t picture = Find(good, "\x0CPicture.Data"), cls = Find(good, "\x07TBitmap");
    // The bitmap data starts after the counted class name (8 bytes) and the size (4). end is the
    // offset of the two closing zeros.
    const size_t bmp = cls + 12, end = good.size() - 2;
    // Overwrites bytes in place and leaves the length and all later offsets as they are. The new
    // bytes have to fit within the file.
    auto patched = [&](size_t at, Bytes with) {
        Bytes f = good;
        std::copy(with.begin(), with.end(), f.begin() + at);
        return f;
    };
    // Replaces drop bytes with new ones of whatever number, so everything after them can move.
    // Lengths stored in the file are not adjusted.
    auto spliced = [&](size_t at, size_t drop, Bytes with) {
        Bytes f = good;
        f.erase(f.begin() + at, f.begin() + at + drop);
        f.insert(f.begin() + at, with.begin(), with.end());
        return f;
    };
    // The length the block really has. Its data starts 18 bytes after the property's start: 13 for
    // the counted name, 1 for the type and 4 for the length. With n - 1 the bitmap no longer fits
    // its block. Only the 2 closing bytes follow the block, so n + 3 reaches one byte past the end
    // of the file.
    const uint32_t n = uint32_t(good.size() - 2 - (picture + 18));
    const struct {
        const char* name;
        Bytes file;
        std::string error;
    } cases[] = {
        {"signature", patched(sig + 3, {'1'}), BadStream},
        {"picture class", patched(cls + 1, {'I', 'c', 'o', 'n', '\0', '\0', '\0'}), BadStream},
        {"picture class in lower case", patched(cls + 1, {'t'}), BadStream},
        {"bitmap without BM", patched(bmp, {'M', 'B'}), BadBitmap},
        {"bitmap of one byte", spliced(picture, end - picture, PictureProperty({'B'})), BadBitmap},
        {"bitmap header damaged", patched(bmp + 14, {0xFF}), BadBitmap},
        {"Left as string", patched(left + 5, {0x06, 0x00}), BadStream},
        {"Left as boolean", spliced(left + 5, 2, {0x09}), BadStream},
        {"AutoSize as integer", spliced(autoSize + 9, 1, {0x02, 0x01}), BadStream},
        {"Picture.Data as integer", spliced(picture + 13, 1, {0x02}), BadStream},
        {"unknown value type", spliced(left, 0, B().counted("Pi").u8({0x05}).i32(0).i32(0).u8({0, 0x40}).b), BadStream},
        {"flag byte with a string position", spliced(sig + 4, 0, {0xF2, 0x06, 0x00}), BadStream},
        {"contained component", spliced(end + 1, 1, B().counted("TLabel").counted("L").u8({0, 0}).b), BadStream},
        {"bitmap longer than its block", patched(picture + 14, B().i32(int32_t(n - 1)).b), ReadErr},
        {"block longer than the file", patched(picture + 14, B().i32(int32_t(n + 3)).b), ReadErr},
        {"block length huge", patched(picture + 14, {0xFF, 0xFF, 0xFF, 0xFF}), ReadErr},
        {"bitmap size huge", patched(cls + 8, {0xFF, 0xFF, 0xFF, 0x7F}), ReadErr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The texts differ on purpose: a wrong structure, a bad bitmap and data that ends too soon
        // are told apart.
        EXPECT_EQ(ErrorOf(c.file), c.error);
    }
}

TEST(ProjectFileErrors, HostileLayoutsAreRefused)
{
    // Early: before the record is read; at the sheet: once its size is known.
    enum Outcome { Ok, RefusedEarly, RefusedAtSheet };
    const struct {
        const char* name;
        // Frames may reach outside the sheet, but the white pixels this adds may not outnumber the
        // sheet's own. Two 4 x 4 frames in one column over a 4 x 4 sheet add exactly 16 to 16 and
        // pass. The limit on size applies to the frames and to their full grid: three of 10000 x
        // 8000 are 240 million pixels, but at 2 per row their grid is 20000 x 16000, or 320
        // million.
        int32_t count, fw, fh, perRow, sheetW, sheetH;
        Outcome result;
    } cases[] = {
        {"empty project, sizes not checked", 0, 0, -5, 7, 1, 1, Ok},
        {"fits exactly", 8, 2, 3, 7, 14, 6, Ok},
        {"fits with room to spare", 3, 2, 3, 7, 9, 4, Ok},
        {"row wider than the sheet: cut from outside it", 3, 2, 3, 7, 5, 3, Ok},
        {"more rows than the sheet: cut from outside it", 8, 2, 3, 7, 14, 5, Ok},
        {"as many white pixels past the sheet as it holds", 2, 4, 4, 1, 4, 4, Ok},
        {"one more white pixel past the sheet than it holds", 2, 4, 4, 1, 3, 4, RefusedAtSheet},
        {"frames far past a 1 x 1 sheet", 1000, 16, 16, 7, 1, 1, RefusedAtSheet},
        {"a 16384 x 16384 frame and an empty sheet", 1, 16384, 16384, 7, 0, 0, RefusedAtSheet},
        {"two 524412 x 61 frames past a small sheet", 2, 524412, 61, 7, 100, 61, RefusedAtSheet},
        {"negative count", -1, 1, 1, 7, 1, 1, RefusedEarly},
        {"a billion 1x1 frames", 1000000000, 1, 1, 7, 7, 1, RefusedEarly},
        {"more frames than MaxFrames", int32_t(MaxFrames + 1), 1, 1, 7, 7, 1, RefusedEarly},
        {"count and sizes at the limit", INT32_MAX, INT32_MAX, INT32_MAX, 1, 1, 1, RefusedEarly},
        {"huge frame width", 1, INT32_MAX, 1, 7, 1, 1, RefusedEarly},
        {"frames above MaxPixels", 2, 16384, 16384, 7, 1, 1, RefusedEarly},
        {"frames within MaxPixels, their sheet above it", 3, 10000, 8000, 2, 1, 1, RefusedEarly},
        {"frame width 0", 1, 0, 1, 7, 1, 1, RefusedEarly},
        {"frame height negative", 1, 1, -1, 7, 1, 1, RefusedEarly},
        {"NoInRow 0", 1, 1, 1, 0, 1, 1, RefusedEarly},
        {"NoInRow 0 without frames", 0, 0, 0, 0, 1, 1, RefusedEarly},
        {"NoInRow negative", 3, 1, 1, -2, 3, 3, RefusedEarly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFileData d;
        d.FrameCount = c.count, d.FrameWidth = c.fw, d.FrameHeight = c.fh, d.NoInRow = c.perRow;
        d.Sheet = Bitmap(c.sheetW, c.sheetH);
        EXPECT_EQ(ErrorOf(EncodeProject(d)), c.result == Ok ? "(no error)" : BadProject);
        // Reading the layout alone has to refuse the same files, including those that depend on
        // the sheet's size, although it returns no sheet. The check after this one passes just the
        // 20 layout bytes: a layout refused early gives the project error, and the others get as
        // far as the absent record and give a read error.
        EXPECT_EQ(ErrorOf(EncodeProject(d), DecodeProjectLayout), c.result == Ok ? "(no error)" : BadProject);
        // The layout alone, without any record after it.
        EXPECT_EQ(ErrorOf(OlderLayout(c.count, c.fw, c.fh, c.perRow, 1)),
                  c.result == RefusedEarly ? BadProject : ReadErr);
    }
}

// The record's signature is looked at first: a file of another kind is called one,
// whatever its first bytes would say as counts.
TEST(ProjectFileErrors, OtherFilesAreNoStream)
{
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // 24 is the smallest size that has a signature to look at: 20 layout bytes and 4 more.
    for (size_t size : {24, 100, 4096}) {
        Bytes noise(size);
        for (uint8_t& b : noise)
            b = uint8_t(rng());
        EXPECT_EQ(ErrorOf(noise), BadStream) << size;
    }
    EXPECT_EQ(ErrorOf(EncodeBmp(Pattern(8, 8))), BadStream);
    // The header is the current one and the signature stands at 6 + 46 = 52, wrong only in its
    // last character. The layout before it is all FF, so the count reads as -1, which would give
    // the project error if it were checked first.
    EXPECT_EQ(ErrorOf(B().u8({0x82, 0, 0, 0, 0, 0}).raw(Bytes(46, 0xFF)).str("TPF1")), BadStream);
}

} // namespace
