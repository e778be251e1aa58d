// The fuzz target's two halves and the check that ends the process on a broken promise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                             \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (false)

// The reader's promises on the input as "data.txt": what each reading statement gives,
// token by token, wherever the 128-byte blocks fall; then the number type's and the
// fit's invariants on the values read.
void CheckReading(const std::uint8_t* data, std::size_t size);

// The whole run's promises on the input as "data.txt": status, report, results table.
void CheckWholeRun(const std::uint8_t* data, std::size_t size);
