#include "SettingsStore.h"
#include "Error.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "platform/Numbers.h"
#include "job/SheetOptions.h"

#include <algorithm>
#include <array>
#include <limits>
#include <filesystem>
#include <utility>

namespace mozek {

namespace {
constexpr const char* Directories = "Directories";
constexpr const char* Environment = "Environment Settings";
constexpr const char* Recovery = "Recovery";
constexpr const char* KeepRecoveryKey = "Keep recovery copies";
constexpr const char* RecentSection = "Recent files";

std::string RecentKey(size_t i)
{
    return "File" + std::to_string(i + 1);
}
constexpr size_t MaxTextValue = 1023;

// Key order is the order of reading and writing.
std::array<std::pair<const char*, std::string Settings::*>, 4> DirectoryKeys()
{
    return {{{"Add", &Settings::AddDirectory},
             {"Export", &Settings::ExportDirectory},
             {"Import", &Settings::ImportDirectory},
             {"Mozek", &Settings::ProjectDirectory}}};
}

std::array<std::pair<const char*, bool Settings::*>, 9> OptionKeys()
{
    return {{{"Automatic sort", &Settings::AutomaticSort},
             {"Confirm on delete", &Settings::ConfirmOnDelete},
             {"Automatic load on new", &Settings::AutomaticLoadOnNew},
             {"Animate full sequence", &Settings::AnimateFullSequence},
             {"Save desktop on exit", &Settings::SaveDesktopOnExit},
             {"Toolbox always on top", &Settings::ToolboxAlwaysOnTop},
             {"Display full path", &Settings::DisplayFullPath},
             {"Show status bar", &Settings::ShowStatusBar},
             {"Show hints at start up", &Settings::ShowHintsAtStartUp}}};
}

// A missing file reads as empty; any other failure (also a file that is too
// large or no regular file) is passed on to the caller.
IniFile ReadIni(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return IniFile();
    const std::vector<uint8_t> bytes = ReadFileBytes(path, MaxIniFileBytes, Error::CannotOpen(path));
    return IniFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Settings FromIni(const IniFile& ini, const std::string& exeDir)
{
    Settings s;
    for (const auto& [key, member] : DirectoryKeys()) {
        const auto v = ini.read(Directories, key);
        s.*member = v ? v->substr(0, MaxTextValue) : exeDir;
    }
    for (const auto& [key, member] : OptionKeys()) {
        const auto v = ini.read(Environment, key);
        if (v)
            s.*member = ReadOnOff(v->substr(0, MaxTextValue), s.*member);
    }
    if (const auto v = ini.read(Recovery, KeepRecoveryKey))
        s.KeepRecoveryCopies = ReadOnOff(v->substr(0, MaxTextValue), s.KeepRecoveryCopies);
    s.FrameData = ReadSheetOptions(ini);
    for (size_t i = 0; i < MaxRecentFiles; ++i)
        if (const auto v = ini.read(RecentSection, RecentKey(i)); v && !v->empty() && v->size() <= MaxTextValue)
            if (std::find(s.RecentFiles.begin(), s.RecentFiles.end(), *v) == s.RecentFiles.end())
                s.RecentFiles.push_back(*v);
    return s;
}

void PutSettings(IniFile& ini, const Settings& s)
{
    // A folder whose name holds a line break is not stored; the file keeps the
    // value it had.
    for (const auto& [key, member] : DirectoryKeys())
        ini.write(Directories, key, s.*member);
    for (const auto& [key, member] : OptionKeys())
        ini.write(Environment, key, s.*member ? "1" : "0");
    ini.write(Recovery, KeepRecoveryKey, s.KeepRecoveryCopies ? "1" : "0");
    WriteSheetOptions(ini, s.FrameData);
    // The section appears with the first recent file; a list grown shorter
    // empties the keys it no longer fills.
    for (size_t i = 0; i < MaxRecentFiles; ++i) {
        if (i < s.RecentFiles.size())
            ini.write(RecentSection, RecentKey(i), s.RecentFiles[i]);
        else if (ini.read(RecentSection, RecentKey(i)))
            ini.write(RecentSection, RecentKey(i), "");
    }
}
} // namespace

void NoteRecentFile(std::vector<std::string>& recent, const std::string& path)
{
    // The settings file keeps no line breaks.
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos)
        return;
    std::erase(recent, path);
    recent.insert(recent.begin(), path);
    if (recent.size() > MaxRecentFiles)
        recent.resize(MaxRecentFiles);
}

Settings LoadSettings(const std::string& path, const std::string& exeDir)
{
    IniFile ini;
    try {
        ini = ReadIni(path);
    } catch (const Error&) {
        // An unreadable settings file is no reason to refuse to start.
    }
    return FromIni(ini, exeDir);
}

Settings ParseSettings(std::string_view text, const std::string& exeDir)
{
    return FromIni(IniFile(text), exeDir);
}

void SaveSettings(const std::string& path, const Settings& s)
{
    IniFile ini;
    try {
        // Keep what the file holds; never replace a file that could not be read.
        ini = ReadIni(path);
    } catch (const Error&) {
        throw Error::UnableToWrite(path);
    }
    PutSettings(ini, s);
    const std::string text = ini.text();
    try {
        WriteFileAtomic(path, std::vector<uint8_t>(text.begin(), text.end()));
    } catch (const Error&) {
        throw Error::UnableToWrite(path);
    }
}

std::string SettingsText(std::string_view existing, const Settings& s)
{
    IniFile ini(existing);
    PutSettings(ini, s);
    return ini.text();
}

} // namespace mozek
