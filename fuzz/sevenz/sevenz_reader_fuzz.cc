// A 7z archive from bytes, through the program's reader, which opens files
// only: the bytes go to one file per fuzzing process. The listing's names;
// every member read in listing order and compared with a plain sequential
// pass over the archive; then read again in the opposite order, which makes
// the reader start over in its solid stream.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "input_file.h"
#include "member_reads.h"
#include "property.h"
#include "reference_utf8.h"
#include "sequential_7z.h"
#include "sevenz/reader.h"

namespace {

std::optional<SevenZipReader> open_or_nothing(const std::filesystem::path& path) {
  try {
    return SevenZipReader::open_file(path);
  } catch (const std::exception&) {
    return std::nullopt;  // refusing an archive is a fine outcome
  }
}

std::vector<std::string> checked_names(const std::vector<SevenZipEntry>& entries) {
  std::vector<std::string> names;
  for (const SevenZipEntry& entry : entries) {
    require(reference_is_utf8(entry.name), "a listed name is valid UTF-8", [&] { return shown(entry.name); });
    require(entry.name.find('\0') == std::string::npos, "a listed name holds no NUL",
            [&] { return shown(entry.name); });
    names.push_back(entry.name);
  }
  return names;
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

// Where both readings got a member's bytes, they are the same bytes.
void require_sequential_bytes(const ReadOutcome& read, const std::vector<std::optional<std::string>>& sequential,
                              const ListedFile& file) {
  if (!read.ok || file.index >= sequential.size() || !sequential[file.index]) return;
  require(read.bytes_or_error == *sequential[file.index], "a member's bytes equal those of a sequential pass", [&] {
    return shown(file.name) + ": " + std::to_string(read.bytes_or_error.size()) + " bytes against " +
           std::to_string(sequential[file.index]->size());
  });
}

void check_archive(const std::filesystem::path& path, std::string_view bytes) {
  std::optional<SevenZipReader> reader = open_or_nothing(path);
  if (!reader) return;
  const std::vector<std::string> names = checked_names(reader->entries());
  const MissingMemberText missing = learn_missing_member_text(*reader, names);
  const std::vector<ListedFile> files = listed_files(reader->entries());
  const std::vector<std::optional<std::string>> sequential = read_7z_sequentially(bytes);
  std::map<std::string, ReadOutcome> forward;
  for (const ListedFile& file : files) {
    forward[file.name] = read_in_pieces(*reader, file.name);
    require_found(missing, forward[file.name], file.name);
    require_sequential_bytes(forward[file.name], sequential, file);
  }
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    require_same_outcome(forward[file->name], read_in_pieces(*reader, file->name),
                         "a member reads the same in any order", file->name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const InputFile input(".7z");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  input.write(bytes);
  check_archive(input.path(), bytes);
  return 0;
}
