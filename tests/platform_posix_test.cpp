// The POSIX host unit's signal hooks: SIGFPE is the divide fault only when the
// processor raised it; one sent by a process is a break, met at the next host call.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "divide_instruction.h"
#include "platform.h"

namespace {

constexpr int DivideFaultStatus = 200;
constexpr int BreakStatus = 77;  // the test's own, so that a break cannot pass for a fault

[[noreturn]] void EndWithDivideFaultStatus() { std::_Exit(DivideFaultStatus); }
[[noreturn]] void EndWithBreakStatus() { std::_Exit(BreakStatus); }
void EmptyNothing() {}

TEST(PosixSignalHooks, ProcessorDivideFaultReachesTheDivideFaultAction) {
#if !defined(__x86_64__) && !defined(__i386__)
  GTEST_SKIP() << "the divide instruction is written for x86";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::int32_t dividend, divisor;
  };
  for (const Case c : {Case{"zero divisor", 7, 0}, Case{"quotient overflow", INT32_MIN, -1}}) {
    EXPECT_EXIT(
        {
          PlatformInstallHooks(EndWithBreakStatus, EndWithDivideFaultStatus, EmptyNothing);
          static_cast<void>(DivideInstruction(c.dividend, c.divisor));
        },
        ::testing::ExitedWithCode(DivideFaultStatus), "")
        << c.what;
  }
#endif
}

// Sent by the process to itself (si_code SI_TKILL, as kill or sigqueue from another
// process would be SI_USER or SI_QUEUE), SIGFPE ends the run as a break at the next
// host call, never through the divide fault's end sequence in the middle of a step.
TEST(PosixSignalHooks, SigfpeSentByAProcessIsABreak) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PlatformInstallHooks(EndWithBreakStatus, EndWithDivideFaultStatus, EmptyNothing);
        std::raise(SIGFPE);
        static_cast<void>(PlatformClose(-1));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(BreakStatus), "");
}

}  // namespace
