// A ZIP archive from bytes: the listing, every member read whole and in
// pieces, on a fresh reader and on one that has read before; the same bytes
// opened from a file list and read alike; and the first nested ".pak"
// opened again from its bytes, as mod collection does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "input_file.h"
#include "member_reads.h"
#include "property.h"
#include "reference_utf8.h"
#include "zip/reader.h"

namespace {

// Reading every name of a large fuzzed directory on a fresh reader would
// make each input slow; the first ones cover the fresh reader's lookup.
constexpr std::size_t FRESH_READER_NAMES = 8;

std::optional<zip::Reader> open_or_nothing(const std::string& bytes) {
  try {
    return zip::Reader::open_bytes(bytes);
  } catch (const std::exception&) {
    return std::nullopt;  // refusing an archive is a fine outcome
  }
}

// The same bytes opened from a file: refused alike, or listed and read
// alike.
void check_as_file(const std::string& bytes, std::optional<zip::Reader>& in_memory) {
  static const InputFile input(".zip");
  input.write(bytes);
  std::optional<zip::Reader> from_file;
  try {
    from_file = zip::Reader::open_file(input.path());
  } catch (const std::exception&) {
    // refused: the archive in memory must be refused too
  }
  require(from_file.has_value() == in_memory.has_value(), "an archive opens from a file as from memory");
  if (!from_file) return;
  require(from_file->names() == in_memory->names(), "an archive lists from a file as from memory");
  for (const std::string& name : std::set<std::string>(in_memory->names().begin(), in_memory->names().end())) {
    require_same_outcome(read_whole(*from_file, name), read_whole(*in_memory, name),
                         "a member reads from a file as from memory", name);
  }
}

void check_listed_name(const std::string& name) {
  require(reference_is_utf8(name), "a listed name is valid UTF-8", [&] { return shown(name); });
  require(name.find('\0') == std::string::npos, "a listed name holds no NUL", [&] { return shown(name); });
  require(name.find('\\') == std::string::npos, "a listed name holds no backslash", [&] { return shown(name); });
}

// Every distinct name read on `reader`, whole and in pieces; the first ones
// also on a reader of their own, whose first lookup may take another way.
void check_members(const std::string& bytes, zip::Reader& reader, const std::vector<std::string>& names) {
  const MissingMemberText missing = learn_missing_member_text(reader, names);
  std::size_t fresh = 0;
  for (const std::string& name : std::set<std::string>(names.begin(), names.end())) {
    const ReadOutcome whole = read_whole(reader, name);
    require_found(missing, whole, name);
    require_same_outcome(whole, read_in_pieces(reader, name), "whole reads equal piecewise reads", name);
    if (fresh++ >= FRESH_READER_NAMES) continue;
    zip::Reader own = zip::Reader::open_bytes(bytes);
    require_same_outcome(whole, read_whole(own, name), "a fresh reader reads a member as a used one does", name);
  }
}

// `outer`: the archive the target was given, not one nested in it.
void check_archive(const std::string& bytes, bool outer) {
  std::optional<zip::Reader> reader = open_or_nothing(bytes);
  if (outer) check_as_file(bytes, reader);
  if (!reader) return;
  const std::vector<std::string> names = reader->names();
  for (const std::string& name : names) check_listed_name(name);
  require(reader->names() == names, "the listing stays the same");
  check_members(bytes, *reader, names);
  if (!outer) return;
  for (const std::string& name : names) {
    if (!ends_with_ignoring_case(name, ".pak")) continue;
    const ReadOutcome nested = read_whole(*reader, name);
    if (nested.ok) check_archive(nested.bytes_or_error, false);
    return;  // only the first nested container is looked into
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_archive(std::string(reinterpret_cast<const char*>(data), size), true);
  return 0;
}
