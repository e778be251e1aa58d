// The text stream shared by the reading side (the data file) and the writing side
// (standard output, the results file): a handle, a mode and a 128-byte buffer.
#pragma once

#include <cstdint>

#include "platform.h"

inline constexpr std::uint16_t StreamBufferSize = 128;

enum class StreamMode : std::uint8_t { Closed, Reading, Writing };

struct TextStream {
  const char* name;     // the file it is bound to; null for a standard stream
  StreamMode mode;
  Handle handle;
  bool isDevice;        // writing side: a character device, handed each line at its end
  std::uint16_t fill;   // bytes in the buffer: read, or stored and not yet handed over
  std::uint16_t position;  // reading side: next byte to take, 0..fill
  std::uint8_t buffer[StreamBufferSize];
};

// Binds a closed stream to a file name; touches nothing on disk.
inline void BindFile(TextStream& stream, const char* name) {
  stream = TextStream{};
  stream.name = name;
}
