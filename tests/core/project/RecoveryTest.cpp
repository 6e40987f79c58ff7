#include "CoreFixtures.h"
#include "project/Recovery.h"

#include <fstream>
#include <map>
#include <sys/stat.h>

using namespace mozek;

namespace {
void WriteText(const std::string& path, const std::string& text, mode_t mode = 0600)
{
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

class RecoveryTest : public ::testing::Test {
protected:
    TempDir dir;
    RecoveryFolder folder{dir.file("recovery")};
    const long self = ::getpid();
    const long dead = DeadPid();

    // A copy of a three-frame project written by the dead instance.
    std::string writeCopy(uint64_t n, const std::string& name, const std::string& path, int64_t time)
    {
        TestDoc doc;
        doc.addFrames(3, 4, 2);
        doc.ProjectName = name;
        doc.FilePath = path;
        doc.HasFile = !path.empty();
        const std::string id = RecoveryFolder::CopyId(dead, n);
        folder.Write(id, TakeRecoverySnapshot(doc, time));
        return id;
    }
};
} // namespace

TEST(RecoveryRecord, RoundTripsAnyText)
{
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
        EXPECT_EQ(st.st_mode & 077, 0u) << path;
    }
    // A folder opened to others is closed again before copies go into it.
    ::chmod(folder.Path().c_str(), 0755);
    EXPECT_FALSE(folder.Safe());
    EXPECT_TRUE(folder.Prepare());
    EXPECT_TRUE(folder.Safe());
}

TEST_F(RecoveryTest, LockTellsALiveInstanceFromADeadOne)
{
    ASSERT_TRUE(folder.Prepare());
    const long parent = ::getppid();
    EXPECT_FALSE(folder.InstanceAlive(parent, self)); // no lock file
    folder.Lock(parent);
    EXPECT_TRUE(folder.InstanceAlive(parent, self));
    folder.Lock(dead);
    EXPECT_FALSE(folder.InstanceAlive(dead, self));
    // A lock of our own number was left by an earlier process that had it.
    folder.Lock(self);
    EXPECT_FALSE(folder.InstanceAlive(self, self));
    // A lock file that names another process proves nothing.
    WriteText(folder.Path() + "/" + std::to_string(parent) + ".lock", std::to_string(dead) + "\n");
    EXPECT_FALSE(folder.InstanceAlive(parent, self));
    folder.Unlock(self);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/" + std::to_string(self) + ".lock"));
}

TEST_F(RecoveryTest, ListsCopiesOfEndedInstancesOldestFirst)
{
    ASSERT_TRUE(folder.Prepare());
    const std::string b = writeCopy(2, "walk", "/home/a/walk.mzk", 200);
    const std::string a = writeCopy(1, "NONAME1", "", 100);
    folder.Lock(dead);
    // A live instance's copy is left alone.
    const long parent = ::getppid();
    folder.Lock(parent);
    WriteText(folder.CopyPath(RecoveryFolder::CopyId(parent, 1)), "x");
    // Files that are not copies of ours.
    WriteText(folder.Path() + "/notes.txt", "x");
    WriteText(folder.Path() + "/.1-1.mzk.tmp", "x");

    const std::vector<RecoveryCopy> copies = folder.List(self);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].Id, a);
    EXPECT_EQ(copies[0].Record, (RecoveryRecord{"NONAME1", "", 100}));
    EXPECT_EQ(copies[0].Problem, "");
    EXPECT_EQ(copies[1].Id, b);
    EXPECT_EQ(copies[1].Record.Path, "/home/a/walk.mzk");

    // Taken over by a live instance, and discarded.
    folder.Adopt(a, RecoveryFolder::CopyId(parent, 2));
    folder.Remove(b);
    EXPECT_TRUE(folder.List(self).empty());
    EXPECT_TRUE(std::filesystem::exists(folder.CopyPath(RecoveryFolder::CopyId(parent, 2))));
    EXPECT_TRUE(std::filesystem::exists(folder.RecordPath(RecoveryFolder::CopyId(parent, 2))));
    folder.RemoveStaleLocks(self);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/" + std::to_string(dead) + ".lock"));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/" + std::to_string(parent) + ".lock"));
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

    const std::vector<RecoveryCopy> copies = folder.List(self);
    std::map<std::string, RecoveryCopy> byId;
    for (const RecoveryCopy& c : copies)
        byId[c.Id] = c;
    ASSERT_EQ(byId.size(), 5u);
    EXPECT_EQ(byId[truncated].Record.Name, "cut");
    EXPECT_EQ(byId[truncated].Problem, "Stream read error");
    EXPECT_EQ(byId[foreign].Problem, "Invalid stream format");
    EXPECT_EQ(byId[noRecord].Problem, "The recovery record is missing");
    EXPECT_EQ(byId[noRecord].Record.Name, noRecord);
    EXPECT_EQ(byId[badRecord].Problem, "Recovery record is not valid");
    EXPECT_EQ(byId[noCopy].Problem, "The recovery copy is missing");
    for (const auto& [id, c] : byId)
        folder.Remove(id);
    EXPECT_TRUE(folder.List(self).empty());
}

TEST_F(RecoveryTest, CopiesOthersCouldHavePlantedAreIgnored)
{
    ASSERT_TRUE(folder.Prepare());
    const std::string writable = writeCopy(1, "a", "", 1);
    ::chmod(folder.CopyPath(writable).c_str(), 0666);
    const std::string linked = writeCopy(2, "b", "", 2);
    std::filesystem::rename(folder.CopyPath(linked), dir.file("elsewhere.mzk"));
    std::filesystem::create_symlink(dir.file("elsewhere.mzk"), folder.CopyPath(linked));
    const std::string good = writeCopy(3, "c", "", 3);

    std::vector<RecoveryCopy> copies = folder.List(self);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].Id, good);

    // In a folder others may enter, nothing is trusted.
    ::chmod(folder.Path().c_str(), 0750);
    EXPECT_TRUE(folder.List(self).empty());
}
