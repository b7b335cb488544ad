// Helper of bench_container.sh:
//   bench_container generate DIR   writes 1 GiB of working copies, half
//                                  incompressible, half text-like
//   bench_container write DIR OUT  writes them into OUT as data3.pak does
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "zip/writer.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t FILE_SIZE = 64u << 20;
constexpr int FILES_OF_EACH_KIND = 8;

// xorshift64*: fast and good enough to defeat Deflate.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state >> 12, state ^= state << 25, state ^= state >> 27;
    return state * 2685821657736338717ull;
  }
};

std::string incompressible(Random& random) {
  std::string bytes(FILE_SIZE, '\0');
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t v = random.next();
    std::copy_n(reinterpret_cast<const char*>(&v), 8, bytes.data() + i);
  }
  return bytes;
}

// Script-like lines: a few hundred names, random values and comments.
std::string text_like(Random& random) {
  static const char* const WORDS[] = {"Speed", "Stamina", "Jump", "Damage", "Regen", "Lantern", "Hunger",
                                      "Armor", "Sprint", "Climb", "Swim", "Carry", "Night", "Fall"};
  std::string text;
  text.reserve(FILE_SIZE + 128);
  char line[128];
  while (text.size() < FILE_SIZE) {
    const std::uint64_t r = random.next();
    const int n = std::snprintf(line, sizeof line, "Param(\"%s%s%u\", %u.%03u);%s\n", WORDS[r % 14],
                                WORDS[(r >> 4) % 14], static_cast<unsigned>((r >> 8) % 400),
                                static_cast<unsigned>((r >> 20) % 1000), static_cast<unsigned>((r >> 32) % 1000),
                                (r >> 50) % 4 == 0 ? "  // tuned for the night levels" : "");
    text.append(line, static_cast<std::size_t>(n));
  }
  text.resize(FILE_SIZE);
  return text;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void generate(const fs::path& dir) {
  fs::create_directories(dir / "textures");
  fs::create_directories(dir / "scripts");
  Random random{0x9E3779B97F4A7C15ull};
  for (int i = 0; i < FILES_OF_EACH_KIND; ++i) {
    write_bytes(dir / "textures" / ("noise" + std::to_string(i) + ".dds"), incompressible(random));
    write_bytes(dir / "scripts" / ("table" + std::to_string(i) + ".scr"), text_like(random));
  }
}

void write(const fs::path& dir, const fs::path& out) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ZipWriter zip(out);
  zip.add_bytes("scripts/player/player_variables.scr", "Param(\"Speed\", 1.0);\n", std::time(nullptr));
  for (const fs::path& file : files) zip.add_file(path_text(file.lexically_relative(dir)), file);
  zip.close();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 3) {
    generate(argv[2]);
  } else if (mode == "write" && argc == 4) {
    write(argv[2], argv[3]);
  } else {
    std::fprintf(stderr, "usage: bench_container generate DIR | write DIR OUT\n");
    return 2;
  }
  return 0;
}
