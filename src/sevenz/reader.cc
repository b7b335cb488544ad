#include "sevenz/reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/byte_source.h"
#include "common/chunks.h"
#include "common/declared_size.h"
#include "common/failure_report.h"
#include "common/interrupt.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "common/utf8.h"

namespace {

struct ArchiveFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveFree>;

// libarchive's words for the failure. Where it gives none, it was the data
// that stopped it (a declared size of 2^63 or more, which it cannot skip
// over, for one), so the failure is worded as libarchive words its other
// failures on the data.
std::string last_error(archive* handle) {
  if (archive_errno(handle) == ENOMEM) return "out of memory";
  const char* text = archive_error_string(handle);
  return text ? text : "damaged or truncated 7z data";
}

[[noreturn]] void fail_archive(const std::filesystem::path& path, const std::string& cause) {
  throw std::runtime_error("cannot read 7z archive '" + path_text(path) + "': " + cause);
}

[[noreturn]] void fail(const std::filesystem::path& path, archive* handle) { fail_archive(path, last_error(handle)); }

// Where libarchive reads the archive from: the file, opened once through
// std::filesystem::path (so names outside the system code page work
// everywhere), with the position of the current handle.
struct SourceCursor {
  ByteSource source;
  std::uint64_t position = 0;
  std::string block;  // the bytes handed out by the last read, in room reused by every read
};

la_ssize_t read_source(archive* handle, void* data, const void** buffer) {
  auto& cursor = *static_cast<SourceCursor*>(data);
  try {
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(cursor.source.size - cursor.position, READ_CHUNK_SIZE));
    cursor.block.resize(length);
    cursor.source.read_exactly(cursor.position, cursor.block.data(), length);
    cursor.position += length;
    *buffer = cursor.block.data();
    return static_cast<la_ssize_t>(length);
  } catch (const std::exception& e) {  // nothing may cross libarchive's C code
    archive_set_error(handle, EIO, "%s", describe_failure(e).c_str());
    return ARCHIVE_FATAL;
  }
}

la_int64_t seek_source(archive*, void* data, la_int64_t offset, int whence) {
  auto& cursor = *static_cast<SourceCursor*>(data);
  const la_int64_t base = whence == SEEK_SET ? 0
                          : whence == SEEK_CUR ? static_cast<la_int64_t>(cursor.position)
                                               : static_cast<la_int64_t>(cursor.source.size);
  const la_int64_t target = base + offset;
  if (target < 0 || target > static_cast<la_int64_t>(cursor.source.size)) return ARCHIVE_FATAL;
  cursor.position = static_cast<std::uint64_t>(target);
  return target;
}

la_int64_t skip_source(archive*, void* data, la_int64_t request) {
  auto& cursor = *static_cast<SourceCursor*>(data);
  const auto skipped = static_cast<la_int64_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0)),
                              cursor.source.size - cursor.position));
  cursor.position += static_cast<std::uint64_t>(skipped);
  return skipped;
}

ArchiveHandle open_handle(const std::filesystem::path& path, SourceCursor& cursor) {
  cursor.position = 0;
  ArchiveHandle handle(archive_read_new());
  if (!handle) fail_archive(path, "out of memory");
  archive* raw = handle.get();
  archive_read_support_format_7zip(raw);
  archive_read_set_callback_data(raw, &cursor);
  archive_read_set_read_callback(raw, read_source);
  archive_read_set_seek_callback(raw, seek_source);
  archive_read_set_skip_callback(raw, skip_source);
  if (archive_read_open1(raw) != ARCHIVE_OK) fail(path, raw);
  return handle;
}

// A wide name as UTF-8: UTF-16 where wchar_t has 16 bits (Windows), code
// points elsewhere. A lone surrogate becomes U+FFFD.
std::string wide_to_utf8(const wchar_t* wide) {
  std::string name;
  for (; *wide; ++wide) {
    char32_t unit = static_cast<char32_t>(*wide);
    if constexpr (sizeof(wchar_t) == 2) {
      if (unit >= 0xD800 && unit <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(*++wide) - 0xDC00);
      } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        unit = 0xFFFD;
      }
    }
    append_utf8(name, unit);
  }
  return name;
}

// The entry's name as UTF-8. libarchive keeps 7z names as UTF-16 and converts
// on request. Where wchar_t is UTF-16 the wide form is that name itself (the
// UTF-8 form is missing there for names outside ASCII); elsewhere the UTF-8
// form is the direct one.
std::string entry_name(archive_entry* entry) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (const wchar_t* wide = archive_entry_pathname_w(entry)) return wide_to_utf8(wide);
  }
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  if (const wchar_t* wide = archive_entry_pathname_w(entry)) return wide_to_utf8(wide);
  if (const char* narrow = archive_entry_pathname(entry)) return decode_utf8_lossy(std::string_view(narrow));
  throw std::runtime_error("an entry has no readable name");
}

// The name as the archive stores it: libarchive appends a slash to a
// directory's name, which the archive itself does not hold.
std::string listed_name(archive_entry* entry) {
  std::string name = entry_name(entry);
  if (archive_entry_filetype(entry) == AE_IFDIR && name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

bool is_link(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFLNK; }

// A symbolic link's target: the bytes 7z stores as the link's data (UTF-8,
// as the tools that make 7z links write it), which libarchive consumes while
// it reads the header and keeps, unconverted, as the narrow form of the
// target. Its wide form is only a conversion of those bytes through the
// locale (on Windows byte by byte, which garbles UTF-8), so it is the last
// resort here, unlike for names.
std::string link_target(archive_entry* entry) {
  if (const char* stored = archive_entry_symlink(entry)) return stored;
  if (const wchar_t* wide = archive_entry_symlink_w(entry)) return wide_to_utf8(wide);
  return {};
}

// The size the archive declares for the entry's content; libarchive reports
// a link's as 0, having taken its data for the target.
std::uint64_t declared_size(archive_entry* entry) {
  if (is_link(entry)) return link_target(entry).size();
  const la_int64_t size = archive_entry_size(entry);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

}  // namespace

struct SevenZipReader::State {
  std::filesystem::path path;
  SourceCursor cursor;  // declared before the handle, so it outlives it
  std::vector<SevenZipEntry> entries;
  std::unordered_map<std::string, std::size_t> last_index;  // name -> last entry listed under it
  ArchiveHandle handle;
  std::size_t next_index = 0;  // the entry the handle's next header belongs to
  std::string buffer;          // one chunk of member data, reused for every read
};

namespace {

// The handle's next header; nullptr at the end of the archive.
archive_entry* next_header(SevenZipReader::State& state) {
  archive_entry* entry = nullptr;
  const int status = archive_read_next_header(state.handle.get(), &entry);
  if (status == ARCHIVE_EOF) return nullptr;
  // A warning still delivers a usable header (a name that needed a fallback).
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) fail(state.path, state.handle.get());
  ++state.next_index;
  return entry;
}

void read_listing(SevenZipReader::State& state) {
  state.handle = open_handle(state.path, state.cursor);
  state.next_index = 0;
  while (archive_entry* entry = next_header(state)) {
    throw_if_interrupted();
    std::string name = listed_name(entry);
    state.last_index[name] = state.entries.size();
    state.entries.push_back({std::move(name), archive_entry_filetype(entry) == AE_IFDIR, declared_size(entry)});
  }
}

// Leaves the handle at the data of entry `target`, going forward from where
// it stands, or from the start when the target lies behind, and returns the
// entry's header.
archive_entry* seek_to(SevenZipReader::State& state, std::size_t target) {
  if (!state.handle || target < state.next_index) {
    state.handle = open_handle(state.path, state.cursor);
    state.next_index = 0;
  }
  archive_entry* entry = nullptr;
  while (state.next_index <= target) {
    throw_if_interrupted();
    entry = next_header(state);
    if (!entry) fail_archive(state.path, "it ended early");
  }
  if (listed_name(entry) != state.entries[target].name) fail_archive(state.path, "it changed while open");
  return entry;
}

std::size_t index_of(const SevenZipReader::State& state, std::string_view name) {
  const auto it = state.last_index.find(std::string(name));
  if (it == state.last_index.end()) {
    throw std::runtime_error("there is no member '" + std::string(name) + "' in 7z archive '" +
                             path_text(state.path) + "'");
  }
  return it->second;
}

[[noreturn]] void fail_member(const SevenZipReader::State& state, std::string_view name, const std::string& cause) {
  throw std::runtime_error("cannot read '" + std::string(name) + "' from 7z archive '" + path_text(state.path) +
                           "': " + cause);
}

// Hands the data of the member at the handle to `sink`, bounded by the size
// the archive declares for it: no byte beyond it reaches the sink, and data
// that ends short of it fails too.
void copy_data(SevenZipReader::State& state, std::string_view name, std::uint64_t declared, const ChunkSink& sink) {
  std::string& buffer = state.buffer;
  buffer.resize(READ_CHUNK_SIZE);
  DeclaredSize delivered(declared);
  for (;;) {
    throw_if_interrupted();
    const la_ssize_t got = archive_read_data(state.handle.get(), buffer.data(), buffer.size());
    // A CRC mismatch comes as a warning after the last bytes: any status
    // other than a byte count fails the read.
    if (got < 0) fail_member(state, name, last_error(state.handle.get()));
    if (got == 0) break;
    if (!delivered.take(static_cast<std::uint64_t>(got))) {
      fail_member(state, name, "it holds more than the " + std::to_string(declared) + " bytes the archive declares");
    }
    sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  if (!delivered.complete()) {
    fail_member(state, name, "it ends after " + std::to_string(delivered.counted()) + " of the " +
                                 std::to_string(declared) + " bytes the archive declares");
  }
}

}  // namespace

SevenZipReader::SevenZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
SevenZipReader::SevenZipReader(SevenZipReader&&) noexcept = default;
SevenZipReader& SevenZipReader::operator=(SevenZipReader&&) noexcept = default;
SevenZipReader::~SevenZipReader() = default;

SevenZipReader SevenZipReader::open_file(const std::filesystem::path& path) {
  platform::Utf8TextScope utf8_names;
  auto state = std::make_unique<State>();
  state->path = path;
  try {
    state->cursor.source = file_byte_source(path);
  } catch (const std::exception& e) {
    fail_archive(path, describe_failure(e));
  }
  read_listing(*state);
  return SevenZipReader(std::move(state));
}

const std::vector<SevenZipEntry>& SevenZipReader::entries() const { return state_->entries; }

std::uint64_t SevenZipReader::declared_size(std::string_view name) const {
  return state_->entries[index_of(*state_, name)].size;
}

std::uint64_t SevenZipReader::decoding_memory() const {
  std::uint64_t data = 0;
  for (const SevenZipEntry& entry : state_->entries) {
    if (entry.size >= SEVEN_ZIP_DICTIONARY_MOST - data) return SEVEN_ZIP_DICTIONARY_MOST;
    data += entry.size;
  }
  return data;
}

void SevenZipReader::copy_to(std::string_view name, const ChunkSink& sink) {
  platform::Utf8TextScope utf8_names;
  const std::size_t target = index_of(*state_, name);
  if (state_->entries[target].is_directory) {
    throw std::runtime_error("'" + std::string(name) + "' is a folder in 7z archive '" + path_text(state_->path) +
                             "', not a file");
  }
  try {
    archive_entry* entry = seek_to(*state_, target);
    if (is_link(entry)) {
      sink(link_target(entry));
      return;
    }
    copy_data(*state_, name, state_->entries[target].size, sink);
  } catch (...) {
    // The handle may stand anywhere inside a member now; start afresh next time.
    state_->handle.reset();
    throw;
  }
}
