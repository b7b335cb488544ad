// Reading ZIP archives (mods, nested containers and the game's data0.pak).
//
// Member names are taken from the central directory as stored and decoded
// here: UTF-8 when flag bit 11 is set (an archive whose flagged name is not
// valid UTF-8 fails to open), code page 437 otherwise; cut at the first NUL;
// every backslash read as a slash. The listing keeps the central directory's
// order and every entry, duplicates included; a name held by several entries
// reads the one listed last. Opening reads the end records and the central
// directory only, whatever the archive's size; reading a member reads that
// member's header and data and at most 64 KiB before the directory (libzip
// looks there for the end record of the view it is given).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "intake/chunk_sink.h"

class ZipReader {
 public:
  // Opens the archive at `path`. Throws std::runtime_error naming the cause.
  static ZipReader open_file(const std::filesystem::path& path);
  // Opens an archive held in memory; the reader keeps the bytes.
  static ZipReader open_bytes(std::string bytes);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  // The decoded names of all entries, in central-directory order (decoded on
  // the first call; the reference stays valid while the reader lives).
  const std::vector<std::string>& names() const;

  // The complete, decompressed and CRC-checked bytes of the member listed
  // under `name`. Throws std::runtime_error when there is no such member or it
  // cannot be read (method, encryption, damaged data, CRC mismatch).
  std::string read(std::string_view name);

  // The same bytes handed to `sink` piece by piece, so a member of any size
  // needs little memory. The CRC is only known at the end: a failure may come
  // after some pieces have been delivered.
  void copy_to(std::string_view name, const ChunkSink& sink);

  struct State;

 private:
  explicit ZipReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
