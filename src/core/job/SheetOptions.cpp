/*
 * Keeps one table of the sheet options, from which the lookups, the help text, the range checks
 * and the settings file all work. A row holds an option's name, keys, limits and help, and, where
 * AtlasOptions has a field for it, a Get and a Set that turn the field into text and back. The
 * parsers below throw an Error that names the option; the Sets call them, and ReadSheetOptions
 * catches what they throw, so one bad setting does not spoil the rest. Nothing but the constant
 * table is shared, built at its first use.
 */
#include "job/SheetOptions.h"
#include "Error.h"
#include "exporters/Exporters.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace mozek {

namespace {

using O = AtlasOptions;

std::string Whole(int32_t n)
{
    return std::to_string(n);
}

// Writes the shortest text that reads back as the same double, whatever the locale, so a pivot
// written by Get returns unchanged through PivotOf: 0.5 gives "0.5". The longest such text of a
// double is 24 characters, so 32 are enough and the result of to_chars needs no check.
std::string Fraction(double d)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, d).ptr;
    return std::string(text, end);
}

// A flag is told by whether there is a value, not by its text: on gives an empty string, off gives
// nothing.
std::optional<std::string> Flag(bool on)
{
    return on ? std::optional<std::string>("") : std::nullopt;
}

// The words of a choice's Value ("grid|packed").
std::vector<std::string> Words(std::string_view value)
{
    // "grid|packed" has its bar at 4: the first word is characters 0 to 3 and the next starts at
    // 5. No bar is found from there, and the huge count that npos - 5 makes is cut by substr to
    // the end of the text. A value without a bar gives one word.
    std::vector<std::string> words;
    for (size_t from = 0;;) {
        const size_t bar = value.find('|', from);
        words.emplace_back(value.substr(from, bar - from));
        if (bar == std::string_view::npos)
            return words;
        from = bar + 1;
    }
}

// The order of the rows is the order of the help, of the checks and of the settings read and
// written. A row with an IniKey must have both Get and Set, since ReadSheetOptions and
// WriteSheetOptions call them unasked. The Set of a flag only switches one way and ignores its
// text, so it is called only when the flag is given. Sets may look up the table through ChoiceOf,
// so none may run while the table is being built.
const std::vector<SheetOption>& Table()
{
    using K = OptionKind;
    // Static and made before the rows, so these texts last as long as the rows that use them as
    // defaults.
    static const std::string perRow = std::to_string(DefaultNoInRow), interval = std::to_string(DefaultInterval);
    static const std::vector<SheetOption> rows = {
        {.Name = "--project", .Kind = K::Path, .Value = "P.mzk", .JobKey = "project",
         .Help = "the frames, frames per row, crop and interval of a project file"},
        {.Name = "--frames-from", .Kind = K::Path, .Value = "FILE", .JobKey = "frames-from",
         .Help = "more frames, one path a line (\"-\": standard input)", .ProjectKeeps = true},
        {.Name = "-o", .Kind = K::Path, .Value = "SHEET", .JobKey = "output",
         .Help = "the sheet: .png or .bmp"},
        {.Name = "--data", .Kind = K::Path, .Value = "FILE", .JobKey = "data",
         .Help = "the frame data for game engines"},
        {.Name = "--data-format", .Kind = K::Text, .Value = "NAME", .JobKey = "data-format", .IniKey = "Format",
         .Default = "hash", .Help = "the frame data's format (help: list them)", .DataOnly = true, .Dialog = true,
         .Get = [](const O& o) -> std::optional<std::string> { return FrameDataFormatOf(o.Data.Shape).Name; },
         .Set = [](O& o, const std::string& t) { o.Data.Shape = FrameDataShapeFrom(t); }},
        {.Name = "--data-template", .Kind = K::Path, .Value = "T", .JobKey = "data-template",
         .Help = "a Mustache template to fill instead", .DataOnly = true},
        {.Name = "--animations", .Kind = K::Choice, .Value = "names|none", .JobKey = "animations",
         .IniKey = "Animations", .Default = "names", .Help = "animations from numbered frame names, or none",
         .DataOnly = true, .Dialog = true, .IniOnOff = true,
         .Get = [](const O& o) -> std::optional<std::string> { return o.Data.Animations ? "names" : "none"; },
         .Set =
             [](O& o, const std::string& t) {
                 // Refuses other words first; without it a misspelt word would pass as "none" in
                 // the comparison below.
                 ChoiceOf("--animations", t);
                 o.Data.Animations = t == "names";
             }},
        {.Name = "--no-loop", .Kind = K::Flag, .JobKey = "no-loop", .Help = "animations play once",
         .DataOnly = true, .Get = [](const O& o) { return Flag(!o.Data.Loop); },
         .Set = [](O& o, const std::string&) { o.Data.Loop = false; }},
        {.Name = "--mode", .Kind = K::Choice, .Value = "cropped|uncropped", .JobKey = "mode", .Default = "cropped",
         .Help = "frames cropped, or whole at their own sizes", .ProjectKeeps = true},
        {.Name = "--per-row", .Kind = K::WholeOrAuto, .Value = "N|auto", .JobKey = "per-row", .Default = perRow,
         .Help = "frames to a row; auto: the sheet closest to square", .Least = 1, .ProjectKeeps = true},
        {.Name = "--border", .Kind = K::Whole, .Value = "B", .JobKey = "border", .Default = "0",
         .Help = "crop B pixels off every side of each frame", .Least = 0, .ProjectKeeps = true},
        {.Name = "--crop", .Kind = K::Crop, .Value = "X,Y,W,H", .JobKey = "crop",
         .Help = "crop each frame to this rectangle", .ProjectKeeps = true},
        {.Name = "--interval", .Kind = K::Whole, .Value = "MS", .JobKey = "interval", .Default = interval,
         .Help = "milliseconds each frame shows", .Least = 0, .ProjectKeeps = true},
        {.Name = "--padding", .Kind = K::Whole, .Value = "N", .JobKey = "padding", .IniKey = "Padding", .Default = "0",
         .Help = "empty pixels between cells", .Least = 0, .Most = MaxAtlasSpacing, .Dialog = true,
         .Get = [](const O& o) -> std::optional<std::string> { return Whole(o.Spacing.Padding); },
         .Set = [](O& o, const std::string& t) { o.Spacing.Padding = WholeNumberOf("--padding", t); }},
        {.Name = "--margin", .Kind = K::Whole, .Value = "N", .JobKey = "margin", .IniKey = "Margin", .Default = "0",
         .Help = "empty pixels around the sheet", .Least = 0, .Most = MaxAtlasSpacing, .Dialog = true,
         .Get = [](const O& o) -> std::optional<std::string> { return Whole(o.Spacing.Margin); },
         .Set = [](O& o, const std::string& t) { o.Spacing.Margin = WholeNumberOf("--margin", t); }},
        {.Name = "--extrude", .Kind = K::Whole, .Value = "N", .JobKey = "extrude", .IniKey = "Extrude",
         .Default = "0", .Help = "each cell's edge pixels repeated N times outward", .Least = 0,
         .Most = MaxAtlasSpacing, .Dialog = true,
         .Get = [](const O& o) -> std::optional<std::string> { return Whole(o.Spacing.Extrude); },
         .Set = [](O& o, const std::string& t) { o.Spacing.Extrude = WholeNumberOf("--extrude", t); }},
        {.Name = "--scale", .Kind = K::Whole, .Value = "N", .JobKey = "scale", .IniKey = "Scale", .Default = "1",
         .Help = "every pixel written as N x N pixels", .Least = 1, .Most = MaxSheetScale, .Dialog = true,
         .Get = [](const O& o) -> std::optional<std::string> { return Whole(o.Spacing.Scale); },
         .Set = [](O& o, const std::string& t) { o.Spacing.Scale = WholeNumberOf("--scale", t); }},
        {.Name = "--max-size", .Kind = K::Whole, .Value = "N", .JobKey = "max-size", .IniKey = "Max size",
         .Help = "sheets larger than N on a side are split", .Least = 1, .Dialog = true,
         .Get = [](const O& o) { return o.MaxSize > 0 ? std::optional<std::string>(Whole(o.MaxSize)) : std::nullopt; },
         .Set =
             [](O& o, const std::string& t) {
                 // Stored before it is checked, so a refused number has already changed o;
                 // ReadSheetOptions therefore sets a copy. 0 is refused here although the field
                 // uses it for no limit: Get gives nothing for it, and leaving the option out is
                 // how to say it.
                 o.MaxSize = WholeNumberOf("--max-size", t);
                 if (o.MaxSize < 1)
                     throw Error("--max-size must be at least 1");
             }},
        {.Name = "--layout", .Kind = K::Choice, .Value = "grid|packed", .JobKey = "layout", .IniKey = "Layout",
         .Default = "grid", .Help = "frames in rows of cells, or packed where they fit best", .Dialog = true,
         .Get = [](const O& o) -> std::optional<std::string> { return o.Packed ? "packed" : "grid"; },
         .Set =
             [](O& o, const std::string& t) {
                 // Throws on any word but the two, so that a word other than "packed" can only be
                 // "grid" below.
                 ChoiceOf("--layout", t);
                 o.Packed = t == "packed";
             }},
        {.Name = "--trim", .Kind = K::Flag, .JobKey = "trim", .IniKey = "Trim",
         .Help = "each frame cut to the part of it that shows", .Dialog = true,
         .Get = [](const O& o) { return Flag(o.Trim); }, .Set = [](O& o, const std::string&) { o.Trim = true; }},
        {.Name = "--alias", .Kind = K::Flag, .JobKey = "alias", .IniKey = "Merge identical",
         .Help = "frames that show the same pixels kept once", .Dialog = true,
         .Get = [](const O& o) { return Flag(o.Alias); }, .Set = [](O& o, const std::string&) { o.Alias = true; }},
        {.Name = "--pivot", .Kind = K::Pivot, .Value = "X,Y", .JobKey = "pivot", .IniKey = "Pivot",
         .Help = "every frame's pivot, fractions of its size (0 to 1)", .DataOnly = true, .Dialog = true,
         .Get =
             [](const O& o) {
                 // Both numbers in the form PivotOf takes, such as "0.5,1"; without a pivot there
                 // is no value at all.
                 return o.Data.Pivot ? std::optional<std::string>(Fraction(o.Data.Pivot->X) + "," +
                                                                  Fraction(o.Data.Pivot->Y))
                                     : std::nullopt;
             },
         .Set = [](O& o, const std::string& t) { o.Data.Pivot = PivotOf("--pivot", t); }},
        {.Name = "--pot", .Kind = K::Flag, .JobKey = "pot", .IniKey = "Powers of two",
         .Help = "each sheet's sides rounded up to powers of two", .Dialog = true,
         .Get = [](const O& o) { return Flag(o.PowerOfTwo); },
         .Set = [](O& o, const std::string&) { o.PowerOfTwo = true; }},
        {.Name = "--job", .Kind = K::Path, .Value = "JOB.json", .Help = "the options from a job file"},
        {.Name = "--save-job", .Kind = K::Path, .Value = "JOB.json",
         .Help = "write the job these options describe, and compose nothing"},
        {.Name = "--force", .Kind = K::Flag, .Help = "compose even when the sheet is up to date"},
        {.Name = "--watch", .Kind = K::Flag, .Help = "compose again whenever a frame or the job changes"},
    };
    return rows;
}

// What the settings file keeps for an option not given (a flag off, no limit).
std::string_view IniNone(const SheetOption& row)
{
    // WriteSheetOptions writes this text where Get gives nothing, and ReadSheetOptions passes over
    // it, so both must take it from here.
    return row.Kind == OptionKind::Pivot ? "" : "0";
}

} // namespace

std::span<const SheetOption> SheetOptions()
{
    return Table();
}

// The name must match exactly, dashes included. The pointer is into the static table, so it stays
// good while the program runs; null means no such option.
const SheetOption* FindSheetOption(std::string_view name)
{
    for (const SheetOption& row : Table())
        if (row.Name == name)
            return &row;
    return nullptr;
}

// Rows without a job key, such as --watch, are passed over, or an empty key would find the first
// of them.
const SheetOption* FindJobKey(std::string_view key)
{
    for (const SheetOption& row : Table())
        if (!row.JobKey.empty() && row.JobKey == key)
            return &row;
    return nullptr;
}

std::string SheetOptionsHelp()
{
    std::string text;
    for (const SheetOption& row : Table()) {
        std::string line = "  " + std::string(row.Name);
        if (row.TakesValue())
            line += " " + std::string(row.Value);
        std::string help(row.Help);
        if (!row.Default.empty())
            help += " (default " + std::string(row.Default) + ")";
        // Names and help in two columns, within 80; a long name takes a line of its own.
        constexpr size_t column = 24, width = 80;
        // A name part of 24 characters or more would leave no space before the help. "  --mode
        // cropped|uncropped" has 26, so it goes on its own line and its help starts on the next;
        // one of 23 still fits with one space.
        if (line.size() >= column) {
            text += line + "\n";
            line.clear();
        }
        line.resize(column, ' ');
        for (size_t from = 0; from < help.size();) {
            size_t to = std::min(help.size(), from + (width - column));
            // Breaks at the last space within the 56 characters left for the help, or right after
            // them, so a full line may end exactly at a word's end. The last piece is not broken.
            // A space must lie beyond from, or the piece would be empty and the loop would never
            // move on; a word longer than 56 is cut instead.
            if (const size_t space = help.rfind(' ', to); to < help.size() && space != std::string::npos && space > from)
                to = space;
            line += help.substr(from, to - from);
            text += line + "\n";
            line.assign(column, ' ');
            // Skips the space broken at, which would otherwise indent the next line by one.
            from = to < help.size() && help[to] == ' ' ? to + 1 : to;
        }
    }
    return text;
}

// Checks only that the text is a number that fits 32 bits; the limits of an option are left to
// RangeRefusal.
int32_t WholeNumberOf(std::string_view option, const std::string& text)
{
    int32_t n = 0;
    if (!TryStrToInt(text, n))
        throw Error(std::string(option) + ": '" + text + "' is not a whole number");
    return n;
}

// Each half must be used up entirely by from_chars, so "0.5, 1" and "0.5,1,2" are refused, for the
// space and for the second comma.
FramePivot PivotOf(std::string_view option, const std::string& text)
{
    const size_t comma = text.find(',');
    double parts[2] = {};
    for (int i = 0; i < 2; ++i) {
        const size_t from = i == 0 ? 0 : comma + 1;
        const size_t to = i == 0 ? comma : text.size();
        const char* first = text.data() + from;
        // Without a comma the first half runs to the end of the text, which keeps the pointers
        // inside it until the check below throws.
        const char* last = text.data() + (to == std::string::npos ? text.size() : to);
        const auto [end, error] = std::from_chars(first, last, parts[i]);
        // Written as not within 0 to 1, since a NaN, which from_chars reads, would slip past a
        // test for below 0 or above 1.
        if (comma == std::string::npos || error != std::errc() || end != last || !(parts[i] >= 0 && parts[i] <= 1))
            throw Error(std::string(option) + " takes X,Y, each from 0 to 1, not '" + text + "'");
    }
    return {parts[0], parts[1]};
}

// Gives back text itself, so the result lasts only as long as the caller's string. option must be
// a name in the table with its words in Value. A refusal lists them: "--layout is grid or packed".
const std::string& ChoiceOf(std::string_view option, const std::string& text)
{
    const SheetOption* row = FindSheetOption(option);
    const std::vector<std::string> words = Words(row->Value);
    if (std::find(words.begin(), words.end(), text) != words.end())
        return text;
    std::string list;
    for (size_t i = 0; i < words.size(); ++i)
        list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    throw Error(std::string(option) + " is " + list);
}

// Takes any four whole numbers, negative ones too; whether the rectangle fits the frames is not
// decided here. A part that is no number is refused before the parts are counted.
std::array<int32_t, 4> CropOf(std::string_view option, const std::string& text)
{
    std::vector<int32_t> parts;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(WholeNumberOf(option, text.substr(start, comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() != 4)
        throw Error(std::string(option) + " takes X,Y,W,H");
    return {parts[0], parts[1], parts[2], parts[3]};
}

// Gives the words that follow the option's name in a message, or nothing when n is within Least
// and Most, both included. For --padding, -1 "must not be negative" and 2000 "must be at most
// 1024"; for --scale, 17 "is a whole number from 1 to 16".
std::optional<std::string> RangeRefusal(const SheetOption& option, int64_t n)
{
    constexpr int32_t none = std::numeric_limits<int32_t>::max();
    if (n >= option.Least && n <= option.Most)
        return std::nullopt;
    if (option.Least == 0 && n < 0)
        return "must not be negative";
    // Only a number above Most gets here, as negative ones have returned.
    if (option.Least == 0)
        return "must be at most " + std::to_string(option.Most);
    if (option.Most == none)
        return "must be at least " + std::to_string(option.Least);
    return "is a whole number from " + std::to_string(option.Least) + " to " + std::to_string(option.Most);
}

// For options filled in without the parsers. Throws at the first row out of range. Whole numbers
// without a Get, such as --interval, have no field in AtlasOptions and are not checked; a MaxSize
// of 0 gives no value and so passes, although the row's Least is 1.
void CheckSheetValues(const AtlasOptions& options)
{
    for (const SheetOption& row : Table()) {
        if (row.Kind != OptionKind::Whole || !row.Get)
            continue;
        if (const std::optional<std::string> value = row.Get(options))
            if (const auto refusal = RangeRefusal(row, WholeNumberOf(row.Name, *value)))
                throw Error(std::string(row.Name) + " " + *refusal);
    }
}

// Any number but 0 is on; text that is no number gives fallback.
bool ReadOnOff(const std::string& text, bool fallback)
{
    int32_t v = 0;
    // Puts "$" in place of the "0x" before the number is read: "0x1" becomes "$1".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return TryStrToInt(std::string(1, '$').append(text, 2), v) ? v != 0 : fallback;
    return TryStrToInt(text, v) ? v != 0 : fallback;
}

// Starts from the defaults and changes only what the file gives in a form the option takes; it
// does not throw an Error for a bad value.
AtlasOptions ReadSheetOptions(const IniFile& ini)
{
    // Longer values are not ours.
    constexpr size_t MaxTextValue = 1023;
    AtlasOptions o;
    for (const SheetOption& row : Table()) {
        const std::optional<std::string> value = row.IniKey.empty() ? std::nullopt : ini.read(SheetOptionsSection, row.IniKey);
        if (!value)
            continue;
        const std::string text = value->substr(0, MaxTextValue);
        // Flags and on/off options must not be skipped here: for --animations "0" means "none",
        // and skipping it would leave the default standing.
        if (!row.IniOnOff && row.Kind != OptionKind::Flag && text == IniNone(row))
            continue;
        try {
            if (row.Kind == OptionKind::Flag) {
                if (ReadOnOff(text, false))
                    row.Set(o, "");
            } else if (row.IniOnOff) {
                const std::vector<std::string> words = Words(row.Value);
                // The first word of Value stands for on and the second for off, so their order in
                // the table matters. Text that is no number keeps the present choice.
                row.Set(o, ReadOnOff(text, *row.Get(o) == words[0]) ? words[0] : words[1]);
            } else {
                // Set does not check the range of most numbers: a padding of 2000 is stored in the
                // copy, refused by RangeRefusal, and dropped with the copy, so o keeps its
                // default.
                AtlasOptions read = o;
                row.Set(read, text);
                if (row.Kind == OptionKind::Whole && RangeRefusal(row, WholeNumberOf(row.Name, text)))
                    continue;
                o = std::move(read);
            }
        } catch (const Error&) {
            // A value the option does not take reads as its default.
        }
    }
    return o;
}

// Writes every option that has an IniKey, those at their defaults too, so that an older value in
// ini does not outlive a change back. An on/off option must always give a value, since its Get is
// used here without a test.
void WriteSheetOptions(IniFile& ini, const AtlasOptions& o)
{
    for (const SheetOption& row : Table()) {
        if (row.IniKey.empty())
            continue;
        const std::optional<std::string> value = row.Get(o);
        std::string text;
        if (row.Kind == OptionKind::Flag)
            text = value ? "1" : "0";
        else if (row.IniOnOff)
            text = *value == Words(row.Value)[0] ? "1" : "0";
        else
            text = value.value_or(std::string(IniNone(row)));
        ini.write(SheetOptionsSection, row.IniKey, text);
    }
}

} // namespace mozek
