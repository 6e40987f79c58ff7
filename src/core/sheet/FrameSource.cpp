/*
 * Supplies frames as rows of 32-bit pixels from bitmaps in memory, image files, the cells of one
 * sheet picture, or a renumbered subset of another source. A caller loads a frame by index and
 * then reads rows and palette, which belong to the frame loaded last. The file source reads
 * headers when constructed and pixels on Load, reusing decoded PNG pictures as the list last given
 * to Keep allows.
 */
#include "sheet/FrameSource.h"
#include "Error.h"
#include "sheet/SheetLayout.h"

#include <algorithm>
#include <array>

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
        // A file that fails does not stop the others: its error is stored, and Size throws it when
        // that frame is asked for.
        try {
            InputFile file(f.path, MaxBmpFileBytes, TooLarge());
            f.id = file.Id();
            f.size = ImageSizeFromHead(std::span(head).first(file.ReadHead(head)), file.Size());
            // Once the room is used up, the file closes at the end of this block, and Load opens
            // it again by its path.
            if (room > 0) {
                f.open.emplace(std::move(file));
                --room;
            }
        } catch (const Error&) {
            f.error = std::current_exception();
            // The failure may have come after the id was read, as with a bad header; that id is
            // then left as it is.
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
    // The search relies on keep_ being sorted. The size comes from the headers, because the choice
    // is made before the picture is decoded.
    const bool keep = std::ranges::binary_search(keep_, index) &&
                      KeptPixels() + int64_t(fileSize.Width) * fileSize.Height <= MaxPixels;
    if (const auto kept = kept_.find(index); kept != kept_.end()) {
        png_ = &kept->second;
        return;
    }
    if (index == lastIndex_) {
        if (keep) {
            png_ = &kept_.emplace(index, std::move(last_)).first->second;
            // last_ has just been moved from, so no index may lead to it any more.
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
    // Callers lay out cells by the header size, so a picture of another size cannot be used. It is
    // dropped from both places it may be in; otherwise the next Load would return it without
    // reaching this check.
    if (size.Width != f.size.Width || size.Height != f.size.Height) {
        kept_.erase(index);
        lastIndex_ = -1;
        throw Error(f.path + " changed while it was read");
    }
}

int64_t ImageFileFrames::KeptPixels() const
{
    // Summed afresh each time, so there is no running total to keep in step as pictures are added
    // and released.
    int64_t pixels = 0;
    for (const auto& [index, picture] : kept_)
        pixels += int64_t(picture.width()) * picture.height();
    return pixels;
}

void ImageFileFrames::Keep(std::span<const int32_t> indexes)
{
    keep_.assign(indexes.begin(), indexes.end());
    // This may release the picture loaded now, so Load has to come before rows are read again.
    std::erase_if(kept_, [&](const auto& k) { return !std::ranges::binary_search(keep_, k.first); });
}

std::span<const uint32_t> ImageFileFrames::Palette() const
{
    return png_ ? png_->IndexedPalette() : reader_.Palette();
}

SheetCellFrames::SheetCellFrames(Bitmap sheet, int32_t count, int32_t perRow, int32_t width, int32_t height)
    : sheet_(std::move(sheet)), count_(count), perRow_(perRow), width_(width), height_(height)
{
    // A palette of 256 colours is lent to cells of 16 x 16 (256 pixels), but not to cells of 15 x
    // 16 (240).
    if (sheet_.SourceBitsPerPixel <= 8 && int64_t(sheet_.SourcePalette.size()) <= int64_t(width) * height)
        palette_ = sheet_.IndexedPalette();
}

void SheetCellFrames::Load(int32_t index)
{
    left_ = int64_t(CellColumn(index, perRow_)) * width_;
    top_ = int64_t(CellRow(index, perRow_)) * height_;
    inside_ = left_ + width_ <= sheet_.width() && top_ + height_ <= sheet_.height();
}

const uint32_t* SheetCellFrames::Row(int32_t y)
{
    // A cell wholly on the sheet is read in place; only one that reaches past an edge is put
    // together in row_.
    if (inside_)
        return sheet_.scanLine(int32_t(top_ + y)) + left_;
    row_.assign(size_t(width_), White);
    // These tests keep scanLine within the sheet and the length copied above 0. With a sheet 25
    // wide and a cell 10 wide at left_ 20, 5 pixels are copied and 5 stay white.
    if (top_ + y < sheet_.height() && left_ < sheet_.width()) {
        const uint32_t* from = sheet_.scanLine(int32_t(top_ + y)) + left_;
        std::copy(from, from + std::min<int64_t>(width_, sheet_.width() - left_), row_.begin());
    }
    return row_.data();
}

void FrameSubset::Keep(std::span<const int32_t> indexes)
{
    // The indexes given count within the subset, so they are turned into the source's own before
    // being passed on.
    kept_.clear();
    for (const int32_t i : indexes)
        kept_.push_back(indexes_[size_t(i)]);
    // The source wants them sorted; a subset need not keep its source's order.
    std::ranges::sort(kept_);
    all_.Keep(kept_);
}

} // namespace mozek
