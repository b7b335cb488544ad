// One run of the program, from the folder check to the clean-up.
#pragma once

// Runs every step inside the run's failure handler and cleans up on every
// way out. A failure is reported and absorbed; Interrupted and a failure of
// the clean-up itself pass on to the caller.
void run_main();
