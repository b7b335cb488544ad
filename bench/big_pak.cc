#include "big_pak.h"

#include <zlib.h>

#include <fstream>
#include <random>
#include <stdexcept>

#include "support/zip_builder.h"

namespace {

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

struct Member {
  std::string name;
  std::uint16_t method;
  std::uint32_t crc;
  std::uint32_t stored_size;
  std::uint32_t size;
};

void put_common(std::string& out, const Member& m) {
  put16(out, 20);
  put16(out, 0);
  put16(out, m.method);
  put16(out, 0);
  put16(out, 0x21);
  put32(out, m.crc);
  put32(out, m.stored_size);
  put32(out, m.size);
  put16(out, static_cast<std::uint32_t>(m.name.size()));
  put16(out, 0);
}

std::string local_header(const Member& m) {
  std::string out;
  put32(out, 0x04034b50);
  put_common(out, m);
  return out + m.name;
}

void add_directory_entry(std::string& directory, const Member& m, std::uint32_t offset) {
  put32(directory, 0x02014b50);
  put16(directory, 20);
  put_common(directory, m);
  put16(directory, 0);
  put16(directory, 0);
  put16(directory, 0);
  put32(directory, 0);
  put32(directory, offset);
  directory += m.name;
}

std::uint32_t crc_of(const std::string& data) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string random_bytes(std::size_t size) {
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
  const std::string filler = random_bytes(member_size);
  const std::uint32_t filler_crc = crc_of(filler);
  ZipEntrySpec script_spec;
  script_spec.name = script_name;
  script_spec.data = script;
  script_spec.method = 8;
  const std::string script_stored = zip_compressed_bytes(script_spec);

  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot create " + path.string());
  BigPakLayout layout;
  std::string directory;
  std::uint64_t offset = 0;
  for (std::uint32_t i = 0; i < members; ++i) {
    const bool is_script = i == members / 2;
    const Member m = is_script ? Member{script_name, 8, crc_of(script), static_cast<std::uint32_t>(script_stored.size()),
                                        static_cast<std::uint32_t>(script.size())}
                               : Member{"data/filler_" + std::to_string(i) + ".bin", 0, filler_crc, member_size, member_size};
    const std::string header = local_header(m);
    add_directory_entry(directory, m, static_cast<std::uint32_t>(offset));
    out << header << (is_script ? script_stored : filler);
    offset += header.size() + m.stored_size;
    if (is_script) layout.script_bytes = header.size() + m.stored_size;
  }
  if (offset + directory.size() > 0xFFFFFFFFu) throw std::runtime_error("the benchmark container needs ZIP64");
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, members);
  put16(end, members);
  put32(end, static_cast<std::uint32_t>(directory.size()));
  put32(end, static_cast<std::uint32_t>(offset));
  put16(end, 0);
  out << directory << end;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  layout.directory_bytes = directory.size();
  layout.file_bytes = offset + directory.size() + end.size();
  return layout;
}
