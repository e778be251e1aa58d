/*
 * Turns offsets into lines and columns, cuts a file's bytes into words and line ends, and tells
 * its encoding from its first bytes or its NUL bytes. Words and line ends are given as offsets
 * into the caller's bytes, not as copied text, so they mean something only beside those same
 * bytes. LineIndex alone keeps state: its constructor fills a sorted list of line starts, which
 * Line and Column search through LineStart. The small encoding helpers at the end only interpret
 * what DetectEncoding returned.
 */
#include "layout.h"

#include <algorithm>

namespace lsqfit::check {

namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';

// The byte-order marks: UTF-8 EF BB BF, UTF-16 FF FE (little-endian) and FE FF.
constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeMark = "\xFF\xFE";
constexpr std::string_view Utf16BeMark = "\xFE\xFF";

// The shortest file told for UTF-16 by its NUL bytes: two characters.
constexpr std::size_t MinUtf16Length = 4;

bool StartsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

}  // namespace

LineIndex::LineIndex(std::string_view bytes) {
  starts_.push_back(0);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Steps from CR to its LF so that the pair starts one line, not two: "a\r\nb" gives the starts
    // 0 and 3.
    if (bytes[i] == Cr && i + 1 < bytes.size() && bytes[i + 1] == Lf) ++i;
    if (bytes[i] == Cr || bytes[i] == Lf) starts_.push_back(i + 1);
  }
}

std::size_t LineIndex::LineStart(std::size_t offset) const {
  return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
}

std::size_t LineIndex::Line(std::size_t offset) const { return LineStart(offset) + 1; }

std::size_t LineIndex::Column(std::size_t offset) const { return offset - starts_[LineStart(offset)] + 1; }

std::vector<Span> Words(std::string_view bytes, std::size_t from, std::size_t to, std::size_t limit) {
  std::vector<Span> words;
  to = std::min(to, bytes.size());
  std::size_t at = from;
  while (at < to) {
    if (!IsTokenByte(static_cast<unsigned char>(bytes[at]))) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < to && IsTokenByte(static_cast<unsigned char>(bytes[at])) && (limit == 0 || at - start < limit)) ++at;
    // A piece cut by the limit is followed by the next without a separator between them: "123456"
    // with limit 4 gives {0, 4} and {4, 2}.
    words.push_back({start, at - start});
  }
  return words;
}

std::vector<LineEnd> LineEnds(std::string_view bytes, std::size_t to) {
  std::vector<LineEnd> ends;
  to = std::min(to, bytes.size());
  for (std::size_t i = 0; i < to; ++i) {
    // The LF must also lie before `to`; a pair cut in half there counts as CR alone.
    if (bytes[i] == Cr && i + 1 < to && bytes[i + 1] == Lf) {
      ends.push_back({i, LineEndKind::CrLf});
      ++i;
    } else if (bytes[i] == Cr) {
      ends.push_back({i, LineEndKind::Cr});
    } else if (bytes[i] == Lf) {
      ends.push_back({i, LineEndKind::Lf});
    }
  }
  return ends;
}

const char* LineEndName(LineEndKind kind) {
  switch (kind) {
    case LineEndKind::CrLf: return "CR LF";
    case LineEndKind::Cr: return "CR alone";
    case LineEndKind::Lf: return "LF alone";
  }
  return "";
}

Encoding DetectEncoding(std::string_view bytes) {
  if (StartsWith(bytes, Utf8Mark)) return Encoding::Utf8Bom;
  if (StartsWith(bytes, Utf16LeMark)) return Encoding::Utf16LeBom;
  if (StartsWith(bytes, Utf16BeMark)) return Encoding::Utf16BeBom;
  // The marks are tested first, so a shorter file that has one is still recognised.
  if (bytes.size() < MinUtf16Length) return Encoding::Bytes;
  std::size_t nulAt[2] = {0, 0};  // NUL bytes at even and at odd offsets
  std::size_t bytesAt[2] = {0, 0};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    ++bytesAt[i % 2];
    if (bytes[i] == '\0') ++nulAt[i % 2];
  }
  // Whole-number forms of "at least three quarters" and "under one quarter". For "1", NUL, "2",
  // NUL the odd half gives 8 >= 6 and the even half 0 < 2, hence little-endian.
  const auto mostlyNul = [&](int half) { return 4 * nulAt[half] >= 3 * bytesAt[half]; };
  const auto fewNul = [&](int half) { return 4 * nulAt[half] < bytesAt[half]; };
  // Little-endian ASCII has the character first, its NUL byte second.
  if (mostlyNul(1) && fewNul(0)) return Encoding::Utf16Le;
  if (mostlyNul(0) && fewNul(1)) return Encoding::Utf16Be;
  return Encoding::Bytes;
}

bool IsUtf16(Encoding encoding) {
  return encoding == Encoding::Utf16LeBom || encoding == Encoding::Utf16BeBom || encoding == Encoding::Utf16Le ||
         encoding == Encoding::Utf16Be;
}

bool LittleEndian(Encoding encoding) { return encoding == Encoding::Utf16LeBom || encoding == Encoding::Utf16Le; }

bool HasByteOrderMark(Encoding encoding) {
  return encoding == Encoding::Utf8Bom || encoding == Encoding::Utf16LeBom || encoding == Encoding::Utf16BeBom;
}

std::size_t ByteOrderMarkLength(Encoding encoding) {
  if (encoding == Encoding::Utf8Bom) return Utf8Mark.size();
  // Both UTF-16 marks are two bytes long, so one length serves for either.
  if (encoding == Encoding::Utf16LeBom || encoding == Encoding::Utf16BeBom) return Utf16LeMark.size();
  return 0;
}

}  // namespace lsqfit::check
