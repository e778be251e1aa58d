// Text streams: a named or standard file with a mode, the host's handle and a 128-byte
// buffer; and the pending input/output failure that every stream operation records.
//
// This unit owns binding, opening, closing, the buffer's refill and hand-over, and the
// rules every stream operation follows: an operation starts only while no failure is
// pending and only on a stream of the right mode, and the first failure recorded is
// the one that stands.  The reader and the text output work on top of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codes.h"
#include "platform.h"

inline constexpr std::size_t StreamBufferSize = 128;

enum class StreamMode : std::uint8_t { Closed, Reading, Writing };

struct TextStream {
  const char* name;      // the file it is bound to; null for a standard stream
  StreamMode mode;
  Handle handle;
  bool isDevice;         // writing: a character device, handed each line at its end
  std::size_t fill;      // bytes in the buffer: read, or stored and not yet handed over
  std::size_t cursor;    // reading: the next byte to take, 0..fill
  // Reading: the file offset of buffer[0], the bytes delivered by the earlier refills.
  std::uint64_t bufferStart;
  // Reading: the file offset where the last token scanned starts (the reader sets it).
  std::uint64_t tokenStart;
  // Writing: how many of the buffered bytes the host has taken during the hand-over
  // under way (0 outside one).
  std::size_t handedOver;
  std::uint8_t buffer[StreamBufferSize];
};

// The first failure of the current statement's stream operations; 0 while none is
// pending.  The check after each statement (CheckIo) turns it into the fatal stop.
extern RunCode PendingIoError;

// Standard input (bound, never read) and standard output.
extern TextStream Input;
extern TextStream Output;

// Puts every variable of this unit back to its start value: no failure pending, every
// stream closed, no unfinished file.  Part of the run's start-up.
void ZeroStreamState();

// Records `code` unless it is 0 or a failure is already pending.
void RecordFailure(RunCode code);

// Whether an operation of `mode` may start on `stream`: false while a failure is
// pending, and false with 104 (reading) or 105 (writing) recorded when the stream is
// not open in that mode.
bool MayStart(const TextStream& stream, StreamMode mode);

// Binds a stream to a file name, closed, buffer empty; touches nothing on disk.
void BindFile(TextStream& stream, const char* name);

// Binds Input to handle 0 for reading and Output to handle 1 for writing, and fixes
// Output's kind by asking the host whether handle 1 is a character device.  A closed
// standard handle is reserved first, so that no file opened later takes its number.
// Cannot fail.
void BindStandardStreams();

// Opens a bound stream read-only; on failure records the host's code and leaves the
// stream closed.
void OpenForReading(TextStream& stream);

// Opens a bound stream for writing a new copy of its file.  The file is opened (created
// when missing) without losing a byte and compared with the file `input` reads and with
// standard output: when it is one of them (through a link, or a redirection of standard
// output into it) and no device, it is closed untouched and 5 is recorded.
// Otherwise it is emptied, and from then on the end sequence empties it again unless
// the run ends with status 0 (DiscardUnfinishedFile).  A stream still open is closed
// first.
void OpenForWriting(TextStream& stream, const TextStream& input);

// Closes a stream that the program opened: hands over what a writing stream still
// holds, then closes the handle (standard handles are never closed).  Records the first
// failure; the stream is closed afterwards in any case.
void CloseFile(TextStream& stream);

// Reading side: refills the used-up buffer with one host read of up to 128 bytes and
// returns the number of bytes delivered; 0 at the end of the file or after a failed
// read, whose code is recorded (the buffer is empty then).
std::size_t Refill(TextStream& stream);

// Writing side: stores one byte; a full buffer is handed over at once, and a failed
// hand-over is recorded while storing goes on into the emptied buffer.
void StoreByte(TextStream& stream, std::uint8_t byte);

// Stores `count` bytes, or `count` copies of one byte, exactly as StoreByte would one by
// one, a buffer at a time.
void StoreBytes(TextStream& stream, const std::uint8_t* bytes, std::size_t count);
void StoreCopies(TextStream& stream, std::uint8_t byte, std::size_t count);

// Passes the buffered bytes to the host and empties the buffer, whatever the outcome.
// Returns 0, the host's code, or 101 when a file stored fewer bytes than given (a
// character device may take fewer).  Bytes the host has not taken stay in the buffer
// until the call returns, so a break that ends the run inside it loses none of them.
RunCode HandOver(TextStream& stream);

// Writes a whole block with one host call, after handing over what the buffer holds;
// the first failure is recorded (101 for a short write to a file).  Does nothing while
// a failure is pending; 105 when the stream is not open for writing.
void WriteBlock(TextStream& stream, const std::uint8_t* bytes, std::size_t count);

// The end sequence's close of the standard streams: writes out the bytes of Output
// that the host has not taken yet and returns the code of that write-out (0 when all
// went out); both handles stay open.  Pending failures play no part.
RunCode CloseStandardStreams();

// Empties the file that OpenForWriting emptied, for a run that does not end with
// status 0; failures are ignored.  Does nothing when no such file was opened.
void DiscardUnfinishedFile();
