/*
 * Checks how HasDisplay() judges from the command line, the environment variables and the files
 * present whether a window can be opened. No display server is needed, because Fake() supplies a
 * DisplayEnvironment made of two functions, one looking up a variable and one testing for a file.
 * Each table row pairs arguments and variables with the expected answer, and the loop runs them
 * all against the same single socket file.
 */
#include "DisplayCheck.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> variables;
    bool display;
};

// The lambdas hold copies, so they stay valid after the arguments are gone. A variable that is not
// set gives an empty string, the same as one set to nothing.
DisplayEnvironment Fake(const std::map<std::string, std::string>& variables, std::set<std::string> files)
{
    return {[variables](const char* name) {
                const auto it = variables.find(name);
                return it == variables.end() ? std::string() : it->second;
            },
            [files](const std::string& path) { return files.count(path) > 0; }};
}
} // namespace

TEST(DisplayCheck, APlatformThatCanOpenWindowsIsFoundBeforeQtStarts)
{
    // The only Wayland socket there is: /run/user/1000/wayland-0.
    const std::string runtime = "/run/user/1000";
    // The rows cover the order of precedence too: -platform outweighs QT_QPA_PLATFORM, and of
    // several -platform options the last one counts.
    const Case cases[] = {
        {"nothing set", {}, {}, false},
        {"X11", {}, {{"DISPLAY", ":0"}}, true},
        {"Wayland", {}, {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", runtime}}, true},
        {"Wayland's default socket", {}, {{"XDG_RUNTIME_DIR", runtime}}, true},
        {"a Wayland socket that is not there", {}, {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", runtime}},
         false},
        {"an absolute Wayland socket", {}, {{"WAYLAND_DISPLAY", runtime + "/wayland-0"}}, true},
        {"a Wayland socket handed over", {}, {{"WAYLAND_SOCKET", "5"}}, true},
        {"an empty DISPLAY", {}, {{"DISPLAY", ""}}, false},
        // A platform given is respected: those without a display server run anywhere.
        {"offscreen", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {"minimal", {}, {{"QT_QPA_PLATFORM", "minimal"}}, true},
        {"offscreen with options", {}, {{"QT_QPA_PLATFORM", "offscreen:fontconfig"}}, true},
        {"-platform offscreen", {"-platform", "offscreen"}, {}, true},
        {"--platform offscreen", {"--platform", "offscreen", "walk.mzk"}, {}, true},
        {"xcb asked for, no X11", {}, {{"QT_QPA_PLATFORM", "xcb"}, {"XDG_RUNTIME_DIR", runtime}}, false},
        {"xcb asked for, X11", {}, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1"}}, true},
        {"wayland asked for, X11 only", {}, {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":1"}}, false},
        {"a list falls back", {}, {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":1"}}, true},
        {"-platform over the variable", {"-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {"the last -platform", {"-platform", "xcb", "-platform", "offscreen"}, {}, true},
        {"-display", {"-display", ":2"}, {}, true},
        {"-display for xcb", {"-platform", "xcb", "--display", ":2"}, {}, true},
        {"a file named like an option's value", {"offscreen"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Because only wayland-0 exists, a row naming wayland-1 must fail although its variables
        // are set.
        EXPECT_EQ(HasDisplay(c.args, Fake(c.variables, {runtime + "/wayland-0"})), c.display);
    }
}
