// One run of the program, from the folder check to the clean-up.
#pragma once

// Takes the folders' lock (lock_folders), then runs every step inside the
// run's failure handler and cleans up on every way out; a run that cannot
// take the lock reports that as a failure and cleans up nothing, the
// working folder being another run's. A failure is reported and absorbed;
// Interrupted and a failure of the clean-up itself pass on to the caller.
// With `compress_ahead`, additional files are compressed for data3.pak
// while the mods are still being collected (output/compression_ahead.h);
// what the run prints and writes is the same either way, so only a test
// build turns it off.
void run_main(bool compress_ahead = true);
