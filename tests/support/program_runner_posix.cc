#include "support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/program_runner_internal.h"

extern char** environ;

namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

// Reads what is available on `fd` into `into`; false at its end.
bool drain(int fd, std::string& into) {
  char buffer[65536];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  return got < 0 && errno == EINTR;
}

// Lowers this process's file-size limit for as long as it lives, so that a
// child spawned meanwhile inherits it; SIGXFSZ stays ignored in the child.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(const std::optional<std::uint64_t>& limit) {
    if (!limit) return;
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(*limit);
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) throw std::runtime_error("cannot limit the file size");
    active_ = true;
  }
  ~FileSizeLimit() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &saved_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  bool active_ = false;
};

constexpr int SILENCE_MS = std::chrono::milliseconds(OUTPUT_SILENCE_LIMIT).count();

using Clock = std::chrono::steady_clock;

constexpr Clock::time_point NO_DEADLINE = Clock::time_point::max();

// How long poll() may wait: until the silence limit while the runner waits
// for a text, and never past the deadline.
int poll_timeout(bool waiting, Clock::time_point deadline) {
  const int timeout = waiting ? SILENCE_MS : -1;
  if (deadline == NO_DEADLINE) return timeout;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  const int capped = static_cast<int>(std::max<long long>(left, 0) + 1);
  return timeout < 0 ? capped : std::min(timeout, capped);
}

// The program's command line: the program alone, or behind prlimit, which
// lowers a limit (and then setpriv, which becomes nobody); each replaces
// itself with the next, so the program keeps the pid the runner started.
std::vector<std::string> command_line(const std::string& program, const RunOptions& options) {
  if (options.address_space_limit) {
    return {"/usr/bin/prlimit", "--as=" + std::to_string(*options.address_space_limit), program};
  }
  if (!options.nobody_process_limit) return {program};
  const std::string limit = "--nproc=" + std::to_string(*options.nobody_process_limit);
  return {"/usr/bin/prlimit", limit, "/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", program};
}

// The program's environment: the runner's own, but under a process limit
// with LeakSanitizer's check at the exit turned off (in a sanitizer build),
// since that check runs on a thread of its own, which the limit refuses;
// every other run still looks for leaks.
std::vector<std::string> environment(const RunOptions& options) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
  if (!options.nobody_process_limit) return variables;
  // The sanitizers read their options from left to right; the last one counts.
  for (std::string& variable : variables) {
    if (!variable.starts_with("ASAN_OPTIONS=")) continue;
    variable += ":detect_leaks=0";
    return variables;
  }
  variables.push_back("ASAN_OPTIONS=detect_leaks=0");
  return variables;
}

// Pointers to `words` and a null one after them, as exec wants them.
std::vector<char*> pointers_to(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

RunResult run_program(const std::filesystem::path& exe, const RunOptions& options) {
  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read_end, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);
  const std::string cwd = (options.cwd ? *options.cwd : exe.parent_path()).string();
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const std::string program = exe.string();
  std::vector<std::string> command = command_line(program, options);
  std::vector<std::string> variables = environment(options);
  const std::vector<char*> argv = pointers_to(command);
  const std::vector<char*> envp = pointers_to(variables);
  pid_t pid = 0;
  int spawned = 0;
  {
    const FileSizeLimit limit(options.file_size_limit);
    spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  in.close_read();
  out.close_write();
  err.close_write();

  RunResult result;
  const bool waits = options.interrupt_when_output_ends_with || options.kill_when_output_ends_with ||
                     options.pause_when_output_ends_with;
  auto feed_input = [&] {
    // The program reads all of its input line by line; a pipe holds far
    // more than any test feeds.
    if (!options.input.empty() && ::write(in.write_end, options.input.data(), options.input.size()) < 0) {
      throw std::runtime_error("cannot feed the program's input");
    }
    in.close_write();
  };
  ::signal(SIGPIPE, SIG_IGN);
  if (!waits) feed_input();
  bool out_open = true, err_open = true, waiting = waits;
  Clock::time_point deadline = options.time_limit ? Clock::now() + *options.time_limit : NO_DEADLINE;
  while (out_open || err_open) {
    pollfd fds[2] = {{out_open ? out.read_end : -1, POLLIN, 0}, {err_open ? err.read_end : -1, POLLIN, 0}};
    const int polled = ::poll(fds, 2, poll_timeout(waiting, deadline));
    if (polled < 0 && errno != EINTR) break;
    if (polled == 0 && deadline != NO_DEADLINE && Clock::now() >= deadline) {
      // Killed, the program closes its outputs, which ends the loop.
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      deadline = NO_DEADLINE;
      continue;
    }
    if (polled == 0) {
      feed_input();
      waiting = false;
      continue;
    }
    if (fds[0].revents) out_open = drain(out.read_end, result.out);
    if (fds[1].revents) err_open = drain(err.read_end, result.err);
    if (!waiting) continue;
    if (options.interrupt_when_output_ends_with && result.out.ends_with(*options.interrupt_when_output_ends_with)) {
      ::kill(pid, SIGINT);
      waiting = false;
    } else if (options.kill_when_output_ends_with && result.out.ends_with(*options.kill_when_output_ends_with)) {
      ::kill(pid, SIGKILL);
      waiting = false;
    } else if (options.pause_when_output_ends_with && result.out.ends_with(*options.pause_when_output_ends_with)) {
      if (options.on_pause) options.on_pause();
      feed_input();
      waiting = false;
    }
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  result.peak_memory = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts it in KiB
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

