// The characters the program's texts share: line ends, the padding space and the
// digits of hexadecimal numbers.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t CarriageReturn = 0x0D;
inline constexpr std::uint8_t LineFeed = 0x0A;
inline constexpr std::uint8_t Space = 0x20;

// Upper-case hexadecimal digits, indexed by their value 0..15.
inline constexpr char HexDigits[] = "0123456789ABCDEF";
inline constexpr unsigned HexDigitBits = 4;
inline constexpr unsigned HexDigitMask = 0xF;
