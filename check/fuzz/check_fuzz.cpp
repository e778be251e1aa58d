// Fuzz target for lsqfit-check's core: any bytes as a data file.  Besides the sanitizers'
// findings it holds the core to its promises: every finding placed inside the file, in
// order, with a message and what to do; an error for every run that fails; and a mended
// copy whose tokens are the file's own, in their order, which the core checks in turn.
#include <lsqfit/check.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "layout.h"

namespace {

namespace check = lsqfit::check;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> WordsOf(std::string_view bytes) {
  std::vector<std::string> words;
  for (const check::Span& span : check::Words(bytes, 0, bytes.size(), 0)) {
    words.emplace_back(bytes.substr(span.offset, span.length));
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const check::Result result = check::Check(bytes);
  bool error = false, found = false;
  std::size_t previous = 0;
  for (const check::Finding& f : result.findings) {
    Require(f.offset <= size && f.offset >= previous && f.line >= 1 && f.column >= 1);
    Require(!f.message.empty() && !f.fix.empty());
    previous = f.offset;
    error = error || f.severity == check::Severity::Error;
    found = found || f.severity != check::Severity::Note;
  }
  Require(error == (result.run.status != 0));
  Require(check::ExitStatus(result) == (found ? 1 : 0));
  Require(!check::Format(result, "data.txt").empty());

  const check::Mended mended = check::Mend(bytes);
  const check::Encoding encoding = check::DetectEncoding(bytes);
  if (!check::IsUtf16(encoding)) {
    Require(WordsOf(bytes.substr(check::ByteOrderMarkLength(encoding))) == WordsOf(mended.bytes));
  }
  Require(mended.changes.empty() == (mended.bytes == bytes));
  check::Check(mended.bytes);
  return 0;
}
