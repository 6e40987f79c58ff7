// mozek-sheet: the program's sheet work without a window, for scripts and asset
// pipelines. It composes, slices, packs, unpacks, describes and exports exactly
// as the program does, on the same core.
#include "BmpCodec.h"
#include "Error.h"
#include "FileIO.h"
#include "FrameData.h"
#include "Misc.h"
#include "PngCodec.h"
#include "Project.h"
#include "ProjectFile.h"
#include "SheetWriter.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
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
                           [--mode cropped|uncropped] [--interval MS]
                           [--data SHEET.json [--data-format hash|array]]
                           -o SHEET.bmp|SHEET.png FRAME...
Reads the frames (.bmp or PNG files) in the order given and writes their sheet:
N frames to a row (default 7), each cropped by a border of B pixels (default 0)
or to the rectangle X,Y,W,H. The first frame gives the frame size; a frame of
another size is stretched into its cell, and a warning says so. --mode
uncropped writes the frames whole, each at its own size, as the program shows
them. A sheet whose name ends in .png is a PNG file: its empty cells are
transparent, and it is indexed when all frames are indexed with one palette.
--data writes the frames' rectangles on the sheet as JSON for game engines
(Phaser, PixiJS): the "hash" shape (default) or the "array" shape, each frame
lasting MS milliseconds (default 25).
)"},
    {"slice", R"(Usage: mozek-sheet slice --per-row N --rows R [--x X] [--y Y] [--width W]
                         [--height H] [--count C] [--name NAME] -o DIR SHEET
Cuts the area X,Y,W,H of a tiled bitmap, .bmp or PNG (default: from X,Y to the right and
bottom edges) into N x R tiles (W and H rounded down to whole tiles) and writes
the first C of them (default N x R, at most N x R) as DIR/NAME-000.bmp,
DIR/NAME-001.bmp, ... The area must lie inside the bitmap. NAME defaults to the
sheet's file name without its extension. The number has three digits, as in the
program; a name that comes round again, or that is no plain file name, gets a
safe unique file name (see unpack).
)"},
    {"pack", R"(Usage: mozek-sheet pack [--per-row N] [--border B | --crop X,Y,W,H]
                        [--interval MS] [--no-loop] -o PROJECT.mzk FRAME...
Writes the project file that Save writes for a new project holding these frames
with these settings (defaults: 7 per row, border 0, interval 25, loop on).
)"},
    {"unpack", R"(Usage: mozek-sheet unpack -o DIR PROJECT.mzk
Writes every frame of a project as DIR/NAME.bmp. A name that is empty, ".", "..",
holds a "/" or a control character, comes again or is too long for the file
system gets a safe unique file name: "/" and control characters become "_", an
empty name becomes "frame", a long name is shortened, and a repeat gets "~2",
"~3", ... before ".bmp".
)"},
    {"info", R"(Usage: mozek-sheet info PROJECT.mzk
Prints the project's settings and layout, one "key: value" line each (border,
use-border, crop, interval, loop, frames, frame-width, frame-height, per-row,
rows), then a line "names:" and the frame names, one to a line. In names, a
control character is written as \xNN and a backslash as \\.
)"},
    {"export", R"(Usage: mozek-sheet export [--data SHEET.json [--data-format hash|array]]
                          -o SHEET.bmp|SHEET.png PROJECT.mzk
Writes the project's cropped sheet, as the program's Export writes it: a PNG
file when its name ends in .png. --data and --data-format as for compose, with
the project's interval.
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

// Standard output that cannot take the text (a full disk, /dev/full) is an
// error like any other.
void WriteOut(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw Error(std::string("cannot write to standard output: ") + std::strerror(errno));
}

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
        throw Error(path + ": " + text);
    }
}

// Writing over an input would destroy it, whatever path names it.
void RefuseInputAsOutput(const std::string& output, const std::vector<std::string>& inputs)
{
    for (const std::string& input : inputs)
        if (mozek::SameFile(output, input))
            throw UsageError("the output " + output + " is the input " + input);
}

// Border or crop rectangle, per row: the settings compose and pack share.
struct Layout {
    int32_t perRow = 7;
    bool useBorder = true;
    int32_t border = 0;
    int32_t cropX = 0, cropY = 0, cropWidth = 1, cropHeight = 1;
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
        l.cropX = parts[0];
        l.cropY = parts[1];
        l.cropWidth = parts[2];
        l.cropHeight = parts[3];
    }
    return l;
}

// The same limits the toolbox keeps: a border leaves at least 2 x 2 pixels, a
// rectangle lies inside the frame and is at least 1 x 1. In 64 bits, so that no
// number given overflows on the way.
void CheckLayout(const Layout& l, int64_t fw, int64_t fh)
{
    const std::string frames = std::to_string(fw) + " x " + std::to_string(fh);
    if (l.useBorder) {
        const int64_t b = l.border;
        if (b < 0 || 2 * b > fw - 2 || 2 * b > fh - 2)
            throw UsageError("a border of " + std::to_string(b) + " does not fit frames of " + frames);
    } else {
        const int64_t x = l.cropX, y = l.cropY, w = l.cropWidth, h = l.cropHeight;
        if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > fw || y + h > fh)
            throw UsageError("the crop rectangle does not fit frames of " + frames);
    }
}

// Frame files: each opened and its headers read first, its pixels read as the
// sheet is written. An error about one names it.
class FrameFiles : public mozek::ImageFileFrames {
public:
    using ImageFileFrames::ImageFileFrames;
    mozek::BmpSize Size(int32_t index) const override
    {
        return FromInput(Path(index), [&] { return ImageFileFrames::Size(index); });
    }
    void Load(int32_t index) override
    {
        FromInput(Path(index), [&] { ImageFileFrames::Load(index); });
    }
};

FrameFiles OpenFrames(const std::vector<std::string>& files)
{
    if (files.empty())
        throw UsageError("no frames given");
    if (int64_t(files.size()) > mozek::MaxFrames)
        throw UsageError("more than " + std::to_string(mozek::MaxFrames) + " frames");
    return FrameFiles(files);
}

// Writing over a frame would destroy it, whatever path names it.
void RefuseFrameAsOutput(const std::string& output, const FrameFiles& frames)
{
    const std::optional<mozek::FileId> id = mozek::IdOf(output);
    for (int32_t i = 0; id && i < frames.Count(); ++i)
        if (frames.Id(i) == id)
            throw UsageError("the output " + output + " is the input " + frames.Path(i));
}

// A new project set up for the frames with the layout, as Add sets up a new
// project window. Before any frame is decoded, the headers say that the frames
// and their sheet in mode fit: a small file can claim a picture of a gigabyte.
void Prepare(mozek::ProjectDoc& doc, const FrameFiles& frames, const Layout& l, mozek::TViewMode mode)
{
    int64_t total = 0;
    for (int32_t i = 0; i < frames.Count(); ++i) {
        const mozek::BmpSize size = frames.Size(i);
        total += int64_t(size.Width) * size.Height;
        if (total > mozek::MaxPixels)
            throw Error("the frames would be too large (more than " + std::to_string(mozek::MaxPixels) +
                        " pixels together)");
    }
    const mozek::BmpSize first = frames.Size(0);
    CheckLayout(l, first.Width, first.Height);
    doc.FrameCount = frames.Count();
    doc.FrameWidth = first.Width;
    doc.FrameHeight = first.Height;
    doc.NoInRow = l.perRow;
    doc.UseBorder = l.useBorder;
    doc.BorderWidth = l.border;
    doc.CropX = l.cropX;
    doc.CropY = l.cropY;
    doc.CropWidth = l.cropWidth;
    doc.CropHeight = l.cropHeight;
    mozek::CheckSheetSize(mozek::SheetSizeFor(doc.SheetShapeFor(mode), doc.FrameCount));
}

// A frame of another size than the first is drawn otherwise than the rest: a
// warning line on standard error says how.
void WarnAboutOtherSizes(mozek::ProjectDoc& doc, const FrameFiles& frames, mozek::TViewMode mode)
{
    const mozek::SheetShape shape = doc.SheetShapeFor(mode);
    const mozek::SheetSize sheet = mozek::SheetSizeFor(shape, frames.Count());
    for (int32_t i = 0; i < frames.Count(); ++i) {
        const mozek::BmpSize f = frames.Size(i);
        if (f.Width == doc.FrameWidth && f.Height == doc.FrameHeight)
            continue;
        std::string how;
        if (mode == mozek::Cropped) {
            how = doc.UseBorder ? "its inside is stretched into its cell"
                                : "the crop rectangle is cut from it unstretched";
        } else {
            const mozek::Rect r = mozek::PlaceFrame(shape, i, f.Width, f.Height).Cell;
            const bool seen = r.Left < sheet.Width && r.Top < sheet.Height && r.Right > 0 && r.Bottom > 0;
            how = seen ? "it is drawn at its own size" : "drawn at its own size, it lies outside the sheet";
        }
        std::fprintf(stderr, "mozek-sheet: warning: %s is %d x %d, not %d x %d like the first frame; %s\n",
                     frames.Path(i).c_str(), f.Width, f.Height, doc.FrameWidth, doc.FrameHeight, how.c_str());
    }
}

std::string OneInput(const Args& a, const char* what)
{
    if (a.inputs.size() != 1)
        throw UsageError(std::string("one ") + what + " is needed");
    return a.inputs.front();
}

mozek::ProjectDoc& Load(mozek::ProjectDoc& doc, const std::string& path)
{
    FromInput(path, [&] { doc.LoadProject(path); });
    return doc;
}

// The longest start of name of at most max bytes that cuts no UTF-8 character.
std::string Shortened(const std::string& name, size_t max)
{
    if (name.size() <= max)
        return name;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return name.substr(0, n);
}

// File names for frame names: plain, safe, unique within one run, and no longer
// than the file system takes.
class FileNamer {
public:
    explicit FileNamer(size_t longest) : longest_(longest) {}

    std::string operator()(const std::string& name)
    {
        std::string safe;
        for (char c : name)
            safe += (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '_' : c;
        if (safe.empty() || safe == "." || safe == "..")
            safe = "frame";
        for (int n = 1;; ++n) {
            const std::string suffix = (n == 1 ? std::string() : "~" + std::to_string(n)) + ".bmp";
            const size_t room = longest_ > suffix.size() ? longest_ - suffix.size() : 1;
            const std::string candidate = Shortened(safe, room) + suffix;
            if (used_.insert(candidate).second)
                return candidate;
        }
    }

private:
    size_t longest_;
    std::set<std::string> used_;
};

// Writes several files all or nothing: each is made ready beside its target
// first, which also checks every target, and only when all are ready do they
// take their places. Folders made for them are removed again on failure.
class OutputDir {
public:
    OutputDir(const std::string& dir, std::vector<std::string> inputs) : dir_(dir), inputs_(std::move(inputs))
    {
        fs::path p = fs::path(dir_).lexically_normal();
        if (!p.has_filename())
            p = p.parent_path();
        std::error_code ec;
        for (fs::path q = p; !q.empty() && !fs::exists(q, ec); q = q.parent_path()) {
            made_.push_back(q);
            if (q == q.parent_path())
                break;
        }
        if (!made_.empty() && !fs::create_directories(p, ec))
            throw Error::CannotCreate(dir_);
        if (!fs::is_directory(p, ec))
            throw Error::CannotCreate(dir_);
        longest_ = mozek::LongestFileName(p.string());
    }
    OutputDir(const OutputDir&) = delete;
    OutputDir& operator=(const OutputDir&) = delete;
    ~OutputDir()
    {
        staged_.clear();
        if (committed_)
            return;
        std::error_code ec;
        for (const fs::path& p : made_)
            fs::remove(p, ec);
    }
    size_t longestName() const { return longest_; }
    void add(const std::string& fileName, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (fs::path(dir_) / fileName).string();
        for (const std::string& input : inputs_)
            if (mozek::SameFile(path, input))
                throw UsageError("the output " + path + " is the input " + input);
        staged_.emplace_back(path, bytes);
    }
    void commit()
    {
        for (mozek::FileReplacement& file : staged_)
            file.Commit();
        committed_ = true;
    }

private:
    std::string dir_;
    std::vector<std::string> inputs_;
    std::vector<fs::path> made_; // deepest first
    size_t longest_ = 255;
    std::vector<mozek::FileReplacement> staged_;
    bool committed_ = false;
};

void WriteFrames(const mozek::ProjectDoc& doc, const std::string& dir, const std::string& input)
{
    OutputDir out(dir, {input});
    FileNamer namer(out.longestName());
    for (const auto& frame : doc.Frames)
        out.add(namer(frame->Name), mozek::EncodeBmp(*frame));
    out.commit();
}

// Where --data puts the frame data, and in which shape; never over the sheet
// or an input.
struct FrameData {
    std::string path;
    mozek::FrameDataShape shape = mozek::FrameDataShape::Hash;
};

std::optional<FrameData> ReadFrameData(const Args& a, const std::string& sheet, const FrameFiles* frames,
                                       const std::vector<std::string>& inputs = {})
{
    const std::optional<std::string> path = a.value("--data");
    const std::optional<std::string> shape = a.value("--data-format");
    if (!path) {
        if (shape)
            throw UsageError("--data-format goes with --data");
        return std::nullopt;
    }
    if (path->empty())
        throw UsageError("--data needs a file name");
    FrameData d{*path};
    if (shape)
        d.shape = mozek::FrameDataShapeFrom(*shape);
    if (mozek::SameFile(d.path, sheet) || d.path == sheet)
        throw UsageError("the frame data and the sheet are both " + sheet);
    if (frames)
        RefuseFrameAsOutput(d.path, *frames);
    RefuseInputAsOutput(d.path, inputs);
    return d;
}

int Compose(const Args& a)
{
    const std::string out = a.output();
    const Layout l = ReadLayout(a);
    const std::string mode = a.value("--mode").value_or("cropped");
    if (mode != "cropped" && mode != "uncropped")
        throw UsageError("--mode is cropped or uncropped");
    const mozek::TViewMode view = mode == "cropped" ? mozek::Cropped : mozek::UnCropped;
    FrameFiles frames = OpenFrames(a.inputs);
    RefuseFrameAsOutput(out, frames);
    mozek::ProjectDoc doc;
    Prepare(doc, frames, l, view);
    if (auto ms = a.number("--interval"))
        doc.Interval = *ms;
    const std::optional<FrameData> data = ReadFrameData(a, out, &frames);
    mozek::FileReplacement file(out);
    const mozek::SheetShape shape = doc.SheetShapeFor(view);
    const mozek::SheetWritten written = mozek::WriteSheetFile(file, out, shape, frames);
    std::optional<mozek::FileReplacement> dataFile;
    if (data) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < frames.Count(); ++i)
            names.push_back(mozek::OneLine(mozek::FrameNameFromPath(frames.Path(i))));
        dataFile.emplace(mozek::StageFrameData(
            data->path, mozek::FrameDataSheet::Of(out, shape, written, frames, std::move(names), doc.Interval),
            data->shape));
    }
    WarnAboutOtherSizes(doc, frames, view);
    file.Commit();
    if (dataFile)
        dataFile->Commit();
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
    const std::optional<int32_t> x = a.number("--x"), y = a.number("--y"), width = a.number("--width"),
                                 height = a.number("--height"), count = a.number("--count");
    if (x.value_or(0) < 0 || y.value_or(0) < 0)
        throw UsageError("--x and --y must not be negative");
    const int64_t tiles = int64_t(*perRow) * *rows;
    if (count && (*count < 0 || *count > tiles))
        throw UsageError("--count must be between 0 and " + std::to_string(tiles) + " (--per-row x --rows)");

    mozek::ProjectDoc doc;
    doc.Sheet = FromInput(sheetPath, [&] { return mozek::ReadImageFile(sheetPath); });
    // The area, in 64 bits: it must lie inside the sheet, as the import panel keeps it.
    const int64_t sheetW = doc.Sheet.width(), sheetH = doc.Sheet.height();
    const int64_t left = x.value_or(0), top = y.value_or(0);
    const int64_t areaW = width ? *width : sheetW - left, areaH = height ? *height : sheetH - top;
    if (left >= sheetW || top >= sheetH)
        throw UsageError("the area starts outside the sheet of " + std::to_string(sheetW) + " x " +
                         std::to_string(sheetH));
    if (left + areaW > sheetW || top + areaH > sheetH)
        throw UsageError("the area " + std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(areaW) +
                         "," + std::to_string(areaH) + " does not lie inside the sheet of " + std::to_string(sheetW) +
                         " x " + std::to_string(sheetH));
    const int64_t tileW = areaW / *perRow, tileH = areaH / *rows;
    if (tileW < 1 || tileH < 1)
        throw UsageError("the area holds no tile of at least 1 x 1 pixels");
    const int64_t frames = count ? *count : tiles;
    if (!mozek::FramesFit(frames, int32_t(tileW), int32_t(tileH)))
        throw UsageError("more than " + std::to_string(mozek::MaxFrames) + " frames");

    doc.Importing = true;
    doc.ProjectName = a.value("--name").value_or(mozek::FileTitle(sheetPath));
    doc.FrameCount = int32_t(frames);
    doc.FrameWidth = int32_t(tileW);
    doc.FrameHeight = int32_t(tileH);
    doc.NoInRow = *perRow;
    doc.SliceSheet(int32_t(left), int32_t(top));
    WriteFrames(doc, dir, sheetPath);
    return 0;
}

int Pack(const Args& a)
{
    const std::string out = a.output();
    const Layout l = ReadLayout(a);
    FrameFiles frames = OpenFrames(a.inputs);
    RefuseFrameAsOutput(out, frames);
    mozek::ProjectDoc doc;
    Prepare(doc, frames, l, mozek::UnCropped);
    if (auto ms = a.number("--interval"))
        doc.Interval = *ms;
    doc.Loop = !a.flags.count("--no-loop");
    for (const std::string& f : a.inputs)
        doc.FrameNames.push_back(mozek::OneLine(mozek::FrameNameFromPath(f)));
    doc.NoOfRows = mozek::RowsFor(doc.FrameCount, doc.NoInRow);
    mozek::FileReplacement file(out);
    mozek::WriteProjectFile(file, doc.FileData(), frames);
    file.Commit();
    WarnAboutOtherSizes(doc, frames, mozek::UnCropped);
    return 0;
}

int Unpack(const Args& a)
{
    const std::string dir = a.output();
    const std::string input = OneInput(a, "project file");
    mozek::ProjectDoc doc;
    WriteFrames(Load(doc, input), dir, input);
    return 0;
}

// Control characters and the backslash as \xNN and \\, so that a name can
// neither steer the terminal nor pass for several lines.
std::string Escaped(const std::string& name)
{
    std::string out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

int Info(const Args& a)
{
    mozek::ProjectDoc doc;
    Load(doc, OneInput(a, "project file"));
    std::string text;
    auto line = [&](const char* key, const std::string& value) { text += std::string(key) + ": " + value + "\n"; };
    auto yesNo = [](bool b) { return std::string(b ? "yes" : "no"); };
    line("border", std::to_string(doc.BorderWidth));
    line("use-border", yesNo(doc.UseBorder));
    line("crop", std::to_string(doc.CropX) + "," + std::to_string(doc.CropY) + "," + std::to_string(doc.CropWidth) +
                     "," + std::to_string(doc.CropHeight));
    line("interval", std::to_string(doc.Interval));
    line("loop", yesNo(doc.Loop));
    line("frames", std::to_string(doc.FrameCount));
    line("frame-width", std::to_string(doc.FrameWidth));
    line("frame-height", std::to_string(doc.FrameHeight));
    line("per-row", std::to_string(doc.NoInRow));
    line("rows", std::to_string(doc.NoOfRows));
    text += "names:\n";
    for (const auto& frame : doc.Frames)
        text += Escaped(frame->Name) + "\n";
    WriteOut(text);
    return 0;
}

int Export(const Args& a)
{
    const std::string out = a.output();
    const std::string input = OneInput(a, "project file");
    RefuseInputAsOutput(out, {input});
    const std::optional<FrameData> data = ReadFrameData(a, out, nullptr, {input});
    mozek::ProjectDoc doc;
    Load(doc, input);
    if (data)
        doc.ExportSheet(out, data->path, data->shape);
    else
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
        {"compose",
         {{"-o", "--per-row", "--border", "--crop", "--mode", "--interval", "--data", "--data-format"}, {}, Compose}},
        {"slice", {{"-o", "--per-row", "--rows", "--x", "--y", "--width", "--height", "--count", "--name"}, {}, Slice}},
        {"pack", {{"-o", "--per-row", "--border", "--crop", "--interval"}, {"--no-loop"}, Pack}},
        {"unpack", {{"-o"}, {}, Unpack}},
        {"info", {{}, {}, Info}},
        {"export", {{"-o", "--data", "--data-format"}, {}, Export}},
    };
    return commands;
}

int Run(const std::vector<std::string>& words)
{
    if (words.empty()) {
        std::fputs(Usage, stderr);
        return 1;
    }
    if (words[0] == "--help" || words[0] == "-h") {
        WriteOut(Usage);
        return 0;
    }
    const auto command = Commands().find(words[0]);
    if (command == Commands().end())
        throw UsageError("unknown command " + words[0] + " (see mozek-sheet --help)");
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
        WriteOut(CommandUsage.at(words[0]));
        return 0;
    }
    return command->second.run(Parse(rest, command->second.values, command->second.flags));
}

} // namespace

int main(int argc, char** argv)
{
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
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mozek-sheet: Out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mozek-sheet: %s\n", e.what());
    }
    return 1;
}
