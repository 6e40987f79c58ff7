#pragma once
// Every option of a sheet, described once: how the command line names it and
// whether it takes a value, its job file key and JSON type, its key in the
// settings file, its default, its range, its line of help, and, for the
// choices the window program keeps, how it is read from and into them. The
// command's parser and help, job files, the settings file, the job saved
// beside a project and the Export with frame data dialog all read this table.
#include "job/SheetJob.h"
#include "platform/IniFile.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mozek {

enum class OptionKind {
    Flag,        // no value; true in a job file, 1 in the settings file
    Whole,       // a whole number
    WholeOrAuto, // a whole number or "auto"
    Choice,      // one of the words of Value ("grid|packed")
    Text,        // any text
    Path,        // a file, relative to a job file's folder there
    Crop,        // X,Y,W,H; four whole numbers in a job file
    Pivot,       // X,Y fractions; two numbers in a job file
};

struct SheetOption {
    // As the command line gives it: "--padding", "-o".
    std::string_view Name = {};
    OptionKind Kind = OptionKind::Flag;
    // How the help names the value ("N"; the choices for a Choice); empty for a flag.
    std::string_view Value = {};
    // Its key in a job file; empty for options of the command line alone.
    std::string_view JobKey = {};
    // Its key in the settings file's SheetOptionsSection; empty when not kept there.
    std::string_view IniKey = {};
    // The value it has when not given, as the command line spells it; empty for none.
    std::string_view Default = {};
    // The one line --help gives it.
    std::string_view Help = {};
    // The whole numbers it takes (a Whole), as the window program offers them.
    int32_t Least = std::numeric_limits<int32_t>::min(), Most = std::numeric_limits<int32_t>::max();
    // Means nothing without --data.
    bool DataOnly = false;
    // A project file keeps its own: refused with --project.
    bool ProjectKeeps = false;
    // Shown by Export with frame data, kept in the settings file and in the
    // job saved beside a project.
    bool Dialog = false;
    // Kept in the settings file as 1 or 0: a flag given, or a choice its first word.
    bool IniOnOff = false;
    // For the choices of AtlasOptions: the value as the command line spells it
    // (none when not given: a flag off, no limit), and reading that text back,
    // which throws the refusal for a value that is not one.
    std::optional<std::string> (*Get)(const AtlasOptions&) = nullptr;
    void (*Set)(AtlasOptions&, const std::string&) = nullptr;

    bool TakesValue() const { return Kind != OptionKind::Flag; }
};

// The settings file's section for the options the window program keeps.
inline constexpr std::string_view SheetOptionsSection = "Frame data";

// compose's options in the order a job file lists them.
std::span<const SheetOption> SheetOptions();
// The row of name ("--padding") or nullptr.
const SheetOption* FindSheetOption(std::string_view name);
// The row whose job file key is key, or nullptr.
const SheetOption* FindJobKey(std::string_view key);

// compose's option list for --help: one line each, the value after the name.
std::string SheetOptionsHelp();

// "--per-row: '3x' is not a whole number" for what is none.
int32_t WholeNumberOf(std::string_view option, const std::string& text);
// "X,Y", each a fraction from 0 to 1; refused naming the option otherwise.
FramePivot PivotOf(std::string_view option, const std::string& text);
// "X,Y,W,H": four whole numbers.
std::array<int32_t, 4> CropOf(std::string_view option, const std::string& text);
// text, when it is one of the words of the option's choices; otherwise
// "--layout is grid or packed".
const std::string& ChoiceOf(std::string_view option, const std::string& text);

// Why n is no value of option's range ("must not be negative", "is a whole
// number from 1 to 16"), or nothing when it is one.
std::optional<std::string> RangeRefusal(const SheetOption& option, int64_t n);
// The whole numbers of options within their ranges; throws "--padding must be
// at most 1024" otherwise.
void CheckSheetValues(const AtlasOptions& options);

// The window program's choices as the settings file keeps them: what is
// missing or not a value the option takes reads as its default.
AtlasOptions ReadSheetOptions(const IniFile& ini);
void WriteSheetOptions(IniFile& ini, const AtlasOptions& options);

// An on/off value as the settings file stores it: a number, non-zero for on;
// fallback for a text that is not a number.
bool ReadOnOff(const std::string& text, bool fallback);

} // namespace mozek
