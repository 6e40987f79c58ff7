// Frame files written all or nothing, under names that are safe and unique.
#include "Cli.h"

#include "image/BmpCodec.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace mozek::cli {
namespace {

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
            const std::string suffix = (n == 1 ? std::string() : std::string("~").append(std::to_string(n))) + ".bmp";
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

// Writes several files into one folder all or nothing (FileSet): each is made
// ready beside its target first, which also checks every target.
class OutputDir {
public:
    OutputDir(const std::string& dir, std::vector<std::string> inputs) : dir_(dir), inputs_(std::move(inputs))
    {
        files_.MakeFolders(dir_);
        longest_ = mozek::LongestFileName(dir_);
    }
    size_t longestName() const { return longest_; }
    void add(const std::string& fileName, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (fs::path(dir_) / fileName).string();
        for (const std::string& input : inputs_)
            if (mozek::SameFile(path, input))
                throw UsageError("the output " + path + " is the input " + input);
        files_.Add(path, bytes);
    }
    void commit() { files_.Commit(); }

private:
    std::string dir_;
    std::vector<std::string> inputs_;
    size_t longest_ = 255;
    mozek::FileSet files_;
};

} // namespace

void WriteFrames(const mozek::ProjectDoc& doc, const std::string& dir, const std::string& input)
{
    OutputDir out(dir, {input});
    FileNamer namer(out.longestName());
    for (const auto& frame : doc.Frames)
        out.add(namer(frame->Name), mozek::EncodeBmp(*frame));
    out.commit();
}

} // namespace mozek::cli
