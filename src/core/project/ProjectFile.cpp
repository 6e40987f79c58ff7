#include "project/ProjectFile.h"
#include "Error.h"
#include "image/BmpCodec.h"
#include "sheet/SheetLayout.h"
#include "sheet/SheetWriter.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace mozek {
namespace {

// 2.0 as a six-byte real: marks the layout that carries the settings block.
constexpr uint8_t Header[6] = {0x82, 0, 0, 0, 0, 0};
constexpr char Signature[4] = {'T', 'P', 'F', '0'};
constexpr std::string_view PictureClass = "TBitmap";
// Where the sheet record starts in each layout.
constexpr size_t CurrentLayoutSize = 52, OlderLayoutSize = 20;

// Value types of the component stream.
enum : uint8_t {
    VaNull = 0x00,
    VaInt8 = 0x02,
    VaInt16 = 0x03,
    VaInt32 = 0x04,
    VaString = 0x06,
    VaFalse = 0x08,
    VaTrue = 0x09,
    VaBinary = 0x0A,
};

[[noreturn]] void InvalidProject()
{
    throw Error(std::string(InvalidProjectMessage));
}

// Property names are looked up the way the component stream always has: ignoring case.
bool SameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Every read is checked against the bytes left, so nothing is sized from a count
// the file does not back with bytes.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : b_(bytes) {}

    size_t left() const { return b_.size() - pos_; }
    size_t position() const { return pos_; }

    std::span<const uint8_t> take(size_t n)
    {
        if (n > left())
            throw Error::ReadError();
        const auto s = b_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    std::span<const uint8_t> rest() { return take(left()); }

    uint8_t peek() const
    {
        if (!left())
            throw Error::ReadError();
        return b_[pos_];
    }
    uint8_t u8() { return take(1)[0]; }
    uint32_t u32()
    {
        const auto p = take(4);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int32_t i32() { return int32_t(u32()); }
    bool flag() { return u8() != 0; }

    std::string_view counted()
    {
        const auto s = take(u8());
        return {reinterpret_cast<const char*>(s.data()), s.size()};
    }

    // An integer value whose type byte has been read already.
    int32_t integer(uint8_t type)
    {
        switch (type) {
        case VaInt8:
            return int8_t(u8());
        case VaInt16: {
            const auto p = take(2);
            return int16_t(uint16_t(p[0] | p[1] << 8));
        }
        case VaInt32:
            return i32();
        default:
            throw Error::InvalidStream();
        }
    }

    void skipValue(uint8_t type)
    {
        switch (type) {
        case VaInt8:
        case VaInt16:
        case VaInt32:
            integer(type);
            break;
        case VaFalse:
        case VaTrue:
            break;
        case VaString:
            counted();
            break;
        case VaBinary:
            take(u32());
            break;
        default:
            // Other types (reals, sets, lists, collections...) have layouts a file of
            // ours never needs; refusing is safer than guessing their length.
            throw Error::InvalidStream();
        }
    }

private:
    std::span<const uint8_t> b_;
    size_t pos_ = 0;
};

// The data of "Picture.Data": counted class name, 4-byte size S, S bytes of .bmp.
// Bytes after the bitmap inside the block are ignored. Empty when the bitmap is.
std::span<const uint8_t> PictureBmp(std::span<const uint8_t> block)
{
    Reader r(block);
    if (r.counted() != PictureClass)
        throw Error::InvalidStream();
    const auto bmp = r.take(r.u32());
    if (!bmp.empty() && (bmp.size() < 2 || bmp[0] != 'B' || bmp[1] != 'M'))
        throw Error::InvalidBitmap();
    return bmp;
}

// The sheet's picture: its .bmp, or only its size when only the file's head was read.
struct SheetPicture {
    std::span<const uint8_t> Bmp;
    BmpSize Size;
};

// With only the head of a file of fileSize bytes in hand: the picture block
// must end within the file, and the .bmp's own headers must be in the head.
BmpSize PictureSizeFromHead(Reader& r, uint64_t fileSize)
{
    const uint32_t n = r.u32();
    if (r.position() + uint64_t(n) + 2 > fileSize)
        throw Error::ReadError();
    Reader block(r.take(std::min<size_t>(n, r.left())));
    if (block.counted() != PictureClass)
        throw Error::InvalidStream();
    const uint32_t bmpBytes = block.u32();
    if (uint64_t(bmpBytes) + 1 + PictureClass.size() + 4 > n)
        throw Error::ReadError();
    const std::span<const uint8_t> bmp = block.rest();
    if (bmpBytes == 0)
        return {};
    if (bmp.size() < 2 || bmp[0] != 'B' || bmp[1] != 'M')
        throw Error::InvalidBitmap();
    return BmpSizeFromHead(bmp, bmpBytes);
}

// The position into d; the sheet's picture, when the record has one. With
// headOf (the whole file's size), r holds only the file's head, and reading
// ends at the picture.
SheetPicture ReadRecord(Reader& r, ProjectFileData& d, std::optional<uint64_t> headOf)
{
    SheetPicture picture;
    std::span<const uint8_t>& bmp = picture.Bmp;
    if (std::memcmp(r.take(4).data(), Signature, 4) != 0)
        throw Error::InvalidStream();
    if (r.peek() >= 0xF0) {
        const uint8_t flags = r.u8();
        if (flags & 0x02) // child position: not used by a top-level record
            r.integer(r.u8());
    }
    r.counted(); // class name
    r.counted(); // component name

    while (r.peek() != VaNull) {
        const std::string_view name = r.counted();
        const uint8_t type = r.u8();
        if (SameName(name, "Left")) {
            d.ImageLeft = r.integer(type);
        } else if (SameName(name, "Top")) {
            d.ImageTop = r.integer(type);
        } else if (SameName(name, "Width") || SameName(name, "Height")) {
            r.integer(type); // AutoSize: the control takes the bitmap's size
        } else if (SameName(name, "AutoSize")) {
            if (type != VaFalse && type != VaTrue)
                throw Error::InvalidStream();
        } else if (SameName(name, "Picture.Data")) {
            if (type != VaBinary)
                throw Error::InvalidStream();
            if (headOf) {
                picture.Size = PictureSizeFromHead(r, *headOf);
                return picture;
            }
            bmp = PictureBmp(r.take(r.u32()));
            if (!bmp.empty())
                picture.Size = BmpSizeFromHead(bmp, bmp.size());
        } else {
            r.skipValue(type);
        }
    }
    r.u8();
    if (r.u8() != VaNull) // a contained component: the sheet control has none
        throw Error::InvalidStream();
    return picture;
}

// Refused before the sheet is decoded, so no count of the file sizes anything:
// the frames, and the sheet they make, must stay within the pixel limit. Frames
// past the stored sheet's tiles are cut from outside it, as slicing allows.
void CheckLayout(const ProjectFileData& d)
{
    if (d.NoInRow < 1 || d.FrameCount < 0)
        InvalidProject();
    if (d.FrameCount == 0)
        return;
    if (d.FrameWidth < 1 || d.FrameHeight < 1 || !FramesFit(d.FrameCount, d.FrameWidth, d.FrameHeight))
        InvalidProject();
    try {
        CheckSheetSize(ComputeSheetSize(d.FrameCount, d.NoInRow, d.FrameWidth, d.FrameHeight));
    } catch (const Error&) {
        InvalidProject();
    }
}

// Frames cut from outside the stored sheet are white there: a file may not make
// more white pixels that way than its sheet holds, so that a few bytes cannot
// ask for gigabytes of frames.
void CheckFramesBeyondSheet(const ProjectFileData& d, const BmpSize& sheet)
{
    const int64_t sheetPixels = int64_t(sheet.Width) * sheet.Height;
    int64_t outside = 0;
    for (int32_t i = 0; i < d.FrameCount; ++i) {
        const int64_t x = int64_t(CellColumn(i, d.NoInRow)) * d.FrameWidth;
        const int64_t y = int64_t(CellRow(i, d.NoInRow)) * d.FrameHeight;
        const int64_t w = std::clamp<int64_t>(sheet.Width - x, 0, d.FrameWidth);
        const int64_t h = std::clamp<int64_t>(sheet.Height - y, 0, d.FrameHeight);
        outside += int64_t(d.FrameWidth) * d.FrameHeight - w * h;
        if (outside > sheetPixels)
            InvalidProject();
    }
}

// Lines end at CR LF, lone CR or lone LF; a NUL ends the text. Lines past the
// FrameCount-th belong to no frame and are not kept, which also bounds what a
// file of nothing but line ends can make us allocate.
void ReadNames(std::span<const uint8_t> text, size_t wanted, std::vector<std::string>& names)
{
    const char* p = reinterpret_cast<const char*>(text.data());
    const char* end = p + text.size();
    if (const void* nul = std::memchr(p, 0, text.size()))
        end = static_cast<const char*>(nul);
    while (p < end && names.size() < wanted) {
        const char* e = std::find_if(p, end, [](char c) { return c == '\r' || c == '\n'; });
        names.emplace_back(p, e);
        if (e == end)
            break;
        p = e + 1;
        if (*e == '\r' && p < end && *p == '\n')
            ++p;
    }
}

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

    void u8(uint8_t v) { out_.push_back(v); }
    void i32(int32_t v)
    {
        const uint32_t u = uint32_t(v);
        const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
        bytes(b);
    }
    void flag(bool v) { u8(v ? 1 : 0); }
    void bytes(std::span<const uint8_t> s) { out_.insert(out_.end(), s.begin(), s.end()); }
    void text(std::string_view s) { bytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()}); }
    void counted(std::string_view s)
    {
        u8(uint8_t(s.size()));
        text(s);
    }
    // Smallest of the three integer forms that holds v.
    void integer(int32_t v)
    {
        if (v >= INT8_MIN && v <= INT8_MAX) {
            u8(VaInt8);
            u8(uint8_t(v));
        } else if (v >= INT16_MIN && v <= INT16_MAX) {
            u8(VaInt16);
            u8(uint8_t(v));
            u8(uint8_t(uint32_t(v) >> 8));
        } else {
            u8(VaInt32);
            i32(v);
        }
    }
    void property(std::string_view name, int32_t v)
    {
        counted(name);
        integer(v);
    }

private:
    std::vector<uint8_t>& out_;
};

} // namespace

std::vector<uint8_t> EncodeProjectHead(const ProjectFileData& d, int32_t sheetWidth, int32_t sheetHeight,
                                       uint64_t bmpBytes)
{
    std::vector<uint8_t> out(std::begin(Header), std::end(Header));
    Writer w(out);
    w.i32(d.BorderWidth);
    w.flag(d.UseBorder);
    w.i32(d.CropX);
    w.i32(d.CropY);
    w.i32(d.CropWidth);
    w.i32(d.CropHeight);
    w.i32(d.Interval);
    w.flag(d.Loop);
    w.i32(d.FrameCount);
    w.i32(d.FrameWidth);
    w.i32(d.FrameHeight);
    w.i32(d.NoInRow);
    w.i32(d.NoOfRows);

    w.text({Signature, 4});
    w.counted("TImage");
    w.counted("Image");
    w.property("Left", d.ImageLeft);
    w.property("Top", d.ImageTop);
    w.property("Width", sheetWidth);
    w.property("Height", sheetHeight);
    w.counted("AutoSize");
    w.u8(VaTrue);
    w.counted("Picture.Data");
    w.u8(VaBinary);
    // The bitmap is at most MaxPixels * 4 bytes plus headers, so both sizes fit.
    w.i32(int32_t(1 + PictureClass.size() + 4 + bmpBytes));
    w.counted(PictureClass);
    w.i32(int32_t(bmpBytes));
    return out;
}

std::vector<uint8_t> EncodeProjectTail(const ProjectFileData& d)
{
    size_t namesSize = 0;
    for (const std::string& n : d.FrameNames)
        namesSize += n.size() + 2;
    std::vector<uint8_t> out;
    out.reserve(2 + namesSize);
    Writer w(out);
    w.u8(VaNull); // end of properties
    w.u8(VaNull); // end of contained components
    for (const std::string& n : d.FrameNames) {
        w.text(n);
        w.u8('\r');
        w.u8('\n');
    }
    return out;
}

std::vector<uint8_t> EncodeProject(const ProjectFileData& d)
{
    // An empty sheet is stored as a bitmap of size 0, which reads back empty;
    // a .bmp of 0 x 0 pixels would not read back at all.
    const std::vector<uint8_t> bmp = d.Sheet.empty() ? std::vector<uint8_t>() : EncodeBmp(d.Sheet, BmpAlphaHeader::ColourMasks);
    std::vector<uint8_t> out = EncodeProjectHead(d, d.Sheet.width(), d.Sheet.height(), bmp.size());
    const std::vector<uint8_t> tail = EncodeProjectTail(d);
    out.insert(out.end(), bmp.begin(), bmp.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

void WriteProjectFile(ByteSink& out, const ProjectFileData& d, FrameSource& frames)
{
    SheetShape shape;
    shape.Mode = UnCropped;
    shape.NoInRow = d.NoInRow;
    shape.FrameWidth = d.FrameWidth;
    shape.FrameHeight = d.FrameHeight;
    const auto head = [&](int32_t width, int32_t height, uint64_t bmpBytes) {
        return EncodeProjectHead(d, width, height, bmpBytes);
    };
    WriteSheet(out, shape, frames, head, EncodeProjectTail(d), BmpAlphaHeader::ColourMasks);
}

namespace {

ProjectFileData Decode(std::span<const uint8_t> bytes, bool pixels, std::optional<uint64_t> headOf = std::nullopt)
{
    ProjectFileData d;
    Reader r(bytes);
    d.HasSettings = bytes.size() >= sizeof Header && std::memcmp(bytes.data(), Header, sizeof Header) == 0;
    // The record's signature comes first, so that a file of some other kind is
    // called one, whatever its first bytes say as counts.
    const size_t signatureAt = d.HasSettings ? CurrentLayoutSize : OlderLayoutSize;
    if (bytes.size() >= signatureAt + sizeof Signature &&
        std::memcmp(bytes.data() + signatureAt, Signature, sizeof Signature) != 0)
        throw Error::InvalidStream();
    if (d.HasSettings) {
        r.take(sizeof Header);
        d.BorderWidth = r.i32();
        d.UseBorder = r.flag();
        d.CropX = r.i32();
        d.CropY = r.i32();
        d.CropWidth = r.i32();
        d.CropHeight = r.i32();
        d.Interval = r.i32();
        d.Loop = r.flag();
    }
    d.FrameCount = r.i32();
    d.FrameWidth = r.i32();
    d.FrameHeight = r.i32();
    d.NoInRow = r.i32();
    d.NoOfRows = r.i32();
    CheckLayout(d);

    const SheetPicture picture = ReadRecord(r, d, headOf);
    CheckFramesBeyondSheet(d, picture.Size);
    if (headOf)
        return d;
    if (pixels && !picture.Bmp.empty())
        d.Sheet = DecodeBmp(picture.Bmp);

    ReadNames(r.rest(), size_t(d.FrameCount), d.FrameNames);
    return d;
}

} // namespace

ProjectFileData DecodeProject(std::span<const uint8_t> bytes)
{
    return Decode(bytes, true);
}

ProjectFileData DecodeProjectLayout(std::span<const uint8_t> bytes)
{
    return Decode(bytes, false);
}

ProjectFileData DecodeProjectHead(std::span<const uint8_t> head, uint64_t fileSize)
{
    return Decode(head, false, fileSize);
}

} // namespace mozek
