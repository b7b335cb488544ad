#include "intake/zip_reader.h"

#include <zip.h>
#include <zlib.h>

#include <optional>
#include <stdexcept>

#include "common/interrupt.h"
#include "common/types.h"
#include "common/utf8.h"
#include "intake/byte_source.h"
#include "intake/libzip_source.h"
#include "intake/name_index.h"
#include "intake/zip_directory.h"
#include "intake/zip_lzma_decoder.h"
#include "intake/zip_member_view.h"
#include "intake/zip_name.h"

namespace {

constexpr std::size_t CHUNK_SIZE = 64 * 1024;
constexpr std::uint16_t ENCRYPTED_FLAG = 0x0001;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }  // read-only: nothing to write back
};
struct SourceFreer {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;
using SourcePtr = std::unique_ptr<zip_source_t, SourceFreer>;
using FilePtr = std::unique_ptr<zip_file_t, FileCloser>;

// Owns a zip_error_t for the length of one libzip call.
struct ZipError {
  zip_error_t error;
  ZipError() { zip_error_init(&error); }
  explicit ZipError(int code) { zip_error_init_with_code(&error, code); }
  ZipError(const ZipError&) = delete;
  ZipError& operator=(const ZipError&) = delete;
  ~ZipError() { zip_error_fini(&error); }
  std::string text() { return zip_error_strerror(&error); }
};

// Built piece by piece: "'" + text trips a false GCC 12 -Wrestrict warning.
std::string in_quotes(std::string_view text) {
  std::string quoted_text = "'";
  quoted_text += text;
  quoted_text += '\'';
  return quoted_text;
}

}  // namespace

struct ZipReader::State {
  std::string label;        // names the archive in messages
  std::string bytes;        // an archive opened from memory; `source` reads it
  ByteSource source;
  ZipDirectory directory;

  // Decoded on demand: reading one member of a large archive (the game's
  // base container) needs neither the full listing nor an index, and
  // decoding and indexing tens of thousands of names costs more than
  // finding one name in the stored records.
  struct Names {
    std::vector<std::string> listed;      // as names() offers them
    std::vector<std::string_view> views;  // of `listed`, for the index
    NameIndex index;
  };
  mutable std::unique_ptr<Names> names;
  mutable std::size_t lookups = 0;

  [[noreturn]] void fail_open(const std::string& cause) const {
    throw std::runtime_error("cannot open " + label + ": " + cause);
  }
  [[noreturn]] void fail_member(std::string_view name, const std::string& cause) const {
    throw std::runtime_error("cannot read " + in_quotes(name) + " from " + label + ": " + cause);
  }
};

namespace {

constexpr std::uint16_t UTF8_NAME_FLAG = 0x0800;

void read_directory(ZipReader::State& state) {
  try {
    state.directory = read_zip_directory(state.source);
  } catch (const std::runtime_error& e) {
    state.fail_open(e.what());
  }
  for (const ZipDirectoryEntry& entry : state.directory.entries) {
    const std::string_view stored_name = state.directory.stored_name(entry);
    if ((entry.flags & UTF8_NAME_FLAG) != 0 && !is_valid_utf8(stored_name)) {
      state.fail_open("the entry name '" + decode_utf8_lossy(stored_name) +
                      "' is marked as UTF-8 but is not valid UTF-8");
    }
  }
}

const ZipReader::State::Names& decoded_names(const ZipReader::State& state) {
  if (state.names) return *state.names;
  auto names = std::make_unique<ZipReader::State::Names>();
  names->listed.reserve(state.directory.entries.size());
  for (const ZipDirectoryEntry& entry : state.directory.entries) {
    names->listed.push_back(decode_zip_name(state.directory.stored_name(entry), entry.flags));
  }
  names->views.assign(names->listed.begin(), names->listed.end());  // `listed` is complete: the views stay valid
  names->index = NameIndex(names->views);
  state.names = std::move(names);
  return *state.names;
}

// The last entry called `name`. The first lookup walks the stored records
// from the end; later ones, which come when a caller reads many members,
// use the index.
std::optional<std::size_t> find_entry(const ZipReader::State& state, std::string_view name) {
  if (state.names || ++state.lookups > 1) return decoded_names(state).index.find(name);
  const std::vector<ZipDirectoryEntry>& entries = state.directory.entries;
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (zip_name_equals(state.directory.stored_name(entries[i]), entries[i].flags, name)) return i;
  }
  return std::nullopt;
}

// libzip, opened on a view in which the member is the only entry (index 0).
ArchivePtr open_member_archive(const ZipReader::State& state, std::string_view name, std::size_t index) {
  ZipError error;
  SourcePtr source(make_libzip_source(zip_member_view(state.source, state.directory, index), &error.error));
  if (!source) state.fail_member(name, error.text());
  ArchivePtr archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error.error));
  if (!archive) state.fail_member(name, error.text());
  source.release();  // the archive owns it now
  if (zip_get_num_entries(archive.get(), 0) != 1) state.fail_member(name, "its directory record is damaged");
  return archive;
}

FilePtr open_member(const ZipReader::State& state, std::string_view name, zip_t* archive, zip_flags_t flags) {
  FilePtr file(zip_fopen_index(archive, 0, flags));
  if (!file) state.fail_member(name, zip_strerror(archive));
  return file;
}

// Hands every piece that `file` yields to `consume`, checking for Ctrl+C in
// between, then closes the file, which reports a CRC mismatch found at the end.
template <typename Consume>
void pump(const ZipReader::State& state, std::string_view name, FilePtr file, Consume consume) {
  std::string buffer(CHUNK_SIZE, '\0');
  for (;;) {
    throw_if_interrupted();
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0) state.fail_member(name, zip_file_strerror(file.get()));
    if (got == 0) break;
    consume(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  const int code = zip_fclose(file.release());
  if (code != 0) state.fail_member(name, ZipError(code).text());
}

// LZMA members: libzip hands over the stored bytes, liblzma decodes them and
// the CRC and size are checked here.
void copy_lzma_member(const ZipReader::State& state, std::string_view name, zip_t* archive, const zip_stat_t& stat,
                      const ChunkSink& sink) {
  ZipLzmaDecoder decoder(stat.size);
  uLong crc = crc32(0, nullptr, 0);
  zip_uint64_t size = 0;
  auto drain = [&](bool last) {
    for (;;) {
      std::string_view piece;
      try {
        piece = decoder.take(last);
      } catch (const std::runtime_error& e) {
        state.fail_member(name, e.what());
      }
      if (piece.empty()) return;
      crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
      size += piece.size();
      sink(piece);
    }
  };
  auto consume = [&](std::string_view stored) {
    try {
      decoder.give(stored);
    } catch (const std::runtime_error& e) {
      state.fail_member(name, e.what());
    }
    drain(false);
  };
  pump(state, name, open_member(state, name, archive, ZIP_FL_COMPRESSED), consume);
  drain(true);
  if (size != stat.size) state.fail_member(name, "the decompressed size differs from the recorded size");
  if (crc != stat.crc) state.fail_member(name, "CRC error");
}

void copy_member(const ZipReader::State& state, std::string_view name, std::size_t index, const ChunkSink& sink) {
  const ArchivePtr archive = open_member_archive(state, name, index);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive.get(), 0, 0, &stat) != 0) state.fail_member(name, zip_strerror(archive.get()));
  const bool own_lzma = (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_LZMA &&
                        (state.directory.entries[index].flags & ENCRYPTED_FLAG) == 0 &&
                        !zip_compression_method_supported(ZIP_CM_LZMA, 0);
  if (own_lzma) {
    copy_lzma_member(state, name, archive.get(), stat, sink);
  } else {
    pump(state, name, open_member(state, name, archive.get(), 0), sink);
  }
}

}  // namespace

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ZipReader ZipReader::open_file(const std::filesystem::path& path) {
  auto state = std::make_unique<State>();
  state->label = in_quotes(path_text(path));
  std::error_code unknown;
  if (std::filesystem::is_directory(path, unknown)) state->fail_open("it is a folder, not a file");
  try {
    state->source = file_byte_source(path);
  } catch (const std::exception& e) {
    state->fail_open(e.what());
  }
  read_directory(*state);
  return ZipReader(std::move(state));
}

ZipReader ZipReader::open_bytes(std::string bytes) {
  auto state = std::make_unique<State>();
  state->label = "the archive in memory";
  state->bytes = std::move(bytes);
  state->source = memory_byte_source(state->bytes);
  read_directory(*state);
  return ZipReader(std::move(state));
}

const std::vector<std::string>& ZipReader::names() const { return decoded_names(*state_).listed; }

std::string ZipReader::read(std::string_view name) {
  std::string content;
  copy_to(name, [&content](std::string_view piece) { content.append(piece); });
  return content;
}

void ZipReader::copy_to(std::string_view name, const ChunkSink& sink) {
  const std::optional<std::size_t> found = find_entry(*state_, name);
  if (!found) throw std::runtime_error("there is no member " + in_quotes(name) + " in " + state_->label);
  copy_member(*state_, name, *found, sink);
}
