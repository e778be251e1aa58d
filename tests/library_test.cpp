// The library's own promises, beyond the report cases that every end-to-end test runs
// through it: which points and quantities a run gives (and when it gives none), that
// the doubles are the program's exact values, that a run in memory starts as a fresh
// process does, and that runs from several threads at once do not mix.
//
// Expected values are the documented figures of the four-point example (bit patterns
// of its Reals, decoded here by hand) and plain integers.
#include <gtest/gtest.h>

#include <lsqfit/lsqfit.h>

#include "report_cases.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

lsqfit::RunResult RunData(std::string_view data) { return lsqfit::RunOnBytes(data.data(), data.size()); }

// m * 2^e for an exponent byte `exponentByte` and a 40-bit significand, as a double.
double RealValue(int exponentByte, std::uint64_t significand) {
  return std::ldexp(static_cast<double>(significand), exponentByte - 129 - 39);
}

using program_cases::Banner;
using program_cases::FourPoints;

TEST(Library, FourPointsGiveTheExactQuantities) {
  const lsqfit::RunResult r = RunData(FourPoints);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.location, "");
  EXPECT_EQ(r.n, 4);
  EXPECT_EQ(r.y, (std::vector<double>{3, 5, 6, 9}));
  EXPECT_EQ(r.x, (std::vector<double>{1, 2, 3, 4}));
  // The documented bit patterns: b = (81h, F333333333h), SumR2 = (80h, B333333331h),
  // So2 = (7Fh, B333333331h), Sa2 = (80h, 8666666665h), Sb2 = (7Dh, 8F5C28F5C1h).
  EXPECT_EQ(r.a, 1.0);
  EXPECT_EQ(r.b, RealValue(0x81, 0xF333333333));
  EXPECT_EQ(r.sumR2, RealValue(0x80, 0xB333333331));
  EXPECT_EQ(r.so2, RealValue(0x7F, 0xB333333331));
  EXPECT_EQ(r.sa2, RealValue(0x80, 0x8666666665));
  EXPECT_EQ(r.sb2, RealValue(0x7D, 0x8F5C28F5C1));
  EXPECT_EQ(r.report, program_cases::FourPointsReport);
  EXPECT_EQ(r.results.rfind(program_cases::ResultsHeader, 0), 0u) << r.results;
}

// Which values and quantities a stopped run gives: the values read before the stop, the
// coefficients once the line was fitted, the variances once they were computed.
TEST(Library, AStoppedRunGivesWhatItComputedBeforeTheStop) {
  struct Case {
    std::string_view name, data;
    int status;
    std::string location;
    std::vector<double> y, x;
    bool coefficients, variances;
  };
  const std::vector<Case> cases = {
      {"invalid third Y", "4\r\n3 5 x 9\r\n1 2 3 4\r\n", 106, "0000:0032", {3, 5}, {}, false, false},
      {"invalid second X", "2\r\n3 5\r\n1 x\r\n", 106, "0000:0033", {3, 5}, {1}, false, false},
      {"invalid count", "x\r\n", 106, "0000:0030", {}, {}, false, false},
      {"count above 100", "101\r\n", 201, "0000:0031", {}, {}, false, false},
      {"no points", "", 200, "0000:0181", {}, {}, false, false},
      {"all X equal", "3\r\n1 2 3\r\n2 2 2\r\n", 200, "0000:0181", {1, 2, 3}, {2, 2, 2}, false, false},
      {"two points: no variances", "2\r\n3 5\r\n1 2\r\n", 200, "0000:01B1", {3, 5}, {1, 2}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const lsqfit::RunResult r = RunData(c.data);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.code, c.status);
    EXPECT_EQ(r.location, c.location);
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.a.has_value(), c.coefficients);
    EXPECT_EQ(r.b.has_value(), c.coefficients);
    EXPECT_EQ(r.so2.has_value(), c.variances);
    EXPECT_EQ(r.sb2.has_value(), c.variances);
    EXPECT_EQ(r.results, "") << "results.txt holds the table only after status 0";
    const std::string line = "Runtime error " + std::to_string(1000 + c.status).substr(1) + " at " + c.location + ".\r\n";
    EXPECT_EQ(r.report.substr(r.report.size() - line.size()), line);
  }
  const lsqfit::RunResult twoPoints = RunData("2\r\n3 5\r\n1 2\r\n");
  EXPECT_EQ(twoPoints.a, 1.0);
  EXPECT_EQ(twoPoints.b, 2.0);
}

// Where each token lies: offsets counted by hand in the data below.
TEST(Library, TokensAreWhereTheFileHoldsThem) {
  //                           0         1           2
  //                           0123 4 5 678901 2 3 4567890
  const lsqfit::RunResult r = RunData("\t 2 pts\r\n3  -5.5\r\n\x1a 1 2\r\n");
  ASSERT_TRUE(r.countToken.has_value());
  EXPECT_EQ(r.countToken->offset, 2u);
  EXPECT_EQ(r.countToken->text, "2");
  EXPECT_EQ(r.valuesStart, 9u);
  ASSERT_EQ(r.yTokens.size(), 2u);
  EXPECT_EQ(r.yTokens[0].offset, 9u);
  EXPECT_EQ(r.yTokens[0].text, "3");
  EXPECT_EQ(r.yTokens[1].offset, 12u);
  EXPECT_EQ(r.yTokens[1].text, "-5.5");
  // 1Ah ends the data: both values of X read as zero, with no token, in front of it.
  ASSERT_EQ(r.xTokens.size(), 2u);
  for (const lsqfit::Token& token : r.xTokens) {
    EXPECT_EQ(token.offset, 18u);
    EXPECT_EQ(token.text, "");
  }
  EXPECT_EQ(r.x, (std::vector<double>{0, 0}));
  EXPECT_FALSE(r.invalidToken.has_value());

  // A run of 70 token characters is two tokens: its first 64 characters, then the rest.
  const std::string run70 = "0." + std::string(62, '0') + "123456";
  const lsqfit::RunResult split = RunData("1\r\n" + run70);
  EXPECT_EQ(split.status, 200);
  ASSERT_EQ(split.yTokens.size(), 1u);
  EXPECT_EQ(split.yTokens[0].offset, 3u);
  EXPECT_EQ(split.yTokens[0].text, run70.substr(0, 64));
  ASSERT_EQ(split.xTokens.size(), 1u);
  EXPECT_EQ(split.xTokens[0].offset, 67u);
  EXPECT_EQ(split.xTokens[0].text, "123456");
  EXPECT_EQ(split.x, (std::vector<double>{123456}));

  const lsqfit::RunResult comma = RunData("2\r\n1 3,5\r\n");
  ASSERT_TRUE(comma.invalidToken.has_value());
  EXPECT_EQ(comma.invalidToken->offset, 5u);
  EXPECT_EQ(comma.invalidToken->text, "3,5");
  EXPECT_EQ(comma.location, "0000:0032");
}

TEST(Library, WithoutDataTheRunStopsAtTheOpen) {
  const lsqfit::RunResult r = lsqfit::RunWithoutData();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.location, "0000:0020");
  EXPECT_EQ(r.report, Banner + program_cases::ErrorLine("002", "0020"));
  EXPECT_EQ(r.results, "");
}

// Every run starts from zero: a run after a long, failing or different one gives the
// same bytes as the first run of the process.
TEST(Library, EachRunStartsAsAFreshProcess) {
  const lsqfit::RunResult first = RunData(FourPoints);
  RunData("100\r\n" + std::string(200 * 2, '7'));
  RunData("3\r\n1 2 x\r\n");
  RunData("2\r\n3 5\r\n1 2\r\n");
  const lsqfit::RunResult again = RunData(FourPoints);
  EXPECT_EQ(again.report, first.report);
  EXPECT_EQ(again.results, first.results);
  EXPECT_EQ(again.b, first.b);
  // A count of 1 after a run with four points: the fit sees one point, not four.
  const lsqfit::RunResult one = RunData("1\r\n5\r\n2\r\n");
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.location, "0000:0181");
}

TEST(Library, RunsFromManyThreadsDoNotMix) {
  const std::string_view inputs[] = {FourPoints, program_cases::FourPointsReversed, "2\r\n3 5\r\n1 2\r\n"};
  std::vector<lsqfit::RunResult> alone;
  for (std::string_view input : inputs) alone.push_back(RunData(input));
  constexpr int Threads = 6, RunsEach = 200;
  std::vector<int> mismatches(Threads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < RunsEach; ++i) {
        const std::size_t which = static_cast<std::size_t>(t + i) % 3;
        const lsqfit::RunResult r = RunData(inputs[which]);
        if (r.report != alone[which].report || r.results != alone[which].results || r.status != alone[which].status) {
          ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < Threads; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

TEST(Library, VersionIsTheOneTheBannerShows) {
  const std::string line = std::string("\r\nlsqfit ") + lsqfit::Version() + "\r\n \r\n";
  EXPECT_NE(RunData(FourPoints).report.find(line), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Runs in a directory: the promises of the program about its files, in a scratch
// directory per test.

class LibraryInDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lsqfit-library.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const char* name, std::string_view bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const char* name) const {
    std::ifstream file(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path dir_;
};

// results.txt that is data.txt under another name is refused before it is emptied.
TEST_F(LibraryInDirectory, ResultsLinkedToTheDataIsRefused) {
  Write("data.txt", FourPoints);
  std::filesystem::create_symlink("data.txt", dir_ / "results.txt");
  const lsqfit::RunResult r = lsqfit::RunInDirectory(dir_);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.location, "0000:0021");
  EXPECT_EQ(Read("data.txt"), FourPoints);
}

// Another run's hold on results.txt: refused at its creation, neither file changed.
TEST_F(LibraryInDirectory, ResultsHeldByAnotherRunIsRefused) {
  Write("data.txt", FourPoints);
  Write("results.txt", "another run's table\r\n");
  const int held = open((dir_ / "results.txt").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const lsqfit::RunResult r = lsqfit::RunInDirectory(dir_);
  close(held);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.location, "0000:0021");
  EXPECT_EQ(Read("results.txt"), "another run's table\r\n");
  // Once the hold is gone the run goes through.
  EXPECT_EQ(lsqfit::RunInDirectory(dir_).status, 0);
}

TEST_F(LibraryInDirectory, ADirectoryNamedDataTxtIsRefused) {
  std::filesystem::create_directory(dir_ / "data.txt");
  const lsqfit::RunResult r = lsqfit::RunInDirectory(dir_);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.location, "0000:0020");
}

TEST_F(LibraryInDirectory, ADirectoryThatCannotBeOpenedThrows) {
  EXPECT_THROW(lsqfit::RunInDirectory(dir_ / "no such run"), std::system_error);
  Write("data.txt", FourPoints);
  EXPECT_THROW(lsqfit::RunInDirectory(dir_ / "data.txt"), std::system_error);
}

// Every file a run opens is closed when it ends, whichever way it ends: many runs leave
// the process with the descriptors it had.
TEST_F(LibraryInDirectory, RunsLeaveNoFileOpen) {
  const auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  const auto before = openDescriptors();
  for (std::string_view data : {std::string_view(FourPoints), std::string_view("3\r\n1 x\r\n"), std::string_view("2\r\n1 2\r\n1 2\r\n")}) {
    Write("data.txt", data);
    for (int i = 0; i < 200; ++i) {
      lsqfit::RunInDirectory(dir_, true);
      lsqfit::RunInDirectory(dir_, false);
    }
  }
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
