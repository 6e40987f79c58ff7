#pragma once
// Path rules and the naming helpers shared by the program and the command.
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

} // namespace mozek
