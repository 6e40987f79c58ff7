/*
 * Checks how the program's settings pass between memory, INI text and disk: defaults, value rules,
 * content that is not its own, and files that must be left alone. Tests that touch the disk work
 * in a TempDir and go through LoadSettings and SaveSettings, while the others hand strings
 * straight to ParseSettings and SettingsText. The last argument of a load or parse is the folder
 * that missing directories fall back to. Tests choose a recognisable one, so a result shows
 * whether it came from the file or from the fallback.
 */
#include "../core/CoreFixtures.h"
#include "Error.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "SettingsStore.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using mozek::Settings;

namespace {

// Writes the bytes exactly as given, so a test can plant bare line feeds, NULs and random data
// without any line-ending conversion.
void WriteText(const std::string& path, const std::string& text)
{
    mozek::WriteFileAtomic(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Keeps carriage returns as they are on disk, which lets the exact comparisons below see the CRLF
// line endings.
std::string ReadText(const std::string& path)
{
    const auto bytes = ReadBack(path);
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

// A new TempDir holds no file, so everything loaded here is a default. Saving those same settings
// then fixes the complete text of a first save.
TEST(SettingsStore, MissingFileGivesDefaultsAndSavingWritesEveryKey)
{
    TempDir dir;
    const Settings s = mozek::LoadSettings(dir.file("Mozek"), "/opt/mozek/");
    EXPECT_FALSE(s.AutomaticSort);
    EXPECT_TRUE(s.ConfirmOnDelete);
    EXPECT_TRUE(s.AutomaticLoadOnNew);
    EXPECT_FALSE(s.AnimateFullSequence);
    EXPECT_FALSE(s.SaveDesktopOnExit);
    EXPECT_FALSE(s.ToolboxAlwaysOnTop);
    EXPECT_FALSE(s.DisplayFullPath);
    EXPECT_TRUE(s.ShowStatusBar);
    EXPECT_TRUE(s.ShowHintsAtStartUp);
    EXPECT_TRUE(s.KeepRecoveryCopies);
    // All four folders take the fallback unchanged, with its trailing slash. The pointers let one
    // loop cover them without copying.
    for (const std::string* d : {&s.AddDirectory, &s.ExportDirectory, &s.ImportDirectory, &s.ProjectDirectory})
        EXPECT_EQ(*d, "/opt/mozek/");

    mozek::SaveSettings(dir.file("Mozek"), s);
    // The whole text is compared, so a new key, another order or a changed default has to be
    // entered here as well. ProjectDirectory is stored under the key Mozek. An empty recent list
    // adds no section.
    EXPECT_EQ(ReadText(dir.file("Mozek")),
              "[Directories]\r\nAdd=/opt/mozek/\r\nExport=/opt/mozek/\r\nImport=/opt/mozek/\r\nMozek=/opt/mozek/\r\n"
              "\r\n[Environment Settings]\r\nAutomatic sort=0\r\nConfirm on delete=1\r\nAutomatic load on new=1\r\n"
              "Animate full sequence=0\r\nSave desktop on exit=0\r\nToolbox always on top=0\r\nDisplay full path=0\r\n"
              "Show status bar=1\r\nShow hints at start up=1\r\n\r\n[Recovery]\r\nKeep recovery copies=1\r\n"
              "\r\n[Frame data]\r\nFormat=hash\r\nAnimations=1\r\nPadding=0\r\nMargin=0\r\nExtrude=0\r\nScale=1\r\n"
              "Max size=0\r\nLayout=grid\r\nTrim=0\r\nMerge identical=0\r\nPivot=\r\nPowers of two=0\r\n");
}

// Each flag is set to the opposite of its default in the test above, so a key lost while saving or
// loading comes back as the default and fails.
TEST(SettingsStore, RoundTripKeepsEveryValue)
{
    TempDir dir;
    Settings s;
    s.AutomaticSort = true;
    s.ConfirmOnDelete = false;
    s.AutomaticLoadOnNew = false;
    s.AnimateFullSequence = true;
    s.SaveDesktopOnExit = true;
    s.ToolboxAlwaysOnTop = true;
    s.DisplayFullPath = true;
    s.ShowStatusBar = false;
    s.ShowHintsAtStartUp = false;
    s.KeepRecoveryCopies = false;
    s.AddDirectory = "/a dir/";
    s.ExportDirectory = "/e/";
    s.ImportDirectory = "/i/";
    s.ProjectDirectory = "/p/";
    // Every choice Export with frame data shows, the pivot and powers of two too.
    s.FrameData = {{2, 3, 1, 16}, 4096, DataOptions(mozek::FrameDataShape::Array, false, mozek::FramePivot{0.25, 1}),
                   true, true, true, true};
    mozek::SaveSettings(dir.file("Mozek"), s);
    // The fallback differs from the four stored folders; a folder that was not read back would
    // show up as "/x/".
    const Settings r = mozek::LoadSettings(dir.file("Mozek"), "/x/");
    EXPECT_EQ(r.FrameData, s.FrameData);
    EXPECT_TRUE(r.AutomaticSort && r.AnimateFullSequence && r.SaveDesktopOnExit && r.ToolboxAlwaysOnTop &&
                r.DisplayFullPath);
    EXPECT_FALSE(r.ConfirmOnDelete || r.AutomaticLoadOnNew || r.ShowStatusBar || r.ShowHintsAtStartUp ||
                 r.KeepRecoveryCopies);
    EXPECT_EQ(r.AddDirectory, "/a dir/");
    EXPECT_EQ(r.ExportDirectory, "/e/");
    EXPECT_EQ(r.ImportDirectory, "/i/");
    EXPECT_EQ(r.ProjectDirectory, "/p/");
}

// A bad value costs only its own key: it reads as the default, without an error.
TEST(SettingsStore, FrameDataValuesOutOfRangeReadAsTheirDefaults)
{
    // The reference comes from parsing empty text, so the comparison follows the defaults if they
    // change.
    const Settings defaults = mozek::ParseSettings("", "/x/");
    const Settings s = mozek::ParseSettings("[Frame data]\nFormat=xml\nAnimations=maybe\nPadding=-1\nMargin=1025\n"
                                            "Extrude=ten\nScale=17\nMax size=-8\nPivot=2,0.5\n",
                                            "/x/");
    EXPECT_EQ(s.FrameData, defaults.FrameData);
    const Settings edge = mozek::ParseSettings(
        "[Frame data]\nFormat=array\nPadding=1024\nMargin=0\nScale=0\nMax size=2147483647\n", "/x/");
    EXPECT_EQ(edge.FrameData.Data.Shape, mozek::FrameDataShape::Array);
    EXPECT_EQ(edge.FrameData.Spacing.Padding, 1024);
    // A clamp would also turn 0 into 1. Scale=17 above is the telling case: it must give the
    // default 1, not the nearest allowed value.
    EXPECT_EQ(edge.FrameData.Spacing.Scale, 1);
    // The largest signed 32-bit number is still accepted as a size.
    EXPECT_EQ(edge.FrameData.MaxSize, 2147483647);
}

// A whole number decides by being zero or not, in decimal or in hex after 0x, 0X or $. Text that
// is no number leaves the fallback in force.
TEST(SettingsStore, OnOffValueRules)
{
    struct Case {
        const char* text;
        bool fallback, expected;
    };
    // Where fallback and expected agree, the row shows that the text was not taken for the
    // opposite value: "0x" and the empty text do not count as 0, and "1 2" does not count as 1. A
    // leading space is allowed, as " 1" turns the value on.
    const Case cases[] = {
        {"0x0", true, false}, {"0X10", false, true}, {"letters", true, true}, {"letters", false, false},
        {"2", false, true},   {"0", true, false},    {"-1", false, true},   {"$A", false, true},
        {"$0", true, false},  {"0x", true, true},    {"", true, true},      {" 1", false, true},
        {"1 2", false, false}, {"99999999999", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mozek::ReadOnOff(c.text, c.fallback), c.expected) << '"' << c.text << '"';
}

TEST(SettingsStore, ReadsTheFileAsWrittenByHandAndKeepsUnknownKeys)
{
    TempDir dir;
    // The section name is in lower case, one key has spaces around its equals sign, and lines end
    // in a bare line feed. All of this must still be understood.
    WriteText(dir.file("Mozek"), "; my notes\n[Other]\nKeep=me\n\n[environment settings]\nShow status bar = abc\n"
                                 "Automatic sort=2\nConfirm on delete=0x0\nExtra=still here\n[Directories]\n"
                                 "Add=\"/quoted/\"\nMozek=" + std::string(2000, 'd') + "\n");
    const Settings s = mozek::LoadSettings(dir.file("Mozek"), "/exe/");
    EXPECT_TRUE(s.ShowStatusBar);
    EXPECT_TRUE(s.AutomaticSort);
    EXPECT_FALSE(s.ConfirmOnDelete);
    // The quotes around a value are taken off when it is read.
    EXPECT_EQ(s.AddDirectory, "/quoted/");
    EXPECT_EQ(s.ExportDirectory, "/exe/");
    // Of the 2000 characters in the file, the first 1023 are kept.
    EXPECT_EQ(s.ProjectDirectory, std::string(1023, 'd'));

    // Saving merges into the existing file. Known keys get their current values, so "abc" becomes
    // 1 and the missing Export is now stored with its fallback, while foreign sections, keys and
    // notes stay.
    mozek::SaveSettings(dir.file("Mozek"), s);
    const mozek::IniFile ini(ReadText(dir.file("Mozek")));
    EXPECT_EQ(ini.read("Other", "Keep"), "me");
    EXPECT_EQ(ini.read("Environment Settings", "Extra"), "still here");
    EXPECT_EQ(ini.read("Environment Settings", "Show status bar"), "1");
    EXPECT_EQ(ini.read("Directories", "Export"), "/exe/");
    EXPECT_NE(ReadText(dir.file("Mozek")).find("; my notes"), std::string::npos);
}

// The failure must reach the caller as mozek::Error naming the full path, and the directory must
// still be there afterwards.
TEST(SettingsStore, AFileThatCannotBeWrittenGivesTheErrorAndIsKept)
{
    TempDir dir;
    // A directory where the file should be: nothing can replace it.
    fs::create_directories(dir.path / "Mozek");
    try {
        mozek::SaveSettings(dir.file("Mozek"), Settings());
        // FAIL returns from the test at once, so a save that wrongly succeeds does not reach the
        // check below.
        FAIL() << "no error";
    } catch (const mozek::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir.file("Mozek"));
    }
    EXPECT_TRUE(fs::is_directory(dir.path / "Mozek"));
}

// Whatever is found in place of the settings file, the program starts with the
// defaults, and never writes over what it could not read.
TEST(SettingsStore, AnythingButASmallRegularFileGivesTheDefaultsAndIsKept)
{
    TempDir dir;
    // Asserted because a missing FIFO would also load as defaults, and the test would pass without
    // having tried one.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    fs::create_directories(dir.path / "folder");
    {
        const int fd = ::open(dir.file("sparse").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Extending the empty file gives it a length of 64 GiB without writing data. The cast
        // comes before the shift because 64 << 30 does not fit in a 32-bit int.
        ASSERT_EQ(::ftruncate(fd, off_t(64) << 30), 0);
        ::close(fd);
    }
    std::string garbage(300000, '\0');
    // The fixed seed gives the same garbage on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (char& c : garbage)
        c = char(rng());
    WriteText(dir.file("garbage"), garbage);

    // A read that blocked on the FIFO would never return: end the test instead.
    ::alarm(20);
    // The alarm's twenty seconds cover all four names together, and its signal ends the whole test
    // process.
    for (const char* name : {"fifo", "folder", "sparse", "garbage"}) {
        SCOPED_TRACE(name);
        const Settings s = mozek::LoadSettings(dir.file(name), "/exe/");
        EXPECT_FALSE(s.AutomaticSort);
        EXPECT_TRUE(s.ConfirmOnDelete && s.AutomaticLoadOnNew && s.ShowStatusBar && s.ShowHintsAtStartUp);
        EXPECT_EQ(s.AddDirectory, "/exe/");
        EXPECT_EQ(s.ProjectDirectory, "/exe/");
        // The garbage is an ordinary file of 300000 bytes, so the refusal to save is expected of
        // the other three.
        if (std::string(name) != "garbage") {
            try {
                mozek::SaveSettings(dir.file(name), s);
                // Unlike FAIL, this does not return, so the remaining names still run and the
                // alarm is switched off at the end.
                ADD_FAILURE() << "wrote over it";
            } catch (const mozek::Error& e) {
                EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir.file(name));
            }
        }
    }
    ::alarm(0);
    // Replacing a FIFO by renaming a new file over it would not block, so its type is checked as
    // well as the error.
    EXPECT_EQ(fs::status(dir.path / "fifo").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_directory(dir.path / "folder"));
    EXPECT_EQ(fs::file_size(dir.path / "sparse"), uintmax_t(64) << 30);
}

// The first save stores good folders. The second offers two with line breaks among other changes,
// and only those two must be left out.
TEST(SettingsStore, AFolderNameWithALineBreakIsNotStored)
{
    TempDir dir;
    Settings s;
    s.AddDirectory = "/art/";
    s.ExportDirectory = "/sheets/";
    s.ImportDirectory = "/tiles/";
    s.ProjectDirectory = "/projects/";
    mozek::SaveSettings(dir.file("Mozek"), s);

    // Written as it is, this value would put a line of its own into the file, reading as a status
    // bar setting.
    s.AddDirectory = "/art/x\nShow status bar=0\n/";
    s.ExportDirectory = "/sheets/\r[Environment Settings]\r/";
    s.ImportDirectory = "/tiles/new/";
    s.ShowHintsAtStartUp = false;
    mozek::SaveSettings(dir.file("Mozek"), s);
    const Settings r = mozek::LoadSettings(dir.file("Mozek"), "/exe/");
    // A refused folder keeps the value stored earlier; it does not go back to the fallback
    // "/exe/".
    EXPECT_EQ(r.AddDirectory, "/art/");
    EXPECT_EQ(r.ExportDirectory, "/sheets/");
    EXPECT_EQ(r.ImportDirectory, "/tiles/new/");
    EXPECT_TRUE(r.ShowStatusBar);
    EXPECT_FALSE(r.ShowHintsAtStartUp);
    EXPECT_EQ(ReadText(dir.file("Mozek")).find("Show status bar=0"), std::string::npos);

    mozek::IniFile ini;
    // A line break is refused in the value and in the key alike, and a refused write leaves the
    // text empty, without even a section header.
    EXPECT_FALSE(ini.write("Directories", "Add", "a\rb"));
    EXPECT_FALSE(ini.write("Directories", "A\ndd", "ab"));
    EXPECT_EQ(ini.text(), "");
}

TEST(SettingsStore, TextRoundTripKeepsOtherContent)
{
    const std::string existing = "; mine\r\n[Other]\r\nk=v\r\n[Environment Settings]\r\nAutomatic sort = 0x1\r\n";
    const Settings read = mozek::ParseSettings(existing, "/exe/");
    EXPECT_TRUE(read.AutomaticSort);
    EXPECT_EQ(read.AddDirectory, "/exe/");
    Settings mine = read;
    mine.ShowStatusBar = false;
    mine.ExportDirectory = "/out/";
    const std::string text = mozek::SettingsText(existing, mine);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("; mine\r\n[Other]\r\nk=v\r\n", 0), 0u);
    // AddDirectory was "/exe/" from the first parse and is now stored, so a different fallback
    // must make no difference.
    EXPECT_EQ(mozek::ParseSettings(text, "/elsewhere/"), mine);
}

// After twelve files the list runs from 12 down to 3. Noting 5 again moves it to the front without
// dropping another, and the name with a line break is ignored.
TEST(SettingsStore, RecentFilesKeepTenMostRecentFirstInASectionOfTheirOwn)
{
    std::vector<std::string> recent;
    for (int i = 1; i <= 12; ++i)
        mozek::NoteRecentFile(recent, "/p/" + std::to_string(i) + ".mzk");
    mozek::NoteRecentFile(recent, "/p/5.mzk");
    mozek::NoteRecentFile(recent, "/p/bad\nname.mzk");
    const std::vector<std::string> expected{"/p/5.mzk",  "/p/12.mzk", "/p/11.mzk", "/p/10.mzk", "/p/9.mzk",
                                            "/p/8.mzk",  "/p/7.mzk",  "/p/6.mzk",  "/p/4.mzk",  "/p/3.mzk"};
    EXPECT_EQ(recent, expected) << "a repeat moves to the top; the oldest drop out";

    Settings s;
    s.RecentFiles = expected;
    const std::string text = mozek::SettingsText("", s);
    // File1 is the most recent, so the order of the list survives in the key numbers.
    EXPECT_NE(text.find("\r\n[Recent files]\r\nFile1=/p/5.mzk\r\nFile2=/p/12.mzk\r\n"), std::string::npos);
    EXPECT_EQ(mozek::ParseSettings(text, "/x/").RecentFiles, expected);
    // Shorter again: the keys it leaves are emptied and read as nothing.
    s.RecentFiles = {"/q/a.mzk"};
    const std::string shorter = mozek::SettingsText(text, s);
    EXPECT_EQ(mozek::ParseSettings(shorter, "/x/").RecentFiles, std::vector<std::string>{"/q/a.mzk"});
    EXPECT_EQ(mozek::SettingsText("", Settings{}).find("Recent"), std::string::npos) << "no section until a file";
}
