// The layout of a data file as lsqfit-check looks at it: lines and columns, the byte
// classes of the file's rules, the words of a stretch of the file, its line ends and its
// encoding.  None of it reads a number: what the program reads comes from its own run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fit.h"     // MaxPoints: the points that fit in the program
#include "reader.h"  // the token limits, the end-of-data mark 1Ah and the byte classes

namespace lsqfit::check {

// A token of the count holds at most CountTokenLimit characters, a value at most
// ValueTokenLimit; a longer run of token characters is split there and its rest is the
// next token.
using ::CountTokenLimit;
using ::ValueTokenLimit;
using ::MaxPoints;

// A token character: a byte that ends no token.
constexpr bool IsTokenByte(unsigned char byte) { return !EndsToken(byte); }

// A stretch of the file: its first byte and its length.
struct Span {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Line and column (both 1-based) of each offset: a line ends with CR LF, CR or LF.
class LineIndex {
 public:
  explicit LineIndex(std::string_view bytes);
  std::size_t Line(std::size_t offset) const;
  std::size_t Column(std::size_t offset) const;

 private:
  std::size_t LineStart(std::size_t offset) const;
  std::vector<std::size_t> starts_;  // the offset of each line's first byte, in order
};

// The words of bytes[from, to): runs of token bytes between separators.  With a
// nonzero `limit`, a longer run is cut into pieces of `limit` bytes and a rest, as the
// program cuts its tokens.
std::vector<Span> Words(std::string_view bytes, std::size_t from, std::size_t to, std::size_t limit);

enum class LineEndKind : std::uint8_t { CrLf, Cr, Lf };

struct LineEnd {
  std::size_t offset;  // of its first byte
  LineEndKind kind;
};

// The line ends of bytes[0, to), in order.
std::vector<LineEnd> LineEnds(std::string_view bytes, std::size_t to);

// What the line end's bytes are, in words ("CR LF", "CR alone", "LF alone").
const char* LineEndName(LineEndKind kind);

enum class Encoding : std::uint8_t {
  Bytes,       // 8-bit text, as the program reads it
  Utf8Bom,     // 8-bit text behind a UTF-8 byte-order mark
  Utf16LeBom,  // UTF-16 behind a byte-order mark, little-endian (FF FE) ...
  Utf16BeBom,  // ... or big-endian (FE FF)
  Utf16Le,     // UTF-16 without a byte-order mark, told by its NUL bytes
  Utf16Be,
};

// The file's encoding.  UTF-16 without a byte-order mark is assumed when, of the bytes
// at even offsets and of those at odd offsets, one half is at least three quarters NUL
// and the other less than a quarter: ASCII text in UTF-16 has a NUL beside every
// character, text and numbers in 8-bit have almost none.
Encoding DetectEncoding(std::string_view bytes);

bool IsUtf16(Encoding encoding);
bool LittleEndian(Encoding encoding);
bool HasByteOrderMark(Encoding encoding);

// The length of the byte-order mark in front of the file's text (0, 2 or 3).
std::size_t ByteOrderMarkLength(Encoding encoding);

}  // namespace lsqfit::check
