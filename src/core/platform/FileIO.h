#pragma once
// The one place where files are read and written, with the rules every reader
// of outside files and every writer that replaces a file keeps.
#include "Error.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mozek {

class KeptCopy;
struct SetIntentEntry;

// Which file a path names: two paths name the same file when their ids are equal.
struct FileId {
    uint64_t Device = 0, Inode = 0;
    bool operator==(const FileId&) const = default;
};

// The id of the file path names, through links, when there is one.
std::optional<FileId> IdOf(const std::string& path);

// A regular file of at most maxBytes, open for reading. "Cannot open file %s"
// when it cannot be opened or is no regular file (a folder, a FIFO or a device
// is never read, so it cannot hold us up), tooLarge when it is larger; "Stream
// read error" when reading fails part-way.
class InputFile {
public:
    InputFile(const std::string& path, uint64_t maxBytes, const Error& tooLarge);
    InputFile(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile& operator=(InputFile&&) = delete;
    ~InputFile();

    uint64_t Size() const { return size_; }
    FileId Id() const { return id_; }
    // Its first head.size() bytes, or all of it when it is shorter; how many.
    size_t ReadHead(std::span<uint8_t> head) const;
    // All of it into bytes, whose memory is kept: reading many files in turn
    // allocates only when one is larger than all before.
    void ReadAll(std::vector<uint8_t>& bytes) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    FileId id_;
};

// The whole of a regular file of at most maxBytes, checked before anything is
// allocated; errors as InputFile.
std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t maxBytes, const Error& tooLarge);

// Replaces the file at path with bytes; nobody ever sees a half-written file,
// and a failure leaves the old one as it was:
//  - the bytes go to a new file beside it (an unnamed one where the file system
//    allows, so that nothing is left behind if the process dies), which is
//    synced, renamed over path, and the folder synced after it;
//  - through a symbolic link, the file the link points to is replaced and the
//    link stays;
//  - the permissions of the file replaced are kept;
//  - a file that may not be written is not replaced;
//  - in a folder that takes no new files, a file that can be written is written
//    over in place, the only way it can be saved at all: its old contents are
//    first kept in the state folder (KeptCopy) and written back when the write
//    fails, within the process's file size limit, so that a failed write leaves
//    the old file whole, and a killed one is put right by the next run;
//  - hidden temporary files that a run of ours left in the folder and no
//    longer holds are removed.
// "Cannot create file %s" when no file can be made there (also when path is a
// folder or anything else but a regular file); "Stream write error" when
// writing fails; the cause of either as the error's Cause.
void WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes);

// Where a writer's bytes go: each at its place, or all dropped to start again.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void WriteAt(uint64_t offset, std::span<const uint8_t> bytes) = 0;
    virtual void Restart() = 0;
};

// Bytes kept in memory; a gap left by a write past the end holds zeros.
class MemorySink : public ByteSink {
public:
    void WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override;
    void Restart() override { Bytes.clear(); }

    std::vector<uint8_t> Bytes;
};

// A file written progressively, or one of a set written all or nothing: its
// bytes go beside the file as WriteFileAtomic puts them, and take its place on
// Commit, when they are complete. One destroyed without Commit leaves no trace,
// nor does one of a process killed before Commit where the file system takes
// unnamed files (up to half the open files the process may have; the rest get
// hidden names when they are complete).
// Its constructor fails as WriteFileAtomic does, so every target of a set is
// checked before the first of them is replaced. Where the folder takes no new
// files, the bytes go straight over the old file, whose contents wait in the
// state folder until Commit has synced the new ones; destroyed without Commit,
// it puts the old contents back.
class FileReplacement : public ByteSink {
public:
    // An empty replacement, to be filled with Write.
    explicit FileReplacement(const std::string& path);
    // One holding bytes, already made durable, so that Commit only links or renames.
    FileReplacement(const std::string& path, std::span<const uint8_t> bytes);
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    FileReplacement& operator=(FileReplacement&&) = delete;
    ~FileReplacement();

    // Appends bytes; "Stream write error" when the file system refuses them.
    void Write(std::span<const uint8_t> bytes);
    // The same at offset; what lies between the end and offset until then reads as zeros.
    void WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override;
    // Drops everything written so far: the contents start again.
    void Restart() override;
    void Commit();

private:
    friend class FileSet;
    enum class Placed { No, Created, Replaced, InPlace };

    void Prepare();
    void Name();
    void Release();
    void KeepOld();
    void Place();
    void Stage();
    void Swap();
    SetIntentEntry Entry() const;
    void UndoPlace();
    void PutBack();
    void Settle();

    void Written(uint64_t offset, size_t count);
    void WriteInPlace(uint64_t offset, std::span<const uint8_t> bytes);

    std::string path_, target_, folder_, temporary_;
    // The old file's hidden name while it waits for the rest of its set.
    std::string old_;
    int fd_ = -1;
    // Written to the temporary file still without a name (O_TMPFILE).
    bool unnamed_ = false;
    // Where appending goes on, and the span written since writeback last started.
    uint64_t end_ = 0, dirtyFrom_ = UINT64_MAX, dirtyTo_ = 0, dirtyBytes_ = 0;
    // The old contents of a file written in place.
    std::unique_ptr<KeptCopy> kept_;
    bool writeInPlace_ = false;
    bool prepared_ = false;
    // Counted among the prepared files kept open, unnamed.
    bool keptOpen_ = false;
    bool done_ = false;
    Placed placed_ = Placed::No;
    // What a stop by a signal undoes (RunFiles).
    uint64_t undo_ = 0;
};

// Files that take their places all together or not at all: on any failure,
// each name the set made is removed again, each old file is put back (it waits
// under a hidden name, or in the state folder, until every new file is in
// place), and the folders made for the set are removed. A run killed between
// the renames leaves a record of the set (SetIntent) that the next run meets
// and settles: the set wholly new where it can be, else wholly old.
class FileSet {
public:
    FileSet() = default;
    // atStep is called before each change on disk of Commit, which a kill
    // could come between (for tests that kill there).
    explicit FileSet(std::function<void()> atStep) : atStep_(std::move(atStep)) {}
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;
    // Without Commit, nothing of the set is left.
    ~FileSet();

    // One more file of the set: empty, to be written, or holding bytes.
    FileReplacement& Add(const std::string& path);
    FileReplacement& Add(const std::string& path, std::span<const uint8_t> bytes);
    // Makes folder and those above it that are missing, all removed again
    // unless the set is committed. "Cannot create file" folder, with the cause.
    void MakeFolders(const std::string& folder);
    void Commit();

private:
    void CommitWithRecord();
    void AtStep();

    std::function<void()> atStep_;
    std::deque<FileReplacement> files_;
    // Each made, with its undo on a stop; outermost first.
    std::vector<std::pair<std::string, uint64_t>> folders_;
};

// True when both paths name the same existing file, through links or another
// spelling of the path too.
bool SameFile(const std::string& a, const std::string& b);

// True when writing to both paths would write one file, whether or not it
// exists yet: the same file, or the same name in the same folder, however the
// path spells it or whatever links lead there.
bool SameDestination(const std::string& a, const std::string& b);
// The file writing to path writes: its links followed, its folder resolved
// as far as it exists. Two paths of one destination give the same text.
std::string DestinationOf(const std::string& path);

// Room for this many more open files, by the process's limit, leaving some for
// everything else.
size_t OpenFileRoom();

// The longest file name the folder's file system takes, in bytes.
size_t LongestFileName(const std::string& folder);

} // namespace mozek
