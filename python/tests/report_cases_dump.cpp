// Writes the data files of the end-to-end report cases for the Python package's tests:
// under DIR, one directory per case, named after it, holding its data.txt (none for
// the case without one).  The tests run each through the package and the program.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "report_cases.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: report_cases_dump DIR\n", stderr);
    return 2;
  }
  try {
    const std::filesystem::path root = argv[1];
    for (const program_cases::ReportCase& reportCase : program_cases::ReportCases()) {
      const std::filesystem::path directory = root / reportCase.name;
      std::filesystem::create_directories(directory);
      if (!reportCase.data) continue;
      std::ofstream file(directory / "data.txt", std::ios::binary);
      file.write(reportCase.data->data(), static_cast<std::streamsize>(reportCase.data->size()));
      if (!file) {
        std::fprintf(stderr, "report_cases_dump: cannot write %s\n", (directory / "data.txt").c_str());
        return 1;
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "report_cases_dump: %s\n", error.what());
    return 1;
  }
  return 0;
}
