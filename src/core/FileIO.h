#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mozek {

// The whole file: "Cannot open file %s" when it cannot be opened,
// "Stream read error" when reading fails part-way.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Replaces path with bytes without ever leaving a half-written file: the bytes go
// to a temporary file beside it, which is renamed over path only once complete.
// "Cannot create file %s" when the temporary file cannot be made (or the rename
// fails), "Stream write error" when writing fails; path is untouched either way.
void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes);

// The two halves of WriteFileAtomic, for writing several files all or nothing:
// the bytes in a new temporary file beside path (its name is returned), then the
// rename over path. DiscardTemporary removes a temporary file that is not wanted.
std::string WriteTemporaryBeside(const std::string& path, const std::vector<uint8_t>& bytes);
void CommitTemporary(const std::string& temporary, const std::string& path);
void DiscardTemporary(const std::string& temporary);

} // namespace mozek
