// Text streams.  Every operation on a stream goes through here on its way to the host.
#include "stream.h"

#include <atomic>
#include <cstring>

#include "text.h"

RunCode PendingIoError = 0;
TextStream Input{};
TextStream Output{};

namespace {

// The file that is whole only after a run that ends with status 0, by a handle of its
// own; NoUnfinishedFile (a standard handle, never kept) while there is none.  Atomic:
// a host may empty it from a signal handler or another thread (platform.h).
constexpr Handle NoUnfinishedFile = StandardInputHandle;
std::atomic<Handle> unfinishedFile{NoUnfinishedFile};
static_assert(std::atomic<Handle>::is_always_lock_free, "read from a signal handler");

void Reset(TextStream& stream, StreamMode mode) {
  stream.mode = mode;
  stream.fill = 0;
  stream.cursor = 0;
  stream.bufferStart = 0;
  stream.tokenStart = 0;
  stream.handedOver = 0;
  stream.handOverFailed = false;
  stream.lineOpen = false;
}

// Makes a stream open for writing on `handle`, its kind asked of the host.
void StartWriting(TextStream& stream, Handle handle) {
  stream.handle = handle;
  stream.isDevice = PlatformIsCharacterDevice(handle);
  Reset(stream, StreamMode::Writing);
}

// Writes bytes[stored .. count) to the stream's handle; a file that takes fewer is 101.
// Keeps the stream's record of the last byte taken and of a failure.
RunCode Deliver(TextStream& stream, const std::uint8_t* bytes, std::size_t count, std::size_t& stored) {
  RunCode code = PlatformWrite(stream.handle, bytes, count, stored);
  if (stored > 0) stream.lineOpen = bytes[stored - 1] != LineFeed;
  if (code == 0 && stored < count && !stream.isDevice) code = CodeDiskWriteError;
  if (code != 0) stream.handOverFailed = true;
  return code;
}

}  // namespace

void ZeroStreamState() {
  PendingIoError = 0;
  Input = TextStream{};
  Output = TextStream{};
  unfinishedFile.store(NoUnfinishedFile);
}

void RecordFailure(RunCode code) {
  if (code != 0 && PendingIoError == 0) PendingIoError = code;
}

bool MayStart(const TextStream& stream, StreamMode mode) {
  if (PendingIoError != 0) return false;
  if (stream.mode == mode) return true;
  RecordFailure(mode == StreamMode::Reading ? CodeFileNotOpenForInput : CodeFileNotOpenForOutput);
  return false;
}

void BindFile(TextStream& stream, const char* name) {
  stream = TextStream{};
  stream.name = name;
}

void BindStandardStreams() {
  PlatformReserveStandardHandles();
  Input = TextStream{};
  Input.handle = StandardInputHandle;
  Reset(Input, StreamMode::Reading);
  Output = TextStream{};
  StartWriting(Output, StandardOutputHandle);
}

void OpenForReading(TextStream& stream) {
  Handle handle = 0;
  const RunCode code = PlatformOpenExisting(stream.name, handle);
  if (code != 0) {
    RecordFailure(code);
    Reset(stream, StreamMode::Closed);
    return;
  }
  stream.handle = handle;
  Reset(stream, StreamMode::Reading);
}

void OpenForWriting(TextStream& stream) {
  if (stream.mode != StreamMode::Closed) CloseFile(stream);
  Handle handle = 0;
  const RunCode code = PlatformOpenForWriting(stream.name, handle);
  if (code != 0) {
    RecordFailure(code);
    return;
  }
  StartWriting(stream, handle);
}

void CloseFile(TextStream& stream) {
  if (stream.mode == StreamMode::Closed) return;
  if (stream.mode == StreamMode::Writing) RecordFailure(HandOver(stream));
  if (stream.handle > LastStandardHandle) RecordFailure(PlatformClose(stream.handle));
  Reset(stream, StreamMode::Closed);
}

std::size_t Refill(TextStream& stream) {
  std::size_t delivered = 0;
  const RunCode code = PlatformRead(stream.handle, stream.buffer, StreamBufferSize, delivered);
  stream.bufferStart += stream.fill;
  stream.cursor = 0;
  // The host never delivers more than asked; the bound keeps the buffer safe anyway.
  stream.fill = code != 0 ? 0 : (delivered < StreamBufferSize ? delivered : StreamBufferSize);
  RecordFailure(code);
  return stream.fill;
}

void StoreByte(TextStream& stream, std::uint8_t byte) {
  stream.buffer[stream.fill] = byte;
  ++stream.fill;
  if (stream.fill == StreamBufferSize) RecordFailure(HandOver(stream));
}

namespace {
// Stores `count` bytes with `put(to, from, n)` filling the buffer n bytes at a time
// from the n-th byte of the run on; a full buffer is handed over as StoreByte does.
template <typename Put>
void StoreRun(TextStream& stream, std::size_t count, Put put) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t room = StreamBufferSize - stream.fill;
    const std::size_t n = count - done < room ? count - done : room;
    put(stream.buffer + stream.fill, done, n);
    stream.fill += n;
    done += n;
    if (stream.fill == StreamBufferSize) RecordFailure(HandOver(stream));
  }
}
}  // namespace

void StoreBytes(TextStream& stream, const std::uint8_t* bytes, std::size_t count) {
  StoreRun(stream, count, [bytes](std::uint8_t* to, std::size_t from, std::size_t n) {
    std::memcpy(to, bytes + from, n);
  });
}

void StoreCopies(TextStream& stream, std::uint8_t byte, std::size_t count) {
  StoreRun(stream, count, [byte](std::uint8_t* to, std::size_t, std::size_t n) { std::memset(to, byte, n); });
}

// `handedOver` is 0 as a hand-over starts, except in the end sequence after a break cut
// one short; it then says how many bytes already went out.
RunCode HandOver(TextStream& stream) {
  RunCode code = 0;
  if (!stream.handOverFailed && stream.handedOver < stream.fill) {
    code = Deliver(stream, stream.buffer, stream.fill, stream.handedOver);
  }
  stream.fill = 0;
  stream.handedOver = 0;
  return code;
}

void WriteOut(TextStream& stream) {
  if (MayStart(stream, StreamMode::Writing)) RecordFailure(HandOver(stream));
}

void WriteBlock(TextStream& stream, const std::uint8_t* bytes, std::size_t count) {
  if (!MayStart(stream, StreamMode::Writing)) return;
  RecordFailure(HandOver(stream));
  if (PendingIoError != 0 || count == 0) return;
  std::size_t stored = 0;
  RecordFailure(Deliver(stream, bytes, count, stored));
}

void CloseStandardStreams() {
  Input.mode = StreamMode::Closed;
  if (Output.mode == StreamMode::Writing) static_cast<void>(HandOver(Output));
  // Closed, but what it knows of the bytes out stays for the report line.
  Output.mode = StreamMode::Closed;
}

void KeepUnfinishedFile(Handle handle) {
  unfinishedFile.store(handle);
}

void DiscardUnfinishedFile() {
  const Handle file = unfinishedFile.load();
  if (file != NoUnfinishedFile) static_cast<void>(PlatformTruncate(file));
}
