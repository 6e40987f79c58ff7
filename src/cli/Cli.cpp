#include "Cli.h"

#include "platform/Paths.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mozek::cli {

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
        } else if (const size_t eq = w.find('='); w.starts_with("--") && eq != std::string::npos) {
            const std::string name = w.substr(0, eq);
            if (flagOptions.count(name))
                throw UsageError("option " + name + " takes no value");
            if (!valueOptions.count(name))
                throw UsageError("unknown option " + name);
            a.values[name] = w.substr(eq + 1);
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

void RefuseInputAsOutput(const std::string& output, const std::vector<std::string>& inputs)
{
    for (const std::string& input : inputs)
        if (mozek::SameFile(output, input))
            throw UsageError("the output " + output + " is the input " + input);
}

Layout ReadLayout(const Args& a, bool autoPerRow)
{
    Layout l;
    if (autoPerRow && a.value("--per-row") == "auto")
        l.perRowAuto = true;
    else if (auto n = a.number("--per-row"))
        l.perRow = *n;
    if (l.perRow < 1)
        throw UsageError("--per-row must be at least 1");
    if (a.value("--border") && a.value("--crop"))
        throw UsageError("--border and --crop exclude each other");
    if (auto b = a.number("--border")) {
        l.border = *b;
        l.borderAsked = true;
    }
    if (auto c = a.value("--crop")) {
        std::vector<int32_t> parts;
        size_t start = 0;
        while (true) {
            const size_t comma = c->find(',', start);
            parts.push_back(Args::WholeNumber("--crop", c->substr(start, comma - start)));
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

// The same limits the toolbox keeps: a border asked for leaves at least 2 x 2
// pixels, a rectangle lies inside the frame and is at least 1 x 1. Without
// either, frames of any size are taken whole, down to 1 x 1. In 64 bits, so
// that no number given overflows on the way.
void CheckLayout(const Layout& l, int64_t fw, int64_t fh)
{
    const std::string frames = std::to_string(fw) + " x " + std::to_string(fh);
    if (l.useBorder) {
        if (!l.borderAsked)
            return;
        const int64_t b = l.border;
        if (b < 0 || 2 * b > fw - 2 || 2 * b > fh - 2)
            throw UsageError("a border of " + std::to_string(b) + " does not fit frames of " + frames);
    } else {
        const int64_t x = l.cropX, y = l.cropY, w = l.cropWidth, h = l.cropHeight;
        if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > fw || y + h > fh)
            throw UsageError("the crop rectangle does not fit frames of " + frames);
    }
}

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

std::optional<int32_t> ReadInterval(const Args& a)
{
    const std::optional<int32_t> ms = a.number("--interval");
    if (ms && *ms < 0)
        throw UsageError("--interval must not be negative");
    return ms;
}

void CheckSheetName(const std::string& sheet)
{
    std::string ext = mozek::ExtractFileExt(sheet);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".bmp" && ext != ".png")
        throw UsageError("the sheet " + sheet + " ends in neither .bmp nor .png");
}

void RefuseOtherSizes(const FrameFiles& frames, const std::string& why)
{
    const mozek::BmpSize first = frames.Size(0);
    for (int32_t i = 1; i < frames.Count(); ++i) {
        const mozek::BmpSize f = frames.Size(i);
        if (f.Width != first.Width || f.Height != first.Height)
            throw Error(frames.Path(i) + " is " + std::to_string(f.Width) + " x " + std::to_string(f.Height) +
                        ", not " + std::to_string(first.Width) + " x " + std::to_string(first.Height) +
                        " like the first frame: " + why);
    }
}

mozek::ProjectDoc& Load(mozek::ProjectDoc& doc, const std::string& path)
{
    FromInput(path, [&] { doc.LoadProject(path); });
    return doc;
}

std::optional<FrameData> ReadFrameData(const Args& a, const std::string& sheet, const FrameFiles* frames,
                                       const std::vector<std::string>& inputs)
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
    if (mozek::SameDestination(d.path, sheet))
        throw UsageError("the frame data and the sheet are both " + sheet);
    if (frames)
        RefuseFrameAsOutput(d.path, *frames);
    RefuseInputAsOutput(d.path, inputs);
    return d;
}

} // namespace mozek::cli

namespace mozek::cli {

namespace {

// "X,Y", each a fraction from 0 to 1.
mozek::FramePivot ReadPivot(const std::string& text)
{
    const size_t comma = text.find(',');
    double parts[2] = {};
    for (int i = 0; i < 2; ++i) {
        const size_t from = i == 0 ? 0 : comma + 1;
        const size_t to = i == 0 ? comma : text.size();
        const char* first = text.data() + from;
        const char* last = text.data() + (to == std::string::npos ? text.size() : to);
        const auto [end, error] = std::from_chars(first, last, parts[i]);
        if (comma == std::string::npos || error != std::errc() || end != last || !(parts[i] >= 0 && parts[i] <= 1))
            throw UsageError("--pivot takes X,Y, each from 0 to 1, not '" + text + "'");
    }
    return {parts[0], parts[1]};
}

} // namespace

mozek::AtlasOptions ReadAtlasOptions(const Args& a, const std::optional<FrameData>& data)
{
    mozek::AtlasOptions o;
    const auto notNegative = [&](const char* option, int32_t& into) {
        if (const auto n = a.number(option)) {
            if (*n < 0)
                throw UsageError(std::string(option) + " must not be negative");
            into = *n;
        }
    };
    notNegative("--padding", o.Spacing.Padding);
    notNegative("--margin", o.Spacing.Margin);
    notNegative("--extrude", o.Spacing.Extrude);
    if (const auto scale = a.number("--scale")) {
        if (*scale < 1 || *scale > mozek::MaxSheetScale)
            throw UsageError("--scale is a whole number from 1 to " + std::to_string(mozek::MaxSheetScale));
        o.Spacing.Scale = *scale;
    }
    if (const auto size = a.number("--max-size")) {
        if (*size < 1)
            throw UsageError("--max-size must be at least 1");
        o.MaxSize = *size;
    }
    const std::optional<std::string> pivot = a.value("--pivot"), animations = a.value("--animations");
    if (!data) {
        if (pivot)
            throw UsageError("--pivot goes with --data");
        if (animations)
            throw UsageError("--animations goes with --data");
        return o;
    }
    o.Data.Shape = data->shape;
    if (pivot)
        o.Data.Pivot = ReadPivot(*pivot);
    if (animations && *animations != "names" && *animations != "none")
        throw UsageError("--animations is names or none");
    o.Data.Animations = animations.value_or("names") == "names";
    return o;
}

void CheckMaxSize(const mozek::SheetShape& shape, int32_t count, int32_t maxSize, const std::string& rowOption)
{
    const std::string limit = "--max-size " + std::to_string(maxSize);
    switch (mozek::CheckAtlasFit(shape, count, maxSize)) {
    case mozek::AtlasFit::CellTooLarge: {
        const mozek::SheetSize cell = mozek::SheetSizeFor(shape, 1);
        throw UsageError(limit + " is smaller than one cell with its margin (" + std::to_string(cell.Width) + " x " +
                         std::to_string(cell.Height) + " pixels)");
    }
    case mozek::AtlasFit::RowTooWide: {
        const int32_t perRow = std::min(count, shape.NoInRow);
        throw UsageError(limit + " is narrower than a row of " + std::to_string(perRow) + " frames (" + rowOption +
                         "), " + std::to_string(mozek::SheetSizeFor(shape, perRow).Width) + " pixels wide");
    }
    case mozek::AtlasFit::Fits:
        break;
    }
}

mozek::AtlasFiles AtlasOutputs(const mozek::SheetShape& shape, int32_t count, int32_t maxSize, const std::string& out,
                               const std::optional<FrameData>& data)
{
    return mozek::AtlasFilesFor(out, data ? data->path : std::string(),
                                mozek::SplitAtlas(shape, count, maxSize).size());
}

void WarnAboutEngineLimit(const mozek::SheetShape& shape, int32_t count, int32_t maxSize)
{
    const mozek::SheetSize size = mozek::SheetSizeFor(shape, count);
    if (maxSize > 0 || std::max(size.Width, size.Height) <= mozek::EngineTextureLimit)
        return;
    const std::string limit = std::to_string(mozek::EngineTextureLimit);
    std::fprintf(stderr,
                 "mozek-sheet: warning: the sheet is %lld x %lld pixels; most GPUs take at most %s on a side "
                 "(--max-size %s splits it)\n",
                 static_cast<long long>(size.Width), static_cast<long long>(size.Height), limit.c_str(), limit.c_str());
}

} // namespace mozek::cli
