// mozek-sheet compose with a job file, frame patterns, and the stamp that
// leaves an up-to-date sheet alone.
#include "CliTest.h"
#include "job/ProjectJob.h"

#include <chrono>
#include <functional>
#include <sys/stat.h>

namespace {

// Hands the characters over as raw bytes, with no line end or terminator added, so line numbers
// and byte comparisons in the tests rest on exactly the text given.
void WriteText(const std::string& path, const std::string& text)
{
    WriteFileAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Brings a file back as a string, so that a test can edit part of it and write the rest unchanged.
std::string Text(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBack(path);
    return std::string(bytes.begin(), bytes.end());
}

// Every file of the folder with its inode and modification time: equal
// before and after when nothing was written.
std::map<std::string, std::pair<ino_t, int64_t>> Marks(const fs::path& dir)
{
    std::map<std::string, std::pair<ino_t, int64_t>> marks;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        // The inode tells a file replaced by renaming a new one over it even when both times are
        // equal. Widening to 64 bits comes before the multiplication, which would overflow a
        // 32-bit time.
        marks[fs::relative(e.path(), dir).string()] = {st.st_ino,
                                                       int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    }
    return marks;
}

// Reads data written with --data-format array, where frames is a list, so the names come back in
// sheet order. A missing key makes at() throw, which fails the test.
std::vector<std::string> ArrayNames(const nlohmann::json& data)
{
    std::vector<std::string> names;
    for (const auto& f : data.at("frames"))
        names.push_back(f.at("filename"));
    return names;
}

} // namespace

// Adds to the shared fixture a way to run the program from inside dir, needed where relative paths
// and patterns are what is tested.
class CliJobTest : public CliTest {
protected:
    // A shell prefix for run()'s second argument. The && keeps the program from starting in the
    // wrong folder if cd fails.
    std::string inDir() const { return "cd " + Quote(dir.string()) + " &&"; }
};

TEST_F(CliJobTest, JobFileComposesAsItsCommandLineInPatternOrder)
{
    fs::create_directories(dir / "art");
    // The files are made in an order unlike the expected one, so creation order cannot pass the
    // test by luck. For the five-character run names, name[5] is the terminating null, which may
    // be read.
    for (const char* name : {"run_1", "run_0", "walk_10", "walk_02", "walk_01"})
        frame(std::string("art/") + name + ".bmp", 6, 5, int(std::string(name).size()) + name[5]);
    // The walk pattern stands before the run pattern, against the alphabet, to show that patterns
    // keep the job's order and sorting happens within each one.
    WriteText(file("job.json"), R"({
  "frames": ["art/walk_*.bmp", "art/run_*.bmp"],
  "output": "out/sheet.png", "data": "out/sheet.json", "data-format": "array",
  "per-row": 2, "crop": [1, 1, 4, 3], "interval": 40, "trim": false, "pot": true
})");
    fs::create_directories(dir / "out");
    // From another folder: the job's paths are its folder's.
    Outcome r = run({"compose", "--job", file("job.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ArrayNames(Json(file("out/sheet.json"))),
              (std::vector<std::string>{"walk_01", "walk_02", "walk_10", "run_0", "run_1"}));
    // The same sheet asked for by options, with the frames written out in the expected order. The
    // job's "trim": false has no counterpart here: it must equal leaving the flag out.
    r = run({"compose", "--data", file("cl.json"), "--data-format", "array", "--per-row", "2", "--crop", "1,1,4,3",
             "--interval", "40", "--pot", "-o", file("cl.png"), file("art/walk_01.bmp"), file("art/walk_02.bmp"),
             file("art/walk_10.bmp"), file("art/run_0.bmp"), file("art/run_1.bmp")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBack(file("out/sheet.png")), ReadBack(file("cl.png")));
    nlohmann::json job = Json(file("out/sheet.json")), plain = Json(file("cl.json"));
    // The two data files belong to sheets of different names, so the comparison is kept to the
    // frames.
    EXPECT_EQ(job.at("frames"), plain.at("frames"));
}

TEST_F(CliJobTest, CommandLineReplacesTheJobsOptionsAndFrames)
{
    const std::vector<std::string> files = frames(4, 6, 6);
    WriteText(file("job.json"), R"({"frames": ["f*.bmp"], "output": "job.bmp", "per-row": 1, "border": 1})");
    // args are added after the job, and want holds the bytes of the expected sheet, computed in
    // the test by programSheet before the program runs. The last row gives two frames in reverse
    // order, which must replace the job's pattern and not add to it.
    struct Case {
        std::vector<std::string> args;
        std::vector<uint8_t> want;
    } cases[] = {
        {{}, programSheet(files, 1, true, 1, {})},
        {{"--per-row", "3"}, programSheet(files, 3, true, 1, {})},
        // A crop rectangle replaces the job's border, rather than clashing with it.
        {{"--crop", "0,0,2,3"}, programSheet(files, 1, false, 0, RectWH(0, 0, 2, 3))},
        {{"-o", file("other.bmp")}, programSheet(files, 1, true, 1, {})},
        {{files[2], files[0]}, programSheet({files[2], files[0]}, 1, true, 1, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "job alone" : c.args[0]);
        // Whatever job.bmp exists after the run must come from this case and not from the one
        // before.
        fs::remove(file("job.bmp"));
        // --force keeps a stamp of an earlier case from having a say.
        Outcome r = run(Cat({"compose", "--job", file("job.json"), "--force"}, c.args));
        ASSERT_EQ(r.status, 0) << r.err;
        // With -o the output is replaced, not added to: other.bmp appears and job.bmp must not.
        const bool other = !c.args.empty() && c.args[0] == "-o";
        EXPECT_EQ(ReadBack(file(other ? "other.bmp" : "job.bmp")), c.want);
        EXPECT_EQ(fs::exists(file("job.bmp")), !other);
    }
}

TEST_F(CliJobTest, SavedJobRunsFromAnyFolder)
{
    fs::create_directories(dir / "art");
    fs::create_directories(dir / "jobs");
    for (int i = 0; i < 3; ++i)
        frame("art/a_" + std::to_string(i) + ".bmp", 5, 4, i + 1);
    // Paths are typed relative to dir, but the job is saved one folder deeper.
    Outcome r = run({"compose", "--save-job", "jobs/walk.json", "--per-row", "auto", "--pivot", "0.5,1", "--alias",
                     "--data", "walk.json", "-o", "walk.png", "art/a_*.bmp"},
                    inDir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(file("walk.png"))) << "saving a job composes nothing";
    // Typed paths are rewritten relative to the job's folder, so walk.png becomes ../walk.png. The
    // pattern is stored as a pattern, not as the three files it matches now, and options that were
    // not given do not appear.
    EXPECT_EQ(Json(file("jobs/walk.json")),
              nlohmann::json::parse(R"({"frames": ["../art/a_*.bmp"], "output": "../walk.png",
                                        "data": "../walk.json", "pivot": [0.5, 1.0], "per-row": "auto",
                                        "alias": true})"));
    // Never over the sheet, its data or a frame.
    for (const char* over : {"walk.png", "walk.json", "art/a_1.bmp"}) {
        // The third path is a frame known only through the pattern, so the pattern has to be
        // resolved before the job is saved.
        const Outcome refused = run({"compose", "--save-job", over, "--data", "walk.json", "-o", "walk.png", "art/a_*.bmp"},
                                    inDir());
        EXPECT_EQ(refused.status, 2) << over;
        EXPECT_NE(refused.err.find(over), std::string::npos) << refused.err;
    }
    EXPECT_FALSE(fs::exists(file("walk.png")));
    // From inside jobs, the ../ entries must lead back to the files first named from dir.
    r = run({"compose", "--job", "walk.json"}, "cd " + Quote(file("jobs")) + " &&");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"compose", "--per-row", "auto", "--pivot", "0.5,1", "--alias", "--data", "cl.json", "-o", "cl.png",
             "art/a_0.bmp", "art/a_1.bmp", "art/a_2.bmp"},
            inDir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBack(file("walk.png")), ReadBack(file("cl.png")));
    EXPECT_EQ(Json(file("walk.json")).at("frames"), Json(file("cl.json")).at("frames"));
}

TEST_F(CliJobTest, BadJobFilesAreRefusedWithFileLineAndKey)
{
    frame("f0.bmp", 4, 4, 1);
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"{\n  \"output\": \"s.bmp\",\n  \"frames\": [\"f0.bmp\"\n", "job.json:4: not JSON"},
        {"{\"output\": \"s.bmp\",\n \"frames\": [\"f0.bmp\"],\n \"per_row\": 3}", "job.json:3: unknown key \"per_row\""},
        {"{\"output\": \"s.bmp\", \"frames\": [\"f0.bmp\"],\n\n \"per-row\": \"3\"}",
         "job.json:3: per-row: must be a whole number or \"auto\""},
        {"{\"frames\": [\"f0.bmp\"],\n \"output\": \"s.bmp\", \"trim\": 1}", "job.json:2: trim: must be true or false"},
        {"{\"frames\": [\"f0.bmp\"],\n \"output\": \"s.bmp\", \"crop\": [1, 2, 3]}",
         "job.json:2: crop: must be four whole numbers"},
        {"{\"frames\": [\"f0.bmp\"], \"output\": \"s.bmp\",\n \"border\": 99999999999}",
         "job.json:2: border: must be a whole number"},
        {"{\"output\": \"s.bmp\", \"frames\": [\n  \"f0.bmp\",\n  \"f1.bmp\"]}", "job.json:3: frames: f1.bmp: no such frame"},
        {"{\"output\": \"s.bmp\", \"frames\": [\n  \"f0.bmp\",\n  \"walk_*.bmp\"]}",
         "job.json:3: frames: walk_*.bmp matches no frame"},
        {"[\"f0.bmp\"]", "job.json:1: a job file holds one JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText(file("job.json"), c.text);
        const Outcome r = run({"compose", "--job", file("job.json")});
        EXPECT_EQ(r.status, 2);
        // file() puts the folder in front of the whole expected text, so the message must give the
        // job's full path, directly followed by line and key.
        EXPECT_NE(r.err.find(file(c.error)), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(file("s.bmp")));
    }
    // A job file that cannot be opened is failed work, status 1, unlike one that is read and found
    // wrong.
    const Outcome r = run({"compose", "--job", file("none.json")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot open file " + file("none.json")), std::string::npos) << r.err;
}

TEST_F(CliJobTest, PatternsOnTheCommandLine)
{
    frames(3, 4, 4);
    // The sheet lies among the frames and matches the pattern too, but is never one.
    Outcome r = run({"compose", "--per-row", "3", "-o", "f_sheet.bmp", "f*.bmp"}, inDir());
    ASSERT_EQ(r.status, 0) << r.err;
    // Only now does f_sheet.bmp exist and match the pattern. --force makes the program really
    // compose, where an up-to-date sheet would hide a wrong frame list.
    r = run({"compose", "--per-row", "3", "-o", "f_sheet.bmp", "f*.bmp", "--force"}, inDir());
    ASSERT_EQ(r.status, 0) << r.err;
    // Calling frames() again gives the paths of the same three files. A sheet taken for a frame
    // would make a fourth.
    EXPECT_EQ(ReadBack(file("f_sheet.bmp")), programSheet(frames(3, 4, 4), 3, true, 0, {}));
    r = run({"compose", "-o", "s.bmp", "g*.bmp"}, inDir());
    // A pattern without a match is a usage error, whereas a plainly named file that is missing
    // ends with 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("g*.bmp matches no frame"), std::string::npos) << r.err;
}

// "**" stands for any number of folders, never matching one, and follows a
// symbolic link unless it leads back into the walk, which a warning names; a
// link to a folder is no frame for any pattern; a FIFO matched says what it is.
TEST_F(CliJobTest, PatternsSkipFoldersAndLoops)
{
    for (const char* folder : {"art/deep/deeper", "root/usr/bin", "pipes"})
        fs::create_directories(dir / folder);
    const std::vector<std::string> art = {frame("art/a.bmp", 4, 4, 1), frame("art/deep/b.bmp", 4, 4, 2),
                                          frame("art/deep/deeper/c.bmp", 4, 4, 3)};
    // A relative link is resolved from the folder it lies in, so .. leads from art/deep to art,
    // which the walk has already entered.
    fs::create_directory_symlink("..", dir / "art/deep/loop");
    frame("root/f.bmp", 4, 4, 4);
    fs::create_directory_symlink("usr/bin", dir / "root/bin");
    // A plain blocking open for reading would wait for a writer that never comes, so the program
    // must find out what the file is without one.
    ASSERT_EQ(::mkfifo(file("pipes/p.fifo").c_str(), 0644), 0);
    const std::string loop = "mozek-sheet: warning: art/deep/loop leads back to art, a loop of symbolic links: not followed\n";
    // The first three patterns all walk through art/deep and so meet the loop, even where just
    // c.bmp is wanted. The paths in the messages stay relative, as the patterns were typed.
    const struct {
        std::string pattern;
        std::vector<std::string> frames; // none: refused with err
        std::string err;
    } cases[] = {
        {"art/**/*.bmp", art, loop},
        {"art/**", art, loop},
        {"art/deep/**/c.bmp", {art[2]}, loop},
        {"root/*", {file("root/f.bmp")}, ""},
        {"pipes/*", {}, "mozek-sheet: Cannot open file pipes/p.fifo: Not a regular file but a FIFO\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // The first two rows expect the same sheet, so a leftover could pass for the new one.
        fs::remove(file("s.bmp"));
        const Outcome r = run({"compose", "--per-row", "3", "-o", "s.bmp", c.pattern}, inDir());
        EXPECT_EQ(r.err, c.err);
        if (c.frames.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(fs::exists(file("s.bmp")));
        } else {
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(ReadBack(file("s.bmp")), programSheet(c.frames, 3, true, 0, {}));
        }
    }
}

TEST_F(CliJobTest, UpToDateWritesNothingUntilSomethingChanges)
{
    // make alters the files, extra is added to the command line, and writes tells whether the run
    // that follows has to compose again.
    struct Change {
        const char* what;
        std::function<void()> make;
        std::vector<std::string> extra;
        bool writes;
    };
    // The frames are given as a pattern, resolved anew by each run; that is how an added or
    // removed frame can be noticed without changing the command.
    const std::vector<std::string> base = {"compose", "--per-row", "2", "--data", file("s.json"), "-o", file("s.png"),
                                           file("f*.bmp")};
    // The rows run in order and build on each other: f5.bmp is added in one row and removed in the
    // next, so they cannot be swapped. The lambdas run in the loop below, after the frames have
    // been made.
    const Change changes[] = {
        {"nothing", [] {}, {}, false},
        {"--force", [] {}, {"--force"}, true},
        {"an option", [] {}, {"--padding", "1"}, true},
        {"a frame's time", [&] { fs::last_write_time(file("f1.bmp"), fs::file_time_type::clock::now()); }, {}, true},
        // Same size, same time: told apart by its bytes, as a frame saved
        // again in the step of the file system's clock its sheet was composed
        // in. A time not before the compose began stands for that step.
        {"a frame's pixels",
         [&] {
             const auto when = fs::file_time_type::clock::now() + std::chrono::seconds(5);
             fs::last_write_time(file("f1.bmp"), when);
             // Composing here lets the stamp record f1.bmp with the time just set. A failed ASSERT
             // leaves the lambda only, not the whole test.
             ASSERT_EQ(run(base).status, 0);
             frame("f1.bmp", 6, 4, 9);
             // Writing the frame moved its time. Without putting it back, the time alone would
             // give the change away and the bytes would go untested.
             fs::last_write_time(file("f1.bmp"), when);
         },
         {},
         true},
        {"a frame added", [&] { frame("f5.bmp", 6, 4, 5); }, {}, true},
        {"a frame removed", [&] { fs::remove(file("f5.bmp")); }, {}, true},
        {"the sheet removed", [&] { fs::remove(file("s.png")); }, {}, true},
        {"the data changed", [&] { WriteText(file("s.json"), "{}"); }, {}, true},
        {"another version's stamp",
         [&] {
             // Replaces the first line, which names the program and its version, and keeps the
             // rest, so nothing but the version can be the reason to compose. If the stamp had no
             // line break, substr would throw and fail the test.
             std::string stamp = Text(file("s.png.stamp"));
             WriteText(file("s.png.stamp"), "mozek-sheet 1.9" + stamp.substr(stamp.find('\n')));
         },
         {},
         true},
    };
    frames(4, 6, 4);
    Outcome r = run(base);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Each change is made on an up-to-date sheet.
        r = run(base);
        ASSERT_EQ(r.status, 0) << r.err;
        c.make();
        // Taken after the change, so that differences found later come from the run alone.
        const auto before = Marks(dir);
        r = run(Cat(base, c.extra));
        ASSERT_EQ(r.status, 0) << r.err;
        // A run that composes prints nothing on stdout; the one that skips says so.
        EXPECT_EQ(r.out, c.writes ? "" : file("s.png") + " is up to date\n");
        if (!c.writes) {
            // Covers the whole folder, so the stamp and the data must not be rewritten either, not
            // even with equal contents.
            EXPECT_EQ(Marks(dir), before);
            continue;
        }
        // Where the sheet was removed there is no earlier mark, and at() would throw; count() is
        // asked first.
        EXPECT_TRUE(!before.count("s.png") || Marks(dir).at("s.png") != before.at("s.png"));
        // What it wrote is what a first compose writes.
        const std::vector<uint8_t> sheet = ReadBack(file("s.png"));
        // Without its stamp the sheet counts as never composed, so the next run starts afresh, and
        // equal bytes show that nothing of the former state got in.
        fs::remove(file("s.png.stamp"));
        r = run(Cat(base, c.extra));
        EXPECT_EQ(ReadBack(file("s.png")), sheet);
        // A repeated --force would compose again and never report the sheet as up to date, so that
        // row is checked with the base command. Other extras must be repeated, since a differing
        // option is itself a change.
        r = run(c.extra == std::vector<std::string>{"--force"} ? base : Cat(base, c.extra));
        EXPECT_EQ(r.out, file("s.png") + " is up to date\n");
    }
}

TEST_F(CliJobTest, ProjectJobsComposeWhatExportWrites)
{
    // The layout, border and interval are stored in the project, so neither the jobs nor the
    // exports below repeat them.
    Outcome r = run(Cat({"pack", "--per-row", "2", "--border", "1", "--interval", "70", "-o", file("walk.mzk")},
                        frames(5, 8, 6)));
    ASSERT_EQ(r.status, 0) << r.err;
    // These fields must say the same as the row's exportArgs below, since one side goes through
    // the job and the other through the command line. A change to one needs the same change to the
    // other.
    AtlasOptions packed;
    packed.Packed = packed.Trim = packed.Alias = packed.PowerOfTwo = true;
    packed.Data = DataOptions(FrameDataShape::Array, false, FramePivot{0.25, 1});
    AtlasOptions split;
    // 45 x 48 pixels whole: split by rows.
    split.Spacing = {1, 2, 1, 3};
    // 46 lies between the two: the width of 45 still fits, the height of 48 does not, so the sheet
    // must split between rows.
    split.MaxSize = 46;
    const struct {
        const char* what;
        AtlasOptions options;
        std::vector<std::string> exportArgs;
    } cases[] = {
        {"defaults", {}, {}},
        {"packed", packed,
         {"--layout", "packed", "--trim", "--alias", "--data-format", "array", "--animations", "none", "--pivot",
          "0.25,1", "--pot"}},
        {"split", split, {"--padding", "1", "--margin", "2", "--extrude", "1", "--scale", "3", "--max-size", "46"}},
    };
    fs::create_directories(dir / "out");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string job = ProjectJobPath(file("walk.mzk"));
        // Written anew for each case to the same path, so the stamp left by the case before must
        // not keep the new options from taking effect.
        WriteProjectJob(job, file("walk.mzk"), file("out/job.png"), file("out/job.json"), c.options);
        r = run({"compose", "--job", job});
        ASSERT_EQ(r.status, 0) << r.err;
        r = run(Cat({"export", "--data", file("exp.json"), "-o", file("exp.png"), file("walk.mzk")}, c.exportArgs));
        ASSERT_EQ(r.status, 0) << r.err;
        // A limit is set in the split case alone. There the sheet gets numbered names, and -0 is
        // its first part.
        const bool parts = c.options.MaxSize > 0;
        EXPECT_EQ(ReadBack(file(parts ? "out/job-0.png" : "out/job.png")),
                  ReadBack(file(parts ? "exp-0.png" : "exp.png")));
        nlohmann::json a = Json(file("out/job.json")), b = Json(file("exp.json"));
        // A whole sheet has its frames at the top of the data, a split one under each entry of
        // textures.
        EXPECT_EQ(a.contains("frames") ? a.at("frames") : a.at("textures").at(0).at("frames"),
                  b.contains("frames") ? b.at("frames") : b.at("textures").at(0).at("frames"));
        r = run({"compose", "--job", job});
        // The message names the output the job gives, even in the split case, where the files
        // written are numbered.
        EXPECT_EQ(r.out, file("out/job.png") + " is up to date\n");
    }
    // The project is recorded by its bare name, although its full path was passed in.
    EXPECT_EQ(Json(ProjectJobPath(file("walk.mzk"))).at("project"), "walk.mzk");
}

TEST_F(CliJobTest, APatternNeverHidesAFrameFromTheOutputsAndSplitPartsAreNoFrames)
{
    fs::create_directories(dir / "art");
    for (int i = 0; i < 4; ++i)
        frame("art/a_" + std::to_string(i) + ".bmp", 8, 8, i + 1);
    const std::string pattern = file("art") + "/*.bmp";
    // Kept from before the refused runs, to show afterwards that the frame was not overwritten.
    const std::vector<uint8_t> frame1 = ReadBack(file("art/a_1.bmp"));
    // First the sheet, then the data file, would land on a frame. The clashing path stands last in
    // both lists, which is why back() finds it.
    for (const std::vector<std::string>& outputs :
         {std::vector<std::string>{"-o", file("art/a_0.bmp")},
          std::vector<std::string>{"-o", file("s.png"), "--data", file("art/a_1.bmp")}}) {
        const std::string named = outputs.back();
        const Outcome r = run(Cat(Cat({"compose"}, outputs), {pattern}));
        EXPECT_EQ(r.status, 2);
        // An output of an earlier compose is passed over by a pattern, but these files were made
        // as frames. They must be refused by name, not silently left out and overwritten.
        EXPECT_EQ(r.err, "mozek-sheet: " + named + " is a frame the pattern '" + pattern + "' matches\n");
    }
    EXPECT_EQ(ReadBack(file("art/a_1.bmp")), frame1);
    EXPECT_FALSE(fs::exists(file("s.png")));

    // The sheet split among its frames: its parts are its own, never frames.
    WriteText(file("job.json"), R"({"frames": ["art/*"], "output": "art/s.bmp", "data": "art/s.json",
  "per-row": 1, "max-size": 16})");
    Outcome r = run({"compose", "--job", file("job.json")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Four frames of 8 pixels, one to a row, make 32 pixels in height; at most 16 gives two parts,
    // s-0 and s-1.
    EXPECT_TRUE(fs::exists(file("art/s-1.bmp")));
    r = run({"compose", "--job", file("job.json")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, file("art/s.bmp") + " is up to date\n");
    // With room for 64 pixels the 32-pixel sheet is whole again.
    r = run({"compose", "--job", file("job.json"), "--max-size", "64"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json(file("art/s.json")).at("frames").size(), 4u) << "the four frames alone";
    // The former parts are gone, and the sheet under its plain name has taken their place.
    EXPECT_EQ(Tree(dir / "art"), (std::set<std::string>{"a_0.bmp", "a_1.bmp", "a_2.bmp", "a_3.bmp", "s.bmp",
                                                         "s.bmp.stamp", "s.json"}));
}
