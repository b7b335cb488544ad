#include "sevenz/header.h"

#include <algorithm>
#include <utility>

#include "common/utf8.h"
#include "sevenz/failure.h"
#include "sevenz/header_cursor.h"

namespace {

// The ids of the header's parts and properties.
enum : std::uint64_t {
  END = 0x00,
  HEADER = 0x01,
  ARCHIVE_PROPERTIES = 0x02,
  ADDITIONAL_STREAMS = 0x03,
  MAIN_STREAMS = 0x04,
  FILES = 0x05,
  PACK_INFO = 0x06,
  UNPACK_INFO = 0x07,
  SUBSTREAMS = 0x08,
  SIZE = 0x09,
  CRC = 0x0A,
  FOLDER = 0x0B,
  CODERS_UNPACK_SIZE = 0x0C,
  NUM_UNPACK_STREAM = 0x0D,
  EMPTY_STREAM = 0x0E,
  EMPTY_FILE = 0x0F,
  ANTI = 0x10,
  NAME = 0x11,
  CREATION_TIME = 0x12,
  ACCESS_TIME = 0x13,
  WRITE_TIME = 0x14,
  ATTRIBUTES = 0x15,
  ENCODED_HEADER = 0x17,
  START_POSITION = 0x18,
};

// What 7-Zip itself allows in one folder.
constexpr std::uint64_t MOST_CODERS = 64;
constexpr std::uint64_t MOST_IN_STREAMS = 64;
// The most entries an archive may list: a mod of more is none the program
// is made for, and each entry costs a hundred bytes or more once listed.
constexpr std::uint64_t MOST_FILES = 1'000'000;

[[noreturn]] void fail_damaged() { throw SevenZipError(seven_zip_cause::DAMAGED); }

void require(bool condition) {
  if (!condition) fail_damaged();
}

// Steps over a property the reader has no use for: its size, then its data.
void skip_data(HeaderCursor& cursor) { cursor.bytes(cursor.number()); }

// Steps over properties up to the one `id`; reaching the end first is damage.
void wait_for(HeaderCursor& cursor, std::uint64_t id) {
  for (std::uint64_t type; (type = cursor.number()) != id;) {
    require(type != END);
    skip_data(cursor);
  }
}

// CRCs for `count` items, those not stored left empty.
std::vector<std::optional<std::uint32_t>> read_digests(HeaderCursor& cursor, std::size_t count) {
  const std::vector<bool> defined = cursor.defined_bits(count);
  std::vector<std::optional<std::uint32_t>> crcs(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (defined[i]) crcs[i] = cursor.u32();
  }
  return crcs;
}

// ---- Packed streams

void read_pack_sizes(HeaderCursor& cursor, SevenZipStreams& streams) {
  streams.pack_position = cursor.size();
  streams.pack_sizes.resize(cursor.count(cursor.remaining()));
  wait_for(cursor, SIZE);
  std::uint64_t total = 0;
  for (std::uint64_t& size : streams.pack_sizes) {
    size = cursor.size();
    total += size;
    if (total >= std::uint64_t{1} << 63) throw SevenZipError(seven_zip_cause::TRUNCATED);
  }
  for (std::uint64_t type; (type = cursor.number()) != END;) {
    if (type == CRC) {
      read_digests(cursor, streams.pack_sizes.size());  // the packed data's CRCs, which 7-Zip ignores too
    } else {
      skip_data(cursor);
    }
  }
}

// ---- Folders

SevenZipCoder read_coder(HeaderCursor& cursor) {
  const unsigned flags = cursor.byte();
  require((flags & 0xC0) == 0 && (flags & 0x0F) <= 8);
  SevenZipCoder coder;
  // The method id, big-endian.
  for (const char byte : cursor.bytes(flags & 0x0F)) {
    coder.method = (coder.method << 8) | static_cast<unsigned char>(byte);
  }
  if ((flags & 0x10) != 0) {
    coder.in_streams = static_cast<std::uint32_t>(cursor.count(MOST_IN_STREAMS));
    require(cursor.number() == 1);  // one unpacked stream per coder, as 7-Zip requires
  }
  if ((flags & 0x20) != 0) coder.properties = std::string(cursor.bytes(cursor.number()));
  return coder;
}

std::uint32_t total_in_streams(const SevenZipFolder& folder) {
  std::uint32_t total = 0;
  for (const SevenZipCoder& coder : folder.coders) total += coder.in_streams;
  return total;
}

// Marks `index` (below `limit`) used; one used twice is damage.
std::uint32_t take_once(HeaderCursor& cursor, std::vector<bool>& used) {
  const std::size_t index = cursor.count(used.size() - 1);
  require(!used[index]);
  used[index] = true;
  return static_cast<std::uint32_t>(index);
}

// The bonds, the in streams the packed streams feed, and the coder whose
// output nothing takes: the folder's own.
void read_bindings(HeaderCursor& cursor, SevenZipFolder& folder) {
  const std::uint32_t in_streams = total_in_streams(folder);
  const std::size_t bonds = folder.coders.size() - 1;
  require(in_streams > bonds);
  std::vector<bool> in_used(in_streams), coder_used(folder.coders.size());
  for (std::size_t i = 0; i < bonds; ++i) {
    const std::uint32_t in_stream = take_once(cursor, in_used);
    folder.bonds.push_back({in_stream, take_once(cursor, coder_used)});
  }
  const std::size_t packed = in_streams - bonds;
  if (packed == 1) {
    folder.packed.push_back(
        static_cast<std::uint32_t>(std::find(in_used.begin(), in_used.end(), false) - in_used.begin()));
  } else {
    for (std::size_t i = 0; i < packed; ++i) folder.packed.push_back(take_once(cursor, in_used));
  }
  folder.main_coder =
      static_cast<std::uint32_t>(std::find(coder_used.begin(), coder_used.end(), false) - coder_used.begin());
}

// The coder whose output feeds in stream `in_stream`, if a bond says so.
std::optional<std::uint32_t> feeding_coder(const SevenZipFolder& folder, std::uint32_t in_stream) {
  for (const SevenZipBond& bond : folder.bonds) {
    if (bond.in_stream == in_stream) return bond.coder;
  }
  return std::nullopt;
}

// Every coder must feed the folder's output by exactly one way: the bonds
// make a tree from the main coder, with no coder reached twice (a cycle).
void check_chain(const SevenZipFolder& folder) {
  std::vector<bool> reached(folder.coders.size());
  std::vector<std::uint32_t> pending{folder.main_coder};
  while (!pending.empty()) {
    const std::uint32_t coder = pending.back();
    pending.pop_back();
    require(!reached[coder]);
    reached[coder] = true;
    std::uint32_t first_in = 0;
    for (std::uint32_t c = 0; c < coder; ++c) first_in += folder.coders[c].in_streams;
    for (std::uint32_t i = 0; i < folder.coders[coder].in_streams; ++i) {
      if (const auto feeder = feeding_coder(folder, first_in + i)) pending.push_back(*feeder);
    }
  }
  require(std::find(reached.begin(), reached.end(), false) == reached.end());
}

SevenZipFolder read_folder(HeaderCursor& cursor) {
  SevenZipFolder folder;
  const std::size_t coders = cursor.count(MOST_CODERS);
  require(coders > 0);
  std::uint32_t in_streams = 0;
  for (std::size_t i = 0; i < coders; ++i) {
    folder.coders.push_back(read_coder(cursor));
    in_streams += folder.coders.back().in_streams;
    require(in_streams <= MOST_IN_STREAMS);
  }
  if (coders == 1 && in_streams == 1) {
    folder.packed.push_back(0);
  } else {
    read_bindings(cursor, folder);
    check_chain(folder);
  }
  return folder;
}

void read_unpack_sizes(HeaderCursor& cursor, std::vector<SevenZipFolder>& folders) {
  wait_for(cursor, CODERS_UNPACK_SIZE);
  for (SevenZipFolder& folder : folders) {
    for (std::size_t i = 0; i < folder.coders.size(); ++i) folder.unpack_sizes.push_back(cursor.size());
  }
}

void read_folder_crcs(HeaderCursor& cursor, std::vector<SevenZipFolder>& folders) {
  bool read = false;
  for (std::uint64_t type; (type = cursor.number()) != END;) {
    if (type != CRC) {
      skip_data(cursor);
      continue;
    }
    require(!read);
    read = true;
    const auto crcs = read_digests(cursor, folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) folders[i].crc = crcs[i];
  }
}

// Every folder's packed streams must be among those the pack info lists.
void check_packed_streams(const SevenZipStreams& streams) {
  std::size_t used = 0;
  for (const SevenZipFolder& folder : streams.folders) used += folder.packed.size();
  require(used <= streams.pack_sizes.size());
}

void read_folders(HeaderCursor& cursor, SevenZipStreams& streams) {
  wait_for(cursor, FOLDER);
  // Each folder takes at least two bytes: its coder count and a coder.
  const std::size_t count = cursor.count(cursor.remaining() / 2);
  require(cursor.byte() == 0);  // folders held in another stream: 7-Zip never writes them
  for (std::size_t i = 0; i < count; ++i) streams.folders.push_back(read_folder(cursor));
  read_unpack_sizes(cursor, streams.folders);
  read_folder_crcs(cursor, streams.folders);
  check_packed_streams(streams);
}

// ---- The streams in the folders' outputs

// How many streams each folder's output holds, and the id that follows.
std::uint64_t read_stream_counts(HeaderCursor& cursor, SevenZipStreams& streams) {
  streams.folder_streams.assign(streams.folders.size(), 1);
  bool counted = false;
  for (;;) {
    const std::uint64_t type = cursor.number();
    if (type == CRC || type == SIZE || type == END) return type;
    if (type != NUM_UNPACK_STREAM) {
      skip_data(cursor);
      continue;
    }
    require(!counted);
    counted = true;
    // Each stream after a folder's first needs a size of at least one byte.
    const std::uint64_t most = streams.folders.size() + cursor.remaining();
    std::uint64_t total = 0;
    for (std::size_t& count : streams.folder_streams) {
      count = cursor.count(most - total);
      total += count;
    }
  }
}

// The streams' sizes: those stored, the last of each folder what the rest
// leaves of the folder's output.
void read_stream_sizes(HeaderCursor& cursor, SevenZipStreams& streams, bool stored) {
  for (std::size_t f = 0; f < streams.folders.size(); ++f) {
    const std::size_t count = streams.folder_streams[f];
    require(stored || count <= 1);
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i < count; ++i) {
      streams.stream_sizes.push_back(cursor.size());
      sum += streams.stream_sizes.back();
      require(sum <= streams.folders[f].unpack_size());
    }
    if (count > 0) streams.stream_sizes.push_back(streams.folders[f].unpack_size() - sum);
  }
}

// A folder of one stream whose CRC is stored with the folder: the stream's
// CRC, which is then not stored again.
bool crc_in_folder(const SevenZipStreams& streams, std::size_t folder) {
  return streams.folder_streams[folder] == 1 && streams.folders[folder].crc.has_value();
}

void read_stream_crcs(HeaderCursor& cursor, SevenZipStreams& streams) {
  std::size_t unknown = 0;
  for (std::size_t f = 0; f < streams.folders.size(); ++f) {
    if (!crc_in_folder(streams, f)) unknown += streams.folder_streams[f];
  }
  const auto stored = read_digests(cursor, unknown);
  std::size_t next = 0;
  for (std::size_t f = 0; f < streams.folders.size(); ++f) {
    for (std::size_t i = 0; i < streams.folder_streams[f]; ++i) {
      streams.stream_crcs.push_back(crc_in_folder(streams, f) ? streams.folders[f].crc : stored[next++]);
    }
  }
}

// The CRCs where no kCRC property gives them: those of one-stream folders.
void take_folder_crcs(SevenZipStreams& streams) {
  for (std::size_t f = 0; f < streams.folders.size(); ++f) {
    for (std::size_t i = 0; i < streams.folder_streams[f]; ++i) {
      streams.stream_crcs.push_back(crc_in_folder(streams, f) ? streams.folders[f].crc : std::nullopt);
    }
  }
}

void read_substreams(HeaderCursor& cursor, SevenZipStreams& streams) {
  std::uint64_t type = read_stream_counts(cursor, streams);
  read_stream_sizes(cursor, streams, type == SIZE);
  if (type == SIZE) type = cursor.number();
  bool crcs_read = false;
  for (; type != END; type = cursor.number()) {
    if (type != CRC) {
      skip_data(cursor);
      continue;
    }
    require(!crcs_read);
    crcs_read = true;
    read_stream_crcs(cursor, streams);
  }
  if (!crcs_read) take_folder_crcs(streams);
}

// Without substream info every folder's output is one stream.
void one_stream_per_folder(SevenZipStreams& streams) {
  streams.folder_streams.assign(streams.folders.size(), 1);
  for (const SevenZipFolder& folder : streams.folders) streams.stream_sizes.push_back(folder.unpack_size());
  take_folder_crcs(streams);
}

SevenZipStreams read_streams(HeaderCursor& cursor) {
  SevenZipStreams streams;
  std::uint64_t type = cursor.number();
  if (type == PACK_INFO) {
    read_pack_sizes(cursor, streams);
    type = cursor.number();
  }
  if (type == UNPACK_INFO) {
    read_folders(cursor, streams);
    type = cursor.number();
  }
  if (type == SUBSTREAMS) {
    read_substreams(cursor, streams);
    type = cursor.number();
  } else {
    one_stream_per_folder(streams);
  }
  require(type == END);
  return streams;
}

// ---- Files

// One name's UTF-16LE units up to the zero unit that ends it, as UTF-8.
std::string read_name(HeaderCursor& property) {
  std::u16string units;
  for (char16_t unit; (unit = property.u16()) != 0;) units += unit;
  require(!units.empty());
  return utf16_to_utf8(units);
}

// The names, exactly one per file: a name more or less than there are
// files is damage.
void read_names(HeaderCursor& property, std::vector<SevenZipFileRecord>& files) {
  require(property.byte() == 0);  // names held in another stream: 7-Zip never writes them
  require(files.size() <= property.remaining() / 2);
  for (SevenZipFileRecord& file : files) file.name = read_name(property);
}

void read_attributes(HeaderCursor& property, std::vector<SevenZipFileRecord>& files) {
  const std::vector<bool> defined = property.defined_bits(files.size());
  require(property.byte() == 0);  // attributes held in another stream
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (defined[i]) files[i].attributes = property.u32();
  }
}

// Times and start positions: eight bytes for each file that has one.
void skip_file_numbers(HeaderCursor& property, std::size_t files) {
  const std::vector<bool> defined = property.defined_bits(files);
  require(property.byte() == 0);  // numbers held in another stream
  property.bytes(8 * static_cast<std::uint64_t>(std::count(defined.begin(), defined.end(), true)));
}

// The flags of the files without a stream: which have none, and which of
// those are files rather than folders.
struct EmptyStreams {
  std::vector<bool> empty_stream;
  std::vector<bool> empty_file;
  std::size_t count = 0;
};

void read_file_property(std::uint64_t type, HeaderCursor& property, std::vector<SevenZipFileRecord>& files,
                        EmptyStreams& empty) {
  switch (type) {
    case EMPTY_STREAM:
      empty.empty_stream = property.bits(files.size());
      empty.count = static_cast<std::size_t>(std::count(empty.empty_stream.begin(), empty.empty_stream.end(), true));
      empty.empty_file.clear();
      return;
    case EMPTY_FILE:
      empty.empty_file = property.bits(empty.count);
      return;
    case ANTI:
      property.bits(empty.count);
      return;
    case NAME:
      read_names(property, files);
      return;
    case ATTRIBUTES:
      read_attributes(property, files);
      return;
    case CREATION_TIME:
    case ACCESS_TIME:
    case WRITE_TIME:
    case START_POSITION:
      skip_file_numbers(property, files.size());
      return;
    default:
      property.bytes(property.remaining());  // kDummy, comments and what the reader does not know
  }
}

// The stream flags onto the files: which have a stream, and which of the
// others are empty files.
void apply_empty_streams(const EmptyStreams& empty, std::vector<SevenZipFileRecord>& files) {
  std::size_t next_empty = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i].has_stream = empty.empty_stream.empty() || !empty.empty_stream[i];
    if (files[i].has_stream) continue;
    files[i].is_empty_file = next_empty < empty.empty_file.size() && empty.empty_file[next_empty];
    ++next_empty;
  }
}

std::vector<SevenZipFileRecord> read_files(HeaderCursor& cursor, const SevenZipStreams& streams) {
  // A file either owns one of the streams or has a bit in kEmptyStream.
  const std::uint64_t describable = streams.stream_sizes.size() + 8 * std::uint64_t{cursor.remaining()};
  std::vector<SevenZipFileRecord> files(cursor.count(std::min(describable, MOST_FILES)));
  EmptyStreams empty;
  bool named = false;
  for (std::uint64_t type; (type = cursor.number()) != END;) {
    HeaderCursor property(cursor.bytes(cursor.number()));
    read_file_property(type, property, files, empty);
    require(property.remaining() == 0);
    named = named || type == NAME;
  }
  require(named || files.empty());
  require(files.size() - empty.count == streams.stream_sizes.size());
  apply_empty_streams(empty, files);
  return files;
}

void skip_archive_properties(HeaderCursor& cursor) {
  while (cursor.number() != END) skip_data(cursor);
}

}  // namespace

bool is_encoded_header(std::string_view bytes) {
  return !bytes.empty() && static_cast<unsigned char>(bytes[0]) == ENCODED_HEADER;
}

SevenZipHeader parse_header(std::string_view bytes) {
  HeaderCursor cursor(bytes);
  require(cursor.number() == HEADER);
  SevenZipHeader header;
  std::uint64_t type = cursor.number();
  if (type == ARCHIVE_PROPERTIES) {
    skip_archive_properties(cursor);
    type = cursor.number();
  }
  require(type != ADDITIONAL_STREAMS);  // streams for the header's own parts: 7-Zip never writes them
  if (type == MAIN_STREAMS) {
    header.streams = read_streams(cursor);
    type = cursor.number();
  }
  if (type == FILES) {
    header.files = read_files(cursor, header.streams);
    type = cursor.number();
  }
  require(type == END && header.files.size() >= header.streams.stream_sizes.size());
  return header;
}

SevenZipStreams parse_encoded_header(std::string_view bytes) {
  HeaderCursor cursor(bytes);
  require(cursor.number() == ENCODED_HEADER);
  return read_streams(cursor);
}
