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

namespace {

// Whether the results file, open on `handle`, may be emptied and written: 0, or the
// code that refuses it.  The hold comes first, so that two runs never both pass.
// Emptying would destroy the data being read, or the report written so far when
// standard output goes into the file; a device loses nothing.  A file that cannot be
// examined is refused: not knowing is no licence to empty it.
RunCode ClaimResultFile(Handle handle, const TextStream& dataFile) {
  RunCode code = PlatformLock(handle);
  FileIdentity results{}, data{}, output{};
  if (code == 0) code = PlatformFileIdentity(handle, results);
  if (code == 0 && results.isFile) {
    code = PlatformFileIdentity(dataFile.handle, data);
    if (code == 0) code = PlatformFileIdentity(Output.handle, output);
    if (code == 0 && (SameFile(results, data) || SameFile(results, output))) code = CodeAccessDenied;
  }
  return code;
}

}  // namespace

void OpenResultFile(const TextStream& dataFile) {
  BindFile(ResultFile, ResultFileName);
  OpenForWriting(ResultFile);
  if (ResultFile.mode != StreamMode::Writing) return;
  Handle kept = 0;
  RunCode code = ClaimResultFile(ResultFile.handle, dataFile);
  // The handle the end sequence empties the file through, even after its close failed.
  if (code == 0) code = PlatformDuplicate(ResultFile.handle, kept);
  if (code != 0) {
    RecordFailure(code);
    CloseFile(ResultFile);
    return;
  }
  // Marked before it is emptied: a break during the emptying still empties it.
  KeepUnfinishedFile(kept);
  RecordFailure(PlatformTruncate(ResultFile.handle));
}

void WriteResultTable() {
  char table[ResultTableCapacity];
  const std::size_t length = FormatResultTable(table);
  WriteBlock(ResultFile, reinterpret_cast<const std::uint8_t*>(table), length);
}

void CloseResultFile() { CloseFile(ResultFile); }
