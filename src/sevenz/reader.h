// Reading 7z archives (mod items whose name ends in ".7z").
//
// The listing keeps the archive's own order, with the names and directory
// flags the archive stores (UTF-8, whatever the process's locale; a folder's
// name without a trailing slash). A member is read back by exactly its listed
// name, any number of times and in any order; a name listed more than once
// reads the entry listed last. A folder entry has no content to read. A
// symbolic link reads as its target path in UTF-8, the bytes 7z stores as the
// link's data, just as a ZIP archive stores a link.
//
// The header is read and checked as the archive opens (archive.h), and
// nothing is decoded then. 7z data is usually solid: one compressed stream
// holds many members, so a member can only be reached by decompressing
// everything before it in its part. copy_to() therefore keeps one decoder
// and its place, moves forward to the member asked for, and starts again,
// at the start of the member's part, only when a member behind the place is
// asked for. Reading every member in listing order costs one pass. Parts
// can also be decoded side by side, on other threads (part_decoder.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/chunks.h"
#include "sevenz/archive.h"

class SevenZipReader {
 public:
  // Opens the archive at `path` and reads its listing. Throws
  // std::runtime_error naming the file and the cause (not a 7z archive,
  // damaged, encrypted headers).
  static SevenZipReader open_file(const std::filesystem::path& path);

  SevenZipReader(SevenZipReader&&) noexcept;
  SevenZipReader& operator=(SevenZipReader&&) noexcept;
  ~SevenZipReader();

  // Every entry, directories included, in the archive's order.
  const std::vector<SevenZipEntry>& entries() const;

  // The size declared for the entry a read of `name` delivers (the one
  // listed last under it). Throws std::runtime_error when there is no such
  // member.
  std::uint64_t declared_size(std::string_view name) const;

  // The memory that reading members holds at its peak, whichever and however
  // many are read: what the decoder of the part that needs the most holds
  // (its dictionary), beyond the small buffers every read has.
  std::uint64_t decoding_memory() const;

  // The entry a read of `name` delivers: the one listed last under it.
  // Throws std::runtime_error, as copy_to() does, when there is no such
  // member or it is a folder.
  std::size_t entry_to_read(std::string_view name) const;

  // The complete bytes of the member listed under `name`, handed to `sink`
  // piece by piece. Throws std::runtime_error when there is no such member,
  // it is a folder, or its data cannot be read (unsupported method or
  // filter, encryption, damage, CRC mismatch). The CRC is only checked at
  // the end: a failure may come after some pieces have been delivered, but
  // never a byte beyond the declared size.
  void copy_to(std::string_view name, const ChunkSink& sink);

  // The archive as the reader knows it, for decoding its parts side by side
  // (part_decoder.h): any number of threads may do so while the reader
  // lives, beside copy_to() on the thread that owns the reader.
  const SevenZipArchive& archive() const;

  struct State;

 private:
  explicit SevenZipReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
