// Reading ZIP archives: the mods, their nested containers and data0.pak.
//
// Names come from the central directory: UTF-8 when flag bit 11 is set,
// code page 437 otherwise, or an Info-ZIP Unicode Path field's (zip/name.h);
// cut at the first NUL, backslashes read as slashes. The listing keeps every
// entry in the directory's order; a name held by several reads the last.
// Opening reads only the end records and the directory. An archive whose
// members overlap fails to open, as it may unpack into many times its size.
// Once open, a reader serves any number of threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_source.h"
#include "common/chunks.h"

namespace zip {

// What the central directory says about a member, for callers that decide
// how to read it.
struct MemberInfo {
  std::uint64_t uncompressed_size = 0;  // as declared
  // The memory that decoding it holds at its peak beyond the small buffers
  // every read has, known before any of its data is read: next to nothing
  // for a stored or Deflate member, more for the blocks or the dictionary
  // of bzip2 and LZMA.
  std::uint64_t decoding_memory = 0;
  // For a stored, unencrypted member whose two declared sizes agree: where
  // its data lies, counted from the start of this reader's archive (in the
  // file for an archive opened from one). Such bytes are the member's
  // content, though unchecked against its CRC-32.
  std::optional<ByteRange> stored_data;
};

// Whether an archive whose members overlap opens: `allowed` only for the
// game's own container.
enum class MemberOverlap { refused, allowed };

class Reader {
 public:
  // Opens the archive at `path`. Throws std::runtime_error naming the cause,
  // overlapping members among them unless `overlap` allows them.
  static Reader open_file(const std::filesystem::path& path, MemberOverlap overlap = MemberOverlap::refused);
  // The same, named `label` in messages instead of by its path (a file that
  // holds a copy of an archive found elsewhere); such members refused.
  static Reader open_file(const std::filesystem::path& path, std::string label);
  // The member `name` of the archive at `path`, with the same checks and
  // failures as open_file(path, MemberOverlap::allowed).read(name), but holding
  // only the entries of that name: the game's own container lists tens of
  // thousands of members, and listing them all costs more than reading one.
  static std::string read_one(const std::filesystem::path& path, std::string_view name);
  // Opens an archive held in memory; the reader keeps the bytes. For tests
  // and fuzz targets.
  static Reader open_bytes(std::string bytes);
  // Opens the archive that lies in `range` of this reader's archive (a
  // stored container inside it, for instance), reading it where it lies.
  // `label` names it in messages. The new reader shares the file or memory
  // and may outlive this one. Throws std::runtime_error naming the cause.
  Reader open_range(ByteRange range, std::string label) const;

  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  // The decoded names of all entries, in central-directory order (decoded on
  // the first call; the reference stays valid while the reader lives).
  const std::vector<std::string>& names() const;

  // The number of entries, and the decoded name of entry `index` in
  // central-directory order (valid while the reader lives): the same names
  // as names(), without a string each.
  std::size_t name_count() const;
  std::string_view name_at(std::size_t index) const;

  // The complete, decompressed and CRC-checked bytes of the member listed
  // under `name`. Throws std::runtime_error when there is no such member or it
  // cannot be read (method, encryption, damaged data, sizes, CRC mismatch).
  std::string read(std::string_view name) const;

  // The same bytes handed to `sink` piece by piece, so a member of any size
  // needs little memory. The CRC and the sizes are only known at the end: a
  // failure may come after some pieces have been delivered. Whatever `sink`
  // throws passes unchanged.
  void copy_to(std::string_view name, const ChunkSink& sink) const;

  // What the directory says about the member listed under `name`. Throws
  // std::runtime_error when there is no such member, or its records are
  // damaged.
  MemberInfo member_info(std::string_view name) const;

  // The uncompressed size that the directory declares for the member listed
  // under `name`, read from nothing but the directory kept in memory: for
  // planning work before the member is read, which checks it. Nothing when
  // there is no such member or its record does not tell.
  std::optional<std::uint64_t> declared_size(std::string_view name) const;

  struct State;

 private:
  explicit Reader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zip
