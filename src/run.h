// One run of the program, from the folder check to the clean-up.
#pragma once

#include "intake/mod_collection.h"

// What the run does to be quick, which changes nothing it prints or writes:
// only a test build turns it off, to show that.
struct RunSwitches {
  // Additional files compressed for data3.pak while the mods are still
  // being collected (output/compression_ahead.h).
  bool compress_ahead = true;
  SevenZipDecoding seven_zip = SevenZipDecoding::parts_side_by_side;
};

// Takes the folders' lock (lock_folders), then runs every step inside the
// run's failure handler and cleans up on every way out; a run that cannot
// take the lock reports that as a failure and cleans up nothing, the
// working folder being another run's. A failure is reported and absorbed;
// Interrupted and a failure of the clean-up itself pass on to the caller.
void run_main(RunSwitches switches = {});
