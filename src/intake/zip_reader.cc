#include "intake/zip_reader.h"

#include <zip.h>
#include <zlib.h>

#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "common/interrupt.h"
#include "common/types.h"
#include "intake/byte_source.h"
#include "intake/zip_directory.h"
#include "intake/zip_lzma_decoder.h"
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

}  // namespace

struct ZipReader::State {
  std::string label;        // names the archive in messages
  std::string bytes;        // an archive opened from memory; outlives `archive`
  ArchivePtr archive;
  std::vector<ZipDirectoryEntry> entries;
  std::vector<std::string> names;
  std::unordered_map<std::string, zip_uint64_t> index;  // name -> last entry of that name

  [[noreturn]] void fail_open(const std::string& cause) const {
    throw std::runtime_error("cannot open " + label + " as a ZIP archive: " + cause);
  }
  [[noreturn]] void fail_member(std::string_view name, const std::string& cause) const {
    throw std::runtime_error("cannot read '" + std::string(name) + "' from " + label + ": " + cause);
  }
};

namespace {

using SourceMaker = std::function<ByteSource()>;

// The entries' names as the directory's own records give them.
std::vector<std::string> decode_names(const std::vector<ZipDirectoryEntry>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const ZipDirectoryEntry& entry : entries) names.push_back(decode_zip_name(entry.stored_name, entry.flags));
  return names;
}

// libzip only says "inconsistent"; the records usually tell what is wrong
// (a name flagged UTF-8 that is not, a damaged entry).
void explain_inconsistency(const ZipReader::State& state, const SourceMaker& make_source) {
  try {
    decode_names(read_zip_directory(make_source()));
  } catch (const std::runtime_error& e) {
    state.fail_open(e.what());
  }
}

void open_archive(ZipReader::State& state, zip_source_t* raw_source, ZipError& create_error,
                  const SourceMaker& make_source) {
  SourcePtr source(raw_source);
  if (!source) state.fail_open(create_error.text());
  ZipError error;
  state.archive.reset(zip_open_from_source(source.get(), ZIP_RDONLY, &error.error));
  if (!state.archive) {
    if (zip_error_code_zip(&error.error) == ZIP_ER_INCONS) explain_inconsistency(state, make_source);
    state.fail_open(error.text());
  }
  source.release();  // the archive owns it now
}

// Reads the directory a second time, by its records, for the entries' stored
// name bytes and flags, which libzip does not hand out unchanged.
void read_names(ZipReader::State& state, const SourceMaker& make_source) {
  try {
    state.entries = read_zip_directory(make_source());
    state.names = decode_names(state.entries);
  } catch (const std::runtime_error& e) {
    state.fail_open(e.what());
  }
  const zip_int64_t counted = zip_get_num_entries(state.archive.get(), 0);
  if (counted < 0 || static_cast<zip_uint64_t>(counted) != state.entries.size()) {
    state.fail_open("the central directory holds " + std::to_string(state.entries.size()) +
                    " entries, but the archive reports " + std::to_string(counted));
  }
  for (zip_uint64_t i = 0; i < state.names.size(); ++i) state.index.insert_or_assign(state.names[i], i);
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

FilePtr open_member(const ZipReader::State& state, std::string_view name, zip_uint64_t index, zip_flags_t flags) {
  FilePtr file(zip_fopen_index(state.archive.get(), index, flags));
  if (!file) state.fail_member(name, zip_strerror(state.archive.get()));
  return file;
}

// LZMA members: libzip hands over the stored bytes, liblzma decodes them and
// the CRC and size are checked here.
void copy_lzma_member(const ZipReader::State& state, std::string_view name, zip_uint64_t index,
                      const zip_stat_t& stat, const ChunkSink& sink) {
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
  pump(state, name, open_member(state, name, index, ZIP_FL_COMPRESSED), consume);
  drain(true);
  if (size != stat.size) state.fail_member(name, "the decompressed size differs from the recorded size");
  if (crc != stat.crc) state.fail_member(name, "CRC error");
}

void copy_member(const ZipReader::State& state, std::string_view name, zip_uint64_t index, const ChunkSink& sink) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(state.archive.get(), index, 0, &stat) != 0) {
    state.fail_member(name, zip_strerror(state.archive.get()));
  }
  const bool own_lzma = (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_LZMA &&
                        (state.entries[index].flags & ENCRYPTED_FLAG) == 0 &&
                        !zip_compression_method_supported(ZIP_CM_LZMA, 0);
  if (own_lzma) {
    copy_lzma_member(state, name, index, stat, sink);
  } else {
    pump(state, name, open_member(state, name, index, 0), sink);
  }
}

// Built piece by piece: "'" + text trips a false GCC 12 -Wrestrict warning.
std::string quoted_path(const std::filesystem::path& path) {
  std::string text = "'";
  text += path_text(path);
  text += '\'';
  return text;
}

}  // namespace

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ZipReader ZipReader::open_file(const std::filesystem::path& path) {
  auto state = std::make_unique<State>();
  state->label = quoted_path(path);
  std::error_code unknown;
  // libzip would only say "Operation not supported".
  if (std::filesystem::is_directory(path, unknown)) state->fail_open("it is a folder, not a file");
  const SourceMaker make_source = [&path] { return file_byte_source(path); };
  ZipError error;
  open_archive(*state, zip_source_file_create(path_text(path).c_str(), 0, 0, &error.error), error, make_source);
  read_names(*state, make_source);
  return ZipReader(std::move(state));
}

ZipReader ZipReader::open_bytes(std::string bytes) {
  auto state = std::make_unique<State>();
  state->label = "the archive in memory";
  state->bytes = std::move(bytes);
  const SourceMaker make_source = [&state] { return memory_byte_source(state->bytes); };
  ZipError error;
  open_archive(*state, zip_source_buffer_create(state->bytes.data(), state->bytes.size(), 0, &error.error), error,
               make_source);
  read_names(*state, make_source);
  return ZipReader(std::move(state));
}

const std::vector<std::string>& ZipReader::names() const { return state_->names; }

std::string ZipReader::read(std::string_view name) {
  std::string content;
  copy_to(name, [&content](std::string_view piece) { content.append(piece); });
  return content;
}

void ZipReader::copy_to(std::string_view name, const ChunkSink& sink) {
  const auto found = state_->index.find(std::string(name));
  if (found == state_->index.end()) {
    throw std::runtime_error("there is no member '" + std::string(name) + "' in " + state_->label);
  }
  copy_member(*state_, name, found->second, sink);
}
