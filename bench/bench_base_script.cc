// Reading the base script from a large data0.pak: how many bytes the program
// asks of the file system and how long it takes.
//   bench_base_script make GAME_FOLDER [MEMBERS] [MEMBER_SIZE]
//   bench_base_script read GAME_FOLDER DIRECTORY_BYTES SCRIPT_BYTES
//   bench_base_script load GAME_FOLDER      (one load, for outside timing)
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <fstream>
#include <iostream>
#include <string>

#include "base_script.h"
#include "big_pak.h"
#include "folders.h"

namespace {

// Bytes this process has read through read() and its kin so far.
std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  // Each line is a key with its colon and then a number, so extraction at white space pairs them
  // up. The kernel's rchar counts what read calls returned, whether it came from the disk or the
  // page cache, so a warm cache does not lower the figure.
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  throw std::runtime_error("/proc/self/io has no rchar");
}

std::string sample_script() {
  std::string text = "// player variables\r\nsub main()\r\n{\r\n";
  // Lines are added until the text holds at least 300,000 bytes. The values wrap below 1000: i =
  // 30 gives 1110 % 1000, so "110.5".
  for (int i = 0; text.size() < 300'000; ++i) {
    text += "\tParam(\"variable_" + std::to_string(i) + "\", \"" + std::to_string(i * 37 % 1000) + ".5\");\r\n";
  }
  return text + "}\r\n";
}

int make(const std::filesystem::path& game, std::uint32_t members, std::uint32_t member_size) {
  init_folders(game);
  std::filesystem::create_directories(BASE_FILE_DIR);
  const BigPakLayout layout = write_big_pak(BASE_FILE_DIR / BASE_PAK_FILENAME, members, member_size,
                                            std::string(BASE_FILENAME_IN_PAK), sample_script());
  // directory_bytes and script_bytes are the two figures the read mode takes as its last
  // arguments.
  std::cout << "file_bytes " << layout.file_bytes << "\nmembers " << members << "\ndirectory_bytes "
            << layout.directory_bytes << "\nscript_bytes " << layout.script_bytes << "\n";
  return 0;
}

int read(const std::filesystem::path& game, std::uint64_t directory_bytes, std::uint64_t script_bytes) {
  init_folders(game);
  const std::uint64_t probe_before = bytes_read_so_far();
  // The bytes of one reading show up only in the next, so the difference of two readings in a row
  // is the cost of one.
  const std::uint64_t probe_cost = bytes_read_so_far() - probe_before;  // reading /proc/self/io itself
  const std::uint64_t before = bytes_read_so_far();
  const auto start = std::chrono::steady_clock::now();
  const std::optional<ScriptLines> script = load_base_file_from_pak();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The reading that set `before` is counted by now, so its cost comes off as well: 60,100 now,
  // 10,000 before and a probe cost of 100 leave 50,000 bytes for the load.
  const std::uint64_t read_bytes = bytes_read_so_far() - before - probe_cost;
  if (!script || script->empty()) {
    std::cout << "FAILED: the base script was not read\n";
    return 1;
  }
  // For a directory of 2,000,000 bytes and a member of 60,000 this allows 4,000,000 + 60,000 +
  // 65,536 = 4,125,536 bytes.
  const std::uint64_t allowed = 2 * directory_bytes + script_bytes + 64 * 1024;
  std::cout << "script lines read:              " << script->size() << "\n"
            << "bytes asked of the file system: " << read_bytes << "\n"
            << "allowed (2 x directory " << directory_bytes << " + member " << script_bytes
            << " + 64 KiB):   " << allowed << "\n"
            << "time of one load (in process):  "
            << std::chrono::duration<double, std::milli>(elapsed).count() << " ms\n"
            << "bytes verdict: " << (read_bytes <= allowed ? "PASS" : "FAIL") << "\n";
  return read_bytes <= allowed ? 0 : 1;
}

int load(const std::filesystem::path& game) {
  init_folders(game);
  // Only a missing result fails here; unlike read, an empty script still exits with 0.
  return load_base_file_from_pak() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Every mode needs a folder, so with fewer arguments the mode stays empty and control falls
    // through to the usage text.
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "make") {
      // The defaults make about 2.0 GB (30,000 x 66,666 bytes), below the 4 GiB limit that
      // write_big_pak enforces.
      return make(argv[2], argc > 3 ? std::stoul(argv[3]) : 30'000, argc > 4 ? std::stoul(argv[4]) : 66'666);
    }
    if (mode == "read" && argc == 5) return read(argv[2], std::stoull(argv[3]), std::stoull(argv[4]));
    if (mode == "load") return load(argv[2]);
    std::cerr << "usage: bench_base_script make|read|load GAME_FOLDER ...\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "bench_base_script: " << e.what() << "\n";
    return 1;
  }
}
