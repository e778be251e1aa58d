// The process harness's watcher: which calls it holds and how it names them.  A case
// that asks for more calls than the default ones must see the same run; a case that asks
// for none must be held only at the default ones.
#include "program_harness.h"
#include "report_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace program_cases;
using namespace program_harness;

// Every kind of the table of watchable calls.
const std::vector<HostCallKind> EveryKind = {
    HostCallKind::Open,  HostCallKind::Read,  HostCallKind::Write, HostCallKind::Close, HostCallKind::Fstat,
    HostCallKind::Newfstatat, HostCallKind::Statx, HostCallKind::Lstat, HostCallKind::Flock, HostCallKind::Fcntl,
    HostCallKind::Dup,   HostCallKind::Poll,  HostCallKind::Ppoll,
};

// Whether a call of one of `kinds` on `target` was seen.
bool Saw(const Outcome& outcome, std::initializer_list<HostCallKind> kinds, const std::string& target) {
  return std::any_of(outcome.calls.begin(), outcome.calls.end(), [&](const HostCall& call) {
    return call.target == target && std::find(kinds.begin(), kinds.end(), call.kind) != kinds.end();
  });
}

// The four-point example, watched with the default calls and with every call of the
// table, letting each run: the documented report, status 0 and the whole table either
// way.  The default watch holds no other kind; the wide one also sees the program
// examine its three files (an fstat, which the C library may make a newfstatat on the
// handle) and check its standard handles (fcntl), each named as for a read or write.
TEST_F(ProgramRun, WatchingMoreCallsChangesNothingInTheRun) {
  for (const bool every : {false, true}) {
    SCOPED_TRACE(every ? "every call watched" : "default calls watched");
    WriteData(FourPoints);
    WriteWholeFile(InWork("results.txt"), StaleResults);
    Launch launch = StdoutTo(StdoutKind::File);
    launch.watch = true;
    if (every) launch.alsoWatched = EveryKind;
    const Outcome outcome = Run(launch);
    if (outcome.watchUnavailable) GTEST_SKIP() << "the host does not let the test watch the program's calls";
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(FourPointsReport, outcome.out);
    EXPECT_EQ(std::optional<std::string>(FourPointsTable), Results());
    EXPECT_TRUE(Saw(outcome, {HostCallKind::Open}, "data.txt"));
    EXPECT_TRUE(Saw(outcome, {HostCallKind::Write}, "stdout"));
    if (!every) {
      for (const HostCall& call : outcome.calls) {
        const HostCallKind kind = call.kind;
        EXPECT_TRUE(kind == HostCallKind::Open || kind == HostCallKind::Read || kind == HostCallKind::Write ||
                    kind == HostCallKind::Close)
            << HostCallName(kind) << " on " << call.target << " was held";
      }
      continue;
    }
    for (const char* file : {"data.txt", "results.txt", "stdout"}) {
      EXPECT_TRUE(Saw(outcome, {HostCallKind::Fstat, HostCallKind::Newfstatat}, file)) << file;
    }
    EXPECT_TRUE(Saw(outcome, {HostCallKind::Fcntl}, "stdout"));
  }
}

}  // namespace
