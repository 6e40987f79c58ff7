/*
 * Keeps a record on disk of a set of files about to be renamed into place, so that a later run can
 * finish or reverse a set cut short. Write puts one copy of the record at each path in copies_,
 * and Remove takes them away once the set is over. SettleSetIntent, which the sweep in RunFiles
 * calls for each record it finds, reads a copy, checks that no run still holds the first one, and
 * compares device and inode numbers to see how far the renames got. The first copy carries both
 * the lock and the record's validity, so it is written last and removed first.
 */
#include "platform/SetIntent.h"

#include "Error.h"
#include "platform/RunFiles.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mozek {
namespace {

constexpr std::string_view Magic = "Mozek set of files\n", End = "end\n", Suffix = ".set";
// Far above any set we make (paths of a few thousand frames), far below harm.
constexpr uint64_t MaxRecord = uint64_t(1) << 28;

// "/a" gives "/" and "a" gives ".", so the result can be opened as a folder in either case.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename lasts through a power cut only once its folder is synced too. This is a best effort: a
// folder that cannot be opened or synced is passed over.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// The identity of the name itself, a symbolic link not being followed. An empty or absent path
// gives nullopt, which equals no FileId, so the comparisons in SettleSetIntent need no separate
// test for existence.
std::optional<FileId> LinkId(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// Each field as its length and its bytes, so that any file name survives.
void Put(std::string& out, std::string_view field)
{
    // "abc" becomes "3:abc" and a line feed; the number 12 is put as its text, "2:12" and a line
    // feed.
    out += std::to_string(field.size());
    out += ':';
    out += field;
    out += '\n';
}

void Put(std::string& out, uint64_t number)
{
    Put(out, std::to_string(number));
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}
    // Takes the next field off the front, or fails without moving on. For "3:abc" and its line
    // feed, 6 bytes, the colon is at 1 and 6 - 1 - 1 = 4 exceeds the length 3, so the closing line
    // feed at 5 is within the text; then 1 + 2 + 3 = 6 bytes are dropped. The subtraction form
    // keeps a huge length from overflowing. The view returned points into the caller's text.
    std::optional<std::string_view> Field()
    {
        size_t length = 0;
        const auto [colon, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), length);
        const size_t at = size_t(colon - text_.data());
        if (ec != std::errc() || at >= text_.size() || *colon != ':' || text_.size() - at - 1 <= length ||
            text_[at + 1 + length] != '\n')
            return std::nullopt;
        const std::string_view field = text_.substr(at + 1, length);
        text_.remove_prefix(at + 2 + length);
        return field;
    }
    std::optional<uint64_t> Number()
    {
        const std::optional<std::string_view> f = Field();
        uint64_t n = 0;
        if (!f || f->empty() || std::from_chars(f->data(), f->data() + f->size(), n).ec != std::errc())
            return std::nullopt;
        return n;
    }
    std::string_view Rest() const { return text_; }

private:
    std::string_view text_;
};

struct Record {
    std::vector<std::string> copies;
    std::vector<SetIntentEntry> entries;
};

// Decode reads the fields in exactly this order, so a change here needs the same change there.
std::string Encode(const std::vector<std::string>& copies, const std::vector<SetIntentEntry>& entries)
{
    std::string out(Magic);
    Put(out, copies.size());
    for (const std::string& copy : copies)
        Put(out, copy);
    Put(out, entries.size());
    for (const SetIntentEntry& e : entries) {
        Put(out, e.InPlace ? "in place" : "renamed");
        Put(out, e.Target);
        Put(out, e.Fresh);
        Put(out, e.Old);
        for (const uint64_t n : {e.FreshId.Device, e.FreshId.Inode, e.OldId.Device, e.OldId.Inode})
            Put(out, n);
    }
    out += End;
    return out;
}

// Gives a record only if every part is there: the closing check for End refuses one that was cut
// short or has anything after it.
std::optional<Record> Decode(std::string_view text)
{
    if (!text.starts_with(Magic))
        return std::nullopt;
    Reader in(text.substr(Magic.size()));
    Record r;
    const std::optional<uint64_t> copies = in.Number();
    // Each field takes at least three bytes, so a count above the text's size cannot be true. At
    // least one copy is needed because settling looks at the first.
    if (!copies || *copies == 0 || *copies > text.size())
        return std::nullopt;
    for (uint64_t i = 0; i < *copies; ++i) {
        const auto copy = in.Field();
        // Copies must be absolute, since the run that settles the set may have another working
        // folder.
        if (!copy || copy->empty() || copy->front() != '/')
            return std::nullopt;
        r.copies.emplace_back(*copy);
    }
    const std::optional<uint64_t> entries = in.Number();
    if (!entries || *entries > text.size())
        return std::nullopt;
    for (uint64_t i = 0; i < *entries; ++i) {
        SetIntentEntry e;
        const auto kind = in.Field();
        const auto target = in.Field();
        const auto fresh = in.Field();
        const auto old = in.Field();
        if (!kind || !target || !fresh || !old || target->empty())
            return std::nullopt;
        e.InPlace = *kind == "in place";
        e.Target = *target;
        e.Fresh = *fresh;
        e.Old = *old;
        for (uint64_t* n : {&e.FreshId.Device, &e.FreshId.Inode, &e.OldId.Device, &e.OldId.Inode}) {
            const std::optional<uint64_t> value = in.Number();
            if (!value)
                return std::nullopt;
            *n = *value;
        }
        r.entries.push_back(std::move(e));
    }
    if (in.Rest() != End)
        return std::nullopt;
    return r;
}

// A write may take only part of the bytes, so it goes on from where the last one ended, and again
// after an interrupting signal.
bool WriteWhole(int fd, std::string_view bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

std::optional<std::string> ReadWhole(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > MaxRecord)
        return std::nullopt;
    std::string text(size_t(st.st_size), '\0');
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // The file became shorter than fstat said: no whole record can be had from it.
        if (n <= 0)
            return std::nullopt;
        done += size_t(n);
    }
    return text;
}

std::string Files(size_t count)
{
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

} // namespace

SetIntent::SetIntent(std::vector<std::string> copies, std::vector<SetIntentEntry> entries)
    : copies_(std::move(copies)), entries_(std::move(entries))
{
}

SetIntent::~SetIntent()
{
    Remove();
}

// Must finish before the first rename of the set. On a failure it throws, and the copies already
// made stay listed in written_ for Remove to delete.
void SetIntent::Write()
{
    const std::string bytes = Encode(copies_, entries_);
    // The copies in the other folders first: the first one, written last,
    // makes the record count, and then every folder of the set has its copy.
    for (size_t i = copies_.size(); i-- > 0;) {
        const std::string& copy = copies_[i];
        const std::string folder = FolderOf(copy);
        const std::string temporary = NewTemporaryName(folder);
        int error = errno;
        const int fd = temporary.empty() ? -1
                                         : ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Held until the record goes: a run that finds it locked leaves it be.
            const bool made = (i != 0 || ::flock(fd, LOCK_EX) == 0) && WriteWhole(fd, bytes) && ::fsync(fd) == 0 &&
                              std::rename(temporary.c_str(), copy.c_str()) == 0;
            error = errno;
            if (made && i == 0)
                lock_ = fd;
            else
                ::close(fd);
            if (made)
                written_.push_back(copy);
            else
                ::unlink(temporary.c_str());
        } else if (!temporary.empty()) {
            error = errno;
        }
        // Renamed, unlinked or never made, the temporary name no longer exists either way, so its
        // undo can be dropped.
        TemporaryGone(temporary);
        if (written_.empty() || written_.back() != copy)
            throw Error::CannotCreate(copies_.front(), error);
    }
    std::set<std::string> folders;
    for (const std::string& copy : copies_)
        folders.insert(FolderOf(copy));
    // Every old file's hidden name too, made before: all on disk before the
    // first rename.
    for (const std::string& folder : folders)
        SyncFolder(folder);
}

// May be called more than once: the second time written_ is empty and lock_ is -1, so the
// destructor can follow an earlier call.
void SetIntent::Remove()
{
    // The first copy first: without it, the others say nothing.
    for (auto copy = written_.rbegin(); copy != written_.rend(); ++copy) {
        ::unlink(copy->c_str());
        TemporaryGone(*copy);
    }
    written_.clear();
    // Also covers copies that Write never reached; a name already given up is ignored.
    for (const std::string& copy : copies_)
        TemporaryGone(copy);
    if (lock_ >= 0)
        ::close(std::exchange(lock_, -1));
}

bool IsSetIntentName(const std::string& name)
{
    return name.size() > Suffix.size() && name.ends_with(Suffix);
}

// Path may be any copy of the record. True means that nothing here needs this record any more; on
// false the sweep keeps all hidden names of that run, since they may hold the only old or new
// contents.
bool SettleSetIntent(const std::string& path, std::vector<std::string>& said)
{
    std::optional<Record> record;
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // A copy already gone counts as settled, as settling through another copy unlinks them
        // all.
        if (fd < 0)
            return errno == ENOENT;
        // Only a record of our own is followed: in a folder others may write,
        // one of theirs could name any of our files.
        struct stat own {};
        if (::fstat(fd, &own) != 0 || own.st_uid != ::geteuid()) {
            ::close(fd);
            return false;
        }
        const std::optional<std::string> text = ReadWhole(fd);
        ::close(fd);
        if (text)
            record = Decode(*text);
    }
    if (!record) {
        said.push_back("Cannot settle the set of files that a stopped run left in " + FolderOf(path) + ": " + path +
                       " is not whole");
        return false;
    }
    const std::string& first = record->copies.front();
    // The first copy decides, whichever one was read, because it is the only one Write locks. A
    // lock still held means that the set's run is alive, and its files are left alone.
    const int fd = ::open(first.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 && errno != ENOENT)
        return false;
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Gone, or taken away while we waited: the set never began its renames, or
    // has been settled.
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        if (fd >= 0)
            ::close(fd);
        if (path != first)
            ::unlink(path.c_str());
        return true;
    }

    // Forward only where every new file is in place or still waits to be. A
    // file written over in place holds its new contents already, synced.
    bool forward = true;
    // With two files, one already in place and the other still under its Fresh name, the set goes
    // forward. If the second is under neither name, it cannot be completed, and the first has to
    // go back as well.
    for (const SetIntentEntry& e : record->entries)
        if (!e.InPlace && LinkId(e.Target) != e.FreshId && LinkId(e.Fresh) != e.FreshId)
            forward = false;
    std::set<std::string> folders;
    for (const SetIntentEntry& e : record->entries) {
        if (e.InPlace)
            continue;
        folders.insert(FolderOf(e.Target));
        const std::optional<FileId> now = LinkId(e.Target);
        if (forward) {
            // Only over what the set replaced: a file made there since stays.
            if (now != e.FreshId && (!now || (!e.Old.empty() && now == e.OldId)))
                (void)std::rename(e.Fresh.c_str(), e.Target.c_str());
        } else if (!e.Old.empty()) {
            // The old file returns only over nothing, the set's own new file or itself, so a file
            // someone else has put there since is kept.
            if (LinkId(e.Old) == e.OldId && (!now || now == e.FreshId || now == e.OldId))
                (void)std::rename(e.Old.c_str(), e.Target.c_str());
        } else if (now == e.FreshId) {
            ::unlink(e.Target.c_str());
        }
    }
    // The renames reach the disk before the record goes; otherwise a power cut could leave a
    // half-done set with nothing to settle it by.
    for (const std::string& folder : folders)
        SyncFolder(folder);
    for (const std::string& copy : record->copies)
        ::unlink(copy.c_str());
    ::close(fd);
    // What remains of the old and new files is no longer needed; the old
    // contents of a file written in place are put back by their kept copy.
    for (const SetIntentEntry& e : record->entries) {
        if (e.InPlace) {
            if (forward)
                ::unlink(e.Old.c_str());
            continue;
        }
        // When Old and Target are links to one file, rename does nothing and leaves both names, so
        // the spare one is removed here. The identity checks spare a file that has since taken
        // either name.
        if (!e.Old.empty() && LinkId(e.Old) == e.OldId)
            ::unlink(e.Old.c_str());
        if (LinkId(e.Fresh) == e.FreshId)
            ::unlink(e.Fresh.c_str());
    }
    const std::string& one = record->entries.empty() ? first : record->entries.front().Target;
    said.push_back((forward ? "Finished the set of " : "Put back the old ") + Files(record->entries.size()) +
                   (forward ? " that a stopped run had begun to put in place, " : " of a set that a stopped run left unfinished, ") +
                   "among them " + one);
    return true;
}

} // namespace mozek
