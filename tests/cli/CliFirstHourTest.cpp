// What a newcomer meets first: slips on the command line, files that are not
// frames, sheets split otherwise than the last time, folders not yet made.
#include "CliTest.h"
#include "image/PngCodec.h"

#include <fstream>

// Runs the command-line program on slips and odd input, and pins what a user gets back: the exit
// status, the text on stderr and the files left behind. A test lays out its input under dir, hands
// an argument list to run() and checks the returned Outcome, then looks at the disk. Status 2
// stands for a command line that makes no sense, 1 for work that was understood but failed. Most
// messages are compared whole, so a change of wording in the program has to be made here too.
class CliFirstHourTest : public CliTest {};

TEST_F(CliFirstHourTest, SlipsGetTheNearestNameAndUsageErrorsExitWithTwo)
{
    const auto art = frames(2, 8, 8);
    // A suggestion is expected where a known name is one letter away, as --per-rows and --trm are.
    // Nothing is close to --frobnicate, so that option gets no guess, and the command frobnicate
    // gets a pointer to --help instead.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"compose", "--per-rows", "2", "-o", file("s.png"), art[0]},
         2, "mozek-sheet: unknown option --per-rows (did you mean --per-row?)\n"},
        {{"compose", "--trm", "-o", file("s.png"), art[0]}, 2, "mozek-sheet: unknown option --trm (did you mean --trim?)\n"},
        {{"compose", "--frobnicate", "-o", file("s.png"), art[0]}, 2, "mozek-sheet: unknown option --frobnicate\n"},
        {{"compse", "-o", file("s.png")}, 2, "mozek-sheet: unknown command compse (did you mean compose?)\n"},
        {{"frobnicate"}, 2, "mozek-sheet: unknown command frobnicate (see mozek-sheet --help)\n"},
        {{"compose", "--per-row", "x", "-o", file("s.png"), art[0]}, 2,
         "mozek-sheet: --per-row: 'x' is not a whole number\n"},
        // Work that fails is no usage error.
        {{"compose", "-o", file("s.png"), file("none.bmp")}, 1,
         "mozek-sheet: Cannot open file " + file("none.bmp") + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
    // One check after the loop is enough, since the rows that give an output all give this one. It
    // covers the missing none.bmp too, where the options were right and the failure came later.
    EXPECT_FALSE(fs::exists(file("s.png")));
    // An empty command line counts as a usage error; its text is left open here.
    EXPECT_EQ(run({}).status, 2);
}

TEST_F(CliFirstHourTest, WhatIsNoFrameOrNoProjectIsNamedForWhatItIs)
{
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program reads it.
    std::ofstream(file("walk.json")) << "{\"frames\": {}}\n";
    // A real image, so that the refusal can report the 8 x 4 it found.
    WriteFileAtomic(file("walk.png"), EncodePng(Bitmap(8, 4)));
    const auto art = frames(1, 8, 8);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"compose", "-o", file("s.png"), art[0], file("walk.json")},
         file("walk.json") + " is not an image (Mozek reads .bmp and PNG)"},
        {{"export", "-o", file("s.png"), file("walk.png")},
         file("walk.png") + " is an image, not a project file: 8 x 4 PNG"},
        {{"unpack", "-o", file("out"), file("walk.png")},
         file("walk.png") + " is an image, not a project file: 8 x 4 PNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1);
        // The rows leave out the program's name and the line end, which are added here.
        EXPECT_EQ(r.err, "mozek-sheet: " + c.err + "\n");
    }
    EXPECT_FALSE(fs::exists(file("s.png")) || fs::exists(file("out")));
}

TEST_F(CliFirstHourTest, RefusalsAndWarningsNameWhatTheUserTyped)
{
    const auto art = frames(3, 40, 8);
    // 100 alone would hold a row of 2 x 40 = 80 pixels. With --pot the limit drops to 64, the next
    // power of two below, and 64 is less than 80, so the message has to name both options.
    Outcome r = run(Cat({"compose", "--pot", "--max-size", "100", "--per-row", "2", "-o", file("s.png")}, art));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mozek-sheet: --max-size 100, rounded down to 64 by --pot is narrower than a row of 2 frames "
                     "(--per-row), 80 pixels wide\n");
    r = run(Cat({"compose", "--data-format", "godot", "--data", file("g.json"), "-o", file("g.png")}, art));
    // An unusual file ending earns a warning on stderr but must not turn the run into a failure.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "mozek-sheet: warning: --data-format godot is usually kept in a .tres file, not " +
                         file("g.json") + "\n");
}

TEST_F(CliFirstHourTest, ALoneNumberedNameMakesNoAnimation)
{
    // coin2 is the one numbered coin name, while walk_0 and walk_1 form a run of two.
    const std::vector<std::string> art = {frame("coin.bmp", 4, 4, 1), frame("coin2.bmp", 4, 4, 2),
                                          frame("walk_0.bmp", 4, 4, 3), frame("walk_1.bmp", 4, 4, 4)};
    const Outcome r = run(Cat({"compose", "--data", file("s.json"), "-o", file("s.png")}, art));
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole object is compared, so an extra coin entry would fail as surely as a missing walk.
    EXPECT_EQ(Json(file("s.json")).at("animations"), nlohmann::json::parse(R"({"walk": ["walk_0", "walk_1"]})"));
}

TEST_F(CliFirstHourTest, OutputsGetTheirFoldersAndASheetSplitOtherwiseLeavesNothingStale)
{
    const auto art = frames(4, 8, 8);
    // Neither build nor build/art exists yet. One frame to a row makes the sheet 8 x 32 pixels.
    const std::vector<std::string> whole = Cat({"compose", "--per-row", "1", "--data", file("build/art/pot.json"),
                                                "-o", file("build/art/pot.png")},
                                               art);
    Outcome r = run(whole);
    ASSERT_EQ(r.status, 0) << r.err;
    // Named like a part of the sheet but not written by the program, so both later composes must
    // leave it alone.
    std::ofstream(file("build/art/pot-9.png")) << "someone's own";
    // At most 16 pixels high, the 32-pixel sheet becomes two parts of two frames.
    r = run(Cat(whole, {"--max-size", "16"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole sheet pot.png is gone, yet pot.json and the stamp keep the name given with -o.
    EXPECT_EQ(Tree(dir / "build/art"), (std::set<std::string>{"pot-0.json", "pot-0.png", "pot-1.json", "pot-1.png",
                                                               "pot-9.png", "pot.json", "pot.png.stamp"}));
    // A part changed since the last compose is no longer only what it wrote.
    std::ofstream(file("build/art/pot-1.json"), std::ios::app) << " ";
    r = run(whole);
    ASSERT_EQ(r.status, 0) << r.err;
    // The decision is made file by file: pot-1.json was edited and stays, while its image
    // pot-1.png is removed.
    EXPECT_EQ(Tree(dir / "build/art"),
              (std::set<std::string>{"pot-1.json", "pot-9.png", "pot.json", "pot.png", "pot.png.stamp"}));

    ASSERT_EQ(run(Cat({"pack", "-o", file("p.mzk")}, art)).status, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", "-o", file("exp/a/s.png"), file("p.mzk")},
          std::vector<std::string>{"animate", "-o", file("anim/a/s.gif"), file("p.mzk")}}) {
        SCOPED_TRACE(args[0]);
        r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(args[2]));
    }
    // A run that fails leaves no folder it made.
    r = run({"export", "-o", file("gone/a/s.png"), file("none.mzk")});
    EXPECT_EQ(r.status, 1);
    // Looking at the topmost folder covers gone/a as well.
    EXPECT_FALSE(fs::exists(file("gone")));
}
