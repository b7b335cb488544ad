// A 7z archive from bytes, through the program's reader, which opens files
// only: the bytes go to one file per fuzzing process. Held against
// libarchive, the program's 7z reader of earlier releases, in one plain
// front-to-back pass (tests/support/libarchive_7z.h), for what both claim
// to read: the listing, and each member's bytes where both read it. Where
// the reader refuses an archive libarchive reads whole, the refusal must
// be one of the header's. The listing's names; every member read in
// listing order, then again in the opposite order, which makes the reader
// start over; and the archive's parts decoded in a shuffled order, which
// must give every member the outcome of the reading in listing order up
// to its first failure, and that failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "input_file.h"
#include "member_reads.h"
#include "property.h"
#include "reference_utf8.h"
#include "sevenz/failure.h"
#include "sevenz/part_decoder.h"
#include "sevenz/reader.h"
#include "support/libarchive_7z.h"

namespace {

struct Opened {
  std::optional<SevenZipReader> reader;
  std::string failure;
};

Opened open_archive(const std::filesystem::path& path) {
  try {
    return {SevenZipReader::open_file(path), {}};
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
}

// A refusal of what libarchive reads whole must be the header's: a cause
// the reader gives for its header, or libarchive's own for an archive
// whose folders only libarchive decodes.
void require_header_refusal(const std::filesystem::path& path, const std::string& failure,
                            const LibarchiveReading& earlier) {
  const std::string head = seven_zip_archive_failure(path, "");
  require(failure.rfind(head, 0) == 0, "a refused archive is named in its failure", [&] { return failure; });
  if (!earlier.listed_all) return;
  const std::string cause = failure.substr(head.size());
  namespace cause_text = seven_zip_cause;
  const bool of_header = cause == cause_text::DAMAGED || cause == cause_text::TRUNCATED ||
                         cause == cause_text::MALFORMED || cause == cause_text::TRUNCATED_BODY ||
                         cause == cause_text::NOT_AN_ARCHIVE || cause == cause_text::ENCRYPTED_HEADER ||
                         cause == earlier.error;
  require(of_header, "what libarchive reads whole is refused only for its header", [&] { return failure; });
}

void require_valid_names(const std::vector<SevenZipEntry>& entries) {
  for (const SevenZipEntry& entry : entries) {
    require(reference_is_utf8(entry.name), "a listed name is valid UTF-8", [&] { return shown(entry.name); });
    require(entry.name.find('\0') == std::string::npos, "a listed name holds no NUL",
            [&] { return shown(entry.name); });
  }
}

// The listing libarchive gave, where it gave one: a name it could not
// convert (a lone UTF-16 surrogate, which the reader reads as U+FFFD) and
// the size of a link whose target holds a NUL (which libarchive cuts there)
// are what only the reader reads.
void require_libarchive_listing(const std::vector<SevenZipEntry>& entries, const LibarchiveReading& earlier) {
  if (!earlier.listed_all) return;
  require(earlier.entries.size() == entries.size(), "the listing has libarchive's entries", [&] {
    return std::to_string(entries.size()) + " entries against " + std::to_string(earlier.entries.size());
  });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LibarchiveEntry& theirs = earlier.entries[i];
    if (theirs.name.empty()) continue;
    require(entries[i].name == theirs.name && entries[i].is_directory == theirs.is_directory,
            "an entry's name and folder flag are libarchive's", [&] { return shown(entries[i].name); });
    require(theirs.is_link || entries[i].size == theirs.size, "an entry's size is libarchive's",
            [&] { return shown(entries[i].name); });
  }
}

struct ListedFile {
  std::string name;
  std::size_t index = 0;  // of the entry a read by that name gives: the last one
};

// The files of the listing, each name once, in listing order of its last
// entry.
std::vector<ListedFile> listed_files(const std::vector<SevenZipEntry>& entries) {
  std::map<std::string, std::size_t> last;
  for (std::size_t i = 0; i < entries.size(); ++i) last[entries[i].name] = i;
  std::vector<ListedFile> files;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (last[entries[i].name] == i && !entries[i].is_directory) files.push_back({entries[i].name, i});
  }
  return files;
}

// Where both read a member, they read the same bytes (a link's, up to a
// NUL libarchive cuts its target at).
void require_libarchive_bytes(const ReadOutcome& read, const LibarchiveReading& earlier, const ListedFile& file) {
  if (!read.ok || file.index >= earlier.entries.size() || !earlier.entries[file.index].content) return;
  const LibarchiveEntry& theirs = earlier.entries[file.index];
  const std::string ours =
      theirs.is_link ? read.bytes_or_error.substr(0, read.bytes_or_error.find('\0')) : read.bytes_or_error;
  require(ours == *theirs.content, "a member's bytes equal libarchive's", [&] {
    return shown(file.name) + ": " + std::to_string(ours.size()) + " bytes against " +
           std::to_string(theirs.content->size());
  });
}

// What decoding every part, in a shuffled order, gave each entry.
struct PartsOutcome {
  std::map<std::size_t, std::string> bytes;     // entry -> the bytes its pieces delivered
  std::map<std::size_t, std::string> failures;  // entry -> the first failure that names it
  std::map<std::size_t, std::vector<MemberPiece>> pieces;
};

PartsOutcome decode_parts(const SevenZipArchive& archive, unsigned seed) {
  std::vector<std::size_t> order(archive.parts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::minstd_rand(seed));
  PartsOutcome outcome;
  for (const std::size_t index : order) {
    const SevenZipPart& part = archive.parts[index];
    // Each byte into its member's bytes, where it lies in the member.
    const auto sink = [&](std::uint64_t offset, std::string_view bytes) {
      for (; !bytes.empty(); bytes.remove_prefix(1), ++offset) {
        const std::size_t entry = member_at(archive, part.folder, offset);
        const std::uint64_t at = offset - archive.members[entry].offset;
        std::string& member = outcome.bytes[entry];
        if (member.size() <= at) member.resize(at + 1);
        member[at] = bytes[0];
      }
    };
    PartOutcome decoded = decode_part(archive, part, sink, [] {});
    for (const MemberPiece& piece : decoded.pieces) outcome.pieces[piece.entry].push_back(piece);
    if (decoded.failure) outcome.failures.emplace(decoded.failure->entry, decoded.failure->message);
  }
  return outcome;
}

// An entry's outcome by parts, as part_decoder.h orders it.
ReadOutcome outcome_by_parts(const SevenZipArchive& archive, PartsOutcome& parts, std::size_t entry) {
  if (parts.failures.count(entry)) return {false, parts.failures[entry]};
  std::uint64_t covered = 0;
  for (const MemberPiece& piece : parts.pieces[entry]) covered += piece.size;
  if (covered != archive.members[entry].size) return {false, "not delivered whole"};
  if (const auto crc = member_crc_failure(archive, entry, parts.pieces[entry])) return {false, *crc};
  return {true, parts.bytes[entry]};
}

// Up to the first member the reading in listing order fails, the parts give
// each the same bytes; that failure, when it is the member's, too.
void require_parts_as_listing_order(const SevenZipArchive& archive, const std::vector<ListedFile>& files,
                                    std::map<std::string, ReadOutcome>& forward, unsigned seed) {
  PartsOutcome parts = decode_parts(archive, seed);
  for (const ListedFile& file : files) {
    const ReadOutcome by_parts = outcome_by_parts(archive, parts, file.index);
    const ReadOutcome& in_order = forward[file.name];
    if (!in_order.ok && in_order.bytes_or_error.find("from 7z archive") == std::string::npos) return;
    require(by_parts.ok == in_order.ok && by_parts.bytes_or_error == in_order.bytes_or_error,
            "decoding by parts gives what reading in listing order gives", [&] {
              return shown(file.name) + ": " + (by_parts.ok ? "bytes" : by_parts.bytes_or_error) + " against " +
                     (in_order.ok ? "bytes" : in_order.bytes_or_error);
            });
    if (!in_order.ok) return;
  }
}

void check_archive(const std::filesystem::path& path, std::string_view bytes) {
  const LibarchiveReading earlier = read_with_libarchive(bytes);
  Opened opened = open_archive(path);
  if (!opened.reader) return require_header_refusal(path, opened.failure, earlier);
  SevenZipReader& reader = *opened.reader;
  require_valid_names(reader.entries());
  require_libarchive_listing(reader.entries(), earlier);
  std::vector<std::string> names;
  for (const SevenZipEntry& entry : reader.entries()) names.push_back(entry.name);
  const MissingMemberText missing = learn_missing_member_text(reader, names);
  const std::vector<ListedFile> files = listed_files(reader.entries());
  std::map<std::string, ReadOutcome> forward;
  for (const ListedFile& file : files) {
    forward[file.name] = read_in_pieces(reader, file.name);
    require_found(missing, forward[file.name], file.name);
    require_libarchive_bytes(forward[file.name], earlier, file);
  }
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    require_same_outcome(forward[file->name], read_in_pieces(reader, file->name),
                         "a member reads the same in any order", file->name);
  }
  require_parts_as_listing_order(reader.archive(), files, forward, static_cast<unsigned>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const InputFile input(".7z");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  input.write(bytes);
  check_archive(input.path(), bytes);
  return 0;
}
