#pragma once
// Where a sheet's frames come from: in memory, or files read as the sheet is
// written. Sizes are known before any pixel is read.
#include "image/Bitmap.h"
#include "image/BmpCodec.h"
#include "image/PngCodec.h"
#include "platform/FileIO.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mozek {

// The frames of a sheet in sheet order. Their sizes are known before any
// pixels are read; Load makes one frame's rows available.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int32_t Count() const = 0;
    virtual BmpSize Size(int32_t index) const = 0;
    virtual void Load(int32_t index) = 0;
    // Row y (0 = top) of the frame loaded, valid until the next call.
    virtual const uint32_t* Row(int32_t y) = 0;
    // The row as 24-bit .bmp rows store it, when the frame has it so; else nullptr.
    virtual const uint8_t* StoredBgrRow(int32_t y)
    {
        (void)y;
        return nullptr;
    }
    // The colours of the frame loaded when it is an indexed picture (8 bits or
    // fewer a pixel); otherwise empty.
    virtual std::span<const uint32_t> Palette() const = 0;
    // The colour chunks of the frame loaded when it is a PNG picture that has
    // some; otherwise null.
    virtual const std::vector<ColourChunk>* ColourChunks() const { return nullptr; }
    // The frames that will be loaded again after the band of rows being
    // written, sorted: a source that decodes its frames may keep those it
    // decodes and release any others.
    virtual void Keep(std::span<const int32_t> indexes) { (void)indexes; }
};

// Frames in memory.
class BitmapFrames : public FrameSource {
public:
    explicit BitmapFrames(std::vector<const Bitmap*> frames) : frames_(std::move(frames)) {}
    int32_t Count() const override { return int32_t(frames_.size()); }
    BmpSize Size(int32_t index) const override;
    void Load(int32_t index) override { loaded_ = frames_[size_t(index)]; }
    const uint32_t* Row(int32_t y) override { return loaded_->scanLine(y); }
    std::span<const uint32_t> Palette() const override;
    const std::vector<ColourChunk>* ColourChunks() const override { return loaded_->ColourChunks.get(); }

private:
    std::vector<const Bitmap*> frames_;
    const Bitmap* loaded_ = nullptr;
};

// Frames in .bmp or PNG files. Each file is opened and its headers read at once, in
// order, and its pixels read when its cell is drawn, into one buffer kept for
// them all. Files stay open in between as far as the process may hold them
// (more are opened again), so that a file is looked up once. A PNG file is
// decoded whole; the pictures the writer will need again (those of a row of
// cells taller than one band) are kept until it is done with them, up to
// MaxPixels in all, and the last one decoded too, so that each is decoded once
// a pass.
class ImageFileFrames : public FrameSource {
public:
    explicit ImageFileFrames(std::vector<std::string> paths);
    const std::string& Path(int32_t index) const { return files_[size_t(index)].path; }
    // The id of the file, when it could be opened.
    std::optional<FileId> Id(int32_t index) const { return files_[size_t(index)].id; }
    int32_t Count() const override { return int32_t(files_.size()); }
    // The size its headers give; throws what opening it or reading them met
    // (errors as ReadBmpFile).
    BmpSize Size(int32_t index) const override;
    // Errors as ReadBmpFile; a picture no longer of the size its headers gave
    // (the file changed since) fails too.
    void Load(int32_t index) override;
    const uint32_t* Row(int32_t y) override { return png_ ? png_->scanLine(y) : reader_.Row(y); }
    const uint8_t* StoredBgrRow(int32_t y) override { return png_ ? nullptr : reader_.StoredBgrRow(y); }
    std::span<const uint32_t> Palette() const override;
    const std::vector<ColourChunk>* ColourChunks() const override
    {
        return png_ ? png_->ColourChunks.get() : nullptr;
    }
    void Keep(std::span<const int32_t> indexes) override;
    // How many PNG pictures have been decoded.
    int64_t Decoded() const { return decoded_; }

private:
    struct File {
        std::string path;
        std::optional<InputFile> open;
        std::optional<FileId> id;
        BmpSize size;
        std::exception_ptr error;
    };
    int64_t KeptPixels() const;
    std::vector<File> files_;
    std::vector<uint8_t> bytes_;
    BmpRowReader reader_;
    // The frame loaded, when it is a PNG file: one of kept_, or last_.
    const Bitmap* png_ = nullptr;
    std::vector<int32_t> keep_;
    std::map<int32_t, Bitmap> kept_;
    // The PNG picture decoded last, when it is not kept.
    int32_t lastIndex_ = -1;
    Bitmap last_;
    int64_t decoded_ = 0;
};

// Frames of one size lying in the cells of a grid on a sheet, count of them,
// perRow to a row from the sheet's top left corner: each is read in place. A
// cell reaching past the sheet's edges is white there. An indexed sheet lends
// its palette to each frame, where the palette is no larger than the frame.
class SheetCellFrames : public FrameSource {
public:
    SheetCellFrames(Bitmap sheet, int32_t count, int32_t perRow, int32_t width, int32_t height);
    int32_t Count() const override { return count_; }
    BmpSize Size(int32_t) const override { return {width_, height_}; }
    void Load(int32_t index) override;
    const uint32_t* Row(int32_t y) override;
    std::span<const uint32_t> Palette() const override { return palette_; }

private:
    const Bitmap sheet_;
    int32_t count_, perRow_, width_, height_;
    int64_t left_ = 0, top_ = 0;
    bool inside_ = true;
    std::vector<uint32_t> row_;
    std::span<const uint32_t> palette_;
};

// The frames indexes of another source, as frames 0, 1, ... in that order.
class FrameSubset : public FrameSource {
public:
    FrameSubset(FrameSource& all, std::span<const int32_t> indexes) : all_(all), indexes_(indexes) {}
    int32_t Count() const override { return int32_t(indexes_.size()); }
    BmpSize Size(int32_t index) const override { return all_.Size(indexes_[size_t(index)]); }
    void Load(int32_t index) override { all_.Load(indexes_[size_t(index)]); }
    const uint32_t* Row(int32_t y) override { return all_.Row(y); }
    const uint8_t* StoredBgrRow(int32_t y) override { return all_.StoredBgrRow(y); }
    std::span<const uint32_t> Palette() const override { return all_.Palette(); }
    const std::vector<ColourChunk>* ColourChunks() const override { return all_.ColourChunks(); }
    void Keep(std::span<const int32_t> indexes) override;

private:
    FrameSource& all_;
    std::span<const int32_t> indexes_;
    std::vector<int32_t> kept_;
};

} // namespace mozek
