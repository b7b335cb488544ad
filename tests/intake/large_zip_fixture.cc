/*
 * Builds ZIP archives that are mostly zeros while keeping the zeros as a count wherever the data
 * is stored. Checksums for the run come from combining CRCs, so no buffer of the full length is
 * needed. The archive builders compute a member's figures first, because its local header precedes
 * the data, and append the directory last, once its offset is known. A stored result is again a
 * ZeroRun, so it can be nested in another archive or written to disk with a gap.
 */
#include "intake/large_zip_fixture.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

#include "support/zip_builder.h"

namespace {

constexpr std::uint64_t ZERO_BLOCK = 1u << 20;

std::uint32_t crc_of(const std::string& bytes, std::uint32_t crc = 0) {
  return static_cast<std::uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::uint32_t crc_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
  return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(second_length)));
}

// The CRC-32 of `count` zero bytes, from that of one block doubled.
std::uint32_t crc_of_zeros(std::uint64_t count) {
  // Binary exponentiation over whole blocks, after the remainder. For 5 MiB + 3 bytes, it starts
  // with 3 zeros, then blocks = 5 (binary 101) adds 1 block and later 4. The order of the parts
  // does not matter as all are zeros.
  std::uint32_t crc = crc_of(std::string(count % ZERO_BLOCK, '\0'));
  std::uint32_t power = crc_of(std::string(ZERO_BLOCK, '\0'));  // of power_length zeros
  std::uint64_t power_length = ZERO_BLOCK;
  for (std::uint64_t blocks = count / ZERO_BLOCK; blocks > 0; blocks >>= 1) {
    if (blocks & 1) crc = crc_combine(crc, power, power_length);
    // The last round skips the doubling, whose result would go unused.
    if (blocks > 1) power = crc_combine(power, power, power_length), power_length *= 2;
  }
  return crc;
}

std::uint32_t crc_of(const ZeroRun& run) {
  std::uint32_t crc = crc_of(run.head);
  crc = crc_combine(crc, crc_of_zeros(run.zeros), run.zeros);
  return crc_combine(crc, crc_of(run.tail), run.tail.size());
}

// A member of a fixture and where its local header starts.
struct Member {
  ZipFixtureEntry entry;  // name and method
  ZipMemberFigures figures;
  std::uint64_t offset = 0;
};

Member member(const std::string& name, std::uint16_t method, const ZipMemberFigures& figures,
              std::uint64_t offset) {
  ZipFixtureEntry entry;
  entry.name = name;
  entry.method = method;
  return {entry, figures, offset};
}

std::string local_header(const Member& m) { return zip_local_header(m.entry, m.figures); }

// The central directory and the end record for `members`, which starts at
// `offset`.
std::string directory(const std::vector<Member>& members, std::uint64_t offset) {
  std::string out;
  for (const Member& m : members) out += zip_directory_entry(m.entry, m.figures, m.offset);
  return out + zip_end_record(members.size(), out.size(), offset, "");
}

// Joining pieces as plain bytes relies on each one ending on a byte boundary and not referring
// back to earlier data. Only the tail's piece is passed true, as the last of the stream.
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
    // The head's size is read before the header is appended, so it is the offset of this member's
    // header.
    members.push_back(member(name, 0, {crc_of(data), data.size(), data.size()}, run.head.size()));
    run.head += local_header(members.back()) + data;
  }
  members.push_back(member(big_name, 0, {crc_of_zeros(zeros), zeros, zeros}, run.head.size()));
  run.head += local_header(members.back());
  run.zeros = zeros;
  // The directory follows the zeros, which head.size() does not include.
  run.tail = directory(members, run.head.size() + zeros);
  return run;
}

ZeroRun zip_storing(const std::string& name, const ZeroRun& content) {
  const Member stored = member(name, 0, {crc_of(content), content.size(), content.size()}, 0);
  const std::string header = local_header(stored);
  return {header + content.head, content.zeros, content.tail + directory({stored}, header.size() + content.size())};
}

std::string zip_deflating(const std::string& name, const ZeroRun& content) {
  const std::string data = deflate_zero_run(content);
  // The CRC and the second size describe the content before compression, the first size the
  // deflated data.
  const Member deflated = member(name, 8, {crc_of(content), data.size(), content.size()}, 0);
  const std::string header = local_header(deflated);
  return header + data + directory({deflated}, header.size() + data.size());
}

void write_zero_run(const std::filesystem::path& path, const ZeroRun& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.head.data(), static_cast<std::streamsize>(bytes.head.size()));
  // Seeking past the end writes nothing; the tail's write extends the file and the gap reads as
  // zeros, so the tail must not be empty.
  out.seekp(static_cast<std::streamoff>(bytes.head.size() + bytes.zeros));
  out.write(bytes.tail.data(), static_cast<std::streamsize>(bytes.tail.size()));
  // Closing flushes the buffer, so the check below also catches a late write failure.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}
