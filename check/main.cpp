// lsqfit-check: tells what is wrong with lsqfit's data files, and how to mend them.  The
// thin edge around the core (lsqfit/check.h): arguments, reading the files, writing the
// mended copy, printing, and the exit status of a linter.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "lsqfit/check.h"
#include "version.h"

#ifdef _WIN32
#include <io.h>

#include "console_pause.h"
#else
#include <unistd.h>
#endif

namespace {

namespace check = lsqfit::check;

// The exit statuses of a linter: nothing found (0), something found (1, from the core's
// ExitStatus), trouble.
constexpr int StatusClean = 0;
constexpr int StatusTrouble = 2;

constexpr char ProgramName[] = "lsqfit-check";
constexpr char DefaultFile[] = "data.txt";

constexpr char Usage[] =
    "Usage: lsqfit-check [--fix OUT] [FILE...]\n"
    "Tell what is wrong with each FILE (default data.txt) as lsqfit's data.txt, and how to mend it.\n"
    "\n"
    "  --fix OUT   also write a mended copy of FILE to the new file OUT: CR LF line ends,\n"
    "              no byte-order mark, UTF-16 turned into 8-bit text; then check OUT\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Each finding is a line FILE:LINE:COLUMN: severity: message [kind], then what to do;\n"
    "a summary of the run follows. FILE is never changed, OUT never written over.\n"
    "\n"
    "Exit status: 0 when the run would end with status 0 and nothing but notes was found,\n"
    "1 when something was found, 2 when a file cannot be read or written or the arguments\n"
    "are wrong.  See lsqfit-check(1).\n";

struct Arguments {
  std::vector<std::string> files;
  std::optional<std::string> fixOut;
  bool help = false;
  bool version = false;
  std::string error;  // empty when the arguments are right
};

Arguments ParseArguments(int argc, char** argv) {
  Arguments arguments;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      arguments.help = true;
    } else if (options && arg == "--version") {
      arguments.version = true;
    } else if (options && (arg == "--fix" || arg.substr(0, 6) == "--fix=")) {
      if (arguments.fixOut) {
        arguments.error = "--fix given twice";
      } else if (arg != "--fix") {
        arguments.fixOut = std::string(arg.substr(6));
      } else if (i + 1 < argc) {
        arguments.fixOut = argv[++i];
      } else {
        arguments.error = "--fix needs the name of the file to write";
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      arguments.error = "unknown option " + std::string(arg);
    } else {
      arguments.files.emplace_back(arg);
    }
  }
  if (arguments.fixOut && arguments.fixOut->empty()) arguments.error = "--fix needs the name of the file to write";
  if (arguments.files.empty()) arguments.files.emplace_back(DefaultFile);
  if (arguments.error.empty() && arguments.fixOut && arguments.files.size() != 1) {
    arguments.error = "--fix mends one FILE at a time";
  }
  return arguments;
}

void Complain(const std::string& what) {
  const std::string line = std::string(ProgramName) + ": " + what + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Reads the whole file; false, with the reason in `error`, when it cannot be read.
bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    error = "is a directory";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = errno == ENOENT ? "no such file" : errno == EACCES ? "permission denied" : "cannot be opened";
    return false;
  }
  char chunk[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) error = "cannot be read";
  return !failed;
}

// Creates `path`, which must not exist yet (no file, and no link either, is ever
// written over), and writes `bytes` into it; false, with the reason, when it cannot.
bool WriteNewFile(const std::string& path, const std::string& bytes, std::string& error) {
#ifdef _WIN32
  const int file = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  constexpr mode_t ReadWriteForAll = 0666;  // as the user's umask allows
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ReadWriteForAll);
#endif
  if (file < 0) {
    error = errno == EEXIST ? "exists already, and lsqfit-check never writes over a file" : "cannot be created";
    return false;
  }
  std::size_t done = 0;
  bool failed = false;
  while (done < bytes.size() && !failed) {
#ifdef _WIN32
    const int put = _write(file, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
#else
    const ssize_t put = write(file, bytes.data() + done, bytes.size() - done);
#endif
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      failed = true;
    }
  }
#ifdef _WIN32
  failed = _close(file) != 0 || failed;
#else
  failed = close(file) != 0 || failed;
#endif
  if (failed) {
    std::remove(path.c_str());
    error = "cannot be written";
  }
  return !failed;
}

bool Print(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

// Checks one file, and with `fixOut` writes its mended copy and checks that; the exit
// status for it.
int CheckFile(const std::string& path, const std::optional<std::string>& fixOut) {
  std::string bytes;
  std::string error;
  if (!ReadFile(path, bytes, error)) {
    Complain(path + ": " + error);
    return StatusTrouble;
  }
  const check::Result result = check::Check(bytes, path);
  Print(check::Format(result, path));
  if (!fixOut) return check::ExitStatus(result);

  const check::Mended mended = check::Mend(bytes);
  if (!WriteNewFile(*fixOut, mended.bytes, error)) {
    Complain(*fixOut + ": " + error);
    return StatusTrouble;
  }
  std::string changes;
  for (const std::string& change : mended.changes) changes += (changes.empty() ? "" : "; ") + change;
  Print(*fixOut + ": written from " + path + ": " + (changes.empty() ? "an unchanged copy, nothing to mend" : changes) +
        "\n");
  const check::Result mendedResult = check::Check(mended.bytes, *fixOut);
  Print(check::Format(mendedResult, *fixOut));
  return check::ExitStatus(mendedResult);
}

int Run(int argc, char** argv) {
  const Arguments arguments = ParseArguments(argc, argv);
  if (!arguments.error.empty()) {
    Complain(arguments.error);
    Complain("try 'lsqfit-check --help'");
    return StatusTrouble;
  }
  if (arguments.help) return Print(Usage) ? StatusClean : StatusTrouble;
  if (arguments.version) return Print(std::string(ProgramName) + " " + LSQFIT_VERSION + "\n") ? StatusClean : StatusTrouble;
  int status = StatusClean;
  for (const std::string& file : arguments.files) status = std::max(status, CheckFile(file, arguments.fixOut));
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    Complain("cannot write to standard output");
    return StatusTrouble;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Bytes as they are, LF as LF: the same output as on every other host.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const int status = Run(argc, argv);
#ifdef _WIN32
  std::fflush(stdout);
  PauseIfOwnConsole(static_cast<unsigned>(status));
#endif
  return status;
}
