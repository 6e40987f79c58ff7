#include "sheet/SheetWriter.h"
#include "Error.h"
#include "image/PngSheetFormat.h"
#include "sheet/GridPlanner.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace mozek {

namespace {

// A band of rows is at most this large, unless one row of cells is larger.
constexpr size_t BandBytes = size_t(1) << 20;

// Whether a lies within b: a frame drawn inside its slot is met with its slot.
bool Inside(const Rect& a, const Rect& b)
{
    return a.Left >= b.Left && a.Top >= b.Top && a.Right <= b.Right && a.Bottom <= b.Bottom;
}

class SheetStreamer {
public:
    SheetStreamer(const SheetPlan& plan, int32_t sheet, FrameSource& frames)
        : frames_(frames, plan.Sheets[size_t(sheet)].Frames), count_(frames_.Count()),
          extrude_(plan.Shape.Spacing.Extrude)
    {
        const SheetSize size = plan.Sheets[size_t(sheet)].Size;
        CheckSheetSize(size);
        width_ = int32_t(size.Width);
        height_ = int32_t(size.Height);
        places_.reserve(size_t(count_));
        for (const int32_t i : plan.Sheets[size_t(sheet)].Frames)
            places_.push_back(&plan.Frames[size_t(i)]);
        // Bands meet the frames from the top: their slots in that order, and
        // those drawn away from their slots wherever they reach.
        byTop_.resize(size_t(count_));
        for (int32_t i = 0; i < count_; ++i) {
            byTop_[size_t(i)] = i;
            if (!Inside(places_[size_t(i)]->Cell, places_[size_t(i)]->Slot))
                strays_.push_back(i);
        }
        std::ranges::stable_sort(byTop_, {}, [&](int32_t i) { return SlotTop(i); });
    }

    // One pass in 24 or 32 bits. False when the guess was wrong: with check, a
    // pixel of the 24-bit sheet was not opaque; a 32-bit sheet turned out opaque.
    bool Write(ByteSink& out, bool alpha, bool check, const SheetHead& head, std::span<const uint8_t> tail,
               BmpAlphaHeader alphaHeader)
    {
        const bool empty = width_ == 0 || height_ == 0;
        const BmpWriteLayout layout(width_, height_, alpha, alphaHeader);
        uint64_t at = 0;
        if (head) {
            const std::vector<uint8_t> bytes = head(width_, height_, empty ? 0 : layout.FileSize);
            out.WriteAt(0, bytes);
            at = bytes.size();
        }
        if (!empty) {
            std::array<uint8_t, BmpWriteLayout::MaxHeadersSize> headers{};
            layout.PutHeaders(headers.data());
            out.WriteAt(at, std::span(headers).first(layout.HeadersSize));
            const uint64_t pixelsAt = at + layout.HeadersSize;
            // The file keeps its rows bottom up: each band at its place.
            const Band band{alpha, layout.RowBytes, true, 0xFF, alpha};
            const bool done = WriteRows(band, check, [&](int32_t y0, int32_t y1, const uint8_t* rows) {
                out.WriteAt(pixelsAt + uint64_t(height_ - y1) * layout.RowBytes,
                            {rows, size_t(y1 - y0) * layout.RowBytes});
                return true;
            });
            if (!done)
                return false;
            at += layout.FileSize;
        }
        out.WriteAt(at, tail);
        return !alpha || transparent_;
    }

    // One pass of a PNG file in format; false when a pixel did not fit it.
    bool WritePng(ByteSink& out, const PngFormat& format)
    {
        PngWriter png(out, width_, height_, format);
        // Rows of pixels from the top (4 bytes a pixel as a 32-bit .bmp keeps
        // them: our pixels' own layout), and what no frame covers transparent.
        const Band band{true, size_t(width_) * 4, false, 0x00, false};
        const bool done = WriteRows(band, false, [&](int32_t y0, int32_t y1, const uint8_t* rows) {
            for (int32_t y = y0; y < y1; ++y)
                if (!png.WriteRow(reinterpret_cast<const uint32_t*>(rows + size_t(y - y0) * band.RowBytes)))
                    return false;
            return true;
        });
        if (!done)
            return false;
        png.Finish();
        return true;
    }

    // The pass that learns the PNG file's form: the same rows, counted.
    PngFormat ChoosePng()
    {
        SheetColours colours;
        survey_ = &colours;
        const Band band{true, size_t(width_) * 4, false, 0x00, false};
        WriteRows(band, false, [&](int32_t y0, int32_t y1, const uint8_t* rows) {
            colours.AddPixels(reinterpret_cast<const uint32_t*>(rows), size_t(y1 - y0) * size_t(width_));
            return true;
        });
        survey_ = nullptr;
        return colours.Choose();
    }

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

private:
    // How a band holds its rows: 3 or 4 bytes a pixel, rows of RowBytes, the
    // bottom one first or the top one, and the byte that clears a pixel.
    struct Band {
        bool WithAlpha;
        size_t RowBytes;
        bool BottomUp;
        uint8_t Clear;
        // Whether the pass needs to know if some pixel is not opaque.
        bool FindTransparency;
    };

    // Bands from the top, so that frames are read in their order, each handed
    // to sink, which returns false to give up.
    template <class Sink>
    bool WriteRows(const Band& band, bool check, Sink&& sink)
    {
        layout_ = &band;
        check_ = check && !band.WithAlpha;
        opaque_ = 0xFF;
        transparent_ = false;
        const int64_t fits = std::max<int64_t>(1, int64_t(BandBytes / band.RowBytes));
        // Rows of 4-byte words: the padding at their ends stays zero.
        band_.assign(size_t(std::min<int64_t>(fits, height_)) * band.RowBytes / 4, 0);
        entered_ = 0;
        inBand_.clear();
        for (int64_t y0 = 0; y0 < height_;) {
            const int64_t y1 = BandEnd(y0, fits);
            bandTop_ = int32_t(y0);
            if (!ComposeBand(int32_t(y0), int32_t(y1)))
                return false;
            if (!sink(int32_t(y0), int32_t(y1), reinterpret_cast<const uint8_t*>(band_.data())))
                return false;
            y0 = y1;
        }
        return true;
    }

    // The rows a frame's slot takes with its extrusion: a band that starts
    // above it and cuts it would read the frame again for the next band.
    int64_t SlotTop(int32_t i) const { return int64_t(places_[size_t(i)]->Slot.Top) - extrude_; }
    int64_t SlotBottom(int32_t i) const { return int64_t(places_[size_t(i)]->Slot.Bottom) + extrude_; }

    // Where the band from y0 of at most fits rows ends: before the slots it
    // would cut, so that each frame is read once, unless the band starts in
    // one (a slot larger than a band is written in parts).
    int64_t BandEnd(int64_t y0, int64_t fits) const
    {
        const int64_t y1 = std::min<int64_t>(y0 + fits, height_);
        if (y1 == height_)
            return y1;
        int64_t top = y1;
        const auto cutAt = [&](int32_t i) {
            if (SlotTop(i) <= y1 && SlotBottom(i) > y1)
                top = std::min(top, SlotTop(i));
        };
        for (const int32_t i : inBand_)
            cutAt(i);
        for (size_t k = entered_; k < byTop_.size() && SlotTop(byTop_[k]) <= y1; ++k)
            cutAt(byTop_[k]);
        return top > y0 ? top : y1;
    }

    // Sheet row y of the band [bandTop_, y1), which holds its rows as the file
    // does: in a .bmp file the bottom one first.
    uint8_t* BandRow(int32_t y, int32_t y1)
    {
        const size_t row = layout_->BottomUp ? size_t(y1 - 1 - y) : size_t(y - bandTop_);
        return reinterpret_cast<uint8_t*>(band_.data()) + row * layout_->RowBytes;
    }

    int BytesPerPixel() const { return layout_->WithAlpha ? 4 : 3; }

    void Clear(const Rect& r, int32_t y0, int32_t y1)
    {
        const int32_t top = std::max(r.Top, y0), bottom = std::min(r.Bottom, y1);
        const int32_t left = std::max(r.Left, 0), right = std::min(r.Right, width_);
        if (left >= right)
            return;
        for (int32_t y = top; y < bottom; ++y)
            std::memset(BandRow(y, y1) + size_t(left) * BytesPerPixel(), layout_->Clear,
                        size_t(right - left) * size_t(BytesPerPixel()));
    }

    bool ComposeBand(int32_t y0, int32_t y1)
    {
        // What no frame covers is cleared: white, as a cleared sheet is, or
        // transparent in a PNG file.
        Clear(Rect{0, y0, width_, y1}, y0, y1);
        // The frames whose slots the band reaches, in the order they are drawn.
        std::erase_if(inBand_, [&](int32_t i) { return SlotBottom(i) <= y0; });
        for (; entered_ < byTop_.size() && SlotTop(byTop_[entered_]) < y1; ++entered_)
            if (SlotBottom(byTop_[entered_]) > y0)
                inBand_.push_back(byTop_[entered_]);
        std::ranges::sort(inBand_);
        // Frames drawn away from their slots are drawn where they reach too.
        drawn_.assign(inBand_.begin(), inBand_.end());
        for (const int32_t i : strays_) {
            const auto [top, bottom] = DrawnRows(i);
            if (top < y1 && bottom > y0 && !std::ranges::binary_search(inBand_, i))
                drawn_.push_back(i);
        }
        std::ranges::sort(drawn_);
        // What is drawn in this band and in another is kept by the source
        // until the band where it ends has been drawn.
        keep_.clear();
        for (const int32_t i : drawn_) {
            const auto [top, bottom] = DrawnRows(i);
            if (top < y1 && bottom > y0 && (top < y0 || bottom > y1))
                keep_.push_back(i);
        }
        frames_.Keep(keep_);
        // Every frame whose slot the band reaches is read, even one that lands
        // elsewhere, so that a damaged file is found as reading every frame finds it.
        for (const int32_t i : drawn_)
            Draw(i, y0, y1, std::ranges::binary_search(inBand_, i));
        if (check_ && opaque_ != 0xFF)
            return false;
        if (layout_->FindTransparency && !transparent_)
            transparent_ = AnyTransparent(y1 - y0);
        return true;
    }

    bool AnyTransparent(int32_t rows) const
    {
        const size_t words = size_t(rows) * layout_->RowBytes / 4;
        return std::any_of(band_.begin(), band_.begin() + ptrdiff_t(words),
                           [](uint32_t px) { return (px >> 24) != 0xFF; });
    }

    // The sheet rows [top, bottom) the frame at index is drawn on, its
    // extrusion included; empty when none.
    std::pair<int32_t, int32_t> DrawnRows(int32_t index) const
    {
        const CopyMap map = MapOf(index);
        if (map.Empty())
            return {0, 0};
        const int32_t e = extrude_;
        return {int32_t(std::max<int64_t>(int64_t(map.Top()) - e, 0)),
                int32_t(std::min<int64_t>(int64_t(map.Bottom()) + e, height_))};
    }

    CopyMap MapOf(int32_t index) const
    {
        const BmpSize s = frames_.Size(index);
        const PlannedFrame& p = *places_[size_t(index)];
        return CopyMap(p.Cell, width_, height_, p.Source, s.Width, s.Height);
    }

    void Draw(int32_t index, int32_t y0, int32_t y1, bool always)
    {
        const CopyMap map = MapOf(index);
        const auto [drawnTop, drawnBottom] = DrawnRows(index);
        const int32_t top = std::max(drawnTop, y0), bottom = std::min(drawnBottom, y1);
        if (top >= bottom && !always)
            return;
        frames_.Load(index);
        if (survey_)
            survey_->AddFrame(frames_.Palette(), frames_.ColourChunks());
        if (top >= bottom)
            return;
        if (!map.SameSize())
            map.SourceColumns(columns_);
        // The extrusion repeats the edge rows and columns; enlarged rows repeat
        // too. A row that repeats the one above is copied from it.
        const int32_t e = extrude_;
        const int32_t left = int32_t(std::max<int64_t>(int64_t(map.Left()) - e, 0));
        const int32_t right = int32_t(std::min<int64_t>(int64_t(map.Right()) + e, width_));
        const size_t bpp = size_t(BytesPerPixel());
        int64_t above = -1;
        for (int32_t y = top; y < bottom; ++y) {
            const int64_t sy = map.SourceRow(std::clamp(y, map.Top(), map.Bottom() - 1));
            if (sy >= 0 && sy == above) {
                std::memcpy(BandRow(y, y1) + size_t(left) * bpp, BandRow(y - 1, y1) + size_t(left) * bpp,
                            size_t(right - left) * bpp);
                continue;
            }
            above = sy;
            if (sy < 0)
                continue;
            if (map.SameSize())
                CopyRow(map, int32_t(sy), BandRow(y, y1));
            else
                StretchRow(map, int32_t(sy), BandRow(y, y1));
            uint8_t* row = BandRow(y, y1);
            for (int32_t x = left; x < map.Left(); ++x)
                std::memcpy(row + size_t(x) * bpp, row + size_t(map.Left()) * bpp, bpp);
            for (int32_t x = map.Right(); x < right; ++x)
                std::memcpy(row + size_t(x) * bpp, row + size_t(map.Right() - 1) * bpp, bpp);
        }
    }

    void CopyRow(const CopyMap& map, int32_t sy, uint8_t* row)
    {
        const int32_t x0 = map.FirstColumn();
        const size_t n = size_t(map.EndColumn() - x0);
        const size_t sx0 = size_t(x0 + map.ColumnOffset());
        if (n == 0)
            return;
        uint8_t* dst = row + size_t(x0) * BytesPerPixel();
        if (layout_->WithAlpha) {
            StoreRow32(frames_.Row(sy) + sx0, n, dst);
        } else if (const uint8_t* bgr = frames_.StoredBgrRow(sy)) {
            std::memcpy(dst, bgr + sx0 * 3, n * 3);
        } else {
            opaque_ &= StoreRow24(frames_.Row(sy) + sx0, n, dst);
        }
    }

    void StretchRow(const CopyMap& map, int32_t sy, uint8_t* row)
    {
        const uint32_t* src = frames_.Row(sy);
        uint8_t* dst = row + size_t(map.Left()) * BytesPerPixel();
        for (size_t x = 0; x < columns_.size(); ++x) {
            if (columns_[x] < 0)
                continue;
            if (layout_->WithAlpha)
                StoreRow32(src + columns_[x], 1, dst + x * 4);
            else
                opaque_ &= StoreRow24(src + columns_[x], 1, dst + x * 3);
        }
    }

    FrameSubset frames_;
    const int32_t count_;
    const int32_t extrude_;
    int32_t width_ = 0, height_ = 0;
    // Where each frame is drawn, and the frames by the top of their slots.
    std::vector<const PlannedFrame*> places_;
    std::vector<int32_t> byTop_;
    // Frames drawn away from their slots (of another size, uncropped): they
    // may reach into any band.
    std::vector<int32_t> strays_;
    // The band's frames: those of its slots, the next to come among byTop_,
    // and all it draws.
    std::vector<int32_t> inBand_, drawn_;
    size_t entered_ = 0;
    std::vector<uint32_t> band_;
    std::vector<int32_t> columns_;
    std::vector<int32_t> keep_;
    const Band* layout_ = nullptr;
    int32_t bandTop_ = 0;
    // Where the frames' palettes go while a PNG file's form is chosen.
    SheetColours* survey_ = nullptr;
    bool check_ = false, transparent_ = false;
    uint32_t opaque_ = 0xFF;
};

} // namespace

SheetWritten WriteSheet(ByteSink& out, const SheetPlan& plan, int32_t sheetIndex, FrameSource& frames,
                        const SheetHead& head, std::span<const uint8_t> tail, BmpAlphaHeader alphaHeader)
{
    SheetStreamer sheet(plan, sheetIndex, frames);
    const SheetWritten opaque{sheet.Width(), sheet.Height(), false, false};
    const SheetWritten withAlpha{sheet.Width(), sheet.Height(), true, false};
    // Opaque sheets are the rule: 24 bits first, 32 once a pixel is not opaque.
    // Only a pixel a later frame covers again can make that wrong; then the
    // 32-bit pass, which sees the finished rows, settles it.
    if (sheet.Write(out, false, true, head, tail, alphaHeader))
        return opaque;
    out.Restart();
    if (sheet.Write(out, true, true, head, tail, alphaHeader))
        return withAlpha;
    out.Restart();
    sheet.Write(out, false, false, head, tail, alphaHeader);
    return opaque;
}

SheetWritten WritePngSheet(ByteSink& out, const SheetPlan& plan, int32_t sheetIndex, FrameSource& frames)
{
    SheetStreamer sheet(plan, sheetIndex, frames);
    if (sheet.Width() == 0 || sheet.Height() == 0)
        throw Error("The crop rectangle leaves no pixels to export");
    const PngFormat format = sheet.ChoosePng();
    const bool indexed = format.Type == PngFormat::Indexed;
    const bool alpha = format.Type == PngFormat::Rgba || format.Type == PngFormat::GreyAlpha ||
                       format.TransparentKey >= 0 ||
                       std::ranges::any_of(format.Palette, [](uint32_t c) { return (c >> 24) != 0xFF; });
    if (sheet.WritePng(out, format))
        return {sheet.Width(), sheet.Height(), alpha, indexed};
    // Only frames that changed between the passes get here: their pixels as they are.
    out.Restart();
    sheet.WritePng(out, {PngFormat::Rgba, {}, 8, -1, format.Colour});
    return {sheet.Width(), sheet.Height(), true, false};
}

SheetWritten WriteSheet(ByteSink& out, const SheetShape& shape, FrameSource& frames, const SheetHead& head,
                        std::span<const uint8_t> tail, BmpAlphaHeader alphaHeader)
{
    return WriteSheet(out, PlanGrid(shape, frames), 0, frames, head, tail, alphaHeader);
}

SheetWritten WritePngSheet(ByteSink& out, const SheetShape& shape, FrameSource& frames)
{
    return WritePngSheet(out, PlanGrid(shape, frames), 0, frames);
}

bool IsPngName(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png";
}

SheetWritten WriteSheetFile(ByteSink& out, const std::string& path, const SheetPlan& plan, int32_t sheetIndex,
                            FrameSource& frames)
{
    return IsPngName(path) ? WritePngSheet(out, plan, sheetIndex, frames)
                           : WriteSheet(out, plan, sheetIndex, frames);
}

SheetWritten WriteSheetFile(ByteSink& out, const std::string& path, const SheetShape& shape, FrameSource& frames)
{
    return WriteSheetFile(out, path, PlanGrid(shape, frames), 0, frames);
}

} // namespace mozek
