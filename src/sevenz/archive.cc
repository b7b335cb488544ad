/*
 * Opens a 7z archive by turning its parsed header into a layout that later reading can index. The
 * header's streams first become folders with their packed byte ranges, decoder choice and memory
 * need; the file records then become entries and members that point into those folders; last,
 * folders with members are split into parts. Each stage fills the same archive object and reads
 * what the one before it left there, so their order is fixed.
 */
#include "sevenz/archive.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "sevenz/archive_header.h"
#include "sevenz/failure.h"
#include "sevenz/folder_stream.h"
#include "sevenz/libarchive_folders.h"
#include "sevenz/methods.h"
#include "sevenz/parts.h"

namespace {

constexpr std::uint64_t METHOD_PPMD = 0x030401;

// A Unix mode in the top half of the attributes that says "directory".
bool is_unix_directory(std::uint32_t attributes) { return ((attributes >> 16) & 0xF000) == 0x4000; }

// Takes the name out of the record, so the header's file list has no usable names afterwards. A
// record without a stream counts as a directory unless it is flagged as an empty file.
SevenZipEntry entry_of(SevenZipFileRecord& file, std::uint64_t size) {
  const bool directory = (!file.has_stream && !file.is_empty_file) || is_unix_directory(file.attributes);
  std::string name = std::move(file.name);
  // A folder is listed without the slash that some writers end its name with.
  if (directory && name.size() > 1 && name.back() == '/') name.pop_back();
  return {std::move(name), directory, size};
}

// What libarchive's decoding of a folder holds: PPMd's model, whose size
// its properties give, beside what the reader's own coders would hold.
std::uint64_t libarchive_memory(const SevenZipFolder& folder) {
  std::uint64_t memory = 0;
  for (std::size_t i = 0; i < folder.coders.size(); ++i) {
    const SevenZipCoder& coder = folder.coders[i];
    if (coder.method == METHOD_PPMD && coder.properties.size() == 5) {
      for (int b = 4; b >= 1; --b) memory = (memory << 8) | static_cast<unsigned char>(coder.properties[b]);
    } else if (const SevenZipMethod* method = find_method(coder.method)) {
      memory += method->memory(coder.properties, folder.unpack_sizes[i]);
    }
  }
  return memory;
}

void lay_out_folders(SevenZipArchive& archive, SevenZipStreams& streams, std::uint64_t data_end) {
  const std::vector<ByteRange> packed = packed_stream_ranges(streams, data_end);
  std::size_t next = 0;
  for (SevenZipFolder& coders : streams.folders) {
    SevenZipFolderLayout folder;
    // Packed ranges lie in one list across all folders, and each folder takes as many as it has
    // packed streams: with counts 1 and 4, the second folder gets ranges 1 to 4.
    folder.packed.assign(packed.begin() + static_cast<std::ptrdiff_t>(next),
                         packed.begin() + static_cast<std::ptrdiff_t>(next + coders.packed.size()));
    next += coders.packed.size();
    folder.own_decoder = decodes_folder(coders);
    folder.memory = folder.own_decoder ? folder_memory(coders) : libarchive_memory(coders);
    // The move comes last because the decoder choice and the memory figure are both read from the
    // coders.
    folder.coders = std::move(coders);
    archive.folders.push_back(std::move(folder));
  }
}

// Gives each entry with a stream the next stream, in the folders in order
// (a folder of no streams holds none of them).
void lay_out_members(SevenZipArchive& archive, SevenZipHeader& header) {
  const SevenZipStreams& streams = header.streams;
  std::size_t folder = 0, in_folder = 0, stream = 0;
  std::uint64_t offset = 0;
  for (SevenZipFileRecord& file : header.files) {
    SevenZipMember member;
    // With folder stream counts 2, 0, 1 and sizes 10, 5, 7, the members land at folder 0 offset 0,
    // folder 0 offset 10, and folder 2 offset 0.
    if (file.has_stream) {
      while (in_folder == 0 && streams.folder_streams[folder] == 0) ++folder;
      member = {folder, offset, streams.stream_sizes[stream], streams.stream_crcs[stream]};
      // The entry is appended further down, so the current count is already its index.
      archive.folders[folder].members.push_back(archive.entries.size());
      offset += member.size;
      ++stream;
      if (++in_folder == streams.folder_streams[folder]) {
        ++folder;
        in_folder = 0;
        offset = 0;
      }
    }
    archive.entries.push_back(entry_of(file, member.size));
    // Pushed for streamless entries too, so that entries and members share one index.
    archive.members.push_back(member);
  }
}

void lay_out_parts(SevenZipArchive& archive) {
  for (std::size_t i = 0; i < archive.folders.size(); ++i) {
    if (archive.folders[i].members.empty()) continue;  // nothing reads it
    for (SevenZipPart& part : folder_parts(archive.source, archive.folders[i], i)) archive.parts.push_back(part);
  }
}

void read_layout(SevenZipArchive& archive) {
  ArchiveHeader read = read_archive_header(archive.source);
  lay_out_folders(archive, read.header.streams, read.data_end);
  lay_out_members(archive, read.header);
  lay_out_parts(archive);
  const auto by_libarchive = [](const SevenZipFolderLayout& folder) { return !folder.own_decoder; };
  if (std::any_of(archive.folders.begin(), archive.folders.end(), by_libarchive)) check_libarchive_listing(archive);
}

}  // namespace

SevenZipArchive open_seven_zip_archive(const std::filesystem::path& path) {
  SevenZipArchive archive;
  archive.path = path;
  try {
    archive.source = file_byte_source(path);
    // Failures of either caught kind leave as a runtime_error naming the archive; others, such as
    // a failed allocation, pass through unchanged.
    read_layout(archive);
  } catch (const SevenZipError& e) {
    throw std::runtime_error(seven_zip_archive_failure(path, e.what()));
  } catch (const std::system_error& e) {
    throw std::runtime_error(seven_zip_archive_failure(path, e.what()));
  }
  return archive;
}

// Returns an entry index, not a position within the folder, which must have at least one member.
// Offsets ascend within a folder, so a binary search finds the first member ending beyond the
// offset: with sizes 10 and 5, offset 9 gives the first and 10 the second. Empty members are
// passed over, and an offset at or past the end gives the last member.
std::size_t member_at(const SevenZipArchive& archive, std::size_t folder, std::uint64_t offset) {
  const std::vector<std::size_t>& members = archive.folders[folder].members;
  const auto found = std::partition_point(members.begin(), members.end(), [&](std::size_t entry) {
    return archive.members[entry].offset + archive.members[entry].size <= offset;
  });
  return found == members.end() ? members.back() : *found;
}
