// Any input either loads or is refused with mozek::Error. Whatever decodes must
// survive our own writer and reader with every stored field intact, and then
// take the whole road a user's file takes: loaded into a project, composed in
// every view mode, written band by band.
#include "Error.h"
#include "project/Project.h"
#include "project/ProjectFile.h"
#include "sheet/SheetWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Our 32-bit bitmaps name no alpha mask, so a sheet whose top bytes are all zero
// comes back opaque.
mozek::Bitmap AsReadBack(const mozek::Bitmap& b)
{
    mozek::Bitmap expected = b;
    uint32_t* px = expected.data();
    const size_t n = size_t(b.width()) * size_t(b.height());
    for (size_t i = 0; i < n; ++i)
        if (px[i] >> 24)
            return expected;
    for (size_t i = 0; i < n; ++i)
        px[i] |= 0xFF000000u;
    return expected;
}

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void CheckRoundTrip(const mozek::ProjectFileData& d)
{
    // Written back, an older file becomes a current one carrying the defaults it was
    // read with, so the settings compare equal either way.
    const std::vector<uint8_t> bytes = mozek::EncodeProject(d);
    mozek::ProjectFileData back;
    try {
        back = mozek::DecodeProject(bytes);
    } catch (const mozek::Error&) {
        __builtin_trap();
    }
    Check(back.HasSettings);
    Check(back.BorderWidth == d.BorderWidth && back.UseBorder == d.UseBorder && back.CropX == d.CropX &&
          back.CropY == d.CropY && back.CropWidth == d.CropWidth && back.CropHeight == d.CropHeight &&
          back.Interval == d.Interval && back.Loop == d.Loop);
    Check(back.FrameCount == d.FrameCount && back.FrameWidth == d.FrameWidth && back.FrameHeight == d.FrameHeight &&
          back.NoInRow == d.NoInRow && back.NoOfRows == d.NoOfRows);
    Check(back.ImageLeft == d.ImageLeft && back.ImageTop == d.ImageTop);
    Check(back.FrameNames == d.FrameNames);
    Check(back.Sheet == AsReadBack(d.Sheet));

    // Once in our own form, writing is stable.
    if (back.Sheet == d.Sheet)
        Check(mozek::EncodeProject(back) == bytes);
}

// Load, compose in each view mode, write the sheet band by band: each step may
// refuse with an error (names missing, a sheet too large), never more, and the
// bands make the file of the sheet composed whole.
void UseAsAProject(mozek::ProjectFileData d)
{
    // mozek-sheet export reads the frames in place from the stored sheet:
    // each must be the frame loading cuts out, palette and all.
    mozek::SheetCellFrames cells(d.Sheet, d.FrameCount, d.NoInRow, d.FrameWidth, d.FrameHeight);
    mozek::ProjectDoc doc;
    bool loaded = true;
    try {
        doc.LoadProjectData(std::move(d));
    } catch (const mozek::Error&) {
        loaded = false;
    }
    Check(doc.FrameCount == int32_t(doc.Frames.size()));
    for (int32_t i = 0; loaded && i < doc.FrameCount; ++i) {
        const mozek::TXBitmap& frame = *doc.Frames[size_t(i)];
        cells.Load(i);
        Check(cells.Size(i).Width == frame.width() && cells.Size(i).Height == frame.height());
        for (int32_t y = 0; y < frame.height(); ++y)
            Check(std::equal(frame.scanLine(y), frame.scanLine(y) + frame.width(), cells.Row(y)));
        const auto a = cells.Palette(), b = frame.IndexedPalette();
        Check(std::equal(a.begin(), a.end(), b.begin(), b.end()));
    }
    std::vector<const mozek::Bitmap*> frames;
    for (const auto& frame : doc.Frames)
        frames.push_back(frame.get());
    for (mozek::TViewMode mode : {mozek::Cropped, mozek::Preview, mozek::UnCropped}) {
        try {
            doc.SetViewMode(mode);
            doc.RedrawSheet();
            if (mode == mozek::Preview || doc.Sheet.empty())
                continue;
            mozek::BitmapFrames source(frames);
            mozek::MemorySink streamed;
            mozek::WriteSheet(streamed, doc.SheetShapeFor(mode), source);
            Check(streamed.Bytes == mozek::EncodeBmp(doc.Sheet));
        } catch (const mozek::Error&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mozek::ProjectFileData d;
    try {
        d = mozek::DecodeProject({data, size});
    } catch (const mozek::Error&) {
        return 0;
    }
    Check(d.FrameCount >= 0 && d.NoInRow >= 1 && d.FrameNames.size() <= size_t(d.FrameCount));
    CheckRoundTrip(d);
    UseAsAProject(std::move(d));
    return 0;
}
