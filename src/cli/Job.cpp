// The job file: a compose's options as JSON, its paths relative to the file.
#include "Job.h"

#include "job/JobFile.h"

#include <algorithm>
#include <filesystem>
#include <dirent.h>
#include <fnmatch.h>
#include <glob.h>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <limits>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace mozek::cli {
namespace {

// A bracket alone makes no pattern: names of files have them more often.
bool HasGlobCharacters(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

// A folder's path as a pattern that matches just it.
std::string GlobEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Where each key of the top-level object lies, and each string of the frames
// list, by line: nlohmann-json's values do not keep their place in the text.
struct Lines {
    std::map<std::string, int> keys;
    std::vector<int> frames;
    // The first key given a second time, and the line of that.
    std::optional<std::pair<std::string, int>> twice;
};

Lines FindLines(const std::string& text)
{
    Lines lines;
    int line = 1, depth = 0;
    std::string key;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            const size_t start = i;
            const int at = line;
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            size_t next = i + 1;
            while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next])))
                ++next;
            const bool isKey = next < text.size() && text[next] == ':';
            if (depth == 1 && isKey) {
                const json name = json::parse(text.substr(start, i + 1 - start), nullptr, false);
                key = name.is_string() ? name.get<std::string>() : std::string();
                if (!lines.keys.emplace(key, at).second && !lines.twice)
                    lines.twice.emplace(key, at);
            } else if (depth == 2 && !isKey && key == "frames") {
                lines.frames.push_back(at);
            }
        }
    }
    return lines;
}

std::string Place(const std::string& path, const std::string& text, size_t byte)
{
    const size_t end = std::min(byte, text.size());
    const int line = 1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(end), '\n'));
    return path + ":" + std::to_string(line);
}

// Whether a folder's entry is a folder, through a symbolic link too: such a
// link is no frame, as a folder is none.
bool IsFolderEntry(const std::string& path, unsigned char type)
{
    if (type == DT_DIR)
        return true;
    if (type != DT_LNK && type != DT_UNKNOWN)
        return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A pattern with "**" among its names, which stands for any number of folders
// (none too): walked folder by folder. A symbolic link is followed unless it
// leads back to a folder the walk is in, which would never end; that loop is
// named in a warning.
class DeepPattern {
public:
    explicit DeepPattern(const std::string& pattern)
    {
        size_t start = 0;
        if (pattern.starts_with('/')) {
            root_ = "/";
            start = 1;
        }
        while (start <= pattern.size()) {
            const size_t slash = std::min(pattern.find('/', start), pattern.size());
            if (slash > start)
                parts_.push_back(pattern.substr(start, slash - start));
            start = slash + 1;
        }
    }

    std::vector<std::string> Matches()
    {
        if (!parts_.empty() && Enter(root_.empty() ? "." : root_, root_, 0))
            above_.pop_back();
        if (loops_ > MaxLoopWarnings)
            Warn(std::to_string(loops_ - MaxLoopWarnings) + " more loops of symbolic links not followed");
        return std::move(found_);
    }

private:
    static constexpr size_t MaxLoopWarnings = 10;

    struct Above {
        dev_t device;
        ino_t inode;
        std::string path;
    };

    // Takes the folder at path (its name as the matches begin with: prefix)
    // into the walk; false when it is a loop or no folder.
    bool Enter(const std::string& path, const std::string& prefix, size_t part)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        for (const Above& a : above_) {
            if (a.device == st.st_dev && a.inode == st.st_ino) {
                if (++loops_ <= MaxLoopWarnings)
                    Warn(path + " leads back to " + a.path + ", a loop of symbolic links: not followed");
                return false;
            }
        }
        // Reached again through a link: walked once is enough, and a tree of
        // links to each other (as /sys is) is walked in its own time.
        if (!walked_.insert({uint64_t(st.st_dev), uint64_t(st.st_ino), part}).second)
            return false;
        above_.push_back({st.st_dev, st.st_ino, path});
        Walk(prefix, part);
        return true;
    }

    void Descend(const std::string& path, size_t part)
    {
        if (Enter(path, path + "/", part))
            above_.pop_back();
    }

    void Add(std::string path)
    {
        if (int64_t(found_.size()) >= mozek::MaxFrames)
            throw UsageError("more than " + std::to_string(mozek::MaxFrames) + " frames");
        found_.push_back(std::move(path));
    }

    // The names of parts_[part] and after, in the folder that prefix begins.
    void Walk(const std::string& prefix, size_t part)
    {
        const std::string& name = parts_[part];
        const bool last = part + 1 == parts_.size();
        if (name == "**" && !last)
            Walk(prefix, part + 1);
        if (name != "**" && name.find_first_of("*?[\\") == std::string::npos) {
            const std::string path = prefix + name;
            if (!last)
                Descend(path, part + 1);
            else if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                Add(path);
            return;
        }
        DIR* dir = ::opendir(prefix.empty() ? "." : prefix.c_str());
        if (!dir)
            return;
        std::vector<std::pair<std::string, unsigned char>> entries;
        while (const dirent* e = ::readdir(dir))
            if (::fnmatch(name == "**" ? "*" : name.c_str(), e->d_name, FNM_PERIOD) == 0)
                entries.emplace_back(e->d_name, e->d_type);
        ::closedir(dir);
        for (const auto& [entry, type] : entries) {
            const std::string path = prefix + entry;
            const bool folder = IsFolderEntry(path, type);
            if (name == "**") {
                if (folder)
                    Descend(path, part);
                else if (last)
                    Add(path);
            } else if (!last) {
                if (folder)
                    Descend(path, part + 1);
            } else if (!folder) {
                Add(path);
            }
        }
    }

    std::string root_;
    std::vector<std::string> parts_;
    std::vector<Above> above_;
    std::set<std::tuple<uint64_t, uint64_t, size_t>> walked_;
    std::vector<std::string> found_;
    size_t loops_ = 0;
};

bool HasDeepPart(const std::string& pattern)
{
    for (size_t at = pattern.find("**"); at != std::string::npos; at = pattern.find("**", at + 1))
        if ((at == 0 || pattern[at - 1] == '/') && (at + 2 == pattern.size() || pattern[at + 2] == '/'))
            return true;
    return false;
}

// The files a pattern matches, folders left out. A pattern only in its last
// name is matched against the folder's entries, whose types come with them,
// rather than by glob(3), which would look up each match once more.
std::vector<std::string> Matches(const std::string& pattern)
{
    if (HasDeepPart(pattern))
        return DeepPattern(pattern).Matches();
    std::vector<std::string> found;
    const size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    const std::string name = pattern.substr(folder.size());
    if (!HasGlobCharacters(folder) && folder.find_first_of("[\\") == std::string::npos) {
        DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
        if (!dir)
            return found;
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_type == DT_DIR || ::fnmatch(name.c_str(), e->d_name, FNM_PERIOD) != 0)
                continue;
            std::string path = folder + e->d_name;
            if (IsFolderEntry(path, e->d_type))
                continue;
            found.push_back(std::move(path));
        }
        ::closedir(dir);
        return found;
    }
    glob_t g{};
    const int status = ::glob(pattern.c_str(), GLOB_NOSORT | GLOB_MARK, nullptr, &g);
    for (size_t i = 0; status == 0 && i < g.gl_pathc; ++i)
        if (const std::string match = g.gl_pathv[i]; !match.empty() && match.back() != '/')
            found.push_back(match);
    ::globfree(&g);
    if (status == GLOB_NOSPACE)
        throw std::bad_alloc();
    return found;
}

} // namespace

bool IsPattern(const std::string& input)
{
    std::error_code ec;
    return HasGlobCharacters(input) && !fs::exists(input, ec);
}

std::vector<std::string> ExpandFrames(const std::vector<std::string>& inputs,
                                      const std::vector<std::string>& outputs, const std::vector<std::string>& ours)
{
    auto among = [](const std::string& match, const std::vector<std::string>& files) {
        return std::any_of(files.begin(), files.end(), [&](const std::string& f) {
            return ExtractFileName(f) == ExtractFileName(match) && SameDestination(f, match);
        });
    };
    std::vector<std::string> frames;
    for (const std::string& input : inputs) {
        if (!IsPattern(input)) {
            frames.push_back(input);
            continue;
        }
        std::vector<std::string> matches;
        for (std::string& match : Matches(input)) {
            // What this output's last run wrote, among its frames, is no frame.
            if (among(match, ours))
                continue;
            // Any other file the run would write over is a frame it would destroy.
            if (among(match, outputs))
                throw UsageError(match + " is a frame the pattern '" + input + "' matches");
            matches.push_back(std::move(match));
        }
        if (matches.empty())
            throw UsageError(input + " matches no frame");
        std::sort(matches.begin(), matches.end());
        if (int64_t(frames.size() + matches.size()) > mozek::MaxFrames)
            throw UsageError("more than " + std::to_string(mozek::MaxFrames) + " frames");
        frames.insert(frames.end(), std::make_move_iterator(matches.begin()), std::make_move_iterator(matches.end()));
    }
    return frames;
}

namespace {

// The job's "frames": files, and patterns of the job file's folder.
void ReadFrames(Args& a, const json& value, const Lines& lines, const std::string& path, const std::string& where)
{
    if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_string(); }))
        throw UsageError(where + "must be a list of file names or patterns");
    const fs::path folder = fs::path(path).parent_path();
    for (size_t i = 0; i < value.size(); ++i) {
        const std::string entry = value[i].get<std::string>();
        const std::string at =
            i < lines.frames.size() ? path + ":" + std::to_string(lines.frames[i]) + ": frames: " : where;
        if (entry.empty())
            throw UsageError(at + "an empty file name");
        const std::string joined = Joined(folder, entry);
        std::error_code ec;
        if (HasGlobCharacters(entry) && !fs::exists(joined, ec)) {
            const std::string pattern =
                fs::path(entry).is_absolute() || folder.empty() ? entry : GlobEscaped(folder.string()) + "/" + entry;
            try {
                ExpandFrames({pattern}, {}, {});
            } catch (const Error&) {
                throw UsageError(at + entry + " matches no frame");
            }
            a.inputs.push_back(pattern);
        } else {
            if (!fs::is_regular_file(joined, ec))
                throw UsageError(at + entry + ": no such frame");
            a.inputs.push_back(joined);
        }
    }
}

} // namespace

Args ReadJob(const std::string& path)
{
    // A job is a few options: anything larger is not one.
    const std::vector<uint8_t> bytes = ReadFileBytes(path, 1 << 20, Error(path + ": too large for a job file"));
    const std::string text(bytes.begin(), bytes.end());
    const Lines lines = FindLines(text);
    auto lineOf = [&](const std::string& key) {
        const auto it = lines.keys.find(key);
        return path + ":" + std::to_string(it == lines.keys.end() ? 1 : it->second) + ": ";
    };
    auto where = [&](const std::string& key) { return lineOf(key) + key + ": "; };
    json doc;
    // The key whose value is being read, for a number too large to hold.
    std::string reading;
    try {
        doc = json::parse(text, [&](int depth, json::parse_event_t event, json& parsed) {
            if (event == json::parse_event_t::key && depth == 1)
                reading = parsed.get<std::string>();
            return true;
        });
    } catch (const json::parse_error& e) {
        std::string why = e.what();
        if (const size_t colon = why.rfind(": "); colon != std::string::npos)
            why = why.substr(colon + 2);
        throw UsageError(Place(path, text, e.byte == 0 ? 0 : e.byte - 1) + ": not JSON: " + why);
    } catch (const json::out_of_range&) {
        throw UsageError(where(reading) + "a number out of range");
    }
    if (!doc.is_object())
        throw UsageError(path + ":1: a job file holds one JSON object");
    if (lines.twice)
        throw UsageError(path + ":" + std::to_string(lines.twice->second) + ": " + lines.twice->first +
                         ": given twice");
    const fs::path folder = fs::path(path).parent_path();
    Args a;
    for (const auto& item : doc.items()) {
        const std::string& name = item.key();
        const auto& value = item.value();
        if (name == "frames") {
            ReadFrames(a, value, lines, path, where(name));
            continue;
        }
        const SheetOption* key = FindJobKey(name);
        if (!key)
            throw UsageError(lineOf(name) + "unknown key \"" + name + "\"");
        std::string text;
        try {
            text = OptionTextOf(*key, value, folder);
        } catch (const JobValueError& e) {
            throw UsageError(where(name) + e.Why);
        }
        if (key->Kind != OptionKind::Flag)
            a.values[std::string(key->Name)] = text;
        else if (value.get<bool>())
            a.flags.insert(std::string(key->Name));
    }
    return a;
}

Args MergeJob(const Args& job, const Args& commandLine)
{
    Args a = job;
    for (const auto& [option, value] : commandLine.values) {
        if (option == "--border")
            a.values.erase("--crop");
        if (option == "--crop")
            a.values.erase("--border");
        a.values[option] = value;
    }
    a.flags.insert(commandLine.flags.begin(), commandLine.flags.end());
    if (!commandLine.inputs.empty() || commandLine.values.count("--frames-from") ||
        commandLine.values.count("--project")) {
        a.inputs = commandLine.inputs;
        for (const char* source : {"--frames-from", "--project"})
            if (!commandLine.values.count(source))
                a.values.erase(source);
    }
    return a;
}

void SaveJob(const std::string& path, const Args& a)
{
    if (a.value("--frames-from") == "-")
        throw UsageError("--frames-from - cannot be kept in a job file");
    if (a.inputs.empty() && !a.value("--frames-from") && !a.value("--project"))
        throw UsageError("no frames given");
    // Patterns by what they match now: a job saved over a frame would destroy it.
    std::vector<std::string> frames = a.inputs;
    try {
        frames = ExpandFrames(a.inputs, {}, {});
    } catch (const Error&) {
    }
    RefuseInputAsOutput(path, frames);
    for (const char* input : {"--frames-from", "--project"})
        if (const auto file = a.value(input))
            RefuseInputAsOutput(path, {*file});
    for (const std::string& output : {a.output(), a.output() + ".stamp", a.value("--data").value_or("")})
        if (!output.empty() && SameDestination(path, output))
            throw UsageError("the job file and the output are both " + output);
    // The options are checked as compose checks them, so that a job saved runs.
    ReadLayout(a, true);
    const std::optional<FrameData> data = ReadFrameData(a, a.output(), nullptr);
    ReadAtlasOptions(a, data);
    ReadInterval(a);
    const fs::path folder = fs::path(path).parent_path();
    ordered_json doc = ordered_json::object();
    ordered_json inputs = ordered_json::array();
    for (const std::string& input : a.inputs)
        inputs.push_back(RelativeTo(folder, input));
    if (!inputs.empty())
        doc["frames"] = inputs;
    for (const SheetOption& option : SheetOptions())
        if (!option.JobKey.empty() && a.given(option))
            doc[std::string(option.JobKey)] = AsUsage(
                [&] { return JobFileValue(option, a.value(std::string(option.Name)).value_or(""), folder); });
    const std::string text = JobFileText(doc);
    WriteFileAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

} // namespace mozek::cli
