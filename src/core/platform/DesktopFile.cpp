/*
 * Turns the list of open windows into the bytes of the desktop file and back. Writing encodes the
 * whole list in memory before the file is replaced, and reading loads the whole file before
 * decoding it. Both directions must agree on the record layout: the path field first, then five
 * integers of four bytes, 255 + 5 * 4 = 275.
 */
#include "platform/DesktopFile.h"
#include "Error.h"
#include "platform/FileIO.h"

#include <algorithm>

namespace mozek {

namespace {
void PutInt(std::vector<uint8_t>& out, int32_t value)
{
    // Shifting the unsigned value writes negative positions as two's complement: -2 becomes FE FF
    // FF FF.
    const auto v = uint32_t(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

int32_t GetInt(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
} // namespace

std::vector<uint8_t> EncodeDesktop(const std::vector<DesktopRecord>& records)
{
    const auto fits = [](const DesktopRecord& r) { return r.Path.size() <= MaxDesktopPath; };
    // Counted with the same test the loop below uses, so the count matches the records that
    // follow.
    const auto count = int32_t(std::count_if(records.begin(), records.end(), fits));
    std::vector<uint8_t> out;
    out.reserve(4 + DesktopRecordSize * size_t(count));
    PutInt(out, count);
    for (const DesktopRecord& r : records) {
        if (!fits(r))
            continue;
        // A 10-byte path gets 245 zeros after it, so the integers start at byte 255.
        out.insert(out.end(), r.Path.begin(), r.Path.end());
        // The zero byte, and zeros for the rest of the field.
        out.resize(out.size() + DesktopPathField - r.Path.size(), 0);
        for (int32_t v : {r.Left, r.Top, r.Width, r.Height, int32_t(r.State)})
            PutInt(out, v);
    }
    return out;
}

DesktopContents DecodeDesktop(std::span<const uint8_t> bytes)
{
    DesktopContents d;
    if (bytes.size() < 4) {
        d.Truncated = true;
        return d;
    }
    const int32_t count = GetInt(bytes.data());
    // Only as many records as the bytes hold are ever made, whatever the count says.
    const size_t held = (bytes.size() - 4) / DesktopRecordSize;
    // A negative count becomes 0 here; cast directly, it would turn into a huge size.
    const size_t wanted = count > 0 ? size_t(count) : 0;
    // With a count of 3 and 600 bytes, (600 - 4) / 275 gives 2 held, so two records are read and
    // this is set.
    d.Truncated = held < wanted;
    d.Records.reserve(std::min(held, wanted));
    for (size_t i = 0; i < std::min(held, wanted); ++i) {
        const uint8_t* rec = bytes.data() + 4 + i * DesktopRecordSize;
        DesktopRecord r;
        r.Path.assign(rec, std::find(rec, rec + DesktopPathField, uint8_t(0)));
        const uint8_t* n = rec + DesktopPathField;
        r.Left = GetInt(n);
        r.Top = GetInt(n + 4);
        r.Width = GetInt(n + 8);
        r.Height = GetInt(n + 12);
        // Only the lowest of the state's four bytes is looked at, so a stored 257 reads as 1,
        // minimized.
        const uint8_t state = n[16];
        r.State = state <= uint8_t(WindowState::Maximized) ? WindowState(state) : WindowState::Normal;
        d.Records.push_back(std::move(r));
    }
    return d;
}

DesktopContents ReadDesktopFile(const std::string& path)
{
    return DecodeDesktop(ReadFileBytes(path, MaxDesktopFileSize, Error::CannotOpen(path)));
}

void WriteDesktopFile(const std::string& path, const std::vector<DesktopRecord>& records)
{
    WriteFileAtomic(path, EncodeDesktop(records));
}

} // namespace mozek
