// The data file reader: the count and the values of "data.txt", by the input format's
// exact rules, into Integers and Reals.
//
// Every read is one token scan (ScanToken) followed by one pure conversion (ParseInteger
// or ParseReal); the scan also tells where in the file each token starts, so that a
// tool that checks a data file can name the place of every token it judges.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codes.h"
#include "fault.h"
#include "real.h"
#include "stream.h"

// Token length limits: a longer run of token characters is split.
inline constexpr std::size_t CountTokenLimit = 32;
inline constexpr std::size_t ValueTokenLimit = 64;
// The end-of-data mark: ends a token and all further reading; never consumed.
inline constexpr std::uint8_t EndOfDataMark = 0x1A;
// The byte classes of the file: 00h..20h end a token; all of them but 1Ah are
// separators, skipped in front of a token; every other byte is a token character.
inline constexpr std::uint8_t LastSeparator = 0x20;
constexpr bool EndsToken(std::uint8_t byte) { return byte <= LastSeparator; }
constexpr bool IsSeparator(std::uint8_t byte) { return EndsToken(byte) && byte != EndOfDataMark; }
static_assert(EndsToken(EndOfDataMark), "1Ah ends a token too");

// One token of the file: its characters and the file offset of the first of them.
struct Token {
  const char* chars;
  std::size_t length;  // 0: no token was left (1Ah or the end of the file came first)
  std::uint64_t start; // with length 0: the offset of the 1Ah, or of the end of the file
};

// Skips separators, then takes the next token of at most `limit` characters from a
// stream open for reading (the caller checks that), and records its start in
// stream.tokenStart as well.  The byte that ends the token (a separator or 1Ah) stays
// in the stream; after `limit` characters the next byte is not even looked at, so a
// longer run goes on as the next token.  A token whose end the buffer shows (the byte
// after it, or its limit) is given in place, valid until the stream is read again; one
// whose scan needs a refill, even just to find the end of the file, is copied into
// `room` (at least `limit` bytes).  A failed read (recorded) counts as the end of the
// file for the rest of the scan.
Token ScanToken(TextStream& stream, char* room, std::size_t limit);

// The next token as a 32-bit integer; 0 when no token is left.  Records 106 for an
// invalid token, 104 on a stream not open for reading, or a read error; yields 0 then.
// Does nothing and yields 0 while PendingIoError is nonzero.  A read that scans leaves
// its token's start in stream.tokenStart.
std::int32_t ReadInteger(TextStream& stream);

// Skips past the next CR (and one LF right after it); stops in front of 1Ah or at the
// end of the file.  Does nothing while PendingIoError is nonzero.
void SkipToNextLine(TextStream& stream);

// The next token as a Real; zero when no token is left.  Failures and the token's
// start as for ReadInteger.
Real ReadReal(TextStream& stream);

// The parses' verdict: NoFault, or CodeInvalidNumber at NoLocation (a conversion does
// not know which statement it serves).
struct IntegerParse {
  std::int32_t value;  // 0 on a fault
  std::size_t left;    // characters not converted
  Fault fault;         // syntax or range violated
};
// Converts an integer token: optional sign, decimal digits or "$" and hex digits.
IntegerParse ParseInteger(const char* chars, std::size_t length);

struct RealParse {
  Real value;  // zero on a fault
  std::size_t left;
  Fault fault;
};
// Converts a value token: optional sign, mantissa, optional exponent; accumulates the
// mantissa with Real arithmetic and scales by ScaleByPowerOfTen.
RealParse ParseReal(const char* chars, std::size_t length);
