#include "sevenz/libarchive_folders.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/failure_report.h"
#include "common/platform.h"
#include "common/utf8.h"
#include "sevenz/failure.h"

namespace {

struct ArchiveFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveFree>;

// libarchive's words for the failure. Where it gives none, it was the data
// that stopped it, and the failure is worded as its others on the data.
std::string last_error(archive* handle) {
  const char* text = archive_error_string(handle);
  return text ? text : seven_zip_cause::TRUNCATED;
}

// Where libarchive reads the archive from: the reader's own file, at the
// position of this handle.
struct SourceCursor {
  const ByteSource* source = nullptr;
  std::uint64_t position = 0;
  std::string block;  // the bytes handed out by the last read
};

la_ssize_t read_source(archive* handle, void* data, const void** buffer) {
  auto& cursor = *static_cast<SourceCursor*>(data);
  try {
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(cursor.source->size - cursor.position, READ_CHUNK_SIZE));
    cursor.block = length == 0 ? std::string() : cursor.source->read_exactly(cursor.position, length);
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
  const auto size = static_cast<la_int64_t>(cursor.source->size);
  const la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<la_int64_t>(cursor.position) : size;
  const la_int64_t target = base + offset;
  if (target < 0 || target > size) return ARCHIVE_FATAL;
  cursor.position = static_cast<std::uint64_t>(target);
  return target;
}

la_int64_t skip_source(archive*, void* data, la_int64_t request) {
  auto& cursor = *static_cast<SourceCursor*>(data);
  const auto skipped = static_cast<la_int64_t>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0)), cursor.source->size - cursor.position));
  cursor.position += static_cast<std::uint64_t>(skipped);
  return skipped;
}

// One libarchive reader over the archive, with the place of its next header.
struct Reader {
  SourceCursor cursor;  // declared before the handle, so it outlives it
  ArchiveHandle handle;
  std::size_t next_index = 0;
};

std::unique_ptr<Reader> open_reader(const ByteSource& source) {
  auto reader = std::make_unique<Reader>();
  reader->cursor.source = &source;
  reader->handle.reset(archive_read_new());
  if (!reader->handle) throw std::bad_alloc();
  archive* raw = reader->handle.get();
  archive_read_support_format_7zip(raw);
  archive_read_set_callback_data(raw, &reader->cursor);
  archive_read_set_read_callback(raw, read_source);
  archive_read_set_seek_callback(raw, seek_source);
  archive_read_set_skip_callback(raw, skip_source);
  if (archive_read_open1(raw) != ARCHIVE_OK) throw SevenZipError(last_error(raw));
  return reader;
}

// The reader's next header; nullptr at the end of the archive.
archive_entry* next_header(Reader& reader) {
  archive_entry* entry = nullptr;
  const int status = archive_read_next_header(reader.handle.get(), &entry);
  if (status == ARCHIVE_EOF) return nullptr;
  // A warning still delivers a usable header (a name that needed a fallback).
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) throw SevenZipError(last_error(reader.handle.get()));
  ++reader.next_index;
  return entry;
}

// A wide name as UTF-8: UTF-16 where wchar_t has 16 bits (Windows), code
// points elsewhere.
std::string wide_to_utf8(const wchar_t* wide) {
  if constexpr (sizeof(wchar_t) == 2) return utf16_to_utf8(reinterpret_cast<const char16_t*>(wide));
  std::string name;
  for (; *wide; ++wide) append_utf8(name, static_cast<char32_t>(*wide));
  return name;
}

// The entry's name as UTF-8. libarchive keeps 7z names as UTF-16 and converts
// on request. Where wchar_t is UTF-16 the wide form is that name itself;
// elsewhere the UTF-8 form is the direct one.
std::string entry_name(archive_entry* entry) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (const wchar_t* wide = archive_entry_pathname_w(entry)) return wide_to_utf8(wide);
  }
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  if (const wchar_t* wide = archive_entry_pathname_w(entry)) return wide_to_utf8(wide);
  if (const char* narrow = archive_entry_pathname(entry)) return decode_utf8_lossy(std::string_view(narrow));
  throw SevenZipError(seven_zip_cause::DAMAGED);
}

bool is_directory(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFDIR; }
bool is_link(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFLNK; }

// The name as the archive stores it: libarchive appends a slash to a
// directory's name.
std::string listed_name(archive_entry* entry) {
  std::string name = entry_name(entry);
  if (is_directory(entry) && name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// A symbolic link's target: the bytes 7z stores as the link's data, which
// libarchive consumes while it reads the header and keeps as the narrow
// form of the target.
std::string link_target(archive_entry* entry) {
  const char* stored = archive_entry_symlink(entry);
  return stored ? stored : std::string();
}

std::uint64_t listed_size(archive_entry* entry) {
  if (is_link(entry)) return link_target(entry).size();
  const la_int64_t size = archive_entry_size(entry);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

bool lists_as(archive_entry* entry, const SevenZipEntry& ours) {
  return listed_name(entry) == ours.name && is_directory(entry) == ours.is_directory && listed_size(entry) == ours.size;
}

// Reads a folder's members one after another out of libarchive's listing.
struct FolderReader {
  const SevenZipArchive* archive = nullptr;
  std::unique_ptr<Reader> reader;
  const std::vector<std::size_t>* members = nullptr;
  std::size_t next_member = 0;
  std::uint64_t left = 0;  // bytes of the current member still to deliver
  // The current member's bytes when libarchive hands out none of its data:
  // a link's target, which it takes for the header, or zeros for a folder
  // entry with data, which nothing reads.
  std::string held;
  bool from_held = false;
  StopCheck stop;
};

// Moves on to the next member that has bytes; false after the last.
bool start_member(FolderReader& folder) {
  while (folder.next_member < folder.members->size()) {
    const std::size_t entry = (*folder.members)[folder.next_member++];
    archive_entry* header = nullptr;
    while (folder.reader->next_index <= entry) {
      header = next_header(*folder.reader);
      if (!header) throw SevenZipError(seven_zip_cause::DAMAGED);
    }
    folder.left = folder.archive->members[entry].size;
    folder.from_held = is_link(header) || is_directory(header);
    folder.held = is_link(header) ? link_target(header) : std::string(is_directory(header) ? folder.left : 0, '\0');
    if (folder.from_held && folder.held.size() != folder.left) throw SevenZipError(seven_zip_cause::DAMAGED);
    if (folder.left > 0) return true;
  }
  return false;
}

std::size_t read_folder(FolderReader& folder, char* buffer, std::size_t room) {
  platform::Utf8TextScope utf8_names;
  folder.stop();
  if (folder.left == 0 && !start_member(folder)) return 0;
  room = static_cast<std::size_t>(std::min<std::uint64_t>(room, folder.left));
  if (folder.from_held) {
    std::memcpy(buffer, folder.held.data() + (folder.held.size() - folder.left), room);
    folder.left -= room;
    return room;
  }
  const la_ssize_t got = archive_read_data(folder.reader->handle.get(), buffer, room);
  // A CRC mismatch comes as a warning after the last bytes: any status
  // other than a byte count fails the read.
  if (got < 0) throw SevenZipError(last_error(folder.reader->handle.get()));
  if (got == 0) throw SevenZipError(seven_zip_cause::DAMAGED);
  folder.left -= static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

}  // namespace

void check_libarchive_listing(const SevenZipArchive& archive) {
  platform::Utf8TextScope utf8_names;
  const std::unique_ptr<Reader> reader = open_reader(archive.source);
  for (const SevenZipEntry& ours : archive.entries) {
    archive_entry* entry = next_header(*reader);
    if (!entry || !lists_as(entry, ours)) throw SevenZipError(seven_zip_cause::DAMAGED);
  }
  if (next_header(*reader)) throw SevenZipError(seven_zip_cause::DAMAGED);
}

ByteStream libarchive_folder_stream(const SevenZipArchive& archive, std::size_t folder, const StopCheck& stop) {
  auto reader = std::make_shared<FolderReader>();
  reader->archive = &archive;
  {
    platform::Utf8TextScope utf8_names;
    reader->reader = open_reader(archive.source);
  }
  reader->members = &archive.folders[folder].members;
  reader->stop = stop;
  return [reader](char* buffer, std::size_t room) { return read_folder(*reader, buffer, room); };
}
