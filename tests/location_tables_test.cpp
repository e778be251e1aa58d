// The tables of stop locations in the README ("### Locations") and in the man page
// (".SH LOCATIONS") against src/locations.h, their one home: every location there has
// exactly one row with a description in each table, and no row names a location that
// locations.h lacks.  A cell names locations as SSSS:OOOO or OOOO (segment 0000), in a
// list ("A, B") or a range ("A – B", in the man page "A\(enB"), which names every
// location from A to B.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "locations.h"

namespace {

// A location as one number, segment in the high half: ranges run over the offset.
using Key = std::uint32_t;
constexpr unsigned SegmentShift = 16;

constexpr Key KeyOf(CodeLocation at) { return Key{at.segment} << SegmentShift | Key{at.offset}; }

std::uint16_t Hex(const std::string& digits) { return static_cast<std::uint16_t>(std::stoul(digits, nullptr, 16)); }

std::string KeyText(Key key) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", key >> SegmentShift, key & 0xFFFFu);
  return text;
}

// The file at PATH below the source tree, whole; empty (and a failure) when unreadable.
std::string SourceFile(const std::string& path) {
  std::ifstream file(std::string(LSQFIT_SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(file) << "cannot read " << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Every present location that locations.h defines, by its name.
std::map<std::string, Key> HeaderLocations() {
  const std::string text = SourceFile("src/locations.h");
  static const std::regex definition(
      R"(CodeLocation\s+(\w+)\s*\{\s*0x([0-9A-Fa-f]{1,4})\s*,\s*0x([0-9A-Fa-f]{1,4})\s*\})");
  std::map<std::string, Key> locations;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), definition); match != std::sregex_iterator();
       ++match) {
    const CodeLocation at{Hex((*match)[2]), Hex((*match)[3])};
    if (IsPresent(at)) locations[(*match)[1]] = KeyOf(at);
  }
  return locations;
}

struct Row {
  std::string locations;
  std::string description;
};

// The README's table: the rows after its header and delimiter rows, up to the next heading.
std::vector<Row> ReadmeRows() {
  std::vector<Row> rows;
  bool inside = false;
  int tableLine = 0;
  for (const std::string& line : Lines(SourceFile("README.md"))) {
    if (line.starts_with("#")) inside = line == "### Locations";
    if (!inside || !line.starts_with("|")) continue;
    constexpr int HeaderAndDelimiter = 2;
    if (++tableLine <= HeaderAndDelimiter) continue;
    // "| locations | description |": the text before the first bar is empty.
    std::vector<std::string> cells;
    std::istringstream stream(line);
    for (std::string cell; std::getline(stream, cell, '|');) cells.push_back(Trimmed(cell));
    rows.push_back({cells.size() > 1 ? cells[1] : "", cells.size() > 2 ? cells[2] : ""});
    if (cells.size() != 3) ADD_FAILURE() << "README: a row of the locations table is not two cells: " << line;
  }
  return rows;
}

// The man page's list: each .TP's tag line (its font request dropped) and the text lines
// after it, up to the next request.
std::vector<Row> ManPageRows() {
  std::vector<Row> rows;
  bool inside = false;
  bool tagNext = false;
  bool describing = false;
  for (const std::string& line : Lines(SourceFile("doc/lsqfit.1"))) {
    if (line.starts_with(".SH")) inside = line == ".SH LOCATIONS";
    if (!inside) continue;
    if (tagNext) {
      const std::size_t text = line.starts_with(".") ? line.find(' ') : 0;
      rows.push_back({Trimmed(text == std::string::npos ? "" : line.substr(text)), ""});
      tagNext = false;
      describing = true;
    } else if (line.starts_with(".")) {
      tagNext = line == ".TP";
      describing = false;
    } else if (describing) {
      std::string& description = rows.back().description;
      description += (description.empty() ? "" : " ") + line;
    }
  }
  return rows;
}

struct Cell {
  std::vector<Key> keys;
  bool readable;
};

// The locations a cell names; not readable when anything but locations, ", " and range
// dashes stands in it, or a range runs backwards or across segments.
Cell LocationsOfCell(std::string text) {
  constexpr std::string_view ManDash = "\\(en";
  constexpr std::string_view EnDash = "\xE2\x80\x93";
  for (std::size_t at; (at = text.find(ManDash)) != std::string::npos;) text.replace(at, ManDash.size(), EnDash);
  static const std::regex location(R"((?:([0-9A-F]{4}):)?([0-9A-F]{4}))");
  Cell cell{{}, true};
  std::size_t end = 0;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), location); match != std::sregex_iterator();
       ++match) {
    const auto start = static_cast<std::size_t>(match->position());
    const std::string separator = Trimmed(std::string_view(text).substr(end, start - end));
    const Key key = KeyOf({(*match)[1].matched ? Hex((*match)[1]) : std::uint16_t{0}, Hex((*match)[2])});
    if (cell.keys.empty() ? !separator.empty() : separator != "," && separator != EnDash) cell.readable = false;
    if (separator == EnDash && !cell.keys.empty()) {
      const Key first = cell.keys.back();
      if (key >> SegmentShift != first >> SegmentShift || key < first) cell.readable = false;
      for (Key inner = first + 1; inner < key; ++inner) cell.keys.push_back(inner);
    }
    cell.keys.push_back(key);
    end = static_cast<std::size_t>(match->position() + match->length());
  }
  if (cell.keys.empty() || !Trimmed(std::string_view(text).substr(end)).empty()) cell.readable = false;
  return cell;
}

// The parse of locations.h sees the definitions the program is built with.
TEST(LocationTablesTest, HeaderParseFindsTheProgramsLocations) {
  const std::map<std::string, Key> header = HeaderLocations();
  const std::pair<const char*, CodeLocation> samples[] = {
      {"BannerBlank1", At::BannerBlank1}, {"FinalFlush", At::FinalFlush},
      {"SumR2Add", At::SumR2Add},         {"DivideFault", At::DivideFault},
  };
  for (const auto& [name, at] : samples) {
    ASSERT_TRUE(header.contains(name)) << name;
    EXPECT_EQ(KeyText(header.at(name)), KeyText(KeyOf(at))) << name;
  }
  EXPECT_FALSE(header.contains("NoLocation")) << "0000:0000 is no place where a run stops";
}

struct Document {
  const char* name;
  std::vector<Row> (*rows)();
};

void PrintTo(const Document& document, std::ostream* out) { *out << document.name; }

class LocationTableTest : public testing::TestWithParam<Document> {};

TEST_P(LocationTableTest, NamesEveryLocationOfTheHeaderOnceAndNoOther) {
  const std::map<std::string, Key> header = HeaderLocations();
  std::map<Key, int> rowsNaming;
  for (const auto& [name, key] : header) rowsNaming[key] = 0;

  const std::vector<Row> rows = GetParam().rows();
  for (const Row& row : rows) {
    const Cell cell = LocationsOfCell(row.locations);
    EXPECT_TRUE(cell.readable) << "cannot read the locations of the row \"" << row.locations << "\"";
    EXPECT_FALSE(row.description.empty()) << "the row \"" << row.locations << "\" has no description";
    for (const Key key : cell.keys) {
      if (rowsNaming.contains(key)) {
        ++rowsNaming[key];
      } else {
        ADD_FAILURE() << "the row \"" << row.locations << "\" names " << KeyText(key) << ", which locations.h lacks";
      }
    }
  }
  for (const auto& [name, key] : header) {
    EXPECT_EQ(rowsNaming[key], 1) << name << " (" << KeyText(key) << ") is not named by exactly one row";
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, LocationTableTest,
                         testing::Values(Document{"Readme", ReadmeRows}, Document{"ManPage", ManPageRows}),
                         [](const testing::TestParamInfo<Document>& info) { return std::string(info.param.name); });

}  // namespace
