#include "platform/RunFiles.h"

#include "platform/KeptCopy.h"
#include "platform/SetIntent.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <climits>
#include <map>
#include <pthread.h>
#include <random>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <new>
#include <unistd.h>
#include <vector>

namespace mozek {
namespace {

constexpr std::string_view Prefix = ".~mz", RecordSuffix = ".set";
// In the state folder, one for each folder where a run has hidden names: the
// next run to start finds what a killed one left, wherever it was.
constexpr std::string_view FinderPrefix = "unfinished-run-";
constexpr size_t TokenDigits = 12, NameDigits = 6;
constexpr int Attempts = 16;

// A folder's lock file while this run has hidden names there.
struct FolderLock {
    std::string path;
    std::string token;
    int fd = -1;
    size_t names = 0;
    uint64_t undo = 0;
    // Its finder in the state folder, locked as long as the lock is.
    std::string finder;
    int finderFd = -1;
};

struct State {
    std::map<std::string, FolderLock> locks; // by folder
    std::map<std::string, uint64_t> names;   // each hidden name and its undo
    std::map<uint64_t, std::function<void()>> undos;
    uint64_t next = 1;
    std::mt19937_64 rng{std::random_device{}()};
};

State& Run()
{
    static State state;
    return state;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Hex(uint64_t value, size_t digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", int(digits),
                  static_cast<unsigned long long>(value & ((uint64_t(1) << (4 * digits)) - 1)));
    return text;
}

bool IsHex(std::string_view text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The token of a lock file's name or of a hidden name, or empty.
std::string_view TokenOf(std::string_view name, bool& isLock)
{
    if (!name.starts_with(Prefix))
        return {};
    name.remove_prefix(Prefix.size());
    if (name.size() < TokenDigits || !IsHex(name.substr(0, TokenDigits)))
        return {};
    const std::string_view rest = name.substr(TokenDigits);
    isLock = rest.empty();
    std::string_view hidden = rest;
    if (hidden.ends_with(RecordSuffix))
        hidden.remove_suffix(RecordSuffix.size());
    if (!isLock && (hidden.size() != NameDigits + 1 || hidden[0] != '-' || !IsHex(hidden.substr(1))))
        return {};
    return name.substr(0, TokenDigits);
}

// Says in the state folder that this run has hidden names in folder, where
// the state folder can be had; the names are found by a later write into the
// folder all the same.
void MakeFinder(const std::string& folder, FolderLock& lock)
{
    char* absolute = ::realpath(folder.c_str(), nullptr);
    if (!absolute)
        return;
    const std::string where = absolute;
    std::free(absolute);
    const std::string state = StateFolder();
    if (!MakePrivateFolders(state))
        return;
    const std::string path = state + "/" + std::string(FinderPrefix) + lock.token;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX) != 0 || ::write(fd, where.data(), where.size()) != ssize_t(where.size())) {
        ::unlink(path.c_str());
        ::close(fd);
        return;
    }
    lock.finder = path;
    lock.finderFd = fd;
}

// This run's lock on folder, made when it has none there: locked before it is
// trusted, and made again under another token when a sweep of another run
// took the file away before the lock was held.
FolderLock* LockOf(const std::string& folder)
{
    State& s = Run();
    const auto found = s.locks.find(folder);
    if (found != s.locks.end())
        return &found->second;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        FolderLock lock;
        lock.token = Hex(s.rng(), TokenDigits);
        lock.path = folder + "/" + std::string(Prefix) + lock.token;
        lock.fd = ::open(lock.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (lock.fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        struct stat held {}, named {};
        if (::flock(lock.fd, LOCK_EX) == 0 && ::fstat(lock.fd, &held) == 0 && ::stat(lock.path.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            MakeFinder(folder, lock);
            // Removed on a stop before the folder it is in, which may be the run's.
            lock.undo = UndoOnStop([path = lock.path, finder = lock.finder] {
                ::unlink(path.c_str());
                if (!finder.empty())
                    ::unlink(finder.c_str());
            });
            return &s.locks.emplace(folder, std::move(lock)).first->second;
        }
        ::close(lock.fd);
    }
    errno = EEXIST;
    return nullptr;
}

void Unlock(FolderLock& lock)
{
    // Named no more before it is unlocked: a sweep that waited for it finds
    // that none of its names are left.
    ::unlink(lock.path.c_str());
    ::close(lock.fd);
    if (lock.finderFd >= 0) {
        ::unlink(lock.finder.c_str());
        ::close(lock.finderFd);
    }
    Forget(lock.undo);
}

// Removes the hidden names of token in the folder open as dir, and its lock
// file, when no run holds that lock; a set the run left between its renames is
// settled first. False when something of it must wait.
bool SweepToken(const std::string& folder, DIR* dir, const std::string& token, const std::vector<std::string>& names,
                std::vector<std::string>& said)
{
    const std::string lockName = std::string(Prefix) + token;
    const int fd = ::openat(::dirfd(dir), lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT)
        return false;
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return true;
    }
    bool settled = true;
    for (const std::string& name : names)
        if (IsSetIntentName(name))
            settled = SettleSetIntent(folder + "/" + name, said) && settled;
    if (settled)
        for (const std::string& name : names)
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
    if (fd >= 0) {
        if (settled)
            ::unlinkat(::dirfd(dir), lockName.c_str(), 0);
        ::close(fd);
    }
    return settled;
}

// Sweeps folder of the names of runs that hold no lock on them any more.
bool SweepFolder(const std::string& folder, std::vector<std::string>& said)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return errno == ENOENT || errno == ENOTDIR;
    std::map<std::string, std::vector<std::string>> byToken;
    while (const dirent* entry = ::readdir(dir)) {
        bool isLock = false;
        const std::string_view token = TokenOf(entry->d_name, isLock);
        if (token.empty())
            continue;
        std::vector<std::string>& names = byToken[std::string(token)];
        if (!isLock)
            names.push_back(entry->d_name);
    }
    {
        const std::lock_guard guard(RunFilesMutex());
        for (const auto& [folderOfLock, lock] : Run().locks)
            byToken.erase(lock.token);
    }
    bool settled = true;
    for (const auto& [token, names] : byToken)
        settled = SweepToken(folder, dir, token, names, said) && settled;
    ::closedir(dir);
    return settled;
}

} // namespace

std::recursive_mutex& RunFilesMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

uint64_t UndoOnStop(std::function<void()> undo)
{
    const std::lock_guard lock(RunFilesMutex());
    State& s = Run();
    s.undos.emplace(s.next, std::move(undo));
    return s.next++;
}

void Forget(uint64_t handle)
{
    const std::lock_guard lock(RunFilesMutex());
    Run().undos.erase(handle);
}

std::string NewTemporaryName(const std::string& folder, std::string_view suffix)
{
    const std::lock_guard guard(RunFilesMutex());
    State& s = Run();
    FolderLock* lock = LockOf(folder);
    if (!lock)
        return {};
    for (;;) {
        std::string name =
            folder + "/" + std::string(Prefix) + lock->token + "-" + Hex(s.rng(), NameDigits) + std::string(suffix);
        if (s.names.count(name))
            continue;
        s.names.emplace(name, UndoOnStop([name] { ::unlink(name.c_str()); }));
        ++lock->names;
        return name;
    }
}

void TemporaryGone(const std::string& name)
{
    const std::lock_guard guard(RunFilesMutex());
    State& s = Run();
    const auto found = s.names.find(name);
    if (found == s.names.end())
        return;
    Forget(found->second);
    s.names.erase(found);
    const auto lock = s.locks.find(FolderOf(name));
    if (lock != s.locks.end() && --lock->second.names == 0) {
        Unlock(lock->second);
        s.locks.erase(lock);
    }
}

// The folders swept by this process.
bool FirstSweep(const std::string& folder)
{
    static std::mutex mutex;
    static std::set<std::string> swept;
    const std::lock_guard<std::mutex> lock(mutex);
    return swept.insert(folder).second;
}

void RemoveStaleTemporaries(const std::string& folder)
{
    if (!FirstSweep(folder))
        return;
    std::vector<std::string> said;
    SweepFolder(folder, said);
}

std::vector<std::string> SettleUnfinishedRuns()
{
    std::vector<std::string> said;
    const std::string state = StateFolder();
    DIR* dir = ::opendir(state.c_str());
    if (!dir)
        return said;
    std::vector<std::string> finders;
    while (const dirent* entry = ::readdir(dir))
        if (std::string_view(entry->d_name).starts_with(FinderPrefix))
            finders.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : finders) {
        const std::string path = state + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // One that a live run holds is in use.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_size <= 0 || st.st_size > PATH_MAX) {
            ::close(fd);
            continue;
        }
        std::string folder(size_t(st.st_size), '\0');
        const bool read = ::pread(fd, folder.data(), folder.size(), 0) == ssize_t(folder.size());
        if (read && folder.front() == '/') {
            FirstSweep(folder);
            if (SweepFolder(folder, said))
                ::unlink(path.c_str());
        }
        ::close(fd);
    }
    return said;
}

namespace {

std::atomic<int>& PassedTo()
{
    static std::atomic<int> fd{-1};
    return fd;
}

} // namespace

void PassStopSignalsTo(int fd)
{
    PassedTo().store(fd);
}

namespace {

std::atomic<int>& StopStatus()
{
    static std::atomic<int> status{-1};
    return status;
}

} // namespace

void StopsEndWith(int status)
{
    StopStatus().store(status);
}

namespace {

sigset_t& StopSignals()
{
    static sigset_t stops;
    return stops;
}

void* TakeStopSignals(void*)
{
    int signal = 0;
    for (;;) {
        if (sigwait(&StopSignals(), &signal) != 0)
            continue;
        const int fd = PassedTo().load();
        if (fd < 0)
            break;
        const char c = char(signal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &c, 1);
    }
    // Kept until the end: nothing more of the run's changes can start.
    RunFilesMutex().lock();
    State& s = Run();
    for (auto undo = s.undos.rbegin(); undo != s.undos.rend(); ++undo)
        undo->second();
    const int status = StopStatus().load();
    ::_exit(status >= 0 ? status : 128 + signal);
}

} // namespace

void UndoOnStopSignals()
{
    sigset_t& stops = StopSignals();
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    // Blocked here and in every thread started later; only the waiter takes them.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // A small stack: the waiter only removes files, and a default one would
    // take 8 MiB of a tight address space before the work has begun.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t waiter;
    const int failed = pthread_create(&waiter, &attr, TakeStopSignals, nullptr);
    pthread_attr_destroy(&attr);
    if (failed) {
        pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
        throw std::bad_alloc();
    }
}

} // namespace mozek
