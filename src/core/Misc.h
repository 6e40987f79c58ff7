#pragma once
// Path rules and the small naming helpers shared by the program and the command.
#include "Bitmap.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace mozek {

// Characters that end a directory part. "/" everywhere; where the system also
// uses "\" and ":" (Windows), those count as well.
#ifdef _WIN32
inline constexpr std::string_view NativeSeparators = "\\:/";
#else
inline constexpr std::string_view NativeSeparators = "/";
#endif

// Text from the last dot to the end, dot included, when no separator follows
// that dot; otherwise empty.
std::string ExtractFileExt(std::string_view path, std::string_view seps = NativeSeparators);
// Text up to and including the last separator.
std::string ExtractFileDir(std::string_view path, std::string_view seps = NativeSeparators);
// Text after the last separator (the whole path if there is none).
std::string ExtractFileName(std::string_view path, std::string_view seps = NativeSeparators);
// The file name less its extension.
std::string FileTitle(std::string_view path, std::string_view seps = NativeSeparators);
// The path less its extension, followed by ext.
std::string ChangeFileExt(std::string_view path, std::string_view ext, std::string_view seps = NativeSeparators);
// A frame read from a file is named after the file name less its last four
// characters, taken to be ".bmp".
std::string FrameNameFromPath(std::string_view path, std::string_view seps = NativeSeparators);

// A name as one line: each CR and LF becomes a space. Frame names are stored
// one per line, and a file name on Linux may hold line breaks.
std::string OneLine(std::string name);

// base to the power exponent in wrapping 32-bit arithmetic; 1 for exponent <= 0.
int32_t IntPow(int32_t base, int32_t exponent);
// Exactly `digits` decimal digits: the last digits of number, zero-padded.
std::string PadNumber(int32_t number, int32_t digits);

// A whole number as the program reads edit fields and settings: optional blanks
// and sign, decimal, or hexadecimal after "$" or "0x". Fails outside 32 bits.
bool TryStrToInt(std::string_view text, int32_t& value);
// The same, throwing "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// A rectangle that the crop outline dialog edits. (0, 0, 1, 1) stands for "no
// outline", so a 1 x 1 crop at the corner opens without one.
class TXRect : public Rect {
public:
    TXRect() = default;
    explicit TXRect(const Rect& r) : Rect(r) {}

    void SetRect(const Rect& r) { static_cast<Rect&>(*this) = r; }
    bool IsCleared() const { return *this == Rect{0, 0, 1, 1}; }
};

} // namespace mozek
