// Helpers of the exact models in the tests: GMP rationals, exact at every step.
#pragma once

#include <gmpxx.h>

// q * 2^n, exactly, for any sign of n.
inline mpq_class TimesPowerOfTwo(mpq_class q, long n) {
  if (n >= 0) {
    mpq_mul_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(n));
  } else {
    mpq_div_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(-n));
  }
  return q;
}
