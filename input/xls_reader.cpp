#include "xls_reader.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/model_state.h"
#include "read_error.h"
#include "read_pump.h"
#include "xls_worker_protocol.h"

extern char **environ;

// FreeXL crashes on some damaged files, leaks on others and can spin on absurd
// date serials, so it never runs in this process: rendalyx_xls_worker reads
// the workbook and streams the cells back through a pipe; a crash or a stall
// there becomes a FileReadError here. The worker is a program of its own,
// started with posix_spawn: a plain fork of this multithreaded process could
// leave the child stuck on a lock (malloc, iconv, streams) that another
// thread held at the moment of the fork.

namespace {

constexpr const char *kWorkerName = "rendalyx_xls_worker";

// The longest the wait for the worker goes without a look at the window:
// it repaints and sees Esc at least ten times a second.
constexpr int kPollMilliseconds = 50;

// Set by tests only: another worker program and other limits.
std::string testWorker;
XlsWaitLimits testLimits;

// ------------------------------------------------------- finding the worker

bool IsExecutableFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string DirectoryOfThisProgram() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::string();
  const std::string exe(buf, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

// ------------------------------------------------------ running the worker

class ChildProcess {
 public:
  ChildProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;
  ~ChildProcess() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  int fd() const { return fd_; }

  // The child's wait status; -1 when it cannot be had (the child was reaped
  // by someone else).
  int Wait() {
    int status = -1;
    while (pid_ > 0) {
      const pid_t r = waitpid(pid_, &status, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) status = -1;
      pid_ = 0;
    }
    return status;
  }

 private:
  pid_t pid_;
  int fd_;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// A pipe end numbered 0, 1 or 2 (this process was started with standard
// streams closed) would be overwritten by the worker's own standard streams:
// move it above them.
bool MoveAboveStandardStreams(int &fd) {
  if (fd > STDERR_FILENO) return true;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  fd = moved;
  return moved >= 0;
}

// Starts the worker on `fileName` with its standard output into a pipe; the
// child owns the pipe's reading end. Both ends are close-on-exec, and the
// worker gets nothing else of this process's open files.
pid_t SpawnWorker(const std::string &worker, const std::string &fileName, char decimalSeparator,
                  std::chrono::milliseconds keepAlive, int &readEnd) {
  const char *const notStarted = "The xls workbook reader could not be started.";
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw FileReadError(notStarted);
  const bool movedRead = MoveAboveStandardStreams(fds[0]);
  const bool movedWrite = MoveAboveStandardStreams(fds[1]);
  FileDescriptor in(fds[0]);
  FileDescriptor out(fds[1]);
  if (!movedRead || !movedWrite) throw FileReadError(notStarted);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) throw FileReadError(notStarted);
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    throw FileReadError(notStarted);
  }
  // Signals blocked in the calling thread, or SIGPIPE ignored, would carry
  // over into the worker.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  bool ready = posix_spawn_file_actions_adddup2(&actions, out.get(), STDOUT_FILENO) == 0 &&
               posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawnattr_setsigmask(&attr, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
               posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Files other threads opened without close-on-exec stay out too.
  ready = ready && posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
#endif

  // The arguments go to the worker as they are, never through a shell.
  std::string program = worker;
  std::string file = fileName;
  std::string separator(1, decimalSeparator);
  std::string interval = std::to_string(keepAlive.count());
  char *argv[] = {program.data(), file.data(), separator.data(), interval.data(), nullptr};
  pid_t pid = -1;
  const int rc = ready ? posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ) : -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw FileReadError(notStarted);
  readEnd = in.release();
  return pid;
}

// Takes the worker's messages apart as they come in.
class MessageReader {
 public:
  void Append(const char *data, size_t n) { buf_.append(data, n); }

  // Applies every complete message; false once a malformed one is seen.
  bool Apply(CellTable &table, bool &wide, bool &done, std::string &error) {
    if (!greeted_) {
      if (buf_.size() < kXlsWorkerHelloSize) return true;
      if (buf_.compare(0, kXlsWorkerHelloSize, kXlsWorkerHello) != 0) {
        foreign_ = true;
        return false;
      }
      greeted_ = true;
      at_ = kXlsWorkerHelloSize;
    }
    for (;;) {
      if (at_ >= buf_.size()) break;
      const char tag = buf_[at_];
      if (tag == kXlsMsgDone || tag == kXlsMsgAlive) {
        done = done || tag == kXlsMsgDone;
        ++at_;
        continue;
      }
      if (tag == kXlsMsgWide) {
        uint32_t row;
        if (!Peek(1, row)) break;
        GrowRows(table, row);
        wide = true;
        at_ += 1 + 4;
        continue;
      }
      if (tag == kXlsMsgError) {
        uint32_t len;
        if (!Peek(1, len)) break;
        if (len > kXlsMaxMessageText) return false;
        if (buf_.size() - at_ < 5 + static_cast<size_t>(len)) break;
        error.assign(buf_, at_ + 5, len);
        at_ += 5 + len;
        continue;
      }
      if (tag != kXlsMsgCell) return false;
      uint32_t row, col, len;
      if (!Peek(1, row) || !Peek(5, col) || !Peek(9, len)) break;
      if (len > kXlsMaxMessageText || col >= static_cast<uint32_t>(kLoadColumnCap)) return false;
      if (buf_.size() - at_ < 13 + static_cast<size_t>(len)) break;
      GrowRows(table, row);
      if (static_cast<int>(col) >= table.ColCount()) table.SetColCount(static_cast<int>(col) + 1);
      table.SetCell(static_cast<int>(col), static_cast<int>(row), std::string_view(buf_).substr(at_ + 13, len));
      at_ += 13 + len;
    }
    if (at_ > (1 << 20) || at_ == buf_.size()) {
      buf_.erase(0, at_);
      at_ = 0;
    }
    return true;
  }

  bool Empty() const { return at_ == buf_.size(); }
  // The stream did not start as our worker's does.
  bool Foreign() const { return foreign_; }

 private:
  bool Peek(size_t offset, uint32_t &v) const {
    if (buf_.size() - at_ < offset + 4) return false;
    std::memcpy(&v, buf_.data() + at_ + offset, 4);
    return true;
  }

  static void GrowRows(CellTable &table, uint32_t row) {
    // Row indexes past what an int holds cannot come from FreeXL's capped
    // cell array; refuse them rather than wrap.
    if (row >= static_cast<uint32_t>(INT32_MAX)) throw FileReadError("The workbook is damaged.");
    if (static_cast<int>(row) >= table.RowCount()) table.SetRowCount(static_cast<int>(row) + 1);
  }

  std::string buf_;
  size_t at_ = 0;
  bool greeted_ = false;
  bool foreign_ = false;
};

// The worker limits itself before it opens the file; this holds a worker
// that does not (another build, a broken one) to the same limit.
void LimitWorkerMemory(pid_t pid, const std::string &fileName) {
  struct stat st;
  const uint64_t bytes = stat(fileName.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  rlimit own;
  if (getrlimit(RLIMIT_AS, &own) != 0) return;
  rlim_t wanted = static_cast<rlim_t>(XlsWorkerMemoryLimit(bytes));
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < wanted) wanted = own.rlim_max;
  const rlimit limit{wanted, wanted};
  prlimit(pid, RLIMIT_AS, &limit, nullptr);
}

}  // namespace

void SetXlsWorkerForTests(const std::string &program, XlsWaitLimits limits) {
  testWorker = program;
  testLimits = program.empty() ? XlsWaitLimits{} : limits;
}

std::vector<std::string> XlsWorkerCandidates() {
  std::vector<std::string> candidates;
  const std::string dir = DirectoryOfThisProgram();
  if (!dir.empty()) candidates.push_back(dir + kWorkerName);
#ifdef RENDALYX_XLS_WORKER_PATH
  candidates.emplace_back(RENDALYX_XLS_WORKER_PATH);
#endif
  return candidates;
}

void ReadXlsFile(const std::string &fileName, CellTable &grid, char decimalSeparator) {
  if (!testWorker.empty()) return ReadXlsFileWith(testWorker, fileName, grid, decimalSeparator, testLimits);
  for (const std::string &worker : XlsWorkerCandidates())
    if (IsExecutableFile(worker)) return ReadXlsFileWith(worker, fileName, grid, decimalSeparator);
  throw FileReadError("The xls workbook reader is not installed.");
}

void ReadXlsFileWith(const std::string &worker, const std::string &fileName, CellTable &grid,
                     char decimalSeparator, XlsWaitLimits limits) {
  if (!IsExecutableFile(worker)) throw FileReadError("The xls workbook reader is not installed.");
  int fd = -1;
  // The worker speaks up several times within the silence it is allowed.
  const auto keepAlive = std::clamp(limits.silence / 6, std::chrono::milliseconds(1), std::chrono::milliseconds(60000));
  const pid_t pid = SpawnWorker(worker, fileName, decimalSeparator, keepAlive, fd);
  ChildProcess child(pid, fd);
  LimitWorkerMemory(pid, fileName);

  CellTable table;
  MessageReader messages;
  bool wide = false;
  bool done = false;
  std::string error;
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastHeard = start;
  // An Esc from before the read is no answer to it.
  Model.EscPressed = false;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    // The window stays live while the worker reads; Esc ends the read and
    // leaving kills the worker (ChildProcess) and reaps it.
    PumpWhileReading(true);
    if (Model.EscPressed) {
      Model.EscPressed = false;
      throw ReadCancelled();
    }
    const Clock::time_point now = Clock::now();
    const auto wholeLeft = std::chrono::duration_cast<milliseconds>(start + limits.whole - now);
    const auto silenceLeft = std::chrono::duration_cast<milliseconds>(lastHeard + limits.silence - now);
    if (wholeLeft.count() <= 0) throw FileReadError("Reading the workbook took too long.");
    if (silenceLeft.count() <= 0) throw FileReadError("The xls workbook reader stopped answering.");
    const milliseconds wait = std::min({wholeLeft, silenceLeft, milliseconds(kPollMilliseconds)});
    pollfd p{child.fd(), POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw FileReadError("The workbook cannot be read.");
    if (ready == 0) continue;  // the checks above end it
    const ssize_t n = read(child.fd(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileReadError("The workbook cannot be read.");
    if (n == 0) break;
    lastHeard = Clock::now();
    messages.Append(chunk.data(), static_cast<size_t>(n));
    if (!messages.Apply(table, wide, done, error)) {
      if (messages.Foreign()) throw FileReadError("The xls workbook reader does not match this program.");
      throw FileReadError("The workbook cannot be read.");
    }
  }
  const int status = child.Wait();
  if (!error.empty()) throw FileReadError(error);
  const bool exitedCleanly = status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (!done || !messages.Empty() || !exitedCleanly)
    throw FileReadError("The workbook is damaged: reading it failed.");

  if (wide) table.SetColCount(kLoadColumnCap);
  grid = std::move(table);
}
