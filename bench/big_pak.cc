/*
 * Builds the large container in one streaming pass and derives its layout figures from the output
 * position. One filler entry is reused under changing names, while the script is compressed up
 * front and takes the middle slot. The positions around the script and before the directory must
 * be taken between the builder's calls, since the sizes are their differences.
 */
#include "big_pak.h"

#include <zlib.h>

#include <fstream>
#include <random>
#include <stdexcept>

#include "support/zip_builder.h"

namespace {

std::string random_bytes(std::size_t size) {
  // The fixed seed gives the same filler bytes on every run.
  std::mt19937_64 generator(20240601);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

}  // namespace

BigPakLayout write_big_pak(const std::filesystem::path& path, std::uint32_t members, std::uint32_t member_size,
                           const std::string& script_name, const std::string& script) {
  // Every filler member holds the same random block, so its CRC is worked
  // out once; stored and random, nothing shrinks it.
  ZipFixtureEntry filler;
  filler.data = random_bytes(member_size);
  filler.crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(filler.data.data()), static_cast<uInt>(filler.data.size())));
  ZipFixtureEntry script_entry;
  script_entry.name = script_name;
  script_entry.data = script;
  script_entry.method = 8;
  script_entry.stored = zip_compressed_bytes(script_entry);

  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot create " + path.string());
  ZipStreamBuilder builder(out);
  BigPakLayout layout;
  std::uint64_t before_script = 0, after_script = 0;
  for (std::uint32_t i = 0; i < members; ++i) {
    // The script replaces a filler instead of adding a member: with 5 members it stands at index
    // 2, among fillers 0, 1, 3 and 4. With 0 members the loop never runs and no script is written.
    if (i == members / 2) {
      before_script = static_cast<std::uint64_t>(out.tellp());
      builder.add(script_entry);
      after_script = static_cast<std::uint64_t>(out.tellp());
    } else {
      filler.name = "data/filler_" + std::to_string(i) + ".bin";
      builder.add(filler);
    }
  }
  const auto directory_start = static_cast<std::uint64_t>(out.tellp());
  // Offsets in a plain ZIP are 32 bits wide, so a directory starting beyond that cannot be
  // recorded.
  if (directory_start > 0xFFFFFFFFu) throw std::runtime_error("the benchmark container needs ZIP64");
  builder.finish();
  layout.file_bytes = static_cast<std::uint64_t>(out.tellp());
  // Closing flushes what is still buffered, so the check after it also catches a late write
  // failure.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  layout.script_bytes = after_script - before_script;
  // An end record without a comment is 22 bytes: a file of 1,000 bytes whose directory starts at
  // 800 has a directory of 178.
  layout.directory_bytes = layout.file_bytes - directory_start - 22;  // less the end record
  return layout;
}
