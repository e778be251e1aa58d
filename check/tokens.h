// What a token's text says about it, for the findings: the digits of a number as the
// file writes it, and the likely cause when the program refused a token.  The verdict
// (valid or not, and the value) is always the program's own; these functions only look
// at the characters to explain it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lsqfit/check.h"

namespace lsqfit::check {

// A token in the plain decimal form the file's values take: an optional sign, digits
// with an optional point, an optional exponent "E" or "e" with an optional sign and
// decimal digits, or "$" and hexadecimal digits.
struct DecimalText {
  std::size_t mantissaDigits = 0;     // digits of the mantissa, leading zeros left out
  std::size_t significantDigits = 0;  // leading and trailing zeros left out
  bool nonzero = false;               // a digit other than 0 in the mantissa
  bool hasPoint = false;
  bool hasExponent = false;
  std::int64_t exponent = 0;  // the exponent's value, held at +-10^9 when larger
  // The magnitude the text denotes, as the nearest double (infinity beyond doubles).
  double magnitude = 0;
  // The mantissa's digits taken as one whole number, as the nearest double.
  double mantissaWhole = 0;
};

// The token read as DecimalText; empty when it does not have that form.
std::optional<DecimalText> ParseDecimalText(std::string_view token);

// Why the program refused a token, from its characters.
struct Cause {
  Kind kind;
  std::string message;  // what the token is, after its quoted text and place
  std::string fix;
  std::string command;  // for `fileName`, already quoted for the shell
};

// The cause for a count token (`isCount`) or a value token the program refused.
// `splitRest` says the token is the rest of a longer run of characters, cut at the
// token's limit.
Cause RefusalCause(std::string_view token, bool isCount, bool splitRest, std::string_view fileName);

// Whether a refused token reads either as a decimal comma or as a thousands separator:
// one to three digits, a comma, three digits ("1,000").
bool AmbiguousComma(std::string_view token);

// The cause for an ambiguous comma (AmbiguousComma) in a file whose other tokens do not
// tell which it is.
Cause AmbiguousCommaCause(std::string_view fileName);

// The causes of a thousands separator and of a decimal comma, for the ambiguous tokens
// of a file whose other tokens tell which it is.
Cause ThousandsCause(std::string_view fileName);

// The text in double quotes, every byte outside 20h-7Eh written as \xHH and the quote
// and the backslash behind a backslash, for messages that must stay ASCII.
std::string Quoted(std::string_view text);

}  // namespace lsqfit::check
