// mod_merger: merges several mods of the game into one data3.pak.
//
// Everything happens in the four folders beside this executable; see
// README.md for how a player uses it.

#include <exception>

#include "common/console.h"
#include "common/failure_report.h"
#include "common/interrupt.h"
#include "common/platform.h"
#include "folders.h"
#include "run.h"

namespace {

constexpr int EXIT_INTERRUPTED = 130;  // the shell's convention for SIGINT
constexpr int EXIT_FAILED = 1;

// Sets the folders beside the executable, or tells why its folder cannot be
// found as the run tells a critical error (there is no working folder yet).
bool init_folders_beside_executable(const char* argv0) {
  try {
    init_folders(platform::executable_dir(argv0));
    return true;
  } catch (...) {
    report_critical_error(std::current_exception());
    return false;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  try {
    platform::init_console();
    platform::init_memory();
    // Set by the build: off only in test builds of the program, which show
    // that compressing ahead and decoding a 7z archive's parts side by side
    // change nothing the player sees.
    const RunSwitches switches{MOD_MERGER_COMPRESS_AHEAD, MOD_MERGER_SEVEN_ZIP};
    if (init_folders_beside_executable(argc > 0 ? argv[0] : nullptr)) run_main(switches);
    try {
      prompt_line("\nPress Enter to exit...");
    } catch (const EndOfInput&) {
      // The end of input ends the wait as Enter would.
    }
    return 0;
  } catch (const Interrupted&) {
    flush_output();
    return EXIT_INTERRUPTED;
  } catch (...) {
    // Only a failure of the clean-up, or of reporting a failure, gets here.
    report_failure(std::current_exception());
    return EXIT_FAILED;
  }
}
