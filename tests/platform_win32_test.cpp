// The Windows host unit: its error table against the documented one, and the Win32
// calls behind the common interface on real files, pipes and devices (run under Wine in
// CI).  Expected codes are the documented table's; expected bytes are the ones written.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "codes.h"
#include "divide_instruction.h"
#include "platform.h"
#include "platform_win32.h"

namespace {

namespace fs = std::filesystem;

TEST(WindowsErrorTable, MapsEveryDocumentedNumberAndNothingBeside) {
  struct Row {
    DWORD error;
    RunCode code;
  };
  const Row rows[] = {
      {ERROR_FILE_NOT_FOUND, 2}, {ERROR_PATH_NOT_FOUND, 3}, {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5}, {ERROR_INVALID_HANDLE, 6},
      // results.txt open in another program
      {ERROR_SHARING_VIOLATION, 5}, {ERROR_LOCK_VIOLATION, 5},
      {ERROR_HANDLE_DISK_FULL, 101}, {ERROR_DISK_FULL, 101},
      // the device errors 19..31 are 150..162 in order: both ends and the named ones
      {ERROR_WRITE_PROTECT, 150}, {ERROR_BAD_UNIT, 151}, {ERROR_NOT_READY, 152}, {ERROR_CRC, 154},
      {ERROR_WRITE_FAULT, 160}, {ERROR_READ_FAULT, 161}, {ERROR_GEN_FAILURE, 162},
      {ERROR_BROKEN_PIPE, 160}, {ERROR_NO_DATA, 160}, {ERROR_PIPE_NOT_CONNECTED, 160},
      {ERROR_INVALID_NAME, 3}, {ERROR_FILENAME_EXCED_RANGE, 3},
      // neighbours of the ranges above, and others: the general failure
      {ERROR_INVALID_FUNCTION, 162}, {ERROR_NOT_ENOUGH_MEMORY, 162}, {18, 162},
      {ERROR_WRONG_DISK, 162}, {ERROR_HANDLE_EOF, 162}, {ERROR_INVALID_PARAMETER, 162},
      {ERROR_ALREADY_EXISTS, 162}, {ERROR_OPERATION_ABORTED, 162}, {0xFFFFFFFFu, 162},
  };
  for (const Row& row : rows) EXPECT_EQ(CodeForWindowsError(row.error), row.code) << "Windows error " << row.error;
}

// The file's bytes, read with the Win32 calls; "<cannot open>" when it cannot be opened.
std::string ReadWholeFile(const fs::path& path) {
  std::string bytes;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<cannot open>";
  char chunk[256];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

// Makes the file hold exactly `bytes`.
void WriteWholeFile(const fs::path& path, std::string_view bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD put = 0;
  EXPECT_NE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr), 0);
  EXPECT_EQ(put, bytes.size());
  CloseHandle(file);
}

// Writes all of `bytes` through the platform and checks that the host took them.
void WriteAll(Handle handle, std::string_view bytes) {
  std::size_t stored = 0;
  EXPECT_EQ(PlatformWrite(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), stored), 0);
  EXPECT_EQ(stored, bytes.size());
}

// The program's handle for a Win32 handle: its value.
Handle ProgramHandle(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

// A fresh directory per case; the platform gets its names as the program passes them,
// plain ASCII (the temporary directory's path is ASCII under Wine and in CI).
class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path base = fs::temp_directory_path();
    for (unsigned attempt = 0; attempt < 1000 && root_.empty(); ++attempt) {
      const fs::path candidate = base / ("lsqfit-win32-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt));
      if (CreateDirectoryW(candidate.c_str(), nullptr) != 0) root_ = candidate;
    }
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  fs::path Path(std::string_view name) const { return root_ / name; }
  std::string Name(std::string_view name) const { return Path(name).string(); }

  fs::path root_;
};

TEST_F(WindowsFiles, FailedOpensCarryTheirCodes) {
  ASSERT_NE(CreateDirectoryW(Path("data.txt").c_str(), nullptr), 0);
  ASSERT_NE(CreateDirectoryW(Path("results.txt").c_str(), nullptr), 0);
  struct Case {
    const char* what;
    std::string name;
    bool forWriting;
    RunCode code;
  };
  const Case cases[] = {
      {"missing file", Name("missing.txt"), false, CodeFileNotFound},
      {"missing directory", Name("missing\\data.txt"), false, CodePathNotFound},
      {"missing directory, writing", Name("missing\\results.txt"), true, CodePathNotFound},
      {"directory named data.txt", Name("data.txt"), false, CodeAccessDenied},
      {"directory named results.txt", Name("results.txt"), true, CodeAccessDenied},
      {"name too long", Name(std::string(MAX_PATH, 'x')), false, CodePathNotFound},
  };
  for (const Case& c : cases) {
    Handle handle = -1;
    const RunCode code = c.forWriting ? PlatformOpenForWriting(c.name.c_str(), handle) : PlatformOpenExisting(c.name.c_str(), handle);
    EXPECT_EQ(code, c.code) << c.what;
  }
  EXPECT_FALSE(fs::exists(Path("missing.txt")));
}

// No text mode anywhere: CR, LF and 1Ah go out and come back as they are.
TEST_F(WindowsFiles, BytesPassUnchangedBothWays) {
  const std::string bytes("4\r\n3\n5\r6\x1A" "9\0\xFF\r\n", 13);
  const std::string name = Name("bytes.txt");
  Handle handle = -1;
  ASSERT_EQ(PlatformOpenForWriting(name.c_str(), handle), 0);
  EXPECT_GT(handle, LastStandardHandle);
  WriteAll(handle, bytes);
  ASSERT_EQ(PlatformClose(handle), 0);
  EXPECT_EQ(ReadWholeFile(Path("bytes.txt")), bytes);

  ASSERT_EQ(PlatformOpenExisting(name.c_str(), handle), 0);
  std::string back;
  std::uint8_t buffer[5];
  std::size_t delivered = 0;
  do {
    ASSERT_EQ(PlatformRead(handle, buffer, sizeof buffer, delivered), 0);
    back.append(reinterpret_cast<const char*>(buffer), delivered);
  } while (delivered > 0);
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(PlatformClose(handle), 0);
}

TEST_F(WindowsFiles, OpenForWritingKeepsTheBytesUntilTruncated) {
  WriteWholeFile(Path("results.txt"), "old table");
  const std::string name = Name("results.txt");
  Handle handle = -1;
  ASSERT_EQ(PlatformOpenForWriting(name.c_str(), handle), 0);
  EXPECT_EQ(ReadWholeFile(Path("results.txt")), "old table");
  // Truncating also puts the position back at the start: no gap before the next bytes.
  WriteAll(handle, "longer than the old");
  ASSERT_EQ(PlatformTruncate(handle), 0);
  EXPECT_EQ(ReadWholeFile(Path("results.txt")), "");
  WriteAll(handle, "new");
  ASSERT_EQ(PlatformClose(handle), 0);
  EXPECT_EQ(ReadWholeFile(Path("results.txt")), "new");
}

// A write goes on from the bytes already taken: a hand-over cut short by a break
// passes only the rest on, none twice.
TEST_F(WindowsFiles, WriteGoesOnFromTheBytesAlreadyStored) {
  Handle handle = -1;
  ASSERT_EQ(PlatformOpenForWriting(Name("out.txt").c_str(), handle), 0);
  const std::string_view line = "taken|rest\r\n";
  std::size_t stored = 6;
  EXPECT_EQ(PlatformWrite(handle, reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), stored), 0);
  EXPECT_EQ(stored, line.size());
  ASSERT_EQ(PlatformClose(handle), 0);
  EXPECT_EQ(ReadWholeFile(Path("out.txt")), "rest\r\n");
}

TEST_F(WindowsFiles, SameFileThroughAHardLinkButNotAnother) {
  WriteWholeFile(Path("data.txt"), "4\r\n");
  WriteWholeFile(Path("other.txt"), "4\r\n");
  ASSERT_NE(CreateHardLinkW(Path("linked.txt").c_str(), Path("data.txt").c_str(), nullptr), 0);
  Handle data = -1;
  ASSERT_EQ(PlatformOpenExisting(Name("data.txt").c_str(), data), 0);
  FileIdentity dataIdentity{};
  ASSERT_EQ(PlatformFileIdentity(data, dataIdentity), 0);
  EXPECT_TRUE(dataIdentity.isFile);
  struct Case {
    const char* name;
    bool same;
  };
  // data.txt stays open to others' writing, so results.txt can be opened on it (under
  // any of its names) and compared with it.
  for (const Case c : {Case{"data.txt", true}, Case{"linked.txt", true}, Case{"other.txt", false}}) {
    Handle written = -1;
    ASSERT_EQ(PlatformOpenForWriting(Name(c.name).c_str(), written), 0) << c.name;
    FileIdentity byHandle{}, byName{};
    EXPECT_EQ(PlatformFileIdentity(written, byHandle), 0) << c.name;
    EXPECT_EQ(PlatformNamedFileIdentity(Name(c.name).c_str(), byName), 0) << c.name;
    EXPECT_EQ(SameFile(byHandle, dataIdentity), c.same) << c.name;
    EXPECT_EQ(SameFile(byName, dataIdentity), c.same) << c.name;
    EXPECT_EQ(PlatformClose(written), 0);
  }
  FileIdentity missing{};
  EXPECT_EQ(PlatformNamedFileIdentity(Name("missing.txt").c_str(), missing), CodeFileNotFound);
  EXPECT_EQ(PlatformClose(data), 0);
  EXPECT_EQ(ReadWholeFile(Path("data.txt")), "4\r\n");
}

// results.txt held by a program that denies others writing (a spreadsheet), or by
// another run, is refused with "access denied", and left as it is.
TEST_F(WindowsFiles, ResultFileHeldElsewhereIsAccessDenied) {
  WriteWholeFile(Path("results.txt"), "held");
  const HANDLE holder = CreateFileW(Path("results.txt").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  Handle handle = -1;
  EXPECT_EQ(PlatformOpenForWriting(Name("results.txt").c_str(), handle), CodeAccessDenied);
  CloseHandle(holder);

  Handle firstRun = -1, secondRun = -1;
  ASSERT_EQ(PlatformOpenForWriting(Name("results.txt").c_str(), firstRun), 0);
  EXPECT_EQ(PlatformLock(firstRun), 0);
  EXPECT_EQ(PlatformOpenForWriting(Name("results.txt").c_str(), secondRun), CodeAccessDenied);
  EXPECT_EQ(PlatformClose(firstRun), 0);
  EXPECT_EQ(ReadWholeFile(Path("results.txt")), "held");
}

// The duplicate outlives the handle it was taken from: a file whose close has gone by
// can still be emptied through it.
TEST_F(WindowsFiles, EmptiedThroughTheDuplicateAfterTheClose) {
  Handle handle = -1, kept = -1;
  ASSERT_EQ(PlatformOpenForWriting(Name("results.txt").c_str(), handle), 0);
  ASSERT_EQ(PlatformDuplicate(handle, kept), 0);
  EXPECT_GT(kept, LastStandardHandle);
  WriteAll(handle, "a whole table");
  ASSERT_EQ(PlatformClose(handle), 0);
  EXPECT_EQ(ReadWholeFile(Path("results.txt")), "a whole table");
  EXPECT_EQ(PlatformTruncate(kept), 0);
  EXPECT_EQ(ReadWholeFile(Path("results.txt")), "");
  EXPECT_EQ(PlatformClose(kept), 0);
}

// Standard output as the program sees it: handle 1 follows SetStdHandle, as it follows
// a redirection, and only NUL of the two is a character device.
TEST_F(WindowsFiles, StandardOutputRedirectedToAFileOrToNul) {
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE file = CreateFileW(Path("out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);

  SetStdHandle(STD_OUTPUT_HANDLE, file);
  const bool fileIsDevice = PlatformIsCharacterDevice(StandardOutputHandle);
  FileIdentity fileIdentity{}, fileByName{};
  const RunCode fileCode = PlatformFileIdentity(StandardOutputHandle, fileIdentity);
  WriteAll(StandardOutputHandle, "line\r\n");
  SetStdHandle(STD_OUTPUT_HANDLE, nul);
  const bool nulIsDevice = PlatformIsCharacterDevice(StandardOutputHandle);
  FileIdentity nulIdentity{};
  const RunCode nulCode = PlatformFileIdentity(StandardOutputHandle, nulIdentity);
  SetStdHandle(STD_OUTPUT_HANDLE, saved);

  EXPECT_FALSE(fileIsDevice);
  EXPECT_TRUE(nulIsDevice);
  EXPECT_EQ(fileCode, 0);
  EXPECT_EQ(nulCode, 0);
  EXPECT_EQ(PlatformNamedFileIdentity(Name("out.txt").c_str(), fileByName), 0);
  EXPECT_TRUE(SameFile(fileIdentity, fileByName)) << "standard output goes into out.txt";
  EXPECT_FALSE(nulIdentity.isFile) << "NUL keeps nothing";
  EXPECT_TRUE(PlatformIsCharacterDevice(ProgramHandle(nul)));
  EXPECT_FALSE(PlatformIsCharacterDevice(ProgramHandle(file)));
  CloseHandle(file);
  CloseHandle(nul);
  EXPECT_EQ(ReadWholeFile(Path("out.txt")), "line\r\n");
}

// A pipe is no character device: standard output into a pipe is handed over in blocks.
// Its writer gone, a read is at the end; its reader gone, a write is a write fault.
TEST(WindowsPipes, EndsOfAPipe) {
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_NE(CreatePipe(&readEnd, &writeEnd, nullptr, 0), 0);
  EXPECT_FALSE(PlatformIsCharacterDevice(ProgramHandle(readEnd)));
  EXPECT_FALSE(PlatformIsCharacterDevice(ProgramHandle(writeEnd)));
  FileIdentity pipeIdentity{};
  EXPECT_EQ(PlatformFileIdentity(ProgramHandle(writeEnd), pipeIdentity), 0);
  EXPECT_FALSE(pipeIdentity.isFile) << "a pipe is no file of a directory";
  WriteAll(ProgramHandle(writeEnd), "ab");
  CloseHandle(writeEnd);
  std::uint8_t buffer[8];
  std::size_t delivered = 0;
  EXPECT_EQ(PlatformRead(ProgramHandle(readEnd), buffer, sizeof buffer, delivered), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), delivered), "ab");
  EXPECT_EQ(PlatformRead(ProgramHandle(readEnd), buffer, sizeof buffer, delivered), 0);
  EXPECT_EQ(delivered, 0u);
  CloseHandle(readEnd);

  ASSERT_NE(CreatePipe(&readEnd, &writeEnd, nullptr, 0), 0);
  CloseHandle(readEnd);
  const std::uint8_t line[] = {'x', '\r', '\n'};
  std::size_t stored = 0;
  EXPECT_EQ(PlatformWrite(ProgramHandle(writeEnd), line, sizeof line, stored), CodeWriteFault);
  EXPECT_EQ(stored, 0u);
  CloseHandle(writeEnd);
}

}  // namespace

namespace {

constexpr int DivideFaultStatus = 200;

[[noreturn]] void EndWithDivideFaultStatus() { ExitProcess(DivideFaultStatus); }
void IgnoreBreak() {}

// Both forms of the processor's divide fault reach the installed action: a zero divisor
// and a quotient too large for the register.
TEST(WindowsDivideFault, ReachesTheInstalledAction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::int32_t dividend, divisor;
  };
  for (const Case c : {Case{"zero divisor", 7, 0}, Case{"quotient overflow", INT32_MIN, -1}}) {
    EXPECT_EXIT(
        {
          PlatformInstallHooks(IgnoreBreak, EndWithDivideFaultStatus, IgnoreBreak);
          static_cast<void>(DivideInstruction(c.dividend, c.divisor));
        },
        ::testing::ExitedWithCode(DivideFaultStatus), "")
        << c.what;
  }
}

}  // namespace
