#include "CoreFixtures.h"
#include "Error.h"
#include "platform/FileIO.h"
#include "platform/KeptCopy.h"
#include "platform/RunFiles.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using mozek::Error;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

std::string ReadText(const std::string& path)
{
    const Bytes b = ReadBack(path);
    return std::string(b.begin(), b.end());
}

std::set<std::string> Names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.WithCause();
    }
    return "(no error)";
}

// Runs f in a child process that, even when the tests run as root, has only an
// ordinary user's rights. Its exit status: 0 when f returned, 1 when it threw.
int RunUnprivileged(const std::function<void()>& f)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        try {
            f();
        } catch (const Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The error f throws when run as RunUnprivileged runs it, with the process's
// file size limit set to sizeLimit; "(no error)" when it throws none.
std::string ErrorUnprivileged(const std::function<void()>& f, rlim_t sizeLimit = RLIM_INFINITY)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "(no pipe)";
    const int status = RunUnprivileged([&] {
        ::close(fds[0]);
        // As the programs do: a write past the limit fails instead of ending us.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{sizeLimit, sizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string text = ErrorOf(f);
        (void)!::write(fds[1], text.data(), text.size());
    });
    ::close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    ::close(fds[0]);
    return status == 0 ? text : "(exit " + std::to_string(status) + ")";
}

// Old contents of files written in place wait in a state folder of the test's
// own, which the ordinary user of RunUnprivileged may write.
void UseStateFolder(const TempDir& dir)
{
    fs::create_directories(dir.path / "state");
    ::chmod(dir.file("state").c_str(), 0777);
    ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
}

} // namespace

TEST(FileIO, FilesThatCannotBeReadOrMadeSayWhyWithoutBlocking)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    fs::create_directories(dir.path / "folder");
    mozek::WriteFileAtomic(dir.file("small"), Text("12345"));
    {
        const int fd = ::open(dir.file("sparse").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(64) << 30), 0);
        ::close(fd);
    }
    const Error tooLarge("too large");
    // A reader that blocked on the FIFO would never return: end the test instead.
    ::alarm(20);
    const struct {
        std::string path, cause;
    } refused[] = {
        {dir.file("fifo"), "Not a regular file but a FIFO"},
        {dir.file("folder"), "Is a directory"},
        {dir.file("missing"), "No such file or directory"},
        {dir.file("small/below"), "Not a directory"},
        {"/dev/zero", "Not a regular file but a device"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(ErrorOf([&] { mozek::ReadFileBytes(c.path, 1 << 20, tooLarge); }),
                  "Cannot open file " + c.path + ": " + c.cause);
    // Writing them, the same.
    const struct {
        std::string path, cause;
    } notMade[] = {
        {dir.file("fifo"), "Not a regular file but a FIFO"},
        {dir.file("folder"), "Is a directory"},
        {dir.file("nodir/x.png"), "No such file or directory"},
        {dir.file("small/below"), "Not a directory"},
    };
    for (const auto& c : notMade)
        EXPECT_EQ(ErrorOf([&] { mozek::WriteFileAtomic(c.path, Text("x")); }),
                  "Cannot create file " + c.path + ": " + c.cause);
    ::alarm(0);
    // A write the file system refuses names the file and says why.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
    EXPECT_EQ(ErrorUnprivileged([&] { mozek::WriteFileAtomic(dir.file("big.png"), Bytes(100000, 1)); }, 65536),
              "Stream write error: " + dir.file("big.png") + ": File too large");
    EXPECT_EQ(ErrorOf([&] { mozek::ReadFileBytes(dir.file("sparse"), 1 << 20, tooLarge); }), "too large");
    EXPECT_EQ(ErrorOf([&] { mozek::ReadFileBytes(dir.file("small"), 4, tooLarge); }), "too large");
    EXPECT_EQ(mozek::ReadFileBytes(dir.file("small"), 5, tooLarge), Text("12345"));
}

TEST(FileIO, WritingThroughALinkReplacesTheFileItPointsTo)
{
    TempDir dir;
    fs::create_directories(dir.path / "art");
    mozek::WriteFileAtomic(dir.file("art/walk.bmp"), Text("old"));
    ASSERT_EQ(::chmod(dir.file("art/walk.bmp").c_str(), 0640), 0);
    fs::create_symlink("art/walk.bmp", dir.path / "relative");
    fs::create_symlink(dir.path / "relative", dir.path / "chain");
    fs::create_symlink("art/new.bmp", dir.path / "dangling");

    mozek::WriteFileAtomic(dir.file("relative"), Text("one"));
    EXPECT_EQ(ReadText(dir.file("art/walk.bmp")), "one");
    mozek::WriteFileAtomic(dir.file("chain"), Text("two"));
    EXPECT_EQ(ReadText(dir.file("art/walk.bmp")), "two");
    mozek::WriteFileAtomic(dir.file("dangling"), Text("new"));
    EXPECT_EQ(ReadText(dir.file("art/new.bmp")), "new");

    for (const char* link : {"relative", "chain", "dangling"})
        EXPECT_TRUE(fs::is_symlink(dir.path / link)) << link;
    EXPECT_EQ(fs::status(dir.path / "art/walk.bmp").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(dir.path), (std::set<std::string>{"art", "relative", "chain", "dangling"}));
    EXPECT_EQ(Names(dir.path / "art"), (std::set<std::string>{"walk.bmp", "new.bmp"}));

    fs::create_symlink("loop", dir.path / "loop");
    EXPECT_EQ(ErrorOf([&] { mozek::WriteFileAtomic(dir.file("loop"), Text("x")); }),
              "Cannot create file " + dir.file("loop") + ": Too many levels of symbolic links");
}

TEST(FileIO, AFolderThatTakesNoNewFilesHasItsWritableFileWrittenInPlace)
{
    TempDir dir;
    UseStateFolder(dir);
    fs::create_directories(dir.path / "locked");
    const std::string file = dir.file("locked/walk.mzk"), other = dir.file("locked/other.mzk");
    mozek::WriteFileAtomic(file, Text("an older and longer content"));
    mozek::WriteFileAtomic(other, Text("kept"));
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir.path / "locked").c_str(), 0555), 0);
    struct stat before {};
    ::stat(file.c_str(), &before);

    EXPECT_EQ(RunUnprivileged([&] { mozek::WriteFileAtomic(file, Text("new")); }), 0);
    EXPECT_EQ(ReadText(file), "new");
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";

    // Written piece by piece, restarted: kept in memory until the end.
    EXPECT_EQ(RunUnprivileged([&] {
                  mozek::FileReplacement r(file);
                  r.Write(Text("abandoned"));
                  r.Restart();
                  r.WriteAt(2, Text("de"));
                  r.WriteAt(0, Text("ab"));
                  r.Write(Text("!"));
                  r.Commit();
              }),
              0);
    EXPECT_EQ(ReadText(file), "abde!");
    EXPECT_EQ(RunUnprivileged([&] { mozek::WriteFileAtomic(file, Text("new")); }), 0);

    // A set of files is checked before any is written.
    EXPECT_EQ(RunUnprivileged([&] {
                  mozek::FileReplacement a(file, Text("set"));
                  mozek::FileReplacement b(dir.file("locked/new.mzk"), Text("set"));
                  a.Commit();
                  b.Commit();
              }),
              1);
    EXPECT_EQ(ReadText(file), "new");
    // A file that cannot be written either is refused and kept.
    EXPECT_EQ(RunUnprivileged([&] { mozek::WriteFileAtomic(other, Text("lost")); }), 1);
    EXPECT_EQ(ReadText(other), "kept");
    EXPECT_EQ(Names(dir.path / "locked"), (std::set<std::string>{"walk.mzk", "other.mzk"}));
    ::chmod((dir.path / "locked").c_str(), 0755);
}

TEST(FileIO, AWriteKilledPartWayLeavesNothingBeside)
{
    TempDir dir;
    mozek::WriteFileAtomic(dir.file("sheet.bmp"), Text("old"));
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The default action of the size limit's signal ends the process mid-write.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        mozek::WriteFileAtomic(dir.file("sheet.bmp"), Bytes(100000, 7));
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadText(dir.file("sheet.bmp")), "old");
    EXPECT_EQ(Names(dir.path), std::set<std::string>{"sheet.bmp"});
}

// Hidden names are tied to their run by a lock on ".~mz<token>", not by a
// process id, which means nothing in another PID namespace.
TEST(FileIO, HiddenNamesAreRemovedOnlyWhenNoRunHoldsTheirLock)
{
    TempDir dir;
    const std::string live = "0123456789ab", ended = "ba9876543210", lockless = "00000000cafe";
    const std::set<std::string> kept = {".~mz" + live, ".~mz" + live + "-0a1b2c",
                                        // A process id of this process: not a lock, left alone.
                                        ".~mz" + std::to_string(::getpid()) + "-0a1b2c", ".~mznotes", "walk.bmp"};
    const std::set<std::string> stale = {".~mz" + ended, ".~mz" + ended + "-0a1b2c", ".~mz" + lockless + "-123abc"};
    // Made by hand: a write of ours would sweep the folder already.
    for (const std::set<std::string>* names : {&kept, &stale})
        for (const std::string& name : *names) {
            const int fd = ::open(dir.file(name).c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    // Another run holds its lock: an open file of its own, as in another process.
    const int held = ::open(dir.file(".~mz" + live).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    mozek::WriteFileAtomic(dir.file("walk.bmp"), Text("old"));
    mozek::WriteFileAtomic(dir.file("walk.bmp"), Text("new"));
    ::close(held);
    EXPECT_EQ(Names(dir.path), kept);
    EXPECT_EQ(ReadText(dir.file("walk.bmp")), "new");
}

TEST(FileIO, ASetOfFilesLeavesNoTraceUntilCommitted)
{
    TempDir dir;
    const std::string longName(251, 'n'); // with ".bmp", the longest name the file system takes
    {
        mozek::FileReplacement a(dir.file(longName + ".bmp"), Text("a"));
        mozek::FileReplacement b(dir.file("b.bmp"), Text("b"));
        EXPECT_FALSE(fs::exists(dir.path / "b.bmp"));
    }
    EXPECT_TRUE(fs::is_empty(dir.path));

    std::vector<mozek::FileReplacement> set;
    set.emplace_back(dir.file(longName + ".bmp"), Text("a"));
    set.emplace_back(dir.file("b.bmp"), Text("b"));
    for (auto& f : set)
        f.Commit();
    EXPECT_EQ(ReadText(dir.file(longName + ".bmp")), "a");
    EXPECT_EQ(Names(dir.path), (std::set<std::string>{longName + ".bmp", "b.bmp"}));
    EXPECT_EQ(mozek::LongestFileName(dir.path.string()), 255u);
}

TEST(FileIO, AFileWrittenPieceByPieceAppearsWholeOnCommit)
{
    TempDir dir;
    mozek::WriteFileAtomic(dir.file("sheet.bmp"), Text("old"));
    ASSERT_EQ(::chmod(dir.file("sheet.bmp").c_str(), 0640), 0);
    {
        mozek::FileReplacement r(dir.file("sheet.bmp"));
        r.Write(Text("abandoned"));
        r.Restart();
        r.WriteAt(4, Text("tail"));
        r.WriteAt(0, Text("he"));
        EXPECT_EQ(ReadText(dir.file("sheet.bmp")), "old");
        EXPECT_EQ(Names(dir.path), std::set<std::string>{"sheet.bmp"});
        r.Write(Text("!"));
        r.Commit();
    }
    EXPECT_EQ(ReadText(dir.file("sheet.bmp")), std::string("he\0\0tail!", 9));
    EXPECT_EQ(fs::status(dir.path / "sheet.bmp").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
        mozek::FileReplacement r(dir.file("sheet.bmp"));
        r.Write(Bytes(100000, 7));
    }
    EXPECT_EQ(Names(dir.path), std::set<std::string>{"sheet.bmp"});
    EXPECT_EQ(ReadBack(dir.file("sheet.bmp")).size(), 9u);
}

TEST(FileIO, SameFileSeesThroughOtherPaths)
{
    TempDir dir;
    mozek::WriteFileAtomic(dir.file("a.bmp"), Text("a"));
    mozek::WriteFileAtomic(dir.file("b.bmp"), Text("a"));
    fs::create_directories(dir.path / "sub");
    fs::create_symlink("a.bmp", dir.path / "link.bmp");
    fs::create_hard_link(dir.path / "a.bmp", dir.path / "hard.bmp");
    for (const char* other : {"a.bmp", "sub/../a.bmp", "link.bmp", "hard.bmp"})
        EXPECT_TRUE(mozek::SameFile(dir.file("a.bmp"), dir.file(other))) << other;
    EXPECT_FALSE(mozek::SameFile(dir.file("a.bmp"), dir.file("b.bmp")));
    EXPECT_FALSE(mozek::SameFile(dir.file("a.bmp"), dir.file("missing.bmp")));
}

TEST(FileIO, AFailedInPlaceWriteLeavesTheOldFileWhole)
{
    TempDir dir;
    UseStateFolder(dir);
    fs::create_directories(dir.path / "locked");
    const std::string file = dir.file("locked/walk.mzk");
    Bytes old(10000);
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = uint8_t(i * 7);
    mozek::WriteFileAtomic(file, old);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir.path / "locked").c_str(), 0555), 0);

    // Larger than the process may write, all at once and piece by piece.
    EXPECT_EQ(ErrorUnprivileged([&] { mozek::WriteFileAtomic(file, Bytes(100000, 1)); }, 65536),
              "Cannot create file " + file + ": File too large");
    EXPECT_EQ(ReadBack(file), old);
    EXPECT_EQ(ErrorUnprivileged(
                  [&] {
                      mozek::FileReplacement r(file);
                      for (int i = 0; i < 20; ++i)
                          r.Write(Bytes(5000, 2));
                      r.Commit();
                  },
                  65536),
              "Cannot create file " + file + ": File too large");
    EXPECT_EQ(ReadBack(file), old);

    // Within the limit it is written.
    EXPECT_EQ(ErrorUnprivileged([&] { mozek::WriteFileAtomic(file, Bytes(60000, 3)); }, 65536), "(no error)");
    EXPECT_EQ(ReadBack(file), Bytes(60000, 3));
    EXPECT_EQ(Names(dir.path / "locked"), std::set<std::string>{"walk.mzk"});
    ::chmod((dir.path / "locked").c_str(), 0755);
}

TEST(FileIO, AFileThatMayNotBeWrittenIsNotReplaced)
{
    TempDir dir;
    fs::create_directories(dir.path / "open");
    const std::string file = dir.file("open/walk.mzk");
    mozek::WriteFileAtomic(file, Text("kept"));
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir.path / "open").c_str(), 0777), 0);

    const std::string refused = "Cannot create file " + file + ": Permission denied";
    EXPECT_EQ(ErrorUnprivileged([&] { mozek::WriteFileAtomic(file, Text("lost")); }), refused);
    // One of a set is refused before any of the set is written.
    EXPECT_EQ(ErrorUnprivileged([&] {
                  mozek::FileReplacement other(dir.file("open/other.mzk"), Text("new"));
                  mozek::FileReplacement r(file, Text("lost"));
                  other.Commit();
                  r.Commit();
              }),
              refused);
    EXPECT_EQ(ReadText(file), "kept");
    EXPECT_EQ(Names(dir.path / "open"), std::set<std::string>{"walk.mzk"});

    // The same through a link, which is kept.
    fs::create_symlink("walk.mzk", dir.path / "open/link.mzk");
    EXPECT_EQ(ErrorUnprivileged([&] { mozek::WriteFileAtomic(dir.file("open/link.mzk"), Text("lost")); }),
              "Cannot create file " + dir.file("open/link.mzk") + ": Permission denied");
    EXPECT_EQ(ReadText(file), "kept");

    // A new file in a folder that takes none: the folder is what says no.
    fs::create_directories(dir.path / "locked");
    ASSERT_EQ(::chmod((dir.path / "locked").c_str(), 0555), 0);
    EXPECT_EQ(ErrorUnprivileged([&] { mozek::WriteFileAtomic(dir.file("locked/new.mzk"), Text("new")); }),
              "Cannot create file " + dir.file("locked/new.mzk") + ": the folder " + dir.file("locked") +
                  " is not writable");
    EXPECT_EQ(Names(dir.path / "locked"), std::set<std::string>{});
}

TEST(FileIO, SameDestinationComparesFoldersAndNamesOfFilesYetToBeMade)
{
    TempDir dir;
    fs::create_directories(dir.path / "out/deeper");
    fs::create_directory_symlink("out", dir.path / "linked");
    fs::create_symlink("out/s.png", dir.path / "dangling.png");
    mozek::WriteFileAtomic(dir.file("out/made.png"), Text("a"));
    fs::create_hard_link(dir.path / "out/made.png", dir.path / "hard.png");
    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"out/s.png", "out/s.png", true},
        {"out/s.png", "out/./s.png", true},
        {"out/s.png", "out//s.png", true},
        {"out/s.png", "out/deeper/../s.png", true},
        {"out/s.png", "linked/s.png", true},
        {"out/s.png", "dangling.png", true},
        {"out/made.png", "hard.png", true},
        {"missing/s.png", "missing//./s.png", true},
        {"out/s.png", "out/s.json", false},
        {"out/s.png", "s.png", false},
        {"out/s.png", "out/deeper/s.png", false},
        {"out/made.png", "linked/s.png", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mozek::SameDestination(dir.file(c.a), dir.file(c.b)), c.same) << c.a << " " << c.b;
        EXPECT_EQ(mozek::SameDestination(dir.file(c.b), dir.file(c.a)), c.same) << c.b << " " << c.a;
    }
}

// Root putting a new sheet in place of a user's leaves the user able to write it.
TEST(FileIO, AReplacedFileKeepsItsOwnerGroupAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    const std::string file = dir.file("walk.png");
    mozek::WriteFileAtomic(file, Text("old"));
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    mozek::WriteFileAtomic(file, Text("new"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadText(file), "new");
}

// A set that fails at its last file, once the others are in place, leaves
// everything as it was: the old file under its name (the same file), no new
// name, no folder it made, nothing hidden.
TEST(FileIO, ASetFailingPartWayLeavesEverythingAsItWas)
{
    for (const bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "failing" : "whole");
        TempDir dir;
        mozek::WriteFileAtomic(dir.file("a.bmp"), Text("old a"));
        mozek::WriteFileAtomic(dir.file("c.bmp"), Text("old c"));
        const auto before = mozek::IdOf(dir.file("a.bmp"));
        {
            mozek::FileSet set;
            set.MakeFolders(dir.file("out/deeper"));
            set.Add(dir.file("out/deeper/one.bmp"), Text("one"));
            set.Add(dir.file("a.bmp"), Text("new a"));
            mozek::FileReplacement& b = set.Add(dir.file("b.bmp"));
            for (int i = 0; i < 1000; ++i)
                b.Write(Text("new b"));
            set.Add(dir.file("c.bmp"), Text("new c"));
            if (fail) {
                // What stood there can no longer be put aside.
                fs::remove(dir.path / "c.bmp");
                fs::create_directories(dir.path / "c.bmp/in");
                EXPECT_EQ(ErrorOf([&] { set.Commit(); }).rfind("Cannot create file " + dir.file("c.bmp") + ": ", 0),
                          0u);
            } else {
                set.Commit();
            }
        }
        if (fail) {
            EXPECT_EQ(Names(dir.path), (std::set<std::string>{"a.bmp", "c.bmp"}));
            EXPECT_EQ(ReadText(dir.file("a.bmp")), "old a");
            EXPECT_EQ(mozek::IdOf(dir.file("a.bmp")), before);
        } else {
            EXPECT_EQ(Names(dir.path), (std::set<std::string>{"a.bmp", "b.bmp", "c.bmp", "out"}));
            EXPECT_EQ(ReadText(dir.file("a.bmp")), "new a");
            EXPECT_EQ(ReadText(dir.file("c.bmp")), "new c");
            EXPECT_EQ(ReadBack(dir.file("b.bmp")).size(), 5000u);
            EXPECT_EQ(Names(dir.path / "out/deeper"), std::set<std::string>{"one.bmp"});
        }
    }
}

// A real SIGKILL while a file is being written over in place (its folder takes
// no new files): the next run puts the old contents back and says so; a run
// still writing is left alone, and a finished one leaves no copy.
TEST(FileIO, AKillDuringAnInPlaceSaveLeavesTheOldFileOrTheNew)
{
    TempDir dir;
    fs::create_directories(dir.path / "locked");
    UseStateFolder(dir);
    const std::string file = dir.file("locked/walk.mzk");
    Bytes old(300000);
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = uint8_t(i * 7 + i / 251);
    mozek::WriteFileAtomic(file, old);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir.path / "locked").c_str(), 0555), 0);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // An ordinary user, for whom the folder takes no new files.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        mozek::FileReplacement r(file);
        r.Write(Bytes(200000, 1));
        (void)!::write(ready[1], "w", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    const Bytes torn = ReadBack(file);
    EXPECT_NE(torn, old) << "written over in place";
    EXPECT_EQ(mozek::RestoreKeptCopies(), std::vector<std::string>{}) << "a live run's copy is in use";
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(mozek::RestoreKeptCopies(),
              std::vector<std::string>{"Restored " + file + " as it was before a save that did not finish"});
    EXPECT_EQ(ReadBack(file), old);
    EXPECT_EQ(mozek::RestoreKeptCopies(), std::vector<std::string>{});
    EXPECT_EQ(Names(dir.path / "state/Mozek"), std::set<std::string>{});

    // A save that ends, or fails, keeps no copy.
    EXPECT_EQ(RunUnprivileged([&] { mozek::WriteFileAtomic(file, Text("new")); }), 0);
    EXPECT_EQ(ReadText(file), "new");
    EXPECT_EQ(RunUnprivileged([&] {
                  mozek::FileReplacement r(file);
                  r.Write(Text("abandoned, and longer than the file"));
              }),
              0);
    EXPECT_EQ(ReadText(file), "new");
    EXPECT_EQ(Names(dir.path / "state/Mozek"), std::set<std::string>{});
    EXPECT_EQ(Names(dir.path / "locked"), std::set<std::string>{"walk.mzk"});
    ::chmod((dir.path / "locked").c_str(), 0755);
    ::unsetenv("XDG_STATE_HOME");
}

namespace {

// Hidden names of ours in a folder: temporaries, old files set aside, records, locks.
std::set<std::string> HiddenNames(const fs::path& dir)
{
    std::set<std::string> hidden;
    for (const std::string& name : Names(dir))
        if (name.starts_with(".~mz"))
            hidden.insert(name);
    return hidden;
}

void WritePlain(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The exit of a child running f: "killed" when SIGKILL ended it.
std::string RunChild(const std::function<void()>& f)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            f();
        } catch (const Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGKILL ? "killed" : "signal";
    return "exit " + std::to_string(WEXITSTATUS(status));
}

} // namespace

// A SIGKILL at every step of a set's commit (two folders, files replaced and
// made): after the next run, whether it starts (and finds the folders in the
// state folder) or writes into one of the folders, the set is wholly old or
// wholly new, with no hidden file left; where a new file went missing, the
// old ones are put back.
TEST(FileIO, ASetKilledAtAnyStepIsSettledWhollyOldOrWhollyNew)
{
    TempDir dir;
    UseStateFolder(dir);
    const std::vector<std::string> names = {"s-0.png", "s-1.png", "s.json", "sub/s-2.png", "sub/made.png"};
    enum class Next { Starts, WritesInTheOtherFolder, LosesANewFile };
    bool finished = false;
    for (int kill = 1; !finished; ++kill) {
        for (const Next next : {Next::Starts, Next::WritesInTheOtherFolder, Next::LosesANewFile}) {
            SCOPED_TRACE("killed at step " + std::to_string(kill) + ", next run " + std::to_string(int(next)));
            const fs::path here = dir.path / ("k" + std::to_string(kill) + "-" + std::to_string(int(next)));
            fs::create_directories(here / "sub");
            // Written plainly: a write of ours would sweep the folders already.
            for (const std::string& name : names)
                if (name != "sub/made.png")
                    WritePlain((here / name).string(), "old " + name);
            const std::string end = RunChild([&] {
                int steps = 0;
                mozek::FileSet set([&] {
                    if (++steps == kill)
                        ::raise(SIGKILL);
                });
                for (const std::string& name : names)
                    set.Add((here / name).string(), Text("new " + name));
                set.Commit();
            });
            if (end != "killed") {
                ASSERT_EQ(end, "exit 0");
                finished = true;
            }
            bool lost = false;
            if (next == Next::LosesANewFile) {
                // A new file not yet in place disappears (a power cut took it).
                for (const fs::path& folder : {here, here / "sub"})
                    for (const std::string& name : HiddenNames(folder))
                        if (!lost && ReadText((folder / name).string()) == "new s-1.png") {
                            fs::remove(folder / name);
                            lost = true;
                        }
            }
            if (next == Next::WritesInTheOtherFolder) {
                // Without the state folder's help: the folder itself says.
                fs::remove_all(dir.path / "state/Mozek");
                mozek::WriteFileAtomic((here / "sub/other.txt").string(), Text("x"));
                fs::remove(here / "sub/other.txt");
                mozek::WriteFileAtomic((here / "other.txt").string(), Text("x"));
                fs::remove(here / "other.txt");
            } else {
                mozek::SettleUnfinishedRuns();
            }
            const bool isNew = ReadText((here / names.front()).string()) == "new " + names.front();
            EXPECT_FALSE(lost && isNew);
            for (const std::string& name : names) {
                if (name == "sub/made.png" && !isNew) {
                    EXPECT_FALSE(fs::exists(here / name));
                } else {
                    EXPECT_EQ(ReadText((here / name).string()), (isNew ? "new " : "old ") + name);
                }
            }
            EXPECT_EQ(HiddenNames(here), std::set<std::string>{});
            EXPECT_EQ(HiddenNames(here / "sub"), std::set<std::string>{});
            if (next == Next::Starts && fs::exists(dir.path / "state/Mozek")) {
                EXPECT_EQ(Names(dir.path / "state/Mozek"), std::set<std::string>{});
            }
        }
        ASSERT_LT(kill, 100);
    }
    ::unsetenv("XDG_STATE_HOME");
}

// A run killed while it still writes a set of many frames, some of them under
// hidden names already (it may keep few files open): the next run to start
// removes them, though it writes nothing in that folder.
TEST(FileIO, AKilledRunsHiddenFilesGoWhenTheNextRunStarts)
{
    TempDir dir;
    UseStateFolder(dir);
    const std::string end = RunChild([&] {
        const rlimit few{100, 100};
        ::setrlimit(RLIMIT_NOFILE, &few);
        mozek::FileSet set;
        for (int i = 0; i < 60; ++i)
            set.Add(dir.file("frame" + std::to_string(i) + ".bmp"), Text("frame"));
        ::raise(SIGKILL);
    });
    ASSERT_EQ(end, "killed");
    EXPECT_NE(HiddenNames(dir.path), std::set<std::string>{});
    mozek::SettleUnfinishedRuns();
    EXPECT_EQ(Names(dir.path), std::set<std::string>{"state"});
    EXPECT_EQ(Names(dir.path / "state/Mozek"), std::set<std::string>{});
    ::unsetenv("XDG_STATE_HOME");
}

// A record of a set that is not ours (planted in a folder others may write)
// is not followed: it could name any of our files. Ours, it is.
TEST(FileIO, OnlyARecordOfOurOwnIsFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to give a file to another user";
    TempDir dir;
    UseStateFolder(dir);
    const std::vector<std::string> names = {"a.png", "b.png", "c.png"};
    for (const std::string& name : names)
        WritePlain(dir.file(name), "old " + name);
    // Killed once the record is written and the first file is in place.
    const std::string end = RunChild([&] {
        int steps = 0;
        mozek::FileSet set([&] {
            if (++steps == int(names.size()) + 3)
                ::raise(SIGKILL);
        });
        for (const std::string& name : names)
            set.Add(dir.file(name), Text("new " + name));
        set.Commit();
    });
    ASSERT_EQ(end, "killed");
    ASSERT_EQ(ReadText(dir.file("a.png")), "new a.png");
    ASSERT_EQ(ReadText(dir.file("b.png")), "old b.png");
    const auto records = [&] {
        std::vector<std::string> found;
        for (const std::string& name : HiddenNames(dir.path))
            if (name.ends_with(".set"))
                found.push_back(dir.file(name));
        return found;
    };
    ASSERT_EQ(records().size(), 1u);
    ASSERT_EQ(::chown(records().front().c_str(), 65534, 65534), 0);
    mozek::SettleUnfinishedRuns();
    EXPECT_EQ(ReadText(dir.file("b.png")), "old b.png");
    ASSERT_EQ(records().size(), 1u);

    ASSERT_EQ(::chown(records().front().c_str(), 0, 0), 0);
    mozek::SettleUnfinishedRuns();
    for (const std::string& name : names)
        EXPECT_EQ(ReadText(dir.file(name)), "new " + name);
    EXPECT_EQ(HiddenNames(dir.path), std::set<std::string>{});
    ::unsetenv("XDG_STATE_HOME");
}
