/*
 * Checks the desktop file's byte format in both directions, then its reading and writing on disk.
 * A file is a 32-bit count followed by records of 275 bytes: a path field of 255 and five
 * little-endian 32-bit numbers. The helpers build these bytes by hand, without the encoder, so a
 * mistake shared by encoder and decoder still shows. Damaged input is expected to yield the whole
 * records that are there plus a Truncated flag, whereas the disk functions report failure by
 * throwing Error.
 */
#include "CoreFixtures.h"
#include "Error.h"
#include "platform/DesktopFile.h"
#include "platform/FileIO.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using mozek::DesktopRecord;
using mozek::WindowState;

namespace {
// Shifting the unsigned value gives the same bytes on any host, negative numbers included: -20
// becomes EC FF FF FF.
std::vector<uint8_t> Int(int32_t v)
{
    const auto u = uint32_t(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// One record as the file holds it; the path field padded with `fill` after its zero byte.
std::vector<uint8_t> RecordBytes(const std::string& path, int32_t l, int32_t t, int32_t w, int32_t h, uint32_t state,
                                 uint8_t fill = 0)
{
    std::vector<uint8_t> r(path.begin(), path.end());
    // A path of exactly 255 bytes fills the field and gets no zero byte; a longer one would be cut
    // by the resize below.
    if (r.size() < 255)
        r.push_back(0);
    r.resize(255, fill);
    // The order is the format's own: left, top, width, height, state.
    for (int32_t v : {l, t, w, h, int32_t(state)})
        Append(r, Int(v));
    return r;
}
} // namespace

TEST(DesktopFile, WritesCountAndFixedRecordsLittleEndian)
{
    // The negative top checks that the sign survives the trip through unsigned bytes.
    const std::vector<DesktopRecord> records = {
        {"/home/a/walk.mzk", 10, -20, 300, 200, WindowState::Normal},
        {"/home/a/run.mzk", 0, 0, 618, 433, WindowState::Maximized},
    };
    std::vector<uint8_t> expected = Int(2);
    Append(expected, RecordBytes("/home/a/walk.mzk", 10, -20, 300, 200, 0));
    Append(expected, RecordBytes("/home/a/run.mzk", 0, 0, 618, 433, 2));
    const auto bytes = mozek::EncodeDesktop(records);
    EXPECT_EQ(bytes.size(), 4u + 275u * 2);
    EXPECT_EQ(bytes, expected);

    const auto back = mozek::DecodeDesktop(bytes);
    EXPECT_FALSE(back.Truncated);
    ASSERT_EQ(back.Records.size(), 2u);
    EXPECT_EQ(back.Records[0].Path, "/home/a/walk.mzk");
    EXPECT_EQ(back.Records[0].Top, -20);
    EXPECT_EQ(back.Records[1].State, WindowState::Maximized);
    EXPECT_EQ(back.Records[1].Width, 618);

    // No records still make a file of four bytes, the count alone.
    EXPECT_EQ(mozek::EncodeDesktop({}), Int(0));
}

TEST(DesktopFile, PathsThatDoNotFitAreLeftOutAndNotCounted)
{
    // With its zero byte, a path of 254 just fills the field; one of 255 leaves no room for it.
    const std::string fits(254, 'a'), tooLong(255, 'b');
    // The path that fits stands between two that do not, so leaving one out must neither end the
    // list nor shift the record that follows.
    const auto bytes = mozek::EncodeDesktop({{tooLong, 1, 2, 3, 4, WindowState::Normal},
                                             {fits, 5, 6, 7, 8, WindowState::Minimized},
                                             {tooLong + "c", 0, 0, 1, 1, WindowState::Normal}});
    ASSERT_EQ(bytes.size(), 4u + 275u);
    const auto back = mozek::DecodeDesktop(bytes);
    ASSERT_EQ(back.Records.size(), 1u);
    EXPECT_EQ(back.Records[0].Path, fits);
    EXPECT_EQ(back.Records[0].State, WindowState::Minimized);
}

TEST(DesktopFile, PathFieldRules)
{
    // Bytes after the zero carry no meaning; a field without a zero is taken whole;
    // non-ASCII bytes stay as they are.
    std::vector<uint8_t> bytes = Int(3);
    Append(bytes, RecordBytes("/x/a.mzk", 1, 2, 3, 4, 1, 0xAB));
    // The decoder takes such a path although EncodeDesktop would leave it out.
    Append(bytes, RecordBytes(std::string(255, 'z'), 0, 0, 5, 5, 0));
    // C3 A9 is valid UTF-8 and the lone E9 is not; both must come back untouched, so the path may
    // not be checked or converted as text.
    Append(bytes, RecordBytes("/x/\xc3\xa9t\xe9.mzk", 0, 0, 5, 5, 0));
    const auto d = mozek::DecodeDesktop(bytes);
    ASSERT_EQ(d.Records.size(), 3u);
    EXPECT_EQ(d.Records[0].Path, "/x/a.mzk");
    EXPECT_EQ(d.Records[0].State, WindowState::Minimized);
    EXPECT_EQ(d.Records[1].Path, std::string(255, 'z'));
    EXPECT_EQ(d.Records[2].Path, "/x/\xc3\xa9t\xe9.mzk");
}

TEST(DesktopFile, HostileCountsAndLengths)
{
    // What the bytes should decode to: the number of whole records, and whether the data ended
    // before the count was met.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t records;
        bool truncated;
    };
    const auto rec = RecordBytes("/p.mzk", 0, 0, 10, 10, 0);
    // The count is written as given, whatever number n of records follows, so the two can
    // disagree. The extra bytes, fewer than 275, start one more record that breaks off.
    auto withRecords = [&](int32_t count, size_t n, size_t extra = 0) {
        std::vector<uint8_t> b = Int(count);
        for (size_t i = 0; i < n; ++i)
            Append(b, rec);
        b.insert(b.end(), rec.begin(), rec.begin() + std::ptrdiff_t(extra));
        return b;
    };
    // A count of zero or below asks for nothing, so it is not truncated even with records behind
    // it, and surplus records are ignored. With a count of 3, two whole records and 270 of the
    // third's 275 bytes, two are kept and the flag is set.
    const Case cases[] = {
        {"empty file", {}, 0, true},
        {"count cut short", {1, 0}, 0, true},
        {"count zero", withRecords(0, 0), 0, false},
        {"negative count", withRecords(-5, 2), 0, false},
        {"most negative count", withRecords(INT32_MIN, 1), 0, false},
        {"huge count", withRecords(INT32_MAX, 2), 2, true},
        {"last record cut short", withRecords(3, 2, 270), 2, true},
        {"fewer records than counted", withRecords(2, 1), 1, true},
        {"more bytes than counted", withRecords(1, 3), 1, false},
    };
    for (const Case& c : cases) {
        const auto d = mozek::DecodeDesktop(c.bytes);
        EXPECT_EQ(d.Records.size(), c.records) << c.what;
        EXPECT_EQ(d.Truncated, c.truncated) << c.what;
    }
    // The state is the low byte; one beyond the three known reads as normal.
    std::vector<uint8_t> odd = Int(2);
    // 7 is no known state and reads as normal, while 0x102 below has the low byte 2 and reads as
    // maximized.
    Append(odd, RecordBytes("/a.mzk", 0, 0, 1, 1, 7));
    Append(odd, RecordBytes("/b.mzk", 0, 0, 1, 1, 0x102));
    const auto d = mozek::DecodeDesktop(odd);
    ASSERT_EQ(d.Records.size(), 2u);
    EXPECT_EQ(d.Records[0].State, WindowState::Normal);
    EXPECT_EQ(d.Records[1].State, WindowState::Maximized);
}

TEST(DesktopFile, FilesOnDisk)
{
    TempDir dir;
    const std::string path = dir.file("Mozek.dsk");
    // The inner catch checks the message, then rethrows so that EXPECT_THROW still sees the
    // exception.
    EXPECT_THROW(
        {
            try {
                mozek::ReadDesktopFile(path);
            } catch (const mozek::Error& e) {
                EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
                throw;
            }
        },
        mozek::Error);

    mozek::WriteDesktopFile(path, {{"/a.mzk", 1, 2, 3, 4, WindowState::Normal}});
    // One record: 4 bytes of count and 275 of record.
    EXPECT_EQ(std::filesystem::file_size(path), 279u);
    EXPECT_EQ(mozek::ReadDesktopFile(path).Records.at(0).Path, "/a.mzk");

    // A directory, or a file larger than any desktop, is not read.
    EXPECT_THROW(mozek::ReadDesktopFile(dir.path.string()), mozek::Error);
    // Growing the file keeps its valid start, and surplus bytes alone do not trouble the decoder,
    // so the size limit is what must refuse it.
    std::filesystem::resize_file(path, mozek::MaxDesktopFileSize + 1);
    EXPECT_THROW(mozek::ReadDesktopFile(path), mozek::Error);

    // A place where no file can be made leaves the old file alone.
    std::ofstream(dir.file("plain")) << "x";
    // "plain" is a regular file, so nothing can be created beneath it.
    EXPECT_THROW(mozek::WriteDesktopFile(dir.file("plain/Mozek.dsk"), {}), mozek::Error);
}
