// Helper of bench_container.sh:
//   bench_container generate DIR   writes 1 GiB of working copies, half
//                                  incompressible, half text-like
//   bench_container write DIR OUT  writes them into OUT as data3.pak does
//   bench_container write-zlib DIR OUT
//                                  the same with the pieces made by zlib
//                                  (zlib_blocks.h) on the same workers
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/path_text.h"
#include "common/platform.h"
#include "common/worker_pool.h"
#include "mixed_data.h"
#include "zip/writer.h"
#include "zlib_blocks.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t FILE_SIZE = 64u << 20;
constexpr int FILES_OF_EACH_KIND = 8;
constexpr std::string_view SCRIPT_NAME = "scripts/player/player_variables.scr";
constexpr std::string_view SCRIPT = "Param(\"Speed\", 1.0);\n";

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void generate(const fs::path& dir) {
  fs::create_directories(dir / "textures");
  fs::create_directories(dir / "scripts");
  Random random;
  for (int i = 0; i < FILES_OF_EACH_KIND; ++i) {
    write_bytes(dir / "textures" / ("noise" + std::to_string(i) + ".dds"), incompressible(random, FILE_SIZE));
    write_bytes(dir / "scripts" / ("table" + std::to_string(i) + ".scr"), text_like(random, FILE_SIZE));
  }
}

// The writer's own blocks, or, with `zlib`, zlib's (same cut, same workers).
void write(const fs::path& dir, const fs::path& out, bool zlib) {
  const auto encoded = [zlib](zip::MemberSource source) { return zlib ? with_zlib_blocks(std::move(source)) : source; };
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  WorkerPool pool(platform::usable_cpu_count());
  zip::Writer writer(out, pool);
  writer.add_source([&] { return encoded(zip::bytes_member_source(SCRIPT_NAME, SCRIPT, std::time(nullptr))); });
  for (const fs::path& file : files) {
    writer.add_source([&] { return encoded(zip::file_member_source(path_text(file.lexically_relative(dir)), file)); });
  }
  writer.close();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 3) {
    generate(argv[2]);
  } else if ((mode == "write" || mode == "write-zlib") && argc == 4) {
    write(argv[2], argv[3], mode == "write-zlib");
  } else {
    std::fprintf(stderr, "usage: bench_container generate DIR | write DIR OUT | write-zlib DIR OUT\n");
    return 2;
  }
  return 0;
}
