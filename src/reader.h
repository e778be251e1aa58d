// The data file reader: the count and the values of "data.txt", by the input format's
// exact rules, into Integers and Reals.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codes.h"
#include "real.h"
#include "stream.h"

// Token length limits: a longer run of token characters is split.
inline constexpr std::size_t CountTokenLimit = 32;
inline constexpr std::size_t ValueTokenLimit = 64;
// The end-of-data mark: ends a token and all further reading; never consumed.
inline constexpr std::uint8_t EndOfDataMark = 0x1A;

// The next token as a 32-bit integer; 0 when no token is left.  Records 106 for an
// invalid token, 104 on a stream not open for reading, or a read error; yields 0 then.
// Does nothing and yields 0 while PendingIoError is nonzero.
std::int32_t ReadInteger(TextStream& stream);

// Skips past the next CR (and one LF right after it); stops in front of 1Ah or at the
// end of the file.  Does nothing while PendingIoError is nonzero.
void SkipToNextLine(TextStream& stream);

// The next token as a Real; zero when no token is left.  Failures as for ReadInteger.
Real ReadReal(TextStream& stream);

struct IntegerParse {
  std::int32_t value;
  std::size_t left;  // characters not converted
  bool failed;       // syntax or range violated
};
// Converts an integer token: optional sign, decimal digits or "$" and hex digits.
IntegerParse ParseInteger(const char* chars, std::size_t length);

struct RealParse {
  Real value;
  std::size_t left;
  bool failed;
};
// Converts a value token: optional sign, mantissa, optional exponent; accumulates the
// mantissa with Real arithmetic and scales by ScaleByPowerOfTen.
RealParse ParseReal(const char* chars, std::size_t length);
