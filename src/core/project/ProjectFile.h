#pragma once
// Reader and writer of the project file (.mzk): settings, layout, the uncropped
// sheet as a .bmp inside a one-component record, then the frame names.
#include "image/Bitmap.h"
#include "image/BmpCodec.h"
#include "platform/FileIO.h"
#include "sheet/SheetLayout.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mozek {

class FrameSource;

struct ProjectFileData : SheetSettings {
    bool HasSettings = true; // current layout (with the 6-byte header and settings block)
    int32_t NoOfRows = 1;
    int32_t ImageLeft = 0, ImageTop = 0; // "Left"/"Top" of the sheet record
    Bitmap Sheet;                        // the stored (uncropped) sheet
    std::vector<std::string> FrameNames; // 8-bit text, without line ends
};

// What DecodeProject throws for a file whose layout no project can have: a
// negative frame count, frames of no size, fewer than 1 frame to a row, more
// frames or pixels than the limits (MaxFrames, MaxPixels) allow.
inline constexpr std::string_view InvalidProjectMessage = "Project file is not valid";

// No project file we can read is larger: a sheet at the pixel limit and 1 GiB
// of names. Larger files are refused unread.
inline constexpr uint64_t MaxProjectFileBytes = MaxBmpFileBytes + (uint64_t(1) << 30);

// The bytes of a project file in the current layout. NoOfRows is written as given
// (the caller computes it). The record's Width and Height are the sheet's size; its
// picture is EncodeBmp(data.Sheet, BmpAlphaHeader::ColourMasks), or no bitmap bytes at all for an empty sheet.
std::vector<uint8_t> EncodeProject(const ProjectFileData& data);

// The same file in three parts: what comes before the picture's .bmp file (for
// a sheet of width x height whose .bmp has bmpBytes, 0 when empty), the .bmp,
// and what comes after it.
std::vector<uint8_t> EncodeProjectHead(const ProjectFileData& data, int32_t sheetWidth, int32_t sheetHeight,
                                       uint64_t bmpBytes);
std::vector<uint8_t> EncodeProjectTail(const ProjectFileData& data);

// Writes into out what EncodeProject writes when data.Sheet holds the uncropped
// sheet of frames, composed and written band by band (data.Sheet is not used).
void WriteProjectFile(ByteSink& out, const ProjectFileData& data, FrameSource& frames);

// Reads either layout. With the older layout HasSettings is false and the settings
// keep their defaults. Errors (mozek::Error):
//  - "Invalid stream format": no "TPF0" where the layout puts it (checked before
//    anything else), a picture class other than "TBitmap",
//    a property value of a type that cannot be skipped, a known property with a
//    value of the wrong type, or a contained component;
//  - "Stream read error": the bytes end before a field, string or block does;
//  - "Bitmap image is not valid": the picture is not a .bmp we can read;
//  - InvalidProjectMessage: see above. Fewer names than FrameCount is left to
//    the caller.
// Properties other than Left, Top, Width, Height, AutoSize and Picture.Data are
// skipped when their value is an integer, a boolean, a string or binary data.
// A record without a picture leaves Sheet empty. Only the first FrameCount lines
// of the names section are kept. Frames whose tiles lie beyond the stored sheet
// are white there; a file whose frames would have more such white pixels in all
// than the sheet has pixels is refused with InvalidProjectMessage.
ProjectFileData DecodeProject(std::span<const uint8_t> bytes);

// The same without the sheet's pixels: Sheet stays empty, and of its picture
// only the headers are read and checked.
ProjectFileData DecodeProjectLayout(std::span<const uint8_t> bytes);

// What a look at the first bytes of a file of fileSize bytes tells: the
// settings and layout (no names, no sheet), with the errors of DecodeProject
// up to the picture, whose block must end within the file ("Stream read error"
// when it does not) and whose .bmp headers must be in head. Enough for a list
// of files; the file may still turn out damaged past its picture's headers.
inline constexpr size_t ProjectHeadBytes = 64 * 1024;
ProjectFileData DecodeProjectHead(std::span<const uint8_t> head, uint64_t fileSize);

} // namespace mozek
