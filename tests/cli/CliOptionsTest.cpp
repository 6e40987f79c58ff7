// Every option of compose through each of its doors: the command line, a job
// file, and a job saved by --save-job, all writing the same files.
#include "CliTest.h"
#include "image/PngCodec.h"
#include "job/SheetOptions.h"

#include <fstream>

namespace {

// Maps the names in a folder to their bytes, so that comparing two maps checks at once that the
// same files exist and hold the same content. Paths are dropped from the keys, which lets runs in
// different folders be compared as long as their outputs have the same names. Subfolders are not
// entered.
std::map<std::string, std::vector<uint8_t>> Files(const fs::path& folder)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // The stamp keeps what each run was asked; the saved job is the input.
        if (!name.ends_with(".stamp") && name != "job.json")
            files[name] = ReadBack(e.path().string());
    }
    return files;
}

} // namespace

// Adds frames made so that options such as --trim, --alias and --crop have a visible effect; with
// plain opaque frames some of them would leave the output as it was, and the check that an option
// changes something would fail.
class CliOptionsTest : public CliTest {
protected:
    // Frames of 8 x 6 with a clear ring, the last two alike, numbered as an
    // animation: every option has something to change.
    std::vector<std::string> artFrames()
    {
        std::vector<std::string> files;
        for (int i = 0; i < 4; ++i) {
            Bitmap b(8, 6);
            b.fill(0);
            // The drawn part is x 1 to 5 and y 1 to 4, one column wider in frame 1, so the frames
            // do not all trim to the same rectangle. Red is 0, 90, 180 and 180 over the four
            // frames: the cap at 2 is what makes the last two identical for --alias.
            for (int y = 1; y < 5; ++y)
                for (int x = 1; x < 6 + (i == 1); ++x)
                    b.setPixel(x, y, 0xFF000000u | uint32_t(std::min(i, 2) * 90) << 16 | uint32_t(x * 20) << 8 |
                                         uint32_t(y * 30));
            const std::string path = file("walk_" + std::to_string(i) + ".png");
            WriteFileAtomic(path, EncodePng(b));
            files.push_back(path);
        }
        return files;
    }
};

// Each sample is run three times, into the folders line, job and saved, and the command line's
// files are the reference for the other two. A sample's args and json must therefore ask for
// exactly the same thing.
TEST_F(CliOptionsTest, EveryOptionComposesAlikeFromTheCommandLineAJobFileAndASavedJob)
{
    const std::vector<std::string> art = artFrames();
    // A project of the same frames with default settings, so that composing from it should give
    // what the plain run gives.
    ASSERT_EQ(run(Cat({"pack", "-o", file("p.mzk")}, art)).status, 0);
    // Holds only the last frame. Its sample passes the first three as arguments, and the two
    // together give the usual four in order.
    std::ofstream(file("list.txt")) << art[3] << "\n";
    std::ofstream(file("t.mustache")) << "{{#frames}}{{key}} {{w}}x{{h}};{{/frames}}";
    const struct {
        // Also names the sample's folder and looks up its job key, so it has to be spelled as in
        // the table of options.
        const char* option;
        std::vector<std::string> args;
        // The same in a job file: one or more of its keys.
        std::string json;
        // Frames of their own (a project's, or some from a list).
        std::optional<std::vector<std::string>> frames = std::nullopt;
        // Whether the files differ from those the same frames make without it.
        bool changes = true;
    } samples[] = {
        {"--project", {"--project", file("p.mzk")}, R"("project": ")" + file("p.mzk") + "\"", std::vector<std::string>{},
         false},
        {"--frames-from", {"--frames-from", file("list.txt")}, R"("frames-from": ")" + file("list.txt") + "\"",
         std::vector<std::string>{art[0], art[1], art[2]}, false},
        {"--data-format", {"--data-format", "array"}, R"("data-format": "array")"},
        {"--data-template", {"--data-template", file("t.mustache")},
         R"("data-template": ")" + file("t.mustache") + "\""},
        {"--animations", {"--animations", "none"}, R"("animations": "none")"},
        {"--no-loop", {"--data-format", "godot", "--no-loop"}, R"("data-format": "godot", "no-loop": true)"},
        // Whole frames, as the plain sheet has them, and not cut by the border.
        {"--mode", {"--border", "1", "--mode", "uncropped"}, R"("border": 1, "mode": "uncropped")", std::nullopt,
         false},
        {"--per-row", {"--per-row", "2"}, R"("per-row": 2)"},
        {"--border", {"--border", "1"}, R"("border": 1)"},
        {"--crop", {"--crop", "1,1,6,4"}, R"("crop": [1, 1, 6, 4])"},
        {"--interval", {"--interval", "40"}, R"("interval": 40)"},
        {"--padding", {"--padding", "1"}, R"("padding": 1)"},
        {"--margin", {"--margin", "2"}, R"("margin": 2)"},
        {"--extrude", {"--extrude", "1"}, R"("extrude": 1)"},
        {"--scale", {"--scale", "2"}, R"("scale": 2)"},
        {"--max-size", {"--per-row", "1", "--max-size", "12"}, R"("per-row": 1, "max-size": 12)"},
        {"--layout", {"--layout", "packed"}, R"("layout": "packed")"},
        {"--trim", {"--trim"}, R"("trim": true)"},
        {"--alias", {"--alias"}, R"("alias": true)"},
        {"--pivot", {"--pivot", "0.25,1"}, R"("pivot": [0.25, 1])"},
        {"--pot", {"--pot"}, R"("pot": true)"},
    };
    // Given on every run, or the command line's alone.
    const std::set<std::string> everywhere = {"-o", "--data"}, commandOnly = {"--job", "--save-job", "--force", "--watch"};
    std::set<std::string> sampled;
    for (const auto& s : samples)
        sampled.insert(s.option);
    // Ties the samples to the program's own table of options: one added there without a sample
    // here, or a place in one of the two sets, fails by name.
    for (const mozek::SheetOption& option : mozek::SheetOptions()) {
        const std::string name(option.Name);
        EXPECT_TRUE(sampled.count(name) || everywhere.count(name) || commandOnly.count(name))
            << name << " has no case here";
        // An option lacks a job key exactly when it belongs to the command line alone, so -o and
        // --data must have keys too.
        EXPECT_EQ(option.JobKey.empty(), commandOnly.count(name) > 0) << name;
    }

    fs::create_directories(file("plain"));
    // The baseline uses the same file names, s.png and s.json, as the runs below. Other names
    // would make each comparison differ whether or not the option did anything.
    const Outcome plain = run(Cat({"compose", "-o", file("plain/s.png"), "--data", file("plain/s.json")}, art));
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const auto& s : samples) {
        SCOPED_TRACE(s.option);
        const std::vector<std::string> frames = s.frames.value_or(art);
        // Drops the two dashes, so --per-row works in the folder per-row and no sample overwrites
        // another's files.
        const std::string folder = file(std::string(s.option).substr(2));
        // Creates the folder and returns the arguments that point into it. The job run below calls
        // it for the folder alone, as its paths stand in the job file.
        auto outputs = [&](const std::string& sub) {
            fs::create_directories(folder + "/" + sub);
            return std::vector<std::string>{"-o", folder + "/" + sub + "/s.png", "--data", folder + "/" + sub + "/s.json"};
        };
        Outcome r = run(Cat(Cat(Cat({"compose"}, s.args), outputs("line")), frames));
        ASSERT_EQ(r.status, 0) << r.err;
        // Agreement between the three runs would also hold if they all ignored the option, so it
        // has to show an effect against the plain run.
        if (s.changes) {
            EXPECT_NE(Files(folder + "/line"), Files(file("plain"))) << "the option changed nothing";
        }

        std::string list;
        for (const std::string& f : frames)
            list += (list.empty() ? "\"" : ", \"") + f + "\"";
        // The output paths are relative and the results are looked for beside the job file, so
        // they must be resolved from the job's folder and not from the working directory. The
        // frames key is left out when there are none, as with --project.
        std::ofstream(folder + "/job.json") << "{\n  " << (frames.empty() ? "" : "\"frames\": [" + list + "],\n  ")
                                            << "\"output\": \"job/s.png\", \"data\": \"job/s.json\",\n  " << s.json
                                            << "\n}\n";
        outputs("job");
        r = run({"compose", "--job", folder + "/job.json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Files(folder + "/job"), Files(folder + "/line"));

        const std::vector<std::string> saving = Cat(Cat(s.args, outputs("saved")), frames);
        // The job is saved into the folder of its own outputs, which is why Files passes over
        // job.json.
        r = run(Cat({"compose", "--save-job", folder + "/saved/job.json"}, saving));
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json saved = Json(folder + "/saved/job.json");
        // Without this, an option lost on saving would go unnoticed in samples whose output equals
        // the plain one, such as --project.
        EXPECT_TRUE(saved.contains(std::string(mozek::FindSheetOption(s.option)->JobKey))) << saved.dump();
        r = run({"compose", "--job", folder + "/saved/job.json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Files(folder + "/saved"), Files(folder + "/line"));
    }
}

TEST_F(CliOptionsTest, AJobFileNamesTheLineAndKeyOfAValueItsOptionRefuses)
{
    const std::vector<std::string> art = artFrames();
    const struct {
        std::string json, error;
    } cases[] = {
        {R"("pivot": [2, 0.5])", "job.json:3: pivot: must be two numbers from 0 to 1 [x, y]"},
        {R"("per-row": -5)", "job.json:3: per-row: must be at least 1"},
        {R"("scale": 17)", "job.json:3: scale: is a whole number from 1 to 16"},
        {R"("layout": "rows")", "job.json:3: layout: must be one of: grid packed"},
        {R"("interval": 1e400)", "job.json:3: interval: a number out of range"},
        {"\"padding\": 1,\n  \"padding\": 2", "job.json:4: padding: given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The stream is a temporary, closed and flushed at the end of this statement, so the job
        // is complete on disk before the program reads it.
        std::ofstream(file("job.json")) << "{\n  \"frames\": [\"" << art[0] << "\"], \"output\": \"s.png\",\n  "
                                        << c.json << "\n}\n";
        const Outcome r = run({"compose", "--job", file("job.json")});
        EXPECT_EQ(r.status, 2);
        // The error in the table begins with the job's file name, so file() turns it into the full
        // path the program prints.
        EXPECT_EQ(r.err, "mozek-sheet: " + file(c.error) + "\n");
        EXPECT_FALSE(fs::exists(file("s.png")));
    }
}
