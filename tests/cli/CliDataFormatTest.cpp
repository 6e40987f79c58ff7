/*
 * Runs the mozek-sheet command to check how compose and export choose, list and refuse formats for
 * frame data, and how a user's template is filled instead. The tests build their input with
 * frames(), run one command line per table row, then compare exit status, error text and the files
 * left on disk. Two helpers read and write those files as plain text.
 */
#include "CliTest.h"
#include "platform/FileIO.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string Text(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBack(path);
    return {bytes.begin(), bytes.end()};
}

void WriteText(const std::string& path, const std::string& text)
{
    WriteFileAtomic(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

} // namespace

// The format is the one named, else the one the data file's extension says.
TEST_F(CliTest, DataFormatFromItsNameOrTheDataFileExtension)
{
    const std::vector<std::string> files = frames(3, 8, 6);
    const struct {
        std::vector<std::string> options;
        const char* data;
        // What the data file begins with, and the stylesheet beside a page.
        const char* begins;
        // Null where the case expects no stylesheet to check.
        const char* besides;
    } cases[] = {
        {{}, "a.json", "{", nullptr},
        {{}, "a.CSS", ".f0 {", nullptr},
        {{}, "p.html", "<!DOCTYPE html>", "p.css"},
        {{}, "q.Htm", "<!DOCTYPE html>", "q.css"},
        {{}, "a.txt", "{", nullptr},
        {{"--data-format", "hash"}, "b.css", "{", nullptr},
        {{"--data-format", "css"}, "c.json", ".f0 {", nullptr},
    };
    // Every case overwrites s.png but has a data file name of its own, so a prefix found below
    // cannot come from an earlier case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const Outcome r = run(Cat(Cat({"compose", "--data", file(c.data), "-o", file("s.png")}, c.options), files));
        ASSERT_EQ(r.status, 0) << r.err;
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test. A "{" tells JSON from CSS or HTML, not one JSON layout from another.
        EXPECT_EQ(Text(file(c.data)).rfind(c.begins, 0), 0u) << Text(file(c.data));
        if (c.besides) {
            EXPECT_EQ(Text(file(c.besides)).rfind(".f0 {", 0), 0u);
        }
    }
}

TEST_F(CliTest, DataFormatsListedAndUnknownOnesRefused)
{
    for (const char* command : {"compose", "export"}) {
        const Outcome r = run({command, "--data-format", "help"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("hash      Hash (Phaser, PixiJS)           .json\n", 0), 0u) << r.out;
        // The leading newline ties the match to the start of a row.
        EXPECT_NE(r.out.find("\ncss       CSS sprites (web pages)         .css\n"), std::string::npos) << r.out;
    }
    // Unlike help, list is no special word: it fails as an unknown format, and the error names the
    // known ones.
    const Outcome r = run(Cat({"compose", "--data-format", "list", "--data", file("x.json"), "-o", file("x.png")},
                              frames(2, 8, 6)));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("hash, array"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("css"), std::string::npos) << r.err;
}

// A template that does not parse is refused before anything is written; split,
// a template fills each sheet's file and none naming them all.
TEST_F(CliTest, DataTemplatesRefusedWhenTheyDoNotParseAndFilledForEachSheet)
{
    const std::vector<std::string> files = frames(3, 8, 6);
    // Old contents under the sheet's name reveal a run that writes the sheet before it has checked
    // the template.
    WriteFileAtomic(file("s.png"), std::vector<uint8_t>{'o', 'l', 'd'});
    const std::string bad = file("bad.mustache"), good = file("good.mustache");
    WriteText(bad, "{\n{{#frames}}\n{{x}}\n");
    WriteText(good, "{{image}}:{{#frames}}{{name}} {{/frames}}\n");
    const struct {
        std::vector<std::string> options;
        const char* error;
    } refused[] = {
        {{"--data-template", bad}, "bad.mustache:2: Unclosed section \"frames\" at 2"},
        {{"--data-template", good, "--data-format", "css"}, "--data-format and --data-template exclude each other"},
        {{"--data-template", file("none.mustache")}, "none.mustache"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.error);
        const Outcome r = run(Cat(Cat({"compose", "--data", file("d.json"), "-o", file("s.png")}, c.options), files));
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(Text(file("s.png")), "old");
        EXPECT_FALSE(fs::exists(file("d.json")));
    }
    // Rows are 6 pixels high, so two fill the limit of 12 exactly and a third would need 18: f0
    // and f1 share sheet 0, f2 goes to sheet 1.
    const Outcome r = run(Cat({"compose", "--per-row", "1", "--max-size", "12", "--data-template", good, "--data",
                               file("d.json"), "-o", file("w.png")},
                              files));
    ASSERT_EQ(r.status, 0) << r.err;
    // The template puts a space after each name, so one also stands before the newline.
    EXPECT_EQ(Text(file("d-0.json")), "w-0.png:f0 f1 \n");
    EXPECT_EQ(Text(file("d-1.json")), "w-1.png:f2 \n");
    EXPECT_FALSE(fs::exists(file("d.json")));
}
