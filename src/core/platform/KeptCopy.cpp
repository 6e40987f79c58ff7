/*
 * Guards a file that is about to be written over in place. The constructor puts a header naming
 * the file, and then its contents, into a partial copy, syncs it and renames it to its complete
 * name; only after that may the caller touch the file. The caller then ends with Drop when the new
 * contents are synced, or with Restore when writing failed. If the process dies in between, its
 * lock goes with it, and RestoreKeptCopies in a later run finds the copy, checks that the header
 * still fits the file, and writes the contents back.
 */
#include "platform/KeptCopy.h"

#include "Error.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <random>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mozek {
namespace {

constexpr std::string_view NamePrefix = "unfinished-save-", Complete = ".copy", Partial = ".part";
constexpr std::string_view Magic = "Mozek unfinished save\n";
// Bounds both sides: the constructor refuses a longer header, so reading this many bytes is enough
// for RestoreKeptCopies to see a whole one.
constexpr size_t MaxHeader = 8192;
constexpr size_t Chunk = size_t(1) << 20;

} // namespace

bool MakePrivateFolders(const std::string& path)
{
    // The search starts past the leading slash, so "/a/b" makes "/a" and then "/a/b". A folder
    // that exists already keeps its permissions.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // mkdir also reports EEXIST for a plain file of that name, so what is there has to be looked
    // at.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

namespace {

// count bytes from in at inOffset to out at outOffset.
bool CopyBytes(int in, uint64_t inOffset, int out, uint64_t outOffset, uint64_t count)
{
    std::vector<uint8_t> buffer(size_t(std::min<uint64_t>(count, Chunk)));
    for (uint64_t done = 0; done < count;) {
        const ssize_t n = ::pread(in, buffer.data(), size_t(std::min<uint64_t>(count - done, buffer.size())),
                                  off_t(inOffset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The source ended before count bytes were read. That is no error to pread, so errno
            // is set here for callers that report the cause.
            if (n == 0)
                errno = EIO;
            return false;
        }
        for (ssize_t put = 0; put < n;) {
            const ssize_t w = ::pwrite(out, buffer.data() + put, size_t(n - put), off_t(outOffset + done + put));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            put += w;
        }
        done += uint64_t(n);
    }
    return true;
}

// A rename survives a power cut only once its folder is synced too. This is best effort: a folder
// that cannot be opened or synced is passed over.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

struct Header {
    uint64_t device = 0, inode = 0, size = 0, length = 0;
    std::string target;
    // Where the contents start.
    uint64_t contents = 0;
};

// The header of a copy of fileSize bytes, read from its start: none when it is
// not one of ours or not whole.
std::optional<Header> ParseHeader(std::string_view text, uint64_t fileSize)
{
    if (!text.starts_with(Magic))
        return std::nullopt;
    text.remove_prefix(Magic.size());
    Header h;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    // Four decimal numbers, each ended by a space or a line feed; the check after the loop wants
    // the line feed after the last.
    for (uint64_t* field : {&h.device, &h.inode, &h.size, &h.length}) {
        const auto [next, ec] = std::from_chars(at, end, *field);
        if (ec != std::errc() || next == end || (*next != ' ' && *next != '\n'))
            return std::nullopt;
        at = next + 1;
    }
    if (at[-1] != '\n' || h.length == 0 || uint64_t(end - at) < h.length + 1 || at[h.length] != '\n')
        return std::nullopt;
    h.target.assign(at, size_t(h.length));
    // With "5 9 3 2\n/a\n" after the 22 bytes of Magic, the contents start at 22 + 11 = 33, and
    // only a file of 33 + 3 = 36 bytes counts as whole.
    h.contents = uint64_t(at + h.length + 1 - text.data()) + Magic.size();
    if (fileSize < h.contents || fileSize - h.contents != h.size)
        return std::nullopt;
    return h;
}

} // namespace

std::string StateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative path is ignored, as it would name a different folder with each working directory;
    // an unusable HOME gives way to the user database below.
    if (state && state[0] == '/')
        return std::string(state) + "/Mozek";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user ? user->pw_dir : "/";
    }
    return std::string(home) + "/.local/state/Mozek";
}

KeptCopy::KeptCopy(int fd, const std::string& target, const std::string& path)
{
    const std::string folder = StateFolder();
    struct stat st {};
    if (!MakePrivateFolders(folder) || ::fstat(fd, &st) != 0)
        throw Error::CannotCreate(path, errno);
    static std::mt19937_64 rng{std::random_device{}()};
    std::string partial;
    // O_EXCL makes sure the name is new. Only a name already taken is worth another try; other
    // errors would come again.
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        const std::string name = folder + "/" + std::string(NamePrefix) + std::to_string(rng() & 0xFFFFFFFFFFFF);
        partial = name + std::string(Partial);
        path_ = name + std::string(Complete);
        fd_ = ::open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0)
        throw Error::CannotCreate(path, errno);
    std::error_code ec;
    // Made absolute because the run that restores it may start in another working directory.
    const std::string absolute = std::filesystem::absolute(target, ec).string();
    const std::string header = std::string(Magic) + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) +
                               " " + std::to_string(st.st_size) + " " + std::to_string(absolute.size()) + "\n" +
                               absolute + "\n";
    offset_ = header.size();
    size_ = uint64_t(st.st_size);
    // Locked while this run may still need it; renamed to its final name only
    // when whole and synced, so that a partial copy is never put back.
    const bool made = !ec && header.size() <= MaxHeader && ::flock(fd_, LOCK_EX) == 0 &&
                      ::pwrite(fd_, header.data(), header.size(), 0) == ssize_t(header.size()) &&
                      CopyBytes(fd, 0, fd_, offset_, size_) && ::fsync(fd_) == 0 &&
                      ::rename(partial.c_str(), path_.c_str()) == 0;
    // The destructor does not run for a constructor that throws, so the partial file is removed
    // and closed here. The cause is saved first, since both calls may change errno.
    if (!made) {
        const int error = ec ? ec.value() : errno;
        ::unlink(partial.c_str());
        ::close(fd_);
        throw Error::CannotCreate(path, error == 0 ? ENAMETOOLONG : error);
    }
    SyncFolder(folder);
}

KeptCopy::~KeptCopy()
{
    // Closing gives up the lock, which opens the copy to the next run's RestoreKeptCopies unless
    // Drop has removed it.
    if (fd_ >= 0)
        ::close(fd_);
}

bool KeptCopy::Restore(int fd) const
{
    // The new contents may be longer than the old: if 10 bytes were written over 4, the first 4
    // are put back and the file is then cut to 4. fd must be open for writing.
    return CopyBytes(fd_, offset_, fd, 0, size_) && ::ftruncate(fd, off_t(size_)) == 0 && ::fsync(fd) == 0;
}

void KeptCopy::Drop()
{
    ::unlink(path_.c_str());
}

std::vector<std::string> RestoreKeptCopies()
{
    std::vector<std::string> said;
    const std::string folder = StateFolder();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return said;
    // Names are gathered before the loop below removes files, because what readdir returns for a
    // folder changing under it is not specified.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(NamePrefix) && (name.ends_with(Complete) || name.ends_with(Partial)))
            names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        // O_NOFOLLOW refuses a symbolic link of that name, and O_NONBLOCK keeps a FIFO from
        // holding up the start before the S_ISREG check turns it away.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // One that a live run holds is still in use.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            continue;
        }
        if (name.ends_with(Partial)) {
            // Made by a run stopped before it changed its file.
            ::unlink(path.c_str());
            ::close(fd);
            continue;
        }
        std::string head(size_t(std::min<uint64_t>(uint64_t(st.st_size), MaxHeader)), '\0');
        const std::optional<Header> h =
            ::pread(fd, head.data(), head.size(), 0) == ssize_t(head.size()) ? ParseHeader(head, uint64_t(st.st_size))
                                                                             : std::nullopt;
        // What cannot be read as a copy is left where it is, without a message.
        if (!h) {
            ::close(fd);
            continue;
        }
        const int target = ::open(h->target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat now {};
        // The name alone proves nothing: a file replaced since the copy was made has another
        // inode, and old contents must not go over it.
        const bool same = target >= 0 && ::fstat(target, &now) == 0 && S_ISREG(now.st_mode) &&
                          uint64_t(now.st_dev) == h->device && uint64_t(now.st_ino) == h->inode;
        const bool restored = same && CopyBytes(fd, h->contents, target, 0, h->size) && ::ftruncate(target, off_t(h->size)) == 0 &&
            ::fsync(target) == 0;
        const int error = errno;
        if (restored) {
            ::unlink(path.c_str());
            said.push_back("Restored " + h->target + " as it was before a save that did not finish");
        } else if (same || (target < 0 && error != ENOENT)) {
            // The copy stays, as it may be all that is left of the old contents, and a later run
            // tries again. A target that no longer exists is dropped below instead.
            said.push_back("Cannot restore " + h->target + " from " + path + ": " + Error::Why(error));
        } else {
            ::unlink(path.c_str());
            said.push_back("Dropped the old contents of " + h->target +
                           " kept from a save that did not finish: another file has that name now");
        }
        if (target >= 0)
            ::close(target);
        ::close(fd);
    }
    return said;
}

} // namespace mozek
