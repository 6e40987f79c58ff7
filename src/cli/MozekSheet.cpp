// mozek-sheet: the program's sheet work without a window, for scripts and asset
// pipelines. It composes, slices, packs, unpacks, describes and exports exactly
// as the program does, on the same core.
#include "BmpCodec.h"
#include "Error.h"
#include "FileIO.h"
#include "Misc.h"
#include "Project.h"
#include "ProjectFile.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mozek::Error;

namespace {

const char* const Usage = R"(Usage: mozek-sheet COMMAND [OPTIONS] ...

Commands:
  compose   frames into one tiled sheet, as Export writes it
  slice     a tiled bitmap into frame files
  pack      frames into a project file
  unpack    a project file's frames into frame files
  info      a project file's settings, layout and frame names
  export    a project file's cropped sheet

"mozek-sheet COMMAND --help" describes one command.
)";

const std::map<std::string, const char*> CommandUsage = {
    {"compose", R"(Usage: mozek-sheet compose [--per-row N] [--border B | --crop X,Y,W,H]
                           [--mode cropped|uncropped] -o SHEET.bmp FRAME.bmp...
Reads the frames in the order given and writes their sheet: N frames to a row
(default 7), each cropped by a border of B pixels (default 0) or to the rectangle
X,Y,W,H. The first frame gives the frame size. --mode uncropped writes the frames
whole.
)"},
    {"slice", R"(Usage: mozek-sheet slice --per-row N --rows R [--x X] [--y Y] [--width W]
                         [--height H] [--count C] [--name NAME] -o DIR SHEET.bmp
Cuts the area X,Y,W,H of a tiled bitmap (default: all of it) into N x R tiles
(W and H rounded down to whole tiles) and writes the first C of them (default
N x R) as DIR/NAME-000.bmp, DIR/NAME-001.bmp, ... NAME defaults to the sheet's
file name without its extension. The number has three digits, as in the program;
a name that comes round again, or that is no plain file name, gets a safe unique
file name (see unpack).
)"},
    {"pack", R"(Usage: mozek-sheet pack [--per-row N] [--border B | --crop X,Y,W,H]
                        [--interval MS] [--no-loop] -o PROJECT.mzk FRAME.bmp...
Writes the project file that Save writes for a new project holding these frames
with these settings (defaults: 7 per row, border 0, interval 25, loop on).
)"},
    {"unpack", R"(Usage: mozek-sheet unpack -o DIR PROJECT.mzk
Writes every frame of a project as DIR/NAME.bmp. A name that is empty, ".", "..",
holds a "/" or a control character, or comes again gets a safe unique file name:
"/" and control characters become "_", an empty name becomes "frame", and a
repeat gets "~2", "~3", ... before ".bmp".
)"},
    {"info", R"(Usage: mozek-sheet info PROJECT.mzk
Prints the project's settings and layout, one "key: value" line each (border,
use-border, crop, interval, loop, frames, frame-width, frame-height, per-row,
rows), then a line "names:" and the frame names, one to a line.
)"},
    {"export", R"(Usage: mozek-sheet export -o SHEET.bmp PROJECT.mzk
Writes the project's cropped sheet, as the program's Export writes it.
)"},
};

struct UsageError : Error {
    using Error::Error;
};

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
        return v ? std::optional<int32_t>(mozek::StrToInt(*v)) : std::nullopt;
    }
    std::string output() const
    {
        auto o = value("-o");
        if (!o || o->empty())
            throw UsageError("an output is needed (-o)");
        return *o;
    }
};

Args Parse(const std::vector<std::string>& words, const std::set<std::string>& valueOptions,
           const std::set<std::string>& flagOptions)
{
    Args a;
    bool onlyInputs = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (onlyInputs || w.empty() || w[0] != '-' || w == "-") {
            a.inputs.push_back(w);
        } else if (w == "--") {
            onlyInputs = true;
        } else if (valueOptions.count(w)) {
            if (i + 1 >= words.size())
                throw UsageError("option " + w + " needs a value");
            a.values[w] = words[++i];
        } else if (flagOptions.count(w)) {
            a.flags.insert(w);
        } else {
            throw UsageError("unknown option " + w);
        }
    }
    return a;
}

// Border or crop rectangle, per row: the settings compose and pack share.
struct Layout {
    int32_t perRow = 7;
    bool useBorder = true;
    int32_t border = 0;
    mozek::Rect crop{0, 0, 1, 1};
};

Layout ReadLayout(const Args& a)
{
    Layout l;
    if (auto n = a.number("--per-row"))
        l.perRow = *n;
    if (l.perRow < 1)
        throw UsageError("--per-row must be at least 1");
    if (a.value("--border") && a.value("--crop"))
        throw UsageError("--border and --crop exclude each other");
    if (auto b = a.number("--border"))
        l.border = *b;
    if (auto c = a.value("--crop")) {
        std::vector<int32_t> parts;
        size_t start = 0;
        while (true) {
            const size_t comma = c->find(',', start);
            parts.push_back(mozek::StrToInt(c->substr(start, comma - start)));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        if (parts.size() != 4)
            throw UsageError("--crop takes X,Y,W,H");
        l.useBorder = false;
        l.crop = mozek::RectWH(parts[0], parts[1], parts[2], parts[3]);
    }
    return l;
}

// The same limits the toolbox keeps: a border leaves at least 2 x 2 pixels, a
// rectangle lies inside the frame and is at least 1 x 1.
void CheckLayout(const Layout& l, int32_t fw, int32_t fh)
{
    if (l.useBorder) {
        if (l.border < 0 || 2 * int64_t(l.border) > int64_t(fw) - 2 || 2 * int64_t(l.border) > int64_t(fh) - 2)
            throw UsageError("a border of " + std::to_string(l.border) + " does not fit frames of " +
                             std::to_string(fw) + " x " + std::to_string(fh));
    } else {
        const mozek::Rect& r = l.crop;
        if (r.Left < 0 || r.Top < 0 || r.width() < 1 || r.height() < 1 || int64_t(r.Left) + r.width() > fw ||
            int64_t(r.Top) + r.height() > fh)
            throw UsageError("the crop rectangle does not fit frames of " + std::to_string(fw) + " x " +
                             std::to_string(fh));
    }
}

// A new project holding the frames, as Add fills a new project window.
void AddFrames(mozek::ProjectDoc& doc, const std::vector<std::string>& files)
{
    if (files.empty())
        throw UsageError("no frames given");
    for (const std::string& f : files)
        doc.InsertFrame(mozek::TXBitmap::CreateFromFile(f, &doc));
    doc.FrameWidth = doc.Frames.front()->width();
    doc.FrameHeight = doc.Frames.front()->height();
    doc.FrameCount = int32_t(doc.Frames.size());
}

void ApplyLayout(mozek::ProjectDoc& doc, const Layout& l)
{
    CheckLayout(l, doc.FrameWidth, doc.FrameHeight);
    doc.NoInRow = l.perRow;
    doc.UseBorder = l.useBorder;
    doc.BorderWidth = l.border;
    doc.CropX = l.crop.Left;
    doc.CropY = l.crop.Top;
    doc.CropWidth = l.crop.width();
    doc.CropHeight = l.crop.height();
}

std::string OneInput(const Args& a, const char* what)
{
    if (a.inputs.size() != 1)
        throw UsageError(std::string("one ") + what + " is needed");
    return a.inputs.front();
}

// File names for frame names: plain, safe and unique within one run.
class FileNamer {
public:
    std::string operator()(const std::string& name)
    {
        std::string safe;
        for (char c : name)
            safe += (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '_' : c;
        if (safe.empty() || safe == "." || safe == "..")
            safe = "frame";
        std::string candidate = safe;
        for (int n = 2; used_.count(candidate); ++n)
            candidate = safe + "~" + std::to_string(n);
        used_.insert(candidate);
        return candidate;
    }

private:
    std::set<std::string> used_;
};

// Writes several files all or nothing: each goes to a temporary file first, and
// only when all are written are they renamed into place. A directory made for
// them is removed again on failure.
class OutputDir {
public:
    explicit OutputDir(const std::string& dir) : dir_(dir)
    {
        std::error_code ec;
        if (!fs::exists(dir_, ec)) {
            if (!fs::create_directories(dir_, ec))
                throw Error::CannotCreate(dir_);
            created_ = true;
        } else if (!fs::is_directory(dir_, ec)) {
            throw Error::CannotCreate(dir_);
        }
    }
    ~OutputDir()
    {
        for (const auto& [tmp, path] : staged_)
            mozek::DiscardTemporary(tmp);
        std::error_code ec;
        if (created_ && !committed_)
            fs::remove(dir_, ec);
    }
    void add(const std::string& fileName, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (fs::path(dir_) / fileName).string();
        staged_.emplace_back(mozek::WriteTemporaryBeside(path, bytes), path);
    }
    void commit()
    {
        for (size_t i = 0; i < staged_.size(); ++i)
            mozek::CommitTemporary(staged_[i].first, staged_[i].second);
        staged_.clear();
        committed_ = true;
    }

private:
    std::string dir_;
    std::vector<std::pair<std::string, std::string>> staged_;
    bool created_ = false;
    bool committed_ = false;
};

void WriteFrames(const mozek::ProjectDoc& doc, const std::string& dir)
{
    OutputDir out(dir);
    FileNamer namer;
    for (const auto& frame : doc.Frames)
        out.add(namer(frame->Name) + ".bmp", mozek::EncodeBmp(*frame));
    out.commit();
}

int Compose(const Args& a)
{
    const std::string out = a.output();
    const Layout l = ReadLayout(a);
    const std::string mode = a.value("--mode").value_or("cropped");
    if (mode != "cropped" && mode != "uncropped")
        throw UsageError("--mode is cropped or uncropped");
    mozek::ProjectDoc doc;
    AddFrames(doc, a.inputs);
    ApplyLayout(doc, l);
    if (mode == "cropped") {
        doc.ExportSheet(out);
    } else {
        doc.RedrawSheet();
        mozek::WriteBmpFile(out, doc.Sheet);
    }
    return 0;
}

int Slice(const Args& a)
{
    const std::string dir = a.output();
    const std::string sheetPath = OneInput(a, "sheet");
    const auto perRow = a.number("--per-row"), rows = a.number("--rows");
    if (!perRow || !rows)
        throw UsageError("--per-row and --rows are needed");
    if (*perRow < 1 || *rows < 1)
        throw UsageError("--per-row and --rows must be at least 1");

    mozek::ProjectDoc doc;
    doc.Sheet = mozek::ReadBmpFile(sheetPath);
    const int32_t x = a.number("--x").value_or(0), y = a.number("--y").value_or(0);
    int32_t width = a.number("--width").value_or(doc.Sheet.width());
    int32_t height = a.number("--height").value_or(doc.Sheet.height());
    if (x < 0 || y < 0)
        throw UsageError("--x and --y must not be negative");
    width = width / *perRow * *perRow;
    height = height / *rows * *rows;
    const int32_t tileW = width / *perRow, tileH = height / *rows;
    if (tileW < 1 || tileH < 1)
        throw UsageError("the area holds no tile of at least 1 x 1 pixels");
    const int32_t count = a.number("--count").value_or(int32_t(int64_t(*perRow) * *rows));
    if (count < 0)
        throw UsageError("--count must not be negative");
    if (int64_t(count) * tileW * tileH > mozek::MaxPixels)
        throw UsageError("the frames would be too large");

    doc.Importing = true;
    doc.ProjectName = a.value("--name").value_or(mozek::FileTitle(sheetPath));
    doc.FrameCount = count;
    doc.FrameWidth = tileW;
    doc.FrameHeight = tileH;
    doc.NoInRow = *perRow;
    doc.SliceSheet(x, y);
    WriteFrames(doc, dir);
    return 0;
}

int Pack(const Args& a)
{
    const std::string out = a.output();
    const Layout l = ReadLayout(a);
    mozek::ProjectDoc doc;
    AddFrames(doc, a.inputs);
    ApplyLayout(doc, l);
    if (auto ms = a.number("--interval"))
        doc.Interval = *ms;
    doc.Loop = !a.flags.count("--no-loop");
    doc.WriteProject(out);
    return 0;
}

int Unpack(const Args& a)
{
    const std::string dir = a.output();
    mozek::ProjectDoc doc;
    doc.LoadProject(OneInput(a, "project file"));
    WriteFrames(doc, dir);
    return 0;
}

int Info(const Args& a)
{
    mozek::ProjectDoc doc;
    doc.LoadProject(OneInput(a, "project file"));
    const mozek::Rect crop = mozek::RectWH(doc.CropX, doc.CropY, doc.CropWidth, doc.CropHeight);
    std::string text;
    auto line = [&](const char* key, const std::string& value) { text += std::string(key) + ": " + value + "\n"; };
    auto yesNo = [](bool b) { return std::string(b ? "yes" : "no"); };
    line("border", std::to_string(doc.BorderWidth));
    line("use-border", yesNo(doc.UseBorder));
    line("crop", std::to_string(crop.Left) + "," + std::to_string(crop.Top) + "," + std::to_string(crop.width()) +
                     "," + std::to_string(crop.height()));
    line("interval", std::to_string(doc.Interval));
    line("loop", yesNo(doc.Loop));
    line("frames", std::to_string(doc.FrameCount));
    line("frame-width", std::to_string(doc.FrameWidth));
    line("frame-height", std::to_string(doc.FrameHeight));
    line("per-row", std::to_string(doc.NoInRow));
    line("rows", std::to_string(doc.NoOfRows));
    text += "names:\n";
    for (const auto& frame : doc.Frames)
        text += frame->Name + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Export(const Args& a)
{
    const std::string out = a.output();
    mozek::ProjectDoc doc;
    doc.LoadProject(OneInput(a, "project file"));
    doc.ExportSheet(out);
    return 0;
}

struct Command {
    std::set<std::string> values, flags;
    std::function<int(const Args&)> run;
};

const std::map<std::string, Command>& Commands()
{
    static const std::map<std::string, Command> commands = {
        {"compose", {{"-o", "--per-row", "--border", "--crop", "--mode"}, {}, Compose}},
        {"slice", {{"-o", "--per-row", "--rows", "--x", "--y", "--width", "--height", "--count", "--name"}, {}, Slice}},
        {"pack", {{"-o", "--per-row", "--border", "--crop", "--interval"}, {"--no-loop"}, Pack}},
        {"unpack", {{"-o"}, {}, Unpack}},
        {"info", {{}, {}, Info}},
        {"export", {{"-o"}, {}, Export}},
    };
    return commands;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty() || words[0] == "--help" || words[0] == "-h") {
        std::fputs(Usage, words.empty() ? stderr : stdout);
        return words.empty() ? 1 : 0;
    }
    const auto command = Commands().find(words[0]);
    if (command == Commands().end()) {
        std::fprintf(stderr, "mozek-sheet: unknown command %s (see mozek-sheet --help)\n", words[0].c_str());
        return 1;
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
        std::fputs(CommandUsage.at(words[0]), stdout);
        return 0;
    }
    try {
        return command->second.run(Parse(rest, command->second.values, command->second.flags));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mozek-sheet: Out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mozek-sheet: %s\n", e.what());
    }
    return 1;
}
