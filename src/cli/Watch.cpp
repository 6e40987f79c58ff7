// compose --watch: the sheet written again whenever its frames change, until
// Ctrl+C. The frames' folders are watched with inotify; a change is acted on
// once no other has followed it for a while, since programs save a picture in
// several writes, or several pictures at once.
#include "Job.h"
#include "platform/RunFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <fnmatch.h>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace mozek::cli {
namespace {

// How long the frames must stay as they are before the sheet is written again.
constexpr int SettleMilliseconds = 250;

// Ctrl+C, a terminal hang-up or a kill while waiting ends the watch at once:
// the run's stop-signal thread hands them to a pipe that poll sees. During a
// rebuild they undo what it had under way, as they would without the watch,
// and the old sheet stays; the watch ends with 0 all the same, since that is
// how it is meant to end.
class Interruption {
public:
    Interruption()
    {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
            throw Error(std::string("cannot watch: ") + std::strerror(errno));
    }
    ~Interruption()
    {
        Release();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    int fd() const { return fds_[0]; }
    void Catch() { PassStopSignalsTo(fds_[1]); }
    void Release() { PassStopSignalsTo(-1); }

private:
    int fds_[2] = {-1, -1};
};

// What in one folder makes the sheet stale: names, and patterns of names.
struct Folder {
    std::set<std::string> names, patterns, ignored;
};

std::string FolderOf(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    return fs::absolute(parent.empty() ? fs::path(".") : parent).lexically_normal().string();
}

std::string NameOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

class Watcher {
public:
    Watcher() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ < 0)
            throw Error(std::string("cannot watch: ") + std::strerror(errno));
    }
    ~Watcher() { ::close(fd_); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // The folders and names of the job as it stands; folders no longer named
    // are still watched, which costs nothing but a wake-up.
    void Follow(const std::string& jobPath, const Args& a)
    {
        for (auto& [wd, folder] : folders_)
            folder.second = Folder{};
        if (!jobPath.empty())
            Add(FolderOf(jobPath)).names.insert(NameOf(jobPath));
        for (const char* source : {"--frames-from", "--project"})
            if (const auto path = a.value(source))
                Add(FolderOf(*path)).names.insert(NameOf(*path));
        for (const std::string& input : a.inputs) {
            if (!IsPattern(input)) {
                Add(FolderOf(input)).names.insert(NameOf(input));
            } else if (const std::string folder = fs::path(input).parent_path().string();
                       folder.find_first_of("*?[") == std::string::npos) {
                Add(FolderOf(input)).patterns.insert(NameOf(input));
            } else {
                // Folders by pattern: those that hold frames now.
                try {
                    for (const std::string& frame : ExpandFrames({input}, {}, {}))
                        Add(FolderOf(frame)).names.insert(NameOf(frame));
                } catch (const Error&) {
                }
            }
        }
        // The command's own files are no change of the frames; their folders
        // are watched only when frames lie there too.
        for (const char* option : {"-o", "--data"}) {
            const auto path = a.value(option);
            const auto watched = !path ? folders_.end() : std::find_if(folders_.begin(), folders_.end(), [&](auto& f) {
                return f.second.first == FolderOf(*path);
            });
            if (watched == folders_.end())
                continue;
            Folder& folder = watched->second.second;
            const std::string name = NameOf(*path), ext = ExtractFileExt(name);
            folder.ignored.insert(name);
            folder.ignored.insert(name + ".stamp");
            folder.ignored.insert(name.substr(0, name.size() - ext.size()) + "-[0-9]*" + ext);
        }
    }

    enum class Outcome { Changed, Quiet, Interrupted, FolderGone };

    // Waits for a change to a frame.
    Outcome WaitForChange(int interruption) { return Poll(interruption, false); }

    // After a change: Quiet once none has followed it for the settling time,
    // Changed as soon as one does.
    Outcome Settle(int interruption) { return Poll(interruption, true); }

    const std::string& gone() const { return gone_; }

private:
    Outcome Poll(int interruption, bool settling)
    {
        while (true) {
            int timeout = -1;
            if (settling) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    lastChange_ + std::chrono::milliseconds(SettleMilliseconds) - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    return Outcome::Quiet;
                timeout = int(left.count()) + 1;
            }
            pollfd fds[2] = {{fd_, POLLIN, 0}, {interruption, POLLIN, 0}};
            if (::poll(fds, 2, timeout) < 0) {
                if (errno == EINTR)
                    continue;
                throw Error(std::string("cannot watch: ") + std::strerror(errno));
            }
            if (fds[1].revents)
                return Outcome::Interrupted;
            if (fds[0].revents) {
                const int seen = Read();
                if (seen < 0)
                    return Outcome::FolderGone;
                if (seen > 0) {
                    lastChange_ = std::chrono::steady_clock::now();
                    return Outcome::Changed;
                }
            }
        }
    }

    Folder& Add(const std::string& path)
    {
        const uint32_t mask = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        const int wd = ::inotify_add_watch(fd_, path.c_str(), mask);
        if (wd < 0)
            throw Error("cannot watch the folder " + path + ": " + std::strerror(errno));
        auto [it, added] = folders_.try_emplace(wd, path, Folder{});
        return it->second.second;
    }

    bool Matters(const Folder& folder, const std::string& name) const
    {
        auto matches = [&](const std::set<std::string>& patterns) {
            return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
                return ::fnmatch(p.c_str(), name.c_str(), FNM_PERIOD) == 0;
            });
        };
        if (folder.names.count(name))
            return true;
        return matches(folder.patterns) && !folder.ignored.count(name) && !matches(folder.ignored);
    }

    // How many events concern a frame; -1 when a watched folder went away.
    int Read()
    {
        alignas(inotify_event) char buffer[16384];
        int seen = 0;
        while (true) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return seen;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + e->len);
                const auto folder = folders_.find(e->wd);
                if (e->mask & IN_Q_OVERFLOW) {
                    ++seen;
                } else if (folder == folders_.end()) {
                    continue;
                } else if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                    gone_ = folder->second.first;
                    return -1;
                } else if (e->len > 0 && Matters(folder->second.second, e->name)) {
                    ++seen;
                }
            }
        }
    }

    int fd_;
    std::chrono::steady_clock::time_point lastChange_;
    std::map<int, std::pair<std::string, Folder>> folders_;
    std::string gone_;
};

std::string Clock()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// A frame that cannot be read now (half written, say) leaves the sheet as it
// was; the next change tries again.
std::string Kept(const std::string& sheet)
{
    try {
        throw;
    } catch (const std::exception& e) {
        return Clock() + " mozek-sheet: " + Escaped(e.what()) + "; " + Escaped(sheet) + " kept as it was\n";
    }
}

} // namespace

int Watch(const Args& commandLine, const std::string& jobPath)
{
    Watcher watcher;
    Interruption interruption;
    StopsEndWith(0);
    bool first = true;
    while (true) {
        const auto start = std::chrono::steady_clock::now();
        Args a = commandLine;
        std::string sheet = commandLine.value("-o").value_or("the sheet");
        bool ready = false;
        std::string done, problem;
        // A rebuild begins at the first change and reads the frames at once;
        // the new files take their places only after the changes settled, and
        // a change meanwhile starts it again. So the sheet follows a saved
        // frame by the settling time or the rebuild's, whichever is longer.
        std::optional<Watcher::Outcome> settled;
        auto settle = [&] {
            if (!settled) {
                // Ctrl+C while waiting here ends the watch as it does between rebuilds.
                interruption.Catch();
                settled = first ? Watcher::Outcome::Quiet : watcher.Settle(interruption.fd());
                interruption.Release();
            }
            return *settled == Watcher::Outcome::Quiet;
        };
        try {
            if (!jobPath.empty())
                a = MergeJob(FromInput(jobPath, [&] { return ReadJob(jobPath); }), commandLine);
            sheet = a.output();
            if (a.value("--frames-from") == "-")
                throw UsageError("--watch reads the list of frames again on each change: not from standard input");
            watcher.Follow(jobPath, a);
            ready = true;
        } catch (const Error& e) {
            // A job file that went wrong while being edited is waited out;
            // one that is wrong from the start ends the watch at once.
            if (first)
                throw;
            problem = Clock() + " mozek-sheet: " + Escaped(e.what()) + "\n";
        }
        try {
            if (ready) {
                const bool wrote = ComposeOnce(a, first && a.flags.count("--force"), true, settle);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                char took[32];
                std::snprintf(took, sizeof took, "%.2f", seconds);
                done = Clock() + " " + Escaped(sheet) +
                       (wrote ? std::string(" written in ") + took + " s\n" : " up to date\n");
            }
        } catch (const mozek::WriteAbandoned&) {
        } catch (const UsageError&) {
            if (first)
                throw;
            problem = Kept(sheet);
        } catch (const Error&) {
            problem = Kept(sheet);
        }
        // What came of a rebuild is told once the frames stayed as they were:
        // a frame changed meanwhile (one half written, say) makes it again.
        settle();
        first = false;
        if (settled == Watcher::Outcome::Changed)
            continue;
        Watcher::Outcome outcome = *settled;
        if (outcome == Watcher::Outcome::Quiet) {
            // Caught before the line goes out: whoever reads it may end the watch at once.
            interruption.Catch();
            std::fputs(problem.c_str(), stderr);
            WriteOut(done);
            outcome = watcher.WaitForChange(interruption.fd());
            interruption.Release();
        }
        if (outcome == Watcher::Outcome::Interrupted)
            return 0;
        if (outcome == Watcher::Outcome::FolderGone) {
            std::fprintf(stderr, "mozek-sheet: the watched folder %s is gone\n", Escaped(watcher.gone()).c_str());
            return 1;
        }
    }
}

} // namespace mozek::cli
