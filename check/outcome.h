// The run-time error line in words: what its code means at its location.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codes.h"
#include "locations.h"

namespace lsqfit::check {

// The offset of a report line's location "SSSS:OOOO" (0x0181 for "0000:0181"); empty
// when the text is no location.
std::optional<std::uint16_t> LocationOffset(std::string_view location);

// Whether a report line's location "SSSS:OOOO" is `at`.
bool IsLocation(std::string_view location, CodeLocation at);

// The fit's step that a location 01sn names, in words ("a = NumA / Det"); empty for a
// location outside the fit.
std::optional<std::string> FitStep(std::uint16_t offset);

// What a run that ended with `code` at `location` ran into, in words.  `n` is the run's N
// and `valueIndex` the index (1-based) of the value of Y or X being read when the stop
// came there.
std::string Meaning(int code, std::string_view location, int n, std::size_t valueIndex);

}  // namespace lsqfit::check
