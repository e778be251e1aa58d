// The mended copy of a data file (lsqfit-check --fix): 8-bit text without a byte-order
// mark, every line ended by CR LF.  Only separators and the marks in front of the text
// change, so every token keeps its characters.
#include <cstdint>
#include <string>

#include "layout.h"
#include "lsqfit/check.h"

namespace lsqfit::check {

namespace {

// UTF-16's surrogates: a high one (D800h-DBFFh) then a low one (DC00h-DFFFh) stand for
// one character from 10000h on.
constexpr std::uint32_t HighSurrogateFirst = 0xD800;
constexpr std::uint32_t LowSurrogateFirst = 0xDC00;
constexpr std::uint32_t SurrogateEnd = 0xE000;
constexpr std::uint32_t SurrogateBits = 10;
constexpr std::uint32_t FirstSupplementary = 0x10000;
// What stands for a lone surrogate or an odd last byte: U+FFFD, the replacement character.
constexpr std::uint32_t Replacement = 0xFFFD;

// UTF-8's lead bytes and the largest character of each length.
constexpr std::uint32_t LastAscii = 0x7F;
constexpr std::uint32_t LastOfTwoBytes = 0x7FF;
constexpr std::uint32_t LastOfThreeBytes = 0xFFFF;
constexpr std::uint32_t Continuation = 0x80;
constexpr std::uint32_t ContinuationBits = 0x3F;
constexpr std::uint32_t TwoByteLead = 0xC0;
constexpr std::uint32_t ThreeByteLead = 0xE0;
constexpr std::uint32_t FourByteLead = 0xF0;

void AppendUtf8(std::string& text, std::uint32_t character) {
  const auto byte = [&](std::uint32_t value) { text.push_back(static_cast<char>(static_cast<unsigned char>(value))); };
  if (character <= LastAscii) {
    byte(character);
  } else if (character <= LastOfTwoBytes) {
    byte(TwoByteLead | character >> 6);
    byte(Continuation | (character & ContinuationBits));
  } else if (character <= LastOfThreeBytes) {
    byte(ThreeByteLead | character >> 12);
    byte(Continuation | (character >> 6 & ContinuationBits));
    byte(Continuation | (character & ContinuationBits));
  } else {
    byte(FourByteLead | character >> 18);
    byte(Continuation | (character >> 12 & ContinuationBits));
    byte(Continuation | (character >> 6 & ContinuationBits));
    byte(Continuation | (character & ContinuationBits));
  }
}

// The UTF-16 text behind `skip` bytes of byte-order mark, as ASCII with every other
// character in UTF-8.
std::string DecodeUtf16(std::string_view bytes, std::size_t skip, bool littleEndian) {
  const auto unitAt = [&](std::size_t i) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return littleEndian ? std::uint32_t{first} | std::uint32_t{second} << 8 : std::uint32_t{first} << 8 | second;
  };
  std::string text;
  std::size_t i = skip;
  for (; i + 1 < bytes.size(); i += 2) {
    std::uint32_t unit = unitAt(i);
    if (unit >= HighSurrogateFirst && unit < LowSurrogateFirst && i + 3 < bytes.size()) {
      const std::uint32_t low = unitAt(i + 2);
      if (low >= LowSurrogateFirst && low < SurrogateEnd) {
        unit = FirstSupplementary + ((unit - HighSurrogateFirst) << SurrogateBits) + (low - LowSurrogateFirst);
        i += 2;
      }
    }
    AppendUtf8(text, unit >= HighSurrogateFirst && unit < SurrogateEnd ? Replacement : unit);
  }
  if (i < bytes.size()) AppendUtf8(text, Replacement);
  return text;
}

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

Mended Mend(std::string_view bytes) {
  Mended mended;
  const Encoding encoding = DetectEncoding(bytes);
  std::string text;
  if (IsUtf16(encoding)) {
    text = DecodeUtf16(bytes, ByteOrderMarkLength(encoding), LittleEndian(encoding));
    mended.changes.push_back(std::string("decoded UTF-16 (") + (LittleEndian(encoding) ? "little" : "big") +
                             "-endian" + (HasByteOrderMark(encoding) ? ", with a byte-order mark" : "") +
                             ") into 8-bit text");
  } else {
    text = bytes.substr(ByteOrderMarkLength(encoding));
    if (encoding == Encoding::Utf8Bom) mended.changes.push_back("removed the UTF-8 byte-order mark");
  }

  std::size_t lfAlone = 0;
  std::size_t crAlone = 0;
  std::size_t from = 0;
  for (const LineEnd& end : LineEnds(text, text.size())) {
    mended.bytes.append(text, from, end.offset - from);
    mended.bytes += "\r\n";
    from = end.offset + (end.kind == LineEndKind::CrLf ? 2 : 1);
    if (end.kind == LineEndKind::Lf) ++lfAlone;
    if (end.kind == LineEndKind::Cr) ++crAlone;
  }
  mended.bytes.append(text, from);
  if (lfAlone + crAlone > 0) {
    std::string change = "ended " + Plural(lfAlone + crAlone, "line", "lines") + " with CR LF (";
    if (lfAlone > 0) change += Plural(lfAlone, "LF alone", "LF alone");
    if (lfAlone > 0 && crAlone > 0) change += ", ";
    if (crAlone > 0) change += Plural(crAlone, "CR alone", "CR alone");
    mended.changes.push_back(change + ")");
  }
  return mended;
}

Mended Mend(std::span<const std::byte> bytes) {
  return Mend(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace lsqfit::check
