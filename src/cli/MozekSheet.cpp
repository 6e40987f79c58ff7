// mozek-sheet: the program's sheet work without a window, for scripts and asset
// pipelines. It composes, slices, packs, unpacks, describes and exports exactly
// as the program does, on the same core; each command has a source file of its own.
#include "Cli.h"
#include "platform/KeptCopy.h"
#include "platform/OutOfMemory.h"
#include "platform/RunFiles.h"

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace mozek::cli;

namespace {

// As GNU programs do: 2 for a command line we cannot take, 1 for work that failed.
constexpr int UsageStatus = 2;

const char* const Usage = R"(Usage: mozek-sheet COMMAND [OPTIONS] ...

Commands:
  compose   frames into one tiled sheet, as Export writes it
  slice     a tiled bitmap into frame files
  pack      frames into a project file
  unpack    a project file's frames into frame files
  info      a project file's settings, layout and frame names
  export    a project file's cropped sheet
  animate   frames or a project file as an animated GIF or WebP

Frames are .bmp or PNG files. Options take their value as the next word or
after "=" (--per-row 4 or --per-row=4).

Options:
  -h, --help     print this help and exit
  --version      print the version and exit

"mozek-sheet COMMAND --help" describes one command.
)";

const std::map<std::string, const Command*>& Commands()
{
    static const std::map<std::string, const Command*> commands = {
        {"compose", &ComposeCommand}, {"slice", &SliceCommand}, {"pack", &PackCommand},
        {"unpack", &UnpackCommand},   {"info", &InfoCommand},   {"export", &ExportCommand},
        {"animate", &AnimateCommand},
    };
    return commands;
}

int Run(const std::vector<std::string>& words)
{
    if (words.empty()) {
        std::fputs(Usage, stderr);
        return UsageStatus;
    }
    if (words[0] == "--help" || words[0] == "-h") {
        WriteOut(Usage);
        return 0;
    }
    if (words[0] == "--version") {
        WriteOut("mozek-sheet " MOZEK_VERSION "\n");
        return 0;
    }
    const auto command = Commands().find(words[0]);
    if (command == Commands().end()) {
        std::set<std::string> names;
        for (const auto& [name, known] : Commands())
            names.insert(name);
        const std::string near = words[0].starts_with("-") ? std::string() : DidYouMean(words[0], names);
        throw UsageError("unknown command " + words[0] + (near.empty() ? " (see mozek-sheet --help)" : near));
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    // Anywhere among the options (not after "--", nor as an option's value).
    for (size_t i = 0; i < rest.size() && rest[i] != "--"; ++i) {
        if (rest[i] == "--help" || rest[i] == "-h") {
            WriteOut(command->second->usage);
            return 0;
        }
        if (rest[i] == "--version") {
            WriteOut("mozek-sheet " MOZEK_VERSION "\n");
            return 0;
        }
        if (command->second->values.count(rest[i]))
            ++i;
    }
    return command->second->run(Parse(rest, command->second->values, command->second->flags));
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts, so that Ctrl+C and SIGTERM reach only the one
    // that undoes what the run has under way.
    try {
        mozek::UndoOnStopSignals();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mozek-sheet: %s\n", mozek::OutOfMemoryMessage);
        return 1;
    }
    mozek::KeepMemoryReserve();
    mozek::EndQuietlyOnOutOfMemory("mozek-sheet: Out of memory\n");
    // A write past a file size limit then fails with an error we report,
    // instead of ending the program with a half-written file.
    std::signal(SIGXFSZ, SIG_IGN);
    // Frames stay open from the look at their headers until their pixels are
    // read: as many files as the system lets us have.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    try {
        // A set a killed run left between its renames is made whole, and a file
        // it was writing over put back, before anything else.
        for (const std::string& line : mozek::SettleUnfinishedRuns())
            std::fprintf(stderr, "mozek-sheet: %s\n", Escaped(line).c_str());
        for (const std::string& line : mozek::RestoreKeptCopies())
            std::fprintf(stderr, "mozek-sheet: %s\n", Escaped(line).c_str());
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mozek-sheet: %s\n", mozek::OutOfMemoryMessage);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "mozek-sheet: %s\n", Escaped(e.WithCause()).c_str());
        return UsageStatus;
    } catch (const mozek::Error& e) {
        // With the cause, where the window shows the message alone.
        std::fprintf(stderr, "mozek-sheet: %s\n", Escaped(e.WithCause()).c_str());
    } catch (const std::exception& e) {
        // File names in the text reach the terminal escaped, as info writes them.
        std::fprintf(stderr, "mozek-sheet: %s\n", Escaped(e.what()).c_str());
    }
    return 1;
}
