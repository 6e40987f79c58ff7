#pragma once
// What the benchmark files share: the frame sets' sizes, the frames and the
// projects made of them, and how a failure is reported. One set of fixtures for
// the whole run, so that each is made once, whichever benchmark comes first.
#include "image/Bitmap.h"
#include "project/Project.h"
#include "project/XBitmap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace mozek::bench {

constexpr int kFrames = 1000;
constexpr int kFrameSide = 64;
constexpr int kManyFrames = 5000;
constexpr int kSmallSide = 32;
constexpr int kPerRow = 7;
constexpr int kBorder = 4;

// Frame making, in core_bench.cpp: compare.sh gets its frames from there too.
Bitmap MakeFrame(uint32_t index, int32_t w, int32_t h);
std::vector<std::string> WriteFrames(const fs::path& dir, int n, int32_t w, int32_t h);

inline void Configure(ProjectDoc& doc)
{
    doc.NoInRow = kPerRow;
    doc.UseBorder = true;
    doc.BorderWidth = kBorder;
    doc.ViewMode = UnCropped;
}

// What adding frames to an empty project does: insert each, then take the size of
// the first and count them.
inline void AddFrames(ProjectDoc& doc, const std::vector<std::string>& paths)
{
    for (const auto& path : paths)
        doc.InsertFrame(TXBitmap::CreateFromFile(path));
    doc.FrameWidth = doc.Frames.front()->width();
    doc.FrameHeight = doc.Frames.front()->height();
    doc.FrameCount += int32_t(paths.size());
}

// Everything the benchmarks share, made on first use and removed at exit.
class Fixtures {
public:
    static Fixtures& Get()
    {
        static Fixtures f;
        return f;
    }
    Fixtures(const Fixtures&) = delete;
    Fixtures& operator=(const Fixtures&) = delete;
    ~Fixtures() { Remove(); }

    void Remove()
    {
        if (dir_.empty())
            return;
        std::error_code ec;
        fs::remove_all(dir_, ec);
        dir_.clear();
    }

    const fs::path& Dir()
    {
        if (dir_.empty()) {
            std::string tmpl = (fs::temp_directory_path() / "mozek-bench-XXXXXX").string();
            if (!::mkdtemp(tmpl.data()))
                throw std::runtime_error("cannot make a temporary directory");
            dir_ = tmpl;
        }
        return dir_;
    }

    const std::vector<std::string>& FramePaths()
    {
        if (paths_.empty()) {
            paths_ = WriteFrames(Dir() / "frames", kFrames, kFrameSide, kFrameSide);
            frameBytes_ = 0;
            for (const auto& p : paths_)
                frameBytes_ += int64_t(fs::file_size(p));
        }
        return paths_;
    }

    int64_t FrameBytes()
    {
        FramePaths();
        return frameBytes_;
    }

    ProjectDoc& Doc()
    {
        if (!doc_) {
            doc_ = std::make_unique<ProjectDoc>();
            Configure(*doc_);
            AddFrames(*doc_, FramePaths());
            doc_->RedrawSheet();
        }
        return *doc_;
    }

    // A project file of the 1000 frames, for the reading benchmark.
    const std::string& ProjectPath()
    {
        if (projectPath_.empty()) {
            const std::string path = (Dir() / "read.mzk").string();
            Doc().WriteProject(path);
            projectPath_ = path;
        }
        return projectPath_;
    }

    // 5000 frames of 32 x 32 made in memory: only the composition is measured.
    ProjectDoc& ManyDoc()
    {
        if (!many_) {
            many_ = std::make_unique<ProjectDoc>();
            Configure(*many_);
            for (int i = 0; i < kManyFrames; ++i) {
                // Appended rather than "f" + to_string: GCC 12 warns falsely (-Wrestrict) on that.
                std::string name = "f";
                name += std::to_string(i);
                auto frame = TXBitmap::CreateNamed(name);
                static_cast<Bitmap&>(*frame) = MakeFrame(uint32_t(i), kSmallSide, kSmallSide);
                many_->InsertFrame(std::move(frame));
            }
            many_->FrameWidth = kSmallSide;
            many_->FrameHeight = kSmallSide;
            many_->FrameCount = kManyFrames;
        }
        return *many_;
    }

private:
    Fixtures() = default;
    fs::path dir_;
    std::vector<std::string> paths_;
    int64_t frameBytes_ = 0;
    std::unique_ptr<ProjectDoc> doc_, many_;
    std::string projectPath_;
};

// A failure shows as an error line in the table rather than ending the whole run,
// and the run's exit status reports it.
inline bool gFailed = false;

inline void Fail(benchmark::State& state, const char* message)
{
    gFailed = true;
    state.SkipWithError(message);
}

template <class F>
void Guarded(benchmark::State& state, F&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        Fail(state, e.what());
    }
}

} // namespace mozek::bench
