#pragma once
// Commands run through the shell by tests that check programs from outside:
// Mozek's own command, and the readers of other programs (Pillow, ImageMagick,
// Node.js).
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace sh {

// s as one word of a shell command, whatever it holds.
inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Outcome {
    // The exit status; -1 when the command could not start or did not exit.
    int status = -1;
    std::string out;
};

// Runs command with /bin/sh to its end; what it wrote on standard output.
inline Outcome Run(const std::string& command)
{
    Outcome r;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace sh
