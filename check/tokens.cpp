#include "tokens.h"

#include "layout.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace lsqfit::check {

namespace {

// The largest magnitude the program's numbers hold: (2 - 2^-39) * 2^126, about
// 1.7014118346e38 (40 significant bits, the largest exponent 126).
constexpr double MaxReal = 0x1.FFFFFFFFEp+126;
// A value's exponent lies in -63 to 63.
constexpr std::int64_t MaxExponent = 63;
// Where a parsed exponent is held, far beyond any meaningful one and far from overflow.
constexpr std::int64_t ExponentBound = 1'000'000'000;
// Exponents and counts in hexadecimal hold at most 8 significant digits (32 bits).
constexpr std::size_t MaxHexDigits = 8;
// The first character of UTF-8 text outside ASCII.
constexpr unsigned char FirstNonAscii = 0x80;
// A thousands group holds 3 digits, the first group 1 to 3.
constexpr std::size_t ThousandsGroup = 3;
// The bytes shown as they are in a quoted text: the printable ASCII characters.
constexpr unsigned char FirstPrintable = 0x20;
constexpr unsigned char LastPrintable = 0x7E;
// A hexadecimal digit holds 4 bits; the letters A to F (a to f) stand for 10 to 15.
constexpr unsigned HexDigitBits = 4;
constexpr int FirstHexLetterValue = 10;

// The character classes of numbers.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSign(char c) { return c == '+' || c == '-'; }

// How many decimal digits stand at text[at..].
std::size_t DigitsFrom(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - at;
}

// A double from decimal text ("0.123e45"); infinity when beyond doubles, 0 below them.
double DoubleFrom(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    const std::size_t e = text.find('e');
    return e != std::string::npos && text[e + 1] != '-' ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return error == std::errc() ? value : 0.0;
}

// The exponent in integer syntax at text[at..]: a sign, then decimal digits or "$" and
// hexadecimal digits; the number of characters it takes, 0 when none fit.
std::size_t TakeExponent(std::string_view text, std::size_t at, std::int64_t& value) {
  std::size_t i = at;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && IsSign(text[i])) ++i;
  std::int64_t magnitude = 0;
  if (i < text.size() && text[i] == '$') {
    const std::size_t first = ++i;
    std::uint64_t bits = 0;
    std::size_t significant = 0;
    for (; i < text.size() && IsHexDigit(text[i]); ++i) {
      if (significant > 0 || text[i] != '0') ++significant;
      if (significant <= MaxHexDigits) {
        const char digit = text[i];
        const int value = IsDigit(digit) ? digit - '0'
                                         : (digit >= 'a' ? digit - 'a' : digit - 'A') + FirstHexLetterValue;
        bits = bits << HexDigitBits | static_cast<std::uint64_t>(value);
      }
    }
    if (i == first) return 0;
    // Eight hexadecimal digits are a 32-bit two's-complement number.
    magnitude = significant > MaxHexDigits ? ExponentBound
                                           : std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(bits))};
  } else {
    const std::size_t first = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      magnitude = std::min(magnitude * 10 + (text[i] - '0'), ExponentBound);
    }
    if (i == first) return 0;
  }
  value = negative ? -magnitude : magnitude;
  return i - at;
}

// How many characters at the start of `token` form a number in decimal form (with an
// exponent only when one follows the "E" in full).
std::size_t NumberPrefix(std::string_view token) {
  std::size_t i = 0;
  if (i < token.size() && IsSign(token[i])) ++i;
  const std::size_t whole = DigitsFrom(token, i);
  i += whole;
  std::size_t fraction = 0;
  if (i < token.size() && token[i] == '.') fraction = DigitsFrom(token, i + 1);
  if (whole == 0 && fraction == 0) return 0;
  if (i < token.size() && token[i] == '.') i += 1 + fraction;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    std::size_t at = i + 1;
    if (at < token.size() && IsSign(token[at])) ++at;
    const std::size_t digits = DigitsFrom(token, at);
    if (digits > 0) i = at + digits;
  }
  return i;
}

// Whether the token is digits, one comma, digits, and an optional exponent ("3,5e2").
bool MatchesDecimalComma(std::string_view token) {
  std::size_t i = IsSign(token.empty() ? ' ' : token[0]) ? 1 : 0;
  i += DigitsFrom(token, i);
  if (i >= token.size() || token[i] != ',') return false;
  const std::size_t after = DigitsFrom(token, i + 1);
  if (after == 0) return false;
  i += 1 + after;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    std::int64_t exponent = 0;
    const std::size_t taken = TakeExponent(token, i + 1, exponent);
    if (taken == 0) return false;
    i += 1 + taken;
  }
  return i == token.size();
}

// Whether the token is a group of 1 to 3 digits, groups of 3 behind commas, and an
// optional point with digits ("1,234,567.5").
bool MatchesThousands(std::string_view token) {
  std::size_t i = IsSign(token.empty() ? ' ' : token[0]) ? 1 : 0;
  const std::size_t first = DigitsFrom(token, i);
  if (first == 0 || first > ThousandsGroup) return false;
  i += first;
  std::size_t groups = 0;
  while (i < token.size() && token[i] == ',' && DigitsFrom(token, i + 1) == ThousandsGroup) {
    i += 1 + ThousandsGroup;
    ++groups;
  }
  if (groups == 0) return false;
  if (i < token.size() && token[i] == '.') i += 1 + DigitsFrom(token, i + 1);
  return i == token.size();
}

// The sed scripts that make a decimal comma a point, and drop thousands separators (again
// and again, since each pass takes a digit in front of the comma).
constexpr std::string_view DecimalCommaSed = "s/\\([0-9]\\),\\([0-9]\\)/\\1.\\2/g";
constexpr std::string_view ThousandsSed = ":a;s/\\([0-9]\\),\\([0-9]\\{3\\}\\)/\\1\\2/;ta";

// The sed command that runs the script on the file in place.
std::string Command(std::string_view sed, std::string_view fileName) {
  return "sed -i '" + std::string(sed) + "' " + std::string(fileName);
}

// The cause for a token with bytes beyond ASCII: the known look-alikes of a number's
// characters and of a blank, or the bytes themselves.
Cause NonAsciiCause(std::string_view token, std::string_view fileName) {
  struct Known {
    std::string_view bytes, name, replacement, sed;
  };
  static constexpr Known known[] = {
      {"\xE2\x88\x92", "the minus sign U+2212 in UTF-8", "the ASCII hyphen-minus \"-\"", "s/\\xE2\\x88\\x92/-/g"},
      {"\xE2\x80\x93", "an en dash in UTF-8", "the ASCII hyphen-minus \"-\"", "s/\\xE2\\x80\\x93/-/g"},
      {"\xC2\xA0", "a no-break space in UTF-8", "a plain blank", "s/\\xC2\\xA0/ /g"},
      {"\xA0", "a no-break space in an 8-bit code page", "a plain blank", "s/\\xA0/ /g"},
  };
  for (const Known& k : known) {
    if (token.find(k.bytes) != std::string_view::npos) {
      return {Kind::NonAscii, "holds " + std::string(k.name) + ", which is no character of a number",
              "write " + std::string(k.replacement) + " in its place", Command(k.sed, fileName)};
    }
  }
  std::string bytes;
  for (const char c : token) {
    if (static_cast<unsigned char>(c) < FirstNonAscii) continue;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    bytes += bytes.empty() ? "" : " ";
    bytes += hex;
  }
  return {Kind::NonAscii, "holds the bytes " + bytes + " beyond ASCII, which no number holds",
          "numbers are ASCII digits, a sign, a point and an exponent; words (and units) belong on the count's line",
          ""};
}

// The cause for a token with commas or semicolons.
Cause CommaCause(std::string_view token, std::string_view fileName) {
  if (token.find(';') != std::string_view::npos) {
    return {Kind::ValueSeparator, "joins numbers by semicolons, as CSV files do, where the program wants blanks, tabs or "
            "line ends between values",
            "put a blank between the values", Command("s/;/ /g", fileName)};
  }
  if (MatchesDecimalComma(token)) {
    return {Kind::DecimalComma, "has a decimal comma where the program wants a decimal point",
            "write a point for the decimal comma", Command(DecimalCommaSed, fileName)};
  }
  if (MatchesThousands(token)) return ThousandsCause(fileName);
  return {Kind::ValueSeparator,
          "joins numbers by commas, as CSV files do, where the program wants blanks, tabs or line ends "
          "between values",
          "put a blank between the values", Command("s/,/ /g", fileName)};
}

}  // namespace

bool AmbiguousComma(std::string_view token) {
  const std::size_t sign = !token.empty() && IsSign(token[0]) ? 1 : 0;
  const std::size_t whole = DigitsFrom(token, sign);
  return whole >= 1 && whole <= ThousandsGroup && sign + whole < token.size() && token[sign + whole] == ',' &&
         DigitsFrom(token, sign + whole + 1) == ThousandsGroup && sign + whole + 1 + ThousandsGroup == token.size();
}

Cause AmbiguousCommaCause(std::string_view fileName) {
  return {Kind::DecimalComma,
          "has a comma between digits and three more: a decimal comma or a thousands separator, where the program "
          "wants a decimal point or the digits alone",
          "if the comma marks decimals: " + Command(DecimalCommaSed, fileName) +
              "; if it separates thousands: " + Command(ThousandsSed, fileName),
          ""};
}

Cause ThousandsCause(std::string_view fileName) {
  return {Kind::ThousandsSeparator, "separates thousands by commas, where the program wants the digits alone",
          "drop the thousands separators", Command(ThousandsSed, fileName)};
}

std::optional<DecimalText> ParseDecimalText(std::string_view token) {
  DecimalText d;
  std::size_t i = 0;
  if (i < token.size() && IsSign(token[i])) ++i;
  std::string digits;
  std::size_t fractionDigits = 0;
  const std::size_t whole = DigitsFrom(token, i);
  digits.append(token.substr(i, whole));
  i += whole;
  if (i < token.size() && token[i] == '.') {
    d.hasPoint = true;
    fractionDigits = DigitsFrom(token, i + 1);
    digits.append(token.substr(i + 1, fractionDigits));
    i += 1 + fractionDigits;
  }
  if (whole == 0 && !d.hasPoint) return std::nullopt;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    d.hasExponent = true;
    const std::size_t taken = TakeExponent(token, i + 1, d.exponent);
    if (taken == 0) return std::nullopt;
    i += 1 + taken;
  }
  if (i != token.size()) return std::nullopt;

  const std::size_t firstNonzero = digits.find_first_not_of('0');
  if (firstNonzero == std::string::npos) return d;
  const std::string mantissa = digits.substr(firstNonzero);
  const std::string significant = mantissa.substr(0, mantissa.find_last_not_of('0') + 1);
  d.nonzero = true;
  d.mantissaDigits = mantissa.size();
  d.significantDigits = significant.size();
  d.mantissaWhole = DoubleFrom(mantissa);
  // 0.ddd times 10 to the power of the digits in front of the point, after the exponent.
  const std::int64_t power = static_cast<std::int64_t>(mantissa.size()) - static_cast<std::int64_t>(fractionDigits) +
                             d.exponent;
  d.magnitude = DoubleFrom("0." + significant + "e" + std::to_string(power));
  return d;
}

Cause RefusalCause(std::string_view token, bool isCount, bool splitRest, std::string_view fileName) {
  const std::string limit = std::to_string(isCount ? CountTokenLimit : ValueTokenLimit);
  if (splitRest) {
    return {Kind::SplitToken,
            "is the rest of a run of characters longer than a token's " + limit +
                ", which the program cuts there",
            "put a blank or a line end between the values, or write the number with fewer digits", ""};
  }
  for (const char c : token) {
    if (static_cast<unsigned char>(c) >= FirstNonAscii) return NonAsciiCause(token, fileName);
  }
  if (token.find_first_of(",;") != std::string_view::npos) return CommaCause(token, fileName);

  const std::optional<DecimalText> d = ParseDecimalText(token);
  if (isCount) {
    const std::size_t sign = IsSign(token[0]) ? 1 : 0;
    if (d && (d->hasPoint || d->hasExponent)) {
      return {Kind::CountNotInteger, "is not a whole number, and the count is an integer", "write the count as digits alone",
              ""};
    }
    if (d || (token.size() > sign + 1 && token[sign] == '$')) {
      return {Kind::OutOfRange, "lies beyond the count's range, -2147483648 to 2147483647 (or 8 hexadecimal digits)",
              "write the number of points, at most 100", ""};
    }
  } else if (d) {
    if (d->exponent > MaxExponent || d->exponent < -MaxExponent) {
      return {Kind::OutOfRange, "has an exponent beyond -63 to 63", "write the value with an exponent from -63 to 63",
              ""};
    }
    if (d->mantissaWhole > MaxReal) {
      return {Kind::OutOfRange,
              "has " + std::to_string(d->mantissaDigits) +
                  " digits, which the program first takes together as one whole number, and that "
                  "passes its largest, about 1.7e38, whatever the point and the exponent make of it",
              "write the value with fewer digits (the program keeps about 12 significant digits)", ""};
    }
    if (d->magnitude > MaxReal) {
      return {Kind::OutOfRange, "lies beyond the largest number the program holds, about 1.7e38",
              "scale the values (measure in a larger unit)", ""};
    }
    return {Kind::OutOfRange,
            "has too many digits after the point for its exponent (the program scales by 10^-74 at most)",
            "write the value with fewer digits", ""};
  }

  const std::size_t number = NumberPrefix(token);
  if (number > 0 && number < token.size() && !IsDigit(token[number]) && token[number] != '.') {
    const std::string rest(token.substr(number));
    return {Kind::UnitSuffix,
            "is a number followed by " + Quoted(rest) + (isCount ? "" : ", perhaps a unit,") +
                " where the program wants the number alone",
            isCount ? "put a blank between the count and the word" : "drop the unit; words and units belong on the count's line", ""};
  }
  if (!isCount && token.find('$') != std::string_view::npos && NumberPrefix(token) == 0) {
    return {Kind::InvalidNumber, "is hexadecimal, which only the count and exponents may be",
            "write the value in decimal", ""};
  }
  bool word = true;
  for (const char c : token) word = word && IsLetter(c);
  if (word) {
    return {Kind::InvalidNumber,
            "is a word, where after the count's line the program reads numbers only",
            "words, such as headings and units, belong on the count's line, after the count", ""};
  }
  return {Kind::InvalidNumber, "is not a number", isCount ? "write the number of points first in the file"
                                                          : "write each value as digits, with an optional sign, "
                                                            "point and exponent",
          ""};
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte >= FirstPrintable && byte <= LastPrintable) {
      quoted += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(byte));
      quoted += hex;
    }
  }
  return quoted + "\"";
}

}  // namespace lsqfit::check
