#pragma once
// The one place where files are read and written, with the rules every reader
// of outside files and every writer that replaces a file keeps.
#include "Error.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mozek {

// The whole of a regular file of at most maxBytes, checked before anything is
// allocated. "Cannot open file %s" when it cannot be opened or is no regular
// file (a folder, a FIFO or a device is never read, so it cannot hold us up),
// tooLarge when it is larger, "Stream read error" when reading fails part-way.
std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t maxBytes, const Error& tooLarge);

// Replaces the file at path with bytes; nobody ever sees a half-written file,
// and a failure leaves the old one as it was:
//  - the bytes go to a new file beside it (an unnamed one where the file system
//    allows, so that nothing is left behind if the process dies), which is
//    synced, renamed over path, and the folder synced after it;
//  - through a symbolic link, the file the link points to is replaced and the
//    link stays;
//  - the permissions of the file replaced are kept;
//  - in a folder that takes no new files, a file that can be written is written
//    over in place, the only way it can be saved at all;
//  - hidden temporary files that a killed process of ours left in the folder
//    are removed.
// "Cannot create file %s" when no file can be made there (also when path is a
// folder or anything else but a regular file), "Stream write error" when
// writing fails.
void WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes);

// One file of a set that is written all or nothing: the bytes are made ready
// beside the file as WriteFileAtomic does, and take its place on Commit. One
// destroyed without Commit leaves no trace. Its constructor fails as
// WriteFileAtomic does, so every target of a set is checked before the first
// of them is replaced.
class FileReplacement {
public:
    FileReplacement(const std::string& path, std::span<const uint8_t> bytes);
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    FileReplacement& operator=(FileReplacement&&) = delete;
    ~FileReplacement();

    void Commit();

private:
    std::string path_, target_, folder_, temporary_;
    // The bytes, kept only when they are to be written in place.
    std::vector<uint8_t> inPlace_;
    bool writeInPlace_ = false;
    bool done_ = false;
};

// True when both paths name the same existing file, through links or another
// spelling of the path too.
bool SameFile(const std::string& a, const std::string& b);

// The longest file name the folder's file system takes, in bytes.
size_t LongestFileName(const std::string& folder);

} // namespace mozek
