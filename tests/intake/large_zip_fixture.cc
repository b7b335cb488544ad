#include "intake/large_zip_fixture.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace {

constexpr std::uint64_t ZERO_BLOCK = 1u << 20;

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint64_t value) {
  if (value > 0xFFFFFFFFu) throw std::runtime_error("large_zip_fixture: beyond what classic ZIP records hold");
  put16(out, static_cast<std::uint32_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint32_t>(value >> 16));
}

std::uint32_t crc_of(const std::string& bytes, std::uint32_t crc = 0) {
  return static_cast<std::uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::uint32_t crc_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
  return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(second_length)));
}

// The CRC-32 of `count` zero bytes, from that of one block doubled.
std::uint32_t crc_of_zeros(std::uint64_t count) {
  std::uint32_t crc = crc_of(std::string(count % ZERO_BLOCK, '\0'));
  std::uint32_t power = crc_of(std::string(ZERO_BLOCK, '\0'));  // of power_length zeros
  std::uint64_t power_length = ZERO_BLOCK;
  for (std::uint64_t blocks = count / ZERO_BLOCK; blocks > 0; blocks >>= 1) {
    if (blocks & 1) crc = crc_combine(crc, power, power_length);
    if (blocks > 1) power = crc_combine(power, power, power_length), power_length *= 2;
  }
  return crc;
}

std::uint32_t crc_of(const ZeroRun& run) {
  std::uint32_t crc = crc_of(run.head);
  crc = crc_combine(crc, crc_of_zeros(run.zeros), run.zeros);
  return crc_combine(crc, crc_of(run.tail), run.tail.size());
}

struct Member {
  std::string name;
  std::uint16_t method;
  std::uint32_t crc;
  std::uint64_t compressed;
  std::uint64_t size;
  std::uint64_t offset;  // of its local header
};

// Version, flags, method, time, date, CRC, sizes, name length: the fields the
// two headers share.
std::string common_fields(const Member& member) {
  std::string out;
  put16(out, 20);
  put16(out, 0);
  put16(out, member.method);
  put16(out, 0);
  put16(out, 0x21);  // 1980-01-01
  put32(out, member.crc);
  put32(out, member.compressed);
  put32(out, member.size);
  put16(out, static_cast<std::uint32_t>(member.name.size()));
  return out;
}

std::string local_header(const Member& member) {
  std::string out;
  put32(out, 0x04034b50);
  out += common_fields(member);
  put16(out, 0);  // extra field length
  return out + member.name;
}

// The central directory and the end record for `members`, which starts at
// `offset`.
std::string directory(const std::vector<Member>& members, std::uint64_t offset) {
  std::string out;
  for (const Member& member : members) {
    put32(out, 0x02014b50);
    put16(out, 20);  // made by
    out += common_fields(member);
    for (int field = 0; field < 4; ++field) put16(out, 0);  // extra, comment, disk, internal attributes
    put32(out, 0);                                          // external attributes
    put32(out, member.offset);
    out += member.name;
  }
  const std::uint64_t size = out.size();
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(members.size()));
  put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, size);
  put32(out, offset);
  put16(out, 0);
  return out;
}

// Raw Deflate of `bytes` by a fresh stream, ending on a byte boundary (sync
// flush) or, with `last`, with the final block. A fresh stream refers to
// nothing before its own bytes, so such pieces can follow one another.
std::string deflate_piece(const std::string& bytes, bool last) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != (last ? Z_STREAM_END : Z_OK)) throw std::runtime_error("deflate");
  return out;
}

std::string deflate_zero_run(const ZeroRun& run) {
  std::string out = deflate_piece(run.head, false);
  const std::string block = deflate_piece(std::string(ZERO_BLOCK, '\0'), false);
  for (std::uint64_t i = 0; i < run.zeros / ZERO_BLOCK; ++i) out += block;
  out += deflate_piece(std::string(run.zeros % ZERO_BLOCK, '\0'), false);
  return out + deflate_piece(run.tail, true);
}

}  // namespace

ZeroRun zip_ending_in_zeros(const std::vector<std::pair<std::string, std::string>>& small, const std::string& big_name,
                            std::uint64_t zeros) {
  ZeroRun run;
  std::vector<Member> members;
  for (const auto& [name, data] : small) {
    members.push_back({name, 0, crc_of(data), data.size(), data.size(), run.head.size()});
    run.head += local_header(members.back()) + data;
  }
  members.push_back({big_name, 0, crc_of_zeros(zeros), zeros, zeros, run.head.size()});
  run.head += local_header(members.back());
  run.zeros = zeros;
  run.tail = directory(members, run.head.size() + zeros);
  return run;
}

ZeroRun zip_storing(const std::string& name, const ZeroRun& content) {
  const Member member{name, 0, crc_of(content), content.size(), content.size(), 0};
  return {local_header(member) + content.head, content.zeros,
          content.tail + directory({member}, 30 + name.size() + content.size())};
}

std::string zip_deflating(const std::string& name, const ZeroRun& content) {
  const std::string data = deflate_zero_run(content);
  const Member member{name, 8, crc_of(content), data.size(), content.size(), 0};
  const std::string header = local_header(member);
  return header + data + directory({member}, header.size() + data.size());
}

void write_zero_run(const std::filesystem::path& path, const ZeroRun& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.head.data(), static_cast<std::streamsize>(bytes.head.size()));
  out.seekp(static_cast<std::streamoff>(bytes.head.size() + bytes.zeros));
  out.write(bytes.tail.data(), static_cast<std::streamsize>(bytes.tail.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}
