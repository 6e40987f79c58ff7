/*
 * Splits paths by plain text search, never touching the disk. Every function that takes a path
 * finds its cut from the last separator, the last dot or both, so seps must be the same for pieces
 * meant to fit together.
 */
#include "platform/Paths.h"

#include <algorithm>

namespace mozek {

namespace {
size_t LastSeparator(std::string_view path, std::string_view seps)
{
    return path.find_last_of(seps);
}
} // namespace

std::string ExtractFileExt(std::string_view path, std::string_view seps)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    const size_t sep = LastSeparator(path, seps);
    // A dot in a folder's name starts no extension: in "a.b/c" the separator at 3 follows the dot
    // at 1.
    if (sep != std::string_view::npos && sep > dot)
        return {};
    return std::string(path.substr(dot));
}

std::string ExtractFileDir(std::string_view path, std::string_view seps)
{
    const size_t sep = LastSeparator(path, seps);
    return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

std::string ExtractFileName(std::string_view path, std::string_view seps)
{
    const size_t sep = LastSeparator(path, seps);
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string FileTitle(std::string_view path, std::string_view seps)
{
    const std::string name = ExtractFileName(path, seps);
    const size_t extLen = ExtractFileExt(path, seps).size();
    // The subtraction cannot wrap, as an extension lies wholly after the last separator and so
    // inside name. ".bmp" leaves an empty title.
    return name.substr(0, name.size() - extLen);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext, std::string_view seps)
{
    const size_t extLen = ExtractFileExt(path, seps).size();
    return std::string(path.substr(0, path.size() - extLen)) + std::string(ext);
}

std::string FrameNameFromPath(std::string_view path, std::string_view seps)
{
    const std::string name = ExtractFileName(path, seps);
    // Whatever the extension, four characters go: "ab.jpeg" gives "ab.".
    return name.size() <= 4 ? std::string() : name.substr(0, name.size() - 4);
}

std::string OneLine(std::string name)
{
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return name;
}

} // namespace mozek
