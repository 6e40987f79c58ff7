/*
 * Turns numbers into fixed-width decimal text and text into 32-bit integers, with overflow either
 * wrapped on purpose or refused.
 */
#include "platform/Numbers.h"
#include "Error.h"

#include <cctype>

namespace mozek {

int32_t IntPow(int32_t base, int32_t exponent)
{
    // Unsigned, because overflow then wraps modulo 2^32 instead of being undefined: 10^10 gives
    // 1410065408. An exponent of zero or less gives 1.
    uint32_t result = 1;
    for (int32_t i = 0; i < exponent; ++i)
        result *= uint32_t(base);
    return int32_t(result);
}

std::string PadNumber(int32_t number, int32_t digits)
{
    std::string s;
    // From the highest digit down: 42 with 3 digits gives 0, 4, 2, and 1234 with 3 digits loses
    // its 1 and gives "234".
    for (int32_t k = digits; k >= 1; --k) {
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
    // A sign or prefix with no digits, such as "-" or "0x", is no number. value is left untouched
    // on failure.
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
        // Checked after each digit, so v cannot outgrow 64 bits however long the text is.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (base == 10) {
        if (v > (negative ? 0x80000000ull : 0x7FFFFFFFull))
            return false;
        value = negative ? int32_t(-int64_t(v)) : int32_t(v);
    } else {
        // Hexadecimal covers the full 32 bits, as a two's-complement pattern.
        const int32_t bits = int32_t(uint32_t(v));
        // "$FFFFFFFF" gives -1 and "-$1" does too; negating unsigned keeps $80000000 from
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

} // namespace mozek
