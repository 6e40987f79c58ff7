#include "Cli.h"

#include "exporters/TemplateFrameData.h"
#include "platform/Paths.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <fstream>
#include <iostream>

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
            // An option word in its place means the value was left out
            // ("--per-row -o x.png"); a negative number is a value.
            const bool missing = i + 1 >= words.size() || words[i + 1] == "--" ||
                                 valueOptions.count(words[i + 1]) || flagOptions.count(words[i + 1]) ||
                                 words[i + 1].starts_with("--");
            if (missing)
                throw UsageError(w + " needs a value");
            a.values[w] = words[++i];
        } else if (flagOptions.count(w)) {
            a.flags.insert(w);
        } else {
            throw UsageError("unknown option " + w);
        }
    }
    return a;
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

void Warn(const std::string& text)
{
    std::fprintf(stderr, "mozek-sheet: warning: %s\n", Escaped(text).c_str());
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
        if (*b < 0)
            throw UsageError("--border must not be negative");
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

mozek::SheetShape LayoutShape(const Layout& l, mozek::TViewMode mode)
{
    mozek::SheetShape shape;
    shape.Mode = mode;
    shape.NoInRow = l.perRow;
    shape.UseBorder = l.useBorder;
    shape.BorderWidth = l.border;
    shape.Crop = mozek::RectWH(l.cropX, l.cropY, l.cropWidth, l.cropHeight);
    return shape;
}

FrameFiles OpenFrames(const std::vector<std::string>& files)
{
    if (files.empty())
        throw UsageError("no frames given");
    if (int64_t(files.size()) > mozek::MaxFrames)
        throw UsageError("more than " + std::to_string(mozek::MaxFrames) + " frames");
    return FrameFiles(files);
}

namespace {

// A list of frames read line by line from a descriptor; a line no path can be
// as long as is refused before the rest of it is read.
class FrameList {
public:
    FrameList(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

    // The next line without its line end, and its number; false at the end.
    bool Next(std::string& line)
    {
        line.clear();
        ++number_;
        for (;;) {
            if (at_ == end_) {
                const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    throw Error(name_ + ": " + Error::ReadError().what(), Error::Why(errno));
                if (n == 0)
                    return !line.empty();
                at_ = 0;
                end_ = size_t(n);
            }
            const char* start = buffer_ + at_;
            const void* newline = std::memchr(start, '\n', end_ - at_);
            const size_t take = newline ? size_t(static_cast<const char*>(newline) - start) : end_ - at_;
            if (line.size() + take > size_t(PATH_MAX))
                throw UsageError(Place() + ": longer than a path can be (" + std::to_string(PATH_MAX) + " bytes)");
            line.append(start, take);
            at_ += take;
            if (newline) {
                ++at_;
                return true;
            }
        }
    }
    std::string Place() const { return name_ + ":" + std::to_string(number_); }

private:
    int fd_;
    std::string name_;
    int64_t number_ = 0;
    char buffer_[65536];
    size_t at_ = 0, end_ = 0;
};

} // namespace

std::vector<std::string> FrameInputs(const Args& a)
{
    std::vector<std::string> files = a.inputs;
    const std::optional<std::string> list = a.value("--frames-from");
    if (!list)
        return files;
    int fd = 0;
    if (*list != "-") {
        fd = ::open(list->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw Error::CannotOpen(*list, errno);
    }
    const std::unique_ptr<int, void (*)(int*)> closed(&fd, [](int* f) {
        if (*f > 0)
            ::close(*f);
    });
    const auto in = std::make_unique<FrameList>(fd, *list == "-" ? "standard input" : *list);
    for (std::string line; in->Next(line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // No file name holds one: what follows it would be lost without a word.
        if (line.find('\0') != std::string::npos)
            throw UsageError(in->Place() + ": a frame's name cannot hold a NUL byte");
        if (int64_t(files.size()) >= mozek::MaxFrames)
            throw UsageError("more than " + std::to_string(mozek::MaxFrames) + " frames");
        files.push_back(std::move(line));
    }
    return files;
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
    mozek::CheckFramesFit(frames);
    const mozek::BmpSize first = frames.Size(0);
    mozek::CheckCropFits(LayoutShape(l, mode), l.borderAsked, first.Width, first.Height);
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
    for (const std::string& note :
         mozek::OtherSizeNotes(doc.SheetShapeFor(mode), frames, [&](int32_t i) { return frames.Path(i); }))
        Warn(note);
}

void PrintWarnings(const mozek::SheetJob& job, const mozek::SheetPlan& plan, bool notes)
{
    for (size_t i = 0; notes && i < plan.Notes.size(); ++i)
        Warn(plan.Notes[i]);
    if (!plan.PastEngineLimit || job.Options.MaxSize > 0)
        return;
    const std::string limit = std::to_string(mozek::EngineTextureLimit);
    std::fprintf(stderr,
                 "mozek-sheet: warning: the sheet is %lld x %lld pixels; most GPUs take at most %s on a side "
                 "(--max-size %s splits it)\n",
                 static_cast<long long>(plan.PastEngineLimit->Width),
                 static_cast<long long>(plan.PastEngineLimit->Height), limit.c_str(), limit.c_str());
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

mozek::ProjectDoc& Load(mozek::ProjectDoc& doc, const std::string& path)
{
    FromInput(path, [&] { doc.LoadProject(path); });
    return doc;
}

mozek::ProjectExport PlanStoredExport(const std::string& project, const std::string& sheet,
                                      const std::string& dataPath, const mozek::AtlasOptions& options)
{
    auto stored = FromInput(project, [&] { return mozek::StoredProjectExport(project); });
    mozek::ProjectExport planned = stored.Plan(sheet, dataPath, options, project + ": ");
    for (const std::string& path : mozek::FilesOf(planned.Plan))
        RefuseInputAsOutput(path, {project});
    return planned;
}

std::optional<FrameData> ReadFrameData(const Args& a, const std::string& sheet, const FrameFiles* frames,
                                       const std::vector<std::string>& inputs)
{
    const std::optional<std::string> path = a.value("--data");
    const std::optional<std::string> shape = a.value("--data-format");
    const std::optional<std::string> templatePath = a.value("--data-template");
    if (!path) {
        if (shape)
            throw UsageError("--data-format goes with --data");
        if (templatePath)
            throw UsageError("--data-template goes with --data");
        return std::nullopt;
    }
    if (path->empty())
        throw UsageError("--data needs a file name");
    if (shape && templatePath)
        throw UsageError("--data-format and --data-template exclude each other");
    FrameData d;
    d.path = *path;
    d.shape = shape ? mozek::FrameDataShapeFrom(*shape)
                    : mozek::FrameDataShapeOfPath(*path).value_or(mozek::FrameDataShape::Hash);
    d.page = d.shape == mozek::FrameDataShape::Css && mozek::IsPagePath(*path);
    if (templatePath) {
        d.page = false;
        d.templateText = FromInput(*templatePath, [&] {
            // A template is a page or two; more is not one.
            const std::vector<uint8_t> bytes =
                mozek::ReadFileBytes(*templatePath, 1 << 20, Error("the template is larger than 1 MiB"));
            return std::string(bytes.begin(), bytes.end());
        });
        if (d.templateText.empty())
            throw UsageError("the template " + *templatePath + " is empty");
        mozek::CheckFrameTemplate(d.templateText, *templatePath);
        RefuseInputAsOutput(d.path, {*templatePath});
    }
    if (mozek::SameDestination(d.path, sheet))
        throw UsageError("the frame data and the sheet are both " + sheet);
    if (frames)
        RefuseFrameAsOutput(d.path, *frames);
    RefuseInputAsOutput(d.path, inputs);
    return d;
}

bool ListedDataFormats(const Args& a)
{
    if (a.value("--data-format") != "help")
        return false;
    WriteOut(mozek::FrameDataFormatList());
    return true;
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
    for (const auto& [option, into] : {std::pair{"--padding", &o.Spacing.Padding}, {"--margin", &o.Spacing.Margin},
                                       {"--extrude", &o.Spacing.Extrude}, {"--scale", &o.Spacing.Scale}})
        if (const auto n = a.number(option))
            *into = *n;
    const std::string layout = a.value("--layout").value_or("grid");
    if (layout != "grid" && layout != "packed")
        throw UsageError("--layout is grid or packed");
    o.Packed = layout == "packed";
    if (o.Packed && a.value("--per-row"))
        throw UsageError("--layout packed and --per-row exclude each other");
    o.Trim = a.flags.count("--trim") > 0;
    o.Alias = a.flags.count("--alias") > 0;
    o.PowerOfTwo = a.flags.count("--pot") > 0;
    if (const auto size = a.number("--max-size")) {
        if (*size < 1)
            throw UsageError("--max-size must be at least 1");
        o.MaxSize = *size;
    }
    const std::optional<std::string> pivot = a.value("--pivot"), animations = a.value("--animations");
    if (!data) {
        if (a.flags.count("--no-loop"))
            throw UsageError("--no-loop goes with --data");
        if (pivot)
            throw UsageError("--pivot goes with --data");
        if (animations)
            throw UsageError("--animations goes with --data");
        return o;
    }
    o.Data.Shape = data->shape;
    o.Data.Page = data->page;
    o.Data.Template = data->templateText;
    if (pivot)
        o.Data.Pivot = ReadPivot(*pivot);
    if (animations && *animations != "names" && *animations != "none")
        throw UsageError("--animations is names or none");
    o.Data.Animations = animations.value_or("names") == "names";
    o.Data.Loop = a.flags.count("--no-loop") == 0;
    return o;
}

} // namespace mozek::cli
