#pragma once
// Recovery copies: what a project window holds that was not saved yet, kept in
// a folder of the user's own, so that work survives a crash, a kill or a power
// cut. Each copy is a project file with a side record of the window's name,
// its file and the time; each running instance holds a lock on a lock file of
// its own for as long as it runs, so that another instance leaves a live one's
// copies alone, whatever has become of process ids since (a reboot, another
// PID namespace).
#include "image/Bitmap.h"
#include "project/ProjectFile.h"

#include <cstdint>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace mozek {

class ProjectDoc;

struct RecoveryRecord {
    std::string Name;
    std::string Path; // the project's file, empty for a window that never had one
    int64_t Time = 0; // seconds since 1970
    bool operator==(const RecoveryRecord&) const = default;
};

// The side record as text, and back. A record that is not one of ours throws
// "Recovery record is not valid".
std::string EncodeRecoveryRecord(const RecoveryRecord& record);
RecoveryRecord DecodeRecoveryRecord(std::string_view text);

// What a copy is written from: taken on the window's thread, independent of the
// window afterwards, so that the writing can run anywhere.
struct RecoverySnapshot {
    RecoveryRecord Record;
    ProjectFileData Data;
    std::vector<Bitmap> Frames;
};
RecoverySnapshot TakeRecoverySnapshot(const ProjectDoc& doc, int64_t time);

// One copy found in the folder. Problem is empty for a copy that can be
// recovered, else the reason it cannot.
struct RecoveryCopy {
    std::string Id;
    RecoveryRecord Record;
    std::string Problem;
};

// An instance's hold on its lock file: taken by RecoveryFolder::Lock, let go
// (and the file removed) by Release or when it goes.
class RecoveryLock {
public:
    RecoveryLock() = default;
    RecoveryLock(RecoveryLock&& other) noexcept;
    RecoveryLock& operator=(RecoveryLock&& other) noexcept;
    ~RecoveryLock() { Release(); }

    bool Held() const { return fd_ >= 0; }
    // The number the instance's copies are named by: its process id unless
    // that number is taken (see Lock).
    long Number() const { return number_; }
    void Release() noexcept;

private:
    friend class RecoveryFolder;
    int fd_ = -1;
    long number_ = 0;
    std::string path_;
};

class RecoveryFolder {
public:
    explicit RecoveryFolder(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

    // The folder, made when missing, readable by the user only. False when it
    // cannot be made or belongs to someone else: no copies are kept then.
    bool Prepare() const;
    // Ours, and closed to everyone else: only then are copies in it read.
    bool Safe() const;
    // Why it is not, as the end of a sentence that names it ("is a symbolic
    // link"); empty when it is.
    std::string WhyNotSafe() const;

    // A copy's id for window number n of the process pid.
    static std::string CopyId(long pid, uint64_t n);
    std::string CopyPath(const std::string& id) const;
    std::string RecordPath(const std::string& id) const;

    // Takes an instance's lock, named by pid when nobody holds that number
    // and no copies carry it (another PID namespace, a former process that
    // had our id), else by a number no process has. "Cannot create file %s"
    // when no lock can be had.
    RecoveryLock Lock(long pid) const;
    // Whether the instance numbered pid still runs: a lock is held on its
    // lock file. Its process id says nothing: after a reboot it may be another
    // program's.
    bool InstanceAlive(long pid) const;

    // The copies left by instances that no longer run, oldest first. Files of
    // other users, links, files others may write and a folder that is not safe
    // are passed over; a damaged copy or record is listed with its problem.
    // Only the records and the heads of the copies are read (DecodeProjectHead),
    // so that the list is quick whatever the copies hold.
    std::vector<RecoveryCopy> List() const;

    // Writes a copy and its record, each replacing the old one only when complete.
    void Write(const std::string& id, const RecoverySnapshot& snapshot) const;
    void Remove(const std::string& id) const;
    // A copy taken over by a window of this instance.
    void Adopt(const std::string& from, const std::string& to) const;
    // Lock files of instances that ended, once none of their copies is left.
    void RemoveStaleLocks() const;

private:
    std::string LockPath(long pid) const;
    std::string path_;
};

} // namespace mozek
