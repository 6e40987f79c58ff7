#include "platform/FileIO.h"

#include "platform/KeptCopy.h"
#include "platform/RunFiles.h"
#include "platform/SetIntent.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mozek {
namespace {

constexpr int TemporaryAttempts = 16;
constexpr int MaxLinkHops = 40;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Keeps the descriptor open: someone else owns it now.
    void release() { fd_ = -1; }
    // Closes now; false when closing reports an error (a write that failed late).
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a file of this mode, no regular file, is neither read nor written.
int NotRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return EISDIR;
    if (S_ISFIFO(mode))
        return Error::NotRegularFifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Error::NotRegularDevice;
    return Error::NotRegularFile;
}

// The file that writing to path replaces, with its symbolic links followed.
struct Destination {
    std::string path, folder;
    bool exists = false;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// The path that writing to path puts the file at: its symbolic links
// followed, also one that points to a file yet to be made. None for a loop.
std::optional<std::string> FollowLinks(const std::string& path)
{
    std::string followed = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(followed.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return followed;
        std::error_code ec;
        const std::string link = std::filesystem::read_symlink(followed, ec).string();
        if (ec || link.empty() || hops == MaxLinkHops)
            return std::nullopt;
        followed = link.front() == '/' ? link : FolderOf(followed) + "/" + link;
    }
}

Destination Resolve(const std::string& path)
{
    Destination t;
    const std::optional<std::string> followed = FollowLinks(path);
    if (!followed)
        throw Error::CannotCreate(path, ELOOP);
    // Absolute, so that a set's record names its files for a run started anywhere.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(*followed, ec);
    t.path = ec ? *followed : absolute.string();
    struct stat st {};
    if (::lstat(t.path.c_str(), &st) == 0) {
        // Only a regular file is replaced, never a folder, a device or a FIFO.
        if (!S_ISREG(st.st_mode))
            throw Error::CannotCreate(path, NotRegular(st.st_mode));
        t.exists = true;
        t.mode = st.st_mode & 07777;
        t.owner = st.st_uid;
        t.group = st.st_gid;
        // A file we may not write is not ours to replace, though its folder
        // would let us put another in its place.
        if (::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0)
            throw Error::CannotCreate(path, errno);
    }
    t.folder = FolderOf(t.path);
    return t;
}

// A file that cannot be made because its folder takes no new files.
Error FolderNotWritable(const std::string& path, const std::string& folder, int error)
{
    return Error("Cannot create file " + path,
                 "the folder " + folder + " is not writable" + (error == EROFS ? " (" + Error::Why(error) + ")" : ""));
}

// Errors that say the folder takes no new files.
bool FolderRefuses(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

void SyncFolder(const std::string& folder)
{
    // Not every file system can sync a folder; the rename has happened either way.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

// Opens an existing regular file for writing over it, and for reading what it
// holds first; never blocks, whatever has taken its place since it was looked at.
int OpenInPlace(const std::string& target)
{
    const int fd = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool PutAt(int fd, std::span<const uint8_t> bytes, uint64_t offset)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

std::string ProcPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Writeback of a file written progressively starts every so many bytes, so
// that little is left for the sync at the end.
constexpr uint64_t WritebackStep = uint64_t(4) << 20;

// Files made durable and kept open, unnamed, until their Commit.
std::atomic<size_t> KeptOpen{0};

} // namespace

void MemorySink::WriteAt(uint64_t offset, std::span<const uint8_t> bytes)
{
    if (offset + bytes.size() > Bytes.size())
        Bytes.resize(size_t(offset + bytes.size()));
    std::copy(bytes.begin(), bytes.end(), Bytes.begin() + ptrdiff_t(offset));
}

std::optional<FileId> IdOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

InputFile::InputFile(const std::string& path, uint64_t maxBytes, const Error& tooLarge)
{
    // Opened without blocking, so that a FIFO or a device is refused below
    // instead of holding us up.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw Error::CannotOpen(path, errno);
    Fd file(fd_);
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throw Error::CannotOpen(path, errno);
    if (!S_ISREG(st.st_mode))
        throw Error::CannotOpen(path, NotRegular(st.st_mode));
    if (uint64_t(st.st_size) > maxBytes)
        throw tooLarge;
    size_ = uint64_t(st.st_size);
    id_ = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    file.release();
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), id_(other.id_)
{
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

size_t InputFile::ReadHead(std::span<uint8_t> head) const
{
    const size_t count = size_t(std::min<uint64_t>(size_, head.size()));
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, head.data() + done, count - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error::ReadError();
        done += size_t(n);
    }
    return count;
}

void InputFile::ReadAll(std::vector<uint8_t>& bytes) const
{
    bytes.resize(size_t(size_));
    ReadHead(bytes);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t maxBytes, const Error& tooLarge)
{
    std::vector<uint8_t> bytes;
    InputFile(path, maxBytes, tooLarge).ReadAll(bytes);
    return bytes;
}

void WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes)
{
    FileReplacement file(path);
    file.Write(bytes);
    file.Commit();
}

FileReplacement::FileReplacement(const std::string& path) : path_(path)
{
    const Destination t = Resolve(path);
    target_ = t.path;
    folder_ = t.folder;
    RemoveStaleTemporaries(folder_);
    // The file has no name while it is written where the file system allows it,
    // so that a process killed part-way leaves nothing; it gets its hidden name
    // only when complete. That name is given through /proc.
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    int error = errno;
    bool refused = fd_ < 0 && FolderRefuses(error);
    if (fd_ >= 0 && ::access(ProcPath(fd_).c_str(), F_OK) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    unnamed_ = fd_ >= 0;
    for (int attempt = 0; !refused && fd_ < 0 && attempt < TemporaryAttempts; ++attempt) {
        temporary_ = NewTemporaryName(folder_);
        if (!temporary_.empty())
            fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            error = errno;
            TemporaryGone(std::exchange(temporary_, {}));
            refused = FolderRefuses(error);
            if (error != EEXIST)
                break;
        }
    }
    if (fd_ < 0) {
        if (!refused)
            throw Error::CannotCreate(path, error);
        // The folder, not the file, is what stops a file that does not exist yet.
        if (!t.exists)
            throw FolderNotWritable(path, folder_, error);
        // The only way such a file can be saved at all: over itself, its old
        // contents kept aside until the new ones are safe.
        fd_ = OpenInPlace(t.path);
        if (fd_ < 0)
            throw Error::CannotCreate(path, errno);
        Fd file(fd_);
        kept_ = std::make_unique<KeptCopy>(fd_, target_, path_);
        file.release();
        writeInPlace_ = true;
        undo_ = UndoOnStop([this] { if (kept_->Restore(fd_)) kept_->Drop(); });
        return;
    }
    if (t.exists) {
        // The new file keeps the old one's owner and group where we may give
        // them (root replacing a user's sheet), then its mode, which a change
        // of owner may have cut.
        (void)::fchown(fd_, t.owner, t.group);
        (void)::fchmod(fd_, t.mode);
    }
}

FileReplacement::FileReplacement(const std::string& path, std::span<const uint8_t> bytes) : FileReplacement(path)
{
    Write(bytes);
    Prepare();
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)), folder_(std::move(other.folder_)),
      temporary_(std::move(other.temporary_)), old_(std::move(other.old_)), fd_(std::exchange(other.fd_, -1)),
      unnamed_(other.unnamed_), end_(other.end_), dirtyFrom_(other.dirtyFrom_), dirtyTo_(other.dirtyTo_),
      dirtyBytes_(other.dirtyBytes_), kept_(std::move(other.kept_)), writeInPlace_(other.writeInPlace_),
      prepared_(other.prepared_), keptOpen_(std::exchange(other.keptOpen_, false)), done_(other.done_),
      placed_(other.placed_)
{
    other.done_ = true;
    other.temporary_.clear();
    other.old_.clear();
    // The undo on a stop refers to this object now.
    if (const uint64_t undo = std::exchange(other.undo_, 0)) {
        const std::lock_guard lock(RunFilesMutex());
        Forget(undo);
        undo_ = writeInPlace_ ? UndoOnStop([this] { if (kept_->Restore(fd_)) kept_->Drop(); })
                              : UndoOnStop([this] { UndoPlace(); });
    }
}

FileReplacement::~FileReplacement()
{
    const std::lock_guard lock(RunFilesMutex());
    if (placed_ != Placed::No && !done_)
        PutBack();
    if (writeInPlace_ && !done_ && kept_ && kept_->Restore(fd_))
        kept_->Drop();
    Forget(undo_);
    Release();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        TemporaryGone(temporary_);
    }
    // Put aside for a set that did not get as far as replacing it.
    if (!old_.empty()) {
        ::unlink(old_.c_str());
        TemporaryGone(old_);
    }
}

void FileReplacement::Write(std::span<const uint8_t> bytes)
{
    WriteAt(end_, bytes);
}

void FileReplacement::WriteAt(uint64_t offset, std::span<const uint8_t> bytes)
{
    if (writeInPlace_) {
        WriteInPlace(offset, bytes);
        return;
    }
    end_ = std::max(end_, offset + bytes.size());
    if (!PutAt(fd_, bytes, offset))
        throw Error::WriteError(path_, errno);
    Written(offset, bytes.size());
}

// Over the old file, whose contents wait in the state folder: what lies between
// the end so far and offset is zeroed, since it may hold old bytes.
void FileReplacement::WriteInPlace(uint64_t offset, std::span<const uint8_t> bytes)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        offset + bytes.size() > limit.rlim_cur)
        throw Error::CannotCreate(path_, EFBIG);
    const std::lock_guard lock(RunFilesMutex());
    static const std::vector<uint8_t> zeros(64 << 10);
    for (uint64_t at = end_; at < offset;) {
        const size_t n = size_t(std::min<uint64_t>(offset - at, zeros.size()));
        if (!PutAt(fd_, std::span(zeros).first(n), at))
            throw Error::WriteError(path_, errno);
        at += n;
    }
    if (!PutAt(fd_, bytes, offset))
        throw Error::WriteError(path_, errno);
    end_ = std::max(end_, offset + bytes.size());
}

// Starts writing back what has piled up, so that little is left for the sync
// at the end and the disk works while the rest is being made.
void FileReplacement::Written(uint64_t offset, size_t count)
{
    dirtyFrom_ = std::min(dirtyFrom_, offset);
    dirtyTo_ = std::max(dirtyTo_, offset + count);
    dirtyBytes_ += count;
    if (dirtyBytes_ < WritebackStep)
        return;
    (void)::sync_file_range(fd_, off_t(dirtyFrom_), off_t(dirtyTo_ - dirtyFrom_), SYNC_FILE_RANGE_WRITE);
    dirtyFrom_ = UINT64_MAX;
    dirtyTo_ = dirtyBytes_ = 0;
}

void FileReplacement::Restart()
{
    end_ = 0;
    if (writeInPlace_)
        return;
    if (::ftruncate(fd_, 0) != 0)
        throw Error::WriteError(path_, errno);
    dirtyTo_ = dirtyBytes_ = 0;
    dirtyFrom_ = UINT64_MAX;
}

// The contents on disk, ready to take the file's place. An unnamed file stays
// so, open, while there is room for open files, so that a process killed
// before Commit leaves nothing; past that room it gets its hidden name now.
void FileReplacement::Prepare()
{
    if (writeInPlace_ || prepared_)
        return;
    if (::fsync(fd_) != 0)
        throw Error::WriteError(path_, errno);
    prepared_ = true;
    if (unnamed_ && KeptOpen.fetch_add(1) < OpenFileRoom() / 2) {
        keptOpen_ = true;
        return;
    }
    if (unnamed_) {
        --KeptOpen;
        Name();
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0)
        throw Error::WriteError(path_, errno);
}

// Gives the unnamed file its hidden name beside the target.
void FileReplacement::Name()
{
    const std::string self = ProcPath(fd_);
    int error = EEXIST;
    for (int attempt = 0; attempt < TemporaryAttempts && temporary_.empty() && error == EEXIST; ++attempt) {
        const std::string name = NewTemporaryName(folder_);
        if (!name.empty() && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = name;
            break;
        }
        error = errno;
        TemporaryGone(name);
    }
    if (temporary_.empty())
        throw Error::CannotCreate(path_, error);
    unnamed_ = false;
}

void FileReplacement::Commit()
{
    if (writeInPlace_) {
        Place();
        done_ = true;
        Settle();
        return;
    }
    Prepare();
    const std::lock_guard lock(RunFilesMutex());
    done_ = true;
    if (unnamed_) {
        // Where nothing stands yet, the file is linked in under its own name,
        // never having had another.
        if (::linkat(AT_FDCWD, ProcPath(fd_).c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            Release();
            SyncFolder(folder_);
            return;
        }
        if (errno != EEXIST)
            throw Error::CannotCreate(path_, errno);
        Name();
        Release();
    }
    const std::string temporary = std::exchange(temporary_, {});
    const bool renamed = std::rename(temporary.c_str(), target_.c_str()) == 0;
    const int error = errno;
    if (!renamed)
        ::unlink(temporary.c_str());
    TemporaryGone(temporary);
    if (!renamed)
        throw Error::CannotCreate(path_, error);
    SyncFolder(folder_);
}

// Puts the new contents under the target's name as one of a set: the old file,
// where there is one, stays under a hidden name until Settle, so that UndoPlace
// can put it back.
void FileReplacement::Place()
{
    if (writeInPlace_) {
        const std::lock_guard lock(RunFilesMutex());
        if (::ftruncate(fd_, off_t(end_)) != 0 || ::fsync(fd_) != 0)
            throw Error::WriteError(path_, errno);
        placed_ = Placed::InPlace;
        return;
    }
    Prepare();
    const std::lock_guard lock(RunFilesMutex());
    if (unnamed_) {
        if (::linkat(AT_FDCWD, ProcPath(fd_).c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            Release();
            placed_ = Placed::Created;
            Forget(undo_);
            undo_ = UndoOnStop([this] { UndoPlace(); });
            return;
        }
        if (errno != EEXIST)
            throw Error::CannotCreate(path_, errno);
        Name();
        Release();
    }
    KeepOld();
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        if (!old_.empty()) {
            ::unlink(old_.c_str());
            TemporaryGone(std::exchange(old_, {}));
        }
        throw Error::CannotCreate(path_, error);
    }
    TemporaryGone(std::exchange(temporary_, {}));
    placed_ = old_.empty() ? Placed::Created : Placed::Replaced;
    Forget(undo_);
    undo_ = UndoOnStop([this] { UndoPlace(); });
}

// The target's old file, where there is one, linked under a hidden name until
// the set is in place; the caller holds the run files' lock.
void FileReplacement::KeepOld()
{
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0) {
        old_ = NewTemporaryName(folder_);
        if (old_.empty() || ::link(target_.c_str(), old_.c_str()) != 0) {
            const int error = errno;
            TemporaryGone(std::exchange(old_, {}));
            throw Error::CannotCreate(path_, error);
        }
    }
}

// Everything of a set's file short of taking the target's name, for its set's
// record: the new contents durable under a hidden name, the old file linked
// under another.
void FileReplacement::Stage()
{
    if (writeInPlace_) {
        Place();
        return;
    }
    Prepare();
    const std::lock_guard lock(RunFilesMutex());
    if (unnamed_) {
        Name();
        Release();
    }
    KeepOld();
}

// The staged file takes the target's name.
void FileReplacement::Swap()
{
    if (writeInPlace_)
        return;
    const std::lock_guard lock(RunFilesMutex());
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw Error::CannotCreate(path_, errno);
    TemporaryGone(std::exchange(temporary_, {}));
    placed_ = old_.empty() ? Placed::Created : Placed::Replaced;
    Forget(undo_);
    undo_ = UndoOnStop([this] { UndoPlace(); });
}

SetIntentEntry FileReplacement::Entry() const
{
    SetIntentEntry e;
    e.Target = target_;
    e.InPlace = writeInPlace_;
    if (writeInPlace_) {
        e.Old = kept_->Path();
    } else {
        e.Fresh = temporary_;
        e.Old = old_;
        e.FreshId = IdOf(temporary_).value_or(FileId{});
        if (!old_.empty())
            e.OldId = IdOf(old_).value_or(FileId{});
    }
    return e;
}

// The old file back under its name, or the name this run made removed.
void FileReplacement::PutBack()
{
    const Placed placed = placed_;
    UndoPlace();
    if (placed == Placed::Replaced)
        TemporaryGone(std::exchange(old_, {}));
}

// What PutBack does on disk; also what a stop does, so it touches nothing but
// the files.
void FileReplacement::UndoPlace()
{
    switch (placed_) {
    case Placed::No:
        return;
    case Placed::Created:
        ::unlink(target_.c_str());
        break;
    case Placed::Replaced:
        ::rename(old_.c_str(), target_.c_str());
        break;
    case Placed::InPlace:
        if (kept_->Restore(fd_))
            kept_->Drop();
        break;
    }
    placed_ = Placed::No;
}

// The new contents stay: what kept the old ones is let go.
void FileReplacement::Settle()
{
    const std::lock_guard lock(RunFilesMutex());
    Forget(std::exchange(undo_, 0));
    if (placed_ == Placed::InPlace) {
        kept_->Drop();
    } else if (placed_ == Placed::Replaced) {
        ::unlink(old_.c_str());
        TemporaryGone(std::exchange(old_, {}));
    }
    placed_ = Placed::No;
    done_ = true;
    Release();
    SyncFolder(folder_);
}

// Closes a file kept open after it was made durable.
void FileReplacement::Release()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (std::exchange(keptOpen_, false))
        --KeptOpen;
}

bool SameFile(const std::string& a, const std::string& b)
{
    const std::optional<FileId> ia = IdOf(a);
    return ia && ia == IdOf(b);
}

bool SameDestination(const std::string& a, const std::string& b)
{
    return SameFile(a, b) || DestinationOf(a) == DestinationOf(b);
}

std::string DestinationOf(const std::string& path)
{
    // The folder, with its links resolved as far as it exists, and the name.
    std::error_code ec;
    const std::filesystem::path followed = std::filesystem::absolute(FollowLinks(path).value_or(path), ec);
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(followed, ec);
    return (ec ? followed.lexically_normal() : resolved).string();
}

size_t OpenFileRoom()
{
    constexpr rlim_t Margin = 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1024;
    return limit.rlim_cur > Margin ? size_t(limit.rlim_cur - Margin) : 0;
}

size_t LongestFileName(const std::string& folder)
{
    const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? size_t(n) : 255;
}

} // namespace mozek
