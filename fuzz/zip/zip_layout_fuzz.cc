// A ZIP archive described by the input (descriptions.h) and written by the
// tests' raw ZIP builder: every method the reader knows, odd name bytes
// with and without the UTF-8 flag, duplicate names, records that say what
// is not so, local headers that differ from the directory, ZIP64 end
// records, comments, and entries that share a local header or reach into
// the next one. The reader must refuse to open exactly the archives it has
// to refuse (members that overlap, a flagged name that is not UTF-8, an end
// record counting more entries than there are); list every other archive
// with the names that a decoding written here gives; read each name as the
// last entry so called describes it, from the local header its directory
// record points at (another entry's, where records point at each other's),
// or fail where the record and what lies there disagree; and describe the
// member as its records do.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "descriptions.h"
#include "member_reads.h"
#include "property.h"
#include "reference_utf8.h"
#include "support/zip_builder.h"
#include "zip/bzip2_decoder.h"
#include "zip/lzma_decoder.h"
#include "zip/reader.h"

namespace {

constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr std::uint16_t FLAG_UTF8 = 0x0800;
constexpr std::uint64_t LOCAL_HEADER_SIZE = 30;  // its fixed part
constexpr std::uint32_t MARK_32 = 0xFFFFFFFF;    // "see the ZIP64 field"
// Small, so that each input encodes quickly.
constexpr std::uint32_t LZMA_DICTIONARY = 64 * 1024;

// Code page 437's upper half, bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr std::u32string_view CP437_HIGH =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(CP437_HIGH.size() == 128);

// The name a stored name stands for: UTF-8 with the flag (which the caller
// has found valid), code page 437 without; up to the first NUL; every
// backslash a slash.
std::string listed_name(std::string_view stored, bool utf8) {
  std::u32string text;
  if (utf8) text = reference_code_points(stored);
  for (std::size_t i = 0; !utf8 && i < stored.size(); ++i) {
    const auto byte = static_cast<unsigned char>(stored[i]);
    text += byte < 0x80 ? char32_t{byte} : CP437_HIGH[byte - 0x80];
  }
  text.resize(std::min(text.size(), text.find(U'\0')));
  std::replace(text.begin(), text.end(), U'\\', U'/');
  return reference_encode(text);
}

// What reading a member must give.
enum class Expected { content, failure, content_or_failure };

struct BuiltEntry {
  ZipFixtureEntry fixture;  // as given to the builder, its compressed bytes in `stored`
  std::uint64_t header_offset = 0;     // where its own local header lies
  std::size_t pointed = 0;             // the entry whose local header its directory record points at
  std::uint64_t directory_offset = 0;  // that header's offset
  std::uint64_t data_offset = 0;       // where the data after that header begins
  std::uint64_t compressed_size = 0;   // as its records give it
  bool name_refused = false;           // flagged UTF-8 and not valid UTF-8
  std::string name;                    // as it must be listed, unless refused
  Expected expected = Expected::content;
  // What a read that succeeds gives; nothing where it cannot succeed (the
  // data reaches beyond the archive) or the data there may decode to
  // anything, so that only the record's CRC-32 and size are known.
  std::optional<std::string> content;
};

struct BuiltArchive {
  std::vector<BuiltEntry> entries;
  std::string bytes;
  bool count_refused = false;  // the end record counts more entries than there are
  bool overlapping = false;
};

std::uint32_t crc_of(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

bool known_method(std::uint16_t method) { return method == 0 || method == 8 || method == 12 || method == 14; }

std::uint16_t flags_of(const EntryDescription& entry) {
  return (entry.utf8_flag ? FLAG_UTF8 : 0) | (entry.flag_bit_1 ? 0x0002 : 0) | (entry.flag_bit_3 ? 0x0008 : 0);
}

// The entry without its twist, its data compressed.
ZipFixtureEntry plain_spec(const EntryDescription& entry, const std::vector<BuiltEntry>& earlier) {
  ZipFixtureEntry fixture;
  fixture.name = entry.name_of ? earlier[*entry.name_of].fixture.name : entry.name;
  fixture.data = content_of(entry.content);
  fixture.method = entry.method;
  fixture.flags = flags_of(entry);
  fixture.external_attributes = entry.directory_attribute ? 0x10 : 0;
  fixture.lzma_dictionary_size = LZMA_DICTIONARY;
  if (entry.claims_large_dictionary) fixture.lzma_claimed_dictionary_size = MARK_32;
  fixture.local_name = entry.local_name;
  fixture.local_extra = entry.local_extra;
  fixture.stored = zip_compressed_bytes(fixture);
  return fixture;
}

// A declared size `difference` away from `size`, never equal to it and
// never the ZIP64 mark, which would ask for a field the builder does not
// write.
std::uint32_t other_size(std::uint64_t size, std::int64_t difference) {
  const auto declared = static_cast<std::uint32_t>(size + static_cast<std::uint64_t>(difference == 0 ? 1 : difference));
  return declared == MARK_32 ? MARK_32 - 1 : declared;
}

// A compressed size `value` bytes larger or (down to 0) smaller than the
// data's.
std::uint32_t longer_size(std::uint64_t compressed, std::uint16_t value) {
  return other_size(compressed, std::max(1, +value));
}
std::uint32_t shorter_size(std::uint64_t compressed, std::uint16_t value) {
  return static_cast<std::uint32_t>(compressed - std::min<std::uint64_t>(compressed, std::max(1, +value)));
}

// Another entry of the `count`, where there is one.
std::size_t other_entry(std::size_t index, std::size_t count, std::uint16_t value) {
  return count < 2 ? index : (index + 1 + value % (count - 1)) % count;
}

// Entry `index` of `count` as its twist makes it.
void apply_twist(const EntryDescription& entry, std::size_t index, std::size_t count, ZipFixtureEntry& fixture) {
  const std::uint16_t value = entry.twist_value;
  const std::uint64_t compressed = fixture.stored->size();
  switch (entry.twist) {
    case EntryTwist::encrypted: fixture.flags |= FLAG_ENCRYPTED; break;
    case EntryTwist::wrong_crc: fixture.crc = crc_of(fixture.data) ^ std::max<std::uint32_t>(value, 1); break;
    case EntryTwist::wrong_size: fixture.declared_size = other_size(fixture.data.size(), std::int16_t(value)); break;
    case EntryTwist::longer_compressed_size: fixture.declared_compressed_size = longer_size(compressed, value); break;
    case EntryTwist::shorter_compressed_size: fixture.declared_compressed_size = shorter_size(compressed, value); break;
    case EntryTwist::unknown_method:
      fixture.method = known_method(value) ? 99 : value;
      fixture.stored = fixture.data;
      break;
    case EntryTwist::shared_header: fixture.directory_offset_of = other_entry(index, count, value); break;
    default: break;
  }
}

// The CRC-32 and uncompressed size that the entry's records give.
std::uint32_t recorded_crc(const ZipFixtureEntry& fixture) { return fixture.crc.value_or(crc_of(fixture.data)); }
std::uint64_t recorded_size(const ZipFixtureEntry& fixture) {
  return fixture.declared_size.value_or(fixture.data.size());
}

// Whether the data that `entry`'s record describes lies within an archive
// of `archive_size` bytes.
bool data_within(const BuiltEntry& entry, std::uint64_t archive_size) {
  return entry.data_offset + entry.compressed_size <= archive_size;
}

// What reading `entry` gives, if it succeeds, from the data its record
// points at, `pointed`'s, in `archive`: by method 0 the bytes there, as
// many as the record says; by the method `pointed` was written with, its
// content up to the size the record says, since a decoder stops at its
// stream's end or at the declared size; by another method, anything.
std::optional<std::string> read_content(const BuiltEntry& entry, const ZipFixtureEntry& pointed,
                                        const std::string& archive) {
  const ZipFixtureEntry& fixture = entry.fixture;
  if (fixture.method == 0) return archive.substr(entry.data_offset, entry.compressed_size);
  if (fixture.method != pointed.method) return std::nullopt;
  return pointed.data.substr(0, recorded_size(fixture));
}

// What reading `entry` must give, from what its record says against the
// data it points at, `pointed`'s, in an archive of `archive_size` bytes. A
// compressed member that its record gives another compressed or
// uncompressed size than its data's may still read right.
Expected expected_read(const BuiltEntry& entry, const ZipFixtureEntry& pointed, std::uint64_t archive_size) {
  const ZipFixtureEntry& fixture = entry.fixture;
  if (!known_method(fixture.method) || (fixture.flags & FLAG_ENCRYPTED) != 0) return Expected::failure;
  if (!data_within(entry, archive_size)) return Expected::failure;
  if (!entry.content) return Expected::content_or_failure;
  if (entry.content->size() != recorded_size(fixture) || crc_of(*entry.content) != recorded_crc(fixture)) {
    return Expected::failure;
  }
  if (fixture.method == 0) return Expected::content;
  const bool whole = entry.compressed_size == pointed.stored->size() && recorded_size(fixture) == pointed.data.size();
  return whole ? Expected::content : Expected::content_or_failure;
}

// What reading each entry of `entries` must give, once they are written
// as `archive`.
void expect_reads(std::vector<BuiltEntry>& entries, const std::string& archive) {
  for (BuiltEntry& entry : entries) {
    const ZipFixtureEntry& pointed = entries[entry.pointed].fixture;
    if (data_within(entry, archive.size())) entry.content = read_content(entry, pointed, archive);
    entry.expected = expected_read(entry, pointed, archive.size());
  }
}

std::uint64_t local_header_size(const ZipFixtureEntry& fixture) {
  return LOCAL_HEADER_SIZE + fixture.local_name.value_or(fixture.name).size() + fixture.local_extra.size();
}

// Where `entry`'s directory record points, among `entries`.
void follow_directory_offset(BuiltEntry& entry, const std::vector<BuiltEntry>& entries) {
  entry.pointed = entry.fixture.directory_offset_of.value_or(&entry - entries.data());
  entry.directory_offset = entries[entry.pointed].header_offset;
  entry.data_offset = entry.directory_offset + local_header_size(entries[entry.pointed].fixture);
}

std::vector<BuiltEntry> built_entries(const ArchiveDescription& archive) {
  std::vector<BuiltEntry> entries;
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    BuiltEntry entry;
    entry.fixture = plain_spec(archive.entries[i], entries);
    apply_twist(archive.entries[i], i, archive.entries.size(), entry.fixture);
    entry.header_offset = offset;
    entry.compressed_size = entry.fixture.declared_compressed_size.value_or(entry.fixture.stored->size());
    const bool utf8 = (entry.fixture.flags & FLAG_UTF8) != 0;
    entry.name_refused = utf8 && !reference_is_utf8(entry.fixture.name);
    if (!entry.name_refused) entry.name = listed_name(entry.fixture.name, utf8);
    offset += local_header_size(entry.fixture) + entry.fixture.stored->size();
    entries.push_back(std::move(entry));
  }
  for (BuiltEntry& entry : entries) follow_directory_offset(entry, entries);
  return entries;
}

// Sorted by local-header offset, each entry takes at least its fixed local
// header and its compressed size; two entries at one offset, or one that
// reaches past the next one's offset, overlap.
bool members_overlap(const std::vector<BuiltEntry>& entries) {
  std::vector<const BuiltEntry*> sorted;
  for (const BuiltEntry& entry : entries) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(),
            [](const BuiltEntry* a, const BuiltEntry* b) { return a->directory_offset < b->directory_offset; });
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const BuiltEntry& before = *sorted[i - 1];
    if (before.directory_offset + LOCAL_HEADER_SIZE + before.compressed_size > sorted[i]->directory_offset ||
        before.directory_offset == sorted[i]->directory_offset) {
      return true;
    }
  }
  return false;
}

// The comment as written: without an end record's signature, which would
// make the comment another archive's end (a case of its own, left to
// zip_reader_fuzz).
std::string plain_comment(std::string comment) {
  for (std::size_t at = 0; (at = comment.find("PK\x05\x06", at)) != std::string::npos;) comment[at] = 'p';
  return comment;
}

BuiltArchive built_archive(const ArchiveDescription& description) {
  BuiltArchive archive;
  archive.entries = built_entries(description);
  ZipLayout layout;
  layout.zip64_end = description.zip64_end;
  layout.comment = plain_comment(description.comment);
  const auto count = static_cast<std::int64_t>(archive.entries.size());
  if (description.count_difference) {
    layout.entry_count = std::max<std::int64_t>(0, count + *description.count_difference);
  }
  archive.count_refused = layout.entry_count.value_or(0) > static_cast<std::uint64_t>(count);
  archive.overlapping = members_overlap(archive.entries);
  std::vector<ZipFixtureEntry> specs;
  for (const BuiltEntry& entry : archive.entries) specs.push_back(entry.fixture);
  archive.bytes = build_zip(specs, layout);
  expect_reads(archive.entries, archive.bytes);
  return archive;
}

// ---- checks ----

std::string shown_names(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += shown(name) + " ";
  return text;
}

bool any_name_refused(const BuiltArchive& archive) {
  return std::any_of(archive.entries.begin(), archive.entries.end(),
                     [](const BuiltEntry& entry) { return entry.name_refused; });
}

// Whether the archive must fail to open; if so, requires that it did, and
// for members that overlap (and nothing else wrong), that the failure says
// so.
bool check_refusal(const BuiltArchive& archive, bool opened, const std::string& failure) {
  const bool names_refused = any_name_refused(archive);
  if (names_refused) require(!opened, "an archive with a flagged name that is not UTF-8 fails to open");
  if (archive.count_refused) require(!opened, "an archive whose end record counts too many entries fails to open");
  if (!archive.overlapping) return names_refused || archive.count_refused;
  require(!opened, "an archive whose members overlap fails to open");
  if (!names_refused && !archive.count_refused) {
    require(failure.find("overlap") != std::string::npos, "an archive whose members overlap fails saying so",
            [&] { return failure; });
  }
  return true;
}

void require_expected(const BuiltEntry& entry, const ReadOutcome& outcome, std::string_view property) {
  const auto detail = [&] {
    return shown(entry.name) + ": " + (outcome.ok ? std::to_string(outcome.bytes_or_error.size()) + " bytes"
                                                  : "failed: " + outcome.bytes_or_error);
  };
  if (entry.expected == Expected::failure) require(!outcome.ok, property, detail);
  if (entry.expected == Expected::content) require(outcome.ok, property, detail);
  if (!outcome.ok) return;
  if (entry.content) {
    require(outcome.bytes_or_error == *entry.content, property, detail);
  } else {
    require(crc_of(outcome.bytes_or_error) == recorded_crc(entry.fixture) &&
                outcome.bytes_or_error.size() == recorded_size(entry.fixture),
            "a member read succeeds only with the CRC-32 and size its record gives", detail);
  }
}

// The memory that decoding a member of `method` and `size` holds, as the
// program counts it: bzip2's blocks, and LZMA's trial dictionary as far as
// the data goes.
std::uint64_t decoding_memory(std::uint16_t method, std::uint64_t size) {
  if (method == 12) return zip::BZIP2_DECODING_MEMORY;
  if (method == 14) return std::min<std::uint64_t>(size, zip::TRIAL_DICTIONARY_SIZE);
  return 0;
}

// What member_info says: the directory's figures, and for a stored member
// the place of its data, right after the local header its record points
// at. It may fail only where the data reaches beyond the archive.
void check_member_info(const zip::Reader& reader, const BuiltEntry& entry, std::uint64_t archive_size) {
  const ZipFixtureEntry& fixture = entry.fixture;
  const std::uint64_t data_offset = entry.data_offset;
  const bool within = data_within(entry, archive_size);
  std::optional<zip::MemberInfo> info;
  try {
    info = reader.member_info(entry.name);
  } catch (const std::exception& e) {
    require(!within, "member_info fails only for data beyond the archive", [&] { return e.what(); });
    return;
  }
  const std::uint64_t size = recorded_size(fixture);
  const bool encrypted = (fixture.flags & FLAG_ENCRYPTED) != 0;
  require(info->uncompressed_size == size && info->decoding_memory == decoding_memory(fixture.method, size),
          "member_info gives the directory's size and the memory of its method's decoder",
          [&] { return shown(entry.name); });
  const bool stored = fixture.method == 0 && !encrypted && entry.compressed_size == size;
  require(info->stored_data.has_value() == (stored && within), "member_info gives a stored member's data",
          [&] { return shown(entry.name); });
  if (!info->stored_data) return;
  require(info->stored_data->offset == data_offset && info->stored_data->size == entry.compressed_size,
          "member_info places a stored member's data after its local header", [&] { return shown(entry.name); });
}

// The entry that reading `name` must give: the last one listed so.
const BuiltEntry& last_named(const BuiltArchive& archive, const std::string& name) {
  return *std::find_if(archive.entries.rbegin(), archive.entries.rend(),
                       [&](const BuiltEntry& entry) { return entry.name == name; });
}

void check_members(const BuiltArchive& archive, zip::Reader& reader) {
  const std::vector<std::string>& names = reader.names();
  const MissingMemberText missing = learn_missing_member_text(reader, names);
  for (const std::string& name : std::set<std::string>(names.begin(), names.end())) {
    const BuiltEntry& entry = last_named(archive, name);
    zip::Reader fresh = zip::Reader::open_bytes(archive.bytes);
    const ReadOutcome first = read_whole(fresh, name);  // the first lookup, before any index
    require_found(missing, first, name);
    require_expected(entry, first, "a member reads as the last entry of its name describes it, where it points");
    require_same_outcome(first, read_whole(reader, name), "a member reads alike on a used reader", name);
    require_same_outcome(first, read_in_pieces(reader, name), "a member reads alike in pieces", name);
    check_member_info(reader, entry, archive.bytes.size());
  }
}

void check_archive(const BuiltArchive& archive) {
  std::optional<zip::Reader> reader;
  std::string failure;
  try {
    reader = zip::Reader::open_bytes(archive.bytes);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (check_refusal(archive, reader.has_value(), failure)) return;
  require(reader.has_value(), "an archive as described opens", [&] { return failure; });
  std::vector<std::string> described;
  for (const BuiltEntry& entry : archive.entries) described.push_back(entry.name);
  require(reader->names() == described, "the listing is the described one",
          [&] { return shown_names(reader->names()) + "against " + shown_names(described); });
  check_members(archive, *reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ArchiveDescription description = read_archive(std::string_view(reinterpret_cast<const char*>(data), size));
  check_archive(built_archive(description));
  return 0;
}
