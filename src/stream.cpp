// Text streams.  Every operation on a stream goes through here on its way to the host.
#include "stream.h"

#include <cstring>

RunCode PendingIoError = 0;
TextStream Input{};
TextStream Output{};

namespace {

// The file OpenForWriting emptied: whole only after a run that ends with status 0.
TextStream* unfinishedFile = nullptr;

void Reset(TextStream& stream, StreamMode mode) {
  stream.mode = mode;
  stream.fill = 0;
  stream.cursor = 0;
  stream.bufferStart = 0;
  stream.tokenStart = 0;
  stream.handedOver = 0;
}

// Makes a stream open for writing on `handle`, its kind asked of the host.
void StartWriting(TextStream& stream, Handle handle) {
  stream.handle = handle;
  stream.isDevice = PlatformIsCharacterDevice(handle);
  Reset(stream, StreamMode::Writing);
}

// Writes bytes[stored .. count) to the stream's handle; a file that takes fewer is 101.
RunCode Deliver(const TextStream& stream, const std::uint8_t* bytes, std::size_t count, std::size_t& stored) {
  const RunCode code = PlatformWrite(stream.handle, bytes, count, stored);
  if (code == 0 && stored < count && !stream.isDevice) return CodeDiskWriteError;
  return code;
}

}  // namespace

void ZeroStreamState() {
  PendingIoError = 0;
  Input = TextStream{};
  Output = TextStream{};
  unfinishedFile = nullptr;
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

void OpenForWriting(TextStream& stream, const TextStream& input) {
  if (stream.mode != StreamMode::Closed) CloseFile(stream);
  Handle handle = 0;
  const RunCode code = PlatformOpenForWriting(stream.name, handle);
  if (code != 0) {
    RecordFailure(code);
    return;
  }
  // Emptying the file would destroy the data being read, or the report written so far
  // when standard output goes into it (`lsqfit > results.txt`).  A device loses nothing.
  const bool readFrom = input.mode == StreamMode::Reading && PlatformSameFile(handle, input.handle);
  const bool reportGoesThere = Output.mode == StreamMode::Writing && PlatformSameFile(handle, Output.handle);
  if ((readFrom || reportGoesThere) && !PlatformIsCharacterDevice(handle)) {
    static_cast<void>(PlatformClose(handle));
    RecordFailure(CodeAccessDenied);
    return;
  }
  // Marked before it is emptied: a break during the truncation still empties it.
  StartWriting(stream, handle);
  unfinishedFile = &stream;
  RecordFailure(PlatformTruncate(handle));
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
  if (stream.handedOver < stream.fill) code = Deliver(stream, stream.buffer, stream.fill, stream.handedOver);
  stream.fill = 0;
  stream.handedOver = 0;
  return code;
}

void WriteBlock(TextStream& stream, const std::uint8_t* bytes, std::size_t count) {
  if (!MayStart(stream, StreamMode::Writing)) return;
  RecordFailure(HandOver(stream));
  if (PendingIoError != 0 || count == 0) return;
  std::size_t stored = 0;
  RecordFailure(Deliver(stream, bytes, count, stored));
}

RunCode CloseStandardStreams() {
  Reset(Input, StreamMode::Closed);
  const RunCode code = Output.mode == StreamMode::Writing ? HandOver(Output) : 0;
  Reset(Output, StreamMode::Closed);
  return code;
}

void DiscardUnfinishedFile() {
  if (unfinishedFile == nullptr) return;
  TextStream& file = *unfinishedFile;
  if (file.mode == StreamMode::Writing) {
    static_cast<void>(PlatformTruncate(file.handle));
    return;
  }
  // Closed after a whole table: opened once more by its name to be emptied.
  Handle handle = 0;
  if (PlatformOpenForWriting(file.name, handle) != 0) return;
  static_cast<void>(PlatformTruncate(handle));
  static_cast<void>(PlatformClose(handle));
}
