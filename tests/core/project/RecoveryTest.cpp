/*
 * Exercises the folder that keeps recovery copies of open projects for instances that ended
 * without tidying up. A snapshot of a document is written as a project copy plus a text record,
 * under an id made from the instance's number and a copy number. List then offers the copies whose
 * instance holds no lock, and they can be adopted under a live instance's id or removed. The
 * fixture shares one folder and one process id that is not running between its helpers. Tests call
 * Prepare before anything is written, because it sets up the folder and its access rights.
 */
#include "CoreFixtures.h"
#include "project/Recovery.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sys/stat.h>

using namespace mozek;

namespace {
void WriteText(const std::string& path, const std::string& text, mode_t mode = 0600)
{
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the mode changes. The explicit chmod makes the mode exact whatever the umask is, which
    // matters because copies that others can write to are not listed.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

class RecoveryTest : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, which therefore has to be declared first.
    RecoveryFolder folder{dir.file("recovery")};
    const long dead = DeadPid();

    std::string lockPath(long pid) const { return folder.Path() + "/" + std::to_string(pid) + ".lock"; }

    // A copy of a three-frame project written by the dead instance.
    std::string writeCopy(uint64_t n, const std::string& name, const std::string& path, int64_t time)
    {
        TestDoc doc;
        doc.addFrames(3, 4, 2);
        doc.ProjectName = name;
        doc.FilePath = path;
        // An empty path stands for a project that was never saved.
        doc.HasFile = !path.empty();
        const std::string id = RecoveryFolder::CopyId(dead, n);
        folder.Write(id, TakeRecoverySnapshot(doc, time));
        return id;
    }
};
} // namespace

TEST(RecoveryRecord, RoundTripsAnyText)
{
    // The third case holds real line breaks and also a backslash followed by the letter n. Both
    // have to come back as they were, so the encoding must escape the backslash itself as well as
    // the breaks.
    const RecoveryRecord cases[] = {
        {"NONAME1", "", 0},
        {"walk", "/home/a/walk.mzk", 1765848000},
        {"back\\slash\nline", "/tmp/a\r\nb\\n.mzk", -5},
        {" spaced ", "\"quoted\"", 1},
    };
    for (const RecoveryRecord& r : cases)
        EXPECT_EQ(DecodeRecoveryRecord(EncodeRecoveryRecord(r)), r) << r.Name;
}

TEST(RecoveryRecord, RefusesWhatIsNotARecord)
{
    // Without its last byte the record has to be refused even though the rest reads well: a time
    // that lost its final digits would otherwise pass for a shorter number.
    const std::string good = EncodeRecoveryRecord({"a", "/b.mzk", 7});
    const std::string cases[] = {
        "",
        good.substr(0, good.size() - 1), // cut short
        "Mozek recovery record 2\nName=a\nPath=\nTime=1\n",
        "Mozek recovery record 1\nName=a\nPath=\n",
        "Mozek recovery record 1\nName=a\nPath=\nTime=soon\n",
        "Mozek recovery record 1\nName=a\\q\nPath=\nTime=1\n",
        "Mozek recovery record 1\nName=a\\\nPath=\nTime=1\n",
        "Mozek recovery record 1\nName\nPath=\nTime=1\n",
        "TPF0\x01\x02",
    };
    for (const std::string& text : cases) {
        EXPECT_THROW(DecodeRecoveryRecord(text), Error) << text;
    }
}

TEST_F(RecoveryTest, SnapshotIsWhatASaveWrites)
{
    TestDoc doc;
    doc.addFrames(5, 3, 2);
    doc.NoInRow = 2;
    doc.Interval = 80;
    doc.Loop = false;
    ASSERT_TRUE(doc.ReverseFrames());
    // Saved before the snapshot is taken, because the save gives the document the title and path
    // that the record is expected to hold.
    doc.WriteProject(dir.file("saved.mzk"));

    const RecoverySnapshot snap = TakeRecoverySnapshot(doc, 3);
    ASSERT_TRUE(folder.Prepare());
    folder.Write("1-1", snap);
    EXPECT_EQ(ReadBack(folder.CopyPath("1-1")), ReadBack(dir.file("saved.mzk")));
    EXPECT_EQ(snap.Record, (RecoveryRecord{"saved", dir.file("saved.mzk"), 3}));
}

TEST_F(RecoveryTest, FolderAndFilesAreTheUsersAlone)
{
    ASSERT_TRUE(folder.Prepare());
    struct stat st {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string id = writeCopy(1, "a", "", 1);
    for (const std::string& path : {folder.CopyPath(id), folder.RecordPath(id)}) {
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Tests only the bits for group and others; the owner's bits are left open.
        EXPECT_EQ(st.st_mode & 077, 0u) << path;
    }
    // A folder opened to others is closed again before copies go into it.
    ::chmod(folder.Path().c_str(), 0755);
    // Safe only reports the state of the folder, while Prepare also puts it right.
    EXPECT_FALSE(folder.Safe());
    EXPECT_TRUE(folder.Prepare());
    EXPECT_TRUE(folder.Safe());
}

TEST_F(RecoveryTest, OnlyAHeldLockMakesAnInstanceLive)
{
    ASSERT_TRUE(folder.Prepare());
    // Lock files as instances that ended left them: one names a process that
    // runs now (after a reboot, another program's), one a process that does not.
    const long parent = ::getppid();
    for (long pid : {parent, dead}) {
        // The file is there with the right content but nobody holds a lock on it, so its presence
        // alone must not count as a live instance.
        WriteText(lockPath(pid), std::to_string(pid) + "\n");
        EXPECT_FALSE(folder.InstanceAlive(pid)) << pid;
    }
    EXPECT_FALSE(folder.InstanceAlive(dead + 1)); // no lock file at all
    {
        // Lives until the end of this block. Its destructor gives up the lock and deletes the lock
        // file, which the two checks after the block rely on.
        const RecoveryLock lock = folder.Lock(dead);
        ASSERT_TRUE(lock.Held());
        EXPECT_EQ(lock.Number(), dead);
        EXPECT_TRUE(folder.InstanceAlive(dead));
        // The same process id in another PID namespace: a number of its own.
        RecoveryLock other = folder.Lock(dead);
        // The number asked for is held, so Lock hands out another one instead of failing. Callers
        // have to use Number() and not assume their process id.
        EXPECT_NE(other.Number(), dead);
        EXPECT_GT(other.Number(), 0);
        EXPECT_TRUE(folder.InstanceAlive(other.Number()));
        other.Release();
        EXPECT_FALSE(folder.InstanceAlive(other.Number()));
        EXPECT_FALSE(std::filesystem::exists(lockPath(other.Number())));
    }
    EXPECT_FALSE(folder.InstanceAlive(dead));
    EXPECT_FALSE(std::filesystem::exists(lockPath(dead)));
    // Copies a former process of our id left keep their number to themselves.
    const std::string left = writeCopy(1, "a", "", 1);
    const RecoveryLock lock = folder.Lock(dead);
    // Had the lock taken the old number, the copy left under it would count as a live instance's
    // and vanish from the list.
    EXPECT_NE(lock.Number(), dead);
    EXPECT_EQ(folder.List().size(), 1u);
}

TEST_F(RecoveryTest, ListsCopiesOfEndedInstancesOldestFirst)
{
    ASSERT_TRUE(folder.Prepare());
    // The newer copy is written first, so the order of the list cannot simply be the order of
    // writing.
    const std::string b = writeCopy(2, "walk", "/home/a/walk.mzk", 200);
    const std::string a = writeCopy(1, "NONAME1", "", 100);
    WriteText(lockPath(dead), std::to_string(dead) + "\n");
    // A live instance's copy is left alone.
    const RecoveryLock live = folder.Lock(::getppid());
    const long parent = live.Number();
    WriteText(folder.CopyPath(RecoveryFolder::CopyId(parent, 1)), "x");
    // Files that are not copies of ours.
    WriteText(folder.Path() + "/notes.txt", "x");
    WriteText(folder.Path() + "/.1-1.mzk.tmp", "x");

    const std::vector<RecoveryCopy> copies = folder.List();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].Id, a);
    EXPECT_EQ(copies[0].Record, (RecoveryRecord{"NONAME1", "", 100}));
    EXPECT_EQ(copies[0].Problem, "");
    EXPECT_EQ(copies[1].Id, b);
    EXPECT_EQ(copies[1].Record.Path, "/home/a/walk.mzk");

    // Taken over by a live instance, and discarded.
    folder.Adopt(a, RecoveryFolder::CopyId(parent, 2));
    folder.Remove(b);
    // The adopted copy now carries the live instance's number and is held back like its other
    // copy.
    EXPECT_TRUE(folder.List().empty());
    EXPECT_TRUE(std::filesystem::exists(folder.CopyPath(RecoveryFolder::CopyId(parent, 2))));
    EXPECT_TRUE(std::filesystem::exists(folder.RecordPath(RecoveryFolder::CopyId(parent, 2))));
    folder.RemoveStaleLocks();
    EXPECT_FALSE(std::filesystem::exists(lockPath(dead)));
    EXPECT_TRUE(std::filesystem::exists(lockPath(parent)));
}

TEST_F(RecoveryTest, DamagedAndForeignCopiesAreListedWithTheirProblem)
{
    ASSERT_TRUE(folder.Prepare());
    const std::string truncated = writeCopy(1, "cut", "", 1);
    std::filesystem::resize_file(folder.CopyPath(truncated), 40);
    const std::string foreign = writeCopy(2, "foreign", "", 2);
    WriteText(folder.CopyPath(foreign), "PK\x03\x04 not a project at all");
    const std::string noRecord = writeCopy(3, "x", "", 3);
    std::filesystem::remove(folder.RecordPath(noRecord));
    const std::string badRecord = writeCopy(4, "y", "", 4);
    WriteText(folder.RecordPath(badRecord), "garbage\n");
    const std::string noCopy = writeCopy(5, "gone", "", 5);
    std::filesystem::remove(folder.CopyPath(noCopy));

    const std::vector<RecoveryCopy> copies = folder.List();
    std::map<std::string, RecoveryCopy> byId;
    for (const RecoveryCopy& c : copies)
        byId[c.Id] = c;
    ASSERT_EQ(byId.size(), 5u);
    EXPECT_EQ(byId[truncated].Record.Name, "cut");
    EXPECT_EQ(byId[truncated].Problem, "Stream read error");
    EXPECT_EQ(byId[foreign].Problem, "Invalid stream format");
    EXPECT_EQ(byId[noRecord].Problem, "The recovery record is missing");
    // With no record to take a name from, the id serves as the name.
    EXPECT_EQ(byId[noRecord].Record.Name, noRecord);
    EXPECT_EQ(byId[badRecord].Problem, "Recovery record is not valid");
    EXPECT_EQ(byId[noCopy].Problem, "The recovery copy is missing");
    // Two of these have lost their record or their copy, so Remove has to cope with only one of
    // the pair being there.
    for (const auto& [id, c] : byId)
        folder.Remove(id);
    EXPECT_TRUE(folder.List().empty());
}

TEST_F(RecoveryTest, ListReadsOnlyTheHeadsOfTheCopies)
{
    ASSERT_TRUE(folder.Prepare());
    // Damaged past the sheet's picture: the list does not read that far, so
    // it is offered (opening it says what is wrong)...
    const std::string pastPicture = writeCopy(1, "tail", "", 1);
    const uint64_t size = std::filesystem::file_size(folder.CopyPath(pastPicture));
    {
        std::fstream f(folder.CopyPath(pastPicture), std::ios::binary | std::ios::in | std::ios::out);
        ProjectFileData names;
        names.FrameNames = {"frame0", "frame1", "frame2"};
        // The names are encoded again only to learn how long the tail is. Counting back from the
        // end of the file, this lands on the second byte of the tail, past the picture.
        f.seekp(std::streamoff(size - EncodeProjectTail(names).size() + 1));
        f.put('\x01');
    }
    // ... while one whose picture is cut short, or whose picture is no .bmp, is not.
    const std::string cut = writeCopy(2, "cut", "", 2);
    // The first copy's size serves here too, since both hold the same three frames.
    std::filesystem::resize_file(folder.CopyPath(cut), size - 40);
    const std::string notBmp = writeCopy(3, "notbmp", "", 3);
    {
        // Opened for reading and writing so that the other bytes stay; opening for output alone
        // would empty the file.
        std::fstream f(folder.CopyPath(notBmp), std::ios::binary | std::ios::in | std::ios::out);
        const std::vector<uint8_t> bytes = ReadBack(folder.CopyPath(notBmp));
        const auto bm = std::search(bytes.begin(), bytes.end(), std::begin("TBitmap"), std::end("TBitmap") - 1);
        // Skips the 7 letters of the class name and the 4 bytes behind them, which leads to the
        // first byte of the picture, where a .bmp has its B.
        f.seekp(std::streamoff(bm - bytes.begin() + 7 + 4));
        f.put('X');
    }
    std::map<std::string, std::string> problems;
    for (const RecoveryCopy& c : folder.List())
        problems[c.Id] = c.Problem;
    EXPECT_EQ(problems, (std::map<std::string, std::string>{
                            {pastPicture, ""}, {cut, "Stream read error"}, {notBmp, "Bitmap image is not valid"}}));
    // A full decode does reach the damaged names and throws, so the empty problem above comes from
    // List stopping earlier.
    EXPECT_THROW(DecodeProject(ReadBack(folder.CopyPath(pastPicture))), Error);
}

TEST_F(RecoveryTest, CopiesOthersCouldHavePlantedAreIgnored)
{
    ASSERT_TRUE(folder.Prepare());
    const std::string writable = writeCopy(1, "a", "", 1);
    ::chmod(folder.CopyPath(writable).c_str(), 0666);
    const std::string linked = writeCopy(2, "b", "", 2);
    std::filesystem::rename(folder.CopyPath(linked), dir.file("elsewhere.mzk"));
    // The link leads to the very bytes that were written as a copy, so only its being a link can
    // keep it off the list.
    std::filesystem::create_symlink(dir.file("elsewhere.mzk"), folder.CopyPath(linked));
    const std::string good = writeCopy(3, "c", "", 3);

    std::vector<RecoveryCopy> copies = folder.List();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].Id, good);

    // In a folder others may enter, nothing is trusted.
    ::chmod(folder.Path().c_str(), 0750);
    // The copy listed a moment ago goes too: the folder's mode is checked on each call and
    // outweighs the files' own.
    EXPECT_TRUE(folder.List().empty());
}
