// Runs the program on the bytes of the file named on the command line through the
// installed library, and writes what the program would: the report on standard
// output, and the exit status.
#include <lsqfit/lsqfit.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer DATA_FILE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "consumer: cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const lsqfit::RunResult run = lsqfit::RunOnBytes(data.data(), data.size());
  std::fwrite(run.report.data(), 1, run.report.size(), stdout);
  return run.status;
}
