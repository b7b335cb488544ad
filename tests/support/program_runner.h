// Runs the real mod_merger in a folder of its own, as a player would.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A copy of the built executable in a fresh temporary folder, so the
// program's four folders appear beside it there. The environment variable
// MOD_MERGER_EXE_OVERRIDE (a host path) names another executable to copy
// instead: the suites then test that one, a released executable, say.
class ProgramFolder {
 public:
  ProgramFolder();
  // The copy in a folder whose path is `length` characters long (one more
  // should the fresh folder's path end one short of it; the fresh folder
  // itself, should it be longer): sub-folders of the fresh folder, none of
  // them more than 100 characters.
  explicit ProgramFolder(std::size_t length);
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path exe() const;
  std::filesystem::path game_dir() const { return dir_ / "01_Original_Game_File"; }
  std::filesystem::path mods_dir() const { return dir_ / "02_Put_Mods_Here"; }
  std::filesystem::path temp_dir() const { return dir_ / "_temp_extracted_files"; }
  std::filesystem::path output_dir() const { return dir_ / "OUTPUT_Merged_Mod"; }

 private:
  std::filesystem::path top_;  // the fresh folder, removed with everything in it
  std::filesystem::path dir_;
};

struct RunOptions {
  std::string input;                       // fed to standard input, then closed
  std::optional<std::filesystem::path> cwd;  // the current folder; the program's folder by default
  // Interrupts the program as Ctrl+C would (SIGINT; CTRL_C_EVENT on Windows)
  // once standard output ends with this text (a prompt, say), instead of
  // feeding `input`.
  std::optional<std::string> interrupt_when_output_ends_with;
  // Kills the program outright (SIGKILL; TerminateProcess on Windows) once
  // standard output ends with this text, as a player who closes its window
  // or the system ending it would: nothing of it runs after that.
  std::optional<std::string> kill_when_output_ends_with;
  // Runs this once standard output ends with the given text, before going
  // on (to look at or change the working folder mid-run).
  std::optional<std::string> pause_when_output_ends_with;
  std::function<void()> on_pause;
  // Limits the size of every file the program writes (RLIMIT_FSIZE, with
  // SIGXFSZ ignored, so a write beyond it fails with EFBIG as on a full
  // disk). Linux only: the Windows runner refuses it.
  std::optional<std::uint64_t> file_size_limit;
  // Runs the program as the unprivileged user nobody (through prlimit and
  // setpriv), allowed this many processes and threads of that user in all
  // (RLIMIT_NPROC), so that the system refuses the program's threads beyond
  // them. Linux, run as root, only: the Windows runner refuses it. The
  // program's folder must be nobody's to write in.
  std::optional<unsigned> nobody_process_limit;
  // Runs the program under this limit of its address space (RLIMIT_AS,
  // through prlimit), in bytes, so that its allocations, thread stacks and
  // libraries' memory fail beyond it. Linux only: the Windows runner
  // refuses it.
  std::optional<std::uint64_t> address_space_limit;
  // Ends the program (and sets RunResult::timed_out) if it has not ended
  // this long after it started: a hang fails the test instead of stalling it.
  std::optional<std::chrono::seconds> time_limit;
  // Windows: runs the program under the runner as its debugger, so that a
  // crash is seen (RunResult::crash) even where the exit hides it; under
  // Wine a thread that faults while the program exits leaves the exit code
  // 0 and only a line on Wine's own error stream. On Linux a crash ends the
  // program by a signal (RunResult::signal), so nothing more is needed.
  // Only for runs in which the program throws no C++ exception: Wine may end
  // a debugged program in std::terminate at a throw (exit code 3).
  bool report_crashes = false;
};

struct RunResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when the program was ended by a signal
  int signal = 0;
  bool timed_out = false;  // ended by the runner after RunOptions::time_limit
  // With RunOptions::report_crashes on Windows: the first fault the program
  // met (its exception code and address), or empty.
  std::string crash;
  // The most memory the program held at once (its peak resident set), in
  // bytes; Linux only, 0 elsewhere.
  std::uint64_t peak_memory = 0;
};

// On Windows the program ends its lines with CR LF; every LF without its CR
// fails the test, and the CRs are dropped from `out` and `err`, so that both
// platforms give the same text.
//
// Windows starts no executable whose path is MAX_PATH (260) characters or
// longer, and neither does Wine's CreateProcessW; but Wine's own loader,
// started on the host, does. So under Wine such a program runs through the
// host's `wine`, with its input from a file and its outputs into files: it
// takes only `input` and `cwd` (which must be shorter than MAX_PATH), and
// the runner refuses every other option.
RunResult run_program(const std::filesystem::path& exe, const RunOptions& options = {});

// The names in `dir` in the order the file system lists them, as the program
// sees them.
std::vector<std::string> listing_order(const std::filesystem::path& dir);
