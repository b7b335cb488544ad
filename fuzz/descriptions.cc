/*
 * Turns fuzz bytes into descriptions and descriptions back into bytes. Each read function has a
 * write counterpart that must handle the same fields in the same order and widths: the format has
 * no tags or offsets, so one field out of step shifts all that follow. The readers bring odd
 * values into range by masks, limits and remainders instead of rejecting them. The writers mostly
 * rely on getting values the readers could have produced, since others come back changed.
 * content_of stands apart from the format and expands a content description into its bytes.
 */
#include "descriptions.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Entry bits (the first byte of an entry).
constexpr unsigned METHOD_BITS = 0x03;
constexpr unsigned UTF8_FLAG = 0x04;
constexpr unsigned FLAG_BIT_1 = 0x08;
constexpr unsigned FLAG_BIT_3 = 0x10;
constexpr unsigned DIRECTORY_ATTRIBUTE = 0x20;
constexpr unsigned LARGE_DICTIONARY = 0x40;
constexpr unsigned NAME_OF_EARLIER = 0x80;
// The second byte.
constexpr unsigned OWN_LOCAL_NAME = 0x01;
constexpr unsigned LOCAL_EXTRA = 0x02;
// Archive bits.
constexpr unsigned ZIP64_END = 0x01;
constexpr unsigned COUNT_DIFFERENCE = 0x02;
constexpr unsigned COMMENT = 0x04;
// Member bits.
constexpr unsigned FROM_FILE = 0x01;

// An entry stores the position in this table, not the method number. With four methods, both bits
// of METHOD_BITS can take every value; reordering the table changes what existing inputs mean.
constexpr std::uint16_t METHODS[] = {0, 8, 12, 14};
// A little past 2107, the last year the MS-DOS date holds.
constexpr std::uint64_t WHEN_LIMIT = 4'500'000'000;

// `method` must be in METHODS: for another one the search ends at 4, which is the bit of
// UTF8_FLAG.
unsigned method_index(std::uint16_t method) {
  return static_cast<unsigned>(std::find(std::begin(METHODS), std::end(METHODS), method) - std::begin(METHODS));
}

unsigned bit(bool set, unsigned mask) { return set ? mask : 0; }

// For example, 0x86 gives position 2 (method 12), the UTF-8 flag and `name_of_earlier`. That last
// bit goes back to the caller because only read_entry knows how many entries came before.
void read_entry_bits(DescriptionReader& in, EntryDescription& entry, bool& name_of_earlier) {
  const auto bits = static_cast<unsigned>(in.number(1));
  entry.method = METHODS[bits & METHOD_BITS];
  entry.utf8_flag = (bits & UTF8_FLAG) != 0;
  entry.flag_bit_1 = (bits & FLAG_BIT_1) != 0;
  entry.flag_bit_3 = (bits & FLAG_BIT_3) != 0;
  entry.directory_attribute = (bits & DIRECTORY_ATTRIBUTE) != 0;
  entry.claims_large_dictionary = (bits & LARGE_DICTIONARY) != 0;
  name_of_earlier = (bits & NAME_OF_EARLIER) != 0;
}

unsigned entry_bits(const EntryDescription& entry) {
  return method_index(entry.method) | bit(entry.utf8_flag, UTF8_FLAG) | bit(entry.flag_bit_1, FLAG_BIT_1) |
         bit(entry.flag_bit_3, FLAG_BIT_3) | bit(entry.directory_attribute, DIRECTORY_ATTRIBUTE) |
         bit(entry.claims_large_dictionary, LARGE_DICTIONARY) | bit(entry.name_of.has_value(), NAME_OF_EARLIER);
}

// Entry `index` of an archive.
EntryDescription read_entry(DescriptionReader& in, std::size_t index) {
  EntryDescription entry;
  bool name_of_earlier = false;
  read_entry_bits(in, entry, name_of_earlier);
  const auto more = static_cast<unsigned>(in.number(1));
  const auto twist = static_cast<std::uint8_t>(in.number(1));
  // Values past the last twist become none instead of wrapping round, so 8 to 255 all leave the
  // entry untwisted.
  entry.twist = twist < static_cast<std::uint8_t>(EntryTwist::count) ? EntryTwist{twist} : EntryTwist::none;
  entry.twist_value = static_cast<std::uint16_t>(in.number(2));
  const std::uint64_t name_of = in.number(1);
  // The first entry has no earlier one, and the test also avoids a remainder by 0. The result is
  // below `index`: at entry 3, a byte of 7 names entry 1.
  if (name_of_earlier && index > 0) entry.name_of = name_of % index;
  entry.name = in.short_text();
  entry.content = read_content(in, MAX_ENTRY_SIZE);
  if ((more & OWN_LOCAL_NAME) != 0) entry.local_name = in.short_text();
  if ((more & LOCAL_EXTRA) != 0) entry.local_extra = in.short_text();
  return entry;
}

void write_entry(DescriptionWriter& out, const EntryDescription& entry) {
  out.number(entry_bits(entry), 1);
  // An empty local name still counts as present, whereas an empty extra field is the same as none.
  out.number(bit(entry.local_name.has_value(), OWN_LOCAL_NAME) | bit(!entry.local_extra.empty(), LOCAL_EXTRA), 1);
  out.number(static_cast<std::uint8_t>(entry.twist), 1);
  out.number(entry.twist_value, 2);
  out.number(entry.name_of.value_or(0), 1);
  out.short_text(entry.name_of ? "" : entry.name);
  write_content(out, entry.content);
  if (entry.local_name) out.short_text(*entry.local_name);
  if (!entry.local_extra.empty()) out.short_text(entry.local_extra);
}

WriterMemberDescription read_member(DescriptionReader& in) {
  WriterMemberDescription member;
  member.from_file = (in.number(1) & FROM_FILE) != 0;
  // WHEN_LIMIT lies above 2^32, so four bytes could not reach every time stamp below it.
  member.when = static_cast<std::int64_t>(in.number(5) % WHEN_LIMIT);
  member.name = in.short_text();
  member.content = read_content(in, MAX_MEMBER_SIZE);
  return member;
}

void write_member(DescriptionWriter& out, const WriterMemberDescription& member) {
  out.number(bit(member.from_file, FROM_FILE), 1);
  out.number(static_cast<std::uint64_t>(member.when), 5);
  out.short_text(member.name);
  write_content(out, member.content);
}

}  // namespace

// The position moves on even past the end. The cast to unsigned char keeps a byte such as 0xFF
// from spreading its sign over the higher bytes; 0x34 0x12 gives 0x1234.
std::uint64_t DescriptionReader::number(std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i, ++pos_) {
    const std::uint64_t byte = pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_]) : 0;
    value |= byte << (8 * i);
  }
  return value;
}

std::string DescriptionReader::bytes(std::size_t length) {
  // `pos_` may already lie beyond the input, where substr would throw; starting at the very end
  // gives an empty string.
  const std::size_t start = std::min(pos_, input_.size());
  pos_ += length;
  return std::string(input_.substr(start, length));
}

void DescriptionWriter::number(std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) input += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Throws because a length cut to one byte would put the reader out of step: 256 would be written
// as 0.
void DescriptionWriter::short_text(std::string_view value) {
  if (value.size() > 0xFF) throw std::length_error("a short text of more than 255 bytes");
  number(value.size(), 1);
  bytes(value);
}

std::string content_of(const ContentDescription& content) {
  if (content.kind == ContentDescription::Kind::literal) return content.bytes;
  std::string bytes(content.size, '\0');
  if (content.kind == ContentDescription::Kind::repeated) {
    // An empty snippet stands for one zero byte, which keeps the remainder below from dividing by
    // 0.
    const std::string snippet = content.bytes.empty() ? std::string(1, '\0') : content.bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = snippet[i % snippet.size()];
    return bytes;
  }
  // Setting the lowest bit rules out a zero state, at the price that seeds 6 and 7 give the same
  // bytes.
  std::uint32_t state = content.seed | 1;  // xorshift32, which never leaves 0
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

ContentDescription read_content(DescriptionReader& in, std::uint32_t max_size) {
  ContentDescription content;
  content.kind = ContentDescription::Kind(in.number(1) % 3);
  if (content.kind == ContentDescription::Kind::literal) {
    content.bytes = in.bytes(std::min<std::uint64_t>(in.number(2), max_size));
    return content;
  }
  if (content.kind == ContentDescription::Kind::repeated) content.bytes = in.short_text();
  if (content.kind == ContentDescription::Kind::random) content.seed = static_cast<std::uint32_t>(in.number(4));
  // The + 1 lets `max_size` itself occur: with MAX_ENTRY_SIZE, 262151 stays and 262152 becomes 0.
  content.size = static_cast<std::uint32_t>(in.number(3) % (max_size + 1));
  return content;
}

// A literal must stay below 65536 bytes, as its length has two bytes here.
void write_content(DescriptionWriter& out, const ContentDescription& content) {
  out.number(static_cast<std::uint8_t>(content.kind), 1);
  if (content.kind == ContentDescription::Kind::literal) {
    out.number(content.bytes.size(), 2);
    out.bytes(content.bytes);
    return;
  }
  if (content.kind == ContentDescription::Kind::repeated) out.short_text(content.bytes);
  if (content.kind == ContentDescription::Kind::random) out.number(content.seed, 4);
  out.number(content.size, 3);
}

ArchiveDescription read_archive(std::string_view input) {
  DescriptionReader in(input);
  ArchiveDescription archive;
  const std::size_t count = in.number(1) % (MAX_ARCHIVE_ENTRIES + 1);
  const auto bits = static_cast<unsigned>(in.number(1));
  // Read even when its bit is clear, so that flipping the bit does not move the fields after it.
  // 0xFE means -2.
  const auto difference = static_cast<std::int8_t>(in.number(1));
  archive.zip64_end = (bits & ZIP64_END) != 0;
  if ((bits & COUNT_DIFFERENCE) != 0) archive.count_difference = difference;
  if ((bits & COMMENT) != 0) archive.comment = in.short_text();
  for (std::size_t i = 0; i < count; ++i) archive.entries.push_back(read_entry(in, i));
  return archive;
}

std::string written_archive(const ArchiveDescription& archive) {
  DescriptionWriter out;
  out.number(archive.entries.size(), 1);
  out.number(bit(archive.zip64_end, ZIP64_END) | bit(archive.count_difference.has_value(), COUNT_DIFFERENCE) |
                 bit(!archive.comment.empty(), COMMENT),
             1);
  out.number(static_cast<std::uint8_t>(archive.count_difference.value_or(0)), 1);
  if (!archive.comment.empty()) out.short_text(archive.comment);
  for (const EntryDescription& entry : archive.entries) write_entry(out, entry);
  return out.input;
}

WriterDescription read_writer_input(std::string_view input) {
  DescriptionReader in(input);
  WriterDescription writer;
  // The remainder is 0 to 6, so the result is 2 to 8 workers.
  writer.workers = 2 + in.number(1) % (MAX_WRITER_WORKERS - 1);
  const std::size_t count = in.number(1) % (MAX_WRITER_MEMBERS + 1);
  for (std::size_t i = 0; i < count; ++i) writer.members.push_back(read_member(in));
  return writer;
}

std::string written_writer_input(const WriterDescription& writer) {
  DescriptionWriter out;
  out.number(writer.workers - 2, 1);
  out.number(writer.members.size(), 1);
  for (const WriterMemberDescription& member : writer.members) write_member(out, member);
  return out.input;
}
