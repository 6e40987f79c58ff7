#include "FileIO.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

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
};

Destination Resolve(const std::string& path)
{
    Destination t;
    t.path = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(t.path.c_str(), &st) != 0)
            break; // made new
        if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            const std::string link = std::filesystem::read_symlink(t.path, ec).string();
            if (ec || link.empty() || hops == MaxLinkHops)
                throw Error::CannotCreate(path);
            t.path = link.front() == '/' ? link : FolderOf(t.path) + "/" + link;
            continue;
        }
        // Only a regular file is replaced, never a folder, a device or a FIFO.
        if (!S_ISREG(st.st_mode))
            throw Error::CannotCreate(path);
        t.exists = true;
        t.mode = st.st_mode & 07777;
        break;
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

// The contents of a new temporary file, on disk, with the permissions of the
// file it replaces.
bool FillTemporary(int fd, const Destination& t, std::span<const uint8_t> bytes)
{
    if (t.exists)
        (void)::fchmod(fd, t.mode);
    return WriteAll(fd, bytes) && ::fsync(fd) == 0;
}

std::string WriteNamedTemporary(const Destination& t, std::span<const uint8_t> bytes, const std::string& path)
{
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < TemporaryAttempts && fd < 0; ++attempt) {
        temporary = NewTemporaryName(t.folder);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (FolderRefuses(errno))
            return {};
        throw Error::CannotCreate(path);
    }
    Fd file(fd);
    const bool written = FillTemporary(fd, t, bytes);
    if (!file.close() || !written) {
        ::unlink(temporary.c_str());
        throw Error::WriteError();
    }
    return temporary;
}

// The bytes in a new hidden file beside the target, complete and synced; its
// path, or nothing when the folder takes no new files. The file has no name
// while it is written where the file system allows it, so that a process
// killed part-way leaves nothing; it gets its hidden name only at the end.
std::string WriteTemporary(const Destination& t, std::span<const uint8_t> bytes, const std::string& path)
{
    RemoveStaleTemporaries(t.folder);
    const int fd = ::open(t.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (FolderRefuses(errno))
            return {};
        return WriteNamedTemporary(t, bytes, path);
    }
    Fd file(fd);
    if (!FillTemporary(fd, t, bytes))
        throw Error::WriteError();
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        const std::string temporary = NewTemporaryName(t.folder);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (!file.close()) {
                ::unlink(temporary.c_str());
                throw Error::WriteError();
            }
            return temporary;
        }
        if (errno != EEXIST)
            break;
    }
    // No way to name the unnamed file (no /proc): write a named one instead.
    file.close();
    return WriteNamedTemporary(t, bytes, path);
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
        return -1;
    }
    return fd;
}

void WriteInPlace(const std::string& target, std::span<const uint8_t> bytes, const std::string& path)
{
    const int fd = OpenInPlace(target);
    if (fd < 0)
        throw Error::CannotCreate(path);
    Fd file(fd);
    const bool written = WriteAll(fd, bytes) && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
    if (!file.close() || !written)
        throw Error::WriteError();
}

} // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t maxBytes, const Error& tooLarge)
{
    // Opened without blocking, so that a FIFO or a device is refused below
    // instead of holding us up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Error::CannotOpen(path);
    Fd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw Error::CannotOpen(path);
    if (uint64_t(st.st_size) > maxBytes)
        throw tooLarge;
    std::vector<uint8_t> bytes(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error::ReadError();
        done += size_t(n);
    }
    return bytes;
}

void WriteFileAtomic(const std::string& path, std::span<const uint8_t> bytes)
{
    const Destination t = Resolve(path);
    const std::string temporary = WriteTemporary(t, bytes, path);
    if (temporary.empty()) {
        if (!t.exists)
            throw Error::CannotCreate(path);
        WriteInPlace(t.path, bytes, path);
        return;
    }
    Rename(temporary, t.path, t.folder, path);
}

FileReplacement::FileReplacement(const std::string& path, std::span<const uint8_t> bytes) : path_(path)
{
    const Destination t = Resolve(path);
    target_ = t.path;
    folder_ = t.folder;
    temporary_ = WriteTemporary(t, bytes, path);
    if (temporary_.empty()) {
        const int fd = t.exists ? OpenInPlace(t.path) : -1;
        if (fd < 0)
            throw Error::CannotCreate(path);
        ::close(fd);
        inPlace_.assign(bytes.begin(), bytes.end());
        writeInPlace_ = true;
    }
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)), folder_(std::move(other.folder_)),
      temporary_(std::move(other.temporary_)), inPlace_(std::move(other.inPlace_)),
      writeInPlace_(other.writeInPlace_), done_(other.done_)
{
    other.done_ = true;
}

FileReplacement::~FileReplacement()
{
    if (!done_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
}

void FileReplacement::Commit()
{
    done_ = true;
    if (writeInPlace_)
        WriteInPlace(target_, inPlace_, path_);
    else
        Rename(temporary_, target_, folder_, path_);
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

size_t LongestFileName(const std::string& folder)
{
    const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? size_t(n) : 255;
}

} // namespace mozek
