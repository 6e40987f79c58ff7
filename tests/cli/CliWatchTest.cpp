// mozek-sheet compose --watch: the sheet written again as its frames change,
// kept while a frame cannot be read, and the watch ended cleanly.
#include "CliTest.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string Text(const std::string& path)
{
    std::error_code ec;
    if (!fs::exists(path, ec))
        return {};
    const std::vector<uint8_t> bytes = ReadBack(path);
    return std::string(bytes.begin(), bytes.end());
}

size_t Lines(const std::string& text)
{
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// Waits for what the watch is to do, for as long as a loaded machine may take
// to do it; true once done.
bool Eventually(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

class CliWatchTest : public CliTest {
protected:
    pid_t pid = -1;
    std::string out = (dir / "log" / "out").string(), err = (dir / "log" / "err").string();

    void start(const std::vector<std::string>& args)
    {
        fs::create_directories(dir / "log");
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::chdir(dir.c_str()) != 0)
                ::_exit(126);
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            std::vector<std::string> words = Cat({binary, "compose", "--watch"}, args);
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
    }
    // The exit status once it has ended, or -1 when it has not.
    int finish()
    {
        int status = 0;
        const bool ended = Eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        pid = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void TearDown() override
    {
        if (pid > 0)
            finish();
        CliTest::TearDown();
    }
    // Until standard output has lines lines.
    bool written(size_t lines)
    {
        return Eventually([&] { return Lines(Text(out)) >= lines; });
    }
};

TEST_F(CliWatchTest, RebuildsAsFramesChangeAndKeepsTheSheetWhileOneIsUnreadable)
{
    frames(3, 6, 4);
    start({"--per-row", "4", "-o", "s.bmp", "f*.bmp"});
    ASSERT_TRUE(written(1)) << Text(err);
    EXPECT_TRUE(std::regex_match(Text(out), std::regex(R"(\d\d:\d\d:\d\d s\.bmp written in \d+\.\d\d s\n)")))
        << Text(out);
    auto sheetOf = [&](const std::vector<int>& indexes) {
        std::vector<std::string> files;
        for (int i : indexes)
            files.push_back(file("f" + std::to_string(i) + ".bmp"));
        return programSheet(files, 4, true, 0, {});
    };
    EXPECT_EQ(ReadBack(file("s.bmp")), sheetOf({0, 1, 2}));
    const struct {
        const char* what;
        std::function<void()> make;
        std::vector<int> frames; // empty: the sheet is kept
    } steps[] = {
        {"a frame drawn again", [&] { frame("f1.bmp", 6, 4, 7); }, {0, 1, 2}},
        {"a frame half written",
         [&] {
             const std::vector<uint8_t> whole = ReadBack(file("f2.bmp"));
             WriteFileAtomic(file("f2.bmp"), std::span(whole.data(), whole.size() / 2));
         },
         {}},
        {"the frame finished", [&] { frame("f2.bmp", 6, 4, 8); }, {0, 1, 2}},
        // A file that matches no pattern changes nothing; the frame after it does.
        {"another file, then a frame added",
         [&] {
             WriteFileAtomic(file("notes.txt"), std::vector<uint8_t>{'x'});
             frame("f3.bmp", 6, 4, 4);
         },
         {0, 1, 2, 3}},
        {"a frame removed", [&] { fs::remove(file("f0.bmp")); }, {1, 2, 3}},
    };
    size_t lines = 1, errors = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const std::vector<uint8_t> before = ReadBack(file("s.bmp"));
        step.make();
        if (step.frames.empty()) {
            ++errors;
            ASSERT_TRUE(Eventually([&] { return Lines(Text(err)) >= errors; })) << Text(out);
            EXPECT_NE(Text(err).find("f2.bmp: Bitmap image is not valid; s.bmp kept as it was"), std::string::npos)
                << Text(err);
            EXPECT_EQ(ReadBack(file("s.bmp")), before);
            continue;
        }
        ASSERT_TRUE(written(++lines)) << Text(err);
        EXPECT_EQ(ReadBack(file("s.bmp")), sheetOf(step.frames));
    }
    ::kill(pid, SIGINT);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(Lines(Text(out)), lines) << Text(out);
    EXPECT_EQ(Lines(Text(err)), errors) << Text(err);
    EXPECT_EQ(Tree(dir), (std::set<std::string>{"f1.bmp", "f2.bmp", "f3.bmp", "notes.txt", "s.bmp", "s.bmp.stamp",
                                                "log", "log/out", "log/err"}));
}

TEST_F(CliWatchTest, FollowsTheJobFileAndEndsWhenAFolderGoes)
{
    fs::create_directories(dir / "art");
    const std::vector<std::string> files = {frame("art/a0.bmp", 5, 5, 1), frame("art/a1.bmp", 5, 5, 2)};
    auto job = [&](int perRow) {
        const std::string text = R"({"frames": ["art/a*.bmp"], "output": "s.bmp", "per-row": )" +
                                 std::to_string(perRow) + "}";
        WriteFileAtomic(file("job.json"), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    };
    job(2);
    start({"--job", "job.json"});
    ASSERT_TRUE(written(1)) << Text(err);
    EXPECT_EQ(ReadBack(file("s.bmp")), programSheet(files, 2, true, 0, {}));
    job(1);
    ASSERT_TRUE(written(2)) << Text(err);
    const std::vector<uint8_t> sheet = programSheet(files, 1, true, 0, {});
    EXPECT_EQ(ReadBack(file("s.bmp")), sheet);
    fs::remove_all(dir / "art");
    EXPECT_EQ(finish(), 1);
    EXPECT_NE(Text(err).find("the watched folder " + (dir / "art").string() + " is gone"), std::string::npos)
        << Text(err);
    EXPECT_EQ(ReadBack(file("s.bmp")), sheet);
}

// Ctrl+C, SIGTERM and a hang-up end the watch with 0 whenever they come:
// while it waits, or while a change settles and the rebuild it started runs,
// which is then undone: the sheet stays as it was.
TEST_F(CliWatchTest, SignalsEndItWithoutLeavingFiles)
{
    // After a frame changed, by how long (milliseconds); -1: while waiting.
    for (const int after : {-1, 0, 50}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE("signal " + std::to_string(signal) + ", " + std::to_string(after) + " ms after a change");
            fs::remove_all(dir);
            fs::create_directories(dir);
            frames(2, 4, 4);
            start({"--force", "-o", "s.png", "--data", "s.json", "f0.bmp", "f1.bmp"});
            ASSERT_TRUE(written(1)) << Text(err);
            const std::vector<uint8_t> sheet = ReadBack(file("s.png"));
            if (after >= 0) {
                frame("f1.bmp", 4, 4, 9);
                // No file of ours takes its place before the change has settled.
                std::this_thread::sleep_for(std::chrono::milliseconds(after));
            }
            ::kill(pid, signal);
            EXPECT_EQ(finish(), 0);
            EXPECT_EQ(ReadBack(file("s.png")), sheet);
            EXPECT_EQ(Tree(dir), (std::set<std::string>{"f0.bmp", "f1.bmp", "s.png", "s.png.stamp", "s.json", "log",
                                                        "log/out", "log/err"}));
        }
    }
}

TEST_F(CliWatchTest, WrongFromTheStartEndsAtOnce)
{
    frames(1, 4, 4);
    // A command line it cannot take ends it with 2, a job file that is not there with 1.
    const struct {
        std::vector<std::string> args;
        const char* error;
        int status = 2;
    } cases[] = {
        {{"-o", "s.bmp", "g*.bmp"}, "g*.bmp matches no frame"},
        {{"-o", "s.bmp", "--per-row", "0", "f0.bmp"}, "--per-row must be at least 1"},
        {{"-o", "s.bmp", "--frames-from", "-"}, "not from standard input"},
        {{"--job", "none.json"}, "Cannot open file none.json", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        start(c.args);
        EXPECT_EQ(finish(), c.status);
        EXPECT_NE(Text(err).find(c.error), std::string::npos) << Text(err);
        EXPECT_FALSE(fs::exists(file("s.bmp")));
    }
}

TEST_F(CliWatchTest, TheSheetsFolderIsNotWatched)
{
    frames(2, 4, 4);
    fs::create_directories(dir / "out");
    start({"-o", "out/s.bmp", "f*.bmp"});
    ASSERT_TRUE(written(1)) << Text(err);
    // Gone, it ends nothing: the next rebuild makes it again.
    fs::remove_all(dir / "out");
    frame("f1.bmp", 4, 4, 5);
    ASSERT_TRUE(written(2)) << Text(err);
    EXPECT_TRUE(fs::exists(file("out/s.bmp")));
    ::kill(pid, SIGINT);
    EXPECT_EQ(finish(), 0);
}
