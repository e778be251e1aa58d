// The one shape of a failure: the run-time code and the place it names.  The pure
// operations (the Real arithmetic, the parses, the fit's core) return one beside their
// result; only the stopping wrappers turn it into the end of the run.
#pragma once

#include "codes.h"
#include "locations.h"

struct Fault {
  RunCode code;     // 0: no failure
  CodeLocation at;  // NoLocation where the failing operation cannot know its place
  constexpr bool failed() const { return code != 0; }
};

inline constexpr Fault NoFault{0, NoLocation};
