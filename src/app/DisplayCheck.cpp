#include "DisplayCheck.h"

#include <cstdlib>
#include <sys/stat.h>

const char* const NoDisplayMessage = "mozek: no display to open a window on; mozek-sheet works without one\n";

DisplayEnvironment ProcessEnvironment()
{
    return {[](const char* name) {
                const char* value = std::getenv(name);
                return std::string(value ? value : "");
            },
            [](const std::string& path) {
                struct stat info;
                return ::stat(path.c_str(), &info) == 0;
            }};
}

namespace {
// Qt reads its options with one dash or two; the last -platform wins.
bool IsOption(const std::string& arg, const char* name)
{
    const std::string bare = arg.rfind("--", 0) == 0 ? arg.substr(1) : arg;
    return bare == std::string("-") + name;
}

std::vector<std::string> PlatformNames(const std::string& requested)
{
    // "wayland;xcb" is a list tried in turn; "xcb:option=value" names xcb.
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= requested.size()) {
        size_t end = requested.find(';', start);
        if (end == std::string::npos)
            end = requested.size();
        const std::string entry = requested.substr(start, end - start);
        const std::string name = entry.substr(0, entry.find(':'));
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

bool WaylandReachable(const DisplayEnvironment& env)
{
    // As the Wayland client library connects: a socket handed over, or the
    // named socket (wayland-0 by default) in the runtime directory.
    if (!env.variable("WAYLAND_SOCKET").empty())
        return true;
    std::string name = env.variable("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    if (name.front() == '/')
        return env.exists(name);
    const std::string runtime = env.variable("XDG_RUNTIME_DIR");
    return !runtime.empty() && env.exists(runtime + "/" + name);
}
} // namespace

bool HasDisplay(const std::vector<std::string>& args, const DisplayEnvironment& env)
{
    std::string requested;
    bool displayOption = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (IsOption(args[i], "platform") && i + 1 < args.size())
            requested = args[++i];
        else if (IsOption(args[i], "display") && i + 1 < args.size())
            displayOption = !args[++i].empty();
    }
    if (requested.empty())
        requested = env.variable("QT_QPA_PLATFORM");
    std::vector<std::string> platforms = PlatformNames(requested);
    if (platforms.empty())
        platforms = {"xcb", "wayland"};
    for (const std::string& platform : platforms) {
        if (platform == "xcb") {
            if (displayOption || !env.variable("DISPLAY").empty())
                return true;
        } else if (platform.rfind("wayland", 0) == 0) {
            if (WaylandReachable(env))
                return true;
        } else {
            // offscreen, minimal, vnc, eglfs, linuxfb...: no display server to find.
            return true;
        }
    }
    return false;
}
