#include "sheet/SheetWriter.h"
#include "Error.h"
#include "image/PngSheetFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace mozek {

BmpSize BitmapFrames::Size(int32_t index) const
{
    const Bitmap& b = *frames_[size_t(index)];
    return {b.width(), b.height()};
}

std::span<const uint32_t> BitmapFrames::Palette() const
{
    return loaded_->IndexedPalette();
}

namespace {

// What a frame file larger than any picture we read gives.
const Error& TooLarge()
{
    static const Error tooLarge = Error::InvalidBitmap();
    return tooLarge;
}

} // namespace

ImageFileFrames::ImageFileFrames(std::vector<std::string> paths)
{
    files_.resize(paths.size());
    size_t room = OpenFileRoom();
    std::array<uint8_t, BmpHeadBytes> head;
    for (size_t i = 0; i < paths.size(); ++i) {
        File& f = files_[i];
        f.path = std::move(paths[i]);
        try {
            InputFile file(f.path, MaxBmpFileBytes, TooLarge());
            f.id = file.Id();
            f.size = ImageSizeFromHead(std::span(head).first(file.ReadHead(head)), file.Size());
            if (room > 0) {
                f.open.emplace(std::move(file));
                --room;
            }
        } catch (const Error&) {
            f.error = std::current_exception();
            if (!f.id)
                f.id = IdOf(f.path);
        }
    }
}

BmpSize ImageFileFrames::Size(int32_t index) const
{
    const File& f = files_[size_t(index)];
    if (f.error)
        std::rethrow_exception(f.error);
    return f.size;
}

void ImageFileFrames::Load(int32_t index)
{
    // What is kept stays within one picture at the pixel limit; beyond that a
    // frame is decoded again for each band, as it would be without keeping.
    const BmpSize fileSize = files_[size_t(index)].size;
    const bool keep = std::ranges::binary_search(keep_, index) &&
                      KeptPixels() + int64_t(fileSize.Width) * fileSize.Height <= MaxPixels;
    if (const auto kept = kept_.find(index); kept != kept_.end()) {
        png_ = &kept->second;
        return;
    }
    if (index == lastIndex_) {
        if (keep) {
            png_ = &kept_.emplace(index, std::move(last_)).first->second;
            lastIndex_ = -1;
        } else {
            png_ = &last_;
        }
        return;
    }
    File& f = files_[size_t(index)];
    if (f.open)
        f.open->ReadAll(bytes_);
    else
        InputFile(f.path, MaxBmpFileBytes, TooLarge()).ReadAll(bytes_);
    png_ = nullptr;
    BmpSize size;
    if (IsPng(bytes_)) {
        // The last picture goes before the next is decoded: one at a time.
        lastIndex_ = -1;
        last_ = Bitmap();
        Bitmap decoded = DecodePng(bytes_);
        ++decoded_;
        size = {decoded.width(), decoded.height()};
        if (keep) {
            png_ = &kept_.emplace(index, std::move(decoded)).first->second;
        } else {
            last_ = std::move(decoded);
            lastIndex_ = index;
            png_ = &last_;
        }
    } else {
        reader_.Open(bytes_);
        size = {reader_.Width(), reader_.Height()};
    }
    if (size.Width != f.size.Width || size.Height != f.size.Height) {
        kept_.erase(index);
        lastIndex_ = -1;
        throw Error(f.path + " changed while it was read");
    }
}

int64_t ImageFileFrames::KeptPixels() const
{
    int64_t pixels = 0;
    for (const auto& [index, picture] : kept_)
        pixels += int64_t(picture.width()) * picture.height();
    return pixels;
}

void ImageFileFrames::Keep(std::span<const int32_t> indexes)
{
    keep_.assign(indexes.begin(), indexes.end());
    std::erase_if(kept_, [&](const auto& k) { return !std::ranges::binary_search(keep_, k.first); });
}

std::span<const uint32_t> ImageFileFrames::Palette() const
{
    return png_ ? png_->IndexedPalette() : reader_.Palette();
}

namespace {

// A band of rows is at most this large, unless one row of cells is larger.
constexpr size_t BandBytes = size_t(1) << 20;

class SheetStreamer {
public:
    SheetStreamer(const SheetShape& shape, FrameSource& frames)
        : shape_(shape), frames_(frames), count_(frames.Count()), size_(SheetSizeFor(shape, count_))
    {
        CheckSheetSize(size_);
        width_ = int32_t(size_.Width);
        height_ = int32_t(size_.Height);
        spaced_ = shape_.Spacing != SheetSpacing{};
        for (int32_t i = 0; i < count_; ++i) {
            const BmpSize s = frames_.Size(i);
            if (PlaceFrame(shape_, i, s.Width, s.Height).Cell != GridCell(shape_, i))
                strays_.push_back(i);
        }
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

    // The rows of cells that the sheet's rows [y0, y1) reach, each with its extrusion.
    std::pair<int64_t, int64_t> CellRows(int64_t y0, int64_t y1) const
    {
        const int64_t first = shape_.Spacing.Margin, span = shape_.CellSpan(shape_.CellHeight());
        const int64_t pitch = shape_.CellPitchY();
        if (count_ == 0 || span <= 0 || y1 <= first)
            return {0, 0};
        const int64_t rows = RowsFor(count_, shape_.NoInRow);
        // Rows whose cells end below y0 and start above y1.
        const int64_t above = y0 - first - span;
        const int64_t from = above < 0 ? 0 : above / pitch + 1;
        return {from, std::min((y1 - first - 1) / pitch + 1, rows)};
    }

    // Where the band from y0 of at most fits rows ends: before a row of cells
    // it would cut, so that each frame is read once, unless the band starts in
    // that row (a row of cells larger than a band is written in parts).
    int64_t BandEnd(int64_t y0, int64_t fits) const
    {
        const int64_t y1 = std::min<int64_t>(y0 + fits, height_);
        const auto [from, to] = CellRows(y1, y1 + 1);
        if (y1 == height_ || from >= to)
            return y1;
        const int64_t top = shape_.Spacing.Margin + from * shape_.CellPitchY();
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
        if (count_ == 0) {
            Clear(Rect{0, 0, width_, height_}, y0, y1);
            return true;
        }
        const int32_t perRow = std::max(shape_.NoInRow, 1);
        const auto [firstRow, endRow] = CellRows(y0, y1);
        const int32_t first = int32_t(std::min<int64_t>(firstRow * perRow, count_));
        const int32_t end = int32_t(std::clamp<int64_t>(endRow * perRow, first, GridCellCount(shape_, count_)));
        // What no frame will cover is white, as a cleared sheet is. Cells apart
        // leave room between them that is cleared too.
        if (spaced_)
            Clear(Rect{0, y0, width_, y1}, y0, y1);
        for (int32_t c = first; c < end && !spaced_; ++c) {
            const bool covered = c < count_ && CoversGridCell(shape_, size_, c, frames_.Size(c).Width,
                                                              frames_.Size(c).Height);
            if (!covered)
                Clear(GridCell(shape_, c), y0, y1);
        }
        // What is drawn in this band and in another is kept by the source
        // until the band where it ends has been drawn.
        keep_.clear();
        const auto keepIfLonger = [&](int32_t i) {
            const auto [top, bottom] = DrawnRows(i);
            if (top < y1 && bottom > y0 && (top < y0 || bottom > y1))
                keep_.push_back(i);
        };
        for (int32_t i = first; i < std::min(end, count_); ++i)
            keepIfLonger(i);
        for (const int32_t i : strays_)
            if (i < first || i >= end)
                keepIfLonger(i);
        std::ranges::sort(keep_);
        frames_.Keep(keep_);
        // Frames in their order, as the sheet draws them. Those of this band's
        // rows of cells are all read, even one that lands elsewhere, so that a
        // damaged file is found as reading every frame finds it.
        const int32_t drawnEnd = std::min(end, count_);
        size_t stray = 0;
        auto straysBefore = [&](int32_t limit) {
            for (; stray < strays_.size() && strays_[stray] < limit; ++stray)
                if (strays_[stray] < first || strays_[stray] >= drawnEnd)
                    Draw(strays_[stray], y0, y1, false);
        };
        for (int32_t i = first; i < drawnEnd; ++i) {
            straysBefore(i);
            Draw(i, y0, y1, true);
        }
        straysBefore(count_);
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
        const BmpSize s = frames_.Size(index);
        const FramePlacement p = PlaceFrame(shape_, index, s.Width, s.Height);
        const CopyMap map(p.Cell, width_, height_, p.Source, s.Width, s.Height);
        if (map.Empty())
            return {0, 0};
        const int32_t e = shape_.Spacing.Extrude;
        return {int32_t(std::max<int64_t>(int64_t(map.Top()) - e, 0)),
                int32_t(std::min<int64_t>(int64_t(map.Bottom()) + e, height_))};
    }

    void Draw(int32_t index, int32_t y0, int32_t y1, bool always)
    {
        const BmpSize s = frames_.Size(index);
        const FramePlacement p = PlaceFrame(shape_, index, s.Width, s.Height);
        const CopyMap map(p.Cell, width_, height_, p.Source, s.Width, s.Height);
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
        const int32_t e = shape_.Spacing.Extrude;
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

    const SheetShape& shape_;
    FrameSource& frames_;
    const int32_t count_;
    const SheetSize size_;
    int32_t width_ = 0, height_ = 0;
    // Frames drawn away from their grid cells (of another size, uncropped):
    // they may reach into any band.
    std::vector<int32_t> strays_;
    // Cells enlarged or apart: the room between them is cleared with each band.
    bool spaced_ = false;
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

SheetWritten WriteSheet(ByteSink& out, const SheetShape& shape, FrameSource& frames, const SheetHead& head,
                        std::span<const uint8_t> tail, BmpAlphaHeader alphaHeader)
{
    SheetStreamer sheet(shape, frames);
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

SheetWritten WritePngSheet(ByteSink& out, const SheetShape& shape, FrameSource& frames)
{
    SheetStreamer sheet(shape, frames);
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

bool IsPngName(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png";
}

SheetWritten WriteSheetFile(ByteSink& out, const std::string& path, const SheetShape& shape, FrameSource& frames)
{
    return IsPngName(path) ? WritePngSheet(out, shape, frames) : WriteSheet(out, shape, frames);
}

} // namespace mozek
