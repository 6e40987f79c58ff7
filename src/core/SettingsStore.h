#pragma once
// The program's thirteen process-wide settings and their INI file.
#include <string>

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
};

// Reads the settings file at path; a missing file or key, or a bad value, gives
// the default (directories default to exeDir).
Settings LoadSettings(const std::string& path, const std::string& exeDir);

// Writes all thirteen values, keeping every other line already in the file.
// Fails with "Unable to write to %s".
void SaveSettings(const std::string& path, const Settings& settings);

// An on/off value as the settings file stores it: a number, non-zero for on;
// nothing for a text that is not a number.
bool ReadOnOff(const std::string& text, bool fallback);

} // namespace mozek
