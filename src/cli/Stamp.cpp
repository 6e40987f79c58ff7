// The stamp beside a sheet: what its outputs were made from, so that a compose
// with nothing changed can leave them alone. A file of its own rather than a
// field of the frame data: it serves every data format alike, and a sheet
// without data, and leaves the data's bytes as the exporters write them.
#include "Job.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mozek::cli {
namespace {

// How far a frame's modification time may lie before the compose began and
// still be compared by its bytes: file systems keep times in steps, so a frame
// saved again in the same step as the compose read it keeps its time. A time
// with a part of a second was kept by a file system of fine steps (the
// kernel's clock tick, a few milliseconds); one without may come from one that
// keeps whole seconds or two (FAT), and gets their width. So a frame saved
// just before a compose is read again only while it is that recent.
int64_t RacyNanoseconds(int64_t modified)
{
    return modified % 1'000'000'000 != 0 ? 50'000'000 : 2'000'000'000;
}

// A 64-bit digest, eight bytes a step (MurmurHash3's mixing): to see that
// something changed, not to stand against anyone making it collide.
class Digester {
public:
    void Add(const void* data, size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (; size >= 8; p += 8, size -= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            Mix(w);
        }
        uint64_t tail = 0;
        std::memcpy(&tail, p, size);
        Mix(tail ^ (uint64_t(size) << 56));
    }
    void Add(const std::string& text) { Add(text.data(), text.size()); }
    void Add(int64_t n) { Add(&n, sizeof n); }
    uint64_t Value() const
    {
        uint64_t h = h_ ^ length_;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        return h ^ (h >> 33);
    }

private:
    void Mix(uint64_t k)
    {
        k *= 0x87c37b91114253d5ull;
        k = (k << 31) | (k >> 33);
        k *= 0x4cf5af172c5e8b75ull;
        h_ ^= k;
        h_ = ((h_ << 27) | (h_ >> 37)) * 5 + 0x52dce729;
        ++length_;
    }
    uint64_t h_ = 0x9368e53c2f6af274ull, length_ = 0;
};

struct FileTime {
    int64_t size = -1, modified = 0;
};

FileTime TimeOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The folder is looked up once: a digest names a thousand frames.
std::string Absolute(const std::string& path)
{
    static const fs::path here = [] {
        std::error_code ec;
        return fs::current_path(ec);
    }();
    if (path.empty() || path[0] == '/' || here.empty())
        return fs::path(path).lexically_normal().string();
    return (here / path).lexically_normal().string();
}

const char* const Version = "mozek-sheet " MOZEK_VERSION;

} // namespace

int64_t Stamp::Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string Stamp::PathFor(const std::string& sheet)
{
    return sheet + ".stamp";
}

uint64_t Stamp::Digest(const Args& a, const std::vector<std::string>& frames, int64_t since)
{
    Digester d;
    d.Add(std::string(Version));
    // What the job file or the command line said, not how: the job file's
    // own name and the flags that steer this run are left out.
    for (const auto& [option, value] : a.values) {
        if (option == "--job" || option == "--save-job")
            continue;
        const bool path = option == "-o" || option == "--data" || option == "--project" ||
                          option == "--data-template" || (option == "--frames-from" && value != "-");
        d.Add(option);
        d.Add(path ? Absolute(value) : value);
    }
    // A template is read as a frame is: what it says shapes the data.
    std::vector<uint8_t> bytes;
    if (const std::optional<std::string> path = a.value("--data-template")) {
        try {
            mozek::InputFile(*path, 1 << 20, Error::ReadError()).ReadAll(bytes);
            d.Add(bytes.data(), bytes.size());
        } catch (const Error&) {
            d.Add(int64_t(-1));
        }
    }
    for (const std::string& flag : a.flags)
        if (flag != "--force" && flag != "--watch")
            d.Add(flag);
    d.Add(int64_t(frames.size()));
    for (const std::string& frame : frames) {
        const FileTime t = TimeOf(frame);
        d.Add(Absolute(frame));
        d.Add(t.size);
        d.Add(t.modified);
        if (t.size >= 0 && t.modified >= since - RacyNanoseconds(t.modified)) {
            try {
                mozek::InputFile(frame, uint64_t(t.size) + 1, Error::ReadError()).ReadAll(bytes);
                d.Add(bytes.data(), bytes.size());
            } catch (const Error&) {
                // Unreadable now: the compose says so, and no stamp is written.
                d.Add(int64_t(-1));
            }
        }
    }
    return d.Value();
}

namespace {

// What a stamp says: the digest, when the compose began, and each output with
// its size and time then; nothing for a stamp of another version or damaged.
struct Record {
    std::string Digest;
    int64_t Since = 0;
    std::vector<std::pair<std::string, FileTime>> Outputs;
};

std::optional<Record> ReadRecord(const std::string& path)
{
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadFileBytes(path, 1 << 20, Error::ReadError());
    } catch (const Error&) {
        return std::nullopt;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    Record r;
    if (!std::getline(in, line) || line != Version)
        return std::nullopt;
    if (!(in >> line >> r.Digest) || line != "digest" || !(in >> line >> r.Since) || line != "since")
        return std::nullopt;
    while (in >> line) {
        FileTime t;
        std::string output;
        if (line != "output" || !(in >> t.size >> t.modified) || !std::getline(in >> std::ws, output))
            return std::nullopt;
        r.Outputs.emplace_back(std::move(output), t);
    }
    return r;
}

} // namespace

bool Stamp::UpToDate(const std::string& path, const Args& a, const std::vector<std::string>& frames)
{
    const std::optional<Record> r = ReadRecord(path);
    if (!r || r->Outputs.empty())
        return false;
    for (const auto& [output, want] : r->Outputs) {
        const FileTime got = TimeOf(output);
        if (got.size != want.size || got.modified != want.modified)
            return false;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Digest(a, frames, r->Since)));
    return r->Digest == hex;
}

std::vector<std::string> Stamp::Written(const std::string& path)
{
    std::vector<std::string> written;
    if (std::optional<Record> r = ReadRecord(path))
        for (auto& [output, time] : r->Outputs)
            written.push_back(std::move(output));
    return written;
}

void Stamp::RemoveStale(const std::string& path, const std::vector<std::string>& outputs)
{
    std::set<std::string> kept;
    for (const std::string& output : outputs)
        kept.insert(Absolute(output));
    const std::optional<Record> r = ReadRecord(path);
    for (const auto& [output, want] : r ? r->Outputs : std::vector<std::pair<std::string, FileTime>>{}) {
        // Only a file as the last run left it: one changed since is someone's.
        const FileTime got = TimeOf(output);
        struct stat st {};
        if (!kept.count(output) && got.size == want.size && got.modified == want.modified &&
            ::lstat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(output.c_str());
    }
}

void Stamp::Write(const std::string& path, uint64_t digest, int64_t since, const std::vector<std::string>& outputs)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    std::string text = std::string(Version) + "\ndigest " + hex + "\nsince " + std::to_string(since) + "\n";
    for (const std::string& output : outputs) {
        const FileTime t = TimeOf(output);
        text += "output " + std::to_string(t.size) + " " + std::to_string(t.modified) + " " + Absolute(output) + "\n";
    }
    WriteFileAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace mozek::cli
