// Texts that lsqfit-check's tests make and read: a data file in UTF-16, and the equation
// and variance lines of lsqfit's standard output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The same text in UTF-16 (ASCII text only), with or without a byte-order mark.
inline std::string Utf16(std::string_view text, bool littleEndian, bool mark) {
  std::string bytes = mark ? (littleEndian ? "\xFF\xFE" : "\xFE\xFF") : "";
  for (const char c : text) bytes += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
  return bytes;
}

// The report's equation and variance lines in lsqfit's standard output, in order, each
// without its CR LF.
inline std::vector<std::string> FitLines(std::string_view report) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = report.find("\r\n", at)) != std::string_view::npos; at = end + 2) {
    const std::string line(report.substr(at, end - at));
    if (line.rfind("y=", 0) == 0 || line.rfind("So2=", 0) == 0 || line.rfind("Sa2=", 0) == 0 ||
        line.rfind("Sb2=", 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}
