// The library's runs: the program's own run sequence on the in-memory host, and what the
// run left in the program-wide variables, gathered into a RunResult.
#include "lsqfit/lsqfit.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>

#include "codes.h"
#include "fit.h"
#include "locations.h"
#ifdef LSQFIT_DIRECTORY_HOST
#include "platform_directory.h"
#endif
#include "platform_memory.h"
#include "real.h"
#include "run.h"
#include "stop.h"
#include "stream.h"
#include "version.h"

namespace lsqfit {
namespace {

// One run at a time: the program's state is program-wide.
std::mutex runLock;

// What the watcher of the run under way needs: the bytes of data.txt read so far, and
// the result it fills in.
struct Reading {
  std::string bytesRead;
  RunResult* result = nullptr;
};
Reading reading;

void OnDataRead(const std::uint8_t* bytes, std::size_t count) {
  reading.bytesRead.append(reinterpret_cast<const char*>(bytes), count);
}

// The token a statement read: from its start, which the reader leaves on the stream,
// to where the statement left off (empty there when no token was left).
Token TokenRead(const TextStream& data, std::size_t to) {
  const auto from = static_cast<std::size_t>(data.tokenStart);
  return {from, reading.bytesRead.substr(from, to - from)};
}

void OnReading(ReadStatement statement, const TextStream& data) {
  const auto to = static_cast<std::size_t>(data.bufferStart + data.cursor);
  RunResult& result = *reading.result;
  const bool invalid = PendingIoError == CodeInvalidNumber;
  switch (statement) {
    case ReadStatement::Count: {
      Token token = TokenRead(data, to);
      if (!token.text.empty()) result.countToken = token;
      if (invalid) result.invalidToken = token;
      break;
    }
    case ReadStatement::LineSkip:
      result.valuesStart = to;
      break;
    case ReadStatement::ValueOfY:
    case ReadStatement::ValueOfX: {
      Token token = TokenRead(data, to);
      if (invalid) {
        result.invalidToken = token;
      } else {
        (statement == ReadStatement::ValueOfY ? result.yTokens : result.xTokens).push_back(token);
      }
      break;
    }
  }
}

bool Within(CodeLocation at, CodeLocation first, CodeLocation last) {
  return at.segment == first.segment && at.offset >= first.offset && at.offset <= last.offset;
}

// Whether a run that stopped at `at` had fitted the line: it stopped in the report
// after the fit, in the variances, or at the end.
bool CoefficientsComputed(CodeLocation at) {
  return Within(at, At::ResultBlankLine, At::FinalFlush) || Within(at, At::ResidualSlopeTerm, At::Sb2Quotient);
}

// Whether a run that stopped at `at` had computed the variances: they come between the
// blank line after the equation and the heading above them.
bool VariancesComputed(CodeLocation at) { return Within(at, At::VarianceHeadingLine, At::FinalFlush); }

std::string LocationText(CodeLocation at) {
  char text[sizeof "SSSS:OOOO"];
  std::snprintf(text, sizeof text, "%04X:%04X", unsigned{at.segment}, unsigned{at.offset});
  return text;
}

// The values the run read into `values[1..]`: `count` of them.
std::vector<double> ValuesRead(const Real* values, int count) {
  std::vector<double> read;
  for (int i = 1; i <= count; ++i) read.push_back(RealToDouble(values[i]));
  return read;
}

// Runs the program on the in-memory host with `input` (the caller holds runLock).
RunResult Run(MemoryInput input) {
  RunResult result;
  reading.bytesRead.clear();
  reading.result = &result;
  input.onDataRead = OnDataRead;
  WatchReading = OnReading;
  ZeroProgramState();
  const MemoryOutcome outcome = MemoryRun(input, RunProgram);
  WatchReading = nullptr;

  result.report = outcome.output;
  result.status = outcome.status;
  result.results = outcome.results;
  const bool stopped = IsPresent(ErrorLocation);
  if (stopped) {
    result.code = ExitCode;
    result.location = LocationText(ErrorLocation);
  }
  result.n = N;

  // The reading loops stop at the value that failed, with I on it; a run that got
  // past them read every value, one that stopped before them none.
  const int points = N < 0 ? 0 : N;
  const bool inY = stopped && Within(ErrorLocation, At::ReadY, At::ReadY);
  const bool inX = stopped && Within(ErrorLocation, At::ReadX, At::ReadX);
  const bool beforeValues = stopped && Within(ErrorLocation, At::BannerBlank1, At::CountAboveCapacity);
  const int yRead = beforeValues ? 0 : inY ? I - 1 : points;
  const int xRead = beforeValues || inY ? 0 : inX ? I - 1 : points;
  result.y = ValuesRead(Y, yRead);
  result.x = ValuesRead(X, xRead);

  const bool normalEnd = outcome.status == 0 && !stopped;
  if (normalEnd || (stopped && CoefficientsComputed(ErrorLocation))) {
    result.a = RealToDouble(Fit.a);
    result.b = RealToDouble(Fit.b);
  }
  if (normalEnd || (stopped && VariancesComputed(ErrorLocation))) {
    result.sumR2 = RealToDouble(Scatter.SumR2);
    result.so2 = RealToDouble(Scatter.So2);
    result.sa2 = RealToDouble(Scatter.Sa2);
    result.sb2 = RealToDouble(Scatter.Sb2);
  }
  return result;
}

}  // namespace

RunResult RunOnBytes(const void* bytes, std::size_t size) {
  // An empty buffer is an empty file, which needs no byte to point at.
  static constexpr std::uint8_t NoBytes[1] = {0};
  MemoryInput input;
  input.data = size == 0 ? NoBytes : static_cast<const std::uint8_t*>(bytes);
  input.size = size;
  const std::lock_guard<std::mutex> lock(runLock);
  return Run(input);
}

RunResult RunOnBytes(std::span<const std::byte> bytes) { return RunOnBytes(bytes.data(), bytes.size()); }

RunResult RunWithoutData() {
  const std::lock_guard<std::mutex> lock(runLock);
  return Run(MemoryInput{});
}

#ifdef LSQFIT_DIRECTORY_HOST
RunResult RunInDirectory(const std::filesystem::path& directory, bool writeResults) {
  const std::lock_guard<std::mutex> lock(runLock);
  int error = 0;
  const int descriptor = directory_host::PlatformOpenDirectory(directory.c_str(), error);
  if (descriptor < 0) {
    throw std::system_error(error, std::generic_category(), "cannot open the run's directory " + directory.string());
  }
  MemoryInput input;
  input.directory = descriptor;
  input.resultsInDirectory = writeResults;
  RunResult result = Run(input);
  directory_host::PlatformCloseDirectory(descriptor);
  return result;
}
#endif

const char* Version() { return LSQFIT_VERSION; }

}  // namespace lsqfit
