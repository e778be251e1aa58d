// The processor's divide instruction itself, for the tests of the divide fault's hook:
// the fault is the hardware's, and no C++ division (whose fault would be undefined
// behaviour) is involved.  Written for x86; elsewhere there is none.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
inline std::int32_t DivideInstruction(std::int32_t dividend, std::int32_t divisor) {
  std::int32_t high = dividend < 0 ? -1 : 0;
  asm volatile("idivl %2" : "+a"(dividend), "+d"(high) : "r"(divisor) : "cc");
  return dividend;
}
#endif
