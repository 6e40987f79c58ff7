/*
 * Checks the path, number and error-text helpers, mostly by running tables of inputs through them
 * and comparing results exactly. The tests share no state, so they can run in any order. The path
 * helpers take their separators as an argument, which lets Windows and POSIX rules be checked in
 * one run on either platform.
 */
#include "Error.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

using namespace mozek;

TEST(Paths, PathRulesWithBothSeparatorSets)
{
    struct Case {
        const char* path;
        std::string_view seps;
        const char *ext, *dir, *name, *title;
    };
    // With the POSIX set a backslash or colon is an ordinary name character, so "/a/C:walk.bmp"
    // has the name "C:walk.bmp". With the Windows set "C:walk.bmp" splits after the colon.
    const std::string_view win = "\\:/", posix = "/";
    // In each row dir keeps its trailing separator, so dir + name gives the path back, and title +
    // ext gives the name. Only the last dot of the name starts the extension: "d.tar.gz" yields
    // ".gz", while the dot in "old.dir" does not count.
    const Case cases[] = {
        {"C:\\work\\walk.mzk", win, ".mzk", "C:\\work\\", "walk.mzk", "walk"},
        {"C:\\old.dir\\readme", win, "", "C:\\old.dir\\", "readme", "readme"},
        {"C:\\work\\name.", win, ".", "C:\\work\\", "name.", "name"},
        {"C:\\dir.x\\walk", win, "", "C:\\dir.x\\", "walk", "walk"},
        {"C:walk.bmp", win, ".bmp", "C:", "walk.bmp", "walk"},
        {"walk", win, "", "", "walk", "walk"},
        {"/home/me/walk.mzk", posix, ".mzk", "/home/me/", "walk.mzk", "walk"},
        {"/home/old.dir/readme", posix, "", "/home/old.dir/", "readme", "readme"},
        {"/a/b.c/d.tar.gz", posix, ".gz", "/a/b.c/", "d.tar.gz", "d.tar"},
        {"/a/C:walk.bmp", posix, ".bmp", "/a/", "C:walk.bmp", "C:walk"},
        {"/a/back\\slash.x", posix, ".x", "/a/", "back\\slash.x", "back\\slash"},
        {"/a/.bmp", posix, ".bmp", "/a/", ".bmp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFileExt(c.path, c.seps), c.ext);
        EXPECT_EQ(ExtractFileDir(c.path, c.seps), c.dir);
        EXPECT_EQ(ExtractFileName(c.path, c.seps), c.name);
        EXPECT_EQ(FileTitle(c.path, c.seps), c.title);
    }
    EXPECT_EQ(ChangeFileExt("C:\\art\\walk.bmp", ".mzk", win), "C:\\art\\walk.mzk");
    EXPECT_EQ(ChangeFileExt("C:\\art\\walk", ".mzk", win), "C:\\art\\walk.mzk");
    EXPECT_EQ(ChangeFileExt("/art.d/walk", ".mzk", posix), "/art.d/walk.mzk");
}

TEST(Paths, FrameNamesDropTheLastFourCharacters)
{
    EXPECT_EQ(FrameNameFromPath("/anim/walk01.bmp"), "walk01");
    EXPECT_EQ(FrameNameFromPath("C:\\anim\\walk01.bmp", "\\:/"), "walk01");
    // Four characters go whatever they are: the ten of "run.bitmap" become the six of "run.bi". A
    // name shorter than four, such as "ab", gives an empty string.
    EXPECT_EQ(FrameNameFromPath("/x/run.bitmap"), "run.bi");
    EXPECT_EQ(FrameNameFromPath("/x/abc.bmp"), "abc");
    EXPECT_EQ(FrameNameFromPath("/x/.bmp"), "");
    EXPECT_EQ(FrameNameFromPath("/x/ab"), "");
}

TEST(Numbers, PadNumberAndIntPow)
{
    struct Case {
        int32_t n, digits;
        const char* text;
    };
    // Too long a number loses its leading digits, so 1234 at three digits is "234". A digit count
    // of zero or less gives an empty string.
    const Case cases[] = {{7, 3, "007"},   {42, 3, "042"},   {1234, 3, "234"}, {1000, 3, "000"}, {0, 3, "000"},
                          {999, 3, "999"}, {1001, 3, "001"}, {5, 0, ""},       {5, -2, ""},      {123456789, 9, "123456789"}};
    for (const Case& c : cases)
        EXPECT_EQ(PadNumber(c.n, c.digits), c.text) << c.n << "," << c.digits;
    EXPECT_EQ(IntPow(10, 0), 1);
    EXPECT_EQ(IntPow(10, -1), 1);
    EXPECT_EQ(IntPow(10, 3), 1000);
    // 2147483648 is one more than INT32_MAX, so the result wraps around.
    EXPECT_EQ(IntPow(2, 31), INT32_MIN);
    EXPECT_EQ(IntPow(-3, 3), -27);
}

TEST(Numbers, WholeNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // Leading spaces pass but trailing ones do not, and a sign comes before the hex prefix. Hex
    // may fill all 32 bits, so $FFFFFFFF reads as -1, whereas decimal 2147483648 is rejected.
    const Case cases[] = {{"12", true, 12},          {"-5", true, -5},         {"+7", true, 7},
                          {"  3", true, 3},          {"3 ", false, 0},         {"$FF", true, 255},
                          {"0x1f", true, 31},        {"-$10", true, -16},      {"2147483647", true, INT32_MAX},
                          {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0}, {"abc", false, 0},
                          {"", false, 0},            {"-", false, 0},          {"$", false, 0},
                          {"1.5", false, 0},         {"$FFFFFFFF", true, -1}};
    for (const Case& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << '"' << c.text << '"';
        // After a failed conversion v is not compared, so its content then is left open.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
    try {
        StrToInt("abc");
        // Reached only if StrToInt returns without throwing.
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

TEST(Error, FullStopRule)
{
    // A text ending in a letter or digit gains a full stop; one ending in ")", "." or "!" and an
    // empty one stay as they are.
    EXPECT_EQ(WithFullStop("Bitmap image is not valid"), "Bitmap image is not valid.");
    EXPECT_EQ(WithFullStop("List index out of bounds (3)"), "List index out of bounds (3)");
    EXPECT_EQ(WithFullStop("Done."), "Done.");
    EXPECT_EQ(WithFullStop("Done!"), "Done!");
    EXPECT_EQ(WithFullStop("x 5"), "x 5.");
    EXPECT_EQ(WithFullStop(""), "");
}
