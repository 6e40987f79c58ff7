#pragma once
// Recovery copies: what a project window holds that was not saved yet, kept in
// a folder of the user's own, so that work survives a crash, a kill or a power
// cut. Each copy is a project file with a side record of the window's name,
// its file and the time; each running instance keeps a lock file with its
// process id, so that another instance leaves a live one's copies alone.
#include "image/Bitmap.h"
#include "project/ProjectFile.h"

#include <cstdint>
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

class RecoveryFolder {
public:
    explicit RecoveryFolder(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

    // The folder, made when missing, readable by the user only. False when it
    // cannot be made or belongs to someone else: no copies are kept then.
    bool Prepare() const;
    // Ours, and closed to everyone else: only then are copies in it read.
    bool Safe() const;

    // A copy's id for window number n of the process pid.
    static std::string CopyId(long pid, uint64_t n);
    std::string CopyPath(const std::string& id) const;
    std::string RecordPath(const std::string& id) const;

    void Lock(long pid) const;
    void Unlock(long pid) const;
    // Whether the instance pid still runs: its lock file names it and the
    // process is there. Our own pid is a former process's that had it before.
    bool InstanceAlive(long pid, long self) const;

    // The copies left by instances that no longer run, oldest first. Files of
    // other users, links, files others may write and a folder that is not safe
    // are passed over; a damaged copy or record is listed with its problem.
    std::vector<RecoveryCopy> List(long self) const;

    // Writes a copy and its record, each replacing the old one only when complete.
    void Write(const std::string& id, const RecoverySnapshot& snapshot) const;
    void Remove(const std::string& id) const;
    // A copy taken over by a window of this instance.
    void Adopt(const std::string& from, const std::string& to) const;
    // Lock files of instances that ended, once none of their copies is left.
    void RemoveStaleLocks(long self) const;

private:
    std::string path_;
};

} // namespace mozek
