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

// The texts the capacity allows for.
constexpr bool NamesFit() {
  for (const std::string_view name : ResultNames) {
    if (name.size() > LongestQuantityName) return false;
  }
  return true;
}
static_assert(NamesFit(), "every quantity's name fits its allowance");
static_assert(LongestDecimalExponent < 100, "a Real's decimal exponent has two digits");

// Appends to a table of ResultTableCapacity characters.  The rows below make sure of
// the room for their longest text before they put anything.
struct Block {
  char* chars;
  std::size_t length = 0;

  bool HasRoom(std::size_t count) const { return ResultTableCapacity - length >= count; }
  void Put(std::string_view text) {
    std::memcpy(chars + length, text.data(), text.size());
    length += text.size();
  }
  void Put(char c) { chars[length++] = c; }
  void PutLineEnd() {
    Put(static_cast<char>(CarriageReturn));
    Put(static_cast<char>(LineFeed));
  }
  // The shortest decimal text that reads back as exactly `value`.
  void PutShortest(double value) { PutNumber(std::to_chars(chars + length, chars + ResultTableCapacity, value)); }
  void PutWhole(int value) { PutNumber(std::to_chars(chars + length, chars + ResultTableCapacity, value)); }
  void PutBytes(Real value) {
    // Formed apart and put in one piece: a store into `chars` could be one into
    // `length`, so every single Put would go through memory.
    char text[BytesText];
    for (int i = 0; i < RealBytes; ++i) {
      const unsigned byte = RealByte(value, i);
      char* at = text + 3 * i;
      if (i > 0) at[-1] = ' ';
      at[0] = HexDigits[byte >> HexDigitBits];
      at[1] = HexDigits[byte & HexDigitMask];
    }
    Put(std::string_view(text, BytesText));
  }
  // A number that does not fit fills the rest of the table.
  void PutNumber(std::to_chars_result written) {
    length = written.ec == std::errc{} ? static_cast<std::size_t>(written.ptr - chars) : ResultTableCapacity;
  }
};

// The header line.  Put first, into an empty table.
void PutHeader(Block& block) {
  static_assert(ResultTableHeader.size() + ResultLineEndLength <= ResultTableCapacity);
  block.Put(ResultTableHeader);
  block.PutLineEnd();
}

// "N," count "," CR LF; nothing when the room left is short of its longest text.
void PutCountRow(Block& block, Integer n) {
  if (!block.HasRoom(LongestCountRow)) return;
  block.Put("N,");
  block.PutWhole(n);
  block.Put(',');
  block.PutLineEnd();
}

// name "," value "," bytes CR LF; nothing when the room left is short of its longest text.
void PutRow(Block& block, std::string_view name, Real value) {
  if (!block.HasRoom(LongestResultRow)) return;
  block.Put(name);
  block.Put(',');
  block.PutShortest(RealToDouble(value));
  block.Put(',');
  block.PutBytes(value);
  block.PutLineEnd();
}

}  // namespace

void ZeroResultFileState() { ResultFile = TextStream{}; }

void OpenResultFile(const TextStream& dataFile) {
  BindFile(ResultFile, ResultFileName);
  OpenForWriting(ResultFile, dataFile);
}

// Flattened: every put is inlined, so that each copies a text of known length in place.
[[gnu::flatten]] ResultTable FormatResultTable(Integer n, const Coefficients& fit, const Variances& scatter) {
  ResultTable table;  // only what is put is read
  Block block{table.chars};
  PutHeader(block);
  PutCountRow(block, n);
  PutRow(block, ResultNames[0], fit.a);
  PutRow(block, ResultNames[1], fit.b);
  PutRow(block, ResultNames[2], scatter.SumR2);
  PutRow(block, ResultNames[3], scatter.So2);
  PutRow(block, ResultNames[4], scatter.Sa2);
  PutRow(block, ResultNames[5], scatter.Sb2);
  table.length = block.length;
  return table;
}

void WriteResultTable() {
  const ResultTable table = FormatResultTable(N, Fit, Scatter);
  WriteBlock(ResultFile, reinterpret_cast<const std::uint8_t*>(table.chars), table.length);
}

void CloseResultFile() { CloseFile(ResultFile); }
