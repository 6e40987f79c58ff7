/*
 * Common ground of the command-line commands: it splits the words into options and inputs, checks
 * values, opens frames and projects, and words the errors and warnings. Parse comes first, and
 * readers such as ReadLayout and ReadFrameData then take typed values from its Args. Frame names
 * go from FrameInputs through OpenFrames to Prepare, which sizes the document by the first frame.
 * ReadAtlasOptions needs the result of ReadFrameData, so that one runs earlier. The Refuse
 * functions throw before an input can be overwritten.
 */
#include "Cli.h"

#include "exporters/TemplateFrameData.h"
#include "image/PngCodec.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <fstream>
#include <iostream>

namespace mozek::cli {

namespace {

// Edits (insert, delete, change a character) from a to b.
size_t Distance(const std::string& a, const std::string& b)
{
    // One row of the edit-distance table is enough. After round i, row[j] is the number of edits
    // from the first i characters of a to the first j of b; at the start a's part is empty, so it
    // takes j inserts.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        // diagonal is the previous round's value one column to the left. exchange stores the new
        // value and returns the old row[j], which is the next column's diagonal. From "ab" to "b"
        // the row goes from 0,1 to 1,1 and then 2,1, so the distance is 1.
        for (size_t j = 1; j <= b.size(); ++j)
            diagonal = std::exchange(row[j], std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])}));
    }
    return row[b.size()];
}

UsageError UnknownOption(const std::string& name, const std::set<std::string>& valueOptions,
                         const std::set<std::string>& flagOptions)
{
    std::set<std::string> known = valueOptions;
    known.insert(flagOptions.begin(), flagOptions.end());
    return UsageError("unknown option " + name + DidYouMean(name, known));
}

} // namespace

// Picks the nearest known name; on a tie the first in the set's sorted order stays, since only a
// smaller distance replaces it. The allowed distance is a third of the word's length, kept between
// 1 and 3. Two swapped letters cost two edits, so "--scael" with seven characters (limit 2) still
// finds "--scale", while a two-letter option may be off by one only.
std::string DidYouMean(const std::string& word, const std::set<std::string>& known)
{
    std::string best;
    size_t distance = 0;
    for (const std::string& k : known)
        if (const size_t d = Distance(word, k); best.empty() || d < distance)
            best = k, distance = d;
    // A slip of a key or two, not another word.
    if (best.empty() || distance > std::max<size_t>(1, std::min<size_t>(3, word.size() / 3)))
        return {};
    return " (did you mean " + best + "?)";
}

// Sorts each word into inputs, values or flags without judging the values. The order of the tests
// matters: "-" alone is an input, and "--" must be caught before the option tests. An option given
// twice keeps its last value.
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
            // All later words are inputs, even those that begin with a dash.
            onlyInputs = true;
        } else if (const size_t eq = w.find('='); w.starts_with("--") && eq != std::string::npos) {
            const std::string name = w.substr(0, eq);
            if (flagOptions.count(name))
                throw UsageError("option " + name + " takes no value");
            if (!valueOptions.count(name))
                throw UnknownOption(name, valueOptions, flagOptions);
            // Split at the first equals sign, so the value may contain more of them. It may also
            // be empty or begin with two dashes, which the spaced form below refuses; readers that
            // need text must therefore test for an empty value.
            a.values[name] = w.substr(eq + 1);
        } else if (valueOptions.count(w)) {
            // An option word in its place means the value was left out
            // ("--per-row -o x.png"); a negative number is a value.
            const bool missing = i + 1 >= words.size() || words[i + 1] == "--" ||
                                 valueOptions.count(words[i + 1]) || flagOptions.count(words[i + 1]) ||
                                 words[i + 1].starts_with("--");
            if (missing)
                throw UsageError(w + " needs a value");
            // Steps over the value so that the loop does not read it again as an input or option.
            // "--border -1" gets through here and is turned down by ReadLayout.
            a.values[w] = words[++i];
        } else if (flagOptions.count(w)) {
            a.flags.insert(w);
        } else {
            throw UnknownOption(w, valueOptions, flagOptions);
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
        // As unsigned, a UTF-8 byte such as 0xC3 is 195 and is copied unchanged; a negative char
        // would fall under 0x20 and be escaped.
        const auto u = static_cast<unsigned char>(c);
        // Doubled so that a name that really contains the text \x1B can be told from an escaped
        // control character.
        if (c == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u == 0x7F) {
            // Four characters, as in \x1B, and the closing zero.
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
    // Escaping happens here, so callers pass names as they are; escaping them beforehand would
    // double the backslashes.
    std::fprintf(stderr, "mozek-sheet: warning: %s\n", Escaped(text).c_str());
}

// Standard output that cannot take the text (a full disk, /dev/full) is an
// error like any other.
void WriteOut(const std::string& text)
{
    // The flush belongs to the test: fwrite may only fill the buffer and report success, and a
    // full disk shows when the buffer is written.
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
    // "auto" is accepted only where the caller allows it. NoInRow then keeps its default, and
    // perRowAuto tells that the number was not chosen by the user.
    if (autoPerRow && a.value("--per-row") == "auto")
        l.perRowAuto = true;
    else if (auto n = a.number("--per-row"))
        l.NoInRow = *n;
    if (l.NoInRow < 1)
        throw UsageError("--per-row must be at least 1");
    if (a.value("--border") && a.value("--crop"))
        throw UsageError("--border and --crop exclude each other");
    if (auto b = a.number("--border")) {
        if (*b < 0)
            throw UsageError("--border must not be negative");
        l.BorderWidth = *b;
        // Tells a border that was asked for from the default one; Prepare passes this on to the
        // crop check.
        l.borderAsked = true;
    }
    if (auto c = a.value("--crop")) {
        const std::array<int32_t, 4> crop = AsUsage([&] { return mozek::CropOf("--crop", *c); });
        // The border and the rectangle are two ways to crop, and this switch selects the
        // rectangle.
        l.UseBorder = false;
        l.CropX = crop[0];
        l.CropY = crop[1];
        l.CropWidth = crop[2];
        l.CropHeight = crop[3];
    }
    return l;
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
    // The descriptor is borrowed: FrameInputs opens and closes it.
    FrameList(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

    // The next line without its line end, and its number; false at the end.
    bool Next(std::string& line)
    {
        line.clear();
        // Counted before reading, so Place names the line being read when an error is thrown in
        // the middle of it.
        ++number_;
        for (;;) {
            // A line may run across several buffer loads, so it is collected in pieces and the
            // buffer is refilled once used up.
            if (at_ == end_) {
                const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
                // A signal interrupted the read before any data came; this is no error, so it is
                // tried again.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    throw Error(name_ + ": " + Error::ReadError().what(), Error::Why(errno));
                // A last line without a line end still counts. After a final newline nothing has
                // been collected, and the list ends.
                if (n == 0)
                    return !line.empty();
                at_ = 0;
                end_ = size_t(n);
            }
            const char* start = buffer_ + at_;
            const void* newline = std::memchr(start, '\n', end_ - at_);
            const size_t take = newline ? size_t(static_cast<const char*>(newline) - start) : end_ - at_;
            // Tested before the append, so line stays within PATH_MAX bytes even when the input
            // has no newline at all.
            if (line.size() + take > size_t(PATH_MAX))
                throw Error(Place() + ": longer than a path can be (" + std::to_string(PATH_MAX) + " bytes)");
            line.append(start, take);
            at_ += take;
            if (newline) {
                // Skips the newline itself, which is not part of the line; what remains in the
                // buffer serves the next call.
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
    // Zero is standard input, used when the list is named "-".
    int fd = 0;
    if (*list != "-") {
        fd = ::open(list->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw Error::CannotOpen(*list, errno);
    }
    // Closes the list on every way out, including the exceptions below. Standard input was not
    // opened here and stays open.
    const std::unique_ptr<int, void (*)(int*)> closed(&fd, [](int* f) {
        if (*f > 0)
            ::close(*f);
    });
    // On the heap because the object holds a 64 KiB buffer.
    const auto in = std::make_unique<FrameList>(fd, *list == "-" ? "standard input" : *list);
    for (std::string line; in->Next(line);) {
        // Lists with CR LF line ends work too. This must precede the empty test, or a blank line
        // of such a list would count as a frame named by a carriage return.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // No file name holds one: what follows it would be lost without a word.
        if (line.find('\0') != std::string::npos)
            throw Error(in->Place() + ": a frame's name cannot hold a NUL byte");
        // Names from the command line count as well. Testing inside the loop stops an endless list
        // at the limit instead of letting it fill the memory.
        if (int64_t(files.size()) >= mozek::MaxFrames)
            throw UsageError("more than " + std::to_string(mozek::MaxFrames) + " frames");
        files.push_back(std::move(line));
    }
    return files;
}

// Writing over a frame would destroy it, whatever path names it.
void RefuseFrameAsOutput(const std::string& output, const FrameFiles& frames)
{
    // File identities are compared, not spellings, so another path to the same frame is noticed.
    // Without an identity for the output there is nothing to compare and the loop does not run.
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
    // Needs at least one frame, which OpenFrames ensures. The first frame sets the size for the
    // whole document.
    const mozek::BmpSize first = frames.Size(0);
    mozek::CheckCropFits(l.ShapeFor(mode), l.borderAsked, first.Width, first.Height);
    // The reference narrows doc to its SheetSettings part, so the assignment copies the layout's
    // settings and leaves the rest of the document alone.
    mozek::SheetSettings& settings = doc;
    settings = l;
    doc.FrameCount = frames.Count();
    doc.FrameWidth = first.Width;
    doc.FrameHeight = first.Height;
    // Has to come last, because the sheet's shape and size follow from the settings and frame
    // sizes stored just above.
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
    // notes silences only the plan's own notes; the size warning below is printed regardless.
    for (size_t i = 0; notes && i < plan.Notes.size(); ++i)
        Warn(plan.Notes[i]);
    // Someone who gave a maximum size has already made the choice this warning suggests.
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

// Zero is allowed here, unlike in Animate, which asks for at least 1. An empty result means the
// option was not given.
std::optional<int32_t> ReadInterval(const Args& a)
{
    const std::optional<int32_t> ms = a.number("--interval");
    if (ms && *ms < 0)
        throw UsageError("--interval must not be negative");
    return ms;
}

void CheckSheetName(const std::string& sheet)
{
    // Only this copy is lowered for the comparison, so "SHEET.PNG" passes and the file keeps its
    // spelling.
    std::string ext = mozek::ExtractFileExt(sheet);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".bmp" && ext != ".png")
        throw UsageError("the sheet " + sheet + " ends in neither .bmp nor .png");
}

namespace {

// The first bytes of a .bmp or PNG file.
// The first bytes of a regular file, for what kind of file it is; none for
// another kind (opening a FIFO would wait for a writer) or one unread.
std::optional<std::string> FirstBytes(const std::string& path)
{
    std::error_code ec;
    // With the error code a missing path simply counts as not regular instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    char magic[8] = {};
    in.read(magic, sizeof magic);
    // Cut to what was really read: a file of three bytes gives three, not eight padded with zeros.
    // Eight bytes hold the whole PNG signature.
    return std::string(magic, size_t(in.gcount()));
}

bool IsBmp(const std::string& head)
{
    return head.starts_with("BM");
}

} // namespace

// Called after a file failed to load as a project. When its size can be read as an image's, it
// throws an error saying so; otherwise it returns and the caller rethrows the first error.
void RefuseImage(const std::string& path)
{
    const mozek::ImageFileFrames image({path});
    mozek::BmpSize size;
    try {
        size = image.Size(0);
    } catch (const Error&) {
        return;
    }
    throw Error(path + " is an image, not a project file: " + std::to_string(size.Width) + " x " +
                std::to_string(size.Height) + (IsBmp(FirstBytes(path).value_or("")) ? " .bmp" : " PNG"));
}

mozek::BmpSize FrameFiles::Size(int32_t index) const
{
    return FromInput(Path(index), [&] {
        try {
            return ImageFileFrames::Size(index);
        } catch (const Error&) {
            // Something else given as a frame is named for what it is not.
            const std::optional<std::string> head = FirstBytes(Path(index));
            // Only a file with foreign first bytes gets the new message. A damaged .bmp or PNG, a
            // file under two bytes or one that could not be looked at keeps the reader's own
            // error, which says more.
            if (head && head->size() >= 2 && !IsBmp(*head) &&
                !mozek::IsPng(std::span(reinterpret_cast<const uint8_t*>(head->data()), head->size())))
                throw Error(Path(index) + " is not an image (Mozek reads .bmp and PNG)");
            throw;
        }
    });
}

// Fills the caller's document and returns the same one. RefuseImage may replace the load error
// with a clearer one; if it returns, the bare throw passes on the original.
mozek::ProjectDoc& Load(mozek::ProjectDoc& doc, const std::string& path)
{
    FromInput(path, [&] {
        try {
            doc.LoadProject(path);
        } catch (const Error&) {
            RefuseImage(path);
            throw;
        }
    });
    return doc;
}

mozek::ProjectExport PlanStoredExport(const std::string& project, const std::string& sheet,
                                      const std::string& dataPath, const mozek::AtlasOptions& options)
{
    auto stored = FromInput(project, [&] {
        try {
            return mozek::StoredProjectExport(project);
        } catch (const Error&) {
            RefuseImage(project);
            throw;
        }
    });
    mozek::ProjectExport planned = stored.Plan(sheet, dataPath, options, project + ": ");
    // The names to compare are known only after planning, and there can be several, so each
    // planned file is held against the project.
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
    // The format and template options mean nothing without a data file, so they are refused rather
    // than dropped.
    if (!path) {
        if (shape)
            throw UsageError("--data-format goes with --data");
        if (templatePath)
            throw UsageError("--data-template goes with --data");
        return std::nullopt;
    }
    // "--data=" gets here as an empty value, since Parse lets it through.
    if (path->empty())
        throw UsageError("--data needs a file name");
    if (shape && templatePath)
        throw UsageError("--data-format and --data-template exclude each other");
    FrameData d;
    d.path = *path;
    // A format given by name wins, then the one the file's extension suggests, then Hash.
    d.shape = shape ? mozek::FrameDataShapeFrom(*shape)
                    : mozek::FrameDataShapeOfPath(*path).value_or(mozek::FrameDataShape::Hash);
    d.page = d.shape == mozek::FrameDataShape::Css && mozek::IsPagePath(*path);
    if (shape && !templatePath) {
        // Engines and editors find a format's files by their extension.
        std::string ext = mozek::ExtractFileExt(*path);
        for (char& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const std::string usual = mozek::FrameDataFormatOf(d.shape).Extension;
        // Advice only: the file is still written under the name asked for.
        if (ext != usual && !d.page)
            Warn("--data-format " + *shape + " is usually kept in a " + usual + " file, not " + *path);
    }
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
        // Checked while reading the options, so a faulty template is reported before it is used
        // for any output.
        mozek::CheckFrameTemplate(d.templateText, *templatePath);
        RefuseInputAsOutput(d.path, {*templatePath});
    }
    if (mozek::SameDestination(d.path, sheet))
        throw UsageError("the frame data and the sheet are both " + sheet);
    // frames may be null; the data file is then compared with the inputs alone.
    if (frames)
        RefuseFrameAsOutput(d.path, *frames);
    RefuseInputAsOutput(d.path, inputs);
    return d;
}

bool ListedDataFormats(const Args& a)
{
    // An option that was not given compares unequal and gives false. A command has to ask this
    // before ReadFrameData, which would refuse the option without --data.
    if (a.value("--data-format") != "help")
        return false;
    WriteOut(mozek::FrameDataFormatList());
    return true;
}

} // namespace mozek::cli

namespace mozek::cli {

// Runs through the option table instead of naming each option, so a new row with a Set function is
// picked up here by itself. data must be ReadFrameData's result for the same Args.
mozek::AtlasOptions ReadAtlasOptions(const Args& a, const std::optional<FrameData>& data)
{
    mozek::AtlasOptions o;
    for (const mozek::SheetOption& row : mozek::SheetOptions()) {
        if (!row.Set || !a.given(row))
            continue;
        const std::string name(row.Name);
        if (row.DataOnly && !data)
            throw UsageError(name + " goes with --data");
        // The data file's extension may choose it instead: ReadFrameData's.
        if (name == "--data-format")
            continue;
        // A flag has no value and passes an empty string to its setter.
        AsUsage([&] { row.Set(o, row.TakesValue() ? *a.value(name) : std::string()); });
    }
    // After the loop, once every given option is in place, so the check sees the values together.
    AsUsage([&] { mozek::CheckSheetValues(o); });
    if (o.Packed && a.value("--per-row"))
        throw UsageError("--layout packed and --per-row exclude each other");
    // Copied last from data, whose shape is already settled even when it came from the file's
    // extension.
    if (data) {
        o.Data.Shape = data->shape;
        o.Data.Page = data->page;
        o.Data.Template = data->templateText;
    }
    return o;
}

} // namespace mozek::cli
