#include "platform/FileIO.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mozek {
namespace {

// Hidden temporary files are named ".~mz<process id>-<6 hex digits>": short and
// apart from the target's name, so that a name near the file system's limit can
// still be written, and telling which process made them, so that those of a
// process that died can be removed.
constexpr std::string_view TemporaryPrefix = ".~mz";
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

Error CannotCreateBecause(const std::string& path, int error)
{
    return Error(Error::CannotCreate(path).what() + std::string(": ") + std::strerror(error));
}

Destination Resolve(const std::string& path)
{
    Destination t;
    const std::optional<std::string> followed = FollowLinks(path);
    if (!followed)
        throw Error::CannotCreate(path);
    t.path = *followed;
    struct stat st {};
    if (::lstat(t.path.c_str(), &st) == 0) {
        // Only a regular file is replaced, never a folder, a device or a FIFO.
        if (!S_ISREG(st.st_mode))
            throw Error::CannotCreate(path);
        t.exists = true;
        t.mode = st.st_mode & 07777;
        t.owner = st.st_uid;
        t.group = st.st_gid;
        // A file we may not write is not ours to replace, though its folder
        // would let us put another in its place.
        if (::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0)
            throw CannotCreateBecause(path, errno);
    }
    t.folder = FolderOf(t.path);
    return t;
}

// Errors that say the folder takes no new files.
bool FolderRefuses(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

bool IsStaleTemporary(std::string_view name)
{
    if (!name.starts_with(TemporaryPrefix))
        return false;
    name.remove_prefix(TemporaryPrefix.size());
    long pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || pid <= 0 || end == name.data())
        return false;
    const std::string_view tail(end, size_t(name.data() + name.size() - end));
    if (tail.size() != 7 || tail[0] != '-' ||
        tail.substr(1).find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return false;
    return pid != long(::getpid()) && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Once per folder and process: temporaries of ours whose process has died.
void RemoveStaleTemporaries(const std::string& folder)
{
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(folder).second)
            return;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir))
        if (IsStaleTemporary(entry->d_name))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    ::closedir(dir);
}

std::string NewTemporaryName(const std::string& folder)
{
    static std::mt19937_64 rng{std::random_device{}()};
    char name[48];
    std::snprintf(name, sizeof name, "%.*s%ld-%06llx", int(TemporaryPrefix.size()), TemporaryPrefix.data(),
                  long(::getpid()), static_cast<unsigned long long>(rng() & 0xFFFFFF));
    return folder + "/" + name;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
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

void Rename(const std::string& temporary, const std::string& target, const std::string& folder,
            const std::string& path)
{
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw Error::CannotCreate(path);
    }
    SyncFolder(folder);
}

// Opens an existing regular file for writing over it; never blocks, whatever
// has taken its place since it was looked at.
int OpenInPlace(const std::string& target)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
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

// Room on disk for size bytes of fd, taken before any byte of it changes; 0,
// or why there is none. Space is only reserved, so the file keeps its size;
// where the file system cannot reserve, only the blocks it already has count.
int Reserve(int fd, uint64_t size)
{
    if (size == 0)
        return 0;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0)
        return 0;
    const int error = errno;
    if (error != EOPNOTSUPP)
        return error;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    return size <= uint64_t(st.st_size) ? ::posix_fallocate(fd, 0, off_t(size)) : error;
}

// Written over the old file only when the new contents cannot fail part-way
// for want of room: they are all at hand, within the process's file size
// limit, and their space is reserved. Otherwise the old file stays as it was.
void WriteInPlace(const std::string& target, std::span<const uint8_t> bytes, const std::string& path)
{
    const int fd = OpenInPlace(target);
    if (fd < 0)
        throw CannotCreateBecause(path, errno);
    Fd file(fd);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes.size() > limit.rlim_cur)
        throw CannotCreateBecause(path, EFBIG);
    if (const int error = Reserve(fd, bytes.size()))
        throw CannotCreateBecause(path, error);
    const bool written = WriteAll(fd, bytes) && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
    if (!file.close() || !written)
        throw Error::WriteError();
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
        throw Error::CannotOpen(path);
    Fd file(fd_);
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        throw Error::CannotOpen(path);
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
    bool refused = fd_ < 0 && FolderRefuses(errno);
    if (fd_ >= 0 && ::access(ProcPath(fd_).c_str(), F_OK) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    unnamed_ = fd_ >= 0;
    for (int attempt = 0; !refused && fd_ < 0 && attempt < TemporaryAttempts; ++attempt) {
        temporary_ = NewTemporaryName(folder_);
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            refused = FolderRefuses(errno);
            if (!refused)
                break;
        }
    }
    if (fd_ < 0) {
        temporary_.clear();
        // The only way such a file can be saved at all: over itself, at the end.
        const int fd = refused && t.exists ? OpenInPlace(t.path) : -1;
        if (fd < 0)
            throw Error::CannotCreate(path);
        ::close(fd);
        writeInPlace_ = true;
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
      temporary_(std::move(other.temporary_)), fd_(std::exchange(other.fd_, -1)), unnamed_(other.unnamed_),
      end_(other.end_), dirtyFrom_(other.dirtyFrom_), dirtyTo_(other.dirtyTo_), dirtyBytes_(other.dirtyBytes_),
      inPlace_(std::move(other.inPlace_)),
      writeInPlace_(other.writeInPlace_), prepared_(other.prepared_), keptOpen_(std::exchange(other.keptOpen_, false)),
      done_(other.done_)
{
    other.done_ = true;
}

FileReplacement::~FileReplacement()
{
    Release();
    if (!done_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
}

void FileReplacement::Write(std::span<const uint8_t> bytes)
{
    WriteAt(end_, bytes);
}

void FileReplacement::WriteAt(uint64_t offset, std::span<const uint8_t> bytes)
{
    end_ = std::max(end_, offset + bytes.size());
    if (writeInPlace_) {
        inPlace_.WriteAt(offset, bytes);
        return;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error::WriteError();
        done += size_t(n);
    }
    Written(offset, bytes.size());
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
    if (writeInPlace_) {
        inPlace_.Restart();
        return;
    }
    if (::ftruncate(fd_, 0) != 0)
        throw Error::WriteError();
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
        throw Error::WriteError();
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
        throw Error::WriteError();
}

// Gives the unnamed file its hidden name beside the target.
void FileReplacement::Name()
{
    const std::string self = ProcPath(fd_);
    for (int attempt = 0; attempt < TemporaryAttempts && temporary_.empty(); ++attempt) {
        const std::string name = NewTemporaryName(folder_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            temporary_ = name;
        else if (errno != EEXIST)
            break;
    }
    if (temporary_.empty())
        throw Error::CannotCreate(path_);
    unnamed_ = false;
}

void FileReplacement::Commit()
{
    if (writeInPlace_) {
        done_ = true;
        WriteInPlace(target_, inPlace_.Bytes, path_);
        return;
    }
    Prepare();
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
            throw Error::CannotCreate(path_);
        Name();
        Release();
    }
    Rename(temporary_, target_, folder_, path_);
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
    if (SameFile(a, b))
        return true;
    // The folder, with its links resolved as far as it exists, and the name.
    const auto place = [](const std::string& path) {
        std::error_code ec;
        const std::filesystem::path followed = std::filesystem::absolute(FollowLinks(path).value_or(path), ec);
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(followed, ec);
        return ec ? followed.lexically_normal() : resolved;
    };
    return place(a) == place(b);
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
