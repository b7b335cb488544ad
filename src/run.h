// One run of the program, from the folder check to the clean-up.
#pragma once

// Runs every step inside the run's failure handler and cleans up on every
// way out. A failure is reported and absorbed; Interrupted and a failure of
// the clean-up itself pass on to the caller. With `compress_ahead`,
// additional files are compressed for data3.pak while the mods are still
// being collected (output/compression_ahead.h); what the run prints and
// writes is the same either way, so only a test build turns it off.
void run_main(bool compress_ahead = true);
