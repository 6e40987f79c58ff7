#pragma once
// The old contents of a file that is written over in place, kept in the state
// folder until the new contents are synced, so that a save stopped part-way by
// a kill or a power cut can be undone by the next run.
#include <cstdint>
#include <string>
#include <vector>

namespace mozek {

// $XDG_STATE_HOME/Mozek, by default ~/.local/state/Mozek.
std::string StateFolder();

// Makes path and every folder above it that is missing, each readable by the
// user only; false, with errno, when it is no folder or cannot be made.
bool MakePrivateFolders(const std::string& path);

class KeptCopy {
public:
    // A synced copy of the regular file open for reading as fd, which target
    // names, under a lock that says it is in use. "Cannot create file" path,
    // with the cause, when none can be made.
    KeptCopy(int fd, const std::string& target, const std::string& path);
    KeptCopy(const KeptCopy&) = delete;
    KeptCopy& operator=(const KeptCopy&) = delete;
    // Closes it; a copy not dropped stays for the next run to put back.
    ~KeptCopy();

    // Writes the old contents back into fd and syncs them; false on failure,
    // when the copy stays.
    bool Restore(int fd) const;
    // Removes the copy: the new contents are safe.
    void Drop();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    uint64_t offset_ = 0, size_ = 0;
};

// Copies that ended runs left: each is written back into its file when that is
// still the file copied, or dropped when another file has taken its name. One
// line for each, to tell the user.
std::vector<std::string> RestoreKeptCopies();

} // namespace mozek
