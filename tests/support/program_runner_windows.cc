// The Windows half of run_program, for the test suites run under Wine.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "common/path_text.h"
#include "support/ctrl_c.h"
#include "support/host_command.h"
#include "support/owned_handle.h"
#include "support/program_runner.h"
#include "support/program_runner_internal.h"
#include "support/temp_dir.h"

namespace {

// Ample for any transcript, so the program never waits on a full pipe while
// the runner is busy elsewhere.
constexpr DWORD PIPE_BUFFER = 1 << 20;

struct Pipe {
  OwnedHandle read_end, write_end;
};

// A pipe of which only the child's end (the read end for its input) is
// inherited: a runner end left in the child would keep the pipe open after
// the child has closed its own.
Pipe make_pipe(bool child_reads) {
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, nullptr, PIPE_BUFFER)) {
    throw std::runtime_error("cannot make a pipe: error " + std::to_string(::GetLastError()));
  }
  Pipe pipe{OwnedHandle(read_end), OwnedHandle(write_end)};
  ::SetHandleInformation(child_reads ? read_end : write_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return pipe;
}

struct ChildProcess {
  OwnedHandle process, thread;
  std::string program;  // its path as UTF-8, for messages

  ChildProcess() = default;
  ChildProcess(ChildProcess&&) = default;
  // One that is still running when the runner gives up (on an exception)
  // must not outlive it, holding the pipes the reader threads wait on.
  ~ChildProcess() {
    if (process.handle && ::WaitForSingleObject(process.handle, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process.handle, 1);
    }
  }
};

ChildProcess start_child(const std::filesystem::path& exe, const std::filesystem::path& cwd, Pipe& in, Pipe& out,
                         Pipe& err, DWORD creation_flags) {
  ChildProcess child;
  std::wstring command_line = L"\"" + exe.wstring() + L"\"";
  child.program = path_text(exe);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read_end.handle;
  startup.hStdOutput = out.write_end.handle;
  startup.hStdError = err.write_end.handle;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(exe.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE, creation_flags, nullptr,
                        cwd.wstring().c_str(), &startup, &started)) {
    throw std::runtime_error("cannot start " + path_text(exe) + ": error " + std::to_string(::GetLastError()));
  }
  child.process = OwnedHandle(started.hProcess);
  child.thread = OwnedHandle(started.hThread);
  return child;
}

// A fault: an exception of error severity (an access violation, a corrupt
// heap, a stack overflow, ...), or any exception the program leaves
// unhandled. The program's own C++ exceptions and the debugging events of
// the system (breakpoints, Ctrl+C) are none.
bool is_fault(const EXCEPTION_DEBUG_INFO& info) {
  const DWORD code = info.ExceptionRecord.ExceptionCode;
  return (code & 0xC0000000u) == 0xC0000000u || (info.dwFirstChance == 0 && code != EXCEPTION_BREAKPOINT);
}

std::string describe_fault(const EXCEPTION_DEBUG_INFO& info) {
  char text[96];
  std::snprintf(text, sizeof text, "exception 0x%08lX at %p%s",
                static_cast<unsigned long>(info.ExceptionRecord.ExceptionCode), info.ExceptionRecord.ExceptionAddress,
                info.dwFirstChance ? "" : ", unhandled");
  return text;
}

// What the debugger thread hands back: the started child, and the first
// fault it saw (read only after the thread has ended).
struct Debugged {
  std::promise<ChildProcess> started;
  std::string fault;
};

// Starts the child as its debugger (the thread that starts a debugged
// process must be the one that waits for its events) and passes every event
// on until the child has ended, exceptions to the child's own handlers.
void debug_child(const std::filesystem::path& exe, const std::filesystem::path& cwd, Pipe& in, Pipe& out, Pipe& err,
                 Debugged& debugged) {
  try {
    debugged.started.set_value(start_child(exe, cwd, in, out, err, DEBUG_ONLY_THIS_PROCESS));
  } catch (...) {
    debugged.started.set_exception(std::current_exception());
    return;
  }
  for (DEBUG_EVENT event{}; ::WaitForDebugEvent(&event, INFINITE);) {
    DWORD status = DBG_CONTINUE;
    if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile) {
      ::CloseHandle(event.u.CreateProcessInfo.hFile);
    } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile) {
      ::CloseHandle(event.u.LoadDll.hFile);
    } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
      if (is_fault(event.u.Exception) && debugged.fault.empty()) debugged.fault = describe_fault(event.u.Exception);
      // Only the breakpoint the system stops a new debuggee at is ours.
      if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) status = DBG_EXCEPTION_NOT_HANDLED;
    }
    ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) return;
  }
}

// Both outputs as they arrive, filled by one reader thread each, so that
// neither pipe can fill up while the runner waits on the other.
struct Transcript {
  std::mutex lock;
  std::condition_variable grown;
  std::string out, err;
  int open_streams = 2;
};

void read_stream(HANDLE pipe, Transcript& transcript, std::string Transcript::*stream) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    const std::lock_guard hold(transcript.lock);
    (transcript.*stream).append(buffer, got);
    transcript.grown.notify_all();
  }
  const std::lock_guard hold(transcript.lock);
  --transcript.open_streams;
  transcript.grown.notify_all();
}

void feed_input(OwnedHandle& input, const std::string& text) {
  // The program reads all of its input line by line, so a write larger than
  // the pipe still ends; one that fails means the program has already gone.
  DWORD written = 0;
  if (!text.empty() && !::WriteFile(input.handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
    ADD_FAILURE() << "cannot feed the program's input: error " << ::GetLastError();
  }
  input.close();
}

// Ctrl+C as a console would deliver it, into exactly this child.
bool interrupt_child(const ChildProcess& child) {
  try {
    press_ctrl_c_in(child.process.handle);
    return true;
  } catch (const std::runtime_error& e) {
    ADD_FAILURE() << "cannot interrupt " << child.program << ": " << e.what();
    return false;
  }
}

// Text as the program meant it: the CR of each CR LF goes, and an LF that
// came without its CR is a fault of the program's output.
std::string without_carriage_returns(const std::string& text) {
  std::string plain;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    plain += text[at];
  }
  return plain;
}

void expect_crlf_line_ends(const std::string& text, const char* stream) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    if (at > 0 && text[at - 1] == '\r') continue;
    const std::size_t from = at < 60 ? 0 : at - 60;
    ADD_FAILURE() << stream << " has a line end without CR at byte " << at << ", after: \""
                  << text.substr(from, at - from) << "\"";
    return;
  }
}


// What the runner does next while it waits for a text.
enum class Cue { keep_waiting, interrupt, kill, pause, silence };

// Output that came while the lock was let go has woken nobody, so the
// transcript is looked at before every wait, not only after one.
Cue next_cue(Transcript& transcript, std::unique_lock<std::mutex>& hold, const RunOptions& options) {
  const std::string shown = without_carriage_returns(transcript.out);
  const auto& interrupt_text = options.interrupt_when_output_ends_with;
  const auto& kill_text = options.kill_when_output_ends_with;
  const auto& pause_text = options.pause_when_output_ends_with;
  if (interrupt_text && shown.ends_with(*interrupt_text)) return Cue::interrupt;
  if (kill_text && shown.ends_with(*kill_text)) return Cue::kill;
  if (pause_text && shown.ends_with(*pause_text)) return Cue::pause;
  const std::size_t seen = transcript.out.size() + transcript.err.size();
  const bool spoke = transcript.grown.wait_for(hold, OUTPUT_SILENCE_LIMIT, [&] {
    return transcript.open_streams == 0 || transcript.out.size() + transcript.err.size() != seen;
  });
  return spoke ? Cue::keep_waiting : Cue::silence;
}

// Does what `cue` (no keep_waiting) asks for, the input fed or closed after
// it. Should the interrupt go astray, closing the input still ends the run.
void act_on(Cue cue, const RunOptions& options, const ChildProcess& child, OwnedHandle& input) {
  if (cue == Cue::kill) {
    ::TerminateProcess(child.process.handle, 1);
    input.close();
    return;
  }
  if (cue == Cue::pause && options.on_pause) options.on_pause();
  if (cue != Cue::interrupt || !interrupt_child(child)) feed_input(input, options.input);
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Waits for more output, at most until the deadline; once that has passed,
// ends the child and says so.
bool wait_or_end_overdue(Transcript& transcript, std::unique_lock<std::mutex>& hold, const ChildProcess& child,
                         const Deadline& deadline) {
  if (!deadline) {
    transcript.grown.wait(hold);
    return false;
  }
  if (transcript.grown.wait_until(hold, *deadline) == std::cv_status::no_timeout) return false;
  ::TerminateProcess(child.process.handle, 1);
  return true;
}

// Reacts to the output until the program has closed both outputs; true when
// the time limit ended it.
bool follow_output(Transcript& transcript, const RunOptions& options, const ChildProcess& child, OwnedHandle& input) {
  Deadline deadline;
  if (options.time_limit) deadline = std::chrono::steady_clock::now() + *options.time_limit;
  bool timed_out = false;
  bool waiting = options.interrupt_when_output_ends_with || options.kill_when_output_ends_with ||
                 options.pause_when_output_ends_with;
  if (!waiting) feed_input(input, options.input);
  std::unique_lock hold(transcript.lock);
  while (transcript.open_streams > 0) {
    const Cue cue = waiting ? next_cue(transcript, hold, options) : Cue::keep_waiting;
    // Once it has ended the child, the runner waits for its outputs to close.
    if (!waiting && wait_or_end_overdue(transcript, hold, child, timed_out ? Deadline() : deadline)) timed_out = true;
    if (cue == Cue::keep_waiting) continue;
    hold.unlock();
    act_on(cue, options, child, input);
    waiting = false;
    hold.lock();
  }
  return timed_out;
}

RunResult finish(const Transcript& transcript, const ChildProcess& child) {
  ::WaitForSingleObject(child.process.handle, INFINITE);
  DWORD exit_code = 0;
  ::GetExitCodeProcess(child.process.handle, &exit_code);
  expect_crlf_line_ends(transcript.out, "standard output");
  expect_crlf_line_ends(transcript.err, "standard error");
  RunResult result;
  result.out = without_carriage_returns(transcript.out);
  result.err = without_carriage_returns(transcript.err);
  result.exit_code = static_cast<int>(exit_code);
  return result;
}

// Whether CreateProcessW refuses to start the executable at `exe` for the
// length of its path (see run_program).
bool too_long_to_start(const std::filesystem::path& exe) { return exe.native().size() >= MAX_PATH; }

// Runs the program through the host's Wine loader (see run_program): its
// input from a file, its standard output through the host command, its
// standard error into a file, its exit status as Wine passes it on.
RunResult run_through_host_wine(const std::filesystem::path& exe, const std::filesystem::path& cwd,
                                const RunOptions& options) {
  if (options.interrupt_when_output_ends_with || options.kill_when_output_ends_with ||
      options.pause_when_output_ends_with || options.time_limit || options.report_crashes) {
    throw std::runtime_error("a program at a path of MAX_PATH characters or more takes only input and cwd");
  }
  TempDir exchange;
  write_file(exchange.path() / "in", options.input);
  const auto quoted = [](const std::filesystem::path& path) { return shell_quoted(host_path(path)); };
  const HostCommandResult ran = run_host_command("cd " + quoted(cwd) + " && " + shell_quoted(HOST_WINE) + " " +
                                                 quoted(exe) + " <" + quoted(exchange.path() / "in") + " 2>" +
                                                 quoted(exchange.path() / "err"));
  const std::string err = read_file(exchange.path() / "err");
  expect_crlf_line_ends(ran.output, "standard output");
  expect_crlf_line_ends(err, "standard error");
  RunResult result;
  result.out = without_carriage_returns(ran.output);
  result.err = without_carriage_returns(err);
  result.exit_code = ran.status;
  return result;
}

}  // namespace

RunResult run_program(const std::filesystem::path& exe, const RunOptions& options) {
  if (options.file_size_limit) throw std::runtime_error("a file-size limit needs the Linux runner");
  if (options.nobody_process_limit) throw std::runtime_error("a process limit needs the Linux runner");
  if (options.address_space_limit) throw std::runtime_error("an address-space limit needs the Linux runner");
  const std::filesystem::path cwd = options.cwd ? *options.cwd : exe.parent_path();
  if (too_long_to_start(exe)) return run_through_host_wine(exe, cwd, options);
  Pipe in = make_pipe(true), out = make_pipe(false), err = make_pipe(false);
  Transcript transcript;
  Debugged debugged;
  // Joined only once the child is gone, should anything throw: the child is
  // declared after them, so it is ended first.
  std::jthread debugger, out_reader, err_reader;
  std::future<ChildProcess> debugged_child = debugged.started.get_future();
  if (options.report_crashes) {
    debugger = std::jthread(debug_child, exe, cwd, std::ref(in), std::ref(out), std::ref(err), std::ref(debugged));
  }
  ChildProcess child = options.report_crashes ? debugged_child.get() : start_child(exe, cwd, in, out, err, 0);
  in.read_end.close();
  out.write_end.close();
  err.write_end.close();
  out_reader = std::jthread(read_stream, out.read_end.handle, std::ref(transcript), &Transcript::out);
  err_reader = std::jthread(read_stream, err.read_end.handle, std::ref(transcript), &Transcript::err);
  const bool timed_out = follow_output(transcript, options, child, in.write_end);
  out_reader.join();
  err_reader.join();
  RunResult result = finish(transcript, child);
  if (debugger.joinable()) debugger.join();
  result.timed_out = timed_out;
  result.crash = debugged.fault;
  return result;
}
