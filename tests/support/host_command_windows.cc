// Under Wine a Windows program can start a Linux program, but the handles it
// passes do not reach it and the process handle it gets back tells nothing:
// no output, no wait, no exit code. So the command runs through a script that
// sends its output to files and writes its exit status last, and the test
// waits for that status file to appear.
#include <windows.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "common/path_text.h"
#include "support/host_command.h"
#include "support/owned_handle.h"
#include "support/temp_dir.h"

namespace {

// Longer than any archive tool takes on the tests' fixtures; a command that
// hangs must not hang the test for ever.
constexpr auto HOST_COMMAND_LIMIT = std::chrono::minutes(5);

using UnixFileName = char*(__cdecl*)(const wchar_t*);

UnixFileName wine_unix_file_name() {
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  const auto found = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (!found) throw std::runtime_error("host commands need Wine: kernel32 has no wine_get_unix_file_name");
  return found;
}

void write_script(const std::filesystem::path& dir, const std::string& shell_command) {
  const auto in_dir = [&](const char* name) { return shell_quoted(host_path(dir / name)); };
  std::ofstream script(dir / "command.sh", std::ios::binary);
  // The status goes in under its final name in one rename, so the poller
  // never reads a half-written number.
  script << "( " << shell_command << "\n) >" << in_dir("out") << " 2>" << in_dir("err") << " </dev/null\n"
         << "echo $? >" << in_dir("status.part") << " && mv " << in_dir("status.part") << " " << in_dir("status")
         << "\n";
  if (!script) throw std::runtime_error("cannot write " + path_text(dir / "command.sh"));
}

void start_shell(const std::filesystem::path& script) {
  std::wstring command_line = L"/bin/sh \"" + utf8_path(host_path(script)).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
    throw std::runtime_error("cannot start /bin/sh for " + path_text(script) + ": error " +
                             std::to_string(::GetLastError()));
  }
  // Under Wine these handles tell nothing about the Linux process; they are
  // only closed.
  OwnedHandle process(started.hProcess), thread(started.hThread);
}

bool wait_for_file(const std::filesystem::path& path) {
  const auto give_up = std::chrono::steady_clock::now() + HOST_COMMAND_LIMIT;
  auto pause = std::chrono::milliseconds(1);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

HostCommandResult run_host_command(const std::string& shell_command) {
  TempDir exchange;
  write_script(exchange.path(), shell_command);
  start_shell(exchange.path() / "command.sh");
  HostCommandResult result;
  if (!wait_for_file(exchange.path() / "status")) {
    std::cerr << "host command did not finish in time: " << shell_command << "\n";
    return result;
  }
  result.status = std::stoi(read_file(exchange.path() / "status"));
  result.output = read_file(exchange.path() / "out");
  std::cerr << read_file(exchange.path() / "err");
  return result;
}

std::string host_path(const std::filesystem::path& path) {
  const std::wstring windows = std::filesystem::absolute(path).wstring();
  char* unix_name = wine_unix_file_name()(windows.c_str());
  if (!unix_name) throw std::runtime_error("Wine has no host path for " + path_text(path));
  std::string host = unix_name;
  ::HeapFree(::GetProcessHeap(), 0, unix_name);
  return host;
}
