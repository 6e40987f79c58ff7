/*
 * Takes paths apart as plain text, without touching the file system, and converts between integers
 * and text. The path helpers look for the last separator and, where the extension matters, the
 * last dot; callers can pass their own separator set. Integer reading reports failure through its
 * result, and StrToInt turns that into an exception.
 */
#include "Misc.h"
#include "Error.h"

#include <algorithm>
#include <cctype>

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
    // The dot belongs to a folder, as in "a.d/file", so the name has no extension.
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
    // Cannot underflow: an extension never reaches back past the last separator, so it is at most
    // the whole name, as for ".png", whose title is empty.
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
    // The four characters go whatever they are: "a.bmp" gives "a", but "x.jpeg" gives "x.".
    return name.size() <= 4 ? std::string() : name.substr(0, name.size() - 4);
}

std::string OneLine(std::string name)
{
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return name;
}

int32_t IntPow(int32_t base, int32_t exponent)
{
    // Unsigned, because signed overflow is undefined while this wraps; 10 to the 32nd comes out as
    // 0.
    uint32_t result = 1;
    for (int32_t i = 0; i < exponent; ++i)
        result *= uint32_t(base);
    return int32_t(result);
}

std::string PadNumber(int32_t number, int32_t digits)
{
    std::string s;
    for (int32_t k = digits; k >= 1; --k) {
        // Each pass cuts out one digit, highest first: for 1234 and two digits, 1234 % 100 / 10 is
        // 3, then 1234 % 10 / 1 is 4.
        const int64_t hi = IntPow(10, k), lo = IntPow(10, k - 1);
        // A wrapped power of ten can be 0 for large k; such a digit position is empty.
        const int64_t digit = (hi != 0 && lo != 0) ? (number % hi) / lo : 0;
        s += std::to_string(digit);
    }
    return s;
}

bool TryStrToInt(std::string_view text, int32_t& value)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it fails, as does empty text; value is left untouched
    // on every failure.
    if (i >= text.size())
        return false;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int d;
        if (std::isdigit(c))
            d = c - '0';
        else if (base == 16 && std::isxdigit(c))
            d = std::tolower(c) - 'a' + 10;
        else
            return false;
        v = v * uint64_t(base) + uint64_t(d);
        // Checked after each digit, so v stays below 2^32 and the next multiplication cannot
        // overflow 64 bits, however long the text.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (base == 10) {
        // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
        if (v > (negative ? 0x80000000ull : 0x7FFFFFFFull))
            return false;
        value = negative ? int32_t(-int64_t(v)) : int32_t(v);
    } else {
        // Hexadecimal covers the full 32 bits, as a two's-complement pattern.
        const int32_t bits = int32_t(uint32_t(v));
        // "$FFFFFFFF" reads as -1 and "-$FFFFFFFF" as 1; negating unsigned keeps "-$80000000" from
        // overflowing.
        value = negative ? int32_t(0u - uint32_t(bits)) : bits;
    }
    return true;
}

int32_t StrToInt(std::string_view text)
{
    int32_t v = 0;
    if (!TryStrToInt(text, v))
        throw Error::NotAnInteger(std::string(text));
    return v;
}

std::string WithFullStop(const std::string& message)
{
    // Compared as unsigned, so text ending in a non-ASCII UTF-8 letter gets its stop too, while
    // "!" and ")" sort before "." and get none.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

} // namespace mozek
