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

} // namespace mozek
