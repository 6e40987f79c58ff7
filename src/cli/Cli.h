// What the commands of mozek-sheet share: the command line, the errors that
// name an input, the layout options and the frame files.
#pragma once

#include "Error.h"
#include "exporters/Exporters.h"
#include "platform/FileIO.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "project/Project.h"
#include "job/SheetJob.h"
#include "job/SheetOptions.h"
#include "sheet/SheetWriter.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mozek::cli {

struct UsageError : Error {
    using Error::Error;
};

// A refusal of the option table's, as a usage error.
template <class Read>
auto AsUsage(Read read) -> decltype(read())
{
    try {
        return read();
    } catch (const UsageError&) {
        throw;
    } catch (const Error& e) {
        throw UsageError(e.what());
    }
}

// The command line of one subcommand: options with a value, flags, the output
// and the input files.
struct Args {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::vector<std::string> inputs;

    std::optional<std::string> value(const std::string& name) const
    {
        auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<int32_t> number(const std::string& name) const
    {
        auto v = value(name);
        return v ? std::optional<int32_t>(WholeNumber(name, *v)) : std::nullopt;
    }
    // "--per-row: '3x' is not a whole number" for what is none.
    static int32_t WholeNumber(const std::string& option, const std::string& text)
    {
        return AsUsage([&] { return mozek::WholeNumberOf(option, text); });
    }
    bool given(const mozek::SheetOption& option) const
    {
        return option.TakesValue() ? values.count(std::string(option.Name)) > 0
                                   : flags.count(std::string(option.Name)) > 0;
    }
    std::string output() const
    {
        auto o = value("-o");
        if (!o || o->empty())
            throw UsageError("an output is needed (-o)");
        return *o;
    }
};

// " (did you mean --per-row?)" for the known word nearest to word, when it is
// near enough to be a slip; empty otherwise.
std::string DidYouMean(const std::string& word, const std::set<std::string>& known);

// Options take their value as the next word or after "=" ("--per-row=4").
Args Parse(const std::vector<std::string>& words, const std::set<std::string>& valueOptions,
           const std::set<std::string>& flagOptions);

// Control characters and the backslash as \xNN and \\, so that a name can
// neither steer the terminal nor pass for several lines.
std::string Escaped(const std::string& name);

// A warning line on standard error, escaped.
void Warn(const std::string& text);

// Standard output that cannot take the text (a full disk, /dev/full) is an
// error like any other.
void WriteOut(const std::string& text);

// An error about one input names it: "walk-07.bmp: Bitmap image is not valid".
template <class Read>
auto FromInput(const std::string& path, Read read) -> decltype(read())
{
    try {
        return read();
    } catch (const UsageError&) {
        throw;
    } catch (const Error& e) {
        const std::string text = e.what();
        if (text.find(path) != std::string::npos)
            throw;
        throw Error(path + ": " + text, e.Cause());
    }
}

// Writing over an input would destroy it, whatever path names it.
void RefuseInputAsOutput(const std::string& output, const std::vector<std::string>& inputs);

// Border or crop rectangle, per row: the settings compose and pack share.
struct Layout : mozek::SheetSettings {
    // --per-row auto: the frames per row are chosen once the frames' size is known.
    bool perRowAuto = false;
    // Whether --border was given: only then must the border fit the frames.
    bool borderAsked = false;
};

// With autoPerRow, --per-row also takes "auto".
Layout ReadLayout(const Args& a, bool autoPerRow = false);

// Frame files: each opened and its headers read first, its pixels read as the
// sheet is written. An error about one names it.
class FrameFiles : public mozek::ImageFileFrames {
public:
    using ImageFileFrames::ImageFileFrames;
    // Anything but a .bmp or PNG file is said to be no image.
    mozek::BmpSize Size(int32_t index) const override;
    void Load(int32_t index) override
    {
        FromInput(Path(index), [&] { ImageFileFrames::Load(index); });
    }
};

FrameFiles OpenFrames(const std::vector<std::string>& files);

// The frames given on the command line, then those --frames-from FILE names,
// one path a line ("-": standard input), so that any number of them fit.
std::vector<std::string> FrameInputs(const Args& a);

// Writing over a frame would destroy it, whatever path names it.
void RefuseFrameAsOutput(const std::string& output, const FrameFiles& frames);

// A new project set up for the frames with the layout, as Add sets up a new
// project window; the headers are checked before any pixel is decoded.
void Prepare(mozek::ProjectDoc& doc, const FrameFiles& frames, const Layout& l, mozek::TViewMode mode);

// A warning line on standard error for each frame of another size than the first.
void WarnAboutOtherSizes(mozek::ProjectDoc& doc, const FrameFiles& frames, mozek::TViewMode mode);

// The plan's warnings on standard error: with notes, those about single
// frames; unsplit, a sheet larger than most GPUs take, saying how to split it.
void PrintWarnings(const mozek::SheetJob& job, const mozek::SheetPlan& plan, bool notes);

std::string OneInput(const Args& a, const char* what);

// --interval, when given: at least 0.
std::optional<int32_t> ReadInterval(const Args& a);

// A sheet is written as .bmp or PNG, as its name ends (in any case); other
// names are refused, as the program's Export refuses them.
void CheckSheetName(const std::string& sheet);

// A picture given where a project file belongs is named for what it is:
// "walk.png is an image, not a project file: 8 x 4 PNG". Returns otherwise.
void RefuseImage(const std::string& path);

mozek::ProjectDoc& Load(mozek::ProjectDoc& doc, const std::string& path);
// The export of the project file at project, planned without loading it as
// the window does, its files refused where they would replace the project.
// The stored border or crop rectangle is held to what compose allows: one
// that does not fit would make cells larger than the frames.
mozek::ProjectExport PlanStoredExport(const std::string& project, const std::string& sheet,
                                      const std::string& dataPath, const mozek::AtlasOptions& options);

// The frames of doc as DIR/NAME.bmp, all or none, under safe unique names.
void WriteFrames(const mozek::ProjectDoc& doc, const std::string& dir, const std::string& input);

// Where --data puts the frame data, and in which shape; never over the sheet
// or an input.
// The shape is --data-format's, else the one the data file's extension says
// (the hash when it says none); --data-template's text replaces it.
struct FrameData {
    std::string path;
    mozek::FrameDataShape shape = mozek::FrameDataShape::Hash;
    // css written to a page (.html) that shows every frame.
    bool page = false;
    std::string templateText;
};

// "--data-format help" lists the formats on standard output; true then.
bool ListedDataFormats(const Args& a);

std::optional<FrameData> ReadFrameData(const Args& a, const std::string& sheet, const FrameFiles* frames,
                                       const std::vector<std::string>& inputs = {});

// --padding, --margin, --extrude, --scale and --max-size (their values are
// the sheet job's to check); with frame data, its shape, --pivot,
// --animations and --no-loop, which mean nothing without it.
mozek::AtlasOptions ReadAtlasOptions(const Args& a, const std::optional<FrameData>& data);

// One subcommand: its help text, its options with a value, its flags.
struct Command {
    std::string usage;
    std::set<std::string> values, flags;
    int (*run)(const Args&);
};

extern const Command ComposeCommand, SliceCommand, PackCommand, UnpackCommand, InfoCommand, ExportCommand,
    AnimateCommand;

} // namespace mozek::cli
