#pragma once
// What the mozek-sheet tests share: the fixture that runs the real binary in a
// folder of the test's own and builds what the program would make, and the
// helpers that more than one test file uses.
#include "../core/CoreFixtures.h"
#include "../support/Shell.h"
#include "image/BmpCodec.h"
#include "image/PngCodec.h"
#include "platform/FileIO.h"
#include "project/Project.h"
#include "project/ProjectFile.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace mozek;

struct Outcome {
    int status;
    std::string out, err;
};

using sh::Quote;

class CliTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() /
                   ("mozek-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    void SetUp() override
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const std::string& name) const { return (dir / name).string(); }

    // The command run by the shell: after shell (a "ulimit", say), and with its
    // standard output sent to stdoutTo when one is given.
    // The program run; a test that runs it as another user puts a copy where
    // that user may reach it, wherever the build folder lies.
    std::string binary = MOZEK_SHEET_BINARY;

    Outcome run(const std::vector<std::string>& args, const std::string& shell = "", const std::string& stdoutTo = "")
    {
        std::string cmd = shell + " exec " + Quote(binary);
        for (const std::string& a : args)
            cmd += " " + Quote(a);
        cmd += " 2>" + Quote(file("stderr.txt"));
        if (!stdoutTo.empty())
            cmd += " >" + Quote(stdoutTo);
        const sh::Outcome ran = sh::Run(cmd);
        Outcome r{ran.status, ran.out, {}};
        const auto err = ReadBack(file("stderr.txt"));
        r.err.assign(err.begin(), err.end());
        fs::remove(file("stderr.txt"));
        return r;
    }

    // Frame `seed` of w x h, written as name.
    std::string frame(const std::string& name, int w, int h, int seed)
    {
        Bitmap b(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b.setPixel(x, y, 0xFF000000u | uint32_t(seed * 40) << 16 | uint32_t(x * 9) << 8 | uint32_t(y * 5));
        WriteBmpFile(file(name), b);
        return file(name);
    }

    std::vector<std::string> frames(int count, int w, int h)
    {
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i)
            files.push_back(frame("f" + std::to_string(i) + ".bmp", w, h, i + 1));
        return files;
    }

    // A project holding these frames with these settings, as Add makes it.
    static void Fill(ProjectDoc& doc, const std::vector<std::string>& files, int perRow, bool useBorder, int border,
                     Rect crop)
    {
        for (const auto& f : files)
            doc.InsertFrame(TXBitmap::CreateFromFile(f));
        doc.FrameWidth = doc.Frames[0]->width();
        doc.FrameHeight = doc.Frames[0]->height();
        doc.FrameCount = int(files.size());
        doc.NoInRow = perRow;
        doc.UseBorder = useBorder;
        doc.BorderWidth = border;
        doc.CropX = crop.Left;
        doc.CropY = crop.Top;
        doc.CropWidth = crop.width();
        doc.CropHeight = crop.height();
    }

    // The sheet the program shows for these frames and settings in mode, as one
    // file: what Export writes (Cropped).
    std::vector<uint8_t> programSheet(const std::vector<std::string>& files, int perRow, bool useBorder, int border,
                                      Rect crop, TViewMode mode = Cropped)
    {
        ProjectDoc doc;
        Fill(doc, files, perRow, useBorder, border, crop);
        doc.SetViewMode(mode);
        doc.RedrawSheet();
        return EncodeBmp(doc.Sheet);
    }

    // The project file Save writes for these frames, its sheet composed whole.
    std::vector<uint8_t> programProject(const std::vector<std::string>& files, int perRow, bool useBorder, int border,
                                        Rect crop, int interval, bool loop)
    {
        ProjectDoc doc;
        Fill(doc, files, perRow, useBorder, border, crop);
        doc.Interval = interval;
        doc.Loop = loop;
        for (const auto& f : doc.Frames)
            doc.FrameNames.push_back(f->Name);
        doc.NoOfRows = RowsFor(doc.FrameCount, perRow);
        doc.RedrawSheet();
        ProjectFileData data = doc.FileData();
        data.Sheet = doc.Sheet;
        return EncodeProject(data);
    }
};

inline std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every path under root, relative to it.
inline std::set<std::string> Tree(const fs::path& root)
{
    std::set<std::string> paths;
    for (const auto& e : fs::recursive_directory_iterator(root))
        paths.insert(fs::relative(e.path(), root).string());
    return paths;
}

// Frame `seed` of w x h with alpha, as a PNG file.
inline std::string PngFrame(const std::string& path, int w, int h, int seed)
{
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, uint32_t(60 + seed * 30) << 24 | uint32_t(seed * 40) << 16 | uint32_t(x * 9) << 8 |
                                 uint32_t(y * 5));
    WriteFileAtomic(path, EncodePng(b));
    return path;
}

// A frame data file, parsed.
inline nlohmann::json Json(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBack(path);
    return nlohmann::json::parse(bytes.begin(), bytes.end());
}

// What /usr/bin/python3 with Pillow reads at (x, y) of a picture: alpha, red,
// green and blue, as "A R G B" in decimal.
inline std::string PillowPixel(const std::string& path, int x, int y)
{
    const std::string script = "import sys; from PIL import Image; "
                               "p = Image.open(sys.argv[1]).convert('RGBA').getpixel((int(sys.argv[2]), "
                               "int(sys.argv[3]))); print(p[3], p[0], p[1], p[2])";
    return sh::Run("/usr/bin/python3 -c " + Quote(script) + " " + Quote(path) + " " + std::to_string(x) + " " +
                      std::to_string(y) + " 2>&1")
        .out;
}

// argb as the readers above print a pixel.
inline std::string PixelText(uint32_t argb)
{
    return std::to_string(argb >> 24) + " " + std::to_string(argb >> 16 & 0xFF) + " " +
           std::to_string(argb >> 8 & 0xFF) + " " + std::to_string(argb & 0xFF) + "\n";
}
