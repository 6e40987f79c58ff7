#pragma once
// Whether the window program has a display to open its windows on, decided
// before Qt is started: Qt ends a run without one with an abort and a page
// about platform plugins, where one plain line serves.
#include <functional>
#include <string>
#include <vector>

struct DisplayEnvironment {
    // An environment variable's value, empty when it is not set.
    std::function<std::string(const char*)> variable;
    // Whether a file (a display server's socket) is there.
    std::function<bool(const std::string&)> exists;
};

// The process's own environment and file system.
DisplayEnvironment ProcessEnvironment();

// args: the command line without the program's name. True when one of the
// platforms Qt will try (given with -platform, else in QT_QPA_PLATFORM, else
// X11 or Wayland) needs no display server, such as offscreen or minimal, or
// finds the one it needs: $DISPLAY (or -display) for X11, $WAYLAND_DISPLAY's
// socket for Wayland.
bool HasDisplay(const std::vector<std::string>& args, const DisplayEnvironment& env);

// What mozek says, on one line, when there is none.
extern const char* const NoDisplayMessage;
