/*
 * Checks a ZIP archive byte by byte against one strict layout and also runs outside tools on it
 * for a second opinion. walk_zip loads the whole file and moves a single Cursor forward through
 * local headers, compressed data, central directory and end records. Every parsing helper advances
 * that shared position, so the calls must follow the order of the bytes, and a mismatch throws
 * with the current offset. Time stamp clearing walks the archive first and then reuses the offsets
 * it found. The tool checks are separate: they build a shell command and hand back its status.
 */
#include "support/zip_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/path_text.h"
#include "support/host_command.h"

namespace {

constexpr std::uint32_t LOCAL_SIG = 0x04034b50;
constexpr std::uint32_t CENTRAL_SIG = 0x02014b50;
constexpr std::uint32_t ZIP64_END_SIG = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIG = 0x07064b50;
constexpr std::uint32_t END_SIG = 0x06054b50;
constexpr std::uint64_t KEEP_CONTENT_UP_TO = 64ull << 20;

// Holds a reference to the bytes, so the string must outlive the cursor. A copy has its own
// position over the same bytes.
struct Cursor {
  const std::string& bytes;
  std::size_t pos = 0;

  void need(std::size_t n) const {
    if (pos + n > bytes.size()) fail("truncated");
  }
  // The offset is where the cursor stands now. A failed need() has not moved it, so it points at
  // the start of the field that did not fit; a check made after reading a field reports the offset
  // just behind that field.
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(what + " at offset " + std::to_string(pos));
  }
  std::uint64_t le(int width) {
    need(width);
    std::uint64_t v = 0;
    // Goes from the last byte to the first, so 50 4B 03 04 becomes 0x04034b50. Without the
    // unsigned char cast, a byte of 0x80 or more could be sign-extended and overwrite the higher
    // bits.
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[pos + i]);
    pos += width;
    return v;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(le(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(le(4)); }
  std::uint64_t u64() { return le(8); }
  std::string take(std::size_t n) {
    need(n);
    std::string s = bytes.substr(pos, n);
    pos += n;
    return s;
  }
  // Looks ahead on a copy, leaving this cursor in place. With fewer than 4 bytes left it returns
  // 0, which equals none of the signatures, so callers' loops end without an exception.
  std::uint32_t peek_sig() const {
    Cursor copy = *this;
    return copy.pos + 4 <= bytes.size() ? copy.u32() : 0;
  }
};

// Serves both kinds of header so that they can be compared. Sizes and offset are 64 bits wide
// because a ZIP64 field may replace the 32-bit values first read into them.
struct Header {
  std::uint16_t flags, method;
  std::uint32_t dos, crc;
  std::uint64_t compressed, uncompressed, offset = 0;
  std::string name;
  bool zip64 = false;
};

// Parses an extra field that must be empty or exactly one ZIP64 field holding
// the values the classic fields left at 0xFFFFFFFF, in their fixed order.
void read_extra(Cursor& at, std::size_t length, Header& h, bool central) {
  if (length == 0) return;
  const std::size_t end = at.pos + length;
  if (at.u16() != 1) at.fail("an extra field other than ZIP64");
  const std::size_t size = at.u16();
  if (at.pos + size != end) at.fail("more than the ZIP64 field in the extra field");
  h.zip64 = true;
  // A local header's ZIP64 field must hold both sizes, so its length is 4 + 16 = 20. A central one
  // holds just the values marked 0xFFFFFFFF: with only the offset marked, the length is 4 + 8 =
  // 12. The end check below catches a field with more or fewer values than were read.
  if (h.uncompressed == 0xFFFFFFFF || !central) h.uncompressed = at.u64();
  if (h.compressed == 0xFFFFFFFF || !central) h.compressed = at.u64();
  if (central && h.offset == 0xFFFFFFFF) h.offset = at.u64();
  if (at.pos != end) at.fail("unexpected ZIP64 field length");
}

void check_flags(const Cursor& at, const Header& h) {
  if ((h.flags & ~0x0800) != 0) at.fail("flags other than bit 11");
  bool non_ascii = false;
  for (const char c : h.name) non_ascii |= static_cast<unsigned char>(c) >= 0x80;
  // Works in both directions: a name with a byte of 0x80 or above needs the flag, and a pure ASCII
  // name must not have it.
  if (non_ascii != ((h.flags & 0x0800) != 0)) at.fail("bit 11 does not match the name '" + h.name + "'");
  if (h.method != 8) at.fail("method other than 8");
}

// Inflates raw Deflate data, checking size and CRC; keeps small contents.
std::string inflate_checked(const Cursor& at, std::string_view data, const Header& h) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) at.fail("inflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  // A buffer no larger than the member needs: containers of many tiny
  // members would otherwise clear a megabyte for each of them.
  const std::uint64_t buffer_size = std::clamp<std::uint64_t>(h.uncompressed, 1, 1 << 20);
  std::string kept, chunk(static_cast<std::size_t>(buffer_size), '\0');
  std::uint64_t total = 0;
  uLong crc = crc32(0, nullptr, 0);
  int result = Z_OK;
  // Each round refills the same buffer: 3,000,000 bytes take rounds of 1,048,576, 1,048,576 and
  // 902,848. Input that runs out early makes inflate return an error code, which leaves the loop
  // by break instead of a throw, so that inflateEnd still runs.
  while (result != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(chunk.size());
    result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
    const std::size_t got = chunk.size() - z.avail_out;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(got));
    total += got;
    if (h.uncompressed <= KEEP_CONTENT_UP_TO) kept.append(chunk.data(), got);
  }
  // Leftover input means the compressed size covers bytes behind the end of the Deflate stream,
  // which is refused too.
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) at.fail("Deflate data of '" + h.name + "' does not inflate exactly");
  if (total != h.uncompressed || crc != h.crc) at.fail("size or CRC of '" + h.name + "' wrong");
  return kept;
}

// The fields from the flags to the uncompressed size, which the local header
// and the central-directory entry share.
void read_shared_fields(Cursor& at, Header& h) {
  h.flags = at.u16();
  h.method = at.u16();
  h.dos = at.u32();
  h.crc = at.u32();
  h.compressed = at.u32();
  h.uncompressed = at.u32();
}

Header read_local(Cursor& at) {
  Header h{};
  if (at.u32() != LOCAL_SIG) at.fail("no local header");
  at.u16();  // version needed
  read_shared_fields(at, h);
  const std::size_t name_length = at.u16(), extra_length = at.u16();
  h.name = at.take(name_length);
  read_extra(at, extra_length, h, false);
  check_flags(at, h);
  return h;
}

Header read_central(Cursor& at) {
  Header h{};
  if (at.u32() != CENTRAL_SIG) at.fail("no central directory entry");
  at.u16();  // version made by
  at.u16();  // version needed
  read_shared_fields(at, h);
  const std::size_t name_length = at.u16(), extra_length = at.u16(), comment_length = at.u16();
  if (at.u16() != 0) at.fail("disk number not 0");
  at.u16();  // internal attributes
  at.u32();  // external attributes
  h.offset = at.u32();
  h.name = at.take(name_length);
  read_extra(at, extra_length, h, true);
  // No code here steps over comment bytes, so a nonzero length has to stop the walk before the
  // next entry is read from the wrong place.
  if (comment_length != 0) at.fail("a file comment");
  check_flags(at, h);
  return h;
}

// The method needs no comparison because check_flags has already required 8 on both sides. The
// zip64 marks may differ: a small member at a far offset needs the field only in its central
// entry.
void expect_same(const Cursor& at, const Header& local, const Header& central) {
  if (local.name != central.name || local.flags != central.flags || local.dos != central.dos ||
      local.crc != central.crc || local.compressed != central.compressed ||
      local.uncompressed != central.uncompressed || local.offset != central.offset) {
    at.fail("central directory entry disagrees with the local header of '" + local.name + "'");
  }
}

struct EndRecord {
  std::uint64_t count, cd_size, cd_offset;
};

EndRecord read_end(Cursor& at, std::uint64_t cd_end, WalkedZip& zip) {
  EndRecord zip64{};
  if (at.peek_sig() == ZIP64_END_SIG) {
    zip.zip64_end_records = true;
    const std::uint64_t record_offset = at.pos;
    at.u32();
    // The size leaves out the signature and the size field itself: 2 + 2 + 4 + 4 bytes, then four
    // 8-byte values, make 44.
    if (at.u64() != 44) at.fail("ZIP64 end record with extensible data");
    at.u16(), at.u16(), at.u32(), at.u32();
    const std::uint64_t on_disk = at.u64();
    // Braces evaluate their elements from left to right, so the three reads land in count, cd_size
    // and cd_offset in file order. The same reads as function arguments would have no fixed order.
    zip64 = {at.u64(), at.u64(), at.u64()};
    if (on_disk != zip64.count) at.fail("ZIP64 entry counts differ");
    if (at.u32() != ZIP64_LOCATOR_SIG) at.fail("no ZIP64 locator");
    if (at.u32() != 0 || at.u64() != record_offset || at.u32() != 1) at.fail("ZIP64 locator wrong");
  }
  if (at.u32() != END_SIG) at.fail("no end record after the central directory");
  if (at.u16() != 0 || at.u16() != 0) at.fail("disk numbers not 0");
  EndRecord end{at.u16(), 0, 0};
  if (at.u16() != end.count) at.fail("entry counts differ");
  end.cd_size = at.u32();
  end.cd_offset = at.u32();
  if (at.u16() != 0) at.fail("an archive comment");
  if (at.pos != at.bytes.size()) at.fail("bytes after the end record");
  // With a ZIP64 record present, its values replace the classic ones, which may be too narrow for
  // the real numbers.
  if (zip.zip64_end_records) end = zip64;
  if (end.count != zip.members.size() || end.cd_offset + end.cd_size != cd_end) {
    at.fail("end record does not describe the central directory");
  }
  return end;
}

std::string read_whole(const std::filesystem::path& path) {
  // Binary mode keeps line-end translation on some platforms from changing bytes and shifting
  // offsets.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path_text(path));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

WalkedZip walk_zip(const std::filesystem::path& path) {
  const std::string bytes = read_whole(path);
  Cursor at{bytes};
  WalkedZip zip;
  std::vector<Header> locals;
  // The number of members is known only from the end record, so the signature decides when to
  // stop. An empty archive skips the loop and goes on to its end record.
  while (at.peek_sig() == LOCAL_SIG) {
    const std::uint64_t offset = at.pos;
    Header h = read_local(at);
    // A local header does not store its own position. It is noted here for expect_same to compare
    // with the offset in the central entry.
    h.offset = offset;
    const std::string_view data = std::string_view(bytes).substr(at.pos, h.compressed);
    // substr shortens the view at the end of the file without complaint, so this check reports
    // cut-off data before it is inflated.
    at.need(h.compressed);
    std::string content = inflate_checked(at, data, h);
    at.pos += h.compressed;
    // The values follow the field order of WalkedMember. at.pos has already moved past the data,
    // which makes it data_end.
    zip.members.push_back(
        {h.name, h.flags, h.method, h.dos, h.uncompressed, h.zip64, std::move(content), offset, at.pos});
    locals.push_back(h);
  }
  const std::uint64_t cd_start = at.pos;
  for (const Header& local : locals) expect_same(at, local, read_central(at));
  if (at.peek_sig() == CENTRAL_SIG) at.fail("more central entries than members");
  const EndRecord end = read_end(at, at.pos, zip);
  // read_end has matched offset plus size with the directory's end; matching the start as well
  // settles both values.
  if (end.cd_offset != cd_start) at.fail("central directory offset wrong");
  return zip;
}

int unzip_test(const std::filesystem::path& path, std::string* output) {
  HostCommandResult tested = run_host_command("unzip -tq " + shell_quoted(host_path(path)) + " 2>&1");
  if (output) *output = std::move(tested.output);
  return tested.status;
}

int sevenzip_test(const std::filesystem::path& path, std::string* output) {
  HostCommandResult tested = run_host_command("7zz t -bso1 -bse1 -bsp0 " + shell_quoted(host_path(path)) + " 2>&1");
  if (output) *output = std::move(tested.output);
  return tested.status;
}

int python_zipfile_test(const std::filesystem::path& path, std::string* output) {
  // testzip gives the first bad member's name or None, and sys.exit turns True into status 1 and
  // False into 0. An exception while opening also ends with a nonzero status.
  const std::string script = "import sys, zipfile; bad = zipfile.ZipFile(sys.argv[1]).testzip(); "
                             "print(bad or 'all members read'); sys.exit(bad is not None)";
  HostCommandResult tested =
      run_host_command("python3 -c " + shell_quoted(script) + " " + shell_quoted(host_path(path)) + " 2>&1");
  if (output) *output = std::move(tested.output);
  return tested.status;
}

std::string bytes_without_time_stamps(const std::filesystem::path& path) {
  std::string bytes = read_whole(path);
  const WalkedZip walked = walk_zip(path);
  // Signature, version, flags and method take 4 + 2 + 2 + 2 = 10 bytes before the local time; a
  // central entry has a second version field, hence 12.
  constexpr std::size_t LOCAL_TIME_AT = 10, CENTRAL_TIME_AT = 12;
  for (const WalkedMember& member : walked.members) {
    bytes.replace(member.local_header_offset + LOCAL_TIME_AT, 4, 4, '\0');
  }
  // The central directory starts where the last member's data ends.
  Cursor at{bytes, walked.members.empty() ? 0 : walked.members.back().data_end};
  for (std::size_t i = 0; i < walked.members.size(); ++i) {
    const std::size_t entry = at.pos;
    read_central(at);
    // Four bytes replace four, so the length and all later offsets stay as they were. read_central
    // is needed first to find where this entry of variable length ends.
    bytes.replace(entry + CENTRAL_TIME_AT, 4, 4, '\0');
  }
  return bytes;
}
