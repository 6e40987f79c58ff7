/*
 * Turns frame files or one project file into an animated GIF or WebP. Animate checks the options,
 * fills a ProjectDoc from the project or from the frames and layout options, and passes it with a
 * frame source to Write. Write lays the command line's view, interval and loop choices over the
 * document before it takes the animation's shape from it, so those options win over what a project
 * stored.
 */
#include "Cli.h"

#include "animation/AnimationExport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <numeric>

namespace mozek::cli {
namespace {

bool IsProjectName(const std::string& path)
{
    // Without this test the subtraction below would wrap around for a shorter name, and substr
    // would throw.
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    // Lower case for the comparison only, so "WALK.MZK" counts as a project too. The cast is
    // needed because tolower is undefined for negative char values.
    for (char& c : tail)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".mzk";
}

struct Options {
    std::string out;
    mozek::AnimationFormat format;
    int32_t scale;
    std::optional<int32_t> interval;
    mozek::TViewMode view;
};

// Writes the animation of doc's settings from frames; files, when the frames
// are files, for the warnings about their sizes.
int Write(const Args& a, const Options& o, mozek::ProjectDoc& doc, mozek::FrameSource& frames, FrameFiles* files)
{
    doc.ViewMode = o.view;
    // Without --interval the document keeps its own time, which for a project is the stored one.
    if (o.interval)
        doc.Interval = *o.interval;
    if (a.flags.count("--no-loop"))
        doc.Loop = false;
    std::vector<int32_t> order(size_t(frames.Count()));
    // Plays each frame once in the given order: three frames give 0, 1, 2.
    std::iota(order.begin(), order.end(), 0);
    // A missing folder is made, and goes again when the animation cannot be written.
    mozek::FileSet folders;
    if (const std::string folder = std::filesystem::path(o.out).parent_path().string(); !folder.empty())
        folders.MakeFolders(folder);
    mozek::FileReplacement file(o.out);
    mozek::WriteAnimation(file, o.format, mozek::AnimationShapeOf(doc, o.scale), frames, order);
    folders.Commit();
    // Null for a project, whose frames are bitmaps already loaded rather than files.
    if (files)
        WarnAboutOtherSizes(doc, *files, o.view);
    if (o.format == mozek::AnimationFormat::Gif) {
        const std::string warning = mozek::GifDelayWarning(doc.Interval);
        if (!warning.empty())
            Warn(warning);
    }
    file.Commit();
    return 0;
}

int Animate(const Args& a)
{
    Options o;
    o.out = a.output();
    o.format = mozek::AnimationFormatFor(o.out);
    o.scale = a.number("--scale").value_or(1);
    if (o.scale < 1 || o.scale > mozek::MaxAnimationScale)
        throw UsageError("--scale is a whole number from 1 to " + std::to_string(mozek::MaxAnimationScale));
    o.interval = a.number("--interval");
    if (o.interval && *o.interval < 1)
        throw UsageError("--interval must be at least 1");
    // Both formats keep a frame's time in 24 bits at most (GIF in 16 of
    // hundredths): one limit, said rather than cut short.
    if (o.interval && *o.interval > 16777215)
        throw UsageError("--interval must be at most 16777215");
    const std::string mode = a.value("--mode").value_or("cropped");
    if (mode != "cropped" && mode != "uncropped")
        throw UsageError("--mode is cropped or uncropped");
    o.view = mode == "cropped" ? mozek::Cropped : mozek::UnCropped;

    mozek::ProjectDoc doc;
    // A project has to be the only input; a .mzk name among several inputs is treated as a frame.
    if (a.inputs.size() == 1 && IsProjectName(a.inputs[0])) {
        // Refused rather than ignored, so that nobody believes the option changed the project's
        // layout.
        for (const char* layout : {"--per-row", "--border", "--crop"})
            if (a.value(layout))
                throw UsageError(std::string(layout) + " goes with frames; a project file has its own layout");
        RefuseInputAsOutput(o.out, a.inputs);
        Load(doc, a.inputs[0]);
        std::vector<const mozek::Bitmap*> loaded;
        // The smaller of the two counts bounds the loop, so the index stays inside Frames even
        // when FrameCount is larger.
        for (int32_t i = 0; i < std::min<int32_t>(doc.FrameCount, int32_t(doc.Frames.size())); ++i)
            loaded.push_back(doc.Frames[size_t(i)]);
        // These are pointers to the bitmaps in doc.Frames, so doc must outlive this source and
        // keep its frames until Write returns.
        mozek::BitmapFrames frames(std::move(loaded));
        return Write(a, o, doc, frames, nullptr);
    }
    const Layout l = ReadLayout(a);
    FrameFiles files = OpenFrames(FrameInputs(a));
    // Comes before Prepare and Write, so a clash of names is reported before any folder or file is
    // made.
    RefuseFrameAsOutput(o.out, files);
    Prepare(doc, files, l, o.view);
    return Write(a, o, doc, files, &files);
}

} // namespace

const Command AnimateCommand = {
    R"(Usage: mozek-sheet animate [--per-row N] [--border B | --crop X,Y,W,H]
                           [--mode cropped|uncropped] [--interval MS]
                           [--no-loop] [--scale N] [--frames-from FILE]
                           -o OUT.gif|OUT.webp FRAME...
       mozek-sheet animate [--mode cropped|uncropped] [--interval MS]
                           [--no-loop] [--scale N] -o OUT.gif|OUT.webp
                           PROJECT.mzk
Writes the frames (.bmp or PNG files, in the order given, then those
--frames-from FILE names, one path a line; "-": standard input) or a project's
frames as the program's animation plays them: an animated GIF, or a lossless
animated WebP when the name ends in .webp. --mode cropped (default) shows each
frame's part inside the border B or the rectangle X,Y,W,H, as Export crops it;
uncropped the whole frame. Each frame lasts MS milliseconds (default 25, or the
project's interval; a GIF rounds it to hundredths of a second), and the
animation loops forever unless --no-loop (or the project's Loop) says to play
it once. --scale enlarges every pixel to N x N pixels (1 to 16). --per-row is
taken for the same command line as compose and changes nothing here. A GIF has
one palette for all frames when their colours fit in 256; a frame of more
colours gets a palette of its own, reduced without dithering. Pixels less than
half opaque are transparent in a GIF.

)",
    {"-o", "--per-row", "--border", "--crop", "--mode", "--interval", "--scale", "--frames-from"},
    {"--no-loop"},
    Animate,
};

} // namespace mozek::cli
