// Runs mod collection once over the mods folder of a given base folder, with
// the console silenced, and prints how long it took; with a worker count
// after the folder, on that many workers (by default one per usable CPU).
// bench_collection.sh and bench_merge.sh prepare the folders and measure
// time and memory around it.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "common/console.h"
#include "common/platform.h"
#include "common/worker_pool.h"
#include "folders.h"
#include "intake/mod_collection.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s BASE_DIR (holding 02_Put_Mods_Here) [WORKERS]\n", argv[0]);
    return 2;
  }
  const std::size_t workers = argc == 3 ? std::stoul(argv[2]) : platform::usable_cpu_count();
  init_folders(std::filesystem::path(argv[1]));
  std::size_t lines = 0;
  ScopedConsole quiet(ConsoleIo{[&lines](std::string_view) { ++lines; }, [](std::string_view) {},
                                []() -> std::optional<std::string> { return std::nullopt; }});
  try {
    const auto start = std::chrono::steady_clock::now();
    WorkerPool pool(workers);
    const bool found = extract_mods(pool);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::size_t paths = 0;
    for (auto path = other_files_map.begin(); path != other_files_map.end(); ++path) ++paths;
    std::printf("%.3f s, %zu lines, %zu registered paths, player-variables copy: %s\n", elapsed.count(), lines, paths,
                found ? "yes" : "no");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "collection failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
