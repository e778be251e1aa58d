// End-to-end runs of the program: "results.txt".  The table after a complete run, a
// results file that cannot take the whole table, a results file that is another file
// under its name (the data file, standard output's file) or cannot be examined, one
// replaced by a link while the run goes on, two runs in one directory at once, and a
// link planted in a shared directory.
#include "program_harness.h"
#include "report_cases.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace program_cases;
using namespace program_harness;
namespace fs = std::filesystem;

// "results.txt" after a complete run: the table for the four-point example and for the
// same X with Y reversed (derived as described at FourPointsTable).
TEST_F(ProgramRun, ResultsTable) {
  const std::pair<const char*, std::string> runs[] = {
      {FourPoints, FourPointsTable},
      {FourPointsReversed, FourPointsReversedTable},
  };
  for (const auto& [data, expected] : runs) {
    WriteData(data);
    std::error_code ignored;
    fs::remove(InWork("results.txt"), ignored);
    const Outcome outcome = Run(StdoutTo(StdoutKind::Pipe));
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(std::optional<std::string>(expected), Results()) << data;
  }
}

// A results file that cannot take the whole table (a file size limit; the report goes
// to a pipe, which the limit does not touch): the complete report, then the disk write
// error at the table's write, and "results.txt" emptied again, so that a cut table never
// passes for a whole one.  The table of the four-point example is 263 bytes, written at
// once.
TEST_F(ProgramRun, ResultsFileCutShort) {
  const std::pair<rlim_t, const char*> limits[] = {
      {100, "0051"},
      {262, "0051"},  // one byte short
  };
  for (const auto& [limit, offset] : limits) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    WriteData(FourPoints);
    Launch launch = StdoutTo(StdoutKind::Pipe);
    launch.fileSizeLimit = limit;
    const Outcome outcome = Run(launch);
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(101, outcome.status);
    EXPECT_EQ(FourPointsReport + ErrorLine("101", offset), outcome.out);
    EXPECT_EQ(std::optional<std::string>(""), Results());
  }
}

// "results.txt" that is "data.txt" under another name: emptying it would destroy the
// data.  The run stops with "access denied" (5) at the creation of "results.txt", and
// the data file keeps every byte and its links.
TEST_F(ProgramRun, ResultsFileLinkedToTheDataFile) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    std::error_code ignored;
    fs::remove(InWork("results.txt"), ignored);
    WriteData(FourPoints);
    if (symbolic) {
      fs::create_symlink("data.txt", InWork("results.txt"));
    } else {
      fs::create_hard_link(InWork("data.txt"), InWork("results.txt"));
    }
    const Outcome outcome = Run(StdoutTo(StdoutKind::Pipe));
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(5, outcome.status);
    EXPECT_EQ(Banner + ErrorLine("005", "0021"), outcome.out);
    EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
    if (symbolic) {
      EXPECT_TRUE(fs::is_symlink(InWork("results.txt")));
    } else {
      EXPECT_EQ(2u, fs::hard_link_count(InWork("data.txt")));
    }
  }
}

// Standard output redirected into "results.txt" (`lsqfit > results.txt`): emptying it
// and writing the table there would destroy the report written so far.  The run stops
// with "access denied" (5) at the creation of "results.txt", and the file holds what a
// redirected run that fails there shows: the banner and the report line.
TEST_F(ProgramRun, StandardOutputIntoTheResultsFile) {
  WriteData(FourPoints);
  // The standard output file, reached through "results.txt", is the same file.
  fs::create_symlink(StdoutPath(), InWork("results.txt"));
  const Outcome outcome = Run(StdoutTo(StdoutKind::File));
  ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
  EXPECT_EQ(5, outcome.status);
  EXPECT_EQ(Banner + ErrorLine("005", "0021"), outcome.out);
  EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
}

// The examinations behind the same-file checks fail (EIO, as on a flaky network or
// FUSE file system): not knowing is no licence to empty a file.  The run stops at the
// creation of "results.txt" with that failure's code, a read fault (161), and neither
// file loses a byte: "results.txt" is a link to "data.txt", or the file standard output
// goes into.  The watcher fails the n-th examination after the run has taken its hold
// on "results.txt": of "results.txt", of the data file, of standard output.
TEST_F(ProgramRun, SameFileCheckThatCannotExamineRefuses) {
  constexpr const char* Examined[] = {"results.txt", "the data file", "standard output"};
  for (const bool intoStdout : {false, true}) {
    for (std::size_t failing = 0; failing < std::size(Examined); ++failing) {
      SCOPED_TRACE(std::string(intoStdout ? "results.txt is standard output's file" : "results.txt -> data.txt") +
                   ", the examination of " + Examined[failing] + " fails");
      std::error_code ignored;
      fs::remove(InWork("results.txt"), ignored);
      WriteData(FourPoints);
      fs::create_symlink(intoStdout ? StdoutPath() : fs::path("data.txt"), InWork("results.txt"));
      Launch launch = StdoutTo(intoStdout ? StdoutKind::File : StdoutKind::Pipe);
      launch.alsoWatched = {HostCallKind::Flock, HostCallKind::Fstat, HostCallKind::Newfstatat, HostCallKind::Statx};
      bool held = false;
      std::size_t examinations = 0;
      const Watch watch = [&](const HostCall& call) {
        Verdict verdict;
        const bool examination = call.kind == HostCallKind::Fstat || call.kind == HostCallKind::Newfstatat ||
                                 call.kind == HostCallKind::Statx;
        if (call.kind == HostCallKind::Flock) {
          held = true;
        } else if (held && examination && examinations++ == failing) {
          verdict.error = EIO;
        }
        return verdict;
      };
      const Outcome outcome = Run(launch, watch);
      if (outcome.watchUnavailable) GTEST_SKIP() << "the host does not let the test watch the program's calls";
      ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
      EXPECT_EQ(161, outcome.status);
      EXPECT_EQ(Banner + ErrorLine("161", "0021"), outcome.out);
      EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
      EXPECT_TRUE(fs::is_symlink(InWork("results.txt")));
    }
  }
}

// Nothing is opened by name after the checks.  While the run is held in its last
// write-out (0053) or in the close of "results.txt" (0052), "results.txt" is renamed
// and a link to "data.txt" put in its place; then that call fails (EIO).  The end
// sequence empties the file it opened, through a handle of its own (the renamed one is
// empty), and the data keeps every byte.
TEST_F(ProgramRun, ResultsFileReplacedByALinkIsNotOpenedAgain) {
  struct Case {
    const char* name;
    HostCallKind kind;
    const char* target;
    std::size_t index;
    const char* offset;
  };
  const Case cases[] = {
      {"the report's last write-out", HostCallKind::Write, "stdout", 3, "0053"},
      {"the close of results.txt", HostCallKind::Close, "results.txt", 0, "0052"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(InWork("results.txt"), ignored);
    fs::remove(InWork("results.old"), ignored);
    WriteData(FourPoints);
    const Watch watch = [&](const HostCall& call) {
      Verdict verdict;
      if (call.kind == c.kind && call.target == c.target && call.index == c.index) {
        fs::rename(InWork("results.txt"), InWork("results.old"));
        fs::create_symlink("data.txt", InWork("results.txt"));
        verdict.error = EIO;
      }
      return verdict;
    };
    const Outcome outcome = Run(StdoutTo(StdoutKind::File), watch);
    if (outcome.watchUnavailable) GTEST_SKIP() << "the host does not let the test watch the program's calls";
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(160, outcome.status);
    const std::string before = c.index == 3 ? Prefix(FourPointsReport, 3 * BlockSize) : FourPointsReport;
    EXPECT_EQ(before + ErrorLineAfter(before, "160", c.offset), outcome.out);
    EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
    EXPECT_EQ(std::optional<std::string>(""), ReadWholeFile(InWork("results.old")));
  }
}

// Two runs in one directory at once: one run per "results.txt".  The first run is held
// in the write of its table while the second runs from start to end: the second finds
// "results.txt" held and stops with "access denied" (5) at its creation, changing
// neither file; the first then ends with 0 and the whole table.
TEST_F(ProgramRun, TwoRunsAtOnceInOneDirectory) {
  WriteData(FourPoints);
  WriteWholeFile(InWork("results.txt"), StaleResults);
  Outcome second;
  std::optional<std::string> resultsMeanwhile;
  const Watch holdFirst = [&](const HostCall& call) {
    if (call.kind == HostCallKind::Write && call.target == "results.txt" && call.index == 0) {
      resultsMeanwhile = Results();
      second = Run(StdoutTo(StdoutKind::Pipe));
    }
    return Verdict{};
  };
  const Outcome first = Run(StdoutTo(StdoutKind::Pipe), holdFirst);
  if (first.watchUnavailable) GTEST_SKIP() << "the host does not let the test watch the program's calls";
  ASSERT_TRUE(second.ended && second.exited) << Describe(second);
  EXPECT_EQ(5, second.status);
  EXPECT_EQ(Banner + ErrorLine("005", "0021"), second.out);
  EXPECT_EQ(std::optional<std::string>(""), resultsMeanwhile) << "the first run had emptied it";
  ASSERT_TRUE(first.ended && first.exited) << Describe(first);
  EXPECT_EQ(0, first.status);
  EXPECT_EQ(FourPointsReport, first.out);
  EXPECT_EQ(std::optional<std::string>(FourPointsTable), Results());
  EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
}

// A symbolic link "results.txt" in a sticky directory that anyone may write to (like
// /tmp) is followed only when it belongs to the user or to the directory's owner, as
// the kernel's protected_symlinks = 1 would have it, whatever the host's setting: a
// link another user planted there cannot make the run overwrite its target.  Elsewhere
// every link is followed.  (The run is root's; the other user is nobody, 65534.)
TEST_F(ProgramRun, LinkPlantedInASharedDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
  constexpr uid_t OtherUser = 65534;
  struct Case {
    const char* name;
    mode_t directoryMode;
    uid_t directoryOwner;
    uid_t linkOwner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link in a sticky shared directory", 01777, 0, OtherUser, false},
      {"the user's own link there", 01777, 0, 0, true},
      {"the directory owner's link there", 01777, OtherUser, OtherUser, true},
      {"another user's link in a shared directory that is not sticky", 0777, 0, OtherUser, true},
      {"another user's link in a sticky directory only its owner writes", 01755, 0, OtherUser, true},
  };
  const fs::path victim = root_ / "victim";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteData(FourPoints);
    WriteWholeFile(victim, StaleResults);
    std::error_code ignored;
    fs::remove(InWork("results.txt"), ignored);
    fs::create_symlink(victim, InWork("results.txt"));
    ASSERT_EQ(0, lchown(InWork("results.txt").c_str(), c.linkOwner, static_cast<gid_t>(-1))) << std::strerror(errno);
    ASSERT_EQ(0, chown(work_.c_str(), c.directoryOwner, static_cast<gid_t>(-1))) << std::strerror(errno);
    ASSERT_EQ(0, chmod(work_.c_str(), c.directoryMode)) << std::strerror(errno);
    const Outcome outcome = Run(StdoutTo(StdoutKind::Pipe));
    chmod(work_.c_str(), 0755);
    chown(work_.c_str(), 0, static_cast<gid_t>(-1));
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    if (c.followed) {
      EXPECT_EQ(0, outcome.status);
      EXPECT_EQ(std::optional<std::string>(FourPointsTable), ReadWholeFile(victim));
    } else {
      EXPECT_EQ(5, outcome.status);
      EXPECT_EQ(Banner + ErrorLine("005", "0021"), outcome.out);
      EXPECT_EQ(std::optional<std::string>(StaleResults), ReadWholeFile(victim));
    }
    EXPECT_TRUE(fs::is_symlink(InWork("results.txt")));
  }
  // A link to a device works as before, wherever it is.
  std::error_code ignored;
  fs::remove(InWork("results.txt"), ignored);
  fs::create_symlink("/dev/null", InWork("results.txt"));
  const Outcome outcome = Run(StdoutTo(StdoutKind::Pipe));
  ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ(FourPointsReport, outcome.out);
}

}  // namespace
