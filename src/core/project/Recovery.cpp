/*
 * Keeps the state of project windows on disk as pairs of files, a .mzk copy and a .info record
 * under one id, and finds the pairs whose instance has ended. TakeRecoverySnapshot captures a
 * window, Write stores it, List reads records and copy heads back, and Adopt or Remove settles
 * what becomes of a pair. The number at the front of an id leads to a .lock file, and the flock
 * held on that file decides whether the owner still runs. So Prepare has to make the folder before
 * Lock opens a file in it, and ids have to use the number Lock settled on.
 */
#include "project/Recovery.h"

#include "Error.h"
#include "platform/FileIO.h"
#include "project/Project.h"
#include "project/XBitmap.h"
#include "sheet/SheetLayout.h"
#include "sheet/SheetWriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mozek {

namespace {
// Decoding compares the first line with this text exactly, so changing it makes the records
// already on disk invalid.
constexpr std::string_view RecordHeader = "Mozek recovery record 1";
constexpr std::string_view CopyExt = ".mzk", RecordExt = ".info", LockExt = ".lock";
constexpr uint64_t MaxRecordBytes = 64 * 1024;

Error InvalidRecord()
{
    return Error("Recovery record is not valid");
}

// Values keep every byte: line breaks and backslashes are escaped.
std::string Escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        // Without this case a name holding a backslash followed by the letter n would come back
        // from Unescape with a line break in it.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Unescape(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash at the very end has none,
        // which Escape cannot produce.
        if (++i == text.size())
            throw InvalidRecord();
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: throw InvalidRecord();
        }
    }
    return out;
}

template <class Int>
std::optional<Int> ParseNumber(std::string_view text)
{
    Int v{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text has to be the number: "12x" stops at the x and fails, as do an empty text, a
    // leading space and a value too large for Int.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

bool EndsWith(std::string_view s, std::string_view end)
{
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// "<pid>-<n>": the process and its window; nothing else is a copy of ours.
std::optional<long> PidOfId(std::string_view id)
{
    // Splits at the first dash: "4711-2" gives process 4711, while "4711-2-3" fails because "2-3"
    // is not a number and "-5-1" fails because nothing stands before its first dash.
    const size_t dash = id.find('-');
    if (dash == std::string_view::npos || !ParseNumber<uint64_t>(id.substr(dash + 1)))
        return std::nullopt;
    const auto pid = ParseNumber<long>(id.substr(0, dash));
    return pid && *pid > 0 ? pid : std::nullopt;
}

// A regular file of ours that nobody else may write; links are not followed.
bool OwnFile(const std::string& path, bool& exists)
{
    struct stat st {};
    // Set even when the file is then refused, so that List can tell a missing file, which is a
    // problem to show, from one it must pass over.
    exists = ::lstat(path.c_str(), &st) == 0;
    return exists && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string ReadText(const std::string& path, uint64_t maxBytes)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path, maxBytes, InvalidRecord());
    return std::string(bytes.begin(), bytes.end());
}

void RemoveFile(const std::string& path)
{
    // A file already gone counts as deleted, so Remove also works on a pair that has lost one
    // half.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw Error("Cannot delete file " + path);
}

void WriteOwnFile(const std::string& path, std::span<const uint8_t> bytes)
{
    WriteFileAtomic(path, bytes);
    ::chmod(path.c_str(), 0600);
}
} // namespace

std::string EncodeRecoveryRecord(const RecoveryRecord& record)
{
    std::string text(RecordHeader);
    // The line break after Time matters: DecodeRecoveryRecord takes a last line without one for a
    // record that was cut off.
    text += "\nName=" + Escape(record.Name) + "\nPath=" + Escape(record.Path) +
            "\nTime=" + std::to_string(record.Time) + "\n";
    return text;
}

RecoveryRecord DecodeRecoveryRecord(std::string_view text)
{
    std::map<std::string, std::string, std::less<>> values;
    bool first = true;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos)
            throw InvalidRecord(); // cut short
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (first) {
            if (line != RecordHeader)
                throw InvalidRecord();
            first = false;
            continue;
        }
        // The first equals sign ends the key, so a value may hold more of them: "Path=/a=b" gives
        // the value "/a=b". Unknown keys are stored and ignored, and a repeated key keeps its last
        // value.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            throw InvalidRecord();
        values[std::string(line.substr(0, eq))] = Unescape(line.substr(eq + 1));
    }
    const auto name = values.find("Name"), path = values.find("Path"), time = values.find("Time");
    // An empty text never enters the loop and is caught here by first still being true.
    if (first || name == values.end() || path == values.end() || time == values.end())
        throw InvalidRecord();
    const auto seconds = ParseNumber<int64_t>(time->second);
    if (!seconds)
        throw InvalidRecord();
    return {name->second, path->second, *seconds};
}

RecoverySnapshot TakeRecoverySnapshot(const ProjectDoc& doc, int64_t time)
{
    RecoverySnapshot s;
    // The path counts only while HasFile is set; otherwise the record gets an empty one, whatever
    // FilePath holds.
    s.Record = {doc.ProjectName, doc.HasFile ? doc.FilePath : std::string(), time};
    s.Data = doc.FileData();
    // Keeps the loop inside Frames when the two counts differ: a FrameCount of 10 with 8 frames
    // gives 8, and -1 gives 0.
    const size_t shown = size_t(std::clamp<int64_t>(doc.FrameCount, 0, int64_t(doc.Frames.size())));
    // As a save writes them: the names and rows of the frames as they are now.
    s.Data.FrameNames.clear();
    s.Frames.reserve(shown);
    for (size_t i = 0; i < shown; ++i) {
        const TXBitmap* frame = doc.Frames[i];
        // Only the Bitmap part of the frame goes into the vector, so its name is added to
        // Data.FrameNames in the same step to keep both lists in the same order.
        s.Frames.push_back(*frame);
        s.Data.FrameNames.push_back(frame->Name);
    }
    s.Data.NoOfRows = RowsFor(doc.FrameCount, doc.NoInRow);
    return s;
}

bool RecoveryFolder::Prepare() const
{
    // The state folder above may be missing too.
    for (size_t slash = path_.find('/', 1); slash != std::string::npos; slash = path_.find('/', slash + 1))
        ::mkdir(path_.substr(0, slash).c_str(), 0700);
    ::mkdir(path_.c_str(), 0700);
    // The results of mkdir are not looked at, since it also fails for a folder that already
    // exists; what now stands at the path decides.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // A folder of ours that was open to group or others is closed here, and counts as prepared
    // only if that works.
    return (st.st_mode & 077) == 0 || ::chmod(path_.c_str(), 0700) == 0;
}

bool RecoveryFolder::Safe() const
{
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

std::string RecoveryFolder::WhyNotSafe() const
{
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0)
        return "cannot be made";
    // Tested before the folder check, because lstat describes the link itself and a link would
    // otherwise be reported as "is not a folder".
    if (S_ISLNK(st.st_mode))
        return "is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    if (st.st_uid != ::getuid())
        return "belongs to another user";
    if ((st.st_mode & 077) != 0)
        return "is open to other users";
    return {};
}

std::string RecoveryFolder::CopyId(long pid, uint64_t n)
{
    // PidOfId has to be able to split this form again; List finds copies by it.
    return std::to_string(pid) + "-" + std::to_string(n);
}

std::string RecoveryFolder::CopyPath(const std::string& id) const
{
    return path_ + "/" + id + std::string(CopyExt);
}

std::string RecoveryFolder::RecordPath(const std::string& id) const
{
    return path_ + "/" + id + std::string(RecordExt);
}

// Taking the descriptor and leaving -1 behind makes the destructor of other do nothing; otherwise
// it would delete the lock file now held here.
RecoveryLock::RecoveryLock(RecoveryLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), number_(other.number_), path_(std::move(other.path_))
{
}

RecoveryLock& RecoveryLock::operator=(RecoveryLock&& other) noexcept
{
    // Assigning a lock to itself must not reach Release, which would give up the hold. For another
    // source, the lock held here so far is let go and its file deleted first.
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        number_ = other.number_;
        path_ = std::move(other.path_);
    }
    return *this;
}

void RecoveryLock::Release() noexcept
{
    if (fd_ < 0)
        return;
    // Removed while still held, so that nobody takes the file for a dead instance's.
    ::unlink(path_.c_str());
    ::close(std::exchange(fd_, -1));
}

namespace {
// An exclusive hold on the lock file at path, when nobody else has one and
// the file is still the one named so; -1 otherwise.
int HoldLockFile(const std::string& path, bool create)
{
    // O_NONBLOCK keeps the open from waiting on a pipe put under this name, and O_CLOEXEC keeps a
    // started program from inheriting the descriptor, which would hold the lock after this
    // instance ended.
    const int fd = ::open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat held {}, named {};
    // Between open and flock the former holder may delete the file. The lock would then sit on a
    // file without a name while another instance makes and locks a new one, so device and inode of
    // the descriptor and of the path have to agree.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino && S_ISREG(held.st_mode) &&
        held.st_uid == ::getuid())
        return fd;
    ::close(fd);
    return -1;
}

// Numbers far above any process id, for when ours is taken.
long SpareNumber(std::random_device& random)
{
    // Gives 2^32 up to 2^32 + 2^40 - 1, beyond what a 32-bit process id can reach.
    return long((uint64_t(random()) << 16 ^ random()) % (uint64_t(1) << 40) + (uint64_t(1) << 32));
}
} // namespace

std::string RecoveryFolder::LockPath(long pid) const
{
    // The name has no dash, so PidOfId does not take a lock file for a copy.
    return path_ + "/" + std::to_string(pid) + std::string(LockExt);
}

RecoveryLock RecoveryFolder::Lock(long pid) const
{
    // Copies that carry a number are a former instance's: a new one of that
    // number would write over them.
    std::set<long> carried;
    // Whatever the extension, a name such as "4711-2.mzk" marks 4711 as carried, so a lone record
    // reserves its number as well.
    if (DIR* dir = ::opendir(path_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (const size_t dot = name.rfind('.'); dot != std::string_view::npos)
                if (const auto number = PidOfId(name.substr(0, dot)))
                    carried.insert(*number);
        }
        ::closedir(dir);
    }
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The first attempt uses the process id, the other fifteen random numbers; a pid of zero
        // or less goes straight to a random one.
        const long number = attempt == 0 && pid > 0 ? pid : SpareNumber(random);
        if (carried.contains(number))
            continue;
        // A lock file left by an ended instance is no obstacle: nobody holds its flock, so it is
        // taken over as it is.
        const int fd = HoldLockFile(LockPath(number), true);
        if (fd < 0)
            continue;
        const std::string text = std::to_string(number) + "\n";
        ::fchmod(fd, 0600);
        // Emptied first because a file taken over may hold older, longer text. InstanceAlive goes
        // by the name and the flock and does not read this text.
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size())) {
            ::unlink(LockPath(number).c_str());
            ::close(fd);
            break;
        }
        RecoveryLock lock;
        lock.fd_ = fd;
        lock.number_ = number;
        lock.path_ = LockPath(number);
        return lock;
    }
    throw Error::CannotCreate(LockPath(pid));
}

bool RecoveryFolder::InstanceAlive(long pid) const
{
    if (pid <= 0)
        return false;
    const std::string lock = LockPath(pid);
    bool exists = false;
    if (!OwnFile(lock, exists))
        return false;
    const int fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // An exclusive hold elsewhere makes this fail with EWOULDBLOCK. The request is shared so that
    // two instances asking at once do not take each other for the owner. A flock belongs to the
    // opened file, so the caller's own lock shows up as held too, and List leaves out its copies.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

std::vector<RecoveryCopy> RecoveryFolder::List() const
{
    std::vector<RecoveryCopy> copies;
    if (!Safe())
        return copies;
    // Both files of a pair give the same id, and the set keeps it once; one file alone is enough
    // to be listed.
    std::set<std::string> ids;
    if (DIR* dir = ::opendir(path_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            for (std::string_view ext : {CopyExt, RecordExt})
                if (EndsWith(name, ext) && PidOfId(name.substr(0, name.size() - ext.size())))
                    ids.emplace(name.substr(0, name.size() - ext.size()));
        }
        ::closedir(dir);
    }
    std::map<long, bool> alive;
    for (const std::string& id : ids) {
        const long pid = *PidOfId(id);
        // Asked once per instance, since several windows of one instance share its number.
        if (!alive.contains(pid))
            alive[pid] = InstanceAlive(pid);
        if (alive[pid])
            continue;
        bool copyExists = false, recordExists = false;
        const bool copyOk = OwnFile(CopyPath(id), copyExists), recordOk = OwnFile(RecordPath(id), recordExists);
        if ((copyExists && !copyOk) || (recordExists && !recordOk))
            continue;
        RecoveryCopy copy;
        copy.Id = id;
        // Stands in when the record cannot be read; Time then stays 0, which sorts the copy ahead
        // of those with later times.
        copy.Record.Name = id;
        try {
            // Thrown to the handlers below, which turn it into Problem. The record is decoded
            // before the copy is looked for, so an entry whose copy is missing still shows its
            // name and time.
            if (!recordExists)
                throw Error("The recovery record is missing");
            copy.Record = DecodeRecoveryRecord(ReadText(RecordPath(id), MaxRecordBytes));
            if (!copyExists)
                throw Error("The recovery copy is missing");
            // The head only: a copy may hold a sheet of hundreds of megabytes.
            const InputFile in(CopyPath(id), MaxProjectFileBytes, Error(std::string(InvalidProjectMessage)));
            std::vector<uint8_t> head(size_t(std::min<uint64_t>(ProjectHeadBytes, in.Size())));
            head.resize(in.ReadHead(head));
            // The result is not used: what counts is whether decoding throws.
            DecodeProjectHead(head, in.Size());
        } catch (const std::bad_alloc&) {
            copy.Problem = "Out of memory";
        } catch (const std::exception& e) {
            copy.Problem = e.what();
        }
        copies.push_back(std::move(copy));
    }
    // Equal times keep the order of the set, which compares ids as text: "10-1" comes before
    // "9-1".
    std::stable_sort(copies.begin(), copies.end(),
                     [](const RecoveryCopy& a, const RecoveryCopy& b) { return a.Record.Time < b.Record.Time; });
    return copies;
}

void RecoveryFolder::Write(const std::string& id, const RecoverySnapshot& snapshot) const
{
    // Pointers into the snapshot, which therefore has to stay unchanged until the file is written.
    std::vector<const Bitmap*> frames;
    frames.reserve(snapshot.Frames.size());
    for (const Bitmap& frame : snapshot.Frames)
        frames.push_back(&frame);
    BitmapFrames source(std::move(frames));
    FileReplacement out(CopyPath(id));
    WriteProjectFile(out, snapshot.Data, source);
    // The record first: a copy is never without one, whenever the process dies.
    const std::string record = EncodeRecoveryRecord(snapshot.Record);
    WriteOwnFile(RecordPath(id), std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
    // If the process ends just before this, the new record stands beside the old copy, or alone,
    // and List then reports the copy as missing.
    out.Commit();
    ::chmod(CopyPath(id).c_str(), 0600);
}

void RecoveryFolder::Remove(const std::string& id) const
{
    // The copy goes first: if it cannot be deleted, the exception leaves the record in place and
    // the pair whole.
    RemoveFile(CopyPath(id));
    RemoveFile(RecordPath(id));
}

void RecoveryFolder::Adopt(const std::string& from, const std::string& to) const
{
    // rename replaces a copy that already has the id to. Under an id with this instance's number,
    // the copy is passed over by List for as long as the instance's lock is held.
    if (::rename(CopyPath(from).c_str(), CopyPath(to).c_str()) != 0)
        throw Error("Cannot rename file " + CopyPath(from));
    ::rename(RecordPath(from).c_str(), RecordPath(to).c_str());
}

void RecoveryFolder::RemoveStaleLocks() const
{
    if (!Safe())
        return;
    std::set<long> locks, withCopies;
    if (DIR* dir = ::opendir(path_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (EndsWith(name, LockExt)) {
                if (const auto pid = ParseNumber<long>(name.substr(0, name.size() - LockExt.size())))
                    locks.insert(*pid);
            } else if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
                if (const auto pid = PidOfId(name.substr(0, dot)))
                    withCopies.insert(*pid);
            }
        }
        ::closedir(dir);
    }
    for (long pid : locks) {
        if (withCopies.contains(pid))
            continue;
        // Held while it goes, so that an instance starting now cannot have
        // taken it in between.
        const int fd = HoldLockFile(LockPath(pid), false);
        if (fd < 0)
            continue;
        ::unlink(LockPath(pid).c_str());
        ::close(fd);
    }
}

} // namespace mozek
