#pragma once
// The desktop file: which project files were open at the last close and where
// their windows stood. A count, then one fixed-size record per window; all
// integers 32-bit signed little-endian.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mozek {

enum class WindowState : uint8_t { Normal = 0, Minimized = 1, Maximized = 2 };

struct DesktopRecord {
    // The file system's bytes of the window's file.
    std::string Path;
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    WindowState State = WindowState::Normal;
};

constexpr size_t DesktopRecordSize = 275;
constexpr size_t DesktopPathField = 255;
// Longer paths leave no room for the terminating zero.
constexpr size_t MaxDesktopPath = DesktopPathField - 1;
// Far more windows than anyone keeps open; a larger file is not read.
constexpr int32_t MaxDesktopRecords = 4096;
constexpr size_t MaxDesktopFileSize = 4 + DesktopRecordSize * size_t(MaxDesktopRecords);

struct DesktopContents {
    // The complete records, in file order.
    std::vector<DesktopRecord> Records;
    // The file ended before its count was reached: "Stream read error", once the
    // records before the gap are restored.
    bool Truncated = false;
};

// Records whose path does not fit its field are left out, and the count
// counts only the records written.
std::vector<uint8_t> EncodeDesktop(const std::vector<DesktopRecord>& records);

// Never fails: a count of 0 or less gives no records, and a file shorter than
// its count gives the records it holds with Truncated set. A path field without
// a zero byte is taken whole; an unknown window state reads as normal.
DesktopContents DecodeDesktop(std::span<const uint8_t> bytes);

// "Cannot open file %s" for a file that is missing, no regular file, or larger
// than any desktop file can be.
DesktopContents ReadDesktopFile(const std::string& path);
// Replaces the file only with a complete new one; "Cannot create file %s" when it
// cannot be made, "Stream write error" when writing fails.
void WriteDesktopFile(const std::string& path, const std::vector<DesktopRecord>& records);

} // namespace mozek
