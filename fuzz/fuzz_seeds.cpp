// Writes seed files for fuzz_desktop, fuzz_settings and fuzz_recovery with our
// own writers, so that fuzzing starts from what the program itself saves:
//   fuzz_seeds desktop|settings|recovery DIR
#include "platform/DesktopFile.h"
#include "SettingsStore.h"
#include "project/Recovery.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends. An
// existing file is replaced, but a missing directory is not created. Binary mode keeps line ends
// and zero bytes exactly as encoded.
void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Each set becomes one file named by its index, desktop0 to desktop2. The empty set gives the
// shortest file, the 4 bytes that come before the first record.
void Desktop(const std::string& dir)
{
    using mozek::DesktopRecord;
    using mozek::WindowState;
    // A hex escape runs on to the first character that is not a hex digit. Here j, a space or a
    // slash ends it; a letter from a to f in that place would be swallowed. The last path is the
    // longest the writer keeps, and its coordinates sit at the ends of the 32-bit range.
    const std::vector<std::vector<DesktopRecord>> sets = {
        {},
        {{"/home/user/walk.mzk", 10, 20, 640, 480, WindowState::Normal}},
        {{"/home/user/walk.mzk", 0, 0, 800, 600, WindowState::Maximized},
         {"/tmp/d\xC3\xA9j\xC3\xA0 vu.mzk", -30, 4000, 1, 1, WindowState::Minimized},
         {std::string(mozek::MaxDesktopPath, 'p'), 2147483647, -2147483647, 0, 0, WindowState::Normal}},
    };
    for (size_t i = 0; i < sets.size(); ++i) {
        const std::vector<uint8_t> bytes = mozek::EncodeDesktop(sets[i]);
        Write(dir + "/desktop" + std::to_string(i), std::string(bytes.begin(), bytes.end()));
    }
}

void Settings(const std::string& dir)
{
    mozek::Settings defaults;
    mozek::Settings changed;
    changed.AutomaticSort = changed.AnimateFullSequence = changed.SaveDesktopOnExit = true;
    changed.ConfirmOnDelete = changed.ShowStatusBar = false;
    changed.AddDirectory = "/home/user/frames/";
    changed.ExportDirectory = "/home/user/sheets with spaces/";
    changed.ImportDirectory = "/tmp/d\xC3\xA9j\xC3\xA0/";
    // 1023 characters is the longest directory fuzz_settings accepts from the parser.
    changed.ProjectDirectory = std::string(1023, 'x');
    Write(dir + "/settings-new", mozek::SettingsText("", defaults));
    Write(dir + "/settings-changed", mozek::SettingsText("", changed));
    // Our values over a file that holds other sections and comments too.
    Write(dir + "/settings-kept",
          mozek::SettingsText("; kept\n[Other]\nKey=Value\n\n[Options]\nAutomaticSort=1\r\nUnknown=2\n", changed));
}

// The seeds cover an empty second field, a negative number and text beyond ASCII.
void Recovery(const std::string& dir)
{
    const std::vector<mozek::RecoveryRecord> records = {
        {"Untitled1", "", 0},
        {"walk", "/home/user/walk.mzk", 1797292800},
        {"d\xC3\xA9j\xC3\xA0 vu", "/tmp/sheets with spaces/d\xC3\xA9j\xC3\xA0 vu.mzk", -1},
    };
    for (size_t i = 0; i < records.size(); ++i)
        Write(dir + "/record" + std::to_string(i), mozek::EncodeRecoveryRecord(records[i]));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: fuzz_seeds desktop|settings|recovery DIR\n", stderr);
        return 2;
    }
    // Held as a std::string so that the comparisons below look at the text and not at pointers.
    const std::string kind = argv[1];
    if (kind == "desktop")
        Desktop(argv[2]);
    else if (kind == "settings")
        Settings(argv[2]);
    else if (kind == "recovery")
        Recovery(argv[2]);
    else
        return 2;
    return 0;
}
