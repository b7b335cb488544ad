// One way to open, list and read both kinds of mod container, ZIP (".zip",
// ".pak" and every nested container) and 7z, so that collection handles them
// with the same steps. The kind travels beside the open archive as a tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/chunks.h"
#include "sevenz/reader.h"
#include "zip/reader.h"

enum class ArchiveType { zip, seven_zip };

// "zip" or "7z".
std::string_view archive_type_name(ArchiveType type);

// An open archive of either kind. It closes when it goes out of scope; an
// archive opened from another's member bytes lives in an inner scope and so
// closes first.
struct Archive {
  std::variant<zip::Reader, SevenZipReader> reader;
};

struct ArchiveMember {
  std::string filename;  // as listed; also the name to read it back by
  bool is_directory = false;
};

// Opens the file at `path` with the reader `type` names. Throws
// std::runtime_error when it is not a readable archive of that kind.
Archive open_archive(const std::filesystem::path& path, ArchiveType type);

// Opens the ZIP archive in the file at `path`, named `label` in messages (a
// file that holds a copy of a container nested in a mod archive).
Archive open_zip_file(const std::filesystem::path& path, std::string label);

// Where the data of the member listed under `filename` lies in the archive's
// file when it is the member's content as it is (a stored, unencrypted ZIP
// member), so that a container held there can be opened in place; nothing
// otherwise. Throws std::runtime_error, as a read would, when the member's
// records are damaged.
std::optional<ByteRange> member_in_place(const Archive& archive_obj, ArchiveType archive_type,
                                         std::string_view filename);

// Opens the ZIP archive that lies in `range` of the ZIP archive
// `archive_obj`, where it lies; `label` names it in messages.
Archive open_zip_in_place(const Archive& archive_obj, ByteRange range, std::string label);

// Every entry's name, directories included, in listing order.
std::vector<std::string> get_archive_filenames(const Archive& archive_obj, ArchiveType archive_type);

// Every entry with its directory flag, in listing order.
std::vector<ArchiveMember> get_archive_members(const Archive& archive_obj, ArchiveType archive_type);

// The entries listed, and entry `index` of them with its directory flag: for
// a walk over a listing of many entries that holds no copy of all of them.
std::size_t archive_member_count(const Archive& archive_obj, ArchiveType archive_type);
ArchiveMember archive_member_at(const Archive& archive_obj, ArchiveType archive_type, std::size_t index);

// The complete bytes of the member listed under exactly `filename`, handed
// to `sink` piece by piece. Collection copies members into working copies
// this way instead of reading them whole, on purpose: memory then stays
// bounded whatever a member's size. A damaged member may fail after some
// pieces (the copy it went to is then left empty).
void copy_file_from_archive(Archive& archive_obj, ArchiveType archive_type, std::string_view filename,
                            const ChunkSink& sink);

// What reading a member costs, known before any of its bytes is read: how
// many bytes it delivers, and how much memory its decoding holds at its peak
// beyond the small buffers every read has. The memory decides how many reads
// may run side by side within a budget (memory_budget.h).
struct MemberReadCost {
  std::uint64_t size = 0;    // the bytes a read delivers, as the archive declares them
  std::uint64_t memory = 0;  // for a ZIP member; 0 for a 7z one (see archive_decoding_memory)
};

// The cost of reading the member listed under `filename`. Throws
// std::runtime_error, as a read would, when there is no such member or its
// records are damaged.
MemberReadCost member_read_cost(const Archive& archive_obj, ArchiveType archive_type, std::string_view filename);

// The size the archive declares for the member listed under `filename`,
// told from what is in memory alone (a ZIP archive's directory, a 7z
// archive's listing), for planning work before the member is read; nothing
// when it cannot be told so.
std::optional<std::uint64_t> declared_member_size(const Archive& archive_obj, ArchiveType archive_type,
                                                  std::string_view filename);

// The memory that reading members of a 7z archive holds, whichever and
// however many are read; 0 for a ZIP archive, whose members each have their
// own.
std::uint64_t archive_decoding_memory(const Archive& archive_obj, ArchiveType archive_type);
