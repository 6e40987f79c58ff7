#pragma once
// The program's process-wide settings and their INI file.
#include "job/SheetOptions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mozek {

struct Settings {
    bool AutomaticSort = false;
    bool ConfirmOnDelete = true;
    bool AutomaticLoadOnNew = true;
    bool AnimateFullSequence = false;
    bool SaveDesktopOnExit = false;
    bool ToolboxAlwaysOnTop = false;
    bool DisplayFullPath = false;
    bool ShowStatusBar = true;
    bool ShowHintsAtStartUp = true;
    std::string AddDirectory;
    std::string ExportDirectory;
    std::string ImportDirectory;
    std::string ProjectDirectory;
    // In a section of its own, after the thirteen of the first program.
    bool KeepRecoveryCopies = true;
    // In a section of its own, too.
    // What Export with frame data was last asked to write.
    AtlasOptions FrameData;
    // File > Open Recent, most recent first, in a section of its own too.
    std::vector<std::string> RecentFiles;

    bool operator==(const Settings&) const = default;
};

// Reads the settings file at path; a missing file or key, or a bad value, gives
// the default (directories default to exeDir).
Settings LoadSettings(const std::string& path, const std::string& exeDir);
// The same, from the file's text.
Settings ParseSettings(std::string_view text, const std::string& exeDir);

// Writes all the values, keeping every other line already in the file.
// Fails with "Unable to write to %s".
void SaveSettings(const std::string& path, const Settings& settings);
// The text SaveSettings writes over a file that held `existing`.
std::string SettingsText(std::string_view existing, const Settings& settings);

// How many files File > Open Recent keeps.
constexpr size_t MaxRecentFiles = 10;
// Puts path first among the recent files, once, keeping at most MaxRecentFiles.
void NoteRecentFile(std::vector<std::string>& recent, const std::string& path);

} // namespace mozek
