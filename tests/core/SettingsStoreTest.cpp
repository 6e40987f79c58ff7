/*
 * Checks that settings survive the trip to INI text and back, and what a reader gets when that
 * text is absent, odd or edited by hand. Loading takes a path and a fallback directory, which
 * fills in for directory keys that are not there; saving merges the settings into what the file
 * already holds. One test makes the same trip on strings alone, with no file. Tests that touch the
 * disk work in a temporary directory of their own, so they share no state and can run in any
 * order.
 */
#include "CoreFixtures.h"
#include "Error.h"
#include "FileIO.h"
#include "IniFile.h"
#include "SettingsStore.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using mozek::Settings;

namespace {
// The text goes out byte for byte, so a test decides itself whether its lines end in \n or \r\n.
void WriteText(const std::string& path, const std::string& text)
{
    mozek::WriteFileAtomic(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string ReadText(const std::string& path)
{
    const auto bytes = mozek::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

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
    for (const std::string* d : {&s.AddDirectory, &s.ExportDirectory, &s.ImportDirectory, &s.ProjectDirectory})
        EXPECT_EQ(*d, "/opt/mozek/");

    mozek::SaveSettings(dir.file("Mozek"), s);
    // The whole text is compared, so the order of sections and keys, the \r\n line ends and the 0
    // or 1 for switches are all fixed here. ProjectDirectory is stored under the key Mozek.
    EXPECT_EQ(ReadText(dir.file("Mozek")),
              "[Directories]\r\nAdd=/opt/mozek/\r\nExport=/opt/mozek/\r\nImport=/opt/mozek/\r\nMozek=/opt/mozek/\r\n"
              "\r\n[Environment Settings]\r\nAutomatic sort=0\r\nConfirm on delete=1\r\nAutomatic load on new=1\r\n"
              "Animate full sequence=0\r\nSave desktop on exit=0\r\nToolbox always on top=0\r\nDisplay full path=0\r\n"
              "Show status bar=1\r\nShow hints at start up=1\r\n");
}

TEST(SettingsStore, RoundTripKeepsEveryValue)
{
    TempDir dir;
    // Every switch is set to the opposite of its default, so a key lost on the way would come back
    // with the wrong value.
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
    s.AddDirectory = "/a dir/";
    s.ExportDirectory = "/e/";
    s.ImportDirectory = "/i/";
    s.ProjectDirectory = "/p/";
    mozek::SaveSettings(dir.file("Mozek"), s);
    // The fallback differs from all four saved directories, so it cannot pass for one of them.
    const Settings r = mozek::LoadSettings(dir.file("Mozek"), "/x/");
    EXPECT_TRUE(r.AutomaticSort && r.AnimateFullSequence && r.SaveDesktopOnExit && r.ToolboxAlwaysOnTop &&
                r.DisplayFullPath);
    EXPECT_FALSE(r.ConfirmOnDelete || r.AutomaticLoadOnNew || r.ShowStatusBar || r.ShowHintsAtStartUp);
    EXPECT_EQ(r.AddDirectory, "/a dir/");
    EXPECT_EQ(r.ExportDirectory, "/e/");
    EXPECT_EQ(r.ImportDirectory, "/i/");
    EXPECT_EQ(r.ProjectDirectory, "/p/");
}

TEST(SettingsStore, OnOffValueRules)
{
    struct Case {
        const char* text;
        bool fallback, expected;
    };
    // A number counts as on unless it is zero, in decimal or as hex after 0x or $: "$A" is 10, so
    // on. Text that is no number gives the fallback, which is why "letters" appears with both.
    // "0x" has no digits, and "1 2" has more after its number: it stays off with a fallback of
    // off, though 1 alone would be on.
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
    // The section name is in lower case, one key has spaces around its equals sign and one value
    // is quoted; all must still be understood.
    WriteText(dir.file("Mozek"), "; my notes\n[Other]\nKeep=me\n\n[environment settings]\nShow status bar = abc\n"
                                 "Automatic sort=2\nConfirm on delete=0x0\nExtra=still here\n[Directories]\n"
                                 "Add=\"/quoted/\"\nMozek=" + std::string(2000, 'd') + "\n");
    const Settings s = mozek::LoadSettings(dir.file("Mozek"), "/exe/");
    EXPECT_TRUE(s.ShowStatusBar);
    EXPECT_TRUE(s.AutomaticSort);
    EXPECT_FALSE(s.ConfirmOnDelete);
    EXPECT_EQ(s.AddDirectory, "/quoted/");
    EXPECT_EQ(s.ExportDirectory, "/exe/");
    // Of the 2000 characters in the file, the first 1023 are kept.
    EXPECT_EQ(s.ProjectDirectory, std::string(1023, 'd'));

    mozek::SaveSettings(dir.file("Mozek"), s);
    const mozek::IniFile ini(ReadText(dir.file("Mozek")));
    EXPECT_EQ(ini.read("Other", "Keep"), "me");
    EXPECT_EQ(ini.read("Environment Settings", "Extra"), "still here");
    // The unreadable "abc" was loaded as the default, on, and saving replaces it with that.
    EXPECT_EQ(ini.read("Environment Settings", "Show status bar"), "1");
    EXPECT_EQ(ini.read("Directories", "Export"), "/exe/");
    EXPECT_NE(ReadText(dir.file("Mozek")).find("; my notes"), std::string::npos);
}

TEST(SettingsStore, AFileThatCannotBeWrittenGivesTheErrorAndIsKept)
{
    TempDir dir;
    // A directory where the file should be: nothing can replace it.
    fs::create_directories(dir.path / "Mozek");
    // Caught by hand rather than with EXPECT_THROW, so that the message can be compared too.
    try {
        mozek::SaveSettings(dir.file("Mozek"), Settings());
        FAIL() << "no error";
    } catch (const mozek::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir.file("Mozek"));
    }
    EXPECT_TRUE(fs::is_directory(dir.path / "Mozek"));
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
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the untouched lines.
    EXPECT_EQ(text.rfind("; mine\r\n[Other]\r\nk=v\r\n", 0), 0u);
    // Parsed with another fallback, the result is equal only if AddDirectory, itself just a
    // fallback before, was written out as "/exe/".
    EXPECT_EQ(mozek::ParseSettings(text, "/elsewhere/"), mine);
}
