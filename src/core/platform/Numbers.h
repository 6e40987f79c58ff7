#pragma once
// Whole numbers as the program reads and writes them in fields, settings and names.
#include <cstdint>
#include <string>
#include <string_view>

namespace mozek {

// base to the power exponent in wrapping 32-bit arithmetic; 1 for exponent <= 0.
int32_t IntPow(int32_t base, int32_t exponent);
// Exactly `digits` decimal digits: the last digits of number, zero-padded.
std::string PadNumber(int32_t number, int32_t digits);

// A whole number as the program reads edit fields and settings: optional blanks
// and sign, decimal, or hexadecimal after "$" or "0x". Fails outside 32 bits.
bool TryStrToInt(std::string_view text, int32_t& value);
// The same, throwing "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);

} // namespace mozek
