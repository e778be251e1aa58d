// The results table, rendered into one block so that the file holds either all of it
// or, after a failed write, nothing that could pass for it.
#include "results.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "fit.h"
#include "real.h"
#include "text.h"

TextStream ResultFile;

namespace {

constexpr char ResultFileName[] = "results.txt";

// Appends to a block of known capacity; every row is far shorter than what is left.
struct Block {
  char* chars;
  std::size_t capacity;
  std::size_t length = 0;

  void Put(char c) { chars[length++] = c; }
  void Put(std::string_view text) {
    std::memcpy(chars + length, text.data(), text.size());
    length += text.size();
  }
  void PutLineEnd() {
    Put(static_cast<char>(CarriageReturn));
    Put(static_cast<char>(LineFeed));
  }
  // The shortest decimal text that reads back as exactly `value`.
  void PutShortest(double value) {
    length = static_cast<std::size_t>(std::to_chars(chars + length, chars + capacity, value).ptr - chars);
  }
  void PutWhole(int value) {
    length = static_cast<std::size_t>(std::to_chars(chars + length, chars + capacity, value).ptr - chars);
  }
  void PutBytes(Real value) {
    // Formed apart and put in one piece: a store into `chars` could be one into
    // `length`, so every single Put would go through memory.
    constexpr std::size_t Width = 3 * RealBytes - 1;  // "XX XX XX XX XX XX"
    char text[Width];
    for (int i = 0; i < RealBytes; ++i) {
      const unsigned byte = RealByte(value, i);
      char* at = text + 3 * i;
      if (i > 0) at[-1] = ' ';
      at[0] = HexDigits[byte >> HexDigitBits];
      at[1] = HexDigits[byte & HexDigitMask];
    }
    Put(std::string_view(text, Width));
  }
};

void PutRow(Block& block, std::string_view name, Real value) {
  block.Put(name);
  block.Put(',');
  block.PutShortest(RealToDouble(value));
  block.Put(',');
  block.PutBytes(value);
  block.PutLineEnd();
}

// The longest table: the header, N and six rows of at most 54 characters.
constexpr std::size_t ResultTableCapacity = 512;

// Renders the table into `table` and returns its length.
std::size_t FormatResultTable(char (&table)[ResultTableCapacity]) {
  Block block{table, ResultTableCapacity};
  block.Put("quantity,value,bytes");
  block.PutLineEnd();
  block.Put("N,");
  block.PutWhole(N);
  block.Put(',');
  block.PutLineEnd();
  PutRow(block, "a", a);
  PutRow(block, "b", b);
  PutRow(block, "SumR2", SumR2);
  PutRow(block, "So2", So2);
  PutRow(block, "Sa2", Sa2);
  PutRow(block, "Sb2", Sb2);
  return block.length;
}

}  // namespace

void ZeroResultFileState() { ResultFile = TextStream{}; }

void OpenResultFile(const TextStream& dataFile) {
  BindFile(ResultFile, ResultFileName);
  OpenForWriting(ResultFile, dataFile);
}

void WriteResultTable() {
  char table[ResultTableCapacity];
  const std::size_t length = FormatResultTable(table);
  WriteBlock(ResultFile, reinterpret_cast<const std::uint8_t*>(table), length);
}

void CloseResultFile() { CloseFile(ResultFile); }
